#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QWindow>

#include <atomic>

// The colour the desktop shows in the window where the app has drawn nothing yet: from
// the moment the window is mapped until its first frame, and in what a resize uncovers
// until the next one. On X11 that is the window's own background, which otherwise is
// none, so the window shows black until its first frame; it is set as the window is
// made, before it is mapped. Elsewhere nothing is done (a Wayland compositor shows a
// window only with its first frame).
class NativeBackground : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)

public:
    explicit NativeBackground(QObject* parent = nullptr);
    ~NativeBackground() override;

    QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);

signals:
    void windowChanged();
    void colorChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Gives the window's native surface the colour, once it exists. Until the window has
    // drawn a frame, what it shows is repainted in the colour at once.
    void apply();

    QPointer<QWindow> m_window;
    QColor m_color = Qt::black;
    // Told from the thread that draws the frames.
    std::atomic<bool> m_drawn = false;
};
