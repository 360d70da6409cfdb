#include "caraction/caraction.h"

#include "cloudcore/constants.h"
#include "cloudsim/simfixture.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QJsonObject>
#include <QSet>
#include <QTest>

#include <memory>

using namespace constants;
using Kind = CarCall::Kind;

Q_DECLARE_METATYPE(CarActionId)
Q_DECLARE_METATYPE(std::optional<CarActionId>)

namespace {

constexpr int kActionCount = int(CarActionId::setTemperature) + 1;

QList<CarActionId> everyId()
{
    QList<CarActionId> ids;
    for (int i = 0; i < kActionCount; ++i)
        ids << CarActionId(i);
    return ids;
}

// The actions a widget button runs, by their rows' button column.
QList<CarActionId> actionsOfButton(const QString& button)
{
    QList<CarActionId> ids;
    for (const CarAction& action : CarActions::all()) {
        if (action.widget.button == button)
            ids << action.id;
    }
    return ids;
}

// Statuses that between them reach every face of every tile.
QList<VehicleStatus> sampleStatuses()
{
    const QList<QJsonObject> windows{
        {},
        {{windowFrontLeftKey(), "2"},
         {windowFrontRightKey(), "2"},
         {windowRearLeftKey(), "2"},
         {windowRearRightKey(), "2"}},
        {{windowFrontLeftKey(), "1"}},
        {{windowRearRightKey(), "3"}},
        {{windowFrontRightKey(), "5"}},
    };
    QList<VehicleStatus> statuses{VehicleStatus()};
    for (const char* sunroof : {"2", "1", "8", "6", "7", "0", "-"}) {
        for (const QJsonObject& window : windows) {
            for (const char* level : {"0", "1", "x"}) {
                QJsonObject status = window;
                status.insert(sunroofStateKey(), sunroof);
                status.insert(airStateKey(), level);
                status.insert(trunkStateKey(), level);
                status.insert(driverSeatHeatKey(), level);
                status.insert(driverSeatVentKey(), level);
                statuses << VehicleStatus::fromJson(status);
                status.insert(passengerSeatHeatKey(), "3");
                statuses << VehicleStatus::fromJson(status);
            }
        }
    }
    return statuses;
}

} // namespace

// The action table and the surfaces over it: every row where its id looks for it,
// every surface resolving to rows that can run, and the app's own texts of each
// action (the widget's texts and the surfaces' faces are asserted where they show:
// the widget client's, the pages' and the widget catalogue's tests).
class CarActionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void rowsByIdAndKey();
    void storeTexts_data();
    void storeTexts();
    void channelCodes_data();
    void channelCodes();
    void windowsAction_data();
    void windowsAction();
    void deckFaces();

    void controlTiles();
    void widgetButtons();
    void widgetToggles();
    void widgetControls();
    void fixedButtons_data();
    void fixedButtons();
    void intents();

private:
    std::unique_ptr<SimFixture> m_fixture; // the profile the status keys come from
};

void CarActionTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
}

// of() reads a row by its position: each id's row stands there, once; keys are unique.
void CarActionTest::rowsByIdAndKey()
{
    QCOMPARE(CarActions::all().size(), kActionCount);
    QSet<QString> keys;
    for (const CarActionId id : everyId()) {
        const CarAction& action = CarActions::of(id);
        QCOMPARE(action.id, id);
        QVERIFY2(!action.key.isEmpty(), qPrintable(QString::number(int(id))));
        QVERIFY2(!keys.contains(action.key), qPrintable(action.key));
        keys.insert(action.key);
    }
}

