#pragma once

// The process's one widget car picture worker: a thread of its own, fed through a
// single waiting slot in which the newest job wins. Jobs that come while a picture
// is made wait in the slot; only the newest waiting one is made next. A job without
// a hand-back that displaces one with a hand-back takes that hand-back over, so
// that whoever waits for a picture gets the one made last.
//
// The pictures are made by a painter the worker creates on its own thread when a job
// finds it without one, and ends there once the slot is empty after a picture: the
// painter's renderer, scene and model are held only while pictures are made, never
// between them. Each picture made is written where the widget reads it (see
// writeWidgetPicture()). The program turns the worker on at start by creating
// it, and scenes then find it through instance(); tests and tools make their own.
// Destroying it waits for the picture being made.
//
// A worker of the other kind (PainterLife::UntilReleased) keeps its painter from one
// picture to the next until it is told to let it go: the pose editor's live preview,
// whose frames come one after another while the owner drags, each from the scene the
// last one left. The program makes one such worker too (previews()).

#include "scene3d/widgetrender/widgetrenderjob.h"

#include <QImage>
#include <QObject>
#include <QPointer>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

class WidgetPicturePainter {
public:
    virtual ~WidgetPicturePainter() = default;
    // The picture of the job's request; null when there is none (a model that builds
    // no car, a renderer that gave no image).
    virtual QImage paint(const WidgetRenderJob& job) = 0;
};

class WidgetRenderWorker : public WidgetRenderSlot {
public:
    using PainterFactory = std::function<std::unique_ptr<WidgetPicturePainter>()>;
    // What is done with each picture made, on the worker's thread.
    using Output = std::function<void(const QImage&)>;
    // How long a painter lives: until the slot is found empty after a picture, or
    // until release().
    enum class PainterLife { UntilIdle, UntilReleased };

    // `makePainter` runs on the worker's thread. By default pictures are written by
    // writeWidgetPicture().
    explicit WidgetRenderWorker(PainterFactory makePainter, Output output = {},
                                PainterLife life = PainterLife::UntilIdle);
    ~WidgetRenderWorker() override;
    WidgetRenderWorker(const WidgetRenderWorker&) = delete;
    WidgetRenderWorker& operator=(const WidgetRenderWorker&) = delete;

    void put(WidgetRenderJob job) override;
    // Ends the painter on the worker's thread once no job waits (the jobs waiting are
    // made first), and then runs `released` on the main thread, unless `context` was
    // given and is gone by then. Any worker may be told; one that holds no painter
    // tells as soon as it finds no job waiting.
    void release(std::function<void()> released = {}, QObject* context = nullptr);

    // True from the put() or release() that finds it idle until it finds the slot
    // empty and no release asked for.
    bool isRunning() const;
    // Blocks until the worker is idle (tests, benches).
    void waitUntilIdle() const;
    // How many jobs were taken from the slot and made (or tried).
    int jobsTaken() const;
    // How many painters it has made.
    int paintersMade() const;
    // True while the worker holds a painter: from the job that makes one until the
    // slot is found empty after a picture (it is false again when waitUntilIdle()
    // returns), or, for the other kind, until a release.
    bool holdsPainter() const;

    // The widget picture worker the program turned on, or none.
    static WidgetRenderWorker* instance();
    // Makes `worker` the program's; nullptr turns it off again.
    static void setInstance(WidgetRenderWorker* worker);
    // The same of the live previews' worker.
    static WidgetRenderWorker* previews();
    static void setPreviews(WidgetRenderWorker* worker);

private:
    struct Released {
        std::function<void()> callback;
        QPointer<QObject> context;
        bool hasContext = false;
    };

    void run();
    // Runs `work` on the main thread, unless `context` was given and is gone by then.
    static void onMainThread(std::function<void()> work, QPointer<QObject> context, bool hasContext);

    PainterFactory m_makePainter;
    Output m_output;
    PainterLife m_life;
    std::vector<Released> m_releases; // asked for and not yet done
    int m_paintersMade = 0;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::optional<WidgetRenderJob> m_slot;
    bool m_running = false;
    bool m_stopping = false;
    bool m_holdsPainter = false;
    int m_taken = 0;
    std::thread m_thread;
};
