/*
 * Lists the commands behind the widget's buttons as pointers into the static action and button
 * tables, finds one by type name or by the tapped button, and runs it. perform() sets the busy
 * mark first and clears it last, after the outcome has been shown, when the command succeeds as
 * well as when it throws a std::exception. In between, the client's last result carries the text
 * that the activity ends with.
 */
#include "activity/widgetbuttonintents.h"

#include "activity/controlactivity.h"

#include "errors/messageerror.h"
#include "widgetclient/widgetcarclient.h"

namespace {

namespace Client = WidgetCarClient;

} // namespace

const QList<WidgetButtonIntent>& WidgetButtonIntents::all()
{
    static const QList<WidgetButtonIntent> intents = [] {
        QList<WidgetButtonIntent> list;
        for (const WidgetButton& button : CarActions::widgetButtons()) {
            if (const std::optional<WidgetToggle>& toggle = button.toggle) {
                // Both sides of a toggle carry the same busyId, so the on side's will do: acOff
                // and acOn both have "air".
                list.append({.button = &button, .busyId = CarActions::of(toggle->on.action).widget.busyId});
                continue;
            }
            for (const CarAction& action : CarActions::all()) {
                const CarAction::Widget& widget = action.widget;
                if (widget.button == button.id && widget.intent)
                    list.append({.button = &button, .action = &action, .busyId = widget.busyId});
            }
        }
        return list;
    }();
    return intents;
}

const WidgetButtonIntent* WidgetButtonIntents::find(QStringView type)
{
    for (const WidgetButtonIntent& intent : all()) {
        if (intent.type() == type)
            return &intent;
    }
    return nullptr;
}

const WidgetButtonIntent* WidgetButtonIntents::ofButton(const WidgetButton& button, const WidgetSnapshot& snapshot)
{
    if (button.toggle)
        return find(button.toggle->intentType);
    // The lock button has two intents, so the snapshot picks: a locked car gives the unlock action
    // and with it UnlockCarWidgetIntent.
    const std::optional<CarAction::ButtonIntent>& intent = CarActions::of(button.actionFor(snapshot)).widget.intent;
    return intent ? find(intent->type) : nullptr;
}

QCoro::Task<> WidgetButtonIntents::perform(const WidgetButtonIntent& intent, CancellationToken cancel)
{
    Client::markBusy(intent.busyId);
    // The activity's title and symbol: a toggle's label at the press, or the action's.
    const Client::ToggleLabel label = intent.isToggle()
        ? Client::toggleLabel(intent.button->id)
        : Client::ToggleLabel{intent.action->widget.intent->activityTitle, intent.action->widget.intent->activitySymbol};
    // Cleared before the command, so a message found afterwards cannot be left over from an
    // earlier one.
    Client::clearLastResult();
    const std::optional<int> activity = co_await startControlActivity(label.title, label.symbol);

    // The last result is read as soon as the command's await resumes, before another
    // command of this process can end and overwrite it.
    std::exception_ptr failure;
    std::optional<QString> message;
    try {
        if (intent.isToggle())
            co_await Client::toggle(intent.button->id, cancel);
        else
            co_await Client::run(intent.action->id, cancel);
        message = Client::lastResult().message;
    } catch (const std::exception& e) {
        // A handler may not contain co_await, so the exception is kept here and rethrown once the
        // outcome was shown.
        failure = std::current_exception();
        message = Client::lastResult().message;
        if (!message)
            message = errorMessage(e);
    }

    if (failure) {
        // The handler has filled message, from the last result or from the exception.
        co_await finishControlActivity(activity, false, shortenActivityMessage(*message));
        Client::clearBusy(intent.busyId);
        std::rethrow_exception(failure);
    }
    co_await finishControlActivity(activity, true, message.value_or(label.title + QStringLiteral("完成")));
    Client::clearBusy(intent.busyId);
}
