#version 440
// White fading from `strength` at `centre` to nothing at `reach` points from it, inside
// a rounded rectangle of corner `radius` filling an item of `size`.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    vec2 centre;
    float reach;
    float strength;
    float radius;
};

void main()
{
    vec2 p = qt_TexCoord0 * size;
    vec2 q = abs(p - size * 0.5) - size * 0.5 + vec2(radius);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    float inside = clamp(0.5 - d, 0.0, 1.0);
    float light = strength * max(0.0, 1.0 - length(p - centre) / reach);
    fragColor = vec4(1.0) * (light * inside * qt_Opacity);
}
