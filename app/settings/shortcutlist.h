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

// The shortcuts sheet's cards and the note above them for QML (singleton `ShortcutCards`).
class ShortcutCards : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // How the actions are run outside the app. Its closing "（--list 列出）" is held
    // together: word joiners after "--" and inside "列出" and a no-break space before it,
    // which draw as nothing and as the space, leave no break inside.
    Q_PROPERTY(QString note READ note CONSTANT)

public:
    static QString note();
    // {id, name, icon, pending}, in order.
    Q_INVOKABLE static QVariantList cards();
};
