/*
 * Holds the tables that say what each car command sends, which value it should lead to, and with
 * which texts and symbols tiles, widget buttons and controls offer it. The action table is the
 * base: the other tables name an action by its id, and of() turns that id into a row by its
 * position. Small functions beside the tables read a status or a stored snapshot and answer which
 * face, action or on/off value applies. Each table is a local static built on first use and not
 * changed afterwards, so the pointers and references handed out stay valid while the program runs.
 */
#include "caraction/caraction.h"

#include "cloudcore/constants.h"
#include "widgetsnapshot/widgetsnapshot.h"

namespace {

using Kind = CarCall::Kind;
using Id = CarActionId;
using Role = StatusRole;
using Sunroof = VehicleStatus::Sunroof;

// --- The control tiles' states: each answers an index into its tile's faces ---

qsizetype onlyFace(const VehicleStatus&)
{
    // For a tile that looks the same whatever the status is; the find tile has a single face, so 0
    // is its only valid index.
    return 0;
}

// Index 0 is the highlighted face, 1 the plain one. Both open the climate page, so the reading
// changes the tile's look and not what a tap does.
qsizetype byAirConditioner(const VehicleStatus& status)
{
    return status.airConditionerOn() ? 0 : 1;
}

// Both trunk faces run the same unlock action; an open trunk only turns the highlight on. The
// trunk has one row in the action table, so there is no opposite action to switch to.
qsizetype byTrunk(const VehicleStatus& status)
{
    return status.trunkOpen() ? 0 : 1;
}

// One vented window is enough for face 0, whose tap runs closeWindows; otherwise face 1 runs vent.
// The tile so works as a switch between the two.
qsizetype byVentedWindow(const VehicleStatus& status)
{
    return status.isAnyWindowVented() ? 0 : 1;
}

// Fully open, otherwise open in some way, otherwise closed.
qsizetype byOpenWindow(const VehicleStatus& status)
{
    // This test has to come before the wider one below: with one window fully open and another
    // only ajar, the answer must be 0, the highlighted face.
    if (status.isAnyWindowFullyOpen())
        return 0;
    // A partly open window still gets the closing action, but without the highlight. Only when no
    // window is open does the tile reach face 2 and offer openWindows.
    return status.isAnyWindowOpen() ? 1 : 2;
}

// Tilted, slid open, anything else.
qsizetype bySunroof(const VehicleStatus& status)
{
    // Both sunroof tiles use this one function, so their face lists must keep the same order. For
    // a tilted roof the sunroof tile shows its face 0, which refuses the tap, while the tilt
    // tile's face 0 closes the roof.
    switch (status.sunroof()) {
    case Sunroof::Tilted:
        return 0;
    case Sunroof::SlidOpen:
        return 1;
    // A state without a known meaning is treated like a closed roof, so the tiles offer to open or
    // tilt it. The widget toggle takes the other side in that case; see sunroofNotClosed().
    case Sunroof::Closed:
    case Sunroof::Other:
        break;
    }
    // The switch has no default on purpose of neither case: a new enumerator would arrive here and
    // look closed, and a compiler that warns about unhandled enumerators will point at the switch.
    return 2;
}

// Either front seat heated.
qsizetype bySeatHeat(const VehicleStatus& status)
{
    // The || binds tighter than ?:, so the two seats are combined before the index is chosen. With
    // only the passenger seat heated the answer is 0, and the tap runs seatHeatOff.
    return status.isDriverSeatHeatOn() || status.isPassengerSeatHeatOn() ? 0 : 1;
}

// Asks for the driver's seat alone, matching the two actions behind the tile, whose texts name the
// driver's seat (主驾).
qsizetype bySeatVent(const VehicleStatus& status)
{
    return status.isDriverSeatVentOn() ? 0 : 1;
}

// --- The widget toggles' readings of one status value, as the status reads it ---

VehicleStatus reading(const QString& key, const QString& value)
{
    // Wraps one value in a status of its own, so that a toggle judges a bare string by the same
    // rules as a whole status. Nothing else is in that status, so only the getter belonging to the
    // key can give a meaningful answer.
    return VehicleStatus::fromJson({{key, value}});
}

// The scale is inverted: "0" is the running A/C and "1" the stopped one, as the acOn and acOff
// rows expect after their commands.
bool airOn(const QString& value)
{
    // Key and getter have to match. Under another key the value would sit where airConditionerOn()
    // does not look, and the answer would no longer depend on it.
    return reading(constants::airStateKey(), value).airConditionerOn();
}

// Not inverted like the A/C: the start row expects "1" and the stop row "0".
bool engineRunning(const QString& value)
{
    return reading(constants::engineStateKey(), value).engineRunning();
}

// The snapshot's summary of the windows: "1" when all four are closed.
bool windowsNotAllClosed(const QString& value)
{
    // Any other text counts as open, an empty one included, and the toggle then offers
    // closeWindows. The scale is the summary's own: in the action table closed windows are "2",
    // and "1" belongs to venting.
    return value != u"1";
}

// Anything but closed ("2") and no value: tilted and open, and the values the car
// gives no meaning, are closed by the toggle.
bool sunroofNotClosed(const QString& value)
{
    // Parsed once and asked twice below, for the decoded state and for the raw value.
    const VehicleStatus status = reading(constants::sunroofStateKey(), value);
    // The second test keeps a missing value off, whatever state it decodes to. By the values in
    // the action table, "7" (slid open) and "1" (tilted) are on and "2" (closed) is off.
    return status.sunroof() != Sunroof::Closed && status.sunroofValue() != u"-";
}

// Only the driver's seat, unlike the app tile's bySeatHeat(), which counts the passenger's too.
// With the passenger seat alone heated, the tile is highlighted while this toggle reads off.
bool seatHeatOn(const QString& value)
{
    return reading(constants::driverSeatHeatKey(), value).isDriverSeatHeatOn();
}

// --- The controls' values in a stored snapshot ---

bool snapshotLocked(const WidgetSnapshot& s)
{
    // The same "0" that the lock row expects after locking; the unlock row expects "1". An
    // unfamiliar value reads as not locked, and lockOrUnlock() builds on that.
    return s.doorLock == u"0";
}

bool snapshotAirOn(const WidgetSnapshot& s)
{
    // Compared directly, on the same inverted scale as the acOn and acOff rows: "0" is running.
    return s.airState == u"0";
}

bool snapshotEngineRunning(const WidgetSnapshot& s)
{
    // The snapshot interprets its own engine state here. True selects the control's on side,
    // 发动机运行中.
    return s.isEngineRunning();
}

bool snapshotWindowsOpen(const WidgetSnapshot& s)
{
    // Negated because the snapshot stores whether the windows are closed, while the control's on
    // side means open. With windowsClosed true the control therefore shows its offLabel, 车窗已关闭.
    return !s.windowsClosed;
}

// Open as everywhere else the sunroof is read: slid open or tilted.
bool snapshotSunroofOpen(const WidgetSnapshot& s)
{
    // An absent state is handed on as an empty string, so sunroofOf() alone decides how it
    // decodes.
    const Sunroof state = VehicleStatus::sunroofOf(s.sunroofOperateState.value_or(QString()));
    // Narrower than sunroofNotClosed(): a value that decodes to Other is not open here, although
    // the toggle button would run sunroofClose for it. Keep that difference in mind before merging
    // the two.
    return state == Sunroof::SlidOpen || state == Sunroof::Tilted;
}

bool snapshotSeatHeatOn(const WidgetSnapshot& s)
{
    return s.isSeatHeatOn();
}

// --- What a fixed widget button runs by the stored snapshot ---

// Locked, the lock button unlocks; anything else locks.
CarActionId lockOrUnlock(const WidgetSnapshot& s)
{
    return snapshotLocked(s) ? Id::unlock : Id::lock;
}

// The id is a template parameter, so each instantiation is a plain function with the signature of
// lockOrUnlock() and fits the same actionFor field. The snapshot is accepted only for that
// signature and has no influence on the answer.
template <CarActionId id>
CarActionId always(const WidgetSnapshot&)
{
    return id;
}

// --- Row builders ---

TileFace runs(const QString& title, const QString& symbol, bool highlighted, CarActionId action)
{
    // Initialised by position: title, symbol, highlighted, tap, action, refusal. If members of
    // TileFace are reordered, this line and opensClimate() have to follow. The refusal stays
    // empty, since this face does not refuse.
    return {title, symbol, highlighted, TileTap::run, action, {}};
}

TileFace opensClimate(bool highlighted)
{
    // The tap opens a page and runs nothing, so action and refusal are only value-initialised.
    // Code handling a tap has to look at tap before it reads either of them.
    return {QStringLiteral("空调"), QStringLiteral("fan.fill"), highlighted, TileTap::openClimate, {}, {}};
}

// A control that always looks the same and runs one action.
WidgetControlFace controlButton(const QString& displayName, const QString& description, const QString& label,
                                const QString& symbol, CarActionId action)
{
    // valueOf is left out because on and off carry the same label, symbol and action, so a reading
    // would make no difference. previewValue is left at its default for the same reason.
    return {
        .displayName = displayName,
        .description = description,
        .onLabel = label,
        .offLabel = label,
        .onSymbol = symbol,
        .offSymbol = symbol,
        .onAction = action,
        .offAction = action,
    };
}

// Returns a pointer into rows, so the list has to outlive the result. The callers here pass the
// static tables; with a temporary list the pointer would dangle as soon as the full expression
// ended.
template <typename T>
const T* findById(const QList<T>& rows, QStringView id)
{
    // The loop variable has to be a reference: it stands for the element in the list, so its
    // address is still good after the loop. The address of a copy would not be.
    for (const T& row : rows) {
        // An exact, case-sensitive comparison in which the first match wins. Ids must be unique
        // within a table, as a later duplicate could not be found.
        if (row.id == id)
            return &row;
    }
    // An unknown id is an ordinary outcome, so callers have to test the pointer before using it.
    return nullptr;
}

// A shortcut's verb and short title; most say the title twice.
CarAction::Intent offered(const QString& title, const QString& symbol, const QString& dialog, const QString& verb = {},
                          const QString& shortTitle = {})
{
    // Without verb and shortTitle both stay empty, as in the sunroof and trunk rows. The start row
    // passes two different texts, 启动车辆 as the verb and 远程启动 as the short title.
    return {.title = title, .symbol = symbol, .verb = verb, .shortTitle = shortTitle, .dialog = dialog};
}

// Uses the title three times, as title, verb and short title, so the stop row needs to write 熄火
// only once for all of them. A row whose verb differs from its title has to call offered() itself.
CarAction::Intent shortcut(const QString& title, const QString& symbol, const QString& dialog)
{
    return offered(title, symbol, dialog, title, title);
}

// Like offered() without verb and short title, but with the pending flag set. The rows built with
// it are those for the tailgate, the steering wheel heating and the one-key warming, which leave
// out their store and widget parts too.
CarAction::Intent pending(const QString& title, const QString& symbol, const QString& dialog)
{
    CarAction::Intent intent = offered(title, symbol, dialog);
    intent.pending = true;
    return intent;
}

} // namespace

