#version 440
// The soft shadow of a rounded rectangle of `box` points with corner `radius`, centred
// in the item and moved by `offset`, blurred over `blur` points. With `hollow` at 1 it
// leaves the rectangle's own place (before the move) clear, for a translucent card.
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
    float hollow;
};

// The signed distance from p to the rounded rectangle centred on the origin.
float boxDistance(vec2 p)
{
    vec2 q = abs(p) - box * 0.5 + vec2(radius);
    return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
}

void main()
{
    vec2 p = qt_TexCoord0 * size - size * 0.5;
    float shade = 1.0 - smoothstep(-blur, blur, boxDistance(p - offset));
    float outside = mix(1.0, clamp(boxDistance(p) + 0.5, 0.0, 1.0), hollow);
    fragColor = color * (shade * outside * qt_Opacity);
}
