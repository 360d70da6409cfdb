/*
 * Turns a symbol name into a one-character string to be drawn in the icon font. glyph() and
 * knows() search the same constant table, which is built on the first call and not changed after
 * that. The code points mean something only in the family that fontFamily() returns, so a text
 * item showing a glyph has to be set in that font.
 */
#include "shell/components/symbols.h"

#include <QHash>

namespace {

// Symbol name -> code point of the icon font.
const QHash<QString, char16_t>& table()
{
    // Names are matched exactly, case included. Several names may share a code point, as "sun.max"
    // and "sun.max.fill" do with 0xe430, so a glyph cannot be traced back to one name. The value
    // type holds a single UTF-16 unit: a code point above 0xffff does not fit here, and glyph()
    // would have to build a surrogate pair for it.
    static const QHash<QString, char16_t> glyphs = {
        {QStringLiteral("chevron.left"), 0xe5cb},
        {QStringLiteral("chevron.right"), 0xe5cc},
        {QStringLiteral("chevron.down"), 0xe5cf},
        {QStringLiteral("chevron.up.chevron.down"), 0xe5d7},
        {QStringLiteral("checkmark"), 0xe5ca},
        {QStringLiteral("checkmark.circle.fill"), 0xe86c},
        {QStringLiteral("exclamationmark"), 0xe645},
        {QStringLiteral("exclamationmark.circle.fill"), 0xe000},
        {QStringLiteral("exclamationmark.triangle.fill"), 0xe002},
        {QStringLiteral("lock.shield"), 0xe32a},
        {QStringLiteral("lock.shield.fill"), 0xe32a},
        {QStringLiteral("lock.fill"), 0xe897},
        {QStringLiteral("lock.open.fill"), 0xe898},
        {QStringLiteral("power"), 0xe8ac},
        {QStringLiteral("snowflake"), 0xeb3b},
        {QStringLiteral("megaphone.fill"), 0xef49},
        {QStringLiteral("arrow.up.arrow.down"), 0xe8d5},
        {QStringLiteral("wind"), 0xefd8},
        {QStringLiteral("sun.max"), 0xe430},
        {QStringLiteral("sun.max.fill"), 0xe430},
        {QStringLiteral("sun.haze"), 0xe1c6},
        {QStringLiteral("sun.min"), 0xe1ad},
        {QStringLiteral("car.fill"), 0xeff7},
        {QStringLiteral("car.side"), 0xe531},
        {QStringLiteral("car.rear.fill"), 0xe62c},
        {QStringLiteral("car.window.right"), 0xf088},
        {QStringLiteral("flame.fill"), 0xef55},
        {QStringLiteral("flame"), 0xe80e},
        {QStringLiteral("leaf"), 0xea35},
        {QStringLiteral("map"), 0xe55b},
        {QStringLiteral("fuelpump"), 0xe546},
        {QStringLiteral("fuelpump.fill"), 0xe546},
        {QStringLiteral("road.lanes"), 0xef3b},
        {QStringLiteral("gauge"), 0xe9e4},
        {QStringLiteral("speedometer"), 0xe9e4},
        {QStringLiteral("door.left.hand.closed"), 0xeffd},
        {QStringLiteral("macwindow"), 0xe069},
        {QStringLiteral("gearshape"), 0xe8b8},
        {QStringLiteral("person.fill"), 0xe7fd},
        {QStringLiteral("location"), 0xe1b7},
        {QStringLiteral("location.fill"), 0xe0c8},
        {QStringLiteral("location.slash"), 0xe0c7},
        {QStringLiteral("calendar.badge.plus"), 0xe878},
        {QStringLiteral("flag.fill"), 0xe153},
        {QStringLiteral("speaker.wave.2.fill"), 0xe050},
        {QStringLiteral("speaker.wave.3.fill"), 0xe050},
        {QStringLiteral("circle.fill"), 0xe061},
        {QStringLiteral("fan.fill"), 0xebd5},
        {QStringLiteral("line.3.horizontal"), 0xe5d2},
        {QStringLiteral("plus.circle"), 0xe148},
        {QStringLiteral("arrow.down.to.line"), 0xe258},
        {QStringLiteral("arrow.up.to.line"), 0xe25a},
        {QStringLiteral("arrow.triangle.turn.up.right.diamond.fill"), 0xebab},
        {QStringLiteral("windshield.front.and.heat.waves"), 0xe3e4},
        {QStringLiteral("chevron.down.square.fill"), 0xe313},
        {QStringLiteral("chevron.up.square.fill"), 0xe316},
        {QStringLiteral("rectangle.inset.filled"), 0xf088},
        {QStringLiteral("steeringwheel"), 0xe57b},
        {QStringLiteral("thermometer.sun.fill"), 0xe1ff},
    };
    // Handing out a reference to the one static hash is what lets glyph() compare iterators taken
    // from two separate calls.
    return glyphs;
}

} // namespace

QString Symbols::fontFamily()
{
    // The code points in table() lie in Unicode's private use area, where each font assigns its
    // own pictures; changing the family means checking the table too.
    return QStringLiteral("Material Icons");
}

QString Symbols::glyph(const QString& name)
{
    const auto it = table().constFind(name);
    // "power" gives the single character U+E8AC. The test for the end keeps an unknown name from
    // becoming a string that holds a null character.
    return it == table().constEnd() ? QString() : QString(QChar(*it));
}

bool Symbols::knows(const QString& name)
{
    // True for exactly the names that get a non-empty string from glyph().
    return table().contains(name);
}
