#include "shell/framepacer.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopedPointer>
#include <QScreen>
#include <QTest>

#include <vector>

// A window with an animation that never ends, paced, under Xvfb: a display whose swap
// does not wait for a refresh, where an unpaced window draws as fast as the software
// rasteriser can and its animations run ahead of the clock.
class FramePacerTest : public QObject {
    Q_OBJECT

private slots:
    void holdsFramesToTheRefreshRate();
};

// Over a run of frames, the window draws no more often than its screen refreshes, and its
// animation (which Qt Quick moves on by one refresh a frame) keeps to the clock.
void FramePacerTest::holdsFramesToTheRefreshRate()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    // A quarter turn a second, for ever.
    component.setData("import QtQuick\n"
                      "Window { width: 200; height: 200; visible: true\n"
                      "  Rectangle { objectName: \"turning\"; anchors.centerIn: parent; width: 80; height: 80;"
                      "    color: \"teal\"\n"
                      "    NumberAnimation on rotation { from: 0; to: 90000; duration: 1000000; loops: 1 } } }",
                      QUrl());
    QScopedPointer<QQuickWindow> window(qobject_cast<QQuickWindow*>(component.create()));
    QVERIFY2(window, qPrintable(component.errorString()));
    auto* turning = window->findChild<QQuickItem*>(QStringLiteral("turning"));
    QVERIFY(turning);
    FramePacer pacer;
    pacer.setWindow(window.get());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const double rate = window->screen()->refreshRate() > 1 ? window->screen()->refreshRate() : 60.0;
    struct Sample {
        qint64 ns;
        double degrees;
    };
    std::vector<Sample> samples;
    QElapsedTimer clock;
    clock.start();
    connect(window.get(), &QQuickWindow::afterAnimating, this, [&] {
        samples.push_back({clock.nsecsElapsed(), turning->rotation()});
    });
    constexpr std::size_t kFrames = 90;
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= kFrames, 30000);
    disconnect(window.get(), &QQuickWindow::afterAnimating, this, nullptr);

    // From the tenth frame on, past the window's first frames.
    const Sample& first = samples[10];
    const Sample& last = samples.back();
    const double seconds = (last.ns - first.ns) / 1e9;
    const double framesPerSecond = (samples.size() - 11) / seconds;
    QVERIFY2(framesPerSecond <= rate * 1.1, qPrintable(QStringLiteral("%1 frames/s").arg(framesPerSecond)));
    // Ahead of the clock by no more than a refresh or two; behind it on a busy machine.
    const double turned = (last.degrees - first.degrees) / 90.0;
    QVERIFY2(turned <= seconds * 1.1 + 2 / rate,
             qPrintable(QStringLiteral("%1 s of animation in %2 s").arg(turned).arg(seconds)));
}

QTEST_MAIN(FramePacerTest)
#include "test_framepacer.moc"
