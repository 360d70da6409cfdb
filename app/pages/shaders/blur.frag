#version 440
// One pass of a Gaussian blur (standard deviation 3.5 texels) along `step`, one texel
// in texture coordinates: horizontal, then vertical in a second pass.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 step;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    const float sigma = 3.5;
    vec4 sum = texture(source, qt_TexCoord0);
    float total = 1.0;
    for (int i = 1; i <= 10; ++i) {
        float w = exp(-float(i * i) / (2.0 * sigma * sigma));
        sum += (texture(source, qt_TexCoord0 + step * float(i)) + texture(source, qt_TexCoord0 - step * float(i))) * w;
        total += 2.0 * w;
    }
    fragColor = sum / total * qt_Opacity;
}
