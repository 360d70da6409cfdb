/*
 * Runs a painter on a thread of its own and turns jobs into pictures. put() fills a single slot,
 * and run() takes the job from it, makes a painter if it holds none, paints, gives the picture to
 * the output and queues the hand-back to the main thread. m_mutex guards the slot, the releases,
 * the flags and the counters, while the painter is used by the worker's thread alone, outside the
 * lock. m_changed wakes both the worker and whoever waits for it to be idle.
 */
#include "scene3d/widgetrender/widgetrenderworker.h"

#include "scene3d/widgetrender/widgetpicture.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <malloc.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<WidgetRenderWorker*> programWorker{nullptr};
std::atomic<WidgetRenderWorker*> programPreviews{nullptr};

} // namespace

WidgetRenderWorker::WidgetRenderWorker(PainterFactory makePainter, Output output, PainterLife life)
    : m_makePainter(std::move(makePainter)), m_output(output ? std::move(output) : Output(writeWidgetPicture)),
      m_life(life)
{
    // Started in the body, when all members are initialised, because run() uses them at once.
    m_thread = std::thread([this] { run(); });
}

WidgetRenderWorker::~WidgetRenderWorker()
{
    WidgetRenderWorker* self = this;
    programWorker.compare_exchange_strong(self, nullptr);
    // A failed exchange has overwritten `self` with the pointer it found, so it is set again
    // before the second one. Either pointer is cleared only if it names this worker.
    self = this;
    programPreviews.compare_exchange_strong(self, nullptr);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_slot.reset();
    }
    m_changed.notify_all();
    // A job being painted is finished first; the members run() uses must outlive the thread.
    m_thread.join();
}

WidgetRenderWorker* WidgetRenderWorker::instance()
{
    return programWorker.load();
}

void WidgetRenderWorker::setInstance(WidgetRenderWorker* worker)
{
    programWorker.store(worker);
}

WidgetRenderWorker* WidgetRenderWorker::previews()
{
    return programPreviews.load();
}

void WidgetRenderWorker::setPreviews(WidgetRenderWorker* worker)
{
    programPreviews.store(worker);
}

void WidgetRenderWorker::put(WidgetRenderJob job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // A waiting job that is replaced passes its receiver on to a newer job without one, so
        // whoever waits gets the newer picture. A newer job with its own receiver keeps that.
        if (m_slot && m_slot->hasHandBack() && !job.hasHandBack()) {
            job.handBack = std::move(m_slot->handBack);
            job.handBackContext = m_slot->handBackContext;
        }
        m_slot = std::move(job);
        // Set here under the lock, not when the worker wakes, so that waitUntilIdle() called
        // straight after put() does not return before the job is done.
        m_running = true;
    }
    m_changed.notify_all();
}

void WidgetRenderWorker::release(std::function<void()> released, QObject* context)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        // Whether a context was given is kept apart, since a null QPointer alone cannot tell a
        // receiver that has gone from one never named.
        m_releases.push_back({std::move(released), context, context != nullptr});
        m_running = true;
    }
    m_changed.notify_all();
}

bool WidgetRenderWorker::isRunning() const
{
    const std::lock_guard lock(m_mutex);
    return m_running;
}

void WidgetRenderWorker::waitUntilIdle() const
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_running || m_stopping; });
}

int WidgetRenderWorker::jobsTaken() const
{
    const std::lock_guard lock(m_mutex);
    return m_taken;
}

int WidgetRenderWorker::paintersMade() const
{
    const std::lock_guard lock(m_mutex);
    return m_paintersMade;
}

bool WidgetRenderWorker::holdsPainter() const
{
    const std::lock_guard lock(m_mutex);
    return m_holdsPainter;
}

void WidgetRenderWorker::onMainThread(std::function<void()> work, QPointer<QObject> context, bool hasContext)
{
    // Whether the receiver is still there is asked on the main thread, which owns it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [work = std::move(work), context, hasContext] {
            if (!hasContext || context)
                work();
        },
        Qt::QueuedConnection);
}

void WidgetRenderWorker::run()
{
    // Made on this thread when a job finds none, and ended on it once no job waits
    // (or, for the other kind, once a release is asked for and no job waits).
    std::unique_ptr<WidgetPicturePainter> painter;
    const auto endPainter = [this, &painter] {
        painter.reset();
        // What the painter's renderer freed on this thread stays with this thread's
        // allocator otherwise, to no one's use until the next picture.
        malloc_trim(0);
        const std::lock_guard lock(m_mutex);
        m_holdsPainter = false;
    };
    for (;;) {
        std::optional<WidgetRenderJob> job;
        {
            std::unique_lock lock(m_mutex);
            if (!m_slot && painter && (m_life == PainterLife::UntilIdle || !m_releases.empty())) {
                // endPainter() takes the same mutex, which is not recursive, and callers of put()
                // need not wait while the painter is torn down.
                lock.unlock();
                endPainter();
                lock.lock();
            }
            // A job put while the lock was open is painted first; the releases stay queued and are
            // answered on a later pass, after the painter made for that job has ended too.
            if (!m_slot && !painter) {
                // Told before the worker counts as idle.
                for (Released& told : m_releases)
                    if (told.callback)
                        onMainThread(std::move(told.callback), told.context, told.hasContext);
                m_releases.clear();
            }
            if (!m_slot) {
                m_running = false;
                m_changed.notify_all();
            }
            m_changed.wait(lock, [this] { return m_stopping || m_slot || !m_releases.empty(); });
            if (m_stopping)
                break;
            job = std::exchange(m_slot, std::nullopt);
            // Woken by a release alone: the next pass ends the painter and answers it.
            if (!job)
                continue;
            ++m_taken;
        }
        if (!painter && m_makePainter) {
            painter = m_makePainter();
            const std::lock_guard lock(m_mutex);
            // The factory may give no painter; the job then yields a null picture and the next job
            // tries again.
            m_holdsPainter = painter != nullptr;
            m_paintersMade += painter ? 1 : 0;
        }
        const QImage picture = painter ? painter->paint(*job) : QImage();
        if (picture.isNull())
            continue; // the previous picture stays
        // Called on this thread, so a slow output delays the next job, and before the hand-back is
        // queued.
        m_output(picture);
        if (job->handBack)
            onMainThread([handBack = std::move(job->handBack), picture] { handBack(picture); }, job->handBackContext,
                         true);
    }
    // Reached only when stopping; the painter still ends on the thread that made it.
    if (painter)
        endPainter();
}
