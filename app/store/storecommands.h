#pragma once

#include "cloud/carchannel.h"

#include "async/cancellation.h"
#include "caraction/caraction.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

class AppStore;

// The road of every remote action: the owner's confirmation, the gate, the control
// PIN and token, the run on the session's channel and its feedback. Part of AppStore,
// which creates it once; lives on the main thread.
//
// The requests are the public road: with the controlConfirm setting on they wait for
// confirmPending(), then startAction() builds the action's run and hands it to the
// gate, which refuses while signed out or while a command runs, runs it while the
// control token is valid, and otherwise keeps it waiting while the saved PIN is read
// (on the keychain's thread: the gate stays shut meanwhile, so a second tap starts
// nothing) and verified, or the PIN sheet asks for one. While the sheet asks, the
// waiting action stays the one it asks for: another that reaches the gate meanwhile is
// dropped. Work started for the signed-in account ends without changing anything once
// the account signs out or the store goes.
class StoreCommands : public QObject {
    Q_OBJECT

    Q_PROPERTY(DoorPhaseKind doorPhaseKind READ doorPhaseKind NOTIFY doorPhaseChanged)
    Q_PROPERTY(QString doorPhaseText READ doorPhaseText NOTIFY doorPhaseChanged)
    Q_PROPERTY(bool pinSheetPresented READ pinSheetPresented WRITE setPinSheetPresented NOTIFY pinSheetPresentedChanged)
    Q_PROPERTY(QString pinError READ pinErrorText NOTIFY pinErrorChanged)
    Q_PROPERTY(bool pinVerifying READ pinVerifying NOTIFY pinVerifyingChanged)
    Q_PROPERTY(bool pinVerified READ pinVerified NOTIFY pinVerifiedChanged)
    Q_PROPERTY(bool hasPendingConfirm READ hasPendingConfirm NOTIFY pendingConfirmChanged)
    Q_PROPERTY(QString pendingConfirmName READ pendingConfirmName NOTIFY pendingConfirmChanged)
    Q_PROPERTY(QString pendingConfirmId READ pendingConfirmId NOTIFY pendingConfirmChanged)

public:
    enum class DoorPhaseKind { Running, Success, Failed, Idle };
    Q_ENUM(DoorPhaseKind)

    // The feedback of the current command. Only Running blocks new commands.
    struct DoorPhase {
        DoorPhaseKind kind = DoorPhaseKind::Idle;
        QString text; // empty for Idle

        static DoorPhase running(QString text) { return {DoorPhaseKind::Running, std::move(text)}; }
        static DoorPhase success(QString text) { return {DoorPhaseKind::Success, std::move(text)}; }
        static DoorPhase failed(QString text) { return {DoorPhaseKind::Failed, std::move(text)}; }
        static DoorPhase idle() { return {}; }

        bool operator==(const DoorPhase& other) const
        {
            return kind == other.kind && (kind == DoorPhaseKind::Idle || text == other.text);
        }
    };

    // A request waiting for confirmation; run() starts it (nothing once the store is gone).
    struct PendingConfirm {
        QUuid id;
        QString name;
        std::function<void()> run;
    };

    // A remote action as it leaves the gate or waits for a control token: the action,
    // and for a climate action the orders it sends, built from the vehicle status when
    // the action was started (after its confirmation).
    struct ActionRun {
        CarActionId action = CarActionId::lock;
        QList<AirOrder> orders = {};

        bool operator==(const ActionRun&) const = default;
    };

    // What a run is called in its texts: its action's label, with the temperature of a
    // setTemperature run; empty for the actions whose runs have texts of their own.
    static QString runLabel(const ActionRun& run);

    // How the outcome of a command shows (seconds).
    static constexpr double successHold = 2.5;
    static constexpr double failureHold = 4;

    // --- State ---
    const DoorPhase& doorPhase() const { return m_doorPhase; }
    DoorPhaseKind doorPhaseKind() const { return m_doorPhase.kind; }
    QString doorPhaseText() const { return m_doorPhase.text; }
    bool pinSheetPresented() const { return m_pinSheetPresented; }
    // The shell binds the PIN sheet to this; the sheet's dismissal calls cancelPending().
    void setPinSheetPresented(bool presented);
    const std::optional<QString>& pinError() const { return m_pinError; }
    QString pinErrorText() const { return m_pinError.value_or(QString()); }
    bool pinVerifying() const { return m_pinVerifying; }
    bool pinVerified() const { return m_pinVerified; }
    const std::optional<PendingConfirm>& pendingConfirm() const { return m_pendingConfirm; }
    bool hasPendingConfirm() const { return m_pendingConfirm.has_value(); }
    QString pendingConfirmName() const { return m_pendingConfirm ? m_pendingConfirm->name : QString(); }
    // Tells one request from the next, as a card shows it; empty when none waits.
    QString pendingConfirmId() const { return m_pendingConfirm ? m_pendingConfirm->id.toString() : QString(); }
    // The action waiting for a control token, if any.
    const std::optional<ActionRun>& pendingRun() const { return m_pendingRun; }
    // True while the token is within its lifetime; otherwise clears pinVerified.
    bool isControlTokenValid();

