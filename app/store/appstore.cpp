#include "store/appstore.h"

#include "store/storeinternal.h"

#include "async/detached.h"
#include "cloud/controlpin.h"
#include "cloud/login.h"
#include "net/http.h"
#include "preferences/settings.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetreload/widgetreload.h"

#include <utility>

// --- Creation ---

AppStore::AppStore(QObject* parent) : AppStore([](AppStore& store) { return new StoreCommands(store); }, parent) { }

AppStore::AppStore(const CommandsFactory& makeCommands, QObject* parent) : QObject(parent)
{
    // Saves of the widget catalogues reload the widget too.
    static const bool reloaderSet = [] {
        setWidgetTimelineReloader(&reloadAllWidgetTimelines);
        return true;
    }();
    Q_UNUSED(reloaderSet);

    m_savedPin = new StoreSavedPin(this);
    m_commands = makeCommands(*this);
    m_commands->setParent(this);
    m_trips = new StoreTrips(*this);
    m_checkin = new StoreCheckin(*this);

    m_checkin->restore();
    // A setting the owner changed that could not be saved is told like the others.
    connect(&Settings::instance(), &Settings::writeFailed, this, &AppStore::setNotice);
    startDetached(restoreSession(), "session restore");
}

QCoro::Task<> AppStore::restoreSession()
{
    const CancellationToken lifetime = m_lifetime;
    const CancellationToken work = m_work;
    // The window's start is the owner's: a locked keyring asks to be unlocked, and the
    // start waits for the owner's answer.
    QCoro::Task<Keychain::Read<Session>> loading = readStoredSessionAsync(Keychain::Prompt::allowed, lifetime);
    const Keychain::Read<Session> read = co_await std::move(loading);
    if (lifetime.isCancelled())
        co_return; // the store is gone
    const std::optional<Session>& stored = read.value;
    // Told on the login page, unless a login meanwhile stored its session.
    if (read.isFailed() && !m_session)
        setKeychainError(QString::fromUtf8(Keychain::kUnreadableText));
    // A logout or a login that ended meanwhile has the last word.
    if (stored && !work.isCancelled() && !m_session) {
        m_channel = CarChannel::forSession(*stored);
        setSession(stored);
        startDetached(repairSharedCredentialsAsync(*stored, work), "shared credentials repair");
        startDetached(refresh(false), "first status refresh");
    }
    setSessionRestored(true);
}

AppStore::~AppStore()
{
    // The lifetime first: a login resumed by the cancelled work then sees the store going.
    m_lifetime.cancel();
    m_work.cancel();
}

// --- Session ---

QString AppStore::phone() const
{
    return m_session ? m_session->phone : QString();
}

QString AppStore::vin() const
{
    return m_session ? m_session->vin : QString();
}

QString AppStore::carName() const
{
    return m_session ? m_session->carName : QString();
}

QString AppStore::plate() const
{
    return m_session ? m_session->plate : QString();
}

ChannelCapabilities AppStore::capabilities() const
{
    return m_channel ? m_channel->capabilities() : ChannelCapabilities();
}

// --- Refresh ---

QCoro::Task<> AppStore::refresh(bool silent)
{
    if (!m_session)
        co_return;
    if (m_isRefreshing) {
        // The read under way may have gone out before what asks now (a command's
        // success): one more read follows it, shown when any of the asks was.
        m_refreshAgain = m_refreshAgain ? *m_refreshAgain && silent : silent;
        co_return;
    }
    setIsRefreshing(true);

    const CancellationToken work = m_work;
    for (;;) {
        if (!silent)
            setRefreshError(std::nullopt);
        std::optional<QJsonObject> status;
        std::optional<QString> failure;
        try {
            status = co_await m_channel->fetchStatus(work);
        } catch (const std::exception& e) {
            if (!isCancellation(e))
                failure = errorMessage(e);
        }
        if (work.isCancelled())
            co_return; // logged out or gone: nothing changes

        if (status)
            setStatus(VehicleStatus::fromJson(*status));
        else if (!silent && failure)
            setRefreshError(failure);
        if (!m_refreshAgain)
            break;
        silent = *std::exchange(m_refreshAgain, std::nullopt);
    }
    setIsRefreshing(false);
}

