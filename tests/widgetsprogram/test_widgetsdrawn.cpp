#include "TovrenCarWidgets/widgetscommand.h"
#include "TovrenCarWidgets/widgetshost.h"
#include "TovrenCarWidgets/widgetwindow.h"

#include "activity/activitywindows.h"
#include "activity/controlactivity.h"
#include "activity/widgetactivityhost.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetsprogram/widgetshostfixture.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The app's two page colours, which the screenshots put behind the windows.
const QColor kDarkPage(0x35, 0x35, 0x3A);
const QColor kLightPage(Qt::white);

// Where the test puts the windows: apart from each other, from the activity's windows
// at the top of the screen and from where the other tests' windows open, at the top
// left of the shared test display (1280 x 1024).
const QPoint kWidgetPlace(1080, 830);
const QPoint kControlsPlace(520, 790);

bool isWhite(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) > 230 && qGreen(pixel) > 230 && qBlue(pixel) > 230;
}

bool isInk(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) < 90 && qGreen(pixel) < 90 && qBlue(pixel) < 90;
}

// Neither black nor white: the banner's graphite, (34, 35, 41) to (59, 64, 77).
bool isGraphite(QRgb pixel)
{
    return qRed(pixel) >= 25 && qRed(pixel) <= 90 && qBlue(pixel) >= 30 && qBlue(pixel) <= 110
        && qBlue(pixel) > qRed(pixel);
}

int count(const QImage& image, bool (*test)(QRgb))
{
    int found = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            found += test(image.pixel(x, y)) ? 1 : 0;
    }
    return found;
}

// The window as the X server holds it now: what is on the screen where it is not
// covered. It is raised first, so that a window of another test on the shared display
// covers it at most until it has drawn the part uncovered.
QImage onScreen(QWindow* window)
{
    window->raise();
    QScreen* screen = window->screen();
    return screen ? screen->grabWindow(window->winId()).toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
}

QString describe(const QImage& image, QPoint at)
{
    const QRgb pixel = image.pixel(at);
    return QStringLiteral("%1 x %2, at %3,%4: rgba(%5, %6, %7, %8)")
        .arg(image.width())
        .arg(image.height())
        .arg(at.x())
        .arg(at.y())
        .arg(qRed(pixel))
        .arg(qGreen(pixel))
        .arg(qBlue(pixel))
        .arg(qAlpha(pixel));
}

// The controls window drawn: its white panel and the ten tiles' symbols and labels.
bool controlsDrawn(QWindow* window, QString* why)
{
    const QImage shot = onScreen(window);
    const QPoint top(shot.width() / 2, 6);
    *why = QStringLiteral("controls window: ") + describe(shot, top);
    return !shot.isNull() && isWhite(shot.pixel(top)) && count(shot, isInk) > 500;
}

// The small widget drawn: its white ground and its texts.
bool widgetDrawn(QWindow* window, QString* why)
{
    const QImage shot = onScreen(window);
    const QPoint top(shot.width() / 2, 4);
    *why = QStringLiteral("widget: ") + describe(shot, top);
    return !shot.isNull() && isWhite(shot.pixel(top)) && count(shot, isInk) > 100;
}

// The banner drawn: its graphite card and the white of its title and ring.
bool bannerDrawn(QWindow* window, QString* why)
{
    const QImage shot = onScreen(window);
    const int graphite = count(shot, isGraphite);
    const int white = count(shot, isWhite);
    *why = QStringLiteral("banner: %1 x %2, %3 graphite and %4 white pixels")
               .arg(shot.width())
               .arg(shot.height())
               .arg(graphite)
               .arg(white);
    return !shot.isNull() && graphite > shot.width() * shot.height() / 3 && white > 100;
}

// The pill drawn: the symbol and the ring in white on the island.
bool pillDrawn(QWindow* window, QString* why)
{
    const QImage shot = onScreen(window);
    *why = QStringLiteral("pill: %1 white pixels").arg(count(shot, isWhite));
    return !shot.isNull() && count(shot, isWhite) > 20;
}

} // namespace

// One widget program's windows as the screen shows them, drawn as the program draws
// them (one render loop and one OpenGL context for all): the controls window and a
// small widget, shown in either order, then a press on the widget's lock button, whose
// activity shows the banner and the pill.
class WidgetsDrawnTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void bothKinds_data();
    void bothKinds();

