#version 440
// The splash's sheen: white, in five stops along the line from (0, 0.32) to (1, 0.62)
// around the centre `c`, shown only where the logo's mask is.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    float c;
};
layout(binding = 1) uniform sampler2D mask;

float stopAlpha(float t)
{
    float a0 = 0.0, a1 = 0.3, a2 = 0.55;
    if (t <= c - 0.26 || t >= c + 0.26)
        return 0.0;
    if (t < c - 0.1)
        return mix(a0, a1, (t - (c - 0.26)) / 0.16);
    if (t < c)
        return mix(a1, a2, (t - (c - 0.1)) / 0.1);
    if (t < c + 0.1)
        return mix(a2, a1, (t - c) / 0.1);
    return mix(a1, a0, (t - (c + 0.1)) / 0.16);
}

void main()
{
    vec2 p0 = vec2(0.0, 0.32);
    vec2 d = vec2(1.0, 0.62) - p0;
    float t = dot(qt_TexCoord0 - p0, d) / dot(d, d);
    float a = stopAlpha(t) * texture(mask, qt_TexCoord0).a;
    fragColor = vec4(a, a, a, a) * qt_Opacity;
}
