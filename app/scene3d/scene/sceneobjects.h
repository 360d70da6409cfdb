#pragma once

// Internal to the scene layer: the per-engine cache of QML components and texture
// data, the material state a Model carries, and the one place where a
// SceneMaterial becomes a Quick 3D PrincipledMaterial.

#include "scene3d/scene/scenematerial.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QQmlComponent;
class QQmlEngine;
class QQuick3DObject;
class QQuick3DTextureData;
struct GltfImage;

// Lives as a child of its engine, so that every factory and every later material
// change in that engine shares one component per type and one texture data
// object per image.
class SceneComponents : public QObject {
    Q_OBJECT
public:
    static SceneComponents* of(QQmlEngine& engine);

    QQmlEngine& engine() const { return *m_engine; }

    // An object of the Quick 3D QML type `type` ("Node", "Model", ...), or nullptr
    // when the type cannot be created. `parent` may be nullptr.
    QQuick3DObject* create(const QString& type, QQuick3DObject* parent, const QString& name = {});
    // A PrincipledMaterial showing `value`, owned by `owner`. A material of a
    // mirrored model culls front faces where the value culls back faces: the
    // mirroring turns the model's faces inside out.
    QObject* createMaterial(const SceneMaterial& value, QObject* owner, bool mirrored = false);
    // Writes every property that `value` decides onto an existing PrincipledMaterial.
    void applyMaterial(QObject* material, const SceneMaterial& value, bool mirrored = false);

private:
    explicit SceneComponents(QQmlEngine& engine);
    QQuick3DTextureData* textureData(const std::shared_ptr<const GltfImage>& image);

    struct CachedTexture {
        std::shared_ptr<const GltfImage> image;
        QPointer<QQuick3DTextureData> data;
    };

    QQmlEngine* m_engine;
    QHash<QString, QQmlComponent*> m_components;
    QHash<const GltfImage*, CachedTexture> m_textures;
};

// A child of every Model the factory creates: the material values as read from the
// file, the values shown, and the PrincipledMaterial objects showing them (one per
// value, owned here, never shared with another model).
class ModelState : public QObject {
    Q_OBJECT
public:
    ModelState(QQuick3DObject* model, SceneComponents* components, const QList<SceneMaterial>& materials);

    static ModelState* of(const QQuick3DObject* model);

    const QList<SceneMaterial>& sourceMaterials() const { return m_source; }
    void setSourceMaterials(const QList<SceneMaterial>& values) { m_source = values; }
    const QList<SceneMaterial>& materials() const { return m_current; }
    void setMaterials(const QList<SceneMaterial>& values);

    // Whether the model is drawn mirrored (see createMaterial()).
    void setMirrored(bool mirrored);

signals:
    // The values shown changed.
    void materialsChanged();

private:
    QQuick3DObject* m_model;
    QPointer<SceneComponents> m_components;
    QList<SceneMaterial> m_source;
    QList<SceneMaterial> m_current;
    QList<QObject*> m_objects;
    bool m_mirrored = false;
};
