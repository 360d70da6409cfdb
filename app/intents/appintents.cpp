#include "intents/appintents.h"

#include "intents/carcontrolexecutor.h"

const QList<AppIntent>& AppIntents::all()
{
    static const QList<AppIntent> intents = [] {
        QList<AppIntent> list;
        for (const CarAction* action : CarActions::intents())
            list.append({action});
        return list;
    }();
    return intents;
}

const AppIntent* AppIntents::find(QStringView id)
{
    for (const AppIntent& intent : all()) {
        if (intent.id() == id)
            return &intent;
    }
    return nullptr;
}

QCoro::Task<QString> AppIntents::perform(const AppIntent& intent, CancellationToken cancel)
{
    const bool wasSent = co_await CarControlExecutor::run(intent.action->id, std::move(cancel));
    if (wasSent)
        co_return intent.offer().dialog;
    co_return intent.offer().title + QStringLiteral("参数待抓包，暂不可用");
}
