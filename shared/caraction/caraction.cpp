#include "caraction/caraction.h"

#include "cloudcore/constants.h"

namespace {

using Kind = CarCall::Kind;
using Id = CarActionId;
using Role = StatusRole;

// --- The control tiles' states: each answers an index into its tile's faces ---

using Sunroof = VehicleStatus::Sunroof;

qsizetype onlyFace(const VehicleStatus&)
{
    return 0;
}

qsizetype byAirConditioner(const VehicleStatus& status)
{
    return status.airConditionerOn() ? 0 : 1;
}

qsizetype byTrunk(const VehicleStatus& status)
{
    return status.trunkOpen() ? 0 : 1;
}

qsizetype byVentedWindow(const VehicleStatus& status)
{
    return status.isAnyWindowVented() ? 0 : 1;
}

// Fully open, otherwise open in some way, otherwise closed.
qsizetype byOpenWindow(const VehicleStatus& status)
{
    if (status.isAnyWindowFullyOpen())
        return 0;
    return status.isAnyWindowOpen() ? 1 : 2;
}

// Tilted, slid open, anything else.
qsizetype bySunroof(const VehicleStatus& status)
{
    switch (status.sunroof()) {
    case Sunroof::Tilted:
        return 0;
    case Sunroof::SlidOpen:
        return 1;
    case Sunroof::Closed:
    case Sunroof::Other:
        break;
    }
    return 2;
}

// Either front seat heated.
qsizetype bySeatHeat(const VehicleStatus& status)
{
    return status.isDriverSeatHeatOn() || status.isPassengerSeatHeatOn() ? 0 : 1;
}

qsizetype bySeatVent(const VehicleStatus& status)
{
    return status.isDriverSeatVentOn() ? 0 : 1;
}

// --- The widget toggles' readings of one status value, as the status reads it ---

VehicleStatus reading(const QString& key, const QString& value)
{
    return VehicleStatus::fromJson({{key, value}});
}

bool airOn(const QString& value)
{
    return reading(constants::airStateKey(), value).airConditionerOn();
}

bool engineRunning(const QString& value)
{
    return reading(constants::engineStateKey(), value).engineRunning();
}

// The snapshot's summary of the windows: "1" when all four are closed.
bool windowsNotAllClosed(const QString& value)
{
    return value != u"1";
}

// Anything but closed ("2") and no value: tilted and open, and the values the car
// gives no meaning, are closed by the toggle.
bool sunroofNotClosed(const QString& value)
{
    const VehicleStatus status = reading(constants::sunroofStateKey(), value);
    return status.sunroof() != Sunroof::Closed && status.sunroofValue() != u"-";
}

bool seatHeatOn(const QString& value)
{
    return reading(constants::driverSeatHeatKey(), value).isDriverSeatHeatOn();
}

// --- Row builders ---

TileFace runs(const QString& title, const QString& symbol, bool highlighted, CarActionId action)
{
    return {title, symbol, highlighted, TileTap::run, action, {}};
}

TileFace opensClimate(bool highlighted)
{
    return {QStringLiteral("空调"), QStringLiteral("fan.fill"), highlighted, TileTap::openClimate, {}, {}};
}

template <typename T>
const T* findById(const QList<T>& rows, QStringView id)
{
    for (const T& row : rows) {
        if (row.id == id)
            return &row;
    }
    return nullptr;
}

} // namespace

