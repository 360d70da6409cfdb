// bench-widgets-spin MODE [SECONDS]: the CPU of this process (every thread) over SECONDS
// (10 unless given) while something turns on screen, once it has shown for 1.5 s;
// prints "cpu <percent of one core>" and "frames <frames a second, all windows>".
//   activity  an executing activity of a WidgetActivityHost, shown by ActivityWindows
//             as the banner and the pill, their rings spinning.
//   bare      the yardstick: a bare window turning one item at 30 frames a second.
// Each mode in a process of its own; exits 2 when the mode is not built in.
#include "TovrenCarWidgets/widgetscommand.h"
#include "harness.h"
#include "support/processrun.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>

#ifdef TOVREN_BENCH_ACTIVITY
#include "activity/activitywindows.h"
#include "activity/widgetactivityhost.h"

#include <QDateTime>
#include <QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ActivityPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
#endif

namespace {


// The yardstick's window: one ring turned by a timer 30 times a second.
std::unique_ptr<QObject> bareWindow(QQmlEngine& engine)
{
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        Window {
            width: 364
            height: 94
            visible: true
            color: "#292732"
            Item {
                id: ring
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                width: 42
                height: 42
                Rectangle {
                    anchors.fill: parent
                    radius: width / 2
                    color: "transparent"
                    border.color: "#F2F2F4"
                    border.width: 3
                }
                Rectangle {
                    x: parent.width / 2 - 3
                    width: 6
                    height: 6
                    radius: 3
                    color: "#F2F2F4"
                }
            }
            Timer {
                interval: 1000 / 30
                repeat: true
                running: true
                onTriggered: ring.rotation = (Date.now() % 1200) / 1200 * 360
            }
        })",
                      QUrl(QStringLiteral("qrc:/bench/SpinWindow.qml")));
    std::unique_ptr<QObject> window(component.create());
    if (!window)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return window;
}

#ifdef TOVREN_BENCH_ACTIVITY
// The subject: a widget command's activity while it runs, in the banner and the pill.
class Activity : public QObject {
public:
    Activity(QQmlEngine& engine, int seconds) : m_windows(&m_host, &engine)
    {
        CarControlActivityAttributes attributes;
        attributes.actionTitle = QStringLiteral("上锁");
        attributes.actionIcon = QStringLiteral("lock.fill");
        attributes.vehicleContext = QStringLiteral("小蓝 · 沪A12345");
        ActivityContent content;
        content.state = {CarControlActivityAttributes::Phase::executing, QStringLiteral("执行中…")};
        // Past the end of the measurement, so that the host keeps it shown. The windows
    // come once the event loop runs.
        content.staleDate = QDateTime::currentDateTimeUtc().addSecs(seconds + 60);
        m_shown = m_host.request(attributes, content).has_value();
    }

    bool shown() const { return m_shown && m_windows.banner() && m_windows.pill(); }

private:
    WidgetActivityHost m_host;
    ActivityWindows m_windows;
    bool m_shown = false;
};
#endif

} // namespace

int main(int argc, char* argv[])
{
    // The subject draws as the widget program does.
    if (argc > 1 && qstrcmp(argv[1], "activity") == 0)
        chooseWidgetsRenderLoop();
    QGuiApplication app(argc, argv);
    const auto [mode, seconds] = harnessArguments(10);
    QQmlEngine engine;
    prepareHarness(engine);
    std::unique_ptr<QObject> shown;
    if (mode == QLatin1String("bare"))
        shown = bareWindow(engine);
#ifdef TOVREN_BENCH_ACTIVITY
    Activity* activity = nullptr;
    if (mode == QLatin1String("activity"))
        shown.reset(activity = new Activity(engine, seconds));
#endif
    if (!shown) {
        std::printf("mode %s is not built in or did not start\n", qPrintable(mode));
        return 2;
    }
    waitWithEvents(1500);
#ifdef TOVREN_BENCH_ACTIVITY
    if (activity && !activity->shown()) {
        std::printf("the activity's windows did not show\n");
        return 1;
    }
#endif

    std::atomic<int> frames{0};
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (auto* quick = qobject_cast<QQuickWindow*>(window))
            QObject::connect(quick, &QQuickWindow::frameSwapped, quick, [&frames] { ++frames; }, Qt::DirectConnection);
    const double cpuBefore = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    waitWithEvents(seconds * 1000);
    const double wall = clock.nsecsElapsed() / 1e9;
    std::printf("cpu %.3f\nframes %.1f\n", 100.0 * (cpuSeconds() - cpuBefore) / wall, frames / wall);
    return 0;
}
