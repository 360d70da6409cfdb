#include "statusparsing.h"

#include <requestutils.h>

#include <QLocale>
#include <QVariant>

#include <charconv>
#include <clocale>
#include <cstdlib>
#include <locale.h>

QString statusValueText(const QJsonValue& value)
{
    const QString text = responseStringValue(value);
    return text.isEmpty() ? QStringLiteral("-") : text;
}

std::optional<double> parseStatusDouble(const QString& text)
{
    if (text.isEmpty())
        return std::nullopt;
    const QChar first = text.front();
    if (first == u' ' || first == u'\t' || first == u'\n' || first == u'\v' || first == u'\f' || first == u'\r'
        || first == QChar(0))
        return std::nullopt;
    // strtod_l with the C locale: the process locale (set by Qt) must not change the
    // decimal point.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    const QByteArray bytes = text.toUtf8();
    char* end = nullptr;
    const double value = strtod_l(bytes.constData(), &end, cLocale);
    if (end != bytes.constData() + bytes.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> parseStatusInteger(const QString& text)
{
    const QByteArray bytes = text.toLatin1(); // anything outside Latin-1 becomes '?'
    const char* begin = bytes.constData();
    const char* end = begin + bytes.size();
    const bool plus = begin != end && *begin == '+';
    const char* digits = begin + ((plus || (begin != end && *begin == '-')) ? 1 : 0);
    if (digits == end)
        return std::nullopt;
    for (const char* p = digits; p != end; ++p)
        if (*p < '0' || *p > '9')
            return std::nullopt;
    qint64 value = 0;
    const char* from = plus ? digits : begin; // from_chars takes a minus sign only
    const auto [ptr, ec] = std::from_chars(from, end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}