const QList<CarAction>& CarActions::all()
{
    // Rows in CarActionId order; of() finds a row by its position.
    static const QList<CarAction> actions{
        {Id::lock,
         QStringLiteral("lock"),
         {Kind::lock, true, {}},
         {QStringLiteral("上锁"), QStringLiteral("上锁"), {}, {}},
         {QStringLiteral("lock"), QStringLiteral("lock"), Role::doorLock, QStringLiteral("0"),
          QStringLiteral("已锁车")}},
        {Id::unlock,
         QStringLiteral("unlock"),
         {Kind::lock, false, {}},
         {QStringLiteral("解锁"), QStringLiteral("解锁"), {}, {}},
         {QStringLiteral("lock"), QStringLiteral("lock"), Role::doorLock, QStringLiteral("1"),
          QStringLiteral("已解锁")}},
        {Id::start,
         QStringLiteral("start"),
         {Kind::engine, true, {}},
         {QStringLiteral("启动"), QStringLiteral("启动"), {}, {}},
         {QStringLiteral("engine"), QStringLiteral("engine"), Role::engine, QStringLiteral("1"),
          QStringLiteral("已远程启动")}},
        {Id::stop,
         QStringLiteral("stop"),
         {Kind::engine, false, {}},
         {QStringLiteral("熄火"), QStringLiteral("熄火"), {}, {}},
         {QStringLiteral("engine"), QStringLiteral("engine"), Role::engine, QStringLiteral("0"),
          QStringLiteral("已熄火")}},
        {Id::find,
         QStringLiteral("find"),
         {Kind::findCar, false, {}},
         {QStringLiteral("寻车"), {}, QStringLiteral("寻车指令已下发…"), QStringLiteral("寻车成功")},
         {QStringLiteral("find"), QStringLiteral("find"), Role::none, {}, QStringLiteral("寻车成功")}},
        {Id::vent,
         QStringLiteral("vent"),
         {Kind::windows, false, QStringLiteral("1")},
         {QStringLiteral("车窗通风"), QStringLiteral("车窗通风"), {}, {}},
         {QStringLiteral("windowVentilate"), QStringLiteral("winVent"), Role::windows, QStringLiteral("1"),
          QStringLiteral("车窗已通风")}},
        {Id::closeWindows,
         QStringLiteral("closeWindows"),
         {Kind::windows, false, QStringLiteral("0")},
         {QStringLiteral("关闭车窗"), QStringLiteral("车窗关闭"), {}, {}},
         {QStringLiteral("windows"), QStringLiteral("windows"), Role::windows, QStringLiteral("2"),
          QStringLiteral("车窗已关闭")}},
        {Id::openWindows,
         QStringLiteral("openWindows"),
         {Kind::windows, false, QStringLiteral("3")},
         {QStringLiteral("开车窗"), QStringLiteral("车窗全开"), {}, {}},
         {QStringLiteral("windows"), QStringLiteral("windows"), Role::windows, QStringLiteral("3"),
          QStringLiteral("车窗已打开")}},
        // The A/C status reads "0" while the A/C runs.
        {Id::acOn,
         QStringLiteral("acOn"),
         {Kind::airConditioner, true, {}},
         {QStringLiteral("开空调"), QStringLiteral("空调开启"), {}, {}},
         {QStringLiteral("air"), QStringLiteral("air"), Role::airConditioner, QStringLiteral("0"),
          QStringLiteral("空调已开")}},
        {Id::acOff,
         QStringLiteral("acOff"),
         {Kind::airConditioner, false, {}},
         {QStringLiteral("关空调"), QStringLiteral("空调关闭"), {}, {}},
         {QStringLiteral("air"), QStringLiteral("air"), Role::airConditioner, QStringLiteral("1"),
          QStringLiteral("空调已关")}},
        {Id::sunroofOpen,
         QStringLiteral("sunroofOpen"),
         {Kind::sunroof, false, QStringLiteral("1")},
         {QStringLiteral("开天窗"), QStringLiteral("天窗打开"), {}, {}},
         {QStringLiteral("sunroof"), QStringLiteral("sunroof"), Role::sunroof, QStringLiteral("7"),
          QStringLiteral("天窗已打开")}},
        {Id::sunroofTilt,
         QStringLiteral("sunroofTilt"),
         {Kind::sunroof, false, QStringLiteral("2")},
         {QStringLiteral("天窗翘起"), QStringLiteral("天窗翘起"), {}, {}},
         {QStringLiteral("sunroofTilt"), QStringLiteral("roofTilt"), Role::sunroof, QStringLiteral("1"),
          QStringLiteral("天窗已翘起")}},
        {Id::sunroofClose,
         QStringLiteral("sunroofClose"),
         {Kind::sunroof, false, QStringLiteral("0")},
         {QStringLiteral("关天窗"), QStringLiteral("天窗关闭"), {}, {}},
         {QStringLiteral("sunroof"), QStringLiteral("sunroof"), Role::sunroof, QStringLiteral("2"),
          QStringLiteral("天窗已关闭")}},
        {Id::trunk,
         QStringLiteral("trunk"),
         {Kind::trunk, true, {}},
         {QStringLiteral("开后备箱"), {}, QStringLiteral("后备箱解锁指令已下发…"), QStringLiteral("后备箱已解锁")},
         {QStringLiteral("trunk"), QStringLiteral("trunk"), Role::trunk, QStringLiteral("1"),
          QStringLiteral("后备箱已解锁")}},
        // The app heats both front seats, the widget the driver's.
        {Id::seatHeatOn,
         QStringLiteral("seatHeatOn"),
         {Kind::seatHeat, true, {}},
         {QStringLiteral("开座椅加热"), QStringLiteral("座椅加热开启"), {}, {}},
         {QStringLiteral("seatHeat"), QStringLiteral("seatHeat"), Role::driverSeatHeat, QStringLiteral("3"),
          QStringLiteral("主驾座椅加热已开")}},
        {Id::seatHeatOff,
         QStringLiteral("seatHeatOff"),
         {Kind::seatHeat, false, {}},
         {QStringLiteral("关座椅加热"), QStringLiteral("座椅加热关闭"), {}, {}},
         {QStringLiteral("seatHeat"), QStringLiteral("seatHeat"), Role::driverSeatHeat, QStringLiteral("0"),
          QStringLiteral("主驾座椅加热已关")}},
        {Id::seatVentOn,
         QStringLiteral("seatVentOn"),
         {Kind::seatVent, true, {}},
         {QStringLiteral("开主驾座椅通风"), QStringLiteral("主驾座椅通风开启"), {}, {}},
         {}},
        {Id::seatVentOff,
         QStringLiteral("seatVentOff"),
         {Kind::seatVent, false, {}},
         {QStringLiteral("关主驾座椅通风"), QStringLiteral("主驾座椅通风关闭"), {}, {}},
         {}},
        {Id::defrostOn,
         QStringLiteral("defrostOn"),
         {Kind::frontDefrost, true, {}},
         {QStringLiteral("开前除霜"), QStringLiteral("前除霜开启"), {}, {}},
         {}},
        {Id::defrostOff,
         QStringLiteral("defrostOff"),
         {Kind::frontDefrost, false, {}},
         {QStringLiteral("关前除霜"), QStringLiteral("前除霜关闭"), {}, {}},
         {}},
        {Id::purifierOn,
         QStringLiteral("purifierOn"),
         {Kind::airPurifier, true, {}},
         {QStringLiteral("开空气净化"), QStringLiteral("空气净化开启"), {}, {}},
         {}},
        {Id::purifierOff,
         QStringLiteral("purifierOff"),
         {Kind::airPurifier, false, {}},
         {QStringLiteral("关空气净化"), QStringLiteral("空气净化关闭"), {}, {}},
         {}},
    };
    return actions;
}

