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
                list.append({toggle->intentType,
                             button.name,
                             CarActions::of(toggle->on.action).widget.busyId,
                             {},
                             {},
                             true,
                             button.id,
                             toggle->on.action});
                continue;
            }
            for (const CarAction& action : CarActions::all()) {
                const CarAction::Widget& widget = action.widget;
                if (widget.button != button.id || !widget.intent)
                    continue;
                list.append({widget.intent->type, widget.intent->title, widget.busyId, widget.intent->activityTitle,
                             widget.intent->activitySymbol, false, button.id, action.id});
            }
        }
        return list;
    }();
    return intents;
}

const WidgetButtonIntent* WidgetButtonIntents::find(QStringView type)
{
    for (const WidgetButtonIntent& intent : all()) {
        if (intent.type == type)
            return &intent;
    }
    return nullptr;
}

const WidgetButtonIntent* WidgetButtonIntents::ofButton(const WidgetButton& button, const WidgetSnapshot& snapshot)
{
    if (button.toggle)
        return find(button.toggle->intentType);
    const std::optional<CarAction::ButtonIntent>& intent = CarActions::of(button.actionFor(snapshot)).widget.intent;
    return intent ? find(intent->type) : nullptr;
}

QCoro::Task<> WidgetButtonIntents::perform(const WidgetButtonIntent& intent, CancellationToken cancel)
{
    Client::markBusy(intent.busyId);
    QString title = intent.activityTitle;
    QString symbol = intent.activitySymbol;
    if (intent.toggle) {
        const Client::ToggleLabel label = Client::toggleLabel(intent.button);
        title = label.title;
        symbol = label.symbol;
    }
    Client::clearLastResult();
    const std::optional<int> activity = co_await startControlActivity(title, symbol);

    // The last result is read as soon as the command's await resumes, before another
    // command of this process can end and overwrite it.
    std::exception_ptr failure;
    std::optional<QString> message;
    try {
        if (intent.toggle)
            co_await Client::toggle(intent.button, cancel);
        else
            co_await Client::run(intent.action, cancel);
        message = Client::lastResult().message;
    } catch (const std::exception& e) {
        failure = std::current_exception();
        message = Client::lastResult().message;
        if (!message)
            message = errorMessage(e);
    }

    if (failure) {
        co_await finishControlActivity(activity, false, shortenActivityMessage(*message));
        Client::clearBusy(intent.busyId);
        std::rethrow_exception(failure);
    }
    co_await finishControlActivity(activity, true, message.value_or(title + QStringLiteral("完成")));
    Client::clearBusy(intent.busyId);
}
