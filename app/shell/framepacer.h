#pragma once

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickWindow>

#include <atomic>
#include <chrono>

// Holds a window's frames to its screen's refresh rate. Qt Quick's render loop starts
// the next frame when the last one is on screen, which a display that waits for its
// refresh holds to that rate; a display that does not wait (a software rasteriser on a
// virtual X server) lets an animation draw as many frames as the processor can make,
// frames nobody sees, and moves it on by a whole refresh at each, ahead of the clock.
// After each frame the thread that draws waits until a refresh interval has passed since
// the one before; on a display that waits itself it finds the time gone and goes on.
class FramePacer : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit FramePacer(QObject* parent = nullptr);

    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);

signals:
    void windowChanged();

private:
    using Clock = std::chrono::steady_clock;

    // On the render thread, after each frame is on its way to the screen.
    void pace();
    // The interval of the window's screen; a screen that tells none refreshes 60 times a second.
    void readInterval();

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_swapped;
    QMetaObject::Connection m_screen;
    // Nanoseconds between two refreshes, read on the window's thread.
    std::atomic<long long> m_interval;
    // When the next frame may start; on the render thread only.
    Clock::time_point m_next;
};