// Tells the user that the parameters are still to be captured and that the command is unavailable
// for now.
QString CarActions::unavailableMessage()
{
    return QStringLiteral("参数待抓包，暂不可用");
}

// Asks the user to close the sunroof first. The sunroof tile gives this text as its refusal while
// the roof is tilted, so the tap explains itself and runs nothing.
QString CarActions::closeSunroofFirstMessage()
{
    return QStringLiteral("请先关闭天窗");
}

// Each row joins the call to be sent with the texts and symbols of the places that offer it. Parts
// left out keep their defaults: seatVentOn has no widget or intent part, tailgateOpen no store
// part. A new action needs its row at the position of its enumerator; out of place, of() would
// return another command's row without any error. Keys have to be unique as well, because intent()
// takes the first row whose key matches.
const QList<CarAction>& CarActions::all()
{
    // Rows in CarActionId order; of() finds a row by its position.
    static const QList<CarAction> actions{
        {
            .id = Id::lock,
            .key = QStringLiteral("lock"),
            .call = {.kind = Kind::lock, .on = true},
            .store = {.confirmName = QStringLiteral("上锁"), .runLabel = QStringLiteral("上锁")},
            .deck = {.title = QStringLiteral("上锁"), .symbol = QStringLiteral("lock.fill")},
            .widget = {.button = QStringLiteral("lock"),
                       .busyId = QStringLiteral("lock"),
                       .commandedRole = Role::doorLock,
                       .commandedValue = QStringLiteral("0"),
                       .message = QStringLiteral("已锁车"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("LockCarWidgetIntent"),
                                                         .title = QStringLiteral("上锁"),
                                                         .activityTitle = QStringLiteral("上锁"),
                                                         .activitySymbol = QStringLiteral("lock.fill")}},
            .intent = shortcut(QStringLiteral("锁车"), QStringLiteral("lock.fill"), QStringLiteral("上锁成功")),
        },
        {
            .id = Id::unlock,
            .key = QStringLiteral("unlock"),
            .call = {.kind = Kind::lock, .on = false},
            .store = {.confirmName = QStringLiteral("解锁"), .runLabel = QStringLiteral("解锁")},
            .deck = {.title = QStringLiteral("解锁"), .symbol = QStringLiteral("lock.open.fill")},
            .widget = {.button = QStringLiteral("lock"),
                       .busyId = QStringLiteral("lock"),
                       .commandedRole = Role::doorLock,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("已解锁"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("UnlockCarWidgetIntent"),
                                                         .title = QStringLiteral("解锁"),
                                                         .activityTitle = QStringLiteral("解锁"),
                                                         .activitySymbol = QStringLiteral("lock.open.fill")}},
            .intent = shortcut(QStringLiteral("解锁"), QStringLiteral("lock.open.fill"), QStringLiteral("解锁成功")),
        },
        {
            .id = Id::start,
            .key = QStringLiteral("start"),
            .call = {.kind = Kind::engine, .on = true},
            .store = {.confirmName = QStringLiteral("启动"), .runLabel = QStringLiteral("启动")},
            .deck = {.title = QStringLiteral("启动车辆"), .symbol = QStringLiteral("power")},
            .widget = {.button = QStringLiteral("engine"),
                       .busyId = QStringLiteral("engine"),
                       .commandedRole = Role::engine,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("已远程启动")},
            .intent = offered(QStringLiteral("远程启动"), QStringLiteral("power"), QStringLiteral("启动成功"),
                              QStringLiteral("启动车辆"), QStringLiteral("远程启动")),
        },
        {
            .id = Id::stop,
            .key = QStringLiteral("stop"),
            .call = {.kind = Kind::engine, .on = false},
            .store = {.confirmName = QStringLiteral("熄火"), .runLabel = QStringLiteral("熄火")},
            .deck = {.title = QStringLiteral("熄火"), .symbol = QStringLiteral("power")},
            .widget = {.button = QStringLiteral("engine"),
                       .busyId = QStringLiteral("engine"),
                       .commandedRole = Role::engine,
                       .commandedValue = QStringLiteral("0"),
                       .message = QStringLiteral("已熄火")},
            .intent = shortcut(QStringLiteral("熄火"), QStringLiteral("power"), QStringLiteral("熄火成功")),
        },
        {
            .id = Id::find,
            .key = QStringLiteral("find"),
            .call = {.kind = Kind::findCar},
            .store = {.confirmName = QStringLiteral("寻车"),
                      .runningText = QStringLiteral("寻车指令已下发…"),
                      .successText = QStringLiteral("寻车成功")},
            .deck = {.title = QStringLiteral("闪灯鸣笛"), .symbol = QStringLiteral("speaker.wave.3.fill")},
            .widget = {.button = QStringLiteral("find"),
                       .busyId = QStringLiteral("find"),
                       .message = QStringLiteral("寻车成功"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("WidgetFindCarIntent"),
                                                         .title = QStringLiteral("寻车"),
                                                         .activityTitle = QStringLiteral("寻车"),
                                                         .activitySymbol = QStringLiteral("megaphone.fill")}},
            .intent = shortcut(QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), QStringLiteral("寻车成功")),
        },
        {
            .id = Id::vent,
            .key = QStringLiteral("vent"),
            .call = {.kind = Kind::windows,
                     .skyvaneCode = QStringLiteral("1"),
                     .ascCode = QStringLiteral("2"),
                     .windowsReached = QStringLiteral("1")},
            .store = {.confirmName = QStringLiteral("车窗通风"), .runLabel = QStringLiteral("车窗通风")},
            .widget = {.button = QStringLiteral("windowVentilate"),
                       .busyId = QStringLiteral("winVent"),
                       .commandedRole = Role::windows,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("车窗已通风"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("WidgetWindowVentilateIntent"),
                                                         .title = QStringLiteral("车窗通风"),
                                                         .activityTitle = QStringLiteral("通风"),
                                                         .activitySymbol = QStringLiteral("wind")}},
            .intent = shortcut(QStringLiteral("车窗通风"), QStringLiteral("wind"), QStringLiteral("车窗通风成功")),
        },
        {
            .id = Id::closeWindows,
            .key = QStringLiteral("closeWindows"),
            .call = {.kind = Kind::windows,
                     .skyvaneCode = QStringLiteral("0"),
                     .ascCode = QStringLiteral("0"),
                     .windowsReached = QStringLiteral("2")},
            .store = {.confirmName = QStringLiteral("关闭车窗"), .runLabel = QStringLiteral("车窗关闭")},
            .widget = {.button = QStringLiteral("windows"),
                       .busyId = QStringLiteral("windows"),
                       .commandedRole = Role::windows,
                       .commandedValue = QStringLiteral("2"),
                       .message = QStringLiteral("车窗已关闭")},
            .intent = shortcut(QStringLiteral("关闭车窗"), QStringLiteral("rectangle.inset.filled"),
                               QStringLiteral("车窗关闭成功")),
        },
        {
            .id = Id::openWindows,
            .key = QStringLiteral("openWindows"),
            .call = {.kind = Kind::windows,
                     .skyvaneCode = QStringLiteral("3"),
                     .ascCode = QStringLiteral("1"),
                     .windowsReached = QStringLiteral("3")},
            .store = {.confirmName = QStringLiteral("开车窗"), .runLabel = QStringLiteral("车窗全开")},
            .widget = {.button = QStringLiteral("windows"),
                       .busyId = QStringLiteral("windows"),
                       .commandedRole = Role::windows,
                       .commandedValue = QStringLiteral("3"),
                       .message = QStringLiteral("车窗已打开")},
            .intent = shortcut(QStringLiteral("打开车窗"), QStringLiteral("rectangle.inset.filled"),
                               QStringLiteral("车窗全开成功")),
        },
        // The A/C status reads "0" while the A/C runs.
        {
            .id = Id::acOn,
            .key = QStringLiteral("acOn"),
            .call = {.kind = Kind::airConditioner, .on = true},
            .store = {.confirmName = QStringLiteral("开空调"), .runLabel = QStringLiteral("空调开启")},
            .widget = {.button = QStringLiteral("air"),
                       .busyId = QStringLiteral("air"),
                       .commandedRole = Role::airConditioner,
                       .commandedValue = QStringLiteral("0"),
                       .message = QStringLiteral("空调已开")},
            .intent = shortcut(QStringLiteral("开空调"), QStringLiteral("snowflake"), QStringLiteral("空调开启成功")),
        },
        {
            .id = Id::acOff,
            .key = QStringLiteral("acOff"),
            .call = {.kind = Kind::airConditioner, .on = false},
            .store = {.confirmName = QStringLiteral("关空调"), .runLabel = QStringLiteral("空调关闭")},
            .widget = {.button = QStringLiteral("air"),
                       .busyId = QStringLiteral("air"),
                       .commandedRole = Role::airConditioner,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("空调已关")},
            .intent = shortcut(QStringLiteral("关空调"), QStringLiteral("snowflake"), QStringLiteral("空调关闭成功")),
        },
        {
            .id = Id::sunroofOpen,
            .key = QStringLiteral("sunroofOpen"),
            .call = {.kind = Kind::sunroof,
                     .skyvaneCode = QStringLiteral("1"),
                     .ascCode = QStringLiteral("1"),
                     .sunroofReached = Sunroof::SlidOpen},
            .store = {.confirmName = QStringLiteral("开天窗"), .runLabel = QStringLiteral("天窗打开")},
            .widget = {.button = QStringLiteral("sunroof"),
                       .busyId = QStringLiteral("sunroof"),
                       .commandedRole = Role::sunroof,
                       .commandedValue = QStringLiteral("7"),
                       .message = QStringLiteral("天窗已打开")},
            .intent =
                offered(QStringLiteral("打开天窗"), QStringLiteral("sun.max.fill"), QStringLiteral("天窗打开成功")),
        },
        {
            .id = Id::sunroofTilt,
            .key = QStringLiteral("sunroofTilt"),
            .call = {.kind = Kind::sunroof,
                     .skyvaneCode = QStringLiteral("2"),
                     .ascCode = QStringLiteral("2"),
                     .sunroofReached = Sunroof::Tilted},
            .store = {.confirmName = QStringLiteral("天窗翘起"), .runLabel = QStringLiteral("天窗翘起")},
            .widget = {.button = QStringLiteral("sunroofTilt"),
                       .busyId = QStringLiteral("roofTilt"),
                       .commandedRole = Role::sunroof,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("天窗已翘起"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("WidgetSunroofTiltIntent"),
                                                         .title = QStringLiteral("天窗翘起"),
                                                         .activityTitle = QStringLiteral("翘起"),
                                                         .activitySymbol = QStringLiteral("sun.haze")}},
            .intent =
                offered(QStringLiteral("天窗翘起"), QStringLiteral("sun.max.fill"), QStringLiteral("天窗翘起成功")),
        },
        {
            .id = Id::sunroofClose,
            .key = QStringLiteral("sunroofClose"),
            .call = {.kind = Kind::sunroof,
                     .skyvaneCode = QStringLiteral("0"),
                     .ascCode = QStringLiteral("0"),
                     .sunroofReached = Sunroof::Closed},
            .store = {.confirmName = QStringLiteral("关天窗"), .runLabel = QStringLiteral("天窗关闭")},
            .widget = {.button = QStringLiteral("sunroof"),
                       .busyId = QStringLiteral("sunroof"),
                       .commandedRole = Role::sunroof,
                       .commandedValue = QStringLiteral("2"),
                       .message = QStringLiteral("天窗已关闭")},
            .intent =
                offered(QStringLiteral("关闭天窗"), QStringLiteral("sun.max.fill"), QStringLiteral("天窗关闭成功")),
        },
        {
            .id = Id::trunk,
            .key = QStringLiteral("trunk"),
            .call = {.kind = Kind::trunk, .on = true},
            .store = {.confirmName = QStringLiteral("开后备箱"),
                      .runningText = QStringLiteral("后备箱解锁指令已下发…"),
                      .successText = QStringLiteral("后备箱已解锁")},
            .widget = {.button = QStringLiteral("trunk"),
                       .busyId = QStringLiteral("trunk"),
                       .commandedRole = Role::trunk,
                       .commandedValue = QStringLiteral("1"),
                       .message = QStringLiteral("后备箱已解锁"),
                       .intent = CarAction::ButtonIntent{.type = QStringLiteral("WidgetTrunkUnlockIntent"),
                                                         .title = QStringLiteral("解锁后备箱"),
                                                         .activityTitle = QStringLiteral("后备箱"),
                                                         .activitySymbol = QStringLiteral("car.rear.fill")}},
            .intent = offered(QStringLiteral("打开后备箱锁"), QStringLiteral("car.rear.fill"),
                              QStringLiteral("后备箱解锁成功")),
        },
        // The app heats both front seats, the widget and the command outside the
        // window the driver's.
        {
            .id = Id::seatHeatOn,
            .key = QStringLiteral("seatHeatOn"),
            .call = {.kind = Kind::seatHeat, .on = true},
            .store = {.confirmName = QStringLiteral("开座椅加热"), .runLabel = QStringLiteral("座椅加热开启")},
            .widget = {.button = QStringLiteral("seatHeat"),
                       .busyId = QStringLiteral("seatHeat"),
                       .commandedRole = Role::driverSeatHeat,
                       .commandedValue = QStringLiteral("3"),
                       .message = QStringLiteral("主驾座椅加热已开")},
            .intent = offered(QStringLiteral("打开主驾座椅加热"), QStringLiteral("flame.fill"),
                              QStringLiteral("主驾座椅加热开启成功")),
        },
        {
            .id = Id::seatHeatOff,
            .key = QStringLiteral("seatHeatOff"),
            .call = {.kind = Kind::seatHeat, .on = false},
            .store = {.confirmName = QStringLiteral("关座椅加热"), .runLabel = QStringLiteral("座椅加热关闭")},
            .widget = {.button = QStringLiteral("seatHeat"),
                       .busyId = QStringLiteral("seatHeat"),
                       .commandedRole = Role::driverSeatHeat,
                       .commandedValue = QStringLiteral("0"),
                       .message = QStringLiteral("主驾座椅加热已关")},
            .intent = offered(QStringLiteral("关闭主驾座椅加热"), QStringLiteral("flame.fill"),
                              QStringLiteral("主驾座椅加热关闭成功")),
        },
        {
            .id = Id::tailgateOpen,
            .key = QStringLiteral("tailgateOpen"),
            .call = {.kind = Kind::tailgate, .on = true},
            .intent =
                pending(QStringLiteral("打开尾门"), QStringLiteral("car.rear.fill"), QStringLiteral("尾门已打开")),
        },
        {
            .id = Id::tailgateClose,
            .key = QStringLiteral("tailgateClose"),
            .call = {.kind = Kind::tailgate, .on = false},
            .intent =
                pending(QStringLiteral("关闭尾门"), QStringLiteral("car.rear.fill"), QStringLiteral("尾门已关闭")),
        },
        {
            .id = Id::wheelHeatOn,
            .key = QStringLiteral("wheelHeatOn"),
            .call = {.kind = Kind::wheelHeat, .on = true},
            .intent = pending(QStringLiteral("打开方向盘加热"), QStringLiteral("steeringwheel"),
                              QStringLiteral("方向盘加热已开启")),
        },
        {
            .id = Id::wheelHeatOff,
            .key = QStringLiteral("wheelHeatOff"),
            .call = {.kind = Kind::wheelHeat, .on = false},
            .intent = pending(QStringLiteral("关闭方向盘加热"), QStringLiteral("steeringwheel"),
                              QStringLiteral("方向盘加热已关闭")),
        },
        {
            .id = Id::oneKeyWarmOn,
            .key = QStringLiteral("oneKeyWarmOn"),
            .call = {.kind = Kind::oneKeyWarm, .on = true},
            .intent = pending(QStringLiteral("打开一键升温"), QStringLiteral("thermometer.sun.fill"),
                              QStringLiteral("一键升温已开启")),
        },
        {
            .id = Id::oneKeyWarmOff,
            .key = QStringLiteral("oneKeyWarmOff"),
            .call = {.kind = Kind::oneKeyWarm, .on = false},
            .intent = pending(QStringLiteral("关闭一键升温"), QStringLiteral("thermometer.sun.fill"),
                              QStringLiteral("一键升温已关闭")),
        },
        {
            .id = Id::seatVentOn,
            .key = QStringLiteral("seatVentOn"),
            .call = {.kind = Kind::seatVent, .on = true},
            .store = {.confirmName = QStringLiteral("开主驾座椅通风"), .runLabel = QStringLiteral("主驾座椅通风开启")},
        },
        {
            .id = Id::seatVentOff,
            .key = QStringLiteral("seatVentOff"),
            .call = {.kind = Kind::seatVent, .on = false},
            .store = {.confirmName = QStringLiteral("关主驾座椅通风"), .runLabel = QStringLiteral("主驾座椅通风关闭")},
        },
        {
            .id = Id::defrostOn,
            .key = QStringLiteral("defrostOn"),
            .call = {.kind = Kind::frontDefrost, .on = true},
            .store = {.confirmName = QStringLiteral("开前除霜"), .runLabel = QStringLiteral("前除霜开启")},
        },
        {
            .id = Id::defrostOff,
            .key = QStringLiteral("defrostOff"),
            .call = {.kind = Kind::frontDefrost, .on = false},
            .store = {.confirmName = QStringLiteral("关前除霜"), .runLabel = QStringLiteral("前除霜关闭")},
        },
        {
            .id = Id::purifierOn,
            .key = QStringLiteral("purifierOn"),
            .call = {.kind = Kind::airPurifier, .on = true},
            .store = {.confirmName = QStringLiteral("开空气净化"), .runLabel = QStringLiteral("空气净化开启")},
        },
        {
            .id = Id::purifierOff,
            .key = QStringLiteral("purifierOff"),
            .call = {.kind = Kind::airPurifier, .on = false},
            .store = {.confirmName = QStringLiteral("关空气净化"), .runLabel = QStringLiteral("空气净化关闭")},
        },
        // Never asks for confirmation: the A/C page sends each step at once.
        {
            .id = Id::setTemperature,
            .key = QStringLiteral("setTemperature"),
            .call = {.kind = Kind::temperature, .on = true},
            .store = {.runLabel = QStringLiteral("温度调至 %1°")},
        },
    };
    // The windows rows show how the values fit together. closeWindows has "0" for both codes, but
    // vent has skyvaneCode "1" with ascCode "2", and openWindows "3" with "1", so one code cannot
    // stand in for the other. What the car should report afterwards is on a third scale:
    // windowsReached is "1" for vent, "2" for closeWindows and "3" for openWindows. The widget's
    // commandedValue repeats it in these three rows, so change both together.
    return actions;
}

