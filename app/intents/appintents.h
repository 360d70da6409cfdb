#pragma once

#include "caraction/caraction.h"

#include "async/cancellation.h"

#include <QString>

#include <QCoroTask>

// The 22 commands offered outside the window (CarActions::intents()), each one action
// run by CarControlExecutor and answered with a short dialog.
namespace AppIntents {

// Runs the action offered outside the window and answers its dialog. An action the
// account's channel cannot send (the asc-only ones on skyvane) answers its title
// followed by CarActions::unavailableMessage() and succeeds all the same. Throws what the executor
// throws.
QCoro::Task<QString> perform(const CarAction& action, CancellationToken cancel = {});

} // namespace AppIntents
