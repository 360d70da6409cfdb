#pragma once

#include "store/checkininfo.h"
#include "store/storecheckin.h"
#include "store/storecommands.h"
#include "store/storesavedpin.h"
#include "store/storetrips.h"
#include "store/triprecord.h"

#include "async/cancellation.h"
#include "cloud/carchannel.h"
#include "cloud/session.h"
#include "errors/messageerror.h" // errorMessage(): the text a failure shows
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonObject>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

// The notice a login shows once when the keychain refused its session.
inline constexpr char kSessionNotStoredNotice[] = "登录信息未能保存到系统钥匙串，下次打开需要重新登录";
// The notice a login shows once when the keychain could not be read, and so nothing was
// written over what it holds.
inline constexpr char kSessionKeptNotice[] =
    "无法读取系统钥匙串，本次登录仅在这次运行中有效；钥匙串里原有的登录信息保持不变，留待下次能读取钥匙串时使用";

// The one observable store behind the pages: the signed-in session, the car's status
// and its refresh, login and logout. It owns three parts that pages bind to directly:
// commands() (confirmation, gate, control PIN and token, command runs and their
// feedback), trips() and checkin(); and savedPin(), the saved control PIN's one owner,
// which the gate and the settings page share. Lives on the main thread; every change of a
// published value emits its signal.
//
// Work started for the signed-in account (refreshes, verifications, command runs,
// trip loads, check-ins) is cancelled by logout and when the store is destroyed; work
// that finds itself cancelled changes nothing.
//
// The keychain is never waited for on the main thread here: the stored session is
// read after creation (see sessionRestored), and the keychain writes of login and
// logout are awaited or left to run on the owner's keychain lane, in order.
class AppStore : public QObject {
    Q_OBJECT

    // False from creation until the stored session has been read (whether or not one
    // was found); then true for good. Until then hasSession is false even when a
    // session is stored, so views that choose between the login page and the shell
    // wait for this first.
    Q_PROPERTY(bool sessionRestored READ sessionRestored NOTIFY sessionRestoredChanged)
    // The account; empty texts while signed out.
    Q_PROPERTY(bool hasSession READ hasSession NOTIFY sessionChanged)
    Q_PROPERTY(QString phone READ phone NOTIFY sessionChanged)
    Q_PROPERTY(QString vin READ vin NOTIFY sessionChanged)
    Q_PROPERTY(QString carName READ carName NOTIFY sessionChanged)
    Q_PROPERTY(QString plate READ plate NOTIFY sessionChanged)

    // The car's status; hasData is false until the first one arrived.
    Q_PROPERTY(VehicleStatus status READ status NOTIFY statusChanged)

    Q_PROPERTY(bool isLoggingIn READ isLoggingIn NOTIFY isLoggingInChanged)
    Q_PROPERTY(bool isRefreshing READ isRefreshing NOTIFY isRefreshingChanged)
    // Error texts: empty when there is none.
    Q_PROPERTY(QString loginError READ loginErrorText NOTIFY loginErrorChanged)
    Q_PROPERTY(QString refreshError READ refreshErrorText NOTIFY refreshErrorChanged)
    // Keychain::kUnreadableText when the stored session could not be read at creation
    // (a locked keyring, no Secret Service, no answer in time), which is not the same as
    // none stored; empty otherwise, and again once a login has stored its session. The
    // login page shows it. Meanwhile a login signs in for this run without writing over
    // what the keychain holds (see loginWithSmsCode).
    Q_PROPERTY(QString keychainError READ keychainError NOTIFY keychainErrorChanged)
    // A message for the owner that is shown once, then dismissed with clearNotice();
    // empty when there is none. A login whose session the keychain did not take sets
    // kSessionNotStoredNotice, or kSessionKeptNotice when the keychain could not be read
    // (the owner stays signed in for this run either way); a setting that
    // could not be saved, Settings::writeFailedText(); logout clears it.
    Q_PROPERTY(QString notice READ notice NOTIFY noticeChanged)

    Q_PROPERTY(StoreCommands* commands READ commands CONSTANT)
    Q_PROPERTY(StoreTrips* trips READ trips CONSTANT)
    Q_PROPERTY(StoreCheckin* checkin READ checkin CONSTANT)

public:
    using DoorPhase = StoreCommands::DoorPhase;
    using DoorPhaseKind = StoreCommands::DoorPhaseKind;
    using ActionRun = StoreCommands::ActionRun;
    using PendingConfirm = StoreCommands::PendingConfirm;
    using AirOrder = ::AirOrder;

