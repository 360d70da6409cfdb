#pragma once

#include "core/programsingleton.h"
#include "preferences/settings.h"
#include "store/appstore.h"
#include "store/checkininfo.h"
#include "store/storereader.h"

#include "vehiclestatus/vehiclestatus.h"

#include <QObject>
#include <QQmlEngine>

// What QML sees of the store: the one AppStore that the program owns, its parts, the
// base of the models that read it, the car's status as a value, and the enums QML
// passes back. Module Tovren.Core.

// The program's one store as the singleton `AppStore`. The program hands it over once
// with setInstance() before any engine loads a page.
struct AppStoreForeign : ProgramSingleton<AppStore> {
    Q_GADGET
    QML_FOREIGN(AppStore)
    QML_NAMED_ELEMENT(AppStore)
    QML_SINGLETON
};

inline Settings* processSettings()
{
    return &Settings::instance();
}

// The owner's settings as the singleton `Settings` (`Settings.controlConfirm`).
struct SettingsForeign : ProgramSingleton<Settings, &processSettings> {
    Q_GADGET
    QML_FOREIGN(Settings)
    QML_NAMED_ELEMENT(Settings)
    QML_SINGLETON
};

// The cases of the appearance choices (`Choice.PaintChoice`).
namespace ChoiceEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(Choice)
QML_NAMED_ELEMENT(Choice)
} // namespace ChoiceEnums

struct StoreCommandsForeign {
    Q_GADGET
    QML_FOREIGN(StoreCommands)
    QML_NAMED_ELEMENT(StoreCommands)
    QML_UNCREATABLE("a part of AppStore")
};

struct StoreTripsForeign {
    Q_GADGET
    QML_FOREIGN(StoreTrips)
    QML_NAMED_ELEMENT(StoreTrips)
    QML_UNCREATABLE("a part of AppStore")
};

struct StoreCheckinForeign {
    Q_GADGET
    QML_FOREIGN(StoreCheckin)
    QML_NAMED_ELEMENT(StoreCheckin)
    QML_UNCREATABLE("a part of AppStore")
};

// The base of the models that follow the store: its `store` and `statusChanged`.
struct StoreReaderForeign {
    Q_GADGET
    QML_FOREIGN(StoreReader)
    QML_ANONYMOUS
};

// The car's status as a value (`AppStore.status.sunroofText`).
struct VehicleStatusForeign {
    Q_GADGET
    QML_FOREIGN(VehicleStatus)
    QML_VALUE_TYPE(vehicleStatus)
};

// The enums of the status (`VehicleStatus.DriverVent`) and of the check-in
// (`CheckinInfo.Signed`).
namespace VehicleStatusEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(VehicleStatus)
QML_NAMED_ELEMENT(VehicleStatus)
} // namespace VehicleStatusEnums

namespace CheckinInfoEnums {
Q_NAMESPACE
QML_FOREIGN_NAMESPACE(CheckinInfo)
QML_NAMED_ELEMENT(CheckinInfo)
} // namespace CheckinInfoEnums
