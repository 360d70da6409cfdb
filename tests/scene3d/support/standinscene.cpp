/*
 * Builds the generated car for scene tests and reads its drawn vertices back. A variant's GLB
 * bytes are parsed once and kept, and each bare car is a fresh tree made from that document by the
 * shared factory, which itself stands on the shared engine. Both shared objects come to life on
 * first use and stay until release() ends them; the parsed documents stay for the whole process.
 */
#include "scene3d/support/standinscene.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QImage>
#include <QQmlEngine>
#include <QQuick3DGeometry>
#include <QTemporaryDir>

#include <cstring>
#include <map>

namespace {

std::unique_ptr<QQmlEngine> sharedEngine;
std::unique_ptr<SceneFactory> sharedFactory;

} // namespace

const GltfDocument& standin::parsed(CarVariant variant)
{
    // References to map elements survive later insertions, so a returned document stays valid
    // while other variants are added.
    static std::map<CarVariant, GltfDocument> cache;
    auto it = cache.find(variant);
    if (it == cache.end())
        it = cache.emplace(variant, std::get<GltfDocument>(readGltf(buildCarGlb(variant)))).first;
    return it->second;
}

QQmlEngine& standin::engine()
{
    if (!sharedEngine)
        sharedEngine = std::make_unique<QQmlEngine>();
    return *sharedEngine;
}

SceneFactory& standin::factory()
{
    if (!sharedFactory)
        sharedFactory = std::make_unique<SceneFactory>(engine());
    return *sharedFactory;
}

void standin::release()
{
    // The factory was made from the engine, so it goes first.
    sharedFactory.reset();
    sharedEngine.reset();
}

void standin::useTestAtlas()
{
    // Static, so the folder and its image outlast this call; the image is written on the first
    // call only.
    static QTemporaryDir dir;
    static const QString path = [] {
        QImage atlas(256, 256, QImage::Format_RGB32);
        atlas.fill(QColor(30, 140, 60));
        const QString file = dir.filePath(QStringLiteral("TextureMapAtlas.png"));
        atlas.save(file);
        return file;
    }();
    setPlateAtlasPath(path);
}

std::unique_ptr<QQuick3DObject> standin::bareCar(CarVariant variant)
{
    const BuiltScene scene = buildScene(parsed(variant), factory(), nullptr);
    normalizeModel(scene.root);
    return std::unique_ptr<QQuick3DObject>(scene.root);
}

QList<QVector3D> standin::meshVertices(const QQuick3DObject* root, const QQuick3DObject* space)
{
    const QMatrix4x4 fromWorld = space ? worldTransform(space).inverted() : QMatrix4x4();
    QList<QVector3D> vertices;
    QList<const QQuick3DObject*> stack{root};
    while (!stack.isEmpty()) {
        const QQuick3DObject* node = stack.takeLast();
        // A hidden node ends its branch here: its children are not yet on the stack.
        if (!node || !node->property("visible").toBool())
            continue;
        for (QQuick3DObject* child : childNodes(node))
            stack.append(child);
        const auto* geometry = node->property("geometry").value<QQuick3DGeometry*>();
        if (!geometry)
            continue;
        int offset = -1;
        for (int i = 0; i < geometry->attributeCount(); ++i) {
            if (geometry->attribute(i).semantic == QQuick3DGeometry::Attribute::PositionSemantic)
                offset = geometry->attribute(i).offset;
        }
        const QByteArray data = geometry->vertexData();
        const int stride = geometry->stride();
        if (offset < 0 || stride <= 0)
            continue;
        const QMatrix4x4 toSpace = fromWorld * worldTransform(node);
        // Stops before a vertex whose twelve position bytes would run past the data.
        for (qsizetype at = offset; at + qsizetype(3 * sizeof(float)) <= data.size(); at += stride) {
            float xyz[3];
            std::memcpy(xyz, data.constData() + at, sizeof xyz);
            vertices.append(toSpace.map(QVector3D(xyz[0], xyz[1], xyz[2])));
        }
    }
    return vertices;
}