void CarActionTest::storeTexts_data()
{
    QTest::addColumn<CarActionId>("id");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("confirmName");
    QTest::addColumn<QString>("runningText");
    QTest::addColumn<QString>("successText");

    const auto row = [](CarActionId id, const char* key, const char* name, const char* label) {
        const QString l = QString::fromUtf8(label);
        QTest::newRow(key) << id << QString::fromUtf8(key) << QString::fromUtf8(name)
                           << l + QStringLiteral("指令已下发，等待车辆执行…") << l + QStringLiteral("成功");
    };
    using I = CarActionId;
    row(I::lock, "lock", "上锁", "上锁");
    row(I::unlock, "unlock", "解锁", "解锁");
    row(I::start, "start", "启动", "启动");
    row(I::stop, "stop", "熄火", "熄火");
    QTest::newRow("find") << I::find << "find"
                          << "寻车"
                          << "寻车指令已下发…"
                          << "寻车成功";
    row(I::vent, "vent", "车窗通风", "车窗通风");
    row(I::closeWindows, "closeWindows", "关闭车窗", "车窗关闭");
    row(I::openWindows, "openWindows", "开车窗", "车窗全开");
    row(I::acOn, "acOn", "开空调", "空调开启");
    row(I::acOff, "acOff", "关空调", "空调关闭");
    row(I::sunroofOpen, "sunroofOpen", "开天窗", "天窗打开");
    row(I::sunroofTilt, "sunroofTilt", "天窗翘起", "天窗翘起");
    row(I::sunroofClose, "sunroofClose", "关天窗", "天窗关闭");
    QTest::newRow("trunk") << I::trunk << "trunk"
                           << "开后备箱"
                           << "后备箱解锁指令已下发…"
                           << "后备箱已解锁";
    row(I::seatHeatOn, "seatHeatOn", "开座椅加热", "座椅加热开启");
    row(I::seatHeatOff, "seatHeatOff", "关座椅加热", "座椅加热关闭");
    row(I::seatVentOn, "seatVentOn", "开主驾座椅通风", "主驾座椅通风开启");
    row(I::seatVentOff, "seatVentOff", "关主驾座椅通风", "主驾座椅通风关闭");
    row(I::defrostOn, "defrostOn", "开前除霜", "前除霜开启");
    row(I::defrostOff, "defrostOff", "关前除霜", "前除霜关闭");
    row(I::purifierOn, "purifierOn", "开空气净化", "空气净化开启");
    row(I::purifierOff, "purifierOff", "关空气净化", "空气净化关闭");
}

// What the app's confirmation card and the run's feedback line show of each action.
// A run with a label shows it before the two suffixes, the others their own texts.
void CarActionTest::storeTexts()
{
    QFETCH(CarActionId, id);
    QFETCH(QString, key);
    QFETCH(QString, confirmName);
    QFETCH(QString, runningText);
    QFETCH(QString, successText);

    const CarAction::Store& store = CarActions::of(id).store;
    QCOMPARE(CarActions::of(id).key, key);
    QCOMPARE(store.confirmName, confirmName);
    if (store.runLabel.isEmpty()) {
        QCOMPARE(store.runningText, runningText);
        QCOMPARE(store.successText, successText);
    } else {
        QVERIFY(store.runningText.isEmpty() && store.successText.isEmpty());
        QCOMPARE(store.runLabel + QStringLiteral("指令已下发，等待车辆执行…"), runningText);
        QCOMPARE(store.runLabel + QStringLiteral("成功"), successText);
    }
}

void CarActionTest::channelCodes_data()
{
    QTest::addColumn<CarActionId>("id");
    QTest::addColumn<QString>("skyvane");
    QTest::addColumn<QString>("asc");
    QTest::addColumn<QString>("windowsReached");
    QTest::addColumn<VehicleStatus::Sunroof>("sunroofReached");

    using S = VehicleStatus::Sunroof;
    QTest::newRow("vent") << CarActionId::vent << "1"
                          << "2"
                          << "1" << S::Other;
    QTest::newRow("close windows") << CarActionId::closeWindows << "0"
                                   << "0"
                                   << "2" << S::Other;
    QTest::newRow("open windows") << CarActionId::openWindows << "3"
                                  << "1"
                                  << "3" << S::Other;
    QTest::newRow("open sunroof") << CarActionId::sunroofOpen << "1"
                                  << "1"
                                  << "" << S::SlidOpen;
    QTest::newRow("tilt sunroof") << CarActionId::sunroofTilt << "2"
                                  << "2"
                                  << "" << S::Tilted;
    QTest::newRow("close sunroof") << CarActionId::sunroofClose << "0"
                                   << "0"
                                   << "" << S::Closed;
}

