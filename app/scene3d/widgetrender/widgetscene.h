#pragma once

// The scene of the widget car picture: the car of a request, dressed, plated and
// showing its state at once, lit by the picture's own light table, over a soft
// round shadow, and the camera that frames it from the request's pose.

#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/widgetrender/widgetrenderworker.h"

#include <QImage>
#include <QSize>
#include <QUrl>
#include <QVector3D>

#include <memory>
#include <optional>

class OffscreenRenderer;
class QOffscreenSurface;
class QQuick3DObject;
class QQuickItem;
class SceneFactory;

// The picture's size and its camera's vertical field of view.
inline constexpr int kWidgetPictureWidth = 960;
inline constexpr int kWidgetPictureHeight = 600;
inline constexpr float kWidgetFieldOfView = 38;

// The ambient light, on at every light count.
inline constexpr float kWidgetAmbientLight = 120;
// The lighting environment's intensity in the picture.
inline constexpr double kWidgetEnvironmentIntensity = 0.7;

struct WidgetCameraPlacement {
    QVector3D position;
    QVector3D target;
};

// Where the camera stands to show the box whole in the picture: turned yaw + 45°
// about the car and raised pitch + 16.96° (held to 4...48°) above it, looking at the
// box's centre, far enough that every corner fits the 38° view of a 1.6 : 1 picture,
// and 6 % further.
WidgetCameraPlacement widgetCameraPlacement(double yawDeg, double pitchDeg, const GltfBounds& bounds);

struct WidgetScene {
    QQuick3DObject* root = nullptr; // everything below; deleting it ends the scene
    QQuick3DObject* camera = nullptr;
    QQuick3DObject* car = nullptr;
    GltfBounds bounds; // the car's, in world space
};

// Builds the scene under `parent` from the parsed model and the request's paint,
// plate, appearance, light count and state, with the camera not yet placed; nothing
// when the document builds no car.
std::optional<WidgetScene> buildWidgetScene(SceneFactory& factory, QQuick3DObject* parent, const GltfDocument& document,
                                            const WidgetRenderRequest& request);

// Places and turns the scene's camera for the pose.
void placeWidgetCamera(const WidgetScene& scene, double yawDeg, double pitchDeg);

// The picture's QML content: white, lit by the studio probe.
QUrl widgetSceneContentUrl();

// What the painters below draw on, on the worker's thread: one offscreen renderer at
// 4x multisampling with the picture's content (white, lit by the studio probe) and
// its engine's scene factory, made at the first picture and again when a picture of
// another size is asked for, and the last model document. Everything goes with it.
class WidgetStage {
public:
    // Draws with `surface`, which the GUI thread made and which outlives the stage.
    WidgetStage(QOffscreenSurface* surface, QUrl content);
    ~WidgetStage();
    WidgetStage(const WidgetStage&) = delete;
    WidgetStage& operator=(const WidgetStage&) = delete;

    // The node a scene is built into, in a renderer of `size`; null when no renderer
    // could be made. A renderer of another size replaces the last one and takes what
    // was built there with it: drop the scenes built there before.
    QQuick3DObject* stage(QSize size);
    // The size of the renderer made last; empty before the first.
    QSize size() const;
    SceneFactory& factory() { return *m_factory; }
    // The document of the job's model file: its own, else the last one of the same
    // file, else read here (never on the main thread).
    std::shared_ptr<const GltfDocument> documentFor(const WidgetRenderJob& job);
    // The camera the content is seen through; none before a scene is deleted.
    void setCamera(QQuick3DObject* camera);
    // Draws the content and reads it back; `prepare` draws a frame before (the first
    // frame of a scene prepares what the second draws).
    QImage render(bool prepare);
    // Releases the scene graph and everything kept for its drawing.
    void resetSceneGraph();

private:
    QOffscreenSurface* m_surface;
    QUrl m_contentUrl;
    std::unique_ptr<OffscreenRenderer> m_renderer;
    std::unique_ptr<SceneFactory> m_factory;
    QQuickItem* m_content = nullptr;
    std::shared_ptr<const GltfDocument> m_document;
    QUrl m_documentUrl;
};

// A surface for stages on a worker's thread; GUI thread only.
std::shared_ptr<QOffscreenSurface> makeWidgetSurface();

// A painter of kind P that draws on a stage of its own.
template <class P>
class WidgetStagePainter : public WidgetPicturePainter {
public:
    // Draws with `surface`, which the GUI thread made and which outlives the painter.
    explicit WidgetStagePainter(QOffscreenSurface* surface, QUrl content) : m_stage(surface, std::move(content)) { }

    // For a worker made on the GUI thread (which this must be called on): makes the
    // surface now and painters on the worker's thread that draw with it. The factory
    // holds the surface, so that it goes when the worker ends, on the GUI thread.
    static WidgetRenderWorker::PainterFactory factory(QUrl content = widgetSceneContentUrl())
    {
        std::shared_ptr<QOffscreenSurface> surface = makeWidgetSurface();
        return [surface, content = std::move(content)] { return std::make_unique<P>(surface.get(), content); };
    }

protected:
    WidgetStage m_stage;
};

// Makes pictures on the worker's thread on a stage of 960 x 600, kept for as long as
// the painter lives (the worker ends it once no job waits); each picture's scene is
// built afresh and removed again, and the scene graph released after it.
class WidgetScenePainter : public WidgetStagePainter<WidgetScenePainter> {
public:
    explicit WidgetScenePainter(QOffscreenSurface* surface, QUrl content = widgetSceneContentUrl())
        : WidgetStagePainter(surface, std::move(content))
    {
    }

    QImage paint(const WidgetRenderJob& job) override;
};

// Draws the pose editor's live preview on the worker's thread, frame after frame, on a
// stage of each job's size: the scene is built for a job's request and kept while the
// jobs' requests differ only in the pose, which then moves its camera alone. The
// preview's worker keeps the painter until the preview is let go; everything it made
// goes with it.
class WidgetPreviewPainter : public WidgetStagePainter<WidgetPreviewPainter> {
public:
    explicit WidgetPreviewPainter(QOffscreenSurface* surface, QUrl content = widgetSceneContentUrl())
        : WidgetStagePainter(surface, std::move(content))
    {
    }
    ~WidgetPreviewPainter() override;

    QImage paint(const WidgetRenderJob& job) override;
    // How many scenes it has built.
    int builds() const { return m_builds; }

private:
    void dropScene();

    int m_builds = 0;
    std::optional<WidgetScene> m_scene; // built in a renderer of m_stage.size()
    std::optional<WidgetRenderRequest> m_builtFrom; // the pose left at 0
    std::shared_ptr<const GltfDocument> m_builtDocument;
};

// The live preview's worker: a WidgetPreviewPainter kept from one frame to the next
// until released, frames handed back and written nowhere. Made on the GUI thread.
class WidgetPreviewWorker : public WidgetRenderWorker {
public:
    explicit WidgetPreviewWorker(QUrl content = widgetSceneContentUrl())
        : WidgetRenderWorker(
            WidgetPreviewPainter::factory(std::move(content)), [](const QImage&) {}, PainterLife::UntilReleased)
    {
    }
};
