#include "scene3d/support/standinscene.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/decorations/plate.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/scenenodes.h"

#include <QImage>
#include <QQmlEngine>
#include <QTemporaryDir>

#include <map>

namespace {

std::unique_ptr<QQmlEngine> sharedEngine;
std::unique_ptr<SceneFactory> sharedFactory;

} // namespace

const GltfDocument& standin::parsed(CarVariant variant)
{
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
    sharedFactory.reset();
    sharedEngine.reset();
}

void standin::useTestAtlas()
{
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
