#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

class Defaults;
class VehicleStatus;

// The widget snapshot: the small record of the car's state that the widget and its
// controls show without calling the cloud. The app's snapshot writer and the
// widget's command code write it; the widget reads it.
//
// Stored as a JSON object of fourteen members named as the fields below: JSON bytes
// under kSnapshotKey in the app-group suite, and the same text in the shared
// keychain under kSnapshotKeychainKey (cloudcore/sharedstore.h). Readers try the
// suite copy first.
struct WidgetSnapshot {
    QString carName;
    QString plate; // possibly empty
    // The status values as text; "-" where the car reported none (VehicleStatus).
    QString oilSurplus; // fuel left, percent
    QString mileageSurplus; // range, km
    QString odometer; // km
    QString airState; // "0" on, "1" off
    std::optional<QString> averageFuel; // L/100 km
    QString doorLock; // "0" locked, "1" unlocked
    std::optional<QString> engineState;
    std::optional<QString> sunroofOperateState;
    std::optional<QString> dSeatHeatingState; // a level
    bool windowsClosed = false; // all four windows report closed
    bool online = false;
    double updatedAt = 0; // seconds since 1970, with the fraction

    // Whether the engine runs: engineState present, not empty, not "0" and not "-".
    bool isEngineRunning() const;
    // Whether the driver's seat heats: dSeatHeatingState present and a whole decimal
    // number above 0 (parseDecimalInteger: sign, digits, nothing else, 64 bits).
    bool isSeatHeatOn() const;

    // How the two writers write a status value the car did not report: the app's
    // writer as VehicleStatus reads it ("-"), the widget's command code as "".
    enum class NoValue { Dash, Empty };

    // The record of a status; every optional member is present.
    static WidgetSnapshot fromStatus(const VehicleStatus& status, const QString& carName, const QString& plate,
                                     double updatedAt);

    // The JSON object; an absent optional member is left out.
    QJsonObject toJson(NoValue noValue = NoValue::Dash) const;

    // The record of a JSON object as the widget reads it: the ten other members must
    // be there with their JSON types (texts, Booleans, a number); the four optional
    // ones may be missing or null, else they are texts. Members not named here are
    // ignored. Nothing when a member does not fit, or the bytes are no JSON object.
    static std::optional<WidgetSnapshot> fromJson(const QJsonObject& object);
    static std::optional<WidgetSnapshot> fromJson(const QByteArray& json);

    // --- The stored copies; suite may be nullptr (no suite) ---

    // The stored snapshot as the widget reads it: the suite copy when it decodes,
    // else the keychain copy when that does; nothing otherwise.
    static std::optional<WidgetSnapshot> stored(Defaults* suite);
    // The stored snapshot as a plain JSON object, for single members: the suite copy
    // when it is a JSON object, else the keychain copy when that is one.
    static std::optional<QJsonObject> storedObject(Defaults* suite);

    // Writes both copies: the suite's (when there is a suite), then the keychain's, in
    // the background (it never asks to unlock the keyring). Failures are not reported.
    void write(Defaults* suite, NoValue noValue) const;
    // Writes only when anything but updatedAt differs from the suite copy, and
    // answers whether it did. When only updatedAt differs, the suite copy keeps its
    // older time and the keychain copy alone is rewritten (when it differs from what this
    // program last wrote or read there).
    // Without a suite, or a suite copy that is no JSON object, it writes both.
    bool writeIfChanged(Defaults* suite, NoValue noValue) const;

    bool operator==(const WidgetSnapshot&) const = default;
};
