#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <atomic>
#include <functional>

class QQuickWindow;

// Times the first frame that shows the scene as it stands when arm() returns to the
// event loop: from arm() to the swap of the first frame whose sync came after it (a
// frame already being drawn does not count).
class FirstFrameTimer : public QObject {
public:
    explicit FirstFrameTimer(QQuickWindow* window);
    // done(seconds) runs on this thread once that frame is on screen.
    void arm(std::function<void(double)> done);
    // The same frame, timed from started (a clock running since an earlier moment, such
    // as the signal that led to the change) instead of from this call.
    void arm(const QElapsedTimer& started, std::function<void(double)> done);

private:
    std::atomic<int> m_state{0}; // 0 idle, 1 armed, 2 synced
    QElapsedTimer m_clock;
    std::function<void(double)> m_done;
};
