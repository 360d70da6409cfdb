/*
 * Makes scene objects by instantiating QML types by name through the engine's SceneComponents and
 * then writing their properties from C++. Models, primitives, cameras and lights return nullptr
 * before any property is written if the object could not be created. Models and primitives also
 * get a ModelState, which carries their materials.
 */
#include "scene3d/scene/scenefactory.h"

#include "scene3d/scene/meshgeometry.h"
#include "scene3d/scene/sceneobjects.h"

#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuick3DObject>
#include <QUrl>

// Both are plain pointers that the factory does not delete, so the engine and its components must
// outlive the factory's use. The constructor fills them by position, so the order of the members
// matters.
struct SceneFactory::Private {
    QQmlEngine* engine;
    SceneComponents* components;
};

SceneFactory::SceneFactory(QQmlEngine& engine)
    : d(std::make_unique<Private>(Private{&engine, SceneComponents::of(engine)}))
{
}

// Defined here because unique_ptr needs the complete Private to delete it; defaulted in the
// header, it would not compile.
SceneFactory::~SceneFactory() = default;

QQmlEngine& SceneFactory::engine() const
{
    return *d->engine;
}

QQuick3DObject* SceneFactory::createNode(QQuick3DObject* parent, const QString& name)
{
    return d->components->create(QStringLiteral("Node"), parent, name);
}

QQuick3DObject* SceneFactory::createModel(QQuick3DObject* parent, const QString& name, MeshGeometry* geometry,
                                          const QList<SceneMaterial>& materials)
{
    QQuick3DObject* model = d->components->create(QStringLiteral("Model"), parent, name);
    if (!model)
        return nullptr;
    // The geometry is passed as a QObject pointer, which the property write converts to the
    // property's own type.
    QQmlProperty::write(model, QStringLiteral("geometry"), QVariant::fromValue<QObject*>(geometry));
    // The file's parts can be hit by a pick at a view point.
    QQmlProperty::write(model, QStringLiteral("pickable"), true);
    // The state is not kept here; MirroredCopy, for one, reaches it through ModelState::of(). The
    // materials must be in the order of the geometry's subsets.
    new ModelState(model, d->components, materials);
    return model;
}

QQuick3DObject* SceneFactory::createPrimitive(QQuick3DObject* parent, const QString& name, const QString& source,
                                              const SceneMaterial& material)
{
    QQuick3DObject* model = d->components->create(QStringLiteral("Model"), parent, name);
    if (!model)
        return nullptr;
    // The property is a URL, so the text is wrapped first; "#Cube" becomes a URL with only a
    // fragment. Unlike createModel(), nothing is written to pickable, so primitives keep the
    // default and are not hit by picks.
    QQmlProperty::write(model, QStringLiteral("source"), QUrl(source));
    new ModelState(model, d->components, {material});
    return model;
}

QQuick3DObject* SceneFactory::createCamera(QQuick3DObject* parent, float verticalFieldOfView, float clipNear,
                                           float clipFar)
{
    QQuick3DObject* camera = d->components->create(QStringLiteral("PerspectiveCamera"), parent);
    if (!camera)
        return nullptr;
    // The field of view is the vertical one, as a PerspectiveCamera has it unless told otherwise.
    QQmlProperty::write(camera, QStringLiteral("fieldOfView"), verticalFieldOfView);
    QQmlProperty::write(camera, QStringLiteral("clipNear"), clipNear);
    QQmlProperty::write(camera, QStringLiteral("clipFar"), clipFar);
    return camera;
}

QQuick3DObject* SceneFactory::createLight(QQuick3DObject* parent, const QString& type, const QColor& color,
                                          float brightness)
{
    static const QStringList lightTypes{QStringLiteral("DirectionalLight"), QStringLiteral("PointLight"),
                                        QStringLiteral("SpotLight")};
    // The type is used directly as a component name, so others are refused before anything is
    // made: "Model" gives nullptr here.
    if (!lightTypes.contains(type))
        return nullptr;
    QQuick3DObject* light = d->components->create(type, parent);
    if (!light)
        return nullptr;
    QQmlProperty::write(light, QStringLiteral("color"), color);
    QQmlProperty::write(light, QStringLiteral("brightness"), brightness);
    return light;
}