// --- Account ---

QCoro::Task<QString> AppStore::requestSmsCode(QString phone)
{
    QString text;
    try {
        text = co_await sendSmsCode(std::move(phone), m_lifetime);
    } catch (const std::exception& e) {
        text = errorMessage(e);
    }
    co_return text;
}

QCoro::Task<> AppStore::login(QString phone, QString code)
{
    setIsLoggingIn(true);
    setLoginError(std::nullopt);

    const CancellationToken lifetime = m_lifetime;
    std::optional<LoginResult> result;
    QString failure;
    try {
        result = co_await loginWithSmsCode(std::move(phone), std::move(code), lifetime);
    } catch (const std::exception& e) {
        failure = errorMessage(e);
    }
    if (lifetime.isCancelled())
        co_return;
    if (!result) {
        setLoginError(failure);
        setIsLoggingIn(false);
        co_return;
    }

    m_channel = CarChannel::forSession(result->session);
    setSession(std::move(result->session));
    if (result->earlier == Keychain::Outcome::failed)
        setNotice(QString::fromUtf8(kSessionKeptNotice));
    else if (result->stored != Keychain::Outcome::found)
        setNotice(QString::fromUtf8(kSessionNotStoredNotice));
    else
        setKeychainError(QString());
    const CancellationToken work = m_work;
    co_await refresh(false);
    if (lifetime.isCancelled())
        co_return;
    if (!work.isCancelled())
        m_checkin->autoCheckin();
    setIsLoggingIn(false);
}

void AppStore::logout()
{
    // Handed over now, in this order: keychain work asked for later (a next login's
    // save) comes after them.
    startDetached(clearStoredSessionAsync(Keychain::Prompt::allowed), "stored session removal");
    m_savedPin->remove(); // runs on by itself

    // The account's work in flight ends without changing anything; what it would have
    // reset on its way out is reset here.
    m_work.cancel();
    m_work = CancellationToken();
    m_refreshAgain.reset();
    setIsRefreshing(false);
    m_commands->forgetAccount();

    setSession(std::nullopt);
    m_channel.reset();
    setStatus(VehicleStatus());
    m_checkin->forgetAccount();
    m_trips->forgetAccount();
    setNotice(QString());
}

void AppStore::clearNotice()
{
    setNotice(QString());
}

// --- Setters ---

void AppStore::setSessionRestored(bool value)
{
    storeinternal::assignAndNotify(this, m_sessionRestored, value, &AppStore::sessionRestoredChanged);
}

void AppStore::setSession(std::optional<Session> session)
{
    storeinternal::assignAndNotify(this, m_session, std::move(session), &AppStore::sessionChanged);
}

void AppStore::setStatus(VehicleStatus status)
{
    storeinternal::assignAndNotify(this, m_status, std::move(status), &AppStore::statusChanged);
}

void AppStore::setIsLoggingIn(bool value)
{
    storeinternal::assignAndNotify(this, m_isLoggingIn, value, &AppStore::isLoggingInChanged);
}

void AppStore::setIsRefreshing(bool value)
{
    storeinternal::assignAndNotify(this, m_isRefreshing, value, &AppStore::isRefreshingChanged);
}

void AppStore::setLoginError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_loginError, std::move(text), &AppStore::loginErrorChanged);
}

void AppStore::setRefreshError(std::optional<QString> text)
{
    storeinternal::assignAndNotify(this, m_refreshError, std::move(text), &AppStore::refreshErrorChanged);
}

void AppStore::setKeychainError(const QString& text)
{
    storeinternal::assignAndNotify(this, m_keychainError, text, &AppStore::keychainErrorChanged);
}

void AppStore::setNotice(const QString& text)
{
    storeinternal::assignAndNotify(this, m_notice, text, &AppStore::noticeChanged);
}
