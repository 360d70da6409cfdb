#pragma once

// The stage of the exterior car scene: the camera, the studio lights switched by
// the owner's light count, the floor in the page's colour, the car's reflection
// under the floor, and the background and lighting-environment intensity that
// the view binds. Each setter changes the scene only when its value differs from
// the one applied. The camera is made here and posed by whoever moves it. Main
// thread only.

#include "scene3d/stage/stagelights.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QQuick3DObject>
#include <QSizeF>

#include <memory>
#include <optional>

class MirroredCopy;
class SceneFactory;

// The camera's vertical field of view (degrees) in a view of `size` (points).
// Across a phone's portrait shape (390 × 844) or anything narrower the camera
// holds its horizontal angle: 2 atan(0.5206) widened by a tenth, so that the car
// (4.4 long, drawn up to 1.25 × 1.04 of that) stays whole at every turn, which at
// 2 atan(0.5206) its ends do not when it stands side-on. A view wider than that
// shape holds the vertical angle the shape gives, so a wider window shows more of
// the floor around the car, not a larger car. None for a view without a size.
std::optional<float> cameraFieldOfView(QSizeF size);

class CarStage : public QObject {
    Q_OBJECT

public:
    explicit CarStage(SceneFactory& factory, QObject* parent = nullptr);
    // Removes the reflection and its camera; the rest belongs to the stage node.
    ~CarStage() override;

    // Builds the camera, the lights and the floor into `stage`, once, for the
    // background and light count given, the camera framed for a phone-shaped view
    // until setViewSize() tells the view's own. `reflectionStage`: the root of a second
    // view's scene, where reflect() puts the reflection with a camera of its own
    // that follows the main one (that view draws the reflection under a main view
    // with a transparent background); without one the reflection stays in the
    // stage.
    void build(QQuick3DObject* stage, QQuick3DObject* reflectionStage, const QColor& bg, int lightCount);

    // The page's colour: the floor shows it unlit, and the lighting environment
    // is brighter in front of a dark one.
    void setBackground(const QColor& bg);
    // The size of the view that shows the stage (points): the cameras' field of
    // view follows its shape (cameraFieldOfView()). A view without a size changes
    // nothing.
    void setViewSize(QSizeF size);
    // 1 to 5 lights on (see lightIntensities()); the reflection's lights follow.
    void setLightCount(int count);
    // Copies the finished car, mirrored under the floor, and keeps the copy
    // following it; the stage's lights then light the car alone and their mirror
    // images the copy alone. Once, after build().
    void reflect(QQuick3DObject* car);

    QColor backgroundColor() const { return m_appliedBg.value_or(QColor()); }
    double environmentIntensity() const { return m_environmentIntensity; }
    QQuick3DObject* camera() const { return m_camera; }
    QQuick3DObject* reflectionCamera() const { return m_reflectionCamera; } // in the reflection stage
    QQuick3DObject* floor() const { return m_floor; }
    MirroredCopy* reflection() const { return m_reflection.get(); }
    const StudioLights& lights() const { return m_lights; }
    // The same lights mirrored in the floor, lighting the mirrored car alone (as
    // the real ones light the real car alone), so that the reflection shows the
    // car as lit from above.
    const StudioLights& reflectionLights() const { return m_reflectionLights; }
    int appliedLightCount() const { return m_appliedLightCount; }

signals:
    void backgroundColorChanged();
    void environmentIntensityChanged();

private:
    SceneFactory& m_factory;
    bool m_built = false;
    QPointer<QQuick3DObject> m_camera;
    QPointer<QQuick3DObject> m_floor;
    std::unique_ptr<MirroredCopy> m_reflection;
    QPointer<QQuick3DObject> m_reflectionStage;
    QPointer<QQuick3DObject> m_reflectionCamera;
    StudioLights m_lights;
    StudioLights m_reflectionLights;
    int m_appliedLightCount = -1;
    std::optional<QColor> m_appliedBg;
    float m_fieldOfView; // vertical, degrees, of both cameras
    double m_environmentIntensity = 0.7;
};
