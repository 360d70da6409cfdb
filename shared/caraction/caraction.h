#pragma once

#include "vehiclestatus/vehiclestatus.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

struct WidgetSnapshot;

// Every remote action on the car, once, and the surfaces that offer them.
//
// An action row holds what each reader needs of one action: what it sends on either
// channel, what the app's store calls it and shows while it runs, how the widget's
// command runs it (busy mark, commanded status value, success message, and the
// widget-button intent that runs it on its own), and how it is offered outside the
// window (title, symbol, shortcut and answer). The surfaces hold what they show and run
// in each state of the car: the home page's control tiles decide by the vehicle status,
// the widget's buttons, toggles and controls by one stored snapshot value. Their rules
// differ on purpose, surface by surface. Nothing here sends anything, reads settings or
// keeps state; the tables are built on first use.

// One remote action; its key (CarAction::key) is its name here.
enum class CarActionId {
    // Offered in the app, by the widget and outside the window.
    lock,
    unlock,
    start,
    stop,
    find,
    vent,
    closeWindows,
    openWindows,
    acOn,
    acOff,
    sunroofOpen,
    sunroofTilt,
    sunroofClose,
    trunk,
    seatHeatOn,
    seatHeatOff,
    // Offered outside the window only, and sent on the asc channel only.
    tailgateOpen,
    tailgateClose,
    wheelHeatOn,
    wheelHeatOff,
    oneKeyWarmOn,
    oneKeyWarmOff,
    // Offered on the app's own pages only.
    seatVentOn,
    seatVentOff,
    defrostOn,
    defrostOff,
    purifierOn,
    purifierOff,
    setTemperature,
};

// What an action sends, whichever client sends it on whichever channel.
struct CarCall {
    enum class Kind {
        lock,
        engine,
        windows,
        sunroof,
        findCar,
        trunk,
        tailgate,
        wheelHeat,
        // The climate orders: each client builds its orders from the call and the status.
        airConditioner,
        seatHeat,
        seatVent,
        frontDefrost,
        airPurifier,
        oneKeyWarm,
        temperature,
    };
    Kind kind = Kind::lock;
    // lock: lock (else unlock); engine: start (else stop); tailgate: open (else close);
    // the switches and climate kinds: on (else off).
    bool on = false;
    // windows: the skyvane mode ("1" ventilate, "0" close, "3" open) and the asc code;
    // sunroof: the operation ("1" open, "2" tilt, "0" close), the same on both channels.
    QString skyvaneCode;
    QString ascCode;
    // windows: the value each of the four windows shows once done; sunroof: where the
    // sunroof then is.
    QString windowsReached;
    VehicleStatus::Sunroof sunroofReached = VehicleStatus::Sunroof::Other;

    // Whether the call is a climate order.
    bool isClimate() const { return kind >= Kind::airConditioner; }
};

// A vehicle status value by what it means; the cloud profile names its key.
enum class StatusRole {
    none,
    doorLock,
    engine,
    windows, // all four windows
    sunroof,
    airConditioner,
    driverSeatHeat,
    trunk,
};

struct CarAction {
    // The action in the app's store: the confirmation card's name and the run's texts.
    struct Store {
        QString confirmName;
        // The run's label L: it shows L + "指令已下发，等待车辆执行…", then L + "成功".
        // Empty for the commands done once the cloud accepted them, whose runs show
        // the two texts below instead. setTemperature's holds %1 for the temperature.
        QString runLabel;
        QString runningText;
        QString successText;
    };

    // The intent that runs an action on its own from a widget button, with the busy
    // mark and the activity it shows.
    struct ButtonIntent {
        QString type; // e.g. "LockCarWidgetIntent"
        QString title;
        QString activityTitle;
        QString activitySymbol;
    };

    // The action as the widget's command runs it. Empty for the actions no widget
    // button runs.
    struct Widget {
        // The widget button, and the Control Center control of the same id, that runs it.
        QString button;
        // The busy mark its command sets while it runs.
        QString busyId;
        // The status value the command leaves, and what that value then reads.
        StatusRole commandedRole = StatusRole::none;
        QString commandedValue;
        // The success message: the last result and the notification.
        QString message;
        // Only for the actions a button runs by itself rather than as one side of a
        // toggle.
        std::optional<ButtonIntent> intent;
    };

    // The action as a command outside the window: run from the command line, the ones
    // with a shortcut also as the desktop entry's actions, all listed on the settings
    // page. Empty (no title) for the actions offered in the app only.
    struct Intent {
        QString title;
        QString symbol;
        // The words said after "用" and the app's name, and the shortcut's short title;
        // both empty for the commands without a shortcut.
        QString verb;
        QString shortTitle;
        // Not yet available: listed dimmed.
        bool pending = false;
        // The answer once the command went through.
        QString dialog;

        bool hasShortcut() const { return !verb.isEmpty(); }
        // The spoken phrase: "用", the app's name, the verb; empty without a shortcut.
        QString phrase() const { return hasShortcut() ? QStringLiteral("用澄途驭控") + verb : QString(); }
    };

