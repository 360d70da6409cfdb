/*
 * Fetches the announced build, compares it with the running one and publishes the result through
 * availableChanged. The manual and the automatic path both store the check time before they fetch,
 * so a manual check also postpones the next automatic one. Both end in newerThanRunning() and
 * setAvailable(), but only check() drives the checking flag and returns an outcome.
 */
#include "shell/account/updatechecker.h"

#include "buildinfo/buildinfo.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloud/login.h"
#include "cloudcore/numbers.h"
#include "defaults/defaults.h"

#include <utility>

UpdateChecker::UpdateChecker(QObject* parent) : QObject(parent) { }

UpdateChecker::~UpdateChecker()
{
    // A check suspended in its fetch tests its copy of this token on resuming and returns before
    // it touches the destroyed object.
    m_lifetime.cancel();
}

UpdateChecker& UpdateChecker::shared()
{
    // Made once, on first use, and kept for the rest of the run.
    static UpdateChecker* const checker = new UpdateChecker(nullptr);
    return *checker;
}

UpdateChecker* UpdateChecker::create(QQmlEngine*, QJSEngine*)
{
    UpdateChecker* checker = &shared();
    // Without this a QML engine could delete the object that the whole process shares.
    QJSEngine::setObjectOwnership(checker, QJSEngine::CppOwnership);
    return checker;
}

qint64 UpdateChecker::currentBuild()
{
    return buildNumber(BuildInfo::buildNumberText());
}

qint64 UpdateChecker::buildNumber(const QString& text)
{
    return parseDecimalInteger(text).value_or(0);
}

double UpdateChecker::nowSeconds()
{
    return double(Clock::current().now().toMSecsSinceEpoch()) / 1000.0;
}

void UpdateChecker::storeCheckTime(double seconds)
{
    // Unwritten, the next activation simply checks again.
    Defaults::standard().setValue(QString::fromLatin1(lastCheckKey), seconds);
}

std::optional<UpdateChecker::Info> UpdateChecker::newerThanRunning(qint64 build, QString notes, QString url)
{
    // An equal build is not newer: running 120, a published 120 gives nothing and 121 gives an
    // Info.
    if (currentBuild() >= build)
        return std::nullopt;
    return Info{build, std::move(notes), std::move(url)};
}

QCoro::Task<UpdateChecker::Outcome> UpdateChecker::check()
{
    const CancellationToken lifetime = m_lifetime;
    setChecking(true);
    storeCheckTime(nowSeconds());
    std::optional<UpdateInfo> fetched = co_await fetchUpdateInfo(lifetime);
    // Even setChecking(false) is skipped here, because the checker may be gone.
    if (lifetime.isCancelled())
        co_return Outcome{};
    if (!fetched) {
        setChecking(false);
        co_return Outcome{};
    }
    std::optional<Info> newer = newerThanRunning(fetched->build, std::move(fetched->notes), std::move(fetched->url));
    // An empty result also clears a build found earlier.
    setAvailable(newer);
    setChecking(false);
    if (!newer)
        co_return Outcome{Outcome::Kind::upToDate, std::nullopt};
    co_return Outcome{Outcome::Kind::available, std::move(newer)};
}

void UpdateChecker::checkIfDue()
{
    const double last = Defaults::standard().doubleValue(QString::fromLatin1(lastCheckKey)).value_or(0);
    const double now = nowSeconds();
    // With 1000 stored, 22600 is not yet due and 22601 is. A clock set back gives a negative
    // difference, which is not due either.
    if (!(now - last > checkInterval))
        return;
    // Stored before the fetch starts, so another activation meanwhile does not start a second one.
    storeCheckTime(now);
    startDetached(checkInBackground(), "automatic update check");
}

QCoro::Task<> UpdateChecker::checkInBackground()
{
    const CancellationToken lifetime = m_lifetime;
    std::optional<UpdateInfo> fetched = co_await fetchUpdateInfo(lifetime);
    if (lifetime.isCancelled() || !fetched)
        co_return;
    setAvailable(newerThanRunning(fetched->build, std::move(fetched->notes), std::move(fetched->url)));
}

void UpdateChecker::setAvailable(std::optional<Info> info)
{
    if (m_available == info)
        return;
    m_available = std::move(info);
    emit availableChanged();
}

void UpdateChecker::setChecking(bool checking)
{
    if (m_checking == checking)
        return;
    m_checking = checking;
    emit checkingChanged();
}
