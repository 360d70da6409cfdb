#pragma once

#include "caraction/caraction.h"

#include "async/cancellation.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <QCoroTask>

#include <functional>

// The 22 commands offered outside the window, each one call of CarControlExecutor
// answered with a short dialog.
struct AppIntent {
    const IntentAction* action = nullptr; // id, title, symbol and shortcut
    // The answer once the command went through.
    QString dialog;
    // True when the command was sent; false when the account's channel has no such
    // command (the last six on skyvane): the intent then answers its title followed
    // by "参数待抓包，暂不可用", and succeeds all the same.
    std::function<QCoro::Task<bool>(CancellationToken)> perform;
};

namespace AppIntents {

// In the order of CarActions::intents().
const QList<AppIntent>& all();
// The intent of an id (compared exactly); nullptr for none.
const AppIntent* find(QStringView id);

// Runs the intent and answers its dialog. Throws what the executor throws.
QCoro::Task<QString> perform(const AppIntent& intent, CancellationToken cancel = {});

} // namespace AppIntents