    // Restores the check-in counters and starts reading the stored session without
    // waiting for it: the window's start is the owner's, so a locked keyring asks to be
    // unlocked, and the read waits for the owner's answer. Once read: with a session,
    // publishes it, repairs the shared credentials (session and saved PIN) on the owner's
    // keychain lane and starts a non-silent refresh; a keychain that could not be read
    // sets keychainError; then sessionRestored turns true.
    explicit AppStore(QObject* parent = nullptr);
    ~AppStore() override;

    // --- State ---
    bool sessionRestored() const { return m_sessionRestored; }
    const std::optional<Session>& session() const { return m_session; }
    bool hasSession() const { return m_session.has_value(); }
    QString phone() const;
    QString vin() const;
    QString carName() const;
    QString plate() const;
    // What the signed-in account's channel sends beyond the common commands; nothing
    // while signed out. Told with sessionChanged.
    ChannelCapabilities capabilities() const;

    const VehicleStatus& status() const { return m_status; }

    bool isLoggingIn() const { return m_isLoggingIn; }
    bool isRefreshing() const { return m_isRefreshing; }
    const std::optional<QString>& loginError() const { return m_loginError; }
    const std::optional<QString>& refreshError() const { return m_refreshError; }
    QString loginErrorText() const { return m_loginError.value_or(QString()); }
    QString refreshErrorText() const { return m_refreshError.value_or(QString()); }
    QString keychainError() const { return m_keychainError; }
    QString notice() const { return m_notice; }
    Q_INVOKABLE void clearNotice();

    StoreCommands* commands() const { return m_commands; }
    StoreTrips* trips() const { return m_trips; }
    StoreCheckin* checkin() const { return m_checkin; }
    StoreSavedPin* savedPin() const { return m_savedPin; }

    // --- Status ---
    // Fetches the status on the session's channel. Does nothing without a session.
    // Asked for while another refresh runs, it returns at once, and that refresh reads
    // once more when its read has ended, however many asked meanwhile (non-silent when
    // any of them was). A silent refresh never touches refreshError; a non-silent one
    // clears it first and sets it on failure. Cancellations are not shown.
    QCoro::Task<> refresh(bool silent);

    // --- Account ---
    // The SMS request's text ("验证码已发送"), or the failure's message.
    QCoro::Task<QString> requestSmsCode(QString phone);
    // Logs in, then refreshes (non-silent) and starts the daily check-in when due. A
    // session that the keychain did not take sets the notice.
    QCoro::Task<> login(QString phone, QString code);
    // Forgets the account (token, check-in counters, trips and day marks at once; the
    // stored session and the saved PIN on the owner's keychain lane, which may ask to
    // unlock the keyring, before any of its work handed over later) and cancels the
    // account's work in flight.
    Q_INVOKABLE void logout();

signals:
    void sessionRestoredChanged();
    void sessionChanged();
    void statusChanged();
    void isLoggingInChanged();
    void isRefreshingChanged();
    void loginErrorChanged();
    void refreshErrorChanged();
    void keychainErrorChanged();
    void noticeChanged();

protected:
    // Makes the store with its own commands part: tests of the gate give one whose
    // runs they watch.
    using CommandsFactory = std::function<StoreCommands*(AppStore&)>;
    AppStore(const CommandsFactory& makeCommands, QObject* parent);

private:
    friend class StoreCommands;
    friend class StoreTrips;
    friend class StoreCheckin;

    // The cloud of the signed-in car; null while signed out.
    CarChannel* channel() const { return m_channel.get(); }
    // The account's work: cancelled and replaced at logout, cancelled when the store goes.
    CancellationToken workToken() const { return m_work; }
    CancellationToken lifetimeToken() const { return m_lifetime; }

    // Reads the stored session and publishes it (creation).
    QCoro::Task<> restoreSession();

    void setSessionRestored(bool value);
    void setSession(std::optional<Session> session);
    void setStatus(VehicleStatus status);
    void setIsLoggingIn(bool value);
    void setIsRefreshing(bool value);
    void setLoginError(std::optional<QString> text);
    void setRefreshError(std::optional<QString> text);
    void setKeychainError(const QString& text);
    void setNotice(const QString& text);

    bool m_sessionRestored = false;
    std::optional<Session> m_session;
    std::unique_ptr<CarChannel> m_channel;
    VehicleStatus m_status;
    bool m_isLoggingIn = false;
    bool m_isRefreshing = false;
    // Asked for while a refresh ran: whether the read to follow is silent.
    std::optional<bool> m_refreshAgain;
    std::optional<QString> m_loginError;
    std::optional<QString> m_refreshError;
    QString m_keychainError;
    QString m_notice;

    CancellationToken m_work; // the account's work; replaced at logout
    CancellationToken m_lifetime; // cancelled when the store goes

    StoreCommands* m_commands = nullptr;
    StoreTrips* m_trips = nullptr;
    StoreCheckin* m_checkin = nullptr;
    StoreSavedPin* m_savedPin = nullptr;
};
