/*
 * Reads integers and floating-point numbers from JSON values and texts. Input that breaks a
 * reader's rule answers nothing, not zero or a clamped value, so callers can tell a bad number
 * from a real 0.
 */
#include "cloudcore/numbers.h"

#include <QByteArray>
#include <QVariant>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

std::optional<qint64> jsonIntegerValue(const QJsonValue& value, JsonInteger rule)
{
    if (value.isBool() && rule == JsonInteger::Truncated)
        return value.toBool() ? 1 : 0;
    if (!value.isDouble())
        return std::nullopt;
    // An integer held as such is taken directly, because a double would round it beyond 2^53:
    // 9007199254740993 would become 9007199254740992.
    const QVariant number = value.toVariant();
    if (number.typeId() == QMetaType::LongLong)
        return number.toLongLong();
    const double d = value.toDouble();
    // Written so that NaN is refused too.
    if (!(d > -9.2233720368547758e18 && d < 9.2233720368547758e18))
        return std::nullopt;
    // Under Whole 1.5 is refused; under Truncated it becomes 1, and -1.9 becomes -1.
    if (rule == JsonInteger::Whole && std::trunc(d) != d)
        return std::nullopt;
    return qint64(d);
}

std::optional<qint64> parseDecimalInteger(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    qint64 value = 0;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, since signed overflow is undefined. With value at
        // -922337203685477580, a next digit 8 passes and gives exactly the lowest number, while 9
        // is refused.
        if (value < (lowest + digit) / 10)
            return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest number has no positive counterpart: "-9223372036854775808" is read, the same
        // digits without the sign are not.
        if (value == lowest)
            return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<double> parseDecimalDouble(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    // strtod would skip leading white space by itself, so it has to be refused beforehand.
    if (first == u' ' || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r'
        || first == QChar(0))
        return std::nullopt;
    // strtod_l with the C locale: the process locale (set by Qt) must not change the
    // decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    // When nothing could be read, end stays at the start, so "abc" fails the same test as "12kg".
    if (end != bytes.constData() + bytes.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}
