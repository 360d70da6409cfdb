/*
 * Builds the node tree of a parsed glTF document and an index of its names. The materials are
 * converted first; then an explicit stack walks the file's nodes, making a model for a node with a
 * mesh and a plain node for the others. Geometry is built when the first node asks for it and
 * reused afterwards. Indices outside the document's lists do not stop the build: such a node is
 * skipped, such a mesh gives a plain node, and such a material gives the fallback.
 */
#include "scene3d/scene/scenebuilder.h"

#include "scene3d/scene/meshgeometry.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QQuick3DObject>
#include <QSet>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// QColor::fromRgbF expects components from 0 to 1, while file values may lie outside. An emissive
// value of 2.5 becomes 1.
float unit(float value)
{
    return std::clamp(value, 0.0f, 1.0f);
}

// A file material as a scene value. The file's base colour factor becomes the
// diffuse colour, or the texture's multiplier when the material has a base colour
// image. The factor's alpha is the material's transparency only in blend mode: an
// opaque or masked material ignores it, as glTF prescribes.
SceneMaterial sceneMaterial(const GltfMaterial& material, std::shared_ptr<const GltfImage> image)
{
    SceneMaterial value;
    value.name = material.name;
    value.lightingModel = SceneMaterial::LightingModel::PhysicallyBased;
    const QVector4D& factor = material.baseColorFactor;
    const QColor rgb = QColor::fromRgbF(unit(factor.x()), unit(factor.y()), unit(factor.z()));
    if (image) {
        value.multiplyColor = rgb;
        // Masked and blended materials are both flagged, since the texture's alpha can leave parts
        // of the surface see-through. Without an image the flag keeps its default.
        value.hasTransparentContents = material.alphaMode != GltfAlphaMode::Opaque;
        value.diffuseTexture = std::move(image);
    } else {
        value.diffuseColor = rgb;
    }
    value.metalness = unit(material.metallic);
    value.roughness = unit(material.roughness);
    // A factor alpha of 0.3 gives 0.3 in blend mode and 1.0 in the opaque and mask modes.
    value.transparency = material.alphaMode == GltfAlphaMode::Blend ? unit(factor.w()) : 1.0f;
    value.transparencyMode = SceneMaterial::TransparencyMode::RgbZero;
    value.doubleSided = material.doubleSided;
    const QVector3D& glow = material.emissive;
    value.emissionColor = QColor::fromRgbF(unit(glow.x()), unit(glow.y()), unit(glow.z()));
    return value;
}

} // namespace

BuiltScene buildScene(const GltfDocument& document, SceneFactory& factory, QQuick3DObject* parent)
{
    BuiltScene scene;
    scene.root = factory.createNode(parent);
    // The caller gets a result with a null root and an empty index.
    if (!scene.root)
        return scene;

    // One slot per file image, filled when a material first uses it. Materials naming the same
    // image then hold the same pointer, and an image no material uses is never copied.
    std::vector<std::shared_ptr<const GltfImage>> images(document.images.size());
    std::vector<SceneMaterial> materials;
    materials.reserve(document.materials.size());
    for (const GltfMaterial& material : document.materials) {
        std::shared_ptr<const GltfImage> image;
        // A negative or too large index leaves the image null, and the material then shows its
        // plain colour.
        if (material.baseColorImage >= 0 && size_t(material.baseColorImage) < images.size()) {
            auto& shared = images[size_t(material.baseColorImage)];
            if (!shared)
                shared = std::make_shared<const GltfImage>(document.images[size_t(material.baseColorImage)]);
            image = shared;
        }
        materials.push_back(sceneMaterial(material, std::move(image)));
    }
    // glTF's default material for primitives without one.
    const SceneMaterial fallback = sceneMaterial(GltfMaterial{}, nullptr);

    std::vector<MeshGeometry*> geometries(document.meshes.size(), nullptr);
    // The index is not checked here, so the caller must have verified that the mesh exists.
    auto geometryFor = [&](int mesh) {
        MeshGeometry*& geometry = geometries[size_t(mesh)];
        if (!geometry) {
            geometry = new MeshGeometry(document.meshes[size_t(mesh)]);
            // The root owns the geometry because several models may draw it; owned by one model,
            // it would vanish with that model while others still used it.
            geometry->setParent(scene.root);
        }
        return geometry;
    };

    // Two collections keep the duplicates in order and free of repeats. For the names A, B, B, A,
    // B, firstUse holds A, B and repeated holds both, so the final loop lists A, B once each.
    QStringList firstUse;
    QSet<QString> repeated;
    // Pre-order over the file's tree: the stack holds (file node, scene parent),
    // later siblings below earlier ones.
    std::vector<std::pair<int, QQuick3DObject*>> stack;
    for (auto it = document.roots.rbegin(); it != document.roots.rend(); ++it)
        stack.emplace_back(*it, scene.root);
    while (!stack.empty()) {
        // The entry is copied, not referenced, because pop_back() destroys it on the next line.
        const auto [index, sceneParent] = stack.back();
        stack.pop_back();
        if (index < 0 || size_t(index) >= document.nodes.size())
            continue;
        const GltfNode& node = document.nodes[size_t(index)];

        QQuick3DObject* object = nullptr;
        if (node.mesh >= 0 && size_t(node.mesh) < document.meshes.size()) {
            QList<SceneMaterial> parts;
            // One material is appended per primitive, even when it has to be the fallback, since
            // the geometry has one subset per primitive in the same order.
            for (const GltfPrimitive& primitive : document.meshes[size_t(node.mesh)].primitives) {
                const bool known = primitive.material >= 0 && size_t(primitive.material) < materials.size();
                parts.append(known ? materials[size_t(primitive.material)] : fallback);
            }
            object = factory.createModel(sceneParent, node.name, geometryFor(node.mesh), parts);
        } else {
            object = factory.createNode(sceneParent, node.name);
        }
        // The children are not pushed either, so the whole subtree below a node that could not be
        // made is left out.
        if (!object)
            continue;
        setPosition(object, node.translation);
        setRotation(object, node.rotation);
        setScale(object, node.scale);

        if (!node.name.isEmpty()) {
            if (!scene.byName.contains(node.name)) {
                scene.byName.insert(node.name, object);
                firstUse.append(node.name);
            } else {
                repeated.insert(node.name);
            }
        }
        // Children 4 and 7 are pushed as 7, 4, so 4 and everything below it is handled before 7.
        // This order decides which node wins a repeated name in byName.
        for (auto it = node.children.rbegin(); it != node.children.rend(); ++it)
            stack.emplace_back(*it, object);
    }
    for (const QString& name : firstUse) {
        if (repeated.contains(name))
            scene.duplicateNames.append(name);
    }
    return scene;
}
