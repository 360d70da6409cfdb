#pragma once

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QString>

// What the tests of the program's host in their own process share.
namespace widgetshostfixture {

// The item of that name in the visual tree below `root`.
inline QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    if (root->objectName() == name)
        return root;
    for (QQuickItem* child : root->childItems()) {
        if (QQuickItem* found = itemNamed(child, name))
            return found;
    }
    return nullptr;
}

// A fresh snapshot of an unlocked car in the app group, which a host made afterwards
// reads for its first timeline.
inline void storeUnlockedSnapshot()
{
    const QJsonObject snapshot{{"carName", "小蓝"},   {"plate", "沪A12345"},
                               {"oilSurplus", "45"},  {"mileageSurplus", "420"},
                               {"odometer", "12345"}, {"airState", "1"},
                               {"doorLock", "1"},     {"windowsClosed", true},
                               {"online", true},      {"updatedAt", double(QDateTime::currentSecsSinceEpoch())}};
    Defaults::suite(QString::fromLatin1(kAppGroup))
        ->setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(snapshot).toJson(QJsonDocument::Compact));
}

} // namespace widgetshostfixture
