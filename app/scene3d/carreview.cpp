/*
 * Loads a model file asynchronously and shows it as a dressed car inside the node the view
 * supplies. File and container may arrive in either order: a document that has been read waits
 * until there is a container, and build() then uses it up. Paint and appearance are stored at once
 * and reach the car through the next build or by restyling the one on show.
 */
#include "scene3d/carreview.h"

#include "appearance/theme.h"
#include "async/detached.h"
#include "scene3d/carnodes/carnodes.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/dressing/cardressing.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/scene/scenebuilder.h"
#include "scene3d/scene/scenefactory.h"

#include <QQmlEngine>

QUrl CarReview::viewUrl()
{
    return QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Scene3D/CarReviewView.qml"));
}

CarReview::CarReview(QObject* parent)
    : QObject(parent), m_background(Theme::backgroundColor().toQColor()), m_lightProbe(studioLightProbeSource()),
      m_probeExposure(environmentIntensity(m_background)), m_paint(paintChoiceFromSettings()),
      m_appearance(appearanceFromSettings())
{
}

CarReview::~CarReview()
{
    // The car hangs in the container, not under this object, and would otherwise outlive it. If
    // the car has already gone, the QPointer is null and the delete does nothing.
    delete m_car;
}

void CarReview::setContainer(QQuick3DObject* container)
{
    if (container == m_container)
        return;
    delete m_car;
    m_container = container;
    emit containerChanged();
    // A waiting document can be built at once. A car that was on show has used its document up, so
    // the file must be loaded again; a load still running will build by itself when it ends.
    if (m_document)
        build();
    else if (m_status == Status::Ready)
        reload();
}

void CarReview::setSource(const QUrl& source)
{
    if (source == m_source)
        return;
    m_source = source;
    emit sourceChanged();
    reload();
}

void CarReview::reload()
{
    // Raised even for an empty source, so that a load still under way finds a different number and
    // drops its result.
    ++m_generation;
    delete m_car;
    m_document.reset();
    if (m_source.isEmpty()) {
        setStatus(Status::Null);
        return;
    }
    setStatus(Status::Loading);
    startDetached(load(m_generation, m_source.isLocalFile() ? m_source.toLocalFile() : QString()), "car review load");
}

QCoro::Task<> CarReview::load(quint64 generation, QString path)
{
    // The controller may be destroyed while the load is suspended, so `self` is tested first and a
    // member is read after that.
    QPointer<CarReview> self(this);
    const GltfLoad result = co_await ModelFileCache::shared().load(path);
    if (!self || generation != m_generation)
        co_return;
    if (const QString* message = std::get_if<QString>(&result)) {
        setStatus(Status::Error, *message);
        co_return;
    }
    m_document = std::get<SharedGltf>(result);
    build();
}

void CarReview::build()
{
    delete m_car;
    // The document is kept here, so that setContainer can build it later.
    if (!m_container) {
        setStatus(Status::Loading);
        return;
    }
    QQmlEngine* engine = qmlEngine(m_container);
    if (!engine) {
        m_document.reset();
        setStatus(Status::Error, QStringLiteral("车模视图无法创建"));
        return;
    }
    // A factory belongs to one QML engine, and a new container may come from another.
    if (!m_factory || &m_factory->engine() != engine)
        m_factory = std::make_unique<SceneFactory>(*engine);
    const BuiltScene scene = buildScene(*m_document, *m_factory, m_container);
    // The scene holds what it needs of the document now.
    m_document.reset();
    m_car = scene.root;
    if (!m_car) {
        setStatus(Status::Error, QStringLiteral("车模视图无法创建"));
        return;
    }
    normalizeModel(m_car);
    m_dressing = std::make_unique<CarDressing>();
    m_dressing->dress(m_car, paintColor(m_paint), m_appearance);
    setStatus(Status::Ready);
}

void CarReview::setStatus(Status status, const QString& error)
{
    // A new message under the same status still gets through to the view.
    if (status == m_status && error == m_error)
        return;
    m_status = status;
    m_error = error;
    emit statusChanged();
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
    if (m_car && m_dressing)
        m_dressing->restyle(paintColor(m_paint), m_appearance);
}
