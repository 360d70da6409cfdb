#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QString>

#include <memory>

class QQuickWindow;

// What the window has put on screen of one item: the `key` the item shows (the request
// a card names, say), as it stood when each frame was taken from the scene, counted
// once that frame has been presented. `presented` is the key of the last presented
// frame when that frame drew the item whole: visible, at full opacity, its own and
// every ancestor's. A frame that drew it faded, or not at all, presents no key: then,
// and before the item's window has presented any frame, `presented` is empty.
//
// A frame is taken from the scene while the window synchronises, with the GUI thread
// waiting, and presented when the window swaps it; under Qt Quick's threaded render
// loop both happen on the render thread, and `presented` is read on the GUI thread.
// What the scene holds now may not have reached the screen yet.
class PresentedKey : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(QQuickItem* item READ item WRITE setItem NOTIFY itemChanged)
    Q_PROPERTY(QString key READ key WRITE setKey NOTIFY keyChanged)
    // Read afresh on every read: its change signal reaches the GUI thread only after a
    // swap, which a read made meanwhile already sees.
    Q_PROPERTY(QString presented READ presented NOTIFY presentedChanged)

public:
    explicit PresentedKey(QObject* parent = nullptr);
    ~PresentedKey() override;

    QQuickItem* item() const { return m_item; }
    void setItem(QQuickItem* item);
    QString key() const { return m_key; }
    void setKey(const QString& key);
    QString presented() const;

    // Whether a frame taken now draws `item` whole.
    static bool drawnWhole(const QQuickItem* item);

signals:
    void itemChanged();
    void keyChanged();
    void presentedChanged();

private:
    struct Frames;

    // Follows the frames of the item's window (none without one); what an earlier window
    // presented no longer counts.
    void watch(QQuickWindow* window);
    void unwatch();

    QPointer<QQuickItem> m_item;
    QString m_key;
    QPointer<QQuickWindow> m_window;
    std::shared_ptr<Frames> m_frames;
    QMetaObject::Connection m_itemWindow;
    QMetaObject::Connection m_taken;
    QMetaObject::Connection m_swapped;
};
