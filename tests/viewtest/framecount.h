#pragma once

#include <QEvent>
#include <QObject>
#include <QQuickWindow>

#include <atomic>

// Counts a window's frames from its construction, and the display's requests to draw it
// again (another window on the shared test display uncovering it, say), after which a
// frame is drawn that the window did not ask for. Qt Quick's threaded render loop swaps
// on its render thread: the frame count is atomic where a QSignalSpy's list would be
// written there while the test reads it.
class FrameCount : public QObject {
public:
    explicit FrameCount(QQuickWindow* window)
        : m_connection(QObject::connect(window, &QQuickWindow::frameSwapped, [this] { ++m_frames; }))
    {
        window->installEventFilter(this);
    }
    ~FrameCount() override { QObject::disconnect(m_connection); }

    int count() const { return m_frames.load(); }
    // The frame count so far, both counts starting again from 0.
    int take()
    {
        m_exposures = 0;
        return m_frames.exchange(0);
    }
    int exposures() const { return m_exposures; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Expose)
            ++m_exposures;
        return false;
    }

private:
    std::atomic<int> m_frames{0};
    int m_exposures = 0;
    QMetaObject::Connection m_connection;
};
