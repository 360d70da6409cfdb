#pragma once

#include <QObject>
#include <QQuickWindow>

#include <atomic>

// Counts a window's frames from its construction. Qt Quick's threaded render loop
// swaps on its render thread: the count is atomic where a QSignalSpy's list would be
// written there while the test reads it.
class FrameCount {
public:
    explicit FrameCount(QQuickWindow* window)
        : m_connection(QObject::connect(window, &QQuickWindow::frameSwapped, [this] { ++m_frames; }))
    {
    }
    ~FrameCount() { QObject::disconnect(m_connection); }
    FrameCount(const FrameCount&) = delete;
    FrameCount& operator=(const FrameCount&) = delete;

    int count() const { return m_frames.load(); }
    // The count so far, starting again from 0.
    int take() { return m_frames.exchange(0); }

private:
    std::atomic<int> m_frames{0};
    QMetaObject::Connection m_connection;
};
