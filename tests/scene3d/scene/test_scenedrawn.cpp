// Material values of the scene layer as they come out in drawn pixels: a change
// that leaves a value and comes back to it must look as it did before.
#include "scene3d/render/offscreenrenderer.h"
#include "scene3d/scene/scenefactory.h"
#include "scene3d/scene/sceneimage.h"
#include "scene3d/scene/scenematerial.h"
#include "scene3d/scene/scenenodes.h"

#include <QQmlComponent>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QTest>

#include <memory>

namespace {

// A view with a camera and a light looking at the origin from the front.
const QByteArray viewQml = R"(import QtQuick
import QtQuick3D
Item {
    View3D {
        objectName: "view"
        anchors.fill: parent
        environment: SceneEnvironment { backgroundMode: SceneEnvironment.Color; clearColor: "black" }
        PerspectiveCamera { z: 300 }
        DirectionalLight {}
    }
}
)";

int difference(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

QString describe(QRgb c)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

} // namespace

class SceneDrawnTest : public QObject {
    Q_OBJECT

    std::unique_ptr<OffscreenRenderer> renderer;
    std::unique_ptr<SceneFactory> factory;
    QQuick3DObject* scene = nullptr;

    // The middle of the view, where the square drawn below sits.
    QRgb middle() { return renderer->render().pixel(100, 100); }

private slots:
    void initTestCase()
    {
        renderer = std::make_unique<OffscreenRenderer>(QSize(200, 200), 1);
        QVERIFY(renderer->isValid());
        QQmlComponent component(&renderer->engine());
        component.setData(viewQml, QUrl());
        auto* root = qobject_cast<QQuickItem*>(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        renderer->setContent(root);
        auto* view = root->findChild<QQuickItem*>(QStringLiteral("view"));
        QVERIFY(view);
        scene = view->property("scene").value<QQuick3DObject*>();
        QVERIFY(scene);
        factory = std::make_unique<SceneFactory>(renderer->engine());
    }

    void cleanupTestCase()
    {
        renderer.reset(); // the content and its objects first
        factory.reset();
    }

    // A textured surface that shows a plain colour for a while (as a lit lamp
    // does) shows its texture again afterwards, not the bare multiplier: the
    // texture's pixels are still there when the texture is taken up again.
    void textureComesBackAfterAPlainColour_data()
    {
        QTest::addColumn<bool>("lit");
        QTest::newRow("unlit") << false;
        QTest::newRow("lit") << true;
    }

    void textureComesBackAfterAPlainColour()
    {
        QFETCH(bool, lit);
        QImage pixels(8, 8, QImage::Format_RGBA8888);
        pixels.fill(QColor(90, 30, 30));
        SceneMaterial textured;
        textured.lightingModel =
            lit ? SceneMaterial::LightingModel::PhysicallyBased : SceneMaterial::LightingModel::Constant;
        textured.diffuseTexture = sceneImage(pixels, QStringLiteral("dark red"));
        textured.multiplyColor = Qt::white;
        QQuick3DObject* square =
            factory->createPrimitive(scene, QStringLiteral("square"), QStringLiteral("#Rectangle"), textured);
        QVERIFY(square);
        const QRgb before = middle();
        QVERIFY2(qRed(before) > qGreen(before) + 20, qPrintable(describe(before)));

        SceneMaterial plain = textured;
        plain.showColour(QColor(250, 250, 240));
        setMaterials(square, {plain});
        const QRgb shownPlain = middle();
        setMaterials(square, {textured});
        const QRgb after = middle();
        delete square;

        QVERIFY2(difference(shownPlain, before) > 60, qPrintable(describe(shownPlain)));
        QVERIFY2(difference(after, before) <= 6,
                 qPrintable(QStringLiteral("%1 before, %2 after").arg(describe(before), describe(after))));
    }
};

QTEST_MAIN(SceneDrawnTest)
#include "test_scenedrawn.moc"
