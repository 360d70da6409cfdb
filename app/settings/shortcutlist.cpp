/*
 * Builds the shortcuts sheet's content from the app's car actions: the list is made once from
 * CarActions::intents(), and cards() turns it into maps that QML can read. The order of the
 * intents is the order of the cards.
 */
#include "settings/shortcutlist.h"

#include "caraction/caraction.h"

const QList<ShortcutDisplayItem>& shortcutDisplayItems()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid; later calls do not read the intents again.
    static const QList<ShortcutDisplayItem> items = [] {
        QList<ShortcutDisplayItem> list;
        for (const CarAction* action : CarActions::intents()) {
            const CarAction::Intent& offer = action->intent;
            list.append({action->key, offer.title, offer.symbol, offer.phrase(), offer.pending});
        }
        return list;
    }();
    return items;
}

QString ShortcutCards::note()
{
    return QStringLiteral("前 10 个动作在启动器里右键澄途驭控即可运行；全部动作可在终端运行 TovrenCar intent "
                          "加动作名（--\u2060list\u00A0列\u2060出）");
}

QVariantList ShortcutCards::cards()
{
    QVariantList cards;
    for (const ShortcutDisplayItem& item : shortcutDisplayItems())
        cards.append(QVariantMap{{QStringLiteral("id"), item.id},
                                 {QStringLiteral("name"), item.name},
                                 {QStringLiteral("icon"), item.icon},
                                 {QStringLiteral("pending"), item.pending}});
    return cards;
}
