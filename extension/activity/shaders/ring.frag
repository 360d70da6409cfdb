#version 440
// A faint full circle and over it a white arc of `sweep` degrees with round ends,
// starting at twelve o'clock turned clockwise by `angle` degrees; both `lineWidth`
// wide on the circle of `diameter`, centred in an item of `size`.
layout(location = 0) in vec2 qt_TexCoord0;
layout(location = 0) out vec4 fragColor;
layout(std140, binding = 0) uniform buf {
    mat4 qt_Matrix;
    float qt_Opacity;
    vec2 size;
    float diameter;
    float lineWidth;
    float sweep;
    float angle;
};

const float PI = 3.14159265358979;

// Coverage of a shape at signed distance d (negative inside), one pixel of softening.
float cover(float d)
{
    return clamp(0.5 - d, 0.0, 1.0);
}

void main()
{
    vec2 p = qt_TexCoord0 * size - size * 0.5;
    float r = diameter * 0.5;
    float halfWidth = lineWidth * 0.5;
    float track = cover(abs(length(p) - r) - halfWidth);

    // Clockwise from twelve o'clock, less the turn: where along the arc p lies.
    float along = mod(degrees(atan(p.x, -p.y)) - angle, 360.0);
    float arc;
    if (along <= sweep) {
        arc = cover(abs(length(p) - r) - halfWidth);
    } else {
        // Beyond the arc: the round ends.
        float a0 = radians(angle);
        float a1 = radians(angle + sweep);
        vec2 e0 = r * vec2(sin(a0), -cos(a0));
        vec2 e1 = r * vec2(sin(a1), -cos(a1));
        arc = cover(min(length(p - e0), length(p - e1)) - halfWidth);
    }
    float white = arc + 0.13 * track * (1.0 - arc);
    fragColor = vec4(vec3(white), white) * qt_Opacity;
}
