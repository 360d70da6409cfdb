/*
 * Drives the cabin scene from stage to still picture. The host sets the streak component and may
 * set a frame clock, then the stage; a queued make() builds camera, lights and streaks once and
 * starts loading the car, which arrives later or not at all. Drags and the airflow switch change
 * m_motion, and camera and streaks are then updated from its state. startTicking() subscribes to
 * the clock while m_motion is moving, and frame() drops the subscription when it stops. m_made
 * divides setup from running: once it is set, the stage, clock and streak component are fixed.
 */
#include "scene3d/interiorscene.h"

#include "async/detached.h"
#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenelights.h"
#include "scene3d/scene/scenenodes.h"

#include <QLinearGradient>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>

#include <cmath>

namespace {

// The intensity before the cabin's darkening: probeExposure() turns it into an exposure and only
// then multiplies by exposureScale.
constexpr float cabinEnvironmentIntensity = 0.3f;

} // namespace

// The texture is made here, not in make(), because streakTexture is a CONSTANT property that QML
// may read before there is a stage.
InteriorScene::InteriorScene(QObject* parent) : QObject(parent), m_clock(&FrameClock::shared())
{
    const std::shared_ptr<const GltfImage> image = sceneImage(airflowStreakImage());
    m_streakTexture = new QQuick3DTextureData;
    m_streakTexture->setParent(this);
    m_streakTexture->setSize(QSize(image->width, image->height));
    m_streakTexture->setFormat(QQuick3DTextureData::RGBA8);
    m_streakTexture->setTextureData(image->rgba);
    m_streakTexture->setHasTransparency(true);
}

// The subscription goes first, so no frame can reach a half-destroyed object. The car hangs in the
// stage's scene and may already be gone with it; the QPointer is then null and the delete does
// nothing.
InteriorScene::~InteriorScene()
{
    m_frames.reset();
    delete m_car.data();
}

QColor InteriorScene::cabinBackground(const QColor& bg)
{
    // An invalid colour is passed through, since its components would give a meaningless
    // luminance.
    if (!bg.isValid())
        return bg;
    // Rec. 709 weights applied to the components as they are, without linearising them. White
    // gives 1.0 and is replaced; a mid grey of 0.5 gives 0.5 and is kept.
    const double luminance = 0.2126 * bg.redF() + 0.7152 * bg.greenF() + 0.0722 * bg.blueF();
    return luminance > 0.6 ? QColor::fromRgbF(0.208f, 0.208f, 0.227f) : bg;
}

SceneMaterial InteriorScene::cabinGlassMaterial()
{
    SceneMaterial glass;
    glass.name = QStringLiteral("cabinGlass");
    glass.diffuseColor = QColor::fromRgbF(0.62f, 0.70f, 0.76f);
    glass.metalness = 0.1f;
    glass.roughness = 0.05f;
    // Works as an opacity: 1 is solid, so 0.2 lets most of the outside through.
    glass.transparency = 0.2f;
    glass.transparencyMode = SceneMaterial::TransparencyMode::AOne;
    glass.doubleSided = true;
    return glass;
}

// Replaces the whole material list of each matching node, so it has to run after anything else
// that dresses the windows.
void InteriorScene::applyCabinGlass(QQuick3DObject* car)
{
    const SceneMaterial glass = cabinGlassMaterial();
    for (QQuick3DObject* node : geometryNodes(car)) {
        if (isCabinGlass(nodeName(node)))
            setMaterials(node, {glass});
    }
}

// Two passes: the first paints a bluish glow fading to the left and right ends, the second scales
// its alpha by a vertical fade. At the centre the alpha is 0.85 * 1; a quarter of the way in from
// the left and the top it is about 0.425 * 0.5 = 0.21.
QImage InteriorScene::airflowStreakImage()
{
    QImage image(96, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    QLinearGradient along(0, 12, 96, 12);
    along.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0));
    along.setColorAt(0.5, QColor::fromRgbF(0.78f, 0.88f, 1.0f, 0.85f));
    along.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0));
    painter.fillRect(image.rect(), along);
    QLinearGradient across(0, 0, 0, 24);
    across.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0));
    across.setColorAt(0.5, QColor::fromRgbF(0, 0, 0, 1));
    across.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0));
    // DestinationIn keeps the painted pixels and multiplies them by the source's alpha, so the
    // black of the second gradient never shows.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(image.rect(), across);
    return image;
}

