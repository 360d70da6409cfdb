#pragma once

// The widget car picture's side of one exterior scene. Each update's inputs are
// compared with those of the last picture (the appearance takes no part: it shows
// with the next picture another change starts); a request that differs waits as the
// pending one, and once the scene's drive-in is over it goes to the worker 0.9 s
// after the last change of a burst, or at once when the burst has lasted 4 s. A
// request equal to the last picture drops whatever was pending. Flushing hands the
// pending request, with the model's parsed document, to the process's waiting slot.
//
// Timing runs on Clock::current(). Main thread only.

#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/widgetrender/widgetrenderjob.h"

#include "async/cancellation.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

class WidgetRenderScheduler : public QObject, public WidgetRenderHandOff {
    Q_OBJECT

public:
    // The document of a model file: by default the one the shared model cache keeps.
    using DocumentSource = std::function<std::shared_ptr<const GltfDocument>(const QUrl&)>;

    explicit WidgetRenderScheduler(WidgetRenderSlot& slot, DocumentSource documents = {}, QObject* parent = nullptr);
    ~WidgetRenderScheduler() override;

    void request(const WidgetRenderRequest& request, bool introCompleted) override;
    void flush() override;

    // What tests look at.
    const std::optional<WidgetRenderRequest>& pending() const { return m_pending; }
    bool isScheduled() const { return m_scheduled; }

    static constexpr std::chrono::milliseconds debounce{900};
    static constexpr std::chrono::milliseconds longestBurst{4000};

private:
    void schedule();
    void cancelScheduled();
    QCoro::Task<> flushAfter(std::chrono::milliseconds delay, CancellationToken cancel);
    static bool sameAsPicture(const WidgetRenderRequest& a, const WidgetRenderRequest& b);

    WidgetRenderSlot& m_slot;
    DocumentSource m_documents;
    bool m_introCompleted = false;
    std::optional<WidgetRenderRequest> m_lastRender; // the inputs of the last picture
    std::optional<WidgetRenderRequest> m_pending;
    std::optional<QDateTime> m_pendingSince; // the start of the burst
    bool m_scheduled = false;
    CancellationToken m_work; // the scheduled flush
    CancellationToken m_lifetime;
};
