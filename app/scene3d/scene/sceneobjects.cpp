#include "scene3d/scene/sceneobjects.h"

#include "scene3d/gltf/gltfdocument.h"

#include <QMetaEnum>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlListReference>
#include <QQmlProperty>
#include <QQuick3DObject>
#include <QQuick3DTextureData>
#include <QSize>
#include <QUrl>
#include <QVector3D>

#include <algorithm>

namespace {

void write(QObject* object, const char* property, const QVariant& value)
{
    QQmlProperty::write(object, QString::fromLatin1(property), value);
}

// Enumeration properties are written by key, so that the code does not depend on
// the numbering inside Quick 3D.
void writeEnum(QObject* object, const char* property, const char* key)
{
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(property);
    if (index < 0)
        return;
    const QMetaProperty p = meta->property(index);
    bool ok = false;
    const int value = p.enumerator().keyToValue(key, &ok);
    if (ok)
        p.write(object, value);
}

bool hasTranslucentPixels(const GltfImage& image)
{
    const auto* p = reinterpret_cast<const uchar*>(image.rgba.constData());
    for (qsizetype i = 3; i < image.rgba.size(); i += 4) {
        if (p[i] != 255)
            return true;
    }
    return false;
}

} // namespace

SceneComponents::SceneComponents(QQmlEngine& engine) : QObject(&engine), m_engine(&engine) { }

