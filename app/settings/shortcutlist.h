#pragma once

#include <QList>
#include <QString>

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
