#include "cloudcore/requestutils.h"

#include "async/clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

class RequestUtilsTest : public QObject {
    Q_OBJECT

private slots:
    void orderedBody_data();
    void orderedBody();
    void stringValues_data();
    void stringValues();
    void resultCode_data();
    void resultCode();
    void objectFromAny_data();
    void objectFromAny();
    void randomHex();
    void cut_data();
    void cut();
    void timestampFollowsTheClock();
};

void RequestUtilsTest::orderedBody_data()
{
    QTest::addColumn<ParamList>("pairs");
    QTest::addColumn<QString>("expected");

    QTest::newRow("empty") << ParamList{} << QStringLiteral("{}");
    QTest::newRow("order and types") << ParamList{{"b", QStringLiteral("1")}, {"a", qint64(2)}, {"c", std::monostate{}}}
                                     << QStringLiteral(R"({"b":"1","a":2,"c":null})");
    QTest::newRow("negative and 64-bit") << ParamList{{"n", qint64(-5)}, {"big", qint64(9007199254740993)}}
                                         << QStringLiteral(R"({"n":-5,"big":9007199254740993})");
    QTest::newRow("duplicate key kept twice")
        << ParamList{{"k", QStringLiteral("x")}, {"k", QStringLiteral("y")}} << QStringLiteral(R"({"k":"x","k":"y"})");
    QTest::newRow("escapes") << ParamList{{"s", QStringLiteral("a/b\"c\\d")}}
                             << QStringLiteral(R"({"s":"a\/b\"c\\d"})");
    QTest::newRow("control characters")
        << ParamList{{"c", QStringLiteral("\b\f\n\r\t") + QChar(0x01) + QChar(0x1f) + QChar(0x7f)}}
        << QStringLiteral("{\"c\":\"\\b\\f\\n\\r\\t\\u0001\\u001f") + QChar(0x7f) + QStringLiteral("\"}");
    QTest::newRow("chinese and emoji unescaped")
        << ParamList{{"名", QStringLiteral("上锁😀")}} << QStringLiteral(R"({"名":"上锁😀"})");
    QTest::newRow("number text stays text")
        << ParamList{{"n", QStringLiteral("12")}} << QStringLiteral(R"({"n":"12"})");
    QTest::newRow("escaped key") << ParamList{{"a/\"", qint64(0)}} << QStringLiteral(R"({"a\/\"":0})");
    QTest::newRow("Booleans") << ParamList{{"on", true}, {"off", false}} << QStringLiteral(R"({"on":true,"off":false})");
    QTest::newRow("fractions, shortest") << ParamList{{"t", 21.5}, {"p", 0.1}, {"w", -3.0}}
                                         << QStringLiteral(R"({"t":21.5,"p":0.1,"w":-3})");
    QTest::newRow("not finite") << ParamList{{"n", std::nan("")}, {"i", HUGE_VAL}} << QStringLiteral(R"({"n":null,"i":null})");
}

void RequestUtilsTest::orderedBody()
{
    QFETCH(ParamList, pairs);
    QFETCH(QString, expected);
    const QString body = orderedJSONBody(pairs);
    QCOMPARE(body, expected);
    // Whatever is written must parse back as JSON.
    QJsonParseError error;
    QJsonDocument::fromJson(body.toUtf8(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

void RequestUtilsTest::stringValues_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << QString();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << QString();
    QTest::newRow("text") << QJsonValue(QStringLiteral("上锁")) << QStringLiteral("上锁");
    QTest::newRow("empty text") << QJsonValue(QString()) << QString();
    QTest::newRow("zero") << QJsonValue(0) << QStringLiteral("0");
    QTest::newRow("integer") << QJsonValue(200) << QStringLiteral("200");
    QTest::newRow("negative") << QJsonValue(-3) << QStringLiteral("-3");
    QTest::newRow("fraction") << QJsonValue(1.5) << QStringLiteral("1.5");
    QTest::newRow("true") << QJsonValue(true) << QStringLiteral("1");
    QTest::newRow("false") << QJsonValue(false) << QStringLiteral("0");
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", 1}}) << QString();
    QTest::newRow("list") << QJsonValue(QJsonArray{1}) << QString();
    const QJsonObject parsed = QJsonDocument::fromJson(R"({"v":9007199254740993})").object();
    QTest::newRow("64-bit exact") << parsed.value(u"v") << QStringLiteral("9007199254740993");
}

void RequestUtilsTest::stringValues()
{
    QFETCH(QJsonValue, value);
    QFETCH(QString, expected);
    QCOMPARE(responseStringValue(value), expected);
    QCOMPARE(stringValueOf(value), expected);
}

void RequestUtilsTest::resultCode_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("expected");
    QTest::newRow("number 200") << QJsonValue(200) << true;
    QTest::newRow("text 200") << QJsonValue(QStringLiteral("200")) << true;
    QTest::newRow("text with space") << QJsonValue(QStringLiteral("200 ")) << false;
    QTest::newRow("number 201") << QJsonValue(201) << false;
    QTest::newRow("text 201") << QJsonValue(QStringLiteral("201")) << false;
    QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("true") << QJsonValue(true) << false;
    QTest::newRow("object") << QJsonValue(QJsonObject{{"code", 200}}) << false;
}

void RequestUtilsTest::resultCode()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, expected);
    QCOMPARE(isResultCode200(value), expected);
}