const CarAction& CarActions::of(CarActionId id)
{
    return all().at(qsizetype(id));
}

CarActionId CarActions::sunroofAction(QStringView operation)
{
    for (const CarAction& action : all()) {
        if (action.call.kind == Kind::sunroof && action.call.code == operation)
            return action.id;
    }
    return Id::sunroofClose;
}

const QList<ControlTile>& CarActions::controlTiles()
{
    static const QList<ControlTile> tiles{
        {QStringLiteral("ac"),
         QStringLiteral("fan.fill"),
         QStringLiteral("空调"),
         {opensClimate(true), opensClimate(false)},
         byAirConditioner},
        {QStringLiteral("find"),
         QStringLiteral("speaker.wave.3.fill"),
         QStringLiteral("寻车"),
         {runs(QStringLiteral("寻车"), QStringLiteral("speaker.wave.3.fill"), false, Id::find)},
         onlyFace},
        {QStringLiteral("trunk"),
         QStringLiteral("car.rear.fill"),
         QStringLiteral("开后备箱"),
         {runs(QStringLiteral("开后备箱"), QStringLiteral("car.rear.fill"), true, Id::trunk),
          runs(QStringLiteral("开后备箱"), QStringLiteral("car.rear.fill"), false, Id::trunk)},
         byTrunk},
        {QStringLiteral("vent"),
         QStringLiteral("wind"),
         QStringLiteral("车窗通风"),
         {runs(QStringLiteral("车窗通风"), QStringLiteral("wind"), true, Id::closeWindows),
          runs(QStringLiteral("车窗通风"), QStringLiteral("wind"), false, Id::vent)},
         byVentedWindow},
        {QStringLiteral("window"),
         QStringLiteral("car.window.right"),
         QStringLiteral("开车窗"),
         {runs(QStringLiteral("关车窗"), QStringLiteral("car.window.right"), true, Id::closeWindows),
          runs(QStringLiteral("关车窗"), QStringLiteral("car.window.right"), false, Id::closeWindows),
          runs(QStringLiteral("开车窗"), QStringLiteral("car.window.right"), false, Id::openWindows)},
         byOpenWindow},
        // A tilted sunroof must close before it slides.
        {QStringLiteral("sunroof"),
         QStringLiteral("sun.max.fill"),
         QStringLiteral("开天窗"),
         {{QStringLiteral("开天窗"),
           QStringLiteral("sun.max.fill"),
           false,
           TileTap::refuse,
           {},
           QStringLiteral("请先关闭天窗")},
          runs(QStringLiteral("关天窗"), QStringLiteral("sun.max.fill"), true, Id::sunroofClose),
          runs(QStringLiteral("开天窗"), QStringLiteral("sun.max.fill"), false, Id::sunroofOpen)},
         bySunroof},
        {QStringLiteral("sunroofTilt"),
         QStringLiteral("chevron.up.square.fill"),
         QStringLiteral("天窗翘起"),
         {runs(QStringLiteral("关闭翘起"), QStringLiteral("chevron.down.square.fill"), true, Id::sunroofClose),
          runs(QStringLiteral("关闭翘起"), QStringLiteral("chevron.down.square.fill"), false, Id::sunroofClose),
          runs(QStringLiteral("天窗翘起"), QStringLiteral("chevron.up.square.fill"), false, Id::sunroofTilt)},
         bySunroof},
        {QStringLiteral("seatHeat"),
         QStringLiteral("flame.fill"),
         QStringLiteral("座椅加热"),
         {runs(QStringLiteral("关座椅加热"), QStringLiteral("flame"), true, Id::seatHeatOff),
          runs(QStringLiteral("开座椅加热"), QStringLiteral("flame.fill"), false, Id::seatHeatOn)},
         bySeatHeat},
        {QStringLiteral("seatVent"),
         QStringLiteral("snowflake"),
         QStringLiteral("座椅通风"),
         {runs(QStringLiteral("关座椅通风"), QStringLiteral("snowflake"), true, Id::seatVentOff),
          runs(QStringLiteral("开座椅通风"), QStringLiteral("snowflake"), false, Id::seatVentOn)},
         bySeatVent},
    };
    return tiles;
}

