#include "scene3d/decorations/enginebay.h"

#include "scene3d/carnodes/carnames.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenenodes.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QQuick3DObject>

#include <algorithm>
#include <cmath>

namespace {

const QColor dark = QColor::fromRgbF(0.115f, 0.12f, 0.13f);

SceneMaterial darkMaterial(float roughness)
{
    SceneMaterial material;
    material.diffuseColor = dark;
    material.roughness = roughness;
    material.metalness = 0.05f;
    material.doubleSided = true;
    return material;
}

// Quick 3D's rectangle is 100 x 100 in its xy plane, facing +z; turned -π/2
// about x it lies flat, facing up, its height along -z.
QQuick3DObject* flatPlane(SceneFactory& factory, QQuick3DObject* parent, const QString& name, float width, float height,
                          const QVector3D& at, const SceneMaterial& material)
{
    QQuick3DObject* plane = factory.createPrimitive(parent, name, QStringLiteral("#Rectangle"), material);
    if (!plane)
        return nullptr;
    setScale(plane, QVector3D(width / 100, height / 100, 1));
    setRotation(plane, rotationFromEuler(QVector3D(-float(M_PI_2), 0, 0)));
    setPosition(plane, at);
    return plane;
}

} // namespace

QImage engineCoverLettering()
{
    constexpr int width = 1024;
    constexpr int height = 642;
    constexpr qreal spacing = 31;
    const QString word = QStringLiteral("TOVREN");
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QFont font = QGuiApplication::font();
    font.setPixelSize(210);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    // A system font wider than the one the lettering was laid out with would run
    // off both edges: it is made smaller until the word fits with a letter's
    // spacing to spare on each side.
    const qreal room = width - 2 * spacing;
    const qreal ink = QFontMetricsF(font).horizontalAdvance(word) - spacing;
    if (ink > room)
        font.setPixelSize(std::max(1, int(210 * room / ink)));
    const QFontMetricsF metrics(font);
    const qreal wordWidth = metrics.horizontalAdvance(word);
    const qreal wordHeight = metrics.height();
    QPainter painter(&image);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    painter.setPen(QColor::fromRgbF(0.93f, 0.93f, 0.93f));
    const qreal x = (width - wordWidth) / 2 + spacing / 2;
    const qreal y = (height - wordHeight) / 2;
    painter.drawText(QPointF(x, y + metrics.ascent()), word);
    painter.end();
    return image;
}

QList<QQuick3DObject*> buildEngineBay(SceneFactory& factory, QQuick3DObject* root)
{
    QQuick3DObject* hood = collectHoodNodes(root).value(0);
    if (!hood || !parentNode(hood))
        return {};
    const GltfBounds box = boundingBox(geometryNodes(hood), root);
    if (box.isEmpty())
        return {};
    const float midX = (box.min.x() + box.max.x()) / 2;
    const float midZ = (box.min.z() + box.max.z()) / 2;
    const float depth = box.max.z() - box.min.z();

    QQuick3DObject* back =
        flatPlane(factory, root, QStringLiteral("enginebayBackPlate"), (box.max.x() - box.min.x()) * 0.84f,
                  depth * 0.86f, QVector3D(midX, 0.4f, midZ - 0.02f * depth), darkMaterial(0.7f));

    // The cover: the hood's shape in the dark material, left with the body.
    QQuick3DObject* cover = cloneNode(hood, factory);
    if (cover) {
        const SceneMaterial coverMaterial = darkMaterial(0.6f);
        for (QQuick3DObject* part : depthFirst(cover)) {
            part->setObjectName(QStringLiteral("enginebayCoverPart"));
            if (hasGeometry(part))
                setMaterials(part, QList<SceneMaterial>(std::max<qsizetype>(materials(part).size(), 1), coverMaterial));
        }
        cover->setObjectName(QStringLiteral("enginebayCoverPlate"));
        const QMatrix4x4 inRoot = worldTransform(root).inverted() * worldTransform(hood);
        cover->setParent(root);
        cover->setParentItem(root);
        setLocalTransform(cover, inRoot);
        setPosition(cover, position(cover) - QVector3D(0, box.max.y() - 0.6f, 0));
    }

    // The lettering lies on the cover. Being see-through it is drawn after the
    // opaque cover, and with the bias after see-through parts about as far away;
    // it writes no depth of its own.
    SceneMaterial letters;
    letters.diffuseTexture = sharedSceneImage(QStringLiteral("enginebayCoverLetters"), QString(), engineCoverLettering);
    letters.hasTransparentContents = true;
    letters.roughness = 0.55f;
    letters.metalness = 0.1f;
    letters.doubleSided = true;
    letters.depthWrite = false;
    QQuick3DObject* lettering = flatPlane(factory, root, QStringLiteral("enginebayCoverLetters"), 0.75f, 0.47f,
                                          QVector3D(midX, 0.596f, midZ), letters);
    setDepthBias(lettering, -5);

    QList<QQuick3DObject*> made;
    for (QQuick3DObject* node : {back, cover, lettering}) {
        if (node)
            made.append(node);
    }
    return made;
}
