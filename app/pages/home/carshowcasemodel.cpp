/*
 * Gathers settings, vehicle status, model file and page state into one SceneCarInputs for the
 * scene's controller. Changes of the settings, session, status and page inputs end in push(),
 * which builds the whole set anew, so no caller has to know which part changed. The lift goes its
 * own way to the scene, but is also part of the set. Changes of the model store are only signalled
 * as modelChanged, which the overlay's properties follow. Scene and model store may both be
 * absent, so each use checks them.
 */
#include "pages/home/carshowcasemodel.h"

#include "appearance/theme.h"
#include "preferences/settings.h"
#include "scene3d/carscene/scenecarcoordinator.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/modelstore/bytecount.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/motion/introgate.h"
#include "scene3d/scenecarcontroller.h"
#include "shell/splash/splashdone.h"
#include "store/appstore.h"

#include <cmath>

void openIntroGateAfterSplash()
{
    // A local static runs its initialiser once, so however many models are made, the gate is
    // connected a single time.
    [[maybe_unused]] static const bool wired = [] {
        IntroGate& gate = IntroGate::process();
        QObject::connect(&SplashDone::instance(), &SplashDone::tovrenSplashDone, &gate, &IntroGate::finishSplash);
        // A splash that is already over is not waited for: the gate is told directly.
        if (SplashDone::isDone())
            gate.finishSplash();
        return true;
    }();
}

CarShowcaseModel::CarShowcaseModel(QObject* parent) : CarShowcaseModel(Settings::instance(), parent) { }

CarShowcaseModel::CarShowcaseModel(Settings& settings, QObject* parent) : StoreReader(parent), m_settings(settings)
{
    openIntroGateAfterSplash();
    setModelStore(&ModelStore::shared());
    // The background is also a property of this model, notified by inputsChanged, so it needs the
    // signal as well as the push. The settings connected below reach only the scene and need just
    // the push.
    const auto backgroundChanged = [this] {
        emit inputsChanged();
        push();
    };
    connect(&m_settings, &Settings::bgChoiceChanged, this, backgroundChanged);
    connect(&m_settings, &Settings::bgCustomHexChanged, this, backgroundChanged);
    // The other settings the scene shows.
    for (const auto changed :
         {&Settings::paintChoiceChanged, &Settings::plateNumberChanged, &Settings::modelScaleChanged,
          &Settings::interiorTintChanged, &Settings::ambientColorChanged, &Settings::rimColorChanged,
          &Settings::caliperColorChanged, &Settings::lightCountChanged, &Settings::poseYawChanged,
          &Settings::posePitchChanged})
        connect(&m_settings, changed, this, &CarShowcaseModel::push);
}

CarShowcaseModel::~CarShowcaseModel() = default;

// Cutting the old store's connections first keeps its later changes from being signalled here, and
// keeps the connection single when the same store is set again. The closing signal makes the
// overlay read phase, address, progress and text afresh, also when the store is null.
void CarShowcaseModel::setModelStore(ModelStore* store)
{
    if (m_modelStore)
        disconnect(m_modelStore, nullptr, this, nullptr);
    m_modelStore = store;
    if (m_modelStore)
        connect(m_modelStore, &ModelStore::changed, this, &CarShowcaseModel::modelChanged);
    emit modelChanged();
}

void CarShowcaseModel::storeSwitched(AppStore*, AppStore* next)
{
    if (next)
        connect(next, &AppStore::sessionChanged, this, &CarShowcaseModel::push);
    push();
}

void CarShowcaseModel::statusArrived()
{
    push();
}

// The closing push gives a new scene the full present state, including changes made while no scene
// was there to take them. A null scene is allowed: its predecessor is disconnected and push() does
// nothing.
void CarShowcaseModel::setScene(SceneCarController* scene)
{
    if (scene == m_scene)
        return;
    if (m_scene)
        disconnect(m_scene, nullptr, this, nullptr);
    m_scene = scene;
    if (m_scene) {
        connect(m_scene, &SceneCarController::modelTapped, this, &CarShowcaseModel::modelTapped);
        connect(m_scene, &SceneCarController::blankTapped, this, &CarShowcaseModel::blankTapped);
        connect(m_scene, &SceneCarController::demoRequested, this, &CarShowcaseModel::enterDemo);
        // The file the store called ready gives no car: the store hears of it, the
        // overlay comes back with the failure and its retry.
        connect(m_scene, &SceneCarController::modelUnreadable, this, [this] {
            // The store is looked up when the signal comes, as it may have been replaced or
            // destroyed since the scene was set.
            if (m_modelStore)
                m_modelStore->reportUnreadable();
        });
    }
    emit sceneChanged();
    push();
}