const ControlTile* CarActions::controlTile(QStringView id)
{
    return findById(controlTiles(), id);
}

const QList<WidgetButton>& CarActions::widgetButtons()
{
    static const QList<WidgetButton> buttons{
        {QStringLiteral("lock"), QStringLiteral("锁车开关"), QStringLiteral("lock.fill"), std::nullopt},
        {QStringLiteral("air"), QStringLiteral("空调开关"), QStringLiteral("snowflake"),
         WidgetToggle{QStringLiteral("airState"),
                      airOn,
                      {QStringLiteral("关空调"), QStringLiteral("snowflake"), Id::acOff},
                      {QStringLiteral("开空调"), QStringLiteral("snowflake"), Id::acOn}}},
        {QStringLiteral("engine"), QStringLiteral("发动机开关"), QStringLiteral("power"),
         WidgetToggle{QStringLiteral("engineState"),
                      engineRunning,
                      {QStringLiteral("熄火"), QStringLiteral("power"), Id::stop},
                      {QStringLiteral("启动"), QStringLiteral("power"), Id::start}}},
        {QStringLiteral("find"), QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), std::nullopt},
        {QStringLiteral("windows"), QStringLiteral("车窗开关"), QStringLiteral("arrow.up.arrow.down"),
         WidgetToggle{QStringLiteral("windowsClosed"),
                      windowsNotAllClosed,
                      {QStringLiteral("关窗"), QStringLiteral("arrow.up.to.line"), Id::closeWindows},
                      {QStringLiteral("开窗"), QStringLiteral("arrow.down.to.line"), Id::openWindows}}},
        {QStringLiteral("windowVentilate"), QStringLiteral("车窗通风"), QStringLiteral("wind"), std::nullopt},
        {QStringLiteral("sunroof"), QStringLiteral("天窗开关"), QStringLiteral("sun.max"),
         WidgetToggle{QStringLiteral("sunroofOperateState"),
                      sunroofNotClosed,
                      {QStringLiteral("关天窗"), QStringLiteral("sun.min"), Id::sunroofClose},
                      {QStringLiteral("开天窗"), QStringLiteral("sun.max"), Id::sunroofOpen}}},
        {QStringLiteral("sunroofTilt"), QStringLiteral("天窗翘起"), QStringLiteral("sun.haze"), std::nullopt},
        {QStringLiteral("trunk"), QStringLiteral("解锁后备箱"), QStringLiteral("car.rear.fill"), std::nullopt},
        {QStringLiteral("seatHeat"), QStringLiteral("主驾座椅加热开关"), QStringLiteral("flame.fill"),
         WidgetToggle{QStringLiteral("dSeatHeatingState"),
                      seatHeatOn,
                      {QStringLiteral("加热关"), QStringLiteral("flame"), Id::seatHeatOff},
                      {QStringLiteral("加热开"), QStringLiteral("flame.fill"), Id::seatHeatOn}}},
    };
    return buttons;
}

