#include "shell/components/format.h"
#include "shell/components/motion.h"
#include "shell/components/symbols.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPointF>
#include <QTest>

#include <cmath>

// The rules behind the shared components: the last-online text, the springs and the
// symbol table.
class ComponentsTest : public QObject {
    Q_OBJECT

private slots:
    void lastOnline_data();
    void lastOnline();
    void springs_data();
    void springs();
    void symbols();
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

QTEST_MAIN(ComponentsTest)
#include "test_components.moc"
