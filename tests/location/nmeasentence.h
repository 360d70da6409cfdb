#pragma once

#include <QByteArray>
#include <QString>

#include <cmath>

// A GPRMC sentence of a position north and east of 0, 0, taken at 12:00 and `second`
// seconds on 15 December 2026, as an NMEA source reads it.
inline QByteArray rmcSentence(int second, double lat, double lon)
{
    auto degrees = [](double value, int width) {
        const double whole = std::floor(std::abs(value));
        const double minutes = (std::abs(value) - whole) * 60;
        return QString::number(int(whole)).rightJustified(width, u'0') + QString::asprintf("%07.4f", minutes);
    };
    const QString body = QStringLiteral("GPRMC,1200%1.00,A,%2,N,%3,E,0.0,0.0,151226,,,A")
                             .arg(second, 2, 10, QChar(u'0'))
                             .arg(degrees(lat, 2), degrees(lon, 3));
    quint8 sum = 0;
    for (const char c : body.toLatin1())
        sum ^= quint8(c);
    return "$" + body.toLatin1() + "*" + QByteArray::number(sum, 16).rightJustified(2, '0').toUpper() + "\r\n";
}