// Every frame of the cards' spring: the scene takes the lift alone.
void CarShowcaseModel::setLiftProgress(double value)
{
    if (value == m_liftProgress)
        return;
    m_liftProgress = value;
    emit liftProgressChanged();
    // The value is stored above as well, so the next full push carries this same lift and does not
    // set the scene back.
    if (m_scene)
        m_scene->setLiftProgress(value);
}

void CarShowcaseModel::setIsActive(bool value)
{
    if (value == m_isActive)
        return;
    m_isActive = value;
    emit inputsChanged();
    push();
}

void CarShowcaseModel::setAcPanelOpen(bool value)
{
    if (value == m_acPanelOpen)
        return;
    m_acPanelOpen = value;
    emit inputsChanged();
    push();
}

void CarShowcaseModel::setDemo(const CarDemoState& demo)
{
    if (demo == m_demo)
        return;
    m_demo = demo;
    emit inputsChanged();
    push();
}

ModelStore::Phase CarShowcaseModel::phase() const
{
    // Without a store the file counts as missing; the address is then empty and the progress 0.
    return m_modelStore ? m_modelStore->phase() : ModelStore::Phase::Missing;
}

QUrl CarShowcaseModel::modelUrl() const
{
    return m_modelStore ? m_modelStore->currentLocalURL() : QUrl();
}

double CarShowcaseModel::progress() const
{
    return m_modelStore ? m_modelStore->progress() : 0.0;
}

QString CarShowcaseModel::title() const
{
    return displayName(CarModelKind::Solvane8) + QStringLiteral(" 车模");
}

QString CarShowcaseModel::statusText() const
{
    return statusTextFor(phase(), progress(), m_modelStore ? m_modelStore->message() : QString(),
                         byteCountText(ModelStore::fileByteCount()));
}

QString CarShowcaseModel::statusTextFor(ModelStore::Phase phase, double progress, const QString& message,
                                        const QString& sizeText)
{
    switch (phase) {
    case ModelStore::Phase::Failed:
        return message;
    case ModelStore::Phase::Downloading:
        // Progress is a fraction: 0.125 becomes 12.5 and is shown as 13. The size is appended
        // after arg(), so nothing in it can be taken for a place marker.
        return QStringLiteral("下载中 %1% · 共 ").arg(qint64(std::round(progress * 100))) + sizeText;
    case ModelStore::Phase::Ready:
    case ModelStore::Phase::Missing:
        break;
    }
    // Ready shares the text of Missing, so the line is never empty for those two phases.
    return QStringLiteral("首次使用需联网下载（约 ") + sizeText + QStringLiteral("），之后离线可用");
}

QColor CarShowcaseModel::backgroundColor() const
{
    return Theme::backgroundColor().toQColor();
}

QString CarShowcaseModel::plateText(const QString& plateSetting, bool signedIn, const QString& accountPlate)
{
    return shownPlateText(plateSetting, signedIn, accountPlate);
}

// Reads each source at the moment of the call and keeps nothing, so two calls with no change
// between them describe the same car.
SceneCarInputs CarShowcaseModel::sceneInputs() const
{
    const Settings& settings = m_settings;
    SceneCarInputs inputs;
    inputs.modelURL = modelUrl();
    inputs.bg = backgroundColor();
    inputs.paint = paintColor(paintChoiceFromSettings());
    // store() may be null: the plate is then chosen as for a signed-out owner, and the car state
    // further down is a default one.
    inputs.plate =
        plateText(settings.plateNumber(), store() && store()->hasSession(), store() ? store()->plate() : QString());
    inputs.isActive = m_isActive;
    inputs.modelScale = settings.modelScale();
    inputs.appearance = appearanceFromSettings();
    inputs.lightCount = settings.lightCount();
    inputs.widgetPoseYaw = settings.poseYaw();
    inputs.widgetPosePitch = settings.posePitch();
    inputs.demoState = m_demo.state;
    inputs.demoLights = m_demo.lights;
    inputs.liftProgress = m_liftProgress;
    inputs.acPanelOpen = m_acPanelOpen;
    inputs.modelState = store() ? makeCarModelState(store()->status()) : CarModelState();
    return inputs;
}

void CarShowcaseModel::push()
{
    if (m_scene)
        m_scene->setInputs(sceneInputs());
}

void CarShowcaseModel::ensure()
{
    // After the change that showed the overlay has settled: ensure() may change
    // the phase that decides whether the overlay shows.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested when the queued call runs, since the store may be gone by then. If this model
            // is destroyed first, Qt drops the call, because the model is its context object.
            if (m_modelStore)
                m_modelStore->ensure();
        },
        Qt::QueuedConnection);
}

// Starts at once, unlike ensure(), which waits for the event loop.
void CarShowcaseModel::retry()
{
    if (m_modelStore)
        m_modelStore->start();
}