    // --- Requests: with the controlConfirm setting on they wait for confirmPending() ---
    // Asks under the action's confirmation name, then starts it; with alwaysConfirm it
    // asks whatever the setting: actions that arrive from outside the app (links)
    // always wait for the owner.
    void requestAction(CarActionId action, bool alwaysConfirm = false);
    // The A/C action the status calls for: named by the status now, built by the
    // status when it starts.
    void requestAirConditionerToggle();
    // One A/C order with the temperature as "%.1f"; never asks for confirmation.
    void setTemperature(double temperature);

    // Runs the confirmed request.
    Q_INVOKABLE void confirmPending();
    // The card's confirm: runs the request only while it is the one the card showed
    // (its pendingConfirmId, as the screen showed it when the owner pressed). A newer
    // request that replaced it meanwhile keeps waiting for its own card; an empty id
    // (the card not on screen yet) runs nothing.
    Q_INVOKABLE void confirmShown(const QString& id);
    // The confirmation card's cancel.
    Q_INVOKABLE void dismissPendingConfirm();

    // --- The gate: the one way a command starts ---
    // Builds the action's run (a climate action's orders from the status now) and
    // hands it to the gate.
    void startAction(CarActionId action);

    // --- Control PIN ---
    // Verifies a 4-8 digit PIN (typed in the sheet, or the saved one), keeps the token
    // and runs the waiting command.
    QCoro::Task<> verifyPin(QString pin, bool fromSaved);

    // --- Feedback ---
    // Publishes phase and returns to idle after hold seconds unless a newer phase
    // was published meanwhile.
    void setDoorPhase(const DoorPhase& phase, double holdSeconds);
    Q_INVOKABLE void setDoorPhase(StoreCommands::DoorPhaseKind kind, const QString& text, double holdSeconds);
    // A failed command run: its message as a failed phase for 4 s; a cancellation
    // returns to idle without a message.
    void handleCommandError(const std::exception& error);
    // Drops the waiting command and closes the PIN sheet.
    Q_INVOKABLE void cancelPending();

signals:
    void doorPhaseChanged();
    void pinSheetPresentedChanged();
    void pinErrorChanged();
    void pinVerifyingChanged();
    void pinVerifiedChanged();
    void pendingConfirmChanged();
    // A command's run ended: succeeded when it published its success, false for a
    // failure or an error. A run that logout or the store's end cut short, and a
    // request that never passed the gate, report nothing.
    void commandFinished(const StoreCommands::ActionRun& run, bool succeeded);

protected:
    friend class AppStore;
    explicit StoreCommands(AppStore& store);

    // The run of an action that passed the gate or was replayed after a verification:
    // publishRunning() first, then the action on the session's channel, then
    // setDoorPhase() or handleCommandError(); work stops once workToken() is cancelled.
    // Climate orders go one after the other, the first failure ending the run. Does
    // nothing without a session. Virtual so that tests of the gate can see which
    // action reached it, whatever the channel does with it.
    virtual QCoro::Task<> runAction(ActionRun run);
    // Publishes a running phase; it stays until the run publishes its outcome.
    void publishRunning(const QString& text);
    const std::optional<QString>& jtwToken() const { return m_jtwToken; }
    CancellationToken workToken() const;
    AppStore& store() const { return m_store; }

private:
    // Forgets the account's commands, PIN state and token (logout).
    void forgetAccount();

    void request(const QString& name, bool alwaysConfirm, std::function<void(StoreCommands&)> action);
    void gate(ActionRun run);
    // The gate's second half: the saved PIN, read on the keychain's thread, verified;
    // without one, the PIN sheet.
    QCoro::Task<> gateWithSavedPin(ActionRun run);
    bool commandBusy() const;
    // Runs the action, marked busy until it publishes its first phase or ends.
    QCoro::Task<> runGated(ActionRun run);
    QCoro::Task<> resetDoorPhaseAfter(qint64 stamp, qint64 holdMs);

    // The A/C action the status calls for: off while the A/C runs, else on.
    CarActionId airConditionerToggle() const;
    // The climate orders of an action, from the status now.
    QList<AirOrder> climateOrders(const CarAction& action) const;
    AirOrder makeSeatOrder(VehicleStatus::Seat seat, bool on) const;

    void setDoorPhaseValue(const DoorPhase& phase);
    void setPinError(std::optional<QString> text);
    void setPinVerifying(bool value);
    void setPinVerified(bool value);
    void setPendingConfirm(std::optional<PendingConfirm> confirm);

    AppStore& m_store;
    DoorPhase m_doorPhase;
    bool m_pinSheetPresented = false;
    std::optional<QString> m_pinError;
    bool m_pinVerifying = false;
    bool m_pinVerified = false;
    std::optional<QString> m_jtwToken;
    std::optional<QDateTime> m_jtwUntil;
    // The one action that waits for a control token; a new one replaces it unless the
    // PIN sheet asks for it.
    std::optional<ActionRun> m_pendingRun;
    std::optional<PendingConfirm> m_pendingConfirm;
    qint64 m_doorPhaseStamp = 0;
    // Set when the gate starts a run, cleared by the run's first phase (or its end):
    // a second request cannot slip through before the run publishes "running".
    bool m_runStarting = false;
    quint64 m_runGeneration = 0;
    // Set while the gate reads the saved PIN: the gate stays shut meanwhile.
    bool m_pinLoading = false;
};
