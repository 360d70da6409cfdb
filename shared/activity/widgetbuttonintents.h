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
// then clears the mark (which records the last action). Each points at its rows of the
// action table: the button it runs from and, unless it is that button's toggle, the
// action it runs by itself.
struct WidgetButtonIntent {
    const WidgetButton* button = nullptr;
    // The action it runs by itself; nullptr for the button's toggle.
    const CarAction* action = nullptr;
    // The busy mark its command sets: its action's, a toggle's that of the actions it
    // runs. Not always the button's id.
    QString busyId;

    bool isToggle() const { return action == nullptr; }
    // Its type name, e.g. "LockCarWidgetIntent", and its title.
    const QString& type() const { return isToggle() ? button->toggle->intentType : action->widget.intent->type; }
    const QString& title() const { return isToggle() ? button->name : action->widget.intent->title; }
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
