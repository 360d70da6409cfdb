#include "scene3d/widgetposepreview.h"

#include "async/detached.h"
#include "scene3d/carstate/studiolighting.h"
#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/scene/scenefactory.h"

#include <QPainter>
#include <QQmlEngine>

WidgetPosePreview::WidgetPosePreview(QObject* parent) : QObject(parent) { }

WidgetPosePreview::~WidgetPosePreview()
{
    if (m_scene)
        delete m_scene->root;
}

void WidgetPosePreview::setStage(QQuick3DObject* stage)
{
    if (stage == m_stage || m_scene)
        return;
    m_stage = stage;
    emit stageChanged();
    tryBuild();
}

void WidgetPosePreview::setModel(WidgetPoseSource* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &WidgetPoseSource::poseChanged, this, &WidgetPosePreview::applyPose);
        connect(m_model, &WidgetPoseSource::modelChanged, this, &WidgetPosePreview::modelFileChanged);
        connect(m_model, &WidgetPoseSource::appeared, this, &WidgetPosePreview::refresh);
    }
    emit modelChanged();
    tryBuild();
}

QUrl WidgetPosePreview::lightProbe() const
{
    return studioLightProbeSource();
}

double WidgetPosePreview::probeExposure() const
{
    return ::probeExposure(kWidgetEnvironmentIntensity);
}

void WidgetPosePreview::tryBuild()
{
    if (m_scene || m_loading || !m_stage || !m_model || m_model->modelUrl().isEmpty())
        return;
    m_loading = true;
    startDetached(load(m_model->modelUrl()), "loading the pose preview's car");
}

void WidgetPosePreview::modelFileChanged()
{
    if (m_model && m_model->modelUrl().isEmpty())
        dropScene();
    tryBuild();
}

void WidgetPosePreview::refresh()
{
    if (m_scene && m_model && m_builtFrom != wanted()) {
        dropScene();
        tryBuild();
    }
}

void WidgetPosePreview::dropScene()
{
    if (!m_scene)
        return;
    delete m_scene->root;
    m_scene.reset();
    m_builtFrom.reset();
    m_appliedPose.reset();
    emit cameraChanged();
}

WidgetRenderRequest WidgetPosePreview::wanted() const
{
    return m_model ? m_model->request(0, 0) : WidgetRenderRequest();
}

QCoro::Task<> WidgetPosePreview::load(QUrl url)
{
    QPointer<WidgetPosePreview> self(this);
    const GltfLoad result = co_await ModelFileCache::shared().load(url.toLocalFile());
    if (!self)
        co_return;
    m_loading = false;
    const SharedGltf* document = std::get_if<SharedGltf>(&result);
    QQmlEngine* engine = m_stage ? qmlEngine(m_stage) : nullptr;
    // A model that builds no car leaves the preview white.
    if (!document || !engine || !m_model || m_scene)
        co_return;
    m_factory = std::make_unique<SceneFactory>(*engine);
    const WidgetRenderRequest request = m_model->request(m_model->draftYaw(), m_model->draftPitch());
    m_scene = buildWidgetScene(*m_factory, m_stage, **document, request);
    if (!m_scene)
        co_return;
    ++m_builds;
    WidgetRenderRequest builtFrom = request;
    builtFrom.yawDeg = 0;
    builtFrom.pitchDeg = 0;
    m_builtFrom = builtFrom;
    applyPose();
    emit cameraChanged();
}

void WidgetPosePreview::applyPose()
{
    if (!m_scene || !m_model)
        return;
    const std::pair pose(m_model->draftYaw(), m_model->draftPitch());
    if (m_appliedPose == pose)
        return;
    m_appliedPose = pose;
    placeWidgetCamera(*m_scene, pose.first, pose.second);
}

WidgetPictureItem::WidgetPictureItem(QQuickItem* parent) : QQuickPaintedItem(parent) { }

void WidgetPictureItem::setModel(WidgetPoseSource* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model)
        connect(m_model, &WidgetPoseSource::pictureChanged, this, [this] { update(); });
    emit modelChanged();
    update();
}

void WidgetPictureItem::paint(QPainter* painter)
{
    const QImage image = m_model ? m_model->picture() : QImage();
    if (image.isNull())
        return;
    const QSizeF fitted = image.size().scaled(size().toSize(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
