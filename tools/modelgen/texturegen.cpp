// tovren-texturegen OUTDIR   writes the textures the app ships: the interior
// textures, one per tint other than the original (OUTDIR/InteriorMap1-<tint>.png,
// coloured like the interior multiply colours and laid out like the car's
// interior_map_1 texture), and the plate atlas (OUTDIR/TextureMapAtlas.png).
#include "modelgen/cartextures.h"
#include "modelgen/glbbuilder.h"

#include "appearance/appearance.h"
#include "scene3d/materials/carmaterials.h"

#include <QCoreApplication>
#include <QDir>
#include <QSaveFile>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace {

quint8 byte(double component)
{
    return quint8(std::lround(std::clamp(component, 0.0, 1.0) * 255.0));
}

bool writePng(const QString& path, const Pixels& pixels)
{
    const QByteArray png = encodePng(pixels);
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(png) == png.size() && file.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() != 1 || args[0].startsWith('-')) {
        err << "usage: tovren-texturegen OUTDIR\n";
        return 2;
    }
    const QDir dir(args[0]);
    if (!QDir().mkpath(dir.absolutePath())) {
        err << "cannot create " << dir.absolutePath() << "\n";
        return 1;
    }
    for (const InteriorTint tint : allCases<InteriorTint>()) {
        if (tint == InteriorTint::original)
            continue;
        const RgbColor colour = interiorMultiplyColor(tint);
        const QString path = dir.filePath("InteriorMap1-" + rawValue(tint) + ".png");
        if (!writePng(path, tintedInteriorMapPixels({byte(colour.red), byte(colour.green), byte(colour.blue)}))) {
            err << "cannot write " << path << "\n";
            return 1;
        }
    }
    const QString atlas = dir.filePath(QStringLiteral("TextureMapAtlas.png"));
    if (!writePng(atlas, plateAtlasPixels(1024))) {
        err << "cannot write " << atlas << "\n";
        return 1;
    }
    return 0;
}