private:
    void saveScreenshots(const QString& name, const QList<QWindow*>& windows);

    QTemporaryDir m_root;
};

void WidgetsDrawnTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("xdg")).toUtf8());
    widgetclienttest::useLocalSettings(m_root.path(),
                                       QStringLiteral("test-widgetsdrawn-%1").arg(QCoreApplication::applicationPid()));
    widgetshostfixture::storeUnlockedSnapshot();
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
}

void WidgetsDrawnTest::saveScreenshots(const QString& name, const QList<QWindow*>& windows)
{
    QRect area;
    for (QWindow* window : windows)
        area |= window->geometry();
    area.adjust(-20, -20, 20, 20);
    for (const auto& [page, suffix] : {std::pair{kDarkPage, "dark"}, std::pair{kLightPage, "light"}}) {
        QImage picture(area.size(), QImage::Format_ARGB32);
        picture.fill(page);
        QPainter painter(&picture);
        for (QWindow* window : windows)
            painter.drawImage(window->position() - area.topLeft(), onScreen(window));
        painter.end();
        QVERIFY(picture.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widgetsprogram-%1-%2.png").arg(name, suffix)));
    }
}

void WidgetsDrawnTest::bothKinds_data()
{
    QTest::addColumn<bool>("controlsFirst");
    QTest::newRow("controls window first") << true;
    QTest::newRow("widget first") << false;
}

void WidgetsDrawnTest::bothKinds()
{
    QFETCH(bool, controlsFirst);
    QFile::remove(WidgetPlacements::filePath());
    WidgetsHost host;
    host.start();

    WidgetsCommand controls;
    controls.controls = true;
    WidgetsCommand small;
    small.families = {QStringLiteral("small")};
    const auto showControls = [&] {
        host.perform(controls);
        host.controlsWindow()->setPosition(kControlsPlace);
    };
    const auto showWidget = [&] {
        host.perform(small);
        host.widgetWindows().first()->setPosition(kWidgetPlace);
    };
    if (controlsFirst) {
        showControls();
        QVERIFY(QTest::qWaitForWindowExposed(host.controlsWindow(), 30000));
        showWidget();
    } else {
        showWidget();
        QVERIFY(QTest::qWaitForWindowExposed(host.widgetWindows().first(), 30000));
        showControls();
    }
    QQuickView* panel = host.controlsWindow();
    WidgetWindow* widget = host.widgetWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(panel, 30000));
    QVERIFY(QTest::qWaitForWindowExposed(widget, 30000));
    QString why;
    QTRY_VERIFY2_WITH_TIMEOUT(controlsDrawn(panel, &why), qPrintable(why), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(widgetDrawn(widget, &why), qPrintable(why), 10000);
    const QString order =
        controlsFirst ? QStringLiteral("controls-then-widget") : QStringLiteral("widget-then-controls");
    saveScreenshots(order, {panel, widget});

    // A press on the lock button: its command's activity in the banner and the pill.
    QQuickItem* button = nullptr;
    QTRY_VERIFY((button = widgetshostfixture::itemNamed(widget->rootObject(), QStringLiteral("button-lock"))));
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    QTest::mouseClick(widget, Qt::LeftButton, {},
                      button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint());
    ActivityWindows* activity = host.activityWindows();
    QTRY_VERIFY(activity->banner() && activity->pill());
    QVERIFY(QTest::qWaitForWindowExposed(activity->banner(), 30000));
    QVERIFY(QTest::qWaitForWindowExposed(activity->pill(), 30000));
    QTRY_VERIFY2_WITH_TIMEOUT(bannerDrawn(activity->banner(), &why), qPrintable(why), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(pillDrawn(activity->pill(), &why), qPrintable(why), 10000);
    QTRY_VERIFY2_WITH_TIMEOUT(controlsDrawn(panel, &why), qPrintable(why), 10000);
    saveScreenshots(order + QStringLiteral("-banner"), {activity->banner()});

    // Signed out here: the command fails, and its outcome goes 4.5 s later.
    auto* activities = dynamic_cast<WidgetActivityHost*>(ActivityHost::current());
    QVERIFY(activities);
    QTRY_VERIFY_WITH_TIMEOUT(!activities->isActive(), 20000);
}

int main(int argc, char* argv[])
{
    // As the program: its render loop and window format, chosen before the application.
    chooseWidgetsRenderLoop();
    QApplication app(argc, argv);
    QApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    WidgetsDrawnTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_widgetsdrawn.moc"
