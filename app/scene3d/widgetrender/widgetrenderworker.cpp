#include "scene3d/widgetrender/widgetrenderworker.h"

#include "scene3d/widgetrender/widgetpicture.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <malloc.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<WidgetRenderWorker*> programWorker{nullptr};

} // namespace

WidgetRenderWorker::WidgetRenderWorker(PainterFactory makePainter, Output output)
    : m_makePainter(std::move(makePainter)), m_output(output ? std::move(output) : Output(writeWidgetPicture))
{
    m_thread = std::thread([this] { run(); });
}

WidgetRenderWorker::~WidgetRenderWorker()
{
    WidgetRenderWorker* self = this;
    programWorker.compare_exchange_strong(self, nullptr);
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_slot.reset();
    }
    m_changed.notify_all();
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

void WidgetRenderWorker::put(WidgetRenderJob job)
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        if (m_slot && m_slot->hasHandBack() && !job.hasHandBack()) {
            job.handBack = std::move(m_slot->handBack);
            job.handBackContext = m_slot->handBackContext;
        }
        m_slot = std::move(job);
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

bool WidgetRenderWorker::holdsPainter() const
{
    const std::lock_guard lock(m_mutex);
    return m_holdsPainter;
}

void WidgetRenderWorker::run()
{
    // Made on this thread when a job finds none, and ended on it once no job waits.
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
            if (!m_slot && painter) {
                lock.unlock();
                endPainter();
                lock.lock();
            }
            if (!m_slot) {
                m_running = false;
                m_changed.notify_all();
            }
            m_changed.wait(lock, [this] { return m_stopping || m_slot; });
            if (m_stopping)
                break;
            job = std::exchange(m_slot, std::nullopt);
            ++m_taken;
        }
        if (!painter && m_makePainter) {
            painter = m_makePainter();
            const std::lock_guard lock(m_mutex);
            m_holdsPainter = painter != nullptr;
        }
        const QImage picture = painter ? painter->paint(*job) : QImage();
        if (picture.isNull())
            continue; // the previous picture stays
        m_output(picture);
        if (job->handBack) {
            // Whether the receiver is still there is asked on the main thread, which
            // owns it.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [handBack = std::move(job->handBack), context = job->handBackContext, picture] {
                    if (context)
                        handBack(picture);
                },
                Qt::QueuedConnection);
        }
    }
    if (painter)
        endPainter();
}
