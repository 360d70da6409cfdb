/*
 * Runs the daily check-in of the signed-in account and keeps its counters and day marks in
 * Defaults. autoCheckin decides from those marks whether a run is due, checkInNow skips that
 * decision, and both hand over to performCheckin, which queries the status, submits if needed and
 * queries again for fresh counts. refreshCheckinStatus only queries. Both coroutines copy the
 * token and the cancellation token before they first suspend, and look at the latter after every
 * wait before touching a member.
 */
#include "store/appstore.h"

#include "store/storeinternal.h"

#include "cloud/checkin.h"

#include "async/clock.h"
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

// Dividing by 1000.0 keeps the milliseconds: 1500 ms gives 1.5 s.
double nowSeconds()
{
    return Clock::current().now().toMSecsSinceEpoch() / 1000.0;
}

} // namespace

// A stored success day equal to today settles it without a request. Otherwise a failure less than
// 1800 s old holds the run back: after one at 1000, a call at 2799 returns and one at 2800 goes
// ahead.
void AppStore::autoCheckin()
{
    if (!m_session)
        return;
    const Defaults& defaults = Defaults::standard();
    if (defaults.stringValue(kSuccessDayKey) == todayText()) {
        if (m_checkin.phase != CheckinInfo::Phase::Signed) {
            CheckinInfo info = m_checkin;
            info.phase = CheckinInfo::Phase::Signed;
            setCheckin(info);
        }
        return;
    }
    if (const auto last = defaults.doubleValue(kLastAttemptKey); last && nowSeconds() - *last < kRetryAfterSeconds)
        return;
    // The task is not awaited: a QCoro task starts at once and carries on by itself.
    performCheckin();
}

// Asked for by hand, so neither the success day nor a recent failure holds it back.
void AppStore::checkInNow()
{
    if (!m_session || m_checkinRunning)
        return;
    performCheckin();
}

// The check-in runs for the signed-in account: after logout, or once the store is
// gone, it stops without touching anything.
QCoro::Task<> AppStore::performCheckin()
{
    if (!m_session || m_checkinRunning)
        co_return;
    // Set before the first wait, so a second call made meanwhile returns at the guard above.
    m_checkinRunning = true;
    CheckinInfo checking = m_checkin;
    checking.phase = CheckinInfo::Phase::Checking;
    setCheckin(checking);

    // Copied because logout may reset m_session while the query is running.
    const QString token = m_session->accessToken;
    const CancellationToken work = m_work;
    // Lives in the coroutine's own frame, so it can still be asked after the store is destroyed,
    // when it reads as null.
    const QPointer<AppStore> self(this);
    try {
        const CheckinStatus status = co_await fetchCheckinStatus(token, work);
        if (work.isCancelled() || !self)
            co_return;
        storeCheckinCounts(status.points, status.streak);

        if (status.signedToday.value_or(false)) {
            markCheckinSigned(true);
        } else if (status.known) {
            // An empty submission after the try means that it threw, and failure then holds the
            // text to show.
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
                recordCheckinFailure(failure);
            } else if (submission->ok) {
                // Recorded before the second query, so a failure of that query cannot undo the
                // success.
                markCheckinSigned(true);
                std::optional<CheckinStatus> after;
                try {
                    after = co_await fetchCheckinStatus(token, work);
                } catch (const std::exception&) {
                    // the counts stay as they were
                }
                if (work.isCancelled() || !self)
                    co_return;
                if (after)
                    storeCheckinCounts(after->points, after->streak);
            } else {
                recordCheckinFailure(submission->message.isEmpty() ? kRefusedText : submission->message);
            }
        } else {
            recordCheckinFailure(kStatusFailedText);
        }
    } catch (const std::exception&) {
        // Only a cancellation gets here; the store changes no further unless the
        // cancellation came from elsewhere.
        if (work.isCancelled() || !self)
            co_return;
        recordCheckinFailure(kStatusFailedText);
    }
    // The cancelled exits above leave without reaching this line.
    m_checkinRunning = false;
}

// Neither sets the running flag nor stores an attempt time, so a failed query here does not delay
// the automatic check-in.
QCoro::Task<> AppStore::refreshCheckinStatus()
{
    if (!m_session || m_checkinRunning)
        co_return;
    const QString token = m_session->accessToken;
    const CancellationToken work = m_work;
    const QPointer<AppStore> self(this);
    std::optional<CheckinStatus> status;
    try {
        status = co_await fetchCheckinStatus(token, work);
    } catch (const std::exception&) {
        // a cancellation: nothing to show
    }
    if (work.isCancelled() || !self || !status)
        co_return;

    storeCheckinCounts(status->points, status->streak);
    if (status->signedToday.value_or(false)) {
        markCheckinSigned(false);
    } else if (status->known) {
        // A phase already Signed is not taken back by an answer that says otherwise.
        if (m_checkin.phase != CheckinInfo::Phase::Signed) {
            CheckinInfo info = m_checkin;
            info.phase = CheckinInfo::Phase::Unsigned;
            setCheckin(info);
        }
    } else if (m_checkin.phase == CheckinInfo::Phase::Unknown) {
        CheckinInfo info = m_checkin;
        info.phase = CheckinInfo::Phase::Failed;
        info.message = kStatusFailedText;
        setCheckin(info);
    }
}

// A count missing from the answer keeps its earlier value, both shown and stored.
void AppStore::storeCheckinCounts(std::optional<qint64> points, std::optional<qint64> streak)
{
    Defaults& defaults = Defaults::standard();
    CheckinInfo info = m_checkin;
    if (points) {
        info.points = points;
        defaults.setValue(kPointsKey, *points);
    }
    if (streak) {
        info.streak = streak;
        defaults.setValue(kStreakKey, *streak);
    }
    setCheckin(info);
}

// The stored time is what autoCheckin measures its wait from.
void AppStore::recordCheckinFailure(const QString& message)
{
    Defaults::standard().setValue(kLastAttemptKey, nowSeconds());
    CheckinInfo info = m_checkin;
    info.phase = CheckinInfo::Phase::Failed;
    info.message = message;
    setCheckin(info);
}

// Today is done: the success day is stored and the phase is signed.
void AppStore::markCheckinSigned(bool clearMessage)
{
    Defaults::standard().setValue(kSuccessDayKey, todayText());
    CheckinInfo info = m_checkin;
    info.phase = CheckinInfo::Phase::Signed;
    if (clearMessage)
        info.message.reset();
    setCheckin(info);
}
