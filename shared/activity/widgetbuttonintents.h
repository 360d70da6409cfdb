#pragma once

#include "async/cancellation.h"
#include "caraction/caraction.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <QCoroTask>

struct WidgetSnapshot;

// The commands of the widget's buttons: each marks its button busy, shows its progress
// as an activity, runs the widget car client's command, shows the outcome for 4.5 s,
// then clears the mark (which records the last action). Each is read from the action
// table: a toggle button's, or that of an action a button runs by itself.
struct WidgetButtonIntent {
    QString type; // e.g. "LockCarWidgetIntent"
    QString title;
    QString busyId;
    // The activity's title and symbol; a toggle's come from its label at the press.
    QString activityTitle;
    QString activitySymbol;
    bool toggle = false;
    // What it runs: the toggle of this button, or this action.
    QString button;
    CarActionId action = CarActionId::lock;
};

namespace WidgetButtonIntents {

const QList<WidgetButtonIntent>& all();
// The intent of a type name (compared exactly); nullptr for none.
const WidgetButtonIntent* find(QStringView type);
// The intent a tap on a widget button runs with the snapshot as it is (the lock
// button unlocks a locked car).
const WidgetButtonIntent* ofButton(const WidgetButton& button, const WidgetSnapshot& snapshot);

// Runs the intent; throws the command's error unchanged once its outcome was shown.
QCoro::Task<> perform(const WidgetButtonIntent& intent, CancellationToken cancel = {});

} // namespace WidgetButtonIntents