    // The action's button on the home page's deck; empty for the actions it does not
    // offer.
    struct DeckFace {
        QString title;
        QString symbol;
    };

    CarActionId id;
    QString key;
    CarCall call;
    Store store;
    DeckFace deck;
    Widget widget;
    Intent intent;

    bool isIntent() const { return !intent.title.isEmpty(); }
};

// What a tap on a control tile does in one state of the car.
enum class TileTap {
    run, // requests the face's action
    openClimate, // opens the A/C card, or the A/C page
    refuse, // shows the face's refusal as a failure and sends nothing
};

// What a control tile shows and does in one state of the car.
struct TileFace {
    QString title;
    QString symbol;
    bool highlighted = false;
    TileTap tap = TileTap::run;
    CarActionId action = CarActionId::lock; // with TileTap::run
    QString refusal; // with TileTap::refuse
};

// One tile of the home page's control grid.
struct ControlTile {
    // The id the stored tile order names.
    QString id;
    // The tile's own symbol and name.
    QString icon;
    QString label;
    QList<TileFace> faces;
    // The index in faces of the face a status shows.
    qsizetype (*state)(const VehicleStatus& status) = nullptr;

    const TileFace& face(const VehicleStatus& status) const { return faces.at(state(status)); }
};

// One side of a widget toggle: its label and the action a tap then runs.
struct ToggleSide {
    QString title;
    QString symbol;
    CarActionId action = CarActionId::lock;
};

// A widget button that flips one state of the car: its label follows the stored
// widget snapshot, and its command decides the same way from the live status where
// it can read it, so the label names what a tap is about to do.
struct WidgetToggle {
    // The widget snapshot member the label reads, and the status value the command
    // reads live (the four windows read as the snapshot's summary of them).
    QString snapshotField;
    StatusRole liveRole = StatusRole::none;
    // Whether the command decides by the live status alone; otherwise a status that
    // cannot be read leaves the decision to the stored snapshot.
    bool liveOnly = false;
    // Whether a value of that member (a status value as text) reads as the on side.
    bool (*isOn)(const QString& value) = nullptr;
    ToggleSide on;
    ToggleSide off;
    // The widget-button intent that runs the toggle.
    QString intentType;

    const ToggleSide& side(bool isOnSide) const { return isOnSide ? on : off; }
    const ToggleSide& sideFor(const QString& value) const { return side(isOn(value)); }
};

// The Control Center control of a widget button's id: a toggle shows one state of the
// car as the stored snapshot has it and, tapped, runs the action of the opposite state;
// a button runs one action and always looks the same.
struct WidgetControlFace {
    QString displayName;
    QString description;
    // The label and symbol for the value on and off (a button's are the same).
    QString onLabel;
    QString offLabel;
    QString onSymbol;
    QString offSymbol;
    // The value a toggle shows where no car is known yet (a gallery or a preview).
    bool previewValue = false;
    // A toggle's value in a stored snapshot; nullptr for a button.
    bool (*valueOf)(const WidgetSnapshot& snapshot) = nullptr;
    // What a tap runs: a toggle's action for the value it asks for, a button's one
    // action (both the same).
    CarActionId onAction = CarActionId::lock;
    CarActionId offAction = CarActionId::lock;

    bool isToggle() const { return valueOf != nullptr; }
    CarActionId action(bool wanted) const { return wanted ? onAction : offAction; }
};

// One button of the home-screen widget's catalogue.
struct WidgetButton {
    // Its id in the stored selection, also the id of its Control Center control.
    QString id;
    QString name;
    QString icon;
    // A toggle, or the action a tap runs by the stored snapshot.
    std::optional<WidgetToggle> toggle;
    CarActionId (*actionFor)(const WidgetSnapshot& snapshot) = nullptr;
    WidgetControlFace control;
};

namespace CarActions {

// What an action says where it cannot be sent yet: its parameters are not known (a
// channel without it, a widget button without a command for it, the A/C card's
// placeholder tiles).
QString unavailableMessage();
// The refusal of opening a tilted sunroof: it must close before it slides.
QString closeSunroofFirstMessage();

// Every action, in CarActionId order.
const QList<CarAction>& all();
const CarAction& of(CarActionId id);
// The window action whose skyvane mode is code; nothing for another code.
std::optional<CarActionId> windowsAction(QStringView skyvaneCode);

// The nine control tiles, in their default order.
const QList<ControlTile>& controlTiles();
// The tile of an id (compared exactly); nullptr for none.
const ControlTile* controlTile(QStringView id);

// The ten widget buttons, in catalogue order (the controls' order too).
const QList<WidgetButton>& widgetButtons();
// The button of an id (compared exactly); nullptr for none.
const WidgetButton* widgetButton(QStringView id);

// The 22 actions offered outside the window, in their listed order: the ten with a
// shortcut first.
const QList<const CarAction*>& intents();
// The action of an intent's id, its key (compared exactly); nullptr for none.
const CarAction* intent(QStringView id);

} // namespace CarActions
