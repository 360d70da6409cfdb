#version 440
// A ring (a filled annulus between two radii) under an angular gradient: bright over
// the first 38 % of the turn clockwise from the right, brightest at 19 %, clear
// elsewhere. Radii are fractions of half the item's side.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    float inner;
    float outer;
};

// The gradient's opacity at s, a part of the turn: 0 at 0, 0.3 at 0.1, 1 at 0.19,
// 0.3 at 0.28, 0 from 0.38 on.
float arc(float s)
{
    if (s < 0.1)
        return mix(0.0, 0.3, s / 0.1);
    if (s < 0.19)
        return mix(0.3, 1.0, (s - 0.1) / 0.09);
    if (s < 0.28)
        return mix(1.0, 0.3, (s - 0.19) / 0.09);
    if (s < 0.38)
        return mix(0.3, 0.0, (s - 0.28) / 0.1);
    return 0.0;
}

void main()
{
    vec2 d = (qt_TexCoord0 - vec2(0.5)) * 2.0;
    float r = length(d);
    float edge = fwidth(r);
    float inside = smoothstep(inner - edge, inner + edge, r) * (1.0 - smoothstep(outer - edge, outer + edge, r));
    // Texture y grows downwards: the angle grows clockwise on screen.
    float s = fract(atan(d.y, d.x) / 6.28318531);
    fragColor = color * (arc(s) * inside * qt_Opacity);
}
