#include "scene3d/widgetrender/widgetrenderscheduler.h"

#include "scene3d/modelcache/modelfilecache.h"

#include "async/clock.h"
#include "async/detached.h"

#include <utility>

using namespace std::chrono_literals;

namespace {

std::shared_ptr<const GltfDocument> cachedDocument(const QUrl& url)
{
    return url.isLocalFile() ? ModelFileCache::shared().cached(url.toLocalFile()) : nullptr;
}

} // namespace

WidgetRenderScheduler::WidgetRenderScheduler(WidgetRenderSlot& slot, DocumentSource documents, QObject* parent)
    : QObject(parent), m_slot(slot), m_documents(documents ? std::move(documents) : DocumentSource(cachedDocument))
{
}

WidgetRenderScheduler::~WidgetRenderScheduler()
{
    m_lifetime.cancel();
    m_work.cancel();
}

// Everything but the appearance.
bool WidgetRenderScheduler::sameAsPicture(const WidgetRenderRequest& a, const WidgetRenderRequest& b)
{
    return a.paint == b.paint && a.plate == b.plate && a.modelURL == b.modelURL && a.lightCount == b.lightCount
        && a.yawDeg == b.yawDeg && a.pitchDeg == b.pitchDeg && a.state == b.state;
}

void WidgetRenderScheduler::request(const WidgetRenderRequest& request, bool introCompleted)
{
    m_introCompleted = introCompleted;
    if (m_lastRender && sameAsPicture(*m_lastRender, request)) {
        // The widget shows these inputs already: an older request still waiting would
        // replace them with what the scene no longer shows.
        m_pending.reset();
        cancelScheduled();
        m_pendingSince.reset();
        return;
    }
    m_pending = request;
    if (m_introCompleted)
        schedule();
}

void WidgetRenderScheduler::schedule()
{
    const QDateTime now = Clock::current().now();
    if (!m_pendingSince)
        m_pendingSince = now;
    cancelScheduled();
    const bool burstIsLong = m_pendingSince->msecsTo(now) >= longestBurst.count();
    m_work = CancellationToken();
    m_scheduled = true;
    if (burstIsLong) {
        // At once, but from the event loop, as a timer of no delay would.
        QMetaObject::invokeMethod(
            this,
            [this, work = m_work] {
                if (!work.isCancelled())
                    flush();
            },
            Qt::QueuedConnection);
        return;
    }
    startDetached(flushAfter(debounce, m_work), "widget picture debounce");
}

void WidgetRenderScheduler::cancelScheduled()
{
    m_work.cancel();
    m_scheduled = false;
}

QCoro::Task<> WidgetRenderScheduler::flushAfter(std::chrono::milliseconds delay, CancellationToken cancel)
{
    const CancellationToken lifetime = m_lifetime;
    co_await Clock::current().sleep(delay, cancel);
    if (!lifetime.isCancelled() && !cancel.isCancelled())
        flush();
}

void WidgetRenderScheduler::flush()
{
    m_introCompleted = true;
    if (!m_pending)
        return;
    WidgetRenderJob job;
    job.request = *std::exchange(m_pending, std::nullopt);
    cancelScheduled();
    m_pendingSince.reset();
    // Recorded before the picture exists: one that fails is not tried again until
    // an input changes.
    m_lastRender = job.request;
    job.document = m_documents(job.request.modelURL);
    m_slot.put(std::move(job));
}
