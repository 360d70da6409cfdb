#pragma once

// Helpers shared by the store's source files; not part of its interface.

#include "async/clock.h"

#include <QDate>
#include <QObject>
#include <QString>

namespace storeinternal {

// Stores a published value and emits its change signal when it changed.
template <typename Store, typename T, typename V>
void assignAndNotify(Store* store, T& field, V&& value, void (Store::*changed)())
{
    if (field == value)
        return;
    field = std::forward<V>(value);
    emit(store->*changed)();
}

inline const QString kSuccessDayKey = QStringLiteral("checkin.successDay");
inline const QString kLastAttemptKey = QStringLiteral("checkin.lastAttempt");
inline const QString kPointsKey = QStringLiteral("checkin.points");
inline const QString kStreakKey = QStringLiteral("checkin.streak");

// A calendar day as the trips queries and the check-in write it: "yyyy-MM-dd".
inline QString dayText(const QDate& day)
{
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

// The current day in the local time zone.
inline QDate today()
{
    return Clock::current().now().toLocalTime().date();
}

inline QString todayText()
{
    return dayText(today());
}

} // namespace storeinternal