// Takes the enumerator's value as the row's index, which needs no search but ties the order of
// all() to the order of CarActionId. The row's own id is not compared with the argument.
const CarAction& CarActions::of(CarActionId id)
{
    // at() checks the range by an assertion only, which release builds usually leave out. A number
    // from elsewhere has to be checked before it is cast to a CarActionId.
    return all().at(qsizetype(id));
}

// Turns a skyvaneCode back into the windows action that carries it: "0" gives closeWindows, "1"
// vent and "3" openWindows. The ascCode is not looked at, so passing one would give a wrong
// action: its "1" means openWindows, but here it would find vent.
std::optional<CarActionId> CarActions::windowsAction(QStringView skyvaneCode)
{
    for (const CarAction& action : all()) {
        // The kind has to be tested as well, because the sunroof rows use the same codes. For "2",
        // which no windows row has as its skyvaneCode, the code alone would match sunroofTilt.
        if (action.call.kind == Kind::windows && action.call.skyvaneCode == skyvaneCode)
            return action.id;
    }
    // Codes other than those three, an empty one included, end here and do not fall back to some
    // windows action. The caller has to handle the empty optional.
    return std::nullopt;
}

// In each tile, state answers an index into faces, so every index it can return needs a face.
// bySunroof() answers 0 to 2, hence three faces in both sunroof tiles; byTrunk() answers 0 or 1,
// hence two. When a reading gains a case, the tiles using it need a face for it at the same
// position. The tile's own icon and label do not depend on the status.
const QList<ControlTile>& CarActions::controlTiles()
{
    // Initialising a local static is thread-safe in C++, so simultaneous first calls still build
    // one list. Later calls return that same list.
    static const QList<ControlTile> tiles{
        {.id = QStringLiteral("ac"),
         .icon = QStringLiteral("fan.fill"),
         .label = QStringLiteral("空调"),
         .faces = {opensClimate(true), opensClimate(false)},
         .state = byAirConditioner},
        {.id = QStringLiteral("find"),
         .icon = QStringLiteral("speaker.wave.3.fill"),
         .label = QStringLiteral("寻车"),
         .faces = {runs(QStringLiteral("寻车"), QStringLiteral("speaker.wave.3.fill"), false, Id::find)},
         .state = onlyFace},
        {.id = QStringLiteral("trunk"),
         .icon = QStringLiteral("car.rear.fill"),
         .label = QStringLiteral("开后备箱"),
         .faces = {runs(QStringLiteral("开后备箱"), QStringLiteral("car.rear.fill"), true, Id::trunk),
                   runs(QStringLiteral("开后备箱"), QStringLiteral("car.rear.fill"), false, Id::trunk)},
         .state = byTrunk},
        {.id = QStringLiteral("vent"),
         .icon = QStringLiteral("wind"),
         .label = QStringLiteral("车窗通风"),
         .faces = {runs(QStringLiteral("车窗通风"), QStringLiteral("wind"), true, Id::closeWindows),
                   runs(QStringLiteral("车窗通风"), QStringLiteral("wind"), false, Id::vent)},
         .state = byVentedWindow},
        {.id = QStringLiteral("window"),
         .icon = QStringLiteral("car.window.right"),
         .label = QStringLiteral("开车窗"),
         .faces = {runs(QStringLiteral("关车窗"), QStringLiteral("car.window.right"), true, Id::closeWindows),
                   runs(QStringLiteral("关车窗"), QStringLiteral("car.window.right"), false, Id::closeWindows),
                   runs(QStringLiteral("开车窗"), QStringLiteral("car.window.right"), false, Id::openWindows)},
         .state = byOpenWindow},
        // A tilted sunroof must close before it slides.
        {.id = QStringLiteral("sunroof"),
         .icon = QStringLiteral("sun.max.fill"),
         .label = QStringLiteral("开天窗"),
         .faces = {{.title = QStringLiteral("开天窗"),
                    .symbol = QStringLiteral("sun.max.fill"),
                    .tap = TileTap::refuse,
                    .refusal = closeSunroofFirstMessage()},
                   runs(QStringLiteral("关天窗"), QStringLiteral("sun.max.fill"), true, Id::sunroofClose),
                   runs(QStringLiteral("开天窗"), QStringLiteral("sun.max.fill"), false, Id::sunroofOpen)},
         .state = bySunroof},
        {.id = QStringLiteral("sunroofTilt"),
         .icon = QStringLiteral("chevron.up.square.fill"),
         .label = QStringLiteral("天窗翘起"),
         .faces = {runs(QStringLiteral("关闭翘起"), QStringLiteral("chevron.down.square.fill"), true, Id::sunroofClose),
                   runs(QStringLiteral("关闭翘起"), QStringLiteral("chevron.down.square.fill"), false,
                        Id::sunroofClose),
                   runs(QStringLiteral("天窗翘起"), QStringLiteral("chevron.up.square.fill"), false, Id::sunroofTilt)},
         .state = bySunroof},
        {.id = QStringLiteral("seatHeat"),
         .icon = QStringLiteral("flame.fill"),
         .label = QStringLiteral("座椅加热"),
         .faces = {runs(QStringLiteral("关座椅加热"), QStringLiteral("flame"), true, Id::seatHeatOff),
                   runs(QStringLiteral("开座椅加热"), QStringLiteral("flame.fill"), false, Id::seatHeatOn)},
         .state = bySeatHeat},
        {.id = QStringLiteral("seatVent"),
         .icon = QStringLiteral("snowflake"),
         .label = QStringLiteral("座椅通风"),
         .faces = {runs(QStringLiteral("关座椅通风"), QStringLiteral("snowflake"), true, Id::seatVentOff),
                   runs(QStringLiteral("开座椅通风"), QStringLiteral("snowflake"), false, Id::seatVentOn)},
         .state = bySeatVent},
    };
    // Traced for a roof that has slid open: bySunroof() answers 1, so the sunroof tile shows 关天窗
    // with the highlight and the tilt tile 关闭翘起 without it, and both run sunroofClose. For a
    // closed roof the answer is 2, and the tiles run sunroofOpen and sunroofTilt.
    return tiles;
}

