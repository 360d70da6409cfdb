/*
 * Turns the executor's yes or no into the text to show; a failure it throws passes straight
 * through.
 */
#include "intents/appintents.h"

#include "intents/carcontrolexecutor.h"

QCoro::Task<QString> AppIntents::perform(const CarAction& action, CancellationToken cancel)
{
    const bool wasSent = co_await CarControlExecutor::run(action.id, std::move(cancel));
    if (wasSent)
        co_return action.intent.dialog;
    co_return action.intent.title + CarActions::unavailableMessage();
}
