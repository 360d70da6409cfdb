#pragma once

#include <QPointer>
#include <QQmlEngine>
#include <QQuickPaintedItem>

#include "widgets/widgetentry.h"

// The entry's stored car picture, fitted into the item with its aspect ratio kept, at
// the item's left edge. Draws nothing when the entry has no picture.
class CarPicture : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(WidgetEntry* entry READ entry WRITE setEntry NOTIFY entryChanged)

public:
    explicit CarPicture(QQuickItem* parent = nullptr);

    WidgetEntry* entry() const { return m_entry; }
    void setEntry(WidgetEntry* entry);

    void paint(QPainter* painter) override;

signals:
    void entryChanged();

private:
    QPointer<WidgetEntry> m_entry;
    QMetaObject::Connection m_connection;
};
