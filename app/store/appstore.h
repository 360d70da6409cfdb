#pragma once

#include "store/checkininfo.h"
#include "store/triprecord.h"

#include "async/cancellation.h"
#include "cloud/session.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

// True for a cancelled task or request; such an ending is never shown.
bool isCancellation(const std::exception& error);
// The text a failure shows: the message of an APIError or TransportError.
QString errorMessage(const std::exception& error);

// One raw trip of the cloud as a TripRecord; nothing when its start time is empty.
// Texts are taken as strings, numbers as their decimal text, anything else as "";
// mileage and fuel that do not parse are 0; a track element counts only when both
// its coordinates parse.
std::optional<TripRecord> parseTripRecord(const QJsonObject& trip);
// The raw trips of one day ("yyyy-MM-dd") on the session's channel.
QCoro::Task<QList<QJsonObject>> fetchTripItems(Session session, QString day, CancellationToken cancel = {});
// Whether the day has a trip that parseTripRecord keeps: the day text and the answer.
// Never fails: any failure answers false.
QCoro::Task<QPair<QString, bool>> dayHasTrips(Session session, QString day, CancellationToken cancel = {});

// The one observable store behind the pages: the signed-in session, the vehicle
// status and its refresh, login and logout, the control PIN and token, and the road
// of every remote command (confirmation, gate, waiting for a token, feedback).
// Lives on the main thread; every change of a published value emits its signal.
//
// Work started for the signed-in account (refreshes, verifications, command runs,
// trip loads, check-ins) is cancelled by logout and when the store is destroyed; work that finds itself
// cancelled changes nothing.
class AppStore : public QObject {
    Q_OBJECT

    // The account; empty texts while signed out.
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY sessionChanged)
    Q_PROPERTY(QString vin READ vin NOTIFY sessionChanged)
    Q_PROPERTY(QString carName READ carName NOTIFY sessionChanged)
    Q_PROPERTY(QString plate READ plate NOTIFY sessionChanged)
    Q_PROPERTY(bool isAscChannel READ isAscChannel NOTIFY sessionChanged)

    // The vehicle status and what the pages read from it.
    Q_PROPERTY(bool hasCondition READ hasCondition NOTIFY conditionChanged)
    Q_PROPERTY(QVariantMap condition READ conditionMap NOTIFY conditionChanged)
    Q_PROPERTY(bool isAnyWindowOpen READ isAnyWindowOpen NOTIFY conditionChanged)
    Q_PROPERTY(bool isAnyWindowVented READ isAnyWindowVented NOTIFY conditionChanged)
    Q_PROPERTY(bool isAnyWindowFullyOpen READ isAnyWindowFullyOpen NOTIFY conditionChanged)
    Q_PROPERTY(bool isDriverSeatVentOn READ isDriverSeatVentOn NOTIFY conditionChanged)
    Q_PROPERTY(bool isDriverSeatHeatOn READ isDriverSeatHeatOn NOTIFY conditionChanged)
    Q_PROPERTY(bool isPassengerSeatHeatOn READ isPassengerSeatHeatOn NOTIFY conditionChanged)
    Q_PROPERTY(QString currentTemperatureText READ currentTemperatureText NOTIFY conditionChanged)
    // {latitude, longitude} in degrees, undefined when the status has no usable position.
    Q_PROPERTY(QVariant carCoordinate READ carCoordinateValue NOTIFY conditionChanged)

    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY isLoggingInChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    // Error texts: empty when there is none.
    Q_PROPERTY(QString loginError READ loginErrorText NOTIFY loginErrorChanged)
    Q_PROPERTY(QString refreshError READ refreshErrorText NOTIFY refreshErrorChanged)

    // Feedback of the current command.
    Q_PROPERTY(DoorPhaseKind doorPhaseKind READ doorPhaseKind NOTIFY doorPhaseChanged)
    Q_PROPERTY(QString doorPhaseText READ doorPhaseText NOTIFY doorPhaseChanged)

    // The daily check-in; points and streak are undefined when unknown.
    Q_PROPERTY(CheckinInfo::Phase checkinPhase READ checkinPhase NOTIFY checkinChanged)
    Q_PROPERTY(QVariant checkinPoints READ checkinPoints NOTIFY checkinChanged)
    Q_PROPERTY(QVariant checkinStreak READ checkinStreak NOTIFY checkinChanged)
    Q_PROPERTY(QString checkinMessage READ checkinMessage NOTIFY checkinChanged)

    // Trips of the day last asked for; the error text is empty when there is none,
    // the day undefined before the first load. Marks: day text -> has trips.
    Q_PROPERTY(bool tripsLoading READ tripsLoading NOTIFY tripsLoadingChanged)
    Q_PROPERTY(QString tripsError READ tripsErrorText NOTIFY tripsErrorChanged)
    Q_PROPERTY(QVariant tripsDay READ tripsDayValue NOTIFY tripsDayChanged)
    Q_PROPERTY(QVariantMap tripDayMarks READ tripDayMarksMap NOTIFY tripDayMarksChanged)

    // The PIN sheet, its error line and the verification.
    Q_PROPERTY(bool pinSheetPresented READ pinSheetPresented WRITE setPinSheetPresented NOTIFY pinSheetPresentedChanged)
    Q_PROPERTY(QString pinError READ pinErrorText NOTIFY pinErrorChanged)
    Q_PROPERTY(bool pinVerifying READ pinVerifying NOTIFY pinVerifyingChanged)
    Q_PROPERTY(bool pinVerified READ pinVerified NOTIFY pinVerifiedChanged)

    // The request waiting for the owner's confirmation.
    Q_PROPERTY(bool hasPendingConfirm READ hasPendingConfirm NOTIFY pendingConfirmChanged)
    Q_PROPERTY(QString pendingConfirmName READ pendingConfirmName NOTIFY pendingConfirmChanged)

