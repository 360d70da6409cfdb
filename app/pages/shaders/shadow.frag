#version 440
// The soft shadow of a rounded rectangle of `box` points with corner `radius`, centred
// in the item and moved by `offset`, blurred over `blur` points.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec2 size;
    vec2 box;
    vec2 offset;
    float radius;
    float blur;
};

void main()
{
    vec2 p = qt_TexCoord0 * size - size * 0.5 - offset;
    vec2 q = abs(p) - box * 0.5 + vec2(radius);
    float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
    float shade = 1.0 - smoothstep(-blur, blur, d);
    fragColor = color * (shade * qt_Opacity);
}
