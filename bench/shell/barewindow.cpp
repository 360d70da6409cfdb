// The yardstick of the app's start-up, memory and frames: a bare Qt Quick window showing
// one Chinese text, with nothing of the app. With TOVREN_EXIT_AFTER_FIRST_FRAME set it
// ends once its first frame is shown; with TOVREN_BENCH_FRAME_SECONDS=S it draws every
// frame again at once for half a second and then S seconds, prints "frame <ms>", the
// median time between two frames of those S seconds, and ends.
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 390
            height: 844
            visible: true
            color: "#292732"
            Text {
                anchors.centerIn: parent
                text: "澄途驭控"
                color: "#F2F2F4"
                font.pixelSize: 26
            }
        })");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    if (qEnvironmentVariableIsSet("TOVREN_EXIT_AFTER_FIRST_FRAME"))
        QObject::connect(window, &QQuickWindow::frameSwapped, [] { std::_Exit(0); });
    std::vector<double> intervals;
    if (const int seconds = qEnvironmentVariableIntValue("TOVREN_BENCH_FRAME_SECONDS"); seconds > 0) {
        QElapsedTimer clock;
        clock.start();
        qint64 last = -1;
        QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
            const qint64 now = clock.nsecsElapsed();
            if (last >= 500000000)
                intervals.push_back((now - last) / 1e6);
            last = now;
            window->update();
        });
        QTimer::singleShot(500 + seconds * 1000, window, [&] {
            std::sort(intervals.begin(), intervals.end());
            std::printf("frame %.3f\n", intervals.empty() ? 0.0 : intervals[intervals.size() / 2]);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        window->update();
    }
    return QGuiApplication::exec();
}
