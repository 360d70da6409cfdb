#pragma once

#include <QJsonValue>
#include <QVariant>

#include <optional>

// The integer value of a JSON number in a cloud answer, truncated toward zero; true
// and false count as the numbers 1 and 0. Nothing for any other value and for
// numbers outside 64 bits.
inline std::optional<qint64> jsonIntegerValue(const QJsonValue& value)
{
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    if (!value.isDouble())
        return std::nullopt;
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double d = value.toDouble();
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18))
        return std::nullopt;
    return qint64(d);
}
