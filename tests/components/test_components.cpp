#include "shell/components/format.h"
#include "shell/components/motion.h"
#include "shell/components/symbols.h"
#include "shell/components/textwrap.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointF>
#include <QTest>

#include <cmath>

// The rules behind the shared components: the last-online text, the springs, the symbol
// table and the balanced wrapping of centred paragraphs.
class ComponentsTest : public QObject {
    Q_OBJECT

private slots:
    void lastOnline_data();
    void lastOnline();
    void springs_data();
    void springs();
    void symbols();
    void balancedWrap_data();
    void balancedWrap();
};

void ComponentsTest::lastOnline_data()
{
    QTest::addColumn<QString>("dataTime");
    QTest::addColumn<QString>("text");
    QTest::newRow("time") << "2024-05-06 07:08:09" << "最后上线 5月6日 07:08";
    QTest::newRow("december") << "2026-12-14 23:59:00" << "最后上线 12月14日 23:59";
    QTest::newRow("missing") << "-" << "最后上线 暂无数据";
    QTest::newRow("empty") << "" << "最后上线 暂无数据";
    QTest::newRow("other form, as it is") << "2024/05/06 07:08" << "最后上线 2024/05/06 07:08";
    QTest::newRow("impossible date, as it is") << "2024-02-30 07:08:09" << "最后上线 2024-02-30 07:08:09";
}

void ComponentsTest::lastOnline()
{
    QFETCH(QString, dataTime);
    QFETCH(QString, text);
    QCOMPARE(Format::lastOnlineText(dataTime), text);
}

void ComponentsTest::springs_data()
{
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("damping");
    QTest::newRow("press") << 0.28 << 0.75;
    QTest::newRow("bouncy") << 0.5 << 0.4;
    QTest::newRow("critical") << 0.35 << 1.0;
    QTest::newRow("overdamped") << 0.3 << 1.4;
}

// The spline follows the spring: at each segment's end it is on the spring's path; it
// starts at 0, ends at 1, and the duration is where the spring has settled.
void ComponentsTest::springs()
{
    QFETCH(double, response);
    QFETCH(double, damping);
    const int duration = Motion::springDuration(response, damping);
    QVERIFY(duration > 0);
    const double total = duration / 1000.0;
    QVERIFY(std::abs(1 - Motion::springPosition(response, damping, total)) <= 0.0011);
    QVERIFY(std::abs(1 - Motion::springPosition(response, damping, total * 0.5)) > 0.0011);
    QCOMPARE(Motion::springPosition(response, damping, 0), 0.0);

    const QVariantList curve = Motion::springCurve(response, damping);
    QCOMPARE(curve.size() % 3, 0);
    QCOMPARE(curve.last().toPointF(), QPointF(1, 1));
    for (int i = 2; i < curve.size() - 3; i += 3) {
        const QPointF end = curve[i].toPointF();
        QVERIFY(std::abs(end.y() - Motion::springPosition(response, damping, end.x() * total)) < 1e-9);
    }
    // An underdamped spring overshoots, and its curve goes past 1.
    if (damping < 1) {
        bool over = false;
        for (const QVariant& point : curve)
            over = over || point.toPointF().y() > 1.0;
        QVERIFY(over);
    }
}

void ComponentsTest::symbols()
{
    for (const char* name : {"chevron.left", "checkmark.circle.fill", "exclamationmark.triangle.fill", "lock.shield",
                             "lock.fill", "power", "snowflake", "gearshape"})
        QVERIFY2(!Symbols::glyph(QString::fromLatin1(name)).isEmpty(), name);
    QCOMPARE(Symbols::glyph(QStringLiteral("no.such.symbol")), QString());
    // The icon font is there and draws the glyphs.
    QVERIFY(QFontDatabase::families().contains(Symbols::fontFamily()));
    const QFontMetricsF metrics{QFont(Symbols::fontFamily())};
    QVERIFY(metrics.inFont(Symbols::glyph(QStringLiteral("chevron.left")).front()));
}

void ComponentsTest::balancedWrap_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pixelSize");
    QTest::addColumn<double>("maxWidth");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("fits on one line: its own width")
        << "指令将下发到车辆" << 13 << 342.0 << QStringList{QStringLiteral("指令将下发到车辆")};
    // In the whole width the last line would be "车控凭证"; the break falls at the dot.
    QTest::newRow("broken at the phrase") << "使用沃岚汽车 App 同一手机号登录 · 登录后自动初始化车控凭证" << 12 << 302.0
                                          << QStringList{QStringLiteral("使用沃岚汽车 App 同一手机号登录 · "),
                                                         QStringLiteral("登录后自动初始化车控凭证")};
    // In the whole width "除。" would stand alone; no soft break gives even lines.
    QTest::newRow("no phrase break near: even lines")
        << "退出后需要重新短信登录。设置页预存的车控密码会一并清除。" << 13 << 358.0
        << QStringList{QStringLiteral("退出后需要重新短信登录。设置"), QStringLiteral("页预存的车控密码会一并清除。")};
    QTest::newRow("three lines stay three") << "上锁/解锁需先验证与官方 App 相同的车控 PIN。PIN "
                                               "只在本机内存中使用，验证后约 10 分钟内免重复输入，永不写入存储。"
                                            << 13 << 300.0 << QStringList{};
}

// Balanced, the lines come out about even, as many as in the whole width, never wider
// than it.
void ComponentsTest::balancedWrap()
{
    QFETCH(QString, text);
    QFETCH(int, pixelSize);
    QFETCH(double, maxWidth);
    QFETCH(QStringList, lines);
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(pixelSize);

    const qreal width = TextWrap::balancedWidth(text, font, maxWidth);
    QVERIFY(width > 0 && width <= maxWidth);
    const QStringList balanced = TextWrap::lines(text, font, width);
    const QStringList whole = TextWrap::lines(text, font, maxWidth);
    QCOMPARE(balanced.size(), whole.size());
    QCOMPARE(balanced.join(QString()), text);
    if (!lines.isEmpty())
        QCOMPARE(balanced, lines);
    // The last line is no orphan.
    const QFontMetricsF metrics(font);
    if (whole.size() > 1)
        QVERIFY2(metrics.horizontalAdvance(balanced.last().trimmed()) * 3
                     >= metrics.horizontalAdvance(balanced.first().trimmed()) * 2,
                 qPrintable(balanced.join(u'|')));
}

QTEST_MAIN(ComponentsTest)
#include "test_components.moc"