// What the window and sunroof actions send on each channel, and what the car then
// shows; the other actions carry no codes.
void CarActionTest::channelCodes()
{
    QFETCH(CarActionId, id);
    QFETCH(QString, skyvane);
    QFETCH(QString, asc);
    QFETCH(QString, windowsReached);
    QFETCH(VehicleStatus::Sunroof, sunroofReached);
    const CarCall& call = CarActions::of(id).call;
    QCOMPARE(call.skyvaneCode, skyvane);
    QCOMPARE(call.ascCode, asc);
    QCOMPARE(call.windowsReached, windowsReached);
    QCOMPARE(call.sunroofReached, sunroofReached);
    QVERIFY(!call.isClimate());

    for (const CarAction& action : CarActions::all()) {
        const Kind kind = action.call.kind;
        if (kind == Kind::windows || kind == Kind::sunroof)
            continue;
        QVERIFY2(action.call.skyvaneCode.isEmpty() && action.call.ascCode.isEmpty(), qPrintable(action.key));
    }
}

void CarActionTest::windowsAction_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<CarActionId>>("action");
    QTest::newRow("ventilate") << "1" << std::optional(CarActionId::vent);
    QTest::newRow("close") << "0" << std::optional(CarActionId::closeWindows);
    QTest::newRow("open") << "3" << std::optional(CarActionId::openWindows);
    QTest::newRow("the asc code of opening") << "2" << std::optional<CarActionId>();
    QTest::newRow("a blank counts") << " 1" << std::optional<CarActionId>();
    QTest::newRow("no code") << "" << std::optional<CarActionId>();
}

void CarActionTest::windowsAction()
{
    QFETCH(QString, code);
    QFETCH(std::optional<CarActionId>, action);
    QCOMPARE(CarActions::windowsAction(code), action);
}

// The deck's buttons: find car, the engine both ways and the lock both ways.
void CarActionTest::deckFaces()
{
    QList<CarActionId> onDeck;
    for (const CarAction& action : CarActions::all()) {
        QCOMPARE(action.deck.title.isEmpty(), action.deck.symbol.isEmpty());
        if (!action.deck.title.isEmpty())
            onDeck << action.id;
    }
    QCOMPARE(onDeck,
             (QList<CarActionId>{CarActionId::lock, CarActionId::unlock, CarActionId::start, CarActionId::stop,
                                 CarActionId::find}));
    QCOMPARE(CarActions::of(CarActionId::start).deck.title, QStringLiteral("启动车辆"));
    QCOMPARE(CarActions::of(CarActionId::unlock).deck.symbol, QStringLiteral("lock.open.fill"));
}

// Nine tiles of distinct ids, each found by its id; every status picks one of the
// tile's faces, and every face that runs an action names one the app can ask for.
void CarActionTest::controlTiles()
{
    const QList<ControlTile>& tiles = CarActions::controlTiles();
    QCOMPARE(tiles.size(), 9);
    QSet<QString> ids;
    for (const ControlTile& tile : tiles) {
        QVERIFY2(!ids.contains(tile.id), qPrintable(tile.id));
        ids.insert(tile.id);
        QCOMPARE(CarActions::controlTile(tile.id), &tile);
        QVERIFY(tile.state && !tile.faces.isEmpty());
        QSet<qsizetype> shown;
        for (const VehicleStatus& status : sampleStatuses()) {
            const qsizetype index = tile.state(status);
            QVERIFY2(index >= 0 && index < tile.faces.size(), qPrintable(tile.id));
            shown.insert(index);
        }
        // No face is out of reach.
        QVERIFY2(shown.size() == tile.faces.size(), qPrintable(tile.id));
        for (const TileFace& face : tile.faces) {
            QVERIFY(!face.title.isEmpty() && !face.symbol.isEmpty());
            if (face.tap == TileTap::run)
                QVERIFY2(!CarActions::of(face.action).store.confirmName.isEmpty(), qPrintable(tile.id));
            if (face.tap == TileTap::refuse)
                QVERIFY2(!face.refusal.isEmpty(), qPrintable(tile.id));
        }
    }
    QVERIFY(!CarActions::controlTile(u"AC"));
    QVERIFY(!CarActions::controlTile(u""));
}

