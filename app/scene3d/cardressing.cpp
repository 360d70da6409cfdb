/*
 * Walks the car's node tree and gives its geometry new materials chosen from the node's name, the
 * paint and the appearance, passing over parts that keep their own.
 */
#include "scene3d/cardressing.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/materials/carmaterials.h"
#include "scene3d/scene/scenenodes.h"

void dressCar(QQuick3DObject* car, const RgbColor& paint, const ModelAppearance& appearance)
{
    for (QQuick3DObject* node : depthFirst(car)) {
        if (!hasGeometry(node))
            continue;
        const QString name = lowerName(node);
        // Plates, lamps and the program's own parts keep their materials.
        if (isProgramAdded(name) || isPlate(name) || isHeadlamp(name) || isTailLamp(name))
            continue;
        // A local list, edited entry by entry; the node gets the result in one go from
        // setMaterials().
        QList<SceneMaterial> dressed = sourceMaterials(node);
        for (SceneMaterial& material : dressed)
            classifyMaterial(material, name, paint, appearance.interior, appearance.rim, appearance.caliper,
                             appearance.glassTint);
        setMaterials(node, dressed);
    }
}
