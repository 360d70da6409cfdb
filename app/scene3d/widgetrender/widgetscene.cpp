/*
 * Turns a job into a picture: it builds a lit, dressed car from a parsed model, frames it with a
 * camera and draws it offscreen. The stage supplies a renderer of the right size and the model
 * document, then the scene is built, the camera placed and the content drawn. Two painters share
 * that path: one removes its scene after each picture, the other keeps it while only the pose
 * changes. The stage must be asked for its node before its factory or drawing is used, and the
 * content must let go of a camera before that camera's scene is deleted.
 */
#include "scene3d/widgetrender/widgetscene.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/decorations/shadow.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/rigs/carrigs.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenenodes.h"
#include "scene3d/stage/stagelights.h"

#include <QFile>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace {

// The picture's own light table: the key from 2 lights, the spot from 3, the fill
// from 4 and the rim at 5.
constexpr LightIntensities widgetLightLevels{700, 400, 260, 440};

// tan 19° (half the 38° view) and that times 1.6, the picture's shape.
constexpr float halfHeightSlope = 0.3443276f;
constexpr float halfWidthSlope = 0.5509242f;

float radians(double degrees)
{
    return float(degrees * M_PI / 180.0);
}

} // namespace

// Finds how far back the eye must stand. At distance D, a corner at offset k from the centre lies
// D + v·k in front of the eye and |right·k| to the side. It fits when the side is at most
// halfWidthSlope times that depth, so D must be at least |right·k| / halfWidthSlope - v·k; the
// height works the same way with halfHeightSlope.
WidgetCameraPlacement widgetCameraPlacement(double yawDeg, double pitchDeg, const GltfBounds& bounds)
{
    const float turn = radians(yawDeg + 45);
    // Pitch 0 gives 16.96°, pitch 40 would give 56.96° and is held at 48°, pitch -20 would give
    // -3.04° and is held at 4°. The limits also keep the view off the vertical, where the cross
    // product for `right` would be zero.
    const float tilt = radians(std::clamp(pitchDeg + 16.96, 4.0, 48.0));
    const QVector3D d(std::cos(turn) * std::cos(tilt), std::sin(tilt), std::sin(turn) * std::cos(tilt));
    const QVector3D v = -d;
    const QVector3D right = QVector3D::crossProduct(v, QVector3D(0, 1, 0)).normalized();
    const QVector3D up = QVector3D::crossProduct(right, v);
    const QVector3D c = bounds.isEmpty() ? QVector3D() : (bounds.min + bounds.max) / 2;

    // The corners only raise this, so it is the least distance for a small box too. An empty box
    // is seen from 2 · 1.06 = 2.12 off the origin.
    float distance = 2;
    if (!bounds.isEmpty()) {
        // The counter's three bits pick max or min on x, y and z: corner 5 (binary 101) is max x,
        // min y, max z.
        for (int corner = 0; corner < 8; ++corner) {
            const QVector3D p(corner & 1 ? bounds.max.x() : bounds.min.x(),
                              corner & 2 ? bounds.max.y() : bounds.min.y(),
                              corner & 4 ? bounds.max.z() : bounds.min.z());
            const QVector3D k = p - c;
            const float depth = QVector3D::dotProduct(v, k);
            const float horizontal = std::abs(QVector3D::dotProduct(right, k)) / halfWidthSlope - depth;
            const float vertical = std::abs(QVector3D::dotProduct(up, k)) / halfHeightSlope - depth;
            distance = std::max({distance, horizontal, vertical});
        }
    }
    distance *= 1.06f;
    return {c + d * distance, c};
}

