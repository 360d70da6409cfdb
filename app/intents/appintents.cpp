#include "intents/appintents.h"

#include "intents/carcontrolexecutor.h"

namespace {

namespace Exec = CarControlExecutor;

using Perform = std::function<QCoro::Task<bool>(CancellationToken)>;

QCoro::Task<bool> sent(QCoro::Task<> command)
{
    co_await std::move(command);
    co_return true;
}

// A command of both channels.
template <typename Command>
Perform both(Command command)
{
    return [command](CancellationToken cancel) { return sent(command(std::move(cancel))); };
}

struct Row {
    const char* id;
    const char* dialog;
    Perform perform;
};

} // namespace

const QList<AppIntent>& AppIntents::all()
{
    static const QList<AppIntent> intents = [] {
        const QList<Row> rows{
            {"lock", "上锁成功", both([](CancellationToken c) { return Exec::lock(c); })},
            {"unlock", "解锁成功", both([](CancellationToken c) { return Exec::unlock(c); })},
            {"start", "启动成功", both([](CancellationToken c) { return Exec::startEngine(c); })},
            {"stop", "熄火成功", both([](CancellationToken c) { return Exec::stopEngine(c); })},
            {"find", "寻车成功", both([](CancellationToken c) { return Exec::findCar(c); })},
            {"vent", "车窗通风成功",
             both([](CancellationToken c) { return Exec::windowsMode(QStringLiteral("1"), c); })},
            {"closeWindows", "车窗关闭成功",
             both([](CancellationToken c) { return Exec::windowsMode(QStringLiteral("0"), c); })},
            {"openWindows", "车窗全开成功",
             both([](CancellationToken c) { return Exec::windowsMode(QStringLiteral("3"), c); })},
            {"acOn", "空调开启成功", both([](CancellationToken c) { return Exec::airConditionerOn(c); })},
            {"acOff", "空调关闭成功", both([](CancellationToken c) { return Exec::airConditionerOff(c); })},
            {"sunroofOpen", "天窗打开成功",
             both([](CancellationToken c) { return Exec::sunroof(QStringLiteral("1"), c); })},
            {"sunroofTilt", "天窗翘起成功",
             both([](CancellationToken c) { return Exec::sunroof(QStringLiteral("2"), c); })},
            {"sunroofClose", "天窗关闭成功",
             both([](CancellationToken c) { return Exec::sunroof(QStringLiteral("0"), c); })},
            {"trunk", "后备箱解锁成功", both([](CancellationToken c) { return Exec::openTrunk(c); })},
            {"seatHeatOn", "主驾座椅加热开启成功",
             both([](CancellationToken c) { return Exec::driverSeatHeat(true, c); })},
            {"seatHeatOff", "主驾座椅加热关闭成功",
             both([](CancellationToken c) { return Exec::driverSeatHeat(false, c); })},
            {"tailgateOpen", "尾门已打开", [](CancellationToken c) { return Exec::tailgate(true, c); }},
            {"tailgateClose", "尾门已关闭", [](CancellationToken c) { return Exec::tailgate(false, c); }},
            {"wheelHeatOn", "方向盘加热已开启", [](CancellationToken c) { return Exec::steeringWheelHeat(true, c); }},
            {"wheelHeatOff", "方向盘加热已关闭", [](CancellationToken c) { return Exec::steeringWheelHeat(false, c); }},
            {"oneKeyWarmOn", "一键升温已开启", [](CancellationToken c) { return Exec::oneKeyWarm(true, c); }},
            {"oneKeyWarmOff", "一键升温已关闭", [](CancellationToken c) { return Exec::oneKeyWarm(false, c); }},
        };
        QList<AppIntent> out;
        for (const Row& row : rows) {
            const IntentAction* action = CarActions::intent(QString::fromLatin1(row.id));
            Q_ASSERT(action);
            out.append({action, QString::fromUtf8(row.dialog), row.perform});
        }
        return out;
    }();
    return intents;
}

const AppIntent* AppIntents::find(QStringView id)
{
    for (const AppIntent& intent : all()) {
        if (intent.action->id == id)
            return &intent;
    }
    return nullptr;
}

QCoro::Task<QString> AppIntents::perform(const AppIntent& intent, CancellationToken cancel)
{
    const bool wasSent = co_await intent.perform(std::move(cancel));
    if (wasSent)
        co_return intent.dialog;
    co_return intent.action->title + QStringLiteral("参数待抓包，暂不可用");
}
