/*
 * Runs tables of input through the number conversions for text and JSON and compares each result
 * with an optional. An empty optional means the input was refused, which keeps a refusal distinct
 * from a real zero. The integer and double tables fix which spellings count as a number; the JSON
 * table fixes how the two JsonInteger rules differ on the same kinds of value.
 */
#include "cloudcore/numbers.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <optional>

using OptInt = std::optional<qint64>;
using OptDouble = std::optional<double>;
// Test tables store their cells by meta type, so these types must be declared. A cell must also
// have exactly its column's type, hence OptInt(42) and not a bare 42.
Q_DECLARE_METATYPE(OptInt)
Q_DECLARE_METATYPE(OptDouble)
Q_DECLARE_METATYPE(JsonInteger)

namespace {

// A JSON value as the cloud's parser gives it, from its JSON text.
QJsonValue jsonValue(const char* text)
{
    // Wrapped in an object because a JSON document has an object or array at its top: "7" becomes
    // {"v":7}. Mistyped JSON would give an undefined value, and a row that expects a refusal would
    // then pass for the wrong reason.
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray("{\"v\":") + text + "}");
    return doc.object().value(QStringLiteral("v"));
}

} // namespace

class NumbersTest : public QObject {
    Q_OBJECT

private slots:
    void integerText_data();
    void integerText();
    void doubleText_data();
    void doubleText();
    void jsonInteger_data();
    void jsonInteger();
};

void NumbersTest::integerText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptInt>("expected");

    QTest::newRow("digits") << "42" << OptInt(42);
    QTest::newRow("plus sign") << "+2" << OptInt(2);
    QTest::newRow("minus sign") << "-7" << OptInt(-7);
    // The lowest value has no positive counterpart in 64 bits, so reading the digits first and
    // negating afterwards would overflow.
    QTest::newRow("lowest") << "-9223372036854775808" << OptInt(std::numeric_limits<qint64>::min());
    QTest::newRow("highest") << "9223372036854775807" << OptInt(std::numeric_limits<qint64>::max());
    QTest::newRow("past highest") << "9223372036854775808" << OptInt();
    // Blanks are refused, not trimmed; callers must strip them first if they want such text
    // accepted.
    QTest::newRow("leading blank") << " 2" << OptInt();
    QTest::newRow("trailing blank") << "2 " << OptInt();
    QTest::newRow("fraction") << "2.0" << OptInt();
    QTest::newRow("sign alone") << "-" << OptInt();
    QTest::newRow("empty") << "" << OptInt();
    // Unicode counts this character as a digit, but only ASCII digits are accepted.
    QTest::newRow("full-width digit") << "２" << OptInt();
    QTest::newRow("two signs") << "+-1" << OptInt();
}

void NumbersTest::integerText()
{
    QFETCH(QString, text);
    QFETCH(OptInt, expected);
    QCOMPARE(parseDecimalInteger(text), expected);
}

void NumbersTest::doubleText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<OptDouble>("expected");

    QTest::newRow("integer") << "22" << OptDouble(22);
    QTest::newRow("fraction") << "21.5" << OptDouble(21.5);
    QTest::newRow("exponent") << "1e2" << OptDouble(100);
    QTest::newRow("signed") << "-0.5" << OptDouble(-0.5);
    QTest::newRow("leading blank") << " 1" << OptDouble();
    QTest::newRow("leading tab") << "\t1" << OptDouble();
    QTest::newRow("trailing text") << "1km" << OptDouble();
    // The explicit length 3 keeps the NUL and the 2 behind it; without it the string would end at
    // "1" and be a valid number.
    QTest::newRow("embedded NUL") << QString::fromUtf16(u"1\u00002", 3) << OptDouble();
    QTest::newRow("hyphen") << "-" << OptDouble();
    QTest::newRow("empty") << "" << OptDouble();
    // Spellings of NaN and infinity are refused, so a result is a finite number.
    QTest::newRow("nan") << "nan" << OptDouble();
    QTest::newRow("NaN") << "NaN" << OptDouble();
    QTest::newRow("inf") << "inf" << OptDouble();
    QTest::newRow("-infinity") << "-infinity" << OptDouble();
    // Beyond the range of a double; the result must be a refusal and not infinity.
    QTest::newRow("overflow") << "1e999" << OptDouble();
    QTest::newRow("decimal comma") << "1,5" << OptDouble();
}

void NumbersTest::doubleText()
{
    QFETCH(QString, text);
    QFETCH(OptDouble, expected);
    QCOMPARE(parseDecimalDouble(text), expected);
}

void NumbersTest::jsonInteger_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<JsonInteger>("rule");
    QTest::addColumn<OptInt>("expected");

    const JsonInteger truncated = JsonInteger::Truncated;
    const JsonInteger whole = JsonInteger::Whole;
    QTest::newRow("answer: integer") << QByteArray("7") << truncated << OptInt(7);
    // This is 2^53 + 1, which a double cannot hold, so the row fails if the value passes through
    // one on its way.
    QTest::newRow("answer: 64-bit exact") << QByteArray("9007199254740993") << truncated << OptInt(9007199254740993);
    // Truncation goes toward zero; rounding down would give -3.
    QTest::newRow("answer: fraction truncated") << QByteArray("-2.7") << truncated << OptInt(-2);
    // Booleans count as 1 and 0 under Truncated, while Whole refuses them.
    QTest::newRow("answer: true") << QByteArray("true") << truncated << OptInt(1);
    QTest::newRow("answer: false") << QByteArray("false") << truncated << OptInt(0);
    QTest::newRow("answer: text") << QByteArray("\"7\"") << truncated << OptInt();
    QTest::newRow("answer: too large") << QByteArray("1e300") << truncated << OptInt();
    QTest::newRow("record: integer") << QByteArray("1") << whole << OptInt(1);
    // Whole looks at the value and not the spelling: 1.0 passes, 1.5 does not.
    QTest::newRow("record: whole double") << QByteArray("1.0") << whole << OptInt(1);
    QTest::newRow("record: fraction") << QByteArray("1.5") << whole << OptInt();
    QTest::newRow("record: true") << QByteArray("true") << whole << OptInt();
    QTest::newRow("record: null") << QByteArray("null") << whole << OptInt();
}

void NumbersTest::jsonInteger()
{
    QFETCH(QByteArray, json);
    QFETCH(JsonInteger, rule);
    QFETCH(OptInt, expected);
    QCOMPARE(jsonIntegerValue(jsonValue(json.constData()), rule), expected);
}

QTEST_GUILESS_MAIN(NumbersTest)
#include "test_numbers.moc"
