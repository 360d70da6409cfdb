#include "activity/widgetbuttonintents.h"

#include "activity/controlactivity.h"

#include "errors/messageerror.h"
#include "widgetclient/widgetcarclient.h"

namespace {

namespace Client = WidgetCarClient;

WidgetButtonIntent fixed(const char* type, const char* title, const char* busyId, const char* activityTitle,
                         const char* symbol, std::function<QCoro::Task<>(CancellationToken)> command)
{
    return {QString::fromLatin1(type),   QString::fromUtf8(title),
            QString::fromLatin1(busyId), QString::fromUtf8(activityTitle),
            QString::fromLatin1(symbol), false,
            std::move(command)};
}

WidgetButtonIntent toggle(const char* type, const char* title, const char* busyId,
                          std::function<QCoro::Task<>(CancellationToken)> command)
{
    return {QString::fromLatin1(type), QString::fromUtf8(title), QString::fromLatin1(busyId), {}, {}, true,
            std::move(command)};
}

} // namespace

const QList<WidgetButtonIntent>& WidgetButtonIntents::all()
{
    static const QList<WidgetButtonIntent> intents{
        fixed("LockCarWidgetIntent", "上锁", "lock", "上锁", "lock.fill",
              [](CancellationToken c) { return Client::lock(c); }),
        fixed("UnlockCarWidgetIntent", "解锁", "lock", "解锁", "lock.open.fill",
              [](CancellationToken c) { return Client::unlock(c); }),
        toggle("AirToggleWidgetIntent", "空调开关", "air", [](CancellationToken c) { return Client::toggleAir(c); }),
        toggle("WidgetEngineToggleIntent", "发动机开关", "engine",
               [](CancellationToken c) { return Client::toggleEngine(c); }),
        toggle("WidgetWindowToggleIntent", "车窗开关", "windows",
               [](CancellationToken c) { return Client::toggleWindows(c); }),
        toggle("WidgetSunroofToggleIntent", "天窗开关", "sunroof",
               [](CancellationToken c) { return Client::toggleSunroof(c); }),
        toggle("WidgetSeatHeatToggleIntent", "主驾座椅加热开关", "seatHeat",
               [](CancellationToken c) { return Client::toggleSeatHeat(c); }),
        fixed("WidgetFindCarIntent", "寻车", "find", "寻车", "megaphone.fill",
              [](CancellationToken c) { return Client::findCar(QStringLiteral("寻车成功"), {}, c); }),
        fixed("WidgetWindowVentilateIntent", "车窗通风", "winVent", "通风", "wind",
              [](CancellationToken c) {
                  return Client::setWindows(QStringLiteral("1"), QStringLiteral("车窗已通风"), QStringLiteral("1"), c);
              }),
        fixed("WidgetSunroofTiltIntent", "天窗翘起", "roofTilt", "翘起", "sun.haze",
              [](CancellationToken c) { return Client::tiltSunroof(c); }),
        fixed("WidgetTrunkUnlockIntent", "解锁后备箱", "trunk", "后备箱", "car.rear.fill",
              [](CancellationToken c) { return Client::unlockTrunk(c); }),
    };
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

QCoro::Task<> WidgetButtonIntents::perform(const WidgetButtonIntent& intent, CancellationToken cancel)
{
    Client::markBusy(intent.busyId);
    QString title = intent.activityTitle;
    QString symbol = intent.activitySymbol;
    if (intent.toggle) {
        const Client::ToggleLabel label = Client::toggleLabel(intent.busyId);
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
        co_await intent.command(cancel);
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