// Ignored once the scene is made, because a subscription may already run on the old clock. A null
// clock leaves the shared one in place.
void InteriorScene::setFrameClock(FrameClock* clock)
{
    if (!m_made && clock)
        m_clock = clock;
}

void InteriorScene::setStage(QQuick3DObject* stage)
{
    if (stage == m_stage || m_made)
        return;
    m_stage = stage;
    emit stageChanged();
    // From the event loop, so that the host can set the frame clock first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Setting the stage twice before the event loop runs queues two calls; the second
            // finds the scene made. If the stage is gone by then, make() returns with m_made still
            // false, and a later stage gets its own try.
            if (!m_made)
                make();
        },
        Qt::QueuedConnection);
}

void InteriorScene::setBg(const QColor& bg)
{
    if (bg == m_bg)
        return;
    m_bg = bg;
    emit backgroundChanged();
}

void InteriorScene::setAirflowOn(bool on)
{
    if (on == m_airflowOn)
        return;
    m_airflowOn = on;
    if (m_made) {
        // A running scene fades through the clock, which may be asleep and has to be woken.
        m_motion.setAirflowOn(on);
        startTicking();
    } else {
        m_motion.showAirflowAt(on); // the first frame shows it at once
    }
    emit airflowOnChanged();
}

QUrl InteriorScene::lightProbe() const
{
    return studioLightProbeSource();
}

double InteriorScene::probeExposure() const
{
    // The leading :: is needed: the member of the same name hides the free function.
    return ::probeExposure(cabinEnvironmentIntensity) * exposureScale;
}

// Keeps the particles' order; an entry is null when its streak has been destroyed.
QList<QQuick3DObject*> InteriorScene::streaks() const
{
    QList<QQuick3DObject*> all;
    for (const QPointer<QQuick3DObject>& streak : m_streaks)
        all << streak.data();
    return all;
}

void InteriorScene::make()
{
    QQmlEngine* engine = m_stage ? qmlEngine(m_stage) : nullptr;
    if (!engine)
        return;
    // Set before the rest, because startTicking() below refuses to run without it.
    m_made = true;
    m_factory = std::make_unique<SceneFactory>(*engine);

    m_camera = m_factory->createCamera(m_stage, 75, 0.05f, 30);
    // applyCamera() reads eye and view direction from m_motion, so the base must be in place
    // before it.
    m_motion.setBase(QVector3D(0, 1.17f, -0.39f), QVector3D(0, 0.8f, 1.0f));
    applyCamera();
    emit cameraChanged();

    // The lamps take the same factor as the light probe, which keeps their balance: 320 becomes
    // about 269, 80 about 67.
    const auto scaled = [](float intensity) { return intensity * float(exposureScale); };
    createSceneLight(*m_factory, m_stage, SceneLightKind::Ambient, scaled(60));
    QQuick3DObject* sun = createSceneLight(*m_factory, m_stage, SceneLightKind::Directional, scaled(320));
    // Only the slant from this point to the origin matters; a directional light has no distance.
    lookAt(sun, QVector3D(6, 10, 4), QVector3D());
    SceneLightSpread lamp;
    lamp.falloffStart = 0.4f;
    lamp.falloffEnd = 3.4f;
    QQuick3DObject* ceiling = createSceneLight(*m_factory, m_stage, SceneLightKind::Point, scaled(80), lamp);
    setPosition(ceiling, QVector3D(0, 1.12f, -0.15f));

    makeStreaks();
    if (const QUrl model = ModelStore::localURL(); !model.isEmpty())
        startDetached(loadCar(model), "loading the cabin's car");
    startTicking();
}

// The url is taken by value because the coroutine may outlive the caller's copy.
QCoro::Task<> InteriorScene::loadCar(QUrl url)
{
    QPointer<InteriorScene> self(this);
    const GltfLoad result = co_await ModelFileCache::shared().load(url.toLocalFile());
    // The scene or its stage can be destroyed during the wait, so no member may be touched before
    // this test. Nothing below suspends again, so one test is enough.
    if (!self || !m_stage)
        co_return;
    const SharedGltf* document = std::get_if<SharedGltf>(&result);
    if (!document)
        co_return;
    QQuick3DObject* car = buildScene(**document, *m_factory, m_stage).root;
    if (!car)
        co_return;
    normalizeModel(car);
    {
        // Dressed once, as the owner's settings are now; no door rigs, so every
        // strip stays on the body.
        CarDressing dressing;
        dressing.dress(car, paintColor(paintChoiceFromSettings()), appearanceFromSettings());
        dressing.buildAmbientStrips(*m_factory);
    }
    // After the dressing, so that the cabin glass has the last word on the windows.
    applyCabinGlass(car);
    // Stored last: hasCar turns true only for a car that is fully dressed.
    m_car = car;
    emit hasCarChanged();
}

