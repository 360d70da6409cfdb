#pragma once

#include "vehiclestatus/vehiclestatus.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Every remote action on the car, once, and the surfaces that offer them.
//
// An action row holds what each reader needs of one action: what it sends, what the
// app's store calls it and shows while it runs, and how the widget's command runs it
// (its button, busy mark, commanded status value and success message). The surfaces
// hold what they show and run in each state of the car: the home page's control
// tiles decide by the vehicle status, the widget's toggles by one stored snapshot
// value. Their rules differ on purpose, surface by surface. Nothing here sends
// anything, reads settings or keeps state; the tables are built on first use.

// One remote action. The names are the actions' own ids (CarAction::key); the app
// offers the last six only on its own pages.
enum class CarActionId {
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
    seatVentOn,
    seatVentOff,
    defrostOn,
    defrostOff,
    purifierOn,
    purifierOff,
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
        airConditioner,
        seatHeat,
        seatVent,
        frontDefrost,
        airPurifier,
    };
    Kind kind = Kind::lock;
    // lock: lock (else unlock); engine: start (else stop); trunk: open; the climate
    // kinds: switch on (else off).
    bool on = false;
    // windows: the window mode, "1" ventilate, "0" close, "3" open (the skyvane
    // windows code); sunroof: the operation, "1" open, "2" tilt, "0" close.
    QString code;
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
        // the two texts below instead.
        QString runLabel;
        QString runningText;
        QString successText;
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
    };

    CarActionId id;
    QString key;
    CarCall call;
    Store store;
    Widget widget;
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
    // The widget snapshot member the label reads.
    QString snapshotField;
    // Whether a value of that member (a status value as text) reads as the on side.
    bool (*isOn)(const QString& value) = nullptr;
    ToggleSide on;
    ToggleSide off;

    const ToggleSide& side(bool isOnSide) const { return isOnSide ? on : off; }
    const ToggleSide& sideFor(const QString& value) const { return side(isOn(value)); }
};

// One button of the home-screen widget's catalogue.
struct WidgetButton {
    // Its id in the stored selection, also the id of its Control Center control.
    QString id;
    QString name;
    QString icon;
    std::optional<WidgetToggle> toggle;
};

// A command offered outside the app's window: run from the command line, the first
// ten also as the desktop entry's actions, all listed on the settings page. The first
// sixteen are the actions of the same key.
struct IntentAction {
    QString id;
    QString title;
    QString symbol;
    // The words said after "用" and the app's name, and the shortcut's short title;
    // both empty for the commands without a shortcut.
    QString verb;
    QString shortTitle;
    // Not yet available: listed dimmed.
    bool pending = false;

    bool hasShortcut() const { return !verb.isEmpty(); }
    // The spoken phrase: "用", the app's name, the verb; empty without a shortcut.
    QString phrase() const { return hasShortcut() ? QStringLiteral("用澄途驭控") + verb : QString(); }
};

namespace CarActions {

// Every action, in CarActionId order.
const QList<CarAction>& all();
const CarAction& of(CarActionId id);
// The sunroof action of an operation code: "1" opens, "2" tilts, any other closes.
CarActionId sunroofAction(QStringView operation);

// The nine control tiles, in their default order.
const QList<ControlTile>& controlTiles();
// The tile of an id (compared exactly); nullptr for none.
const ControlTile* controlTile(QStringView id);

// The ten widget buttons, in catalogue order.
const QList<WidgetButton>& widgetButtons();
// The button of an id (compared exactly); nullptr for none.
const WidgetButton* widgetButton(QStringView id);

// The 22 commands offered outside the window, in their listed order: the ten with a
// shortcut first.
const QList<IntentAction>& intents();
// The command of an id (compared exactly); nullptr for none.
const IntentAction* intent(QStringView id);

} // namespace CarActions
