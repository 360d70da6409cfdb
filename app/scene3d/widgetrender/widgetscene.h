#pragma once

// The scene of the widget car picture: the car of a request, dressed, plated and
// showing its state at once, lit by the picture's own light table, over a soft
// round shadow, and the camera that frames it from the request's pose.

#include "scene3d/carscene/widgethandoff.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/widgetrender/widgetrenderworker.h"

#include <QImage>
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

// Makes pictures on the worker's thread with one offscreen renderer of 960 x 600 at
// 4x multisampling, made with the painter's first picture and kept with its engine
// and the last document for as long as the painter lives (the worker ends it once no
// job waits); each picture's scene is built afresh and removed again.
class WidgetScenePainter : public WidgetPicturePainter {
public:
    // Draws with `surface`, which the GUI thread made and which outlives the painter.
    explicit WidgetScenePainter(QOffscreenSurface* surface, QUrl content = widgetSceneContentUrl());
    ~WidgetScenePainter() override;

    // For a worker made on the GUI thread (which this must be called on): makes the
    // surface now and painters on the worker's thread that draw with it. The factory
    // holds the surface, so that it goes when the worker ends, on the GUI thread.
    static WidgetRenderWorker::PainterFactory factory(QUrl content = widgetSceneContentUrl());

    QImage paint(const WidgetRenderJob& job) override;

private:
    std::shared_ptr<const GltfDocument> documentFor(const WidgetRenderJob& job);

    QOffscreenSurface* m_surface;
    QUrl m_contentUrl;
    std::unique_ptr<OffscreenRenderer> m_renderer;
    std::unique_ptr<SceneFactory> m_factory;
    QQuickItem* m_content = nullptr;
    std::shared_ptr<const GltfDocument> m_document;
    QUrl m_documentUrl;
};