// Tile ids are separate from widget button ids, even where both run the same action: the vent tile
// is "vent" and the button "windowVentilate". An id from the other table may therefore find
// nothing and give nullptr.
const ControlTile* CarActions::controlTile(QStringView id)
{
    return findById(controlTiles(), id);
}

// A button has either actionFor, which picks an action from the snapshot, or a toggle. A toggle's
// on and off name the present state, and their action leaves it; the control's onAction and
// offAction name the state to reach. So for the A/C toggle->on.action is acOff, while
// control.onAction is acOn. Making the two look alike would reverse one of them.
const QList<WidgetButton>& CarActions::widgetButtons()
{
    // The intents take a toggle's busy mark from its on action alone, so both of its actions must
    // have the same widget.busyId, as stop and start both have "engine". For the other buttons the
    // intents are found by comparing the id here with widget.button in the action rows, so a
    // renamed id has to be renamed there too.
    static const QList<WidgetButton> buttons{
        {
            .id = QStringLiteral("lock"),
            .name = QStringLiteral("锁车开关"),
            .icon = QStringLiteral("lock.fill"),
            .actionFor = lockOrUnlock,
            .control = {.displayName = QStringLiteral("锁车"),
                        .description = QStringLiteral("远程上锁 / 解锁，不打开 App"),
                        .onLabel = QStringLiteral("已锁车"),
                        .offLabel = QStringLiteral("未锁车"),
                        .onSymbol = QStringLiteral("lock.fill"),
                        .offSymbol = QStringLiteral("lock.open.fill"),
                        .previewValue = true,
                        .valueOf = snapshotLocked,
                        .onAction = Id::lock,
                        .offAction = Id::unlock},
        },
        {
            .id = QStringLiteral("air"),
            .name = QStringLiteral("空调开关"),
            .icon = QStringLiteral("snowflake"),
            .toggle = WidgetToggle{.snapshotField = QStringLiteral("airState"),
                                   .liveRole = Role::airConditioner,
                                   .liveOnly = true,
                                   .isOn = airOn,
                                   .on = {.title = QStringLiteral("关空调"),
                                          .symbol = QStringLiteral("snowflake"),
                                          .action = Id::acOff},
                                   .off = {.title = QStringLiteral("开空调"),
                                           .symbol = QStringLiteral("snowflake"),
                                           .action = Id::acOn},
                                   .intentType = QStringLiteral("AirToggleWidgetIntent")},
            .control = {.displayName = QStringLiteral("空调"),
                        .description = QStringLiteral("远程开 / 关空调，不打开 App"),
                        .onLabel = QStringLiteral("空调开"),
                        .offLabel = QStringLiteral("空调关"),
                        .onSymbol = QStringLiteral("snowflake"),
                        .offSymbol = QStringLiteral("snowflake"),
                        .valueOf = snapshotAirOn,
                        .onAction = Id::acOn,
                        .offAction = Id::acOff},
        },
        {
            .id = QStringLiteral("engine"),
            .name = QStringLiteral("发动机开关"),
            .icon = QStringLiteral("power"),
            .toggle =
                WidgetToggle{
                    .snapshotField = QStringLiteral("engineState"),
                    .liveRole = Role::engine,
                    .isOn = engineRunning,
                    .on = {.title = QStringLiteral("熄火"), .symbol = QStringLiteral("power"), .action = Id::stop},
                    .off = {.title = QStringLiteral("启动"), .symbol = QStringLiteral("power"), .action = Id::start},
                    .intentType = QStringLiteral("WidgetEngineToggleIntent")},
            .control = {.displayName = QStringLiteral("发动机"),
                        .description = QStringLiteral("远程启动 / 熄火，不打开 App"),
                        .onLabel = QStringLiteral("发动机运行中"),
                        .offLabel = QStringLiteral("发动机已熄火"),
                        .onSymbol = QStringLiteral("power"),
                        .offSymbol = QStringLiteral("power"),
                        .valueOf = snapshotEngineRunning,
                        .onAction = Id::start,
                        .offAction = Id::stop},
        },
        {
            .id = QStringLiteral("find"),
            .name = QStringLiteral("寻车"),
            .icon = QStringLiteral("megaphone.fill"),
            .actionFor = always<Id::find>,
            .control = controlButton(QStringLiteral("寻车"), QStringLiteral("闪灯鸣笛寻车，不打开 App"),
                                     QStringLiteral("寻车"), QStringLiteral("megaphone.fill"), Id::find),
        },
        {
            .id = QStringLiteral("windows"),
            .name = QStringLiteral("车窗开关"),
            .icon = QStringLiteral("arrow.up.arrow.down"),
            .toggle = WidgetToggle{.snapshotField = QStringLiteral("windowsClosed"),
                                   .liveRole = Role::windows,
                                   .isOn = windowsNotAllClosed,
                                   .on = {.title = QStringLiteral("关窗"),
                                          .symbol = QStringLiteral("arrow.up.to.line"),
                                          .action = Id::closeWindows},
                                   .off = {.title = QStringLiteral("开窗"),
                                           .symbol = QStringLiteral("arrow.down.to.line"),
                                           .action = Id::openWindows},
                                   .intentType = QStringLiteral("WidgetWindowToggleIntent")},
            .control = {.displayName = QStringLiteral("车窗"),
                        .description = QStringLiteral("四窗全开 / 关闭，不打开 App"),
                        .onLabel = QStringLiteral("车窗已打开"),
                        .offLabel = QStringLiteral("车窗已关闭"),
                        .onSymbol = QStringLiteral("arrow.down.to.line"),
                        .offSymbol = QStringLiteral("arrow.up.to.line"),
                        .valueOf = snapshotWindowsOpen,
                        .onAction = Id::openWindows,
                        .offAction = Id::closeWindows},
        },
        {
            .id = QStringLiteral("windowVentilate"),
            .name = QStringLiteral("车窗通风"),
            .icon = QStringLiteral("wind"),
            .actionFor = always<Id::vent>,
            .control = controlButton(QStringLiteral("车窗通风"), QStringLiteral("车窗通风，不打开 App"),
                                     QStringLiteral("车窗通风"), QStringLiteral("wind"), Id::vent),
        },
        {
            .id = QStringLiteral("sunroof"),
            .name = QStringLiteral("天窗开关"),
            .icon = QStringLiteral("sun.max"),
            .toggle = WidgetToggle{.snapshotField = QStringLiteral("sunroofOperateState"),
                                   .liveRole = Role::sunroof,
                                   .isOn = sunroofNotClosed,
                                   .on = {.title = QStringLiteral("关天窗"),
                                          .symbol = QStringLiteral("sun.min"),
                                          .action = Id::sunroofClose},
                                   .off = {.title = QStringLiteral("开天窗"),
                                           .symbol = QStringLiteral("sun.max"),
                                           .action = Id::sunroofOpen},
                                   .intentType = QStringLiteral("WidgetSunroofToggleIntent")},
            .control = {.displayName = QStringLiteral("天窗"),
                        .description = QStringLiteral("打开 / 关闭天窗，不打开 App"),
                        .onLabel = QStringLiteral("天窗已打开"),
                        .offLabel = QStringLiteral("天窗已关闭"),
                        .onSymbol = QStringLiteral("sun.max.fill"),
                        .offSymbol = QStringLiteral("sun.max"),
                        .valueOf = snapshotSunroofOpen,
                        .onAction = Id::sunroofOpen,
                        .offAction = Id::sunroofClose},
        },
        {
            .id = QStringLiteral("sunroofTilt"),
            .name = QStringLiteral("天窗翘起"),
            .icon = QStringLiteral("sun.haze"),
            .actionFor = always<Id::sunroofTilt>,
            .control = controlButton(QStringLiteral("天窗翘起"), QStringLiteral("天窗翘起，不打开 App"),
                                     QStringLiteral("天窗翘起"), QStringLiteral("sun.haze"), Id::sunroofTilt),
        },
        {
            .id = QStringLiteral("trunk"),
            .name = QStringLiteral("解锁后备箱"),
            .icon = QStringLiteral("car.rear.fill"),
            .actionFor = always<Id::trunk>,
            .control = controlButton(QStringLiteral("解锁后备箱"), QStringLiteral("解锁后备箱，不打开 App"),
                                     QStringLiteral("解锁后备箱"), QStringLiteral("car.rear.fill"), Id::trunk),
        },
        {
            .id = QStringLiteral("seatHeat"),
            .name = QStringLiteral("主驾座椅加热开关"),
            .icon = QStringLiteral("flame.fill"),
            .toggle = WidgetToggle{.snapshotField = QStringLiteral("dSeatHeatingState"),
                                   .liveRole = Role::driverSeatHeat,
                                   .isOn = seatHeatOn,
                                   .on = {.title = QStringLiteral("加热关"),
                                          .symbol = QStringLiteral("flame"),
                                          .action = Id::seatHeatOff},
                                   .off = {.title = QStringLiteral("加热开"),
                                           .symbol = QStringLiteral("flame.fill"),
                                           .action = Id::seatHeatOn},
                                   .intentType = QStringLiteral("WidgetSeatHeatToggleIntent")},
            .control = {.displayName = QStringLiteral("主驾座椅加热"),
                        .description = QStringLiteral("主驾座椅加热开 / 关，不打开 App"),
                        .onLabel = QStringLiteral("座椅加热开"),
                        .offLabel = QStringLiteral("座椅加热关"),
                        .onSymbol = QStringLiteral("flame.fill"),
                        .offSymbol = QStringLiteral("flame"),
                        .valueOf = snapshotSeatHeatOn,
                        .onAction = Id::seatHeatOn,
                        .offAction = Id::seatHeatOff},
        },
    };
    // Traced for a running engine: engineRunning() is true for "1", so the toggle's on side
    // applies, with the title 熄火 and the action stop. For "0" the off side applies, with 启动 and
    // start. The title thus names what a tap will do, whereas the control's label names the state,
    // 发动机运行中 or 发动机已熄火.
    return buttons;
}

