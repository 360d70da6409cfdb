#include "shell/presentedkey.h"

#include <QMutex>
#include <QMutexLocker>
#include <QQuickWindow>

// Shared with the window's render thread, which may still be swapping a frame while the
// GUI thread lets go of the owner: the render thread touches nothing else of it.
struct PresentedKey::Frames {
    // The key of the frame being drawn: written as the frame is taken, read as it is
    // swapped, both on the thread that draws.
    QString taken;
    mutable QMutex mutex;
    QString presented; // under mutex
    // The owner, for telling it of a change: on the GUI thread only.
    QPointer<PresentedKey> owner;
};

PresentedKey::PresentedKey(QObject* parent) : QObject(parent), m_frames(std::make_shared<Frames>())
{
    m_frames->owner = this;
}

PresentedKey::~PresentedKey()
{
    unwatch();
    QObject::disconnect(m_itemWindow);
}

void PresentedKey::setItem(QQuickItem* item)
{
    if (m_item == item)
        return;
    QObject::disconnect(m_itemWindow);
    m_item = item;
    if (m_item)
        m_itemWindow = connect(m_item, &QQuickItem::windowChanged, this, &PresentedKey::watch);
    watch(m_item ? m_item->window() : nullptr);
    emit itemChanged();
}

void PresentedKey::setKey(const QString& key)
{
    if (m_key == key)
        return;
    m_key = key;
    emit keyChanged();
}

QString PresentedKey::presented() const
{
    const QMutexLocker lock(&m_frames->mutex);
    return m_frames->presented;
}

bool PresentedKey::drawnWhole(const QQuickItem* item)
{
    if (!item || !item->isVisible())
        return false;
    for (const QQuickItem* at = item; at; at = at->parentItem())
        if (at->opacity() < 1.0)
            return false;
    return true;
}

void PresentedKey::unwatch()
{
    QObject::disconnect(m_taken);
    QObject::disconnect(m_swapped);
    m_window = nullptr;
    // A new record for the next window: a frame of the old one still being swapped
    // writes into the one it holds.
    m_frames = std::make_shared<Frames>();
    m_frames->owner = this;
}

void PresentedKey::watch(QQuickWindow* window)
{
    if (m_window == window)
        return;
    const bool hadKey = !presented().isEmpty();
    unwatch();
    m_window = window;
    if (window) {
        // Taken with the GUI thread waiting: the item and the key hold still meanwhile.
        m_taken = connect(
            window, &QQuickWindow::beforeSynchronizing, window,
            [this, frames = m_frames] { frames->taken = drawnWhole(m_item) ? m_key : QString(); },
            Qt::DirectConnection);
        m_swapped = connect(
            window, &QQuickWindow::frameSwapped, window,
            [window, frames = m_frames] {
                {
                    const QMutexLocker lock(&frames->mutex);
                    if (frames->presented == frames->taken)
                        return;
                    frames->presented = frames->taken;
                }
                QMetaObject::invokeMethod(
                    window,
                    [frames] {
                        if (frames->owner && frames->owner->m_frames == frames)
                            emit frames->owner->presentedChanged();
                    },
                    Qt::QueuedConnection);
            },
            Qt::DirectConnection);
    }
    if (hadKey)
        emit presentedChanged();
}
