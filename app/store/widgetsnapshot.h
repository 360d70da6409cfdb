#pragma once

#include "async/cancellation.h"
#include "cloud/session.h"
#include "cloudcore/sharedstore.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonObject>

#include <QCoroTask>

#include <optional>

class AppStore;

// The widget snapshot: the small record of the car's state that the widget and the
// controls show without calling the cloud. A JSON object of fourteen members:
//   carName, plate, oilSurplus, mileageSurplus, odometer, airState, averageFuel,
//   doorLock, engineState, sunroofOperateState, dSeatHeatingState   (strings)
//   windowsClosed, online                                           (booleans)
//   updatedAt        (number: seconds since 1970 with the fraction)
// Kept as JSON bytes under kSnapshotKey in the app-group suite and as the same text
// in the shared keychain under kSnapshotKeychainKey (cloudcore/sharedstore.h);
// readers try the suite first.

// The snapshot of the store's status and session, stamped updatedAt. Status members
// are the status values as received ("-" when missing); windowsClosed when all four
// windows report closed; online when the car reports online.
QJsonObject widgetSnapshot(const AppStore& store, double updatedAt);
// The same for a session and a status given directly (no status: every text member "-").
QJsonObject widgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status, double updatedAt);

// Writes the store's snapshot and reloads the widget timelines when anything but
// updatedAt changed. Without a status nothing happens. When only updatedAt differs
// from the suite copy, that copy stays as it is and only the keychain copy is
// rewritten (when its text differs); no reload. Reports nothing.
void writeWidgetSnapshot(const AppStore& store);
// The same for a session and a fetched status, without a store.
void writeWidgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status);

// The same two, awaited, keeping the caller's thread free: the snapshot is made
// here, both copies are written as one job on the keychain's worker
// (Keychain::runInOrder), and the reload is asked for here when the content changed.
// Once `cancel` fires the job's keychain calls fail at once; a job not yet started
// then writes nothing.
QCoro::Task<> writeWidgetSnapshotAsync(const AppStore& store, CancellationToken cancel = {});
QCoro::Task<> writeWidgetSnapshotAsync(std::optional<Session> session, VehicleStatus status,
                                       CancellationToken cancel = {});
