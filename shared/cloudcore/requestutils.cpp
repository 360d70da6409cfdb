/*
 * Helpers for building requests and reading answers: JSON text written by hand, loose readings of
 * JSON values as text, code or object, and the random strings and timestamps that requests carry.
 * The functions hold no state of their own; randomness comes from Crypto and time from Clock. Most
 * answer a fallback for input that doesn't fit, while randomHexString throws when no random bytes
 * can be had.
 */
#include "cloudcore/requestutils.h"

#include "async/clock.h"
#include "crypto/crypto.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QTextBoundaryFinder>

#include <cmath>

QString jsonStringLiteral(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += u'"';
    for (QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        // JSON allows the slash with or without a backslash; here it is always escaped, which
        // matters wherever the exact bytes of a body count.
        case u'/':
            out += QLatin1String("\\/");
            break;
        case u'\b':
            out += QLatin1String("\\b");
            break;
        case u'\f':
            out += QLatin1String("\\f");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += u'"';
    return out;
}

// The fewest digits that read back as the same double: 0.1 gives "0.1", not a long tail of digits.
QString shortestNumberText(double number)
{
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

ParamList singlePair(const QString& key, ParamValue value)
{
    ParamList pairs;
    pairs.append({key, std::move(value)});
    return pairs;
}

// Joined by hand because QJsonObject would sort the keys and merge equal ones; here the pairs keep
// the order and number in which they were given.
QString orderedJSONBody(const ParamList& pairs)
{
    QStringList members;
    members.reserve(pairs.size());
    for (const auto& [key, value] : pairs) {
        QString member = jsonStringLiteral(key) + u':';
        if (const auto* text = std::get_if<QString>(&value))
            member += jsonStringLiteral(*text);
        else if (const auto* number = std::get_if<qint64>(&value))
            member += QString::number(*number);
        else if (const auto* flag = std::get_if<bool>(&value))
            member += *flag ? QLatin1String("true") : QLatin1String("false");
        else if (const auto* real = std::get_if<double>(&value); real && std::isfinite(*real))
            member += shortestNumberText(*real);
        else
            member += QLatin1String("null"); // nothing, or a number JSON cannot hold
        members << member;
    }
    return u'{' + members.join(u',') + u'}';
}

QString responseStringValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QJsonValue::Double: {
        // Integers held as such are printed digit for digit; through a double, those beyond 2^53
        // could change.
        const QVariant number = value.toVariant();
        if (number.typeId() == QMetaType::LongLong)
            return QString::number(number.toLongLong());
        return shortestNumberText(value.toDouble());
    }
    // Null, arrays, objects and undefined all read as empty text, so the caller can't tell them
    // from an empty string.
    default:
        return QString();
    }
}

QString stringValueOf(const QJsonValue& value)
{
    return responseStringValue(value);
}

// Differs from responseStringValue in showing objects and arrays as compact JSON and null as
// "null"; an undefined value still gives empty text.
QString describeJsonValue(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
        return QStringLiteral("null");
    default:
        return responseStringValue(value);
    }
}

bool isResultCode200(const QJsonValue& value)
{
    // A number counts by its whole part, so 200.9 passes and 201 does not; a text must be exactly
    // "200", and "200.0" fails.
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number >= 200.0 && number < 201.0;
    }
    if (value.isBool())
        return false;
    return value.isString() && value.toString() == QLatin1String("200");
}

// Accepts an object either directly or as a text that holds the JSON of one; a text holding an
// array or a bare value gives nothing.
std::optional<QJsonObject> jsonObjectFromAny(const QJsonValue& value)
{
    if (value.isObject())
        return value.toObject();
    if (!value.isString())
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString randomHexString(int length)
{
    if (length <= 0)
        return QString();
    // Each byte gives two digits, so an odd length is rounded up and cut afterwards: 5 takes 3
    // bytes, makes 6 digits and keeps 5.
    const auto bytes = Crypto::randomBytes((length + 1) / 2);
    if (!bytes)
        throw APIError(QStringLiteral("随机数生成失败"));
    return QString::fromLatin1(bytes->toHex()).left(length);
}

// Counts n in visible characters, not UTF-16 units, so an emoji or a letter with a combining
// accent is not split.
QString cutText(const QString& text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (position < text.size()) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        // Reached only when another character follows the first n, so a text of exactly n stays
        // whole: with n = 3, "abc" is unchanged and "abcd" becomes "abc" plus an ellipsis.
        if (count == n)
            return text.left(position) + QChar(0x2026);
        ++count;
        position = next;
    }
    return text;
}

QString millisecondTimestamp()
{
    // Taken from the same Clock as the waits' sleeps, so replacing the current clock affects both.
    return QString::number(Clock::current().now().toMSecsSinceEpoch());
}