const WidgetButton* CarActions::widgetButton(QStringView id)
{
    return findById(widgetButtons(), id);
}

const QList<IntentAction>& CarActions::intents()
{
    static const QList<IntentAction> intents{
        {QStringLiteral("lock"), QStringLiteral("锁车"), QStringLiteral("lock.fill"), QStringLiteral("锁车"),
         QStringLiteral("锁车"), false},
        {QStringLiteral("unlock"), QStringLiteral("解锁"), QStringLiteral("lock.open.fill"), QStringLiteral("解锁"),
         QStringLiteral("解锁"), false},
        {QStringLiteral("start"), QStringLiteral("远程启动"), QStringLiteral("power"), QStringLiteral("启动车辆"),
         QStringLiteral("远程启动"), false},
        {QStringLiteral("stop"), QStringLiteral("熄火"), QStringLiteral("power"), QStringLiteral("熄火"),
         QStringLiteral("熄火"), false},
        {QStringLiteral("find"), QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), QStringLiteral("寻车"),
         QStringLiteral("寻车"), false},
        {QStringLiteral("vent"), QStringLiteral("车窗通风"), QStringLiteral("wind"), QStringLiteral("车窗通风"),
         QStringLiteral("车窗通风"), false},
        {QStringLiteral("closeWindows"), QStringLiteral("关闭车窗"), QStringLiteral("rectangle.inset.filled"),
         QStringLiteral("关闭车窗"), QStringLiteral("关闭车窗"), false},
        {QStringLiteral("openWindows"), QStringLiteral("打开车窗"), QStringLiteral("rectangle.inset.filled"),
         QStringLiteral("打开车窗"), QStringLiteral("打开车窗"), false},
        {QStringLiteral("acOn"), QStringLiteral("开空调"), QStringLiteral("snowflake"), QStringLiteral("开空调"),
         QStringLiteral("开空调"), false},
        {QStringLiteral("acOff"), QStringLiteral("关空调"), QStringLiteral("snowflake"), QStringLiteral("关空调"),
         QStringLiteral("关空调"), false},
        {QStringLiteral("sunroofOpen"), QStringLiteral("打开天窗"), QStringLiteral("sun.max.fill"), {}, {}, false},
        {QStringLiteral("sunroofTilt"), QStringLiteral("天窗翘起"), QStringLiteral("sun.max.fill"), {}, {}, false},
        {QStringLiteral("sunroofClose"), QStringLiteral("关闭天窗"), QStringLiteral("sun.max.fill"), {}, {}, false},
        {QStringLiteral("trunk"), QStringLiteral("打开后备箱锁"), QStringLiteral("car.rear.fill"), {}, {}, false},
        {QStringLiteral("seatHeatOn"), QStringLiteral("打开主驾座椅加热"), QStringLiteral("flame.fill"), {}, {}, false},
        {QStringLiteral("seatHeatOff"),
         QStringLiteral("关闭主驾座椅加热"),
         QStringLiteral("flame.fill"),
         {},
         {},
         false},
        {QStringLiteral("tailgateOpen"), QStringLiteral("打开尾门"), QStringLiteral("car.rear.fill"), {}, {}, true},
        {QStringLiteral("tailgateClose"), QStringLiteral("关闭尾门"), QStringLiteral("car.rear.fill"), {}, {}, true},
        {QStringLiteral("wheelHeatOn"),
         QStringLiteral("打开方向盘加热"),
         QStringLiteral("steeringwheel"),
         {},
         {},
         true},
        {QStringLiteral("wheelHeatOff"),
         QStringLiteral("关闭方向盘加热"),
         QStringLiteral("steeringwheel"),
         {},
         {},
         true},
        {QStringLiteral("oneKeyWarmOn"),
         QStringLiteral("打开一键升温"),
         QStringLiteral("thermometer.sun.fill"),
         {},
         {},
         true},
        {QStringLiteral("oneKeyWarmOff"),
         QStringLiteral("关闭一键升温"),
         QStringLiteral("thermometer.sun.fill"),
         {},
         {},
         true},
    };
    return intents;
}

const IntentAction* CarActions::intent(QStringView id)
{
    return findById(intents(), id);
}
