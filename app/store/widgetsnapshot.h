#pragma once

#include "async/cancellation.h"
#include "cloud/session.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QCoroTask>

#include <optional>

class AppStore;

// The app's writer of the widget snapshot (widgetsnapshot/widgetsnapshot.h): the
// car's name is the owner's custom name when set, else the session's; the plate is
// the session's ("" without one); a status value the car did not report is written
// as "-".

// Writes the store's snapshot and reloads the widget timelines when anything but
// updatedAt changed. Without a status nothing happens. When only updatedAt differs
// from the suite copy, that copy stays as it is and only the keychain copy is
// rewritten (when its text differs); no reload. Reports nothing.
void writeWidgetSnapshot(const AppStore& store);
// The same for a session and a fetched status, without a store.
void writeWidgetSnapshot(const std::optional<Session>& session, const VehicleStatus& status);

// The same two, awaited, keeping the caller's thread free: the snapshot is made here,
// the suite's copy is written by a job on the keychain's background lane
// (Keychain::runInOrder) and the keychain's copy is handed to the keychain's writes in
// the background (neither ever asks to unlock the keyring), and the reload is asked for
// here when the content changed. A job whose `cancel` fired before it started writes
// nothing.
QCoro::Task<> writeWidgetSnapshotAsync(const AppStore& store, CancellationToken cancel = {});
QCoro::Task<> writeWidgetSnapshotAsync(std::optional<Session> session, VehicleStatus status,
                                       CancellationToken cancel = {});
