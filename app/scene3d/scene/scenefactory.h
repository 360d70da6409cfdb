#pragma once

// Creates the Quick 3D objects of a scene from C++: one cached QML component per
// type, instantiated in the given engine. Objects are parented both as QObjects (for
// ownership) and as scene items (for drawing).

#include "scene3d/scene/scenematerial.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QVector3D>

#include <memory>

class QQmlEngine;
class QQuick3DObject;
class MeshGeometry;

class SceneFactory {
public:
    explicit SceneFactory(QQmlEngine& engine);
    ~SceneFactory();
    SceneFactory(const SceneFactory&) = delete;
    SceneFactory& operator=(const SceneFactory&) = delete;

    QQmlEngine& engine() const;

    // An empty node; `parent` may be nullptr.
    QQuick3DObject* createNode(QQuick3DObject* parent, const QString& name = {});
    // A model drawing `geometry` with one material per mesh part. Several models
    // may draw one geometry; it is not owned by the model (the builder parents it to
    // the scene's root).
    QQuick3DObject* createModel(QQuick3DObject* parent, const QString& name, MeshGeometry* geometry,
                                const QList<SceneMaterial>& materials);
    // A built-in primitive mesh ("#Cube", "#Rectangle", "#Sphere", "#Cylinder"),
    // drawn with one material.
    QQuick3DObject* createPrimitive(QQuick3DObject* parent, const QString& name, const QString& source,
                                    const SceneMaterial& material);
    // Lights: "DirectionalLight", "PointLight", "SpotLight", with the colour and
    // brightness given; other properties can be written on the result.
    QQuick3DObject* createLight(QQuick3DObject* parent, const QString& type, const QColor& color, float brightness);
    // A perspective camera whose field of view (degrees) spans the view's height.
    // Pose it with lookAt().
    QQuick3DObject* createCamera(QQuick3DObject* parent, float verticalFieldOfView, float clipNear, float clipFar);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