// Takes the button's id and not its busy mark, which can differ: "windowVentilate" is found, while
// its mark "winVent" gives nullptr. The same goes for "sunroofTilt" and "roofTilt".
const WidgetButton* CarActions::widgetButton(QStringView id)
{
    return findById(widgetButtons(), id);
}

// The list holds pointers to the rows of all(), not copies, in the same order. They stay valid
// because that table is const and so never reallocates.
const QList<const CarAction*>& CarActions::intents()
{
    // Filled by a lambda called on the spot, so the finished list can be const. As all() is called
    // inside, the action table is complete before this list is, and statics are destroyed in
    // reverse order, so the pointers do not outlive their rows.
    static const QList<const CarAction*> intents = [] {
        QList<const CarAction*> list;
        // By reference for the sake of the address taken below; a copy would be gone after each
        // round of the loop.
        for (const CarAction& action : all()) {
            if (action.isIntent())
                list.append(&action);
        }
        return list;
    }();
    return intents;
}

// Matches the row's key, e.g. "closeWindows", and neither its title 关闭车窗 nor the type name of a
// widget intent; those type names are looked up by WidgetButtonIntents::find().
const CarAction* CarActions::intent(QStringView id)
{
    // Searches intents() and not all(), so the key of an action that is not offered as an intent
    // gives nullptr even though its row exists.
    for (const CarAction* action : intents()) {
        // findById() does not fit here: the list holds pointers, and the text to compare is in
        // key, while id is the enumerator.
        if (action->key == id)
            return action;
    }
    return nullptr;
}