public:
    enum class DoorPhaseKind { Running, Success, Failed, Idle };
    Q_ENUM(DoorPhaseKind)

    enum class WindowAction { Ventilate, Close, Open };
    Q_ENUM(WindowAction)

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

    // One climate order. With a seat key it is a seat order.
    struct AirOrder {
        bool on = false;
        QString temperature; // "%.1f" degrees, or "0"
        std::optional<QString> seatKey;
        std::optional<QString> seatValue; // "2" on, "0" off
        QList<QPair<QString, QString>> ascExtra; // sent on the asc channel only

        bool operator==(const AirOrder&) const = default;
    };

    // A request waiting for confirmation; run() starts it (nothing once the store is gone).
    struct PendingConfirm {
        QUuid id;
        QString name;
        std::function<void()> run;
    };

    // A remote command as it leaves the gate or waits for a control token.
    struct Command {
        enum class Kind { lock, engine, window, sunroof, airOrders, findCar, trunk };
        Kind kind = Kind::lock;
        bool on = false; // lock: lock, else unlock; engine: start, else stop
        WindowAction window = WindowAction::Close; // window
        QString op; // sunroof: the operation code
        QString name; // sunroof: the display name; airOrders: the label
        QList<AirOrder> orders; // airOrders

        static Command lock(bool lock);
        static Command engine(bool start);
        static Command windows(WindowAction action);
        static Command sunroof(QString op, QString name);
        static Command air(QList<AirOrder> orders, QString label);
        static Command findCar();
        static Command trunk();

        bool operator==(const Command&) const = default;
    };

    struct Coordinate {
        double latitude = 0;
        double longitude = 0;
    };

    // Restores the stored session and the check-in counters; with a session, shares
    // its credentials and the saved PIN and starts a non-silent refresh.
    explicit AppStore(QObject* parent = nullptr);
    ~AppStore() override;

    // --- State ---
    const std::optional<Session>& session() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }
    QString phone() const;
    QString vin() const;
    QString carName() const;
    QString plate() const;
    bool isAscChannel() const;

    const std::optional<QJsonObject>& condition() const { return m_condition; }
    bool hasCondition() const { return m_condition.has_value(); }
    QVariantMap conditionMap() const;
    // The status value of key as text (statusValueText); "-" without a status.
    Q_INVOKABLE QString conditionValue(const QString& key) const;
    bool isAnyWindowOpen() const;
    bool isAnyWindowVented() const;
    bool isAnyWindowFullyOpen() const;
    bool isDriverSeatVentOn() const;
    bool isDriverSeatHeatOn() const;
    bool isPassengerSeatHeatOn() const;
    // The A/C set temperature as "%.1f"; "20.0" when unknown.
    QString currentTemperatureText() const;
    std::optional<Coordinate> carCoordinate() const;
    QVariant carCoordinateValue() const;

    bool isLoggingIn() const { return m_isLoggingIn; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString>& loginError() const { return m_loginError; }
    const std::optional<QString>& refreshError() const { return m_refreshError; }
    QString loginErrorText() const { return m_loginError.value_or(QString()); }
    QString refreshErrorText() const { return m_refreshError.value_or(QString()); }

    const DoorPhase& doorPhase() const { return m_doorPhase; }
    DoorPhaseKind doorPhaseKind() const { return m_doorPhase.kind; }
    QString doorPhaseText() const { return m_doorPhase.text; }

    const CheckinInfo& checkin() const { return m_checkin; }
    CheckinInfo::Phase checkinPhase() const { return m_checkin.phase; }
    QVariant checkinPoints() const;
    QVariant checkinStreak() const;
    QString checkinMessage() const { return m_checkin.message.value_or(QString()); }

    bool checkinRunning() const { return m_checkinRunning; }

    const QList<TripRecord>& trips() const { return m_trips; }
    bool tripsLoading() const { return m_tripsLoading; }
    const std::optional<QString>& tripsError() const { return m_tripsError; }
    QString tripsErrorText() const { return m_tripsError.value_or(QString()); }
    const std::optional<QDate>& tripsDay() const { return m_tripsDay; }
    QVariant tripsDayValue() const { return m_tripsDay ? QVariant(*m_tripsDay) : QVariant(); }
    const QMap<QString, bool>& tripDayMarks() const { return m_tripDayMarks; }
    QVariantMap tripDayMarksMap() const;

    bool pinSheetPresented() const { return m_pinSheetPresented; }
    void setPinSheetPresented(bool presented);
    const std::optional<QString>& pinError() const { return m_pinError; }
    QString pinErrorText() const { return m_pinError.value_or(QString()); }
    bool pinVerifying() const { return m_pinVerifying; }
    bool pinVerified() const { return m_pinVerified; }

    const std::optional<PendingConfirm>& pendingConfirm() const { return m_pendingConfirm; }
    bool hasPendingConfirm() const { return m_pendingConfirm.has_value(); }
    QString pendingConfirmName() const;
    // The command waiting for a control token, if any.
    const std::optional<Command>& pendingCommand() const { return m_pendingCommand; }

    // --- Status ---
    // Fetches the status on the session's channel. Does nothing without a session or
    // while another refresh runs. A silent refresh never touches refreshError; a
    // non-silent one clears it first and sets it on failure. Cancellations are not shown.
    QCoro::Task<> refresh(bool silent);

    // --- Account ---
    // The SMS request's text ("验证码已发送"), or the failure's message.
    QCoro::Task<QString> requestSmsCode(QString phone);
    // Logs in, then refreshes (non-silent) and starts the daily check-in when due.
    QCoro::Task<> login(QString phone, QString code);
    // Forgets the account (stored session, saved PIN, token, check-in counters, trips
    // and day marks) and cancels the account's work in flight.
    Q_INVOKABLE void logout();

    // --- Trips ---
    // Loads the trips of day (in the local time zone) into trips(), in the cloud's
    // order; marks the day. A failure empties trips() and shows its message, a
    // cancellation included. Does nothing without a session.
    QCoro::Task<> loadTrips(QDate day);
    // Marks the days of day's week (Monday first) that are not marked yet and not
    // after today, all queried at once and applied together; a failed day is marked
    // false. Does nothing without a session.
    QCoro::Task<> loadWeekTripMarks(QDate day);

    // --- Daily check-in ("checkin.*" in the standard settings) ---
    // Checks in when due: not when today is the stored success day (then the phase is
    // signed), nor within 1800 s after a failed check-in.
    Q_INVOKABLE virtual void autoCheckin();
    // The check-in button: checks in unless one runs, ignoring the day and the wait.
    Q_INVOKABLE void checkInNow();
    // The check-in run: status, then the submission unless today is done.
    QCoro::Task<> performCheckin();
    // Asks for the status without checking in; nothing while a check-in runs.
    QCoro::Task<> refreshCheckinStatus();

    // --- Control PIN and token ---
    // Verifies a 4-8 digit PIN (typed in the sheet, or the saved one), keeps the token
    // and runs the waiting command.
    QCoro::Task<> verifyPin(QString pin, bool fromSaved);
    // True while the token is within its lifetime; otherwise clears pinVerified.
    bool isControlTokenValid();

    // --- Requests: with "app.controlConfirm" on they wait for confirmPending() ---
    Q_INVOKABLE void requestLock(bool lock);
    Q_INVOKABLE void requestEngine(bool start);
    Q_INVOKABLE void requestFindCar();
    Q_INVOKABLE void requestTrunk();
    Q_INVOKABLE void requestWindows(AppStore::WindowAction action);
    Q_INVOKABLE void requestSunroof(const QString& op, const QString& name);
    Q_INVOKABLE void requestSeatHeat(bool on);
    Q_INVOKABLE void requestSeatOption(const QString& key, bool on, const QString& label);
    Q_INVOKABLE void requestFrontDefrost(bool on);
    Q_INVOKABLE void requestAirPurifier(bool on);
    Q_INVOKABLE void requestAirConditionerToggle();
    // Never asks for confirmation.
    Q_INVOKABLE void setTemperature(double temperature);
    void requestConfirmed(const QString& name, std::function<void(AppStore&)> action);

    // Runs the confirmed request.
    Q_INVOKABLE void confirmPending();
    // The confirmation card's cancel.
    Q_INVOKABLE void dismissPendingConfirm();

    // --- Climate order builders (read the status when they run) ---
    void toggleAirConditioner();
    void frontDefrost(bool on);
    void airPurifier(bool on);
    void seatHeat(bool on);
    void seatOption(const QString& key, bool on, const QString& label);
    AirOrder makeSeatOrder(const QString& key, bool on) const;

    // --- The gate: the only way a command starts ---
    void lockCommand(bool lock);
    void engineCommand(bool start);
    void windowCommand(WindowAction action);
    void findCarCommand();
    void trunkCommand();
    void sunroofCommand(const QString& op, const QString& name);
    void airCommand(QList<AirOrder> orders, const QString& label);

    // --- Feedback ---
    // Publishes phase and returns to idle after hold seconds unless a newer phase
    // was published meanwhile.
    void setDoorPhase(const DoorPhase& phase, double holdSeconds);
    Q_INVOKABLE void setDoorPhase(AppStore::DoorPhaseKind kind, const QString& text, double holdSeconds);
    // A failed command run: its message as a failed phase for 4 s; a cancellation
    // returns to idle without a message.
    void handleCommandError(const std::exception& error);
    // Drops the waiting command and closes the PIN sheet.
    Q_INVOKABLE void cancelPending();

signals:
    void sessionChanged();
    void conditionChanged();
    void isLoggingInChanged();
    void isRefreshingChanged();
    void loginErrorChanged();
    void refreshErrorChanged();
    void doorPhaseChanged();
    void checkinChanged();
    void tripsChanged();
    void tripsLoadingChanged();
    void tripsErrorChanged();
    void tripsDayChanged();
    void tripDayMarksChanged();
    void pinSheetPresentedChanged();
    void pinErrorChanged();
    void pinVerifyingChanged();
    void pinVerifiedChanged();
    void pendingConfirmChanged();

protected:
    // The run of a command that passed the gate or was replayed after a verification:
    // publishRunning() first, then the command on the session's channel, then
    // setDoorPhase() or handleCommandError(); work stops once workToken() is cancelled.
    // Does nothing without a session. Virtual so that tests of the gate can see which
    // command reached it, whatever the channel does with it.
    virtual QCoro::Task<> runCommand(Command command);
    // Publishes a running phase; it stays until the run publishes its outcome.
    void publishRunning(const QString& text);
    const std::optional<QString>& jtwToken() const { return m_jtwToken; }
    CancellationToken workToken() const { return m_work; }

private:
    // Runs the command, marked busy until it publishes its first phase or ends.
    QCoro::Task<> runGated(Command command);

    // The runs. On skyvane a command answers a seq whose result is asked for every
    // 2 s, at most ten times; on asc the cloud client waits for the car itself. A
    // success shows for 2.5 s, a failure for 4 s.
    QCoro::Task<> runLock(bool lock);
    QCoro::Task<> runEngine(bool start);
    QCoro::Task<> runWindow(WindowAction action);
    QCoro::Task<> runSunroof(QString op, QString name);
    QCoro::Task<> runFindCar();
    QCoro::Task<> runTrunk();
    // The orders one after the other, each only once the previous one is done; the
    // first failure ends the run.
    QCoro::Task<> runAirOrders(QList<AirOrder> orders, QString label);

    using SkyvaneSend = std::function<QCoro::Task<QString>(Session, CancellationToken)>;
    using AscWatchedSend = std::function<QCoro::Task<QJsonObject>(Session, std::optional<QString>, CancellationToken)>;
    using AscAcceptedSend = std::function<QCoro::Task<>(Session, std::optional<QString>, CancellationToken)>;
    // Lock, engine, windows, sunroof: the skyvane result polled (lockRule: only
    // status 0 ends the polling early), or the status the asc command answers.
    QCoro::Task<> runWatched(QString label, bool lockRule, SkyvaneSend skyvane, AscWatchedSend asc);
    // Find car and trunk: done once the cloud accepted the command.
    QCoro::Task<> runAccepted(QString runningText, QString successText, bool refreshAfter, SkyvaneSend skyvane,
                              AscAcceptedSend asc);
    QCoro::Task<> resetDoorPhaseAfter(qint64 stamp, qint64 holdMs);
    void gate(Command command);
    void request(const QString& name, std::function<void(AppStore&)> action);
    bool commandBusy() const;

    void setSession(std::optional<Session> session);
    void setCondition(std::optional<QJsonObject> condition);
    void setIsLoggingIn(bool value);
    void setIsRefreshing(bool value);
    void setLoginError(std::optional<QString> text);
    void setRefreshError(std::optional<QString> text);
    void setDoorPhaseValue(const DoorPhase& phase);
    void setCheckin(const CheckinInfo& info);
    void setTrips(QList<TripRecord> trips);
    void setTripsLoading(bool value);
    void setTripsError(std::optional<QString> text);
    void setTripsDay(std::optional<QDate> day);
    void setTripDayMarks(QMap<QString, bool> marks);
    // Check-in helpers: counts present go into the store and their settings; a
    // failure stamps "checkin.lastAttempt" and shows the text.
    void storeCheckinCounts(std::optional<qint64> points, std::optional<qint64> streak);
    void recordCheckinFailure(const QString& message);
    void markCheckinSigned(bool clearMessage);
    void setPinError(std::optional<QString> text);
    void setPinVerifying(bool value);
    void setPinVerified(bool value);
    void setPendingConfirm(std::optional<PendingConfirm> confirm);

    std::optional<Session> m_session;
    std::optional<QJsonObject> m_condition;
    bool m_isLoggingIn = false;
    bool m_isRefreshing = false;
    std::optional<QString> m_loginError;
    std::optional<QString> m_refreshError;
    DoorPhase m_doorPhase;
    CheckinInfo m_checkin;
    bool m_checkinRunning = false;
    QList<TripRecord> m_trips;
    bool m_tripsLoading = false;
    std::optional<QString> m_tripsError;
    std::optional<QDate> m_tripsDay;
    QMap<QString, bool> m_tripDayMarks;
    bool m_pinSheetPresented = false;
    std::optional<QString> m_pinError;
    bool m_pinVerifying = false;
    bool m_pinVerified = false;
    std::optional<QString> m_jtwToken;
    std::optional<QDateTime> m_jtwUntil;
    // The one command that waits for a control token; a new one replaces it.
    std::optional<Command> m_pendingCommand;
    std::optional<PendingConfirm> m_pendingConfirm;
    qint64 m_doorPhaseStamp = 0;
    // Set when the gate starts a run, cleared by the run's first phase (or its end):
    // a second request cannot slip through before the run publishes "running".
    bool m_runStarting = false;
    quint64 m_runGeneration = 0;

    CancellationToken m_work; // the account's work; replaced at logout
    CancellationToken m_lifetime; // cancelled when the store goes
};
