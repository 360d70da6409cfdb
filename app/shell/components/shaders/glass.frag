#version 440
// A disc of frosted glass: what lies behind, sampled from a small copy of it (so that
// the GPU's filtering blurs it) and averaged over a few taps, under a tint, cut to a
// circle with a smooth edge.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 tint;
    float spread;
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec4 behind = vec4(0.0);
    for (int x = -1; x <= 1; ++x)
        for (int y = -1; y <= 1; ++y)
            behind += texture(source, qt_TexCoord0 + vec2(x, y) * spread);
    behind /= 9.0;
    float r = length(qt_TexCoord0 - vec2(0.5)) * 2.0;
    float edge = fwidth(r);
    float inside = 1.0 - smoothstep(1.0 - edge, 1.0, r);
    // The tint (premultiplied, as colours reach shaders) laid over what lies behind.
    vec4 glass = tint + behind * (1.0 - tint.a);
    fragColor = glass * inside * qt_Opacity;
}
