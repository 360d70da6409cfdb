/*
 * Runs the daily check-in of the store's account and keeps its counters and day marks. Marks go
 * through m_waitingMarks: a write that Defaults refuses stays there, is tried again by a timer,
 * and is what mark() answers with until then. autoCheckin and checkInNow start performCheckin,
 * while refreshStatus only queries. The coroutines may outlive the account or this object, so they
 * copy what they need before suspending and check for both after each wait.
 */
#include "store/storecheckin.h"

#include "store/appstore.h"

#include "store/storeinternal.h"

#include "cloud/checkin.h"

#include "async/clock.h"
#include "async/detached.h"
#include "cloudcore/apierror.h"
#include "defaults/defaults.h"

#include <QPointer>

using namespace storeinternal;

namespace {

const QString kStatusFailedText = QStringLiteral("签到状态查询失败，请检查网络或重新登录");
const QString kSubmitErrorText = QStringLiteral("签到失败，请稍后重试");
const QString kRefusedText = QStringLiteral("签到失败");

// A failed check-in blocks the automatic one for this long.
constexpr double kRetryAfterSeconds = 1800;

// A double with the milliseconds as its fraction: 1500 ms gives 1.5.
double nowSeconds()
{
    return Clock::current().now().toMSecsSinceEpoch() / 1000.0;
}

} // namespace

// The store is the QObject parent and so deletes this part. The timer is single-shot because
// writeWaitingMarks starts it again for as long as something is left to write.
StoreCheckin::StoreCheckin(AppStore& store) : QObject(&store), m_store(store)
{
    m_retryWrites.setSingleShot(true);
    m_retryWrites.setInterval(kRetryWritesMs);
    connect(&m_retryWrites, &QTimer::timeout, this, &StoreCheckin::writeWaitingMarks);
}

// The run's last chance to write what the file refused so far.
StoreCheckin::~StoreCheckin()
{
    writeWaitingMarks();
}

// Fills m_info directly, so changed is not emitted. A success day other than today leaves the
// phase Unknown, and an absent counter stays empty.
void StoreCheckin::restore()
{
    const Defaults& defaults = Defaults::standard();
    if (const auto points = defaults.integerValue(kPointsKey))
        m_info.points = *points;
    if (const auto streak = defaults.integerValue(kStreakKey))
        m_info.streak = *streak;
    if (defaults.stringValue(kSuccessDayKey) == todayText())
        m_info.phase = CheckinInfo::Phase::Signed;
}

// m_running is cleared here because a cancelled performCheckin leaves without doing it; otherwise
// the next account could not check in. An invalid QVariant stands for removal, so even if the file
// refuses it, mark() no longer finds the old account's value.
void StoreCheckin::forgetAccount()
{
    setInfo(CheckinInfo());
    m_running = false;
    for (const QString& key : {kSuccessDayKey, kLastAttemptKey, kPointsKey, kStreakKey})
        keepMark(key, QVariant());
}

// A newer value replaces one still waiting under the same key, so just the latest is written.
void StoreCheckin::keepMark(const QString& key, const QVariant& value)
{
    m_waitingMarks.insert(key, value);
    writeWaitingMarks();
}

// Tries each waiting mark once, and a refused one does not stop the rest: with three waiting and
// one refused, two are erased and the timer runs for the third. A timer already running is not
// restarted, so frequent calls cannot keep pushing the retry back.
void StoreCheckin::writeWaitingMarks()
{
    Defaults& defaults = Defaults::standard();
    for (auto it = m_waitingMarks.begin(); it != m_waitingMarks.end();) {
        // An invalid value asks for the key to be removed.
        const bool written = it.value().isValid() ? defaults.setValue(it.key(), it.value()) : defaults.remove(it.key());
        it = written ? m_waitingMarks.erase(it) : std::next(it);
    }
    if (m_waitingMarks.isEmpty())
        m_retryWrites.stop();
    else if (!m_retryWrites.isActive())
        m_retryWrites.start();
}

// The waiting value comes first, since the file may still hold an older one. For a waiting removal
// that is an invalid QVariant, which reads as no mark.
QVariant StoreCheckin::mark(const QString& key) const
{
    if (const auto waiting = m_waitingMarks.constFind(key); waiting != m_waitingMarks.cend())
        return *waiting;
    return Defaults::standard().value(key);
}

// An invalid QVariant means not known, which differs from zero points.
QVariant StoreCheckin::points() const
{
    return m_info.points ? QVariant(*m_info.points) : QVariant();
}

QVariant StoreCheckin::streak() const
{
    return m_info.streak ? QVariant(*m_info.streak) : QVariant();
}

// Starts a run unless today is already marked done or the last failure is less than 1800 s old.
// With a failure stored at 1000, a call at 2799 returns and one at 2800 starts. Without a stored
// failure it starts at once.
void StoreCheckin::autoCheckin()
{
    if (!m_store.session())
        return;
    // One more try at the file; the decision below does not depend on it, as mark() sees the
    // waiting values too.
    writeWaitingMarks();
    const QVariant successDay = mark(kSuccessDayKey);
    if (successDay.typeId() == QMetaType::QString && successDay.toString() == todayText()) {
        if (m_info.phase != CheckinInfo::Phase::Signed) {
            CheckinInfo info = m_info;
            info.phase = CheckinInfo::Phase::Signed;
            setInfo(info);
        }
        return;
    }
    // A number of seconds, as the settings keep it (a whole one reads as an integer).
    if (const QVariant last = mark(kLastAttemptKey);
        (last.typeId() == QMetaType::Double || last.typeId() == QMetaType::LongLong)
        && nowSeconds() - last.toDouble() < kRetryAfterSeconds)
        return;
    // m_running is not checked here: performCheckin returns at once when another run is active.
    startDetached(performCheckin(), "check-in");
}

