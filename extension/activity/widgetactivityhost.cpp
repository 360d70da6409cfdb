/*
 * Keeps the shown activities in a list, oldest first, whose last entry is the current one that the
 * property getters read. Requests append, updates replace the content and ends remove. Content
 * with a stale date also starts a detached wait that removes the activity when the clock reaches
 * that date. Each wait holds the token of the content it was started for, so replaced content
 * cannot remove an activity that has since been updated.
 */
#include "activity/widgetactivityhost.h"

#include "async/clock.h"
#include "async/detached.h"

#include <algorithm>
#include <chrono>

WidgetActivityHost::WidgetActivityHost(QObject* parent) : QObject(parent) { }

WidgetActivityHost::~WidgetActivityHost()
{
    // The stale waits end without touching the host.
    const QList<Shown> shown = std::exchange(m_shown, {});
    for (Shown entry : shown)
        entry.staleWatch.cancel();
}

QList<ActivityHost::Activity> WidgetActivityHost::activities() const
{
    QList<Activity> list;
    list.reserve(m_shown.size());
    for (const Shown& shown : m_shown)
        list.append(shown.activity);
    return list;
}

std::optional<int> WidgetActivityHost::request(const CarControlActivityAttributes& attributes,
                                               const ActivityContent& content)
{
    // Ids count up from 1 and are not handed out again, so a late update() or end() for a removed
    // activity finds nothing instead of hitting a newer one.
    const int id = ++m_nextId;
    m_shown.append(Shown{{id, attributes, content}, {}});
    watchStale(m_shown.last());
    emit currentChanged();
    emit contentChanged();
    return id;
}

QCoro::Task<> WidgetActivityHost::update(int id, ActivityContent content)
{
    const auto it = find(id);
    // An activity already ended stays ended.
    if (it == m_shown.end())
        co_return;
    it->staleWatch.cancel();
    // The new wait needs a token of its own, because the old one has just been cancelled.
    it->staleWatch = {};
    it->activity.content = std::move(content);
    watchStale(*it);
    // Looked up afresh, not through `it`: a stale date already past can remove the entry within
    // watchStale(). A change to an older activity is not announced, as the properties don't show
    // it.
    if (currentActivity() && currentActivity()->id == id)
        emit contentChanged();
    co_return;
}

QCoro::Task<> WidgetActivityHost::end(int id, ActivityContent)
{
    // Ends are immediate: the final content is never shown.
    remove(id);
    co_return;
}

void WidgetActivityHost::remove(int id)
{
    const auto it = find(id);
    if (it == m_shown.end())
        return;
    // Has to be worked out before the erase, which invalidates `it`. With activities 1, 2 and 3
    // shown, ending 2 announces nothing, while ending 3 makes 2 current and emits both signals.
    const bool wasCurrent = std::next(it) == m_shown.end();
    // Copied out because the erase destroys the entry. Cancelling comes after it, so a wait that
    // resumes then finds the activity already gone.
    CancellationToken watch = it->staleWatch;
    m_shown.erase(it);
    watch.cancel();
    if (wasCurrent) {
        emit currentChanged();
        emit contentChanged();
    }
}

void WidgetActivityHost::watchStale(Shown& shown)
{
    if (!shown.activity.content.staleDate)
        return;
    startDetached(removeWhenStale(shown.activity.id, *shown.activity.content.staleDate, shown.staleWatch),
                  "activity stale date");
}

QCoro::Task<> WidgetActivityHost::removeWhenStale(int id, QDateTime staleDate, CancellationToken token)
{
    // A wait may end a little early on a real clock: wait again for what is left.
    for (;;) {
        // Negative or zero for a date already reached, which removes the activity without a wait.
        // If a wait of 5000 ms ends after 4998, 2 ms are left and the loop sleeps once more.
        const qint64 left = Clock::current().now().msecsTo(staleDate);
        if (left <= 0)
            break;
        const bool reached = co_await Clock::current().sleep(std::chrono::milliseconds(left), token);
        // Cancelled: the content changed, the activity ended or the host is going.
        if (!reached)
            co_return;
    }
    // The token is tested before the host is touched, since the host's destructor cancels it too.
    if (!token.isCancelled())
        remove(id);
}

QList<WidgetActivityHost::Shown>::iterator WidgetActivityHost::find(int id)
{
    return std::find_if(m_shown.begin(), m_shown.end(), [id](const Shown& shown) { return shown.activity.id == id; });
}

const ActivityHost::Activity* WidgetActivityHost::currentActivity() const
{
    // The pointer leads into m_shown and holds only until the list next changes.
    return m_shown.isEmpty() ? nullptr : &m_shown.last().activity;
}

std::optional<ActivityHost::Activity> WidgetActivityHost::current() const
{
    if (const Activity* activity = currentActivity())
        return *activity;
    return std::nullopt;
}

QString WidgetActivityHost::actionTitle() const
{
    const Activity* activity = currentActivity();
    return activity ? activity->attributes.actionTitle : QString();
}

QString WidgetActivityHost::actionIcon() const
{
    const Activity* activity = currentActivity();
    return activity ? activity->attributes.actionIcon : QString();
}

QString WidgetActivityHost::vehicleContext() const
{
    const Activity* activity = currentActivity();
    return activity ? activity->attributes.vehicleContext : QString();
}

QString WidgetActivityHost::phase() const
{
    const Activity* activity = currentActivity();
    return activity ? phaseRawValue(activity->content.state.phase) : QString();
}

QString WidgetActivityHost::message() const
{
    const Activity* activity = currentActivity();
    return activity ? activity->content.state.message : QString();
}