void InteriorScene::setStreakComponent(QQmlComponent* component)
{
    if (component == m_streakComponent || m_made)
        return;
    m_streakComponent = component;
    emit streakComponentChanged();
}

// Makes one streak per particle, in the same order, since applyStreaks() pairs them by index. If
// the component fails to create one, the list simply ends early.
void InteriorScene::makeStreaks()
{
    if (!m_streakComponent)
        return;
    QQmlContext* context = qmlContext(m_stage);
    for (const AirflowParticle& particle : m_motion.particles()) {
        auto* streak = qobject_cast<QQuick3DObject*>(m_streakComponent->create(context));
        if (!streak)
            return;
        // setParent gives the stage ownership, setParentItem puts the streak into the 3D scene;
        // one does not imply the other.
        streak->setParent(m_stage);
        streak->setParentItem(m_stage);
        streak->setProperty("streakTexture", QVariant::fromValue(m_streakTexture));
        streak->setProperty("level", 0.0);
        // The roll is set once here; the frames change only position, scale and level.
        setRotation(streak, rotationFromEuler(QVector3D(0, 0, particle.roll)));
        setHidden(streak, true);
        m_streaks << streak;
    }
}

float InteriorScene::streakLevel(int index) const
{
    // value() gives a null pointer for an index out of range, which counts as level 0. The hidden
    // test is needed too, because a hidden streak keeps its last level.
    const QQuick3DObject* streak = m_streaks.value(index);
    if (!streak || isHidden(streak))
        return 0;
    return streak->property("level").toFloat();
}

void InteriorScene::panBegan()
{
    m_motion.dragBegan();
}

void InteriorScene::panChanged(QPointF translation)
{
    m_motion.dragChanged(translation);
    // Applied at once, so a drag turns the camera without needing the clock.
    applyCamera();
}

void InteriorScene::panEnded(QPointF velocity)
{
    m_motion.dragEnded(velocity);
    startTicking();
}

// Can be called after any change: it does nothing before the scene is made, while already
// subscribed, or when nothing moves.
void InteriorScene::startTicking()
{
    if (!m_made || m_frames.isActive() || !m_motion.isMoving())
        return;
    m_frames = m_clock->onFrame([this](double now) { frame(now); });
}

void InteriorScene::frame(double now)
{
    m_motion.step(now);
    // Applied before the stop test, so the last step of a movement is still shown.
    applyCamera();
    applyStreaks();
    if (!m_motion.isMoving()) {
        // Nothing moves: no frames until something does.
        m_motion.pause();
        // Leaves the subscription inactive, which is what lets startTicking() subscribe again.
        m_frames.reset();
    }
}

void InteriorScene::applyCamera()
{
    if (!m_camera || !m_motion.takeCameraChanged())
        return;
    const QVector3D eye = m_motion.basePosition();
    lookAt(m_camera, eye, eye + m_motion.viewDirection());
}

void InteriorScene::applyStreaks()
{
    // The streaks add their light, so a streak's opacity is its brightness; one of
    // none is hidden, once.
    const QList<AirflowParticle>& particles = m_motion.particles();
    // Bounded by the streaks, not the particles, as there may be fewer of them or none.
    for (qsizetype i = 0; i < m_streaks.size(); ++i) {
        QQuick3DObject* streak = m_streaks[i];
        if (!streak)
            continue;
        const AirflowParticle& p = particles[i];
        if (p.opacity == 0) {
            if (!isHidden(streak))
                setHidden(streak, true);
            continue;
        }
        setHidden(streak, false);
        setPosition(streak, p.position);
        // Sized for a model 100 units across: at p.scale 1 it becomes 0.17 long and 0.03 high.
        setScale(streak, QVector3D(p.scale * 0.17f / 100, p.scale * 0.03f / 100, 1));
        streak->setProperty("level", p.opacity);
    }
}