void RequestUtilsTest::objectFromAny_data()
{
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("isObject");
    QTest::addColumn<QString>("member");
    QTest::newRow("object") << QJsonValue(QJsonObject{{"a", "x"}}) << true << QStringLiteral("x");
    QTest::newRow("text of object") << QJsonValue(QStringLiteral(R"({"a":"y"})")) << true << QStringLiteral("y");
    QTest::newRow("text of list") << QJsonValue(QStringLiteral("[1,2]")) << false << QString();
    QTest::newRow("not json") << QJsonValue(QStringLiteral("{a:")) << false << QString();
    QTest::newRow("number") << QJsonValue(5) << false << QString();
    QTest::newRow("null") << QJsonValue(QJsonValue::Null) << false << QString();
}

void RequestUtilsTest::objectFromAny()
{
    QFETCH(QJsonValue, value);
    QFETCH(bool, isObject);
    QFETCH(QString, member);
    const auto object = jsonObjectFromAny(value);
    QCOMPARE(object.has_value(), isObject);
    if (object)
        QCOMPARE(object->value(u"a").toString(), member);
}

void RequestUtilsTest::randomHex()
{
    const QRegularExpression hex(QStringLiteral("^[0-9a-f]*$"));
    const QString a = randomHexString(32);
    const QString b = randomHexString(32);
    QCOMPARE(a.size(), 32);
    QVERIFY(hex.match(a).hasMatch());
    QVERIFY(a != b);
    QCOMPARE(randomHexString(7).size(), 7);
    QVERIFY(hex.match(randomHexString(7)).hasMatch());
    QCOMPARE(randomHexString(0), QString());
}

void RequestUtilsTest::cut_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");

    const QString han220 = QString(220, QChar(0x6C7D)); // 汽
    QTest::newRow("220 chinese unchanged") << han220 << 220 << han220;
    QTest::newRow("221 chinese cut") << han220 + QStringLiteral("车") << 220 << han220 + QChar(0x2026);
    const QString emoji = QStringLiteral("👨‍👩‍👧"); // one user-perceived character of 5 code points
    QString emoji220;
    for (int i = 0; i < 220; ++i)
        emoji220 += emoji;
    QTest::newRow("220 emoji unchanged") << emoji220 << 220 << emoji220;
    QTest::newRow("221 emoji cut whole") << emoji220 + emoji << 220 << emoji220 + QChar(0x2026);
    QTest::newRow("flag not split") << QStringLiteral("ab🇨🇳c") << 3 << QStringLiteral("ab🇨🇳…");
    QTest::newRow("empty") << QString() << 220 << QString();
    QTest::newRow("cut to 200") << QString(201, u'x') << 200 << QString(200, u'x') + QChar(0x2026);
}

void RequestUtilsTest::cut()
{
    QFETCH(QString, text);
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(cutText(text, n), expected);
}

void RequestUtilsTest::timestampFollowsTheClock()
{
    VirtualClock clock(QDateTime::fromMSecsSinceEpoch(1765000000123, Qt::UTC));
    Clock::setCurrent(&clock);
    QCOMPARE(millisecondTimestamp(), QStringLiteral("1765000000123"));
    Clock::setCurrent(nullptr);
    const qint64 real = millisecondTimestamp().toLongLong();
    QVERIFY(qAbs(real - QDateTime::currentMSecsSinceEpoch()) < 5000);
}

QTEST_GUILESS_MAIN(RequestUtilsTest)
#include "test_requestutils.moc"
