#version 440
// The floor reflection, drawn at half the view's resolution, brought up to the
// full size: four bilinear taps half a texel around each pixel, a small tent
// filter over the source texels, so that its stair-stepped edges are drawn as
// soft slopes.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 texel; // one source texel in texture coordinates
};
layout(binding = 1) uniform sampler2D source;

void main()
{
    vec2 h = 0.5 * texel;
    vec4 c = texture(source, qt_TexCoord0 + vec2(-h.x, -h.y)) + texture(source, qt_TexCoord0 + vec2(h.x, -h.y))
        + texture(source, qt_TexCoord0 + vec2(-h.x, h.y)) + texture(source, qt_TexCoord0 + vec2(h.x, h.y));
    fragColor = 0.25 * c * qt_Opacity;
}