// Ten buttons of distinct ids. The actions' button column names only these, and
// each button is named: the actions of one button share its busy mark, no two
// buttons share one, and every action a widget button runs has a message.
void CarActionTest::widgetButtons()
{
    const QList<WidgetButton>& buttons = CarActions::widgetButtons();
    QCOMPARE(buttons.size(), 10);
    QSet<QString> ids;
    QSet<QString> busyIds;
    for (const WidgetButton& button : buttons) {
        QVERIFY2(!ids.contains(button.id), qPrintable(button.id));
        ids.insert(button.id);
        QCOMPARE(CarActions::widgetButton(button.id), &button);
        const QList<CarActionId> actions = actionsOfButton(button.id);
        QVERIFY2(!actions.isEmpty(), qPrintable(button.id));
        const QString busyId = CarActions::of(actions.first()).widget.busyId;
        QVERIFY2(!busyId.isEmpty() && !busyIds.contains(busyId), qPrintable(button.id));
        busyIds.insert(busyId);
        for (const CarActionId id : actions) {
            const CarAction::Widget& widget = CarActions::of(id).widget;
            QCOMPARE(widget.busyId, busyId);
            QVERIFY2(!widget.message.isEmpty(), qPrintable(CarActions::of(id).key));
        }
    }
    for (const CarAction& action : CarActions::all()) {
        const CarAction::Widget& widget = action.widget;
        if (widget.button.isEmpty()) {
            QVERIFY2(widget.busyId.isEmpty() && widget.message.isEmpty() && widget.commandedRole == StatusRole::none,
                     qPrintable(action.key));
        } else {
            QVERIFY2(ids.contains(widget.button), qPrintable(action.key));
        }
        // A value to lay over the status goes with the role it belongs to.
        QCOMPARE(widget.commandedValue.isEmpty(), widget.commandedRole == StatusRole::none);
    }
    QVERIFY(!CarActions::widgetButton(u"windowvent"));
}

// A toggle flips between two of its own button's actions, one each way, and decides
// by the status value they command.
void CarActionTest::widgetToggles()
{
    int toggles = 0;
    for (const WidgetButton& button : CarActions::widgetButtons()) {
        if (!button.toggle)
            continue;
        ++toggles;
        const WidgetToggle& toggle = *button.toggle;
        QVERIFY(toggle.isOn && !toggle.snapshotField.isEmpty() && !toggle.intentType.isEmpty());
        QVERIFY2(toggle.on.action != toggle.off.action, qPrintable(button.id));
        // It reads live the value its actions command; only the A/C has no fallback.
        QCOMPARE(toggle.liveRole, CarActions::of(toggle.on.action).widget.commandedRole);
        QCOMPARE(toggle.liveOnly, button.id == u"air");
        for (const ToggleSide* side : {&toggle.on, &toggle.off}) {
            QVERIFY(!side->title.isEmpty() && !side->symbol.isEmpty());
            QCOMPARE(CarActions::of(side->action).widget.button, button.id);
        }
        const CarCall& on = CarActions::of(toggle.on.action).call;
        const CarCall& off = CarActions::of(toggle.off.action).call;
        QCOMPARE(on.kind, off.kind);
    }
    QCOMPARE(toggles, 5);
}

// Each control is its button's: what a tap runs belongs to that button, and a toggle's
// two actions differ; a button's control has one action and one look.
void CarActionTest::widgetControls()
{
    for (const WidgetButton& button : CarActions::widgetButtons()) {
        const WidgetControlFace& control = button.control;
        QVERIFY2(!control.displayName.isEmpty() && !control.description.isEmpty(), qPrintable(button.id));
        for (const bool wanted : {true, false})
            QCOMPARE(CarActions::of(control.action(wanted)).widget.button, button.id);
        if (control.isToggle()) {
            QVERIFY2(control.onAction != control.offAction, qPrintable(button.id));
        } else {
            QCOMPARE(control.onAction, control.offAction);
            QCOMPARE(control.onLabel, control.offLabel);
            QCOMPARE(control.onSymbol, control.offSymbol);
        }
        // A button is a toggle, or runs an action of its own by the stored snapshot.
        QVERIFY2(button.toggle.has_value() != (button.actionFor != nullptr), qPrintable(button.id));
    }
}

