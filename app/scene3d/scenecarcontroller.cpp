/*
 * Makes the car scene once a stage and a source are both set, then relays inputs, view size and
 * gestures to its coordinator. Setting either one calls reload(), which queues load(); load()
 * awaits the model cache and passes the document to makeScene(), where the coordinator is created.
 * From then on stage, reflection stage, source, clock and gate can no longer be changed. Inputs
 * set earlier wait in m_inputs until the scene is made. In a window the car is revealed over
 * several frames, and the status turns Ready with the last step.
 */
#include "scene3d/scenecarcontroller.h"

#include "async/detached.h"
#include "scene3d/animation/frameclock.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/render/picking.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/widgetrender/widgetrenderworker.h"

#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTouchEvent>

#include <cmath>

SceneCarController::SceneCarController(QObject* parent)
    : QObject(parent), m_clock(&FrameClock::shared()), m_gate(&IntroGate::process()),
      m_lightProbe(studioLightProbeSource())
{
    connect(&m_renderer, &SoftwareRendererWatch::softwareChanged, this, &SceneCarController::multisamplingChanged);
    m_wheelEnd.setSingleShot(true);
    m_wheelEnd.setInterval(300);
    connect(&m_wheelEnd, &QTimer::timeout, this, [this] {
        if (!m_wheelPinching)
            return;
        m_wheelPinching = false;
        pinchEnded();
    });
}

SceneCarController::~SceneCarController()
{
    disconnect(m_revealing);
    if (m_window)
        m_window->removeEventFilter(this);
    // The scene's nodes belong to the stage; the coordinator lets go of them first.
    m_coordinator.reset();
    // The coordinator was handed a pointer to this scheduler, so the scheduler must outlive it.
    m_widgetScheduler.reset();
}

void SceneCarController::setFrameClock(FrameClock* clock)
{
    // Null is ignored, so m_clock always points to a clock, which makeScene() and eventFilter()
    // dereference unchecked. The clock is not owned and has to outlive this controller.
    if (!m_coordinator && clock)
        m_clock = clock;
}

void SceneCarController::setIntroGate(IntroGate* gate)
{
    if (!m_coordinator && gate)
        m_gate = gate;
}

void SceneCarController::setWidgetRenderHandOff(WidgetRenderHandOff* handOff)
{
    // Works before and after the scene is made. The fallback scheduler is chosen once, in
    // makeScene(), so passing null later leaves the coordinator without a hand-off instead of
    // creating one.
    m_widgetRender = handOff;
    if (m_coordinator)
        m_coordinator->setWidgetRenderHandOff(handOff);
}

void SceneCarController::setStage(QQuick3DObject* stage)
{
    if (stage == m_stage || m_coordinator)
        return;
    m_stage = stage;
    emit stageChanged();
    reload();
}

void SceneCarController::setReflectionStage(QQuick3DObject* stage)
{
    if (stage == m_reflectionStage || m_coordinator)
        return;
    // No reload is needed: makeScene() reads this stage when the load ends, so it counts if it is
    // set before then.
    m_reflectionStage = stage;
    emit reflectionStageChanged();
}

void SceneCarController::setView(QQuickItem* view)
{
    if (view == m_view)
        return;
    if (m_view)
        disconnect(m_view, nullptr, this, nullptr);
    m_view = view;
    if (m_view) {
        // The camera frames the scene for the view's own shape.
        connect(m_view, &QQuickItem::widthChanged, this, &SceneCarController::applyViewSize);
        connect(m_view, &QQuickItem::heightChanged, this, &SceneCarController::applyViewSize);
    }
    // A new view may never change its size, so its present size is applied here and not only on
    // the next resize.
    applyViewSize();
    emit viewChanged();
}

void SceneCarController::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    m_renderer.setWindow(window);
    // A reveal under way is tied to the old window's frames and has to move to the new one.
    // Without a new window, revealAfterFrames() shows the remaining parts at once. disconnect()
    // clears the handle, so a finished reveal is not started again here.
    if (m_revealing)
        revealAfterFrames();
    emit windowChanged();
}

void SceneCarController::setSource(const QUrl& source)
{
    if (source == m_source || m_coordinator)
        return;
    m_source = source;
    emit sourceChanged();
    reload();
}

void SceneCarController::reload()
{
    // Outdates every load already queued or running, even when this call ends in Status::Null.
    ++m_generation;
    if (m_source.isEmpty() || !m_stage) {
        setStatus(Status::Null);
        return;
    }
    setStatus(Status::Loading);
    // Started from the event loop, never inside the setter: a file that is read at
    // once (a document already parsed, or a file that fails before the worker is
    // awaited) would otherwise make the scene and report on it before the host has
    // connected to this controller.
    const quint64 generation = m_generation;
    const QString path = m_source.isLocalFile() ? m_source.toLocalFile() : QString();
    QMetaObject::invokeMethod(
        this,
        [this, generation, path] {
            // Setting a second source before the event loop runs queues two calls, say with
            // generations 2 and 3. The first finds m_generation at 3 and does nothing, so only the
            // latest source is read.
            if (generation == m_generation)
                startDetached(load(generation, path), "loading the model of the car scene");
        },
        Qt::QueuedConnection);
}