// Everything is made below scene.root, so one delete removes the whole scene, here on failure or
// later by the caller. WidgetScene only holds pointers and deletes nothing itself.
std::optional<WidgetScene> buildWidgetScene(SceneFactory& factory, QQuick3DObject* parent, const GltfDocument& document,
                                            const WidgetRenderRequest& request)
{
    WidgetScene scene;
    scene.root = factory.createNode(parent, QStringLiteral("widgetScene"));
    if (!scene.root)
        return std::nullopt;

    const StudioLights lights = makeStudioLights(factory, scene.root, kWidgetAmbientLight);
    lights.setIntensities(lightIntensities(request.lightCount, widgetLightLevels));

    // A soft round shadow lying flat under the car.
    SceneMaterial shadowMaterial;
    shadowMaterial.lightingModel = SceneMaterial::LightingModel::Constant;
    shadowMaterial.depthWrite = false;
    shadowMaterial.diffuseTexture = sharedSceneImage(QStringLiteral("widgetShadow"), QString(), [] {
        return radialShadowImage(QColor::fromRgbF(0, 0, 0, 0.3f), QColor::fromRgbF(0, 0, 0, 0), 256, 128);
    });
    shadowMaterial.hasTransparentContents = true;
    QQuick3DObject* shadow = factory.createPrimitive(scene.root, QStringLiteral("widgetShadow"),
                                                     QStringLiteral("#Rectangle"), shadowMaterial);
    // The built-in rectangle is 100 units wide and stands upright, hence the division: it becomes
    // 3.4 by 5.4 units. The quarter turn about x lays it flat, so its height of 5.4 runs along z,
    // and the lift of 0.01 keeps it just above y = 0.
    setScale(shadow, QVector3D(3.4f / 100, 5.4f / 100, 1));
    setRotation(shadow, rotationFromEuler(QVector3D(-float(M_PI_2), 0, 0)));
    setPosition(shadow, QVector3D(0, 0.01f, 0));

    QQuick3DObject* car = buildScene(document, factory, scene.root).root;
    if (!car) {
        delete scene.root;
        return std::nullopt;
    }
    normalizeModel(car);
    {
        // Dressed and rigged once, the state shown at once: nothing here moves.
        CarDressing dressing;
        dressing.dress(car, request.paint, request.appearance);
        // The rigs are given a pointer to the dressing, which is declared first and so outlives
        // them.
        CarRigs rigs(&dressing);
        rigs.build(factory, car);
        rigs.show(request.state, false);
        // Reshapes the car relative to the scale normalizeModel() left, read from x alone: s = 0.5
        // becomes (0.5, 0.465, 0.52), a little lower and longer.
        const float s = scale(car).x();
        setScale(car, QVector3D(s, 0.93f * s, 1.04f * s));
        dressing.setPlate(request.plate);
    }
    scene.car = car;
    scene.camera = factory.createCamera(scene.root, kWidgetFieldOfView, 0.1f, 100);
    // Measured after the last change of scale, since the camera is fitted to this box and later
    // poses reuse it without measuring again.
    scene.bounds = modelBounds(car);
    return scene;
}

void placeWidgetCamera(const WidgetScene& scene, double yawDeg, double pitchDeg)
{
    const WidgetCameraPlacement placement = widgetCameraPlacement(yawDeg, pitchDeg, scene.bounds);
    lookAt(scene.camera, placement.position, placement.target);
}

QUrl widgetSceneContentUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/WidgetCarScene.qml"));
}

std::shared_ptr<QOffscreenSurface> makeWidgetSurface()
{
    return OffscreenRenderer::makeSurface();
}

WidgetStage::WidgetStage(QOffscreenSurface* surface, QUrl content)
    : m_surface(surface), m_contentUrl(std::move(content))
{
}

WidgetStage::~WidgetStage()
{
    // The scene's objects go before the factory and the engine that made them.
    m_renderer.reset();
    m_factory.reset();
}

// A non-null result also means that the factory exists, as both depend on the content having
// loaded. The content pointer is cleared before the renderer that loaded it goes, so a failed
// replacement leaves null here and not a stale item.
QQuick3DObject* WidgetStage::stage(QSize size)
{
    if (!m_renderer || m_renderer->size() != size) {
        m_content = nullptr;
        m_renderer.reset();
        m_factory.reset();
        m_renderer = std::make_unique<OffscreenRenderer>(size, 4, m_surface);
        if (m_renderer->isValid()) {
            // What the content leaves clear stays clear in the picture.
            m_renderer->window()->setColor(Qt::transparent);
            m_content = m_renderer->loadContent(m_contentUrl);
            if (m_content) {
                m_content->setProperty("lightProbe", studioLightProbeSource());
                m_content->setProperty("probeExposure", probeExposure(kWidgetEnvironmentIntensity));
                m_factory = std::make_unique<SceneFactory>(m_renderer->engine());
            }
        }
    }
    return m_content ? m_content->property("stage").value<QQuick3DObject*>() : nullptr;
}

