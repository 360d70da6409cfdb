// The hero picture: how it is cut from a render (the car whole, its room around it, the
// hero area's shape), and the tool that draws it, run as a program on the stand-in car.
#include "heroart/heroframe.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A render with an opaque "car" in `car` over a shadow that reaches the render's edges.
QImage renderWith(QSize size, QRect car)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0, 0, 0, 60));
    QPainter(&image).fillRect(car, QColor(180, 180, 190));
    return image;
}

int alphaAt(const QImage& image, QPoint at)
{
    return qAlpha(image.pixel(at));
}

} // namespace

class HeroArtTest : public QObject {
    Q_OBJECT

private slots:
    void framing_data();
    void framing();
    void noCar();
    void toolDrawsTheCar();
};

void HeroArtTest::framing_data()
{
    QTest::addColumn<QRect>("car");
    QTest::newRow("wide car in the middle") << QRect(100, 200, 760, 300);
    QTest::newRow("tall car") << QRect(400, 50, 160, 500);
    QTest::newRow("car at the render's edge") << QRect(0, 0, 700, 250);
}

// The frame holds the car whole with 6 % of its width beside it, at least 10 % of its
// height above and 25 % below, in the hero area's shape; the shadow is cleared, and
// beyond the render it is clear.
void HeroArtTest::framing()
{
    QFETCH(QRect, car);
    const QImage render = renderWith(QSize(960, 600), car);
    const QRect frame = heroFrame(clearedShadow(render));
    QVERIFY(frame.left() <= car.left() - car.width() * 0.06 + 1);
    QVERIFY(frame.right() >= car.right() + car.width() * 0.06 - 1);
    QVERIFY(frame.top() <= car.top() - car.height() * 0.10 + 1);
    QVERIFY(frame.bottom() >= car.bottom() + car.height() * 0.25 - 1);
    QVERIFY2(std::abs(double(frame.width()) / frame.height() - kHeroAspect) < 0.01,
             qPrintable(QStringLiteral("%1 x %2").arg(frame.width()).arg(frame.height())));

    const QImage picture = heroPicture(render);
    QCOMPARE(picture.size(), frame.size());
    QCOMPARE(alphaAt(picture, car.center() - frame.topLeft()), 255);
    QCOMPARE(alphaAt(picture, QPoint(0, 0)), 0);
    QCOMPARE(alphaAt(picture, QPoint(picture.width() - 1, picture.height() - 1)), 0);
    const QPoint besideTheCar = car.bottomRight() + QPoint(2, 2) - frame.topLeft();
    if (picture.rect().contains(besideTheCar))
        QCOMPARE(alphaAt(picture, besideTheCar), 0);
}

void HeroArtTest::noCar()
{
    const QImage render = renderWith(QSize(960, 600), QRect());
    QVERIFY(heroFrame(clearedShadow(render)).isEmpty());
    QVERIFY(heroPicture(render).isNull());
    QVERIFY(heroPicture(QImage()).isNull());
}

// The tool draws the stand-in car on a clear ground in the hero's shape, as the picture
// kept with the sources is.
void HeroArtTest::toolDrawsTheCar()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString out = dir.filePath(QStringLiteral("hero.png"));
    QProcess tool;
    tool.start(QStringLiteral(TOVREN_HEROART), {out});
    QVERIFY(tool.waitForFinished(120000));
    QVERIFY2(tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
             tool.readAllStandardError().constData());

    for (const QString& file : {out, QStringLiteral(TOVREN_KEPT_HERO)}) {
        const QImage picture(file);
        QVERIFY2(!picture.isNull(), qPrintable(file));
        QVERIFY(std::abs(double(picture.width()) / picture.height() - kHeroAspect) < 0.01);
        QVERIFY(picture.width() >= 600);
        // Clear in the corners, the car opaque in the middle.
        QCOMPARE(alphaAt(picture, QPoint(2, 2)), 0);
        QCOMPARE(alphaAt(picture, QPoint(picture.width() - 3, picture.height() - 3)), 0);
        QCOMPARE(alphaAt(picture, QPoint(picture.width() / 2, picture.height() * 2 / 5)), 255);
    }
}

QTEST_MAIN(HeroArtTest)
#include "test_heroart.moc"
