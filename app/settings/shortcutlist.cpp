#include "settings/shortcutlist.h"

#include "caraction/caraction.h"

const QList<ShortcutDisplayItem>& shortcutDisplayItems()
{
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
