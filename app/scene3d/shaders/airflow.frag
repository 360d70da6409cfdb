// An airflow streak, added to what lies behind it: its picture's light, weighted by
// its alpha and the streak's level.
VARYING vec2 texcoord;

void MAIN()
{
    vec4 c = texture(streak, texcoord);
    FRAGCOLOR = vec4(c.rgb * c.a * level, 0.0);
}
