#include "widgetdata/widgettimeline.h"

#include "async/cancellation.h"
#include "async/clock.h"
#include "async/detached.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "widgetclient/widgetcarclient.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QPointer>

#include <QCoroFuture>

using WidgetCarClient::Creds;

namespace {

double secondsOf(const QDateTime& time)
{
    return time.toMSecsSinceEpoch() / 1000.0;
}

double nowInSeconds()
{
    return secondsOf(Clock::current().now());
}

} // namespace

// Something waited for: a fetch under way, or the time of the next reload. Cancelling
// `over` ends the waits on it early.
struct WidgetTimeline::Wait {
    CancellationToken over;
};

WidgetTimeline::WidgetTimeline(QObject* parent)
    : QObject(parent), m_entry(WidgetData::placeholderEntry(Clock::current().now()))
{
}

WidgetTimeline::~WidgetTimeline()
{
    if (m_schedule)
        m_schedule->over.cancel();
}

bool WidgetTimeline::listen()
{
    if (!widgetreload::sessionBusMayExist())
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString path = QString::fromLatin1(widgetreload::objectPath);
    const QString interface = QString::fromLatin1(widgetreload::interfaceName);
    return bus.isConnected()
        && bus.connect(QString(), path, interface, QString::fromLatin1(widgetreload::reloadAllTimelinesSignal), this,
                       SLOT(reload()))
        && bus.connect(QString(), path, interface, QString::fromLatin1(widgetreload::reloadTimelinesSignal), this,
                       SLOT(onReloadTimelines(QString)));
}

void WidgetTimeline::onReloadTimelines(const QString& kind)
{
    if (kind == QLatin1String(widgetreload::widgetKind))
        reload();
}

void WidgetTimeline::reload()
{
    if (m_making)
        return;
    startDetached(makeTimeline(), "widget timeline");
}

QCoro::Task<> WidgetTimeline::makeTimeline()
{
    m_making = true;
    const QPointer<WidgetTimeline> self(this);
    std::optional<Creds> creds;
    if (refreshDue()) {
        // Off this thread, and never asking: nobody asked for this refresh.
        const QFuture<std::optional<Creds>> reading =
            Keychain::runInOrder(Keychain::Prompt::never, &WidgetCarClient::loadCreds);
        creds = co_await reading;
        if (!self)
            co_return;
    }
    if (creds) {
        // A fetch still under way (one that outlived an earlier wait) is waited for
        // again rather than started twice.
        const std::shared_ptr<Wait> fetch = m_fetch ? m_fetch : startFetch(std::move(*creds));
        const CancellationToken over = fetch->over;
        const bool timedOut = co_await Clock::current().sleep(refreshLimit, over);
        Q_UNUSED(timedOut)
        if (!self)
            co_return;
    }
    publish();
}

bool WidgetTimeline::refreshDue() const
{
    if (!WidgetData::loadBusyActions().isEmpty())
        return false;
    const std::optional<WidgetData::Snapshot> snapshot = WidgetData::loadSnapshot();
    const bool fresh = snapshot && nowInSeconds() - snapshot->updatedAt < freshFor.count();
    // A time ahead of now (a clock set back) counts as just now, and so holds the
    // refresh off.
    return nowInSeconds() - loadLastActionTime() >= quietAfterAction.count() && !fresh;
}

std::shared_ptr<WidgetTimeline::Wait> WidgetTimeline::startFetch(Creds creds)
{
    // A fetch that fails at once ends, and clears m_fetch, before startDetached returns.
    auto fetch = std::make_shared<Wait>();
    m_fetch = fetch;
    startDetached(runFetch(std::move(creds), fetch), "widget status refresh");
    return fetch;
}

QCoro::Task<> WidgetTimeline::runFetch(Creds creds, std::shared_ptr<Wait> fetch)
{
    const QPointer<WidgetTimeline> self(this);
    const double start = nowInSeconds();
    try {
        const QJsonObject status = co_await WidgetCarClient::fetchStatus(std::move(creds));
        // Late or not, it never replaces a snapshot stored after the fetch began.
        WidgetCarClient::writeSnapshot(status, Defaults::suite(QString::fromLatin1(kAppGroup)), start);
    } catch (...) {
        // A failed refresh leaves the stored snapshot as it was.
    }
    if (self && self->m_fetch == fetch)
        self->m_fetch.reset();
    // Ends the wait of the timeline being made, which then reads what was stored.
    fetch->over.cancel();
}

void WidgetTimeline::publish()
{
    m_entry = WidgetData::entryFromStorage(Clock::current().now());
    m_reloadDate = Clock::current().now().addSecs(reloadInterval.count());
    m_making = false;
    if (m_schedule)
        m_schedule->over.cancel();
    m_schedule = std::make_shared<Wait>();
    startDetached(reloadLater(m_schedule), "widget timeline schedule");
    emit entryChanged();
}

QCoro::Task<> WidgetTimeline::reloadLater(std::shared_ptr<Wait> schedule)
{
    const QPointer<WidgetTimeline> self(this);
    const CancellationToken over = schedule->over;
    const bool reached = co_await Clock::current().sleep(reloadInterval, over);
    if (reached && self)
        self->reload();
}
