#pragma once

#include "async/cancellation.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <functional>

// The commands of the widget's buttons: each marks its button busy, shows its progress
// as an activity, runs the widget car client's command, shows the outcome for 4.5 s,
// then clears the mark (which records the last action).
struct WidgetButtonIntent {
    QString type; // e.g. "LockCarWidgetIntent"
    QString title;
    QString busyId;
    // The activity's title and symbol; a toggle's come from its label at the press.
    QString activityTitle;
    QString activitySymbol;
    bool toggle = false;
    std::function<QCoro::Task<>(CancellationToken)> command;
};

namespace WidgetButtonIntents {

const QList<WidgetButtonIntent>& all();
// The intent of a type name (compared exactly); nullptr for none.
const WidgetButtonIntent* find(QStringView type);

// Runs the intent; throws the command's error unchanged once its outcome was shown.
QCoro::Task<> perform(const WidgetButtonIntent& intent, CancellationToken cancel = {});

} // namespace WidgetButtonIntents