SceneComponents* SceneComponents::of(QQmlEngine& engine)
{
    if (auto* existing = engine.findChild<SceneComponents*>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new SceneComponents(engine);
}

QQuick3DObject* SceneComponents::create(const QString& type, QQuick3DObject* parent, const QString& name)
{
    QQmlComponent*& component = m_components[type];
    if (!component) {
        component = new QQmlComponent(m_engine, this);
        component->setData("import QtQuick3D\n" + type.toUtf8() + " {}\n", QUrl());
    }
    if (!component->isReady())
        return nullptr;
    QObject* object = component->create();
    auto* item = qobject_cast<QQuick3DObject*>(object);
    if (!item) {
        delete object;
        return nullptr;
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    item->setObjectName(name);
    if (parent) {
        item->setParent(parent);
        item->setParentItem(parent);
    }
    return item;
}

QQuick3DTextureData* SceneComponents::textureData(const std::shared_ptr<const GltfImage>& image)
{
    auto found = m_textures.find(image.get());
    if (found != m_textures.end() && found->data)
        return found->data;

    // Entries whose image no material value refers to any more belong to scenes
    // that are gone; no material object can show them.
    for (auto it = m_textures.begin(); it != m_textures.end();) {
        if (it->image.use_count() == 1 || !it->data) {
            delete it->data.data();
            it = m_textures.erase(it);
        } else {
            ++it;
        }
    }

    auto* data = new QQuick3DTextureData;
    data->setParent(this);
    data->setSize(QSize(image->width, image->height));
    data->setFormat(QQuick3DTextureData::RGBA8);
    // Rows are stored bottom first, which is the order the texture data expects.
    data->setTextureData(image->rgba);
    data->setHasTransparency(hasTranslucentPixels(*image));
    m_textures.insert(image.get(), CachedTexture{image, data});
    return data;
}

QObject* SceneComponents::createMaterial(const SceneMaterial& value, QObject* owner, bool mirrored)
{
    QQuick3DObject* material = create(QStringLiteral("PrincipledMaterial"), nullptr);
    if (!material)
        return nullptr;
    material->setParent(owner);
    applyMaterial(material, value, mirrored);
    return material;
}

// How a material value shows in Quick 3D:
// - baseColor is the texture's multiplier for a textured value and diffuseColor
//   otherwise; its alpha is `transparency` (1 for an opaque value, so the same
//   formula holds in both transparency modes).
// - baseColorMap is a Texture over the one texture data object of the image.
// - metalness, roughness, clearcoat and its roughness are copied.
// - alphaMode: Blend when the whole material is see-through (transparency below
//   1), or when the texture's alpha matters (hasTransparentContents) and the value
//   keeps the file's own alpha handling (RgbZero). A value does not say whether the
//   file asked for a cut-out or for blending, so both are drawn blended; alpha that
//   is only 0 or 1 looks the same either way. Everything else is Opaque, which
//   ignores any alpha.
// - cullMode NoCulling for double-sided values, back faces culled otherwise
//   (front faces on a mirrored model).
// - lighting NoLighting for Constant values, which then show their base colour.
// - emissiveFactor is the emission colour times its intensity (components may
//   exceed 1).
// - depthDrawMode NeverDepthDraw for values that write no depth, the default
//   (opaque objects only) otherwise.
void SceneComponents::applyMaterial(QObject* material, const SceneMaterial& value, bool mirrored)
{
    const bool textured = value.diffuseTexture != nullptr;
    const float transparency = std::clamp(value.transparency, 0.0f, 1.0f);
    QColor base = textured ? value.multiplyColor : value.diffuseColor;
    base.setAlphaF(transparency);
    write(material, "baseColor", base);

    QObject* texture = nullptr;
    if (textured) {
        texture = material->findChild<QQuick3DObject*>(QString(), Qt::FindDirectChildrenOnly);
        if (!texture) {
            texture = create(QStringLiteral("Texture"), nullptr);
            if (texture) {
                texture->setParent(material);
                writeEnum(texture, "mipFilter", "Linear");
                write(texture, "generateMipmaps", true);
            }
        }
        QQuick3DTextureData* data = texture ? textureData(value.diffuseTexture) : nullptr;
        if (data) {
            // Once no material in the view shows a texture data object, Quick 3D
            // drops what it drew it from, and when a material takes it up again it
            // makes that anew without the pixels: the texture then shows nothing and
            // the surface its bare multiplier. A texture data object newly taken up
            // here is given its pixels again (the bytes are shared, not copied).
            const bool takenUp = material->property("baseColorMap").value<QObject*>() != texture
                || texture->property("textureData").value<QObject*>() != data;
            if (takenUp)
                data->setTextureData(data->textureData());
            write(texture, "textureData", QVariant::fromValue<QObject*>(data));
        }
    }
    write(material, "baseColorMap", QVariant::fromValue<QObject*>(texture));

    write(material, "metalness", value.metalness);
    write(material, "roughness", value.roughness);
    write(material, "clearcoatAmount", value.clearcoat);
    write(material, "clearcoatRoughnessAmount", value.clearcoatRoughness);

    const bool blend = transparency < 1.0f
        || (value.hasTransparentContents && value.transparencyMode == SceneMaterial::TransparencyMode::RgbZero);
    writeEnum(material, "alphaMode", blend ? "Blend" : "Opaque");
    writeEnum(material, "cullMode",
              value.doubleSided ? "NoCulling"
                  : mirrored    ? "FrontFaceCulling"
                                : "BackFaceCulling");
    writeEnum(material, "lighting",
              value.lightingModel == SceneMaterial::LightingModel::Constant ? "NoLighting" : "FragmentLighting");

    const QColor glow = value.emissionColor.isValid() ? value.emissionColor : QColor(Qt::black);
    const float intensity = std::max(value.emissionIntensity, 0.0f);
    write(material, "emissiveFactor",
          QVector3D(float(glow.redF()), float(glow.greenF()), float(glow.blueF())) * intensity);
    writeEnum(material, "depthDrawMode", value.depthWrite ? "OpaqueOnlyDepthDraw" : "NeverDepthDraw");
}

ModelState::ModelState(QQuick3DObject* model, SceneComponents* components, const QList<SceneMaterial>& materials)
    : QObject(model), m_model(model), m_components(components), m_source(materials)
{
    setMaterials(materials);
}

ModelState* ModelState::of(const QQuick3DObject* model)
{
    return model ? model->findChild<ModelState*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

void ModelState::setMaterials(const QList<SceneMaterial>& values)
{
    if (!m_components)
        return;
    QQmlListReference list(m_model, "materials");
    bool changed = false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i < m_objects.size()) {
            // Each object belongs to this model alone, so it is changed in place.
            if (m_current[i] != values[i]) {
                m_components->applyMaterial(m_objects[i], values[i], m_mirrored);
                m_current[i] = values[i];
                changed = true;
            }
            continue;
        }
        QObject* object = m_components->createMaterial(values[i], this, m_mirrored);
        if (!object)
            break;
        m_objects.append(object);
        m_current.append(values[i]);
        list.append(object);
        changed = true;
    }
    if (changed)
        emit materialsChanged();
}

void ModelState::setMirrored(bool mirrored)
{
    if (mirrored == m_mirrored || !m_components)
        return;
    m_mirrored = mirrored;
    for (qsizetype i = 0; i < m_objects.size(); ++i)
        m_components->applyMaterial(m_objects[i], m_current[i], m_mirrored);
}
