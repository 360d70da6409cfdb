#pragma once

#include "async/cancellation.h"
#include "caraction/caraction.h"
#include "cloudcore/controlchannel.h"
#include "errors/messageerror.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <optional>

class Defaults;

// The widget car client: runs one remote command, or reads the vehicle status, from
// the credentials the app shares, without the app's session, store or pages. The
// widget, its controls and the widget-button intents use it, in either executable.
//
// Every command reads the shared credentials afresh, obtains a new control token from
// the saved PIN, sends the command on the credentials' channel, waits for the car,
// lays the commanded values over a fresh status and stores that as the widget
// snapshot, records the last result, notifies the owner and reloads the controls.
//
// Waits go through Clock::current(). Every asynchronous call takes a cancellation
// token; a cancelled wait or request ends the call with TransportError Cancelled,
// which the command flows record and notify like any other error.
namespace WidgetCarClient {

// The credentials of one command, read from the shared record.
struct Creds {
    QString sdkToken; // never empty
    QString asdId; // may be empty
    QString dtspId; // never empty
    QString vin; // never empty
    std::optional<QString> pin; // absent when none is saved
    QString phone; // never empty
    // Read from the record's raw value: exactly "asc" selects the asc channel,
    // anything else (none included) skyvane.
    ControlChannel channel = ControlChannel::skyvane;
    qint64 platform = 1;

    bool operator==(const Creds&) const = default;
};

// The client's error: one message shown to the owner unchanged. A refusal of the
// skyvane channel also carries the cloud's result code.
class Failure : public MessageError {
public:
    explicit Failure(QString message, QString code = {});
    const QString& code() const noexcept { return m_code; }

private:
    QString m_code;
};

// Status key -> the text the status shows once a command has taken effect.
using CommandedValues = QMap<QString, QString>;

// The outcome of the last command flow of this process.
struct LastResult {
    bool succeeded = false;
    std::optional<QString> message;
    bool operator==(const LastResult&) const = default;
};

// --- Credentials and status ---

// The shared credentials, read from the shared keychain record; nothing when there
// is none or it lacks the SDK token, dtspId, VIN or phone, and when the keychain could
// not be read. Never asks the owner to unlock the keyring: for work the owner did not
// start (the widget's own status refresh).
std::optional<Creds> loadCreds();
// The credentials a command runs with, read on the owner's keychain lane: they may ask
// to unlock the keyring, and the caller's thread stays free meanwhile. Throws a Failure
// saying why there are none: the keychain's message when it could not be read, else
// that the owner is not signed in (or the app has not shared the record).
QCoro::Task<Creds> commandCreds(CancellationToken cancel = {});
// The vehicle status on the credentials' channel.
QCoro::Task<QJsonObject> fetchStatus(Creds creds, CancellationToken cancel = {});
// Stores status as the widget snapshot, in suite (when given) and the keychain copy.
// Car name and plate come from the snapshot already stored; missing status values
// are written as "". Neither compares with the stored copy nor reloads anything.
void writeSnapshot(const QJsonObject& status, Defaults* suite);
// As above, for a status that was asked for at fetchStart (seconds since 1970) and may
// come late: compares and writes under the suite's lock, and drops the status when
// the stored snapshot's updatedAt is after fetchStart (a command stored a newer one
// meanwhile). Answers whether it wrote.
bool writeSnapshot(const QJsonObject& status, Defaults* suite, double fetchStart);

// --- Commands ---
// Each records its outcome, notifies and reloads the controls, then returns or
// throws: a Failure with the recorded message, or any other error unchanged.

// Runs an action: its call, its success message and the status values it commands,
// all from its row. An action no widget button runs fails with "参数待抓包，暂不可用",
// unrecorded.
QCoro::Task<> run(CarActionId action, CancellationToken cancel = {});
// Runs the toggle of a widget button (CarActions::widgetButtons()): reads the live
// status, or where the toggle allows, the stored snapshot when that cannot be read,
// and runs the action of the side it then shows. Missing credentials, and a failed
// read where the toggle has no fallback, fail as the flows do.
QCoro::Task<> toggle(QString buttonId, CancellationToken cancel = {});

// The entry points of single commands; each is run() of its action.

QCoro::Task<> lock(CancellationToken cancel = {});
QCoro::Task<> unlock(CancellationToken cancel = {});
QCoro::Task<> startEngine(CancellationToken cancel = {});
QCoro::Task<> stopEngine(CancellationToken cancel = {});
// commandValue: the skyvane windows code ("3" open, "0" close, "1" ventilate);
// position: what all four windows show afterwards ("3", "2", "1").
QCoro::Task<> setWindows(QString commandValue, QString message, QString position, CancellationToken cancel = {});
QCoro::Task<> openSunroof(CancellationToken cancel = {});
QCoro::Task<> tiltSunroof(CancellationToken cancel = {});
QCoro::Task<> closeSunroof(CancellationToken cancel = {});
QCoro::Task<> unlockTrunk(CancellationToken cancel = {});
QCoro::Task<> setSeatHeat(bool on, CancellationToken cancel = {});
QCoro::Task<> setAir(bool on, CancellationToken cancel = {});
QCoro::Task<> findCar(QString message, CommandedValues commanded, CancellationToken cancel = {});

// The toggles of the five toggle buttons, each toggle() of its button.
QCoro::Task<> toggleAir(CancellationToken cancel = {});
QCoro::Task<> toggleEngine(CancellationToken cancel = {});
QCoro::Task<> toggleWindows(CancellationToken cancel = {});
QCoro::Task<> toggleSunroof(CancellationToken cancel = {});
QCoro::Task<> toggleSeatHeat(CancellationToken cancel = {});

// The process-wide last result; every read sees one flow's whole outcome.
LastResult lastResult();
void setLastResult(LastResult result);
void clearLastResult();

// Posts a result notification, unless the owner switched them off.
void notify(const QString& message);
// Asks the ten Control Center controls to reload, in their declared order.
void reloadControls();

// --- Busy marks, last action and labels ---

// The busy map itself, its last action and their readers are WidgetSettings'
// (widgetconfig/widgetsettings.h).

// Marks id busy now, held by this process, and reloads the widget. Marks and clears,
// from this process and from the other executable, are serialised: none loses
// another's entry.
void markBusy(const QString& id);
// Removes id's mark, records the time of the last action and reloads the widget.
void clearBusy(const QString& id);

// One member of the stored widget snapshot as text; empty when there is none.
QString cachedSnapshotValue(const QString& key);

// What a toggle's button and Live Activity show: the action a tap is about to run,
// decided by the stored snapshot. Read by the button's id, which need not be its busy
// mark's; a button that is no toggle shows its id and "circle".
struct ToggleLabel {
    QString title;
    QString symbol;
    bool operator==(const ToggleLabel&) const = default;
};
ToggleLabel toggleLabel(const QString& buttonId);
// The same, decided by the members of a given snapshot (as JSON) instead of the
// stored one: what the widget shows for the snapshot of its entry.
ToggleLabel toggleLabel(const QString& buttonId, const QJsonObject& snapshot);

} // namespace WidgetCarClient
