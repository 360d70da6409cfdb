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

#include "scene3d/widgetrender/widgetrenderjob.h"

#include <QImage>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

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

    // `makePainter` runs on the worker's thread. By default pictures are written by
    // writeWidgetPicture().
    explicit WidgetRenderWorker(PainterFactory makePainter, Output output = {});
    ~WidgetRenderWorker() override;
    WidgetRenderWorker(const WidgetRenderWorker&) = delete;
    WidgetRenderWorker& operator=(const WidgetRenderWorker&) = delete;

    void put(WidgetRenderJob job) override;

    // True from the put() that finds it idle until it finds the slot empty.
    bool isRunning() const;
    // Blocks until the worker is idle (tests, benches).
    void waitUntilIdle() const;
    // How many jobs were taken from the slot and made (or tried).
    int jobsTaken() const;
    // True while the worker holds a painter: from the job that makes one until the
    // slot is found empty after a picture (it is false again when waitUntilIdle()
    // returns).
    bool holdsPainter() const;

    // The worker the program turned on, or none.
    static WidgetRenderWorker* instance();
    // Makes `worker` the program's; nullptr turns it off again.
    static void setInstance(WidgetRenderWorker* worker);

private:
    void run();

    PainterFactory m_makePainter;
    Output m_output;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::optional<WidgetRenderJob> m_slot;
    bool m_running = false;
    bool m_stopping = false;
    bool m_holdsPainter = false;
    int m_taken = 0;
    std::thread m_thread;
};