// Skips the success day and the wait after a failure; a day already signed is found by the query
// in performCheckin.
void StoreCheckin::checkInNow()
{
    if (!m_store.session() || m_running)
        return;
    startDetached(performCheckin(), "check-in");
}

// The check-in runs for the signed-in account: after logout, or once the store is
// gone, it stops without touching anything.
QCoro::Task<> StoreCheckin::performCheckin()
{
    if (!m_store.session() || m_running)
        co_return;
    // Set before the first wait, so that a call arriving while this run is suspended is turned
    // away.
    m_running = true;
    CheckinInfo checking = m_info;
    checking.phase = CheckinInfo::Phase::Checking;
    setInfo(checking);

    // A copy, because logout may empty the session while a request is in flight.
    const QString token = m_store.session()->accessToken;
    const CancellationToken work = m_store.workToken();
    // Held in the coroutine's frame and null once this object is destroyed, so it can be asked
    // where a member could not.
    const QPointer<StoreCheckin> self(this);
    try {
        const CheckinStatus status = co_await fetchCheckinStatus(token, work);
        if (work.isCancelled() || !self)
            co_return;
        // Stored before the outcome is decided, so counts that came with an unclear status are
        // kept as well.
        storeCounts(status.points, status.streak);

        if (status.signedToday.value_or(false)) {
            markSigned(true);
        } else if (status.known) {
            // Stays empty when the submission throws. A cancellation also lands in the general
            // catch and sets a text, but the check after it returns before that text is recorded.
            std::optional<CheckinSubmission> submission;
            QString failure;
            try {
                submission = co_await submitDailyCheckin(token, work);
            } catch (const APIError& e) {
                failure = e.message();
            } catch (const std::exception&) {
                failure = kSubmitErrorText;
            }
            if (work.isCancelled() || !self)
                co_return;
            if (!submission) {
                recordFailure(failure);
            } else if (submission->ok) {
                // Comes before the second query, which just updates the counts: if that fails, the
                // day remains signed.
                markSigned(true);
                std::optional<CheckinStatus> after;
                try {
                    after = co_await fetchCheckinStatus(token, work);
                } catch (const std::exception&) {
                    // the counts stay as they were
                }
                if (work.isCancelled() || !self)
                    co_return;
                if (after)
                    storeCounts(after->points, after->streak);
            } else {
                recordFailure(submission->message.isEmpty() ? kRefusedText : submission->message);
            }
        } else {
            recordFailure(kStatusFailedText);
        }
    } catch (const std::exception&) {
        // Only a cancellation gets here; the store changes no further unless the
        // cancellation came from elsewhere.
        if (work.isCancelled() || !self)
            co_return;
        recordFailure(kStatusFailedText);
    }
    // The cancelled exits skip this on purpose of order: by then the flag may belong to the next
    // account's run.
    m_running = false;
}

// Queries without claiming m_running or storing an attempt time, so its failures do not hold back
// autoCheckin.
QCoro::Task<> StoreCheckin::refreshStatus()
{
    if (!m_store.session() || m_running)
        co_return;
    const QString token = m_store.session()->accessToken;
    const CancellationToken work = m_store.workToken();
    const QPointer<StoreCheckin> self(this);
    std::optional<CheckinStatus> status;
    try {
        status = co_await fetchCheckinStatus(token, work);
    } catch (const std::exception&) {
        // a cancellation: nothing to show
    }
    if (work.isCancelled() || !self || !status)
        co_return;

    storeCounts(status->points, status->streak);
    if (status->signedToday.value_or(false)) {
        markSigned(false);
    } else if (status->known) {
        // Signed is never lowered to Unsigned here, even if the answer does not show today's
        // check-in.
        if (m_info.phase != CheckinInfo::Phase::Signed) {
            CheckinInfo info = m_info;
            info.phase = CheckinInfo::Phase::Unsigned;
            setInfo(info);
        }
    } else if (m_info.phase == CheckinInfo::Phase::Unknown) {
        // Failure is shown just when nothing was known before; any other phase stays as it is.
        CheckinInfo info = m_info;
        info.phase = CheckinInfo::Phase::Failed;
        info.message = kStatusFailedText;
        setInfo(info);
    }
}

// An absent count leaves both the shown and the kept value alone, so a partial answer does not
// erase the other counter.
void StoreCheckin::storeCounts(std::optional<qint64> points, std::optional<qint64> streak)
{
    CheckinInfo info = m_info;
    if (points) {
        info.points = points;
        keepMark(kPointsKey, *points);
    }
    if (streak) {
        info.streak = streak;
        keepMark(kStreakKey, *streak);
    }
    setInfo(info);
}

// The time kept here starts the 1800 s wait in autoCheckin; checkInNow ignores it.
void StoreCheckin::recordFailure(const QString& message)
{
    keepMark(kLastAttemptKey, nowSeconds());
    CheckinInfo info = m_info;
    info.phase = CheckinInfo::Phase::Failed;
    info.message = message;
    setInfo(info);
}

// Today is done: the success day is stored and the phase is signed.
void StoreCheckin::markSigned(bool clearMessage)
{
    // Kept as the day's text, so the comparison in autoCheckin stops matching once the day
    // changes.
    keepMark(kSuccessDayKey, todayText());
    CheckinInfo info = m_info;
    info.phase = CheckinInfo::Phase::Signed;
    if (clearMessage)
        info.message.reset();
    setInfo(info);
}

// After restore, m_info changes only through here; callers edit a copy, so the old and new values
// are both at hand.
void StoreCheckin::setInfo(const CheckinInfo& info)
{
    storeinternal::assignAndNotify(this, m_info, info, &StoreCheckin::changed);
}
