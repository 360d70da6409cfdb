/*
 * Shows one glTF car at a time inside a QML view and dresses it with the chosen paint and
 * appearance. The constructor sets the background and lighting on the root item and makes the
 * scene factory; load() then reads a file, builds its nodes under the view's car container,
 * normalises them and dresses them. The setters store a choice and go through the same redress()
 * step, so they work before and after a load.
 */
#include "scene3d/review/carreview.h"

#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/gltf/gltfdocument.h"
#include "scene3d/review/cardressing.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"
#include "shell/theme/theme.h"

#include <QFile>
#include <QQmlEngine>
#include <QQuick3DObject>
#include <QQuickItem>

namespace {

QQuick3DObject* carContainer(QQuickItem* root)
{
    return root ? root->property("carContainer").value<QQuick3DObject*>() : nullptr;
}

} // namespace

QUrl CarReview::viewUrl()
{
    return QUrl(QStringLiteral("qrc:/tovren/scene3d/CarReview.qml"));
}

CarReview::CarReview(QQuickItem* root, QObject* parent)
    : QObject(parent), m_root(root), m_paint(paintChoiceFromSettings()), m_appearance(appearanceFromSettings())
{
    // A root that no QML engine created leaves m_factory null, and load() then stops with an error
    // message.
    QQmlEngine* engine = root ? qmlEngine(root) : nullptr;
    if (engine)
        m_factory = std::make_unique<SceneFactory>(*engine);
    if (root) {
        const QColor background = Theme::backgroundColor().toQColor();
        root->setProperty("backgroundColor", background);
        root->setProperty("probeExposure", environmentIntensity(background));
        root->setProperty("lightProbe", studioLightProbeSource());
    }
}

CarReview::~CarReview() = default;

QQuickItem* CarReview::view() const
{
    return m_root ? m_root->property("view").value<QQuickItem*>() : nullptr;
}

bool CarReview::load(const QString& path)
{
    // The old car goes before any step that can fail, and the pointer is cleared with it, so each
    // early return below leaves car() null.
    delete m_car;
    m_car = nullptr;
    m_error.clear();

    QQuick3DObject* container = carContainer(m_root);
    if (!container || !m_factory) {
        m_error = QStringLiteral("车模视图无法创建");
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_error = QStringLiteral("模型文件无法读取");
        return false;
    }
    auto document = readGltf(file.readAll());
    if (const QString* message = std::get_if<QString>(&document)) {
        m_error = *message;
        return false;
    }
    const BuiltScene scene = buildScene(std::get<GltfDocument>(document), *m_factory, container);
    m_car = scene.root;
    normalizeModel(m_car);
    redress();
    return true;
}

void CarReview::setPaint(PaintChoice paint)
{
    m_paint = paint;
    redress();
}

void CarReview::setAppearance(const ModelAppearance& appearance)
{
    m_appearance = appearance;
    redress();
}

void CarReview::redress()
{
    // Without a car the choice is only remembered; load() calls this again once there is one.
    if (m_car)
        dressCar(m_car, paintColor(m_paint), m_appearance);
}
