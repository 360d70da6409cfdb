#pragma once

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

// One action of the shortcuts sheet: its id, the card's title and symbol, the voice
// phrase (the first ten have one; no card shows it) and whether it is not yet available.
struct ShortcutDisplayItem {
    QString id;
    QString name;
    QString icon;
    QString phrase;
    bool pending = false;
};

// The 22 actions in the order the sheet shows them.
const QList<ShortcutDisplayItem>& shortcutDisplayItems();

// The shortcuts sheet's cards for QML (singleton `ShortcutCards`).
class ShortcutCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // {id, name, icon, pending}, in order.
    Q_INVOKABLE static QVariantList cards();
};