// The path is taken by value because the coroutine outlives the caller's string while it is
// suspended.
QCoro::Task<> SceneCarController::load(quint64 generation, QString path)
{
    QPointer<SceneCarController> self(this);
    const GltfLoad result = co_await ModelFileCache::shared().load(path);
    // The controller may have been destroyed during the wait, so self has to be tested before any
    // member is read. A newer reload() or a scene already made also discards the result.
    if (!self || generation != m_generation || m_coordinator)
        co_return;
    const SharedGltf* document = std::get_if<SharedGltf>(&result);
    // A failed load still makes a scene, only without a car. The local result keeps the document
    // alive while makeScene() uses the bare pointer.
    makeScene(document ? document->get() : nullptr);
}

void SceneCarController::makeScene(const GltfDocument* document)
{
    // The stage may have been deleted while the file was loading, and a node made outside QML has
    // no engine. Both end in Status::Null with no coordinator, so a new stage or source can still
    // start over.
    QQmlEngine* engine = m_stage ? qmlEngine(m_stage) : nullptr;
    if (!engine) {
        setStatus(Status::Null);
        return;
    }
    m_factory = std::make_unique<SceneFactory>(*engine);
    m_coordinator = std::make_unique<SceneCarCoordinator>(*m_factory, *m_clock, *m_gate);
    if (!m_widgetRender) {
        if (WidgetRenderWorker* worker = WidgetRenderWorker::instance()) {
            m_widgetScheduler = std::make_unique<WidgetRenderScheduler>(*worker);
            m_widgetRender = m_widgetScheduler.get();
        }
    }
    m_coordinator->setWidgetRenderHandOff(m_widgetRender);
    m_coordinator->setReflectionStage(m_reflectionStage);
    // The view is looked up at each hit test, so one set or replaced after the scene is made is
    // used as well.
    m_coordinator->setHitTest([this](QPointF point) { return pickModel(m_view, point); });
    connect(m_coordinator.get(), &SceneCarCoordinator::backgroundColorChanged, this,
            &SceneCarController::backgroundColorChanged);
    connect(m_coordinator.get(), &SceneCarCoordinator::environmentIntensityChanged, this,
            &SceneCarController::environmentIntensityChanged);
    connect(m_coordinator.get(), &SceneCarCoordinator::modelTapped, this, &SceneCarController::modelTapped);
    connect(m_coordinator.get(), &SceneCarCoordinator::blankTapped, this, &SceneCarController::blankTapped);
    connect(m_coordinator.get(), &SceneCarCoordinator::demoRequested, this, &SceneCarController::demoRequested);
    // In a window the car is shown part by part over the next frames (see
    // SceneCarCoordinator::makeHeldBack()), and is ready once it is whole.
    if (m_window && document)
        m_coordinator->makeHeldBack(m_stage, document, m_inputs);
    else
        m_coordinator->make(m_stage, document, m_inputs);
    // Sizes that arrived before the coordinator existed were dropped by applyViewSize(), so the
    // current one is passed on now.
    applyViewSize();
    m_coordinator->update(m_inputs);
    // The getters answered from m_inputs or with null until now and read the coordinator from here
    // on, so QML has to read them again. cameraChanged covers the reflection camera too.
    emit cameraChanged();
    emit backgroundColorChanged();
    emit environmentIntensityChanged();
    // While parts are held back the status stays Loading; revealStep() or revealAfterFrames() sets
    // Ready.
    if (m_coordinator->isHeldBack()) {
        revealAfterFrames();
        return;
    }
    setStatus(document ? Status::Ready : Status::Unreadable);
    if (!document)
        emit modelUnreadable();
}

void SceneCarController::applyViewSize()
{
    if (m_coordinator && m_view)
        m_coordinator->setViewSize(m_view->size());
}

void SceneCarController::revealAfterFrames()
{
    // Keeps a single connection, or a change of window would reveal several parts per frame.
    disconnect(m_revealing);
    if (m_window) {
        // With the threaded render loop frameSwapped is emitted on the render thread; the queued
        // connection brings revealStep() back to this object's thread.
        m_revealing =
            connect(m_window, &QQuickWindow::frameSwapped, this, &SceneCarController::revealStep, Qt::QueuedConnection);
        // An idle window swaps no frames, so the first one is requested.
        m_window->update();
        return;
    }
    // Out of its window the car is shown whole at once.
    while (m_coordinator && m_coordinator->revealStep()) { }
    setStatus(Status::Ready);
}

void SceneCarController::revealStep()
{
    // True means that parts remain: the connection stays, and the next swapped frame calls again.
    if (m_coordinator && m_coordinator->revealStep())
        return;
    disconnect(m_revealing);
    setStatus(Status::Ready);
}

void SceneCarController::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

QColor SceneCarController::backgroundColor() const
{
    return m_coordinator ? m_coordinator->backgroundColor() : m_inputs.bg;
}

