#version 440
// The glow of a disc of `diameter` centred in an item of `size`: `color` at `strength`
// blurred over `spread` points (a normal distribution's deviation), as a shadow.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec4 color;
    vec2 size;
    float diameter;
    float spread;
    float strength;
};

// The error function, to within 1.5e-7.
float erf1(float x)
{
    float t = 1.0 / (1.0 + 0.3275911 * abs(x));
    float y = 1.0 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * exp(-x * x);
    return sign(x) * y;
}

void main()
{
    float d = length(qt_TexCoord0 * size - size * 0.5) - diameter * 0.5;
    // The share of a blurred edge that reaches distance d beyond it.
    float share = 0.5 * (1.0 - erf1(d / (spread * 1.41421356)));
    fragColor = color * (strength * share * qt_Opacity);
}
