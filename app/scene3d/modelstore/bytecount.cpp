/*
 * Turns a byte count into text by dividing by 1000 until the value, rounded to the decimals of its
 * unit, is below 1000, or the largest unit is reached. Negative counts are shown as 0.
 */
#include "scene3d/modelstore/bytecount.h"

#include <QLocale>

#include <array>
#include <cmath>

QString byteCountText(qint64 bytes)
{
    if (bytes < 0)
        bytes = 0;
    if (bytes < 1000)
        return QStringLiteral("%1 字节").arg(bytes);
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr std::array<Unit, 5> units{{{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}}};
    double value = double(bytes) / 1000;
    std::size_t unit = 0;
    // A value that rounds up to 1000 of a unit is shown in the next one.
    while (unit + 1 < units.size()) {
        // 999600 bytes are 999.6 KB, which rounds to 1000 at no decimals, so they become 0.9996 MB
        // and read "1 MB".
        const double factor = std::pow(10.0, units[unit].decimals);
        if (std::round(value * factor) / factor < 1000)
            break;
        value /= 1000;
        ++unit;
    }
    QString number = QLocale::c().toString(value, 'f', units[unit].decimals);
    // Only zeros after a decimal point may go: "500" KB must keep its own.
    if (number.contains(QLatin1Char('.'))) {
        while (number.endsWith(QLatin1Char('0')))
            number.chop(1);
        if (number.endsWith(QLatin1Char('.')))
            number.chop(1);
    }
    return number + QLatin1Char(' ') + QLatin1String(units[unit].name);
}