double SceneCarController::environmentIntensity() const
{
    // The leading colons pick the free function; without them the name would mean this method.
    return m_coordinator ? m_coordinator->environmentIntensity() : ::environmentIntensity(m_inputs.bg);
}

double SceneCarController::probeExposure() const
{
    return ::probeExposure(environmentIntensity());
}

QQuick3DObject* SceneCarController::camera() const
{
    return m_coordinator ? m_coordinator->camera() : nullptr;
}

QQuick3DObject* SceneCarController::reflectionCamera() const
{
    return m_coordinator ? m_coordinator->reflectionCamera() : nullptr;
}

void SceneCarController::setInputs(const SceneCarInputs& inputs)
{
    // Compared before m_inputs is overwritten. Without a coordinator the getters derive colour and
    // intensity from m_inputs.bg, so the change is signalled here; later the coordinator's own
    // signals are forwarded.
    const bool colourChanged = !m_coordinator && inputs.bg != m_inputs.bg;
    m_inputs = inputs;
    if (m_coordinator)
        m_coordinator->update(m_inputs);
    else if (colourChanged) {
        emit backgroundColorChanged();
        emit environmentIntensityChanged();
    }
}

void SceneCarController::setLiftProgress(double value)
{
    // Stored as well, so that a scene made later starts with the current lift.
    m_inputs.liftProgress = value;
    if (m_coordinator)
        m_coordinator->setLiftProgress(value);
}

bool SceneCarController::panMayBegin(QPointF pressPoint) const
{
    return m_coordinator && m_coordinator->panMayBegin(pressPoint);
}

void SceneCarController::panBegan()
{
    if (m_coordinator)
        m_coordinator->panBegan();
}

void SceneCarController::panChanged(QPointF translation)
{
    if (m_coordinator)
        m_coordinator->panChanged(translation);
}

void SceneCarController::panEnded()
{
    if (m_coordinator)
        m_coordinator->panEnded();
}

void SceneCarController::pinchBegan()
{
    if (m_coordinator)
        m_coordinator->pinchBegan();
}

void SceneCarController::pinchChanged(double scale)
{
    if (m_coordinator)
        m_coordinator->pinchChanged(scale);
}

void SceneCarController::pinchEnded()
{
    if (m_coordinator)
        m_coordinator->pinchEnded();
}

void SceneCarController::tap(QPointF point)
{
    // A tap of two fingers is no tap of one.
    if (m_coordinator && !m_lastTouchHadSeveralFingers)
        m_coordinator->tap(point);
}

void SceneCarController::wheel(double angleDelta)
{
    if (!m_coordinator || angleDelta == 0)
        return;
    if (!m_wheelPinching) {
        m_wheelPinching = true;
        m_wheelScale = 1;
        pinchBegan();
    }
    // The scale is the total since the pinch began, not the step: two notches of 120 give 1.2 *
    // 1.2 = 1.44, and one notch back returns to 1.2. A fine wheel sending 60 gives about 1.095.
    m_wheelScale *= std::pow(1.2, angleDelta / 120);
    pinchChanged(m_wheelScale);
    // Each wheel event restarts the timer, so the pinch ends only after a pause.
    m_wheelEnd.start();
}

void SceneCarController::twoFingerDoubleTap()
{
    if (m_coordinator)
        m_coordinator->twoFingerDoubleTap();
}

// Watches the window's touches without taking any: the handlers of the view get
// them all the same.
bool SceneCarController::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        if (!m_view)
            break;
        auto* touch = static_cast<QTouchEvent*>(event);
        QList<TwoFingerDoubleTap::Point> points;
        for (const QEventPoint& point : touch->points()) {
            const QPointF at = m_view->mapFromScene(point.scenePosition());
            // Only presses are checked against the view's bounds. A finger that went down inside
            // and slid out must still have its moves and its release reported.
            if (point.state() == QEventPoint::Pressed && !m_view->contains(at))
                continue;
            TwoFingerDoubleTap::State state = TwoFingerDoubleTap::State::Moved;
            if (point.state() == QEventPoint::Pressed)
                state = TwoFingerDoubleTap::State::Pressed;
            else if (point.state() == QEventPoint::Released)
                state = TwoFingerDoubleTap::State::Released;
            points.append({point.id(), at, state});
        }
        const bool recognised = m_twoFinger.touch(points, m_clock->now());
        // The filter runs before the window handles the event, so the flag is up to date when the
        // view's handlers report a tap().
        m_lastTouchHadSeveralFingers = m_twoFinger.hadSeveralFingers();
        if (recognised)
            twoFingerDoubleTap();
        break;
    }
    case QEvent::TouchCancel:
        m_twoFinger.cancel();
        break;
    case QEvent::MouseButtonPress:
        // A real mouse click has no fingers, so it clears what the last touch left; otherwise
        // tap() would go on ignoring clicks. Mouse events synthesized from a touch must not clear
        // it.
        if (static_cast<QMouseEvent*>(event)->source() == Qt::MouseEventNotSynthesized)
            m_lastTouchHadSeveralFingers = false;
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