std::shared_ptr<const GltfDocument> WidgetStage::documentFor(const WidgetRenderJob& job)
{
    if (job.document) {
        m_document = job.document;
        m_documentUrl = job.request.modelURL;
        return m_document;
    }
    // A read that failed leaves the document null, so the next job for the same URL tries the file
    // again.
    if (m_document && m_documentUrl == job.request.modelURL)
        return m_document;
    // Never read on the main thread: read here.
    m_document.reset();
    m_documentUrl = job.request.modelURL;
    if (!job.request.modelURL.isLocalFile())
        return nullptr;
    QFile file(job.request.modelURL.toLocalFile());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto read = readGltf(file.readAll());
    if (GltfDocument* document = std::get_if<GltfDocument>(&read))
        m_document = std::make_shared<const GltfDocument>(std::move(*document));
    return m_document;
}

QSize WidgetStage::size() const
{
    return m_renderer ? m_renderer->size() : QSize();
}

void WidgetStage::setCamera(QQuick3DObject* camera)
{
    if (m_content)
        m_content->setProperty("camera", QVariant::fromValue(camera));
}

// Needs the renderer of an earlier stage() call. The image of the preparing frame is thrown away.
QImage WidgetStage::render(bool prepare)
{
    if (prepare)
        m_renderer->render();
    return m_renderer->render();
}

void WidgetStage::resetSceneGraph()
{
    m_renderer->resetSceneGraph();
}

QImage WidgetScenePainter::paint(const WidgetRenderJob& job)
{
    QQuick3DObject* stage = m_stage.stage(QSize(kWidgetPictureWidth, kWidgetPictureHeight));
    const std::shared_ptr<const GltfDocument> document = m_stage.documentFor(job);
    if (!stage || !document)
        return {};
    const std::optional<WidgetScene> scene = buildWidgetScene(m_stage.factory(), stage, *document, job.request);
    if (!scene)
        return {};
    placeWidgetCamera(*scene, job.request.yawDeg, job.request.pitchDeg);
    m_stage.setCamera(scene->camera);
    const QImage picture = m_stage.render(true);
    m_stage.setCamera(nullptr);
    delete scene->root;
    // Qt Quick 3D keeps a binding set for every draw it has made (the deleted
    // models' uniform buffers and textures among them) as long as the window's
    // scene graph lives: about a megabyte a picture. Releasing the scene graph
    // between pictures lets it go; the next picture prepares its pipelines and the
    // probe again.
    m_stage.resetSceneGraph();
    return picture;
}

// Runs before the base class destroys the stage, so the scene is still deleted while its renderer
// lives.
WidgetPreviewPainter::~WidgetPreviewPainter()
{
    dropScene();
}

void WidgetPreviewPainter::dropScene()
{
    if (m_scene) {
        m_stage.setCamera(nullptr);
        delete m_scene->root;
    }
    m_scene.reset();
    m_builtFrom.reset();
    m_builtDocument.reset();
}

QImage WidgetPreviewPainter::paint(const WidgetRenderJob& job)
{
    const QSize size = job.size.isEmpty() ? QSize(kWidgetPictureWidth, kWidgetPictureHeight) : job.size;
    // Must come before stage(), which destroys the old renderer and whatever was built in it;
    // dropping the scene afterwards would delete a root already gone. On the first job the stage's
    // size is empty and there is nothing to drop.
    if (size != m_stage.size())
        dropScene();
    QQuick3DObject* stage = m_stage.stage(size);
    const std::shared_ptr<const GltfDocument> document = m_stage.documentFor(job);
    if (!stage || !document)
        return {};
    // The pose is blanked so that it does not count in the comparison: going from yaw 10 to 25
    // with the same paint, plate and state finds equal requests and only moves the camera.
    WidgetRenderRequest wanted = job.request;
    wanted.yawDeg = 0;
    wanted.pitchDeg = 0;
    // Documents are compared by pointer, so a model parsed anew rebuilds the scene even if its
    // contents are the same. Holding the built one keeps its address from being reused.
    const bool build = !m_scene || m_builtFrom != wanted || m_builtDocument != document;
    if (build) {
        dropScene();
        m_scene = buildWidgetScene(m_stage.factory(), stage, *document, job.request);
        // dropScene() has already cleared what the last scene was built from, so the next job
        // builds again.
        if (!m_scene)
            return {};
        m_builtFrom = wanted;
        m_builtDocument = document;
        ++m_builds;
    }
    placeWidgetCamera(*m_scene, job.request.yawDeg, job.request.pitchDeg);
    m_stage.setCamera(m_scene->camera);
    // Only a fresh scene needs the preparing frame; a change of pose costs a single draw.
    return m_stage.render(build);
}
