#pragma once

#include "caraction/caraction.h"

#include "async/cancellation.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <QCoroTask>

// The 22 commands offered outside the window, each one action run by
// CarControlExecutor and answered with a short dialog.
struct AppIntent {
    const CarAction* action = nullptr; // its key is the intent's id

    const QString& id() const { return action->key; }
    const CarAction::Intent& offer() const { return action->intent; }
};

namespace AppIntents {

// In the order of CarActions::intents().
const QList<AppIntent>& all();
// The intent of an id (compared exactly); nullptr for none.
const AppIntent* find(QStringView id);

// Runs the intent and answers its dialog. An action the account's channel cannot send
// (the asc-only ones on skyvane) answers its title followed by "参数待抓包，暂不可用"
// and succeeds all the same. Throws what the executor throws.
QCoro::Task<QString> perform(const AppIntent& intent, CancellationToken cancel = {});

} // namespace AppIntents