void CarActionTest::fixedButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("doorLock");
    QTest::addColumn<CarActionId>("action");
    QTest::addColumn<QString>("intentType");
    QTest::addColumn<QString>("activityTitle");

    QTest::newRow("lock, locked") << "lock"
                                  << "0" << CarActionId::unlock << "UnlockCarWidgetIntent"
                                  << "解锁";
    QTest::newRow("lock, unlocked") << "lock"
                                    << "1" << CarActionId::lock << "LockCarWidgetIntent"
                                    << "上锁";
    QTest::newRow("lock, no value") << "lock"
                                    << "-" << CarActionId::lock << "LockCarWidgetIntent"
                                    << "上锁";
    QTest::newRow("find") << "find"
                          << "0" << CarActionId::find << "WidgetFindCarIntent"
                          << "寻车";
    QTest::newRow("vent") << "windowVentilate"
                          << "1" << CarActionId::vent << "WidgetWindowVentilateIntent"
                          << "通风";
    QTest::newRow("tilt") << "sunroofTilt"
                          << "1" << CarActionId::sunroofTilt << "WidgetSunroofTiltIntent"
                          << "翘起";
    QTest::newRow("trunk") << "trunk"
                           << "0" << CarActionId::trunk << "WidgetTrunkUnlockIntent"
                           << "后备箱";
}

// The buttons that run an action by themselves: which one, by the stored snapshot, and
// the intent that runs it.
void CarActionTest::fixedButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, doorLock);
    QFETCH(CarActionId, action);
    QFETCH(QString, intentType);
    QFETCH(QString, activityTitle);
    WidgetSnapshot snapshot;
    snapshot.doorLock = doorLock;
    const WidgetButton* row = CarActions::widgetButton(button);
    QVERIFY(row && row->actionFor);
    QCOMPARE(row->actionFor(snapshot), action);
    const CarAction::Widget& widget = CarActions::of(action).widget;
    QVERIFY(widget.intent);
    QCOMPARE(widget.intent->type, intentType);
    QCOMPARE(widget.intent->activityTitle, activityTitle);
    QCOMPARE(widget.button, button);
}

// The commands offered outside the window: the sixteen actions the app and the widget
// offer too, the ten with a shortcut leading, and the six not yet available last.
void CarActionTest::intents()
{
    const QList<const CarAction*>& intents = CarActions::intents();
    QCOMPARE(intents.size(), 22);
    for (qsizetype i = 0; i < intents.size(); ++i) {
        const CarAction* action = intents.at(i);
        const CarAction::Intent& intent = action->intent;
        QCOMPARE(action, &CarActions::all().at(i));
        QCOMPARE(CarActions::intent(action->key), action);
        QCOMPARE(intent.hasShortcut(), i < 10);
        QCOMPARE(intent.shortTitle.isEmpty(), i >= 10);
        QCOMPARE(intent.pending, i >= 16);
        QVERIFY2(!intent.symbol.isEmpty() && !intent.dialog.isEmpty(), qPrintable(action->key));
        // The six asc-only commands are offered nowhere in the app.
        QCOMPARE(action->store.confirmName.isEmpty(), i >= 16);
    }
    for (const CarAction& action : CarActions::all().mid(22))
        QVERIFY2(!action.isIntent(), qPrintable(action.key));
    QCOMPARE(CarActions::intent(u"start")->intent.verb, QStringLiteral("启动车辆"));
    QCOMPARE(CarActions::intent(u"start")->intent.shortTitle, QStringLiteral("远程启动"));
    QCOMPARE(CarActions::intent(u"oneKeyWarmOff")->intent.title, QStringLiteral("关闭一键升温"));
    QCOMPARE(CarActions::intent(u"vent")->intent.dialog, QStringLiteral("车窗通风成功"));
    QVERIFY(!CarActions::intent(u"seatVentOn"));
}

QTEST_GUILESS_MAIN(CarActionTest)
#include "test_caraction.moc"
