/*
 * Asks a worker for frames of the editor's drafts and shows the latest one as a texture. Changes
 * of pose, model, size or window lead to askFrame(), which puts a job unless it equals the one
 * asked for last. The worker hands the image to showFrame(), which stores it and schedules a
 * repaint, and updatePaintNode() then uploads it, told by m_frameToUpload that the image is new.
 * The picture item at the end needs no worker: it paints the source's finished picture itself.
 */
#include "scene3d/widgetposepreview.h"

#include "scene3d/modelcache/modelfilecache.h"
#include "scene3d/widgetrender/widgetrenderworker.h"

#include <QPainter>
#include <QQuickWindow>
#include <QSGSimpleTextureNode>

#include <cmath>

WidgetPosePreview::WidgetPosePreview(QQuickItem* parent) : QQuickItem(parent)
{
    // Without this flag Qt Quick does not call updatePaintNode() for the item.
    setFlag(ItemHasContents);
}

WidgetPosePreview::~WidgetPosePreview()
{
    // The worker's painter drew for this preview alone.
    if (WidgetRenderWorker* worker = WidgetRenderWorker::previews())
        worker->release();
}

void WidgetPosePreview::setModel(WidgetPoseSource* model)
{
    if (model == m_model)
        return;
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        connect(m_model, &WidgetPoseSource::poseChanged, this, &WidgetPosePreview::askFrame);
        connect(m_model, &WidgetPoseSource::appeared, this, &WidgetPosePreview::askFrame);
        connect(m_model, &WidgetPoseSource::modelChanged, this, [this] {
            if (m_model && m_model->modelUrl().isEmpty()) {
                // The file has gone: so does what was drawn from it.
                dropFrame();
                if (WidgetRenderWorker* worker = WidgetRenderWorker::previews())
                    worker->release();
                return;
            }
            askFrame();
        });
    }
    emit modelChanged();
    askFrame();
}

QSize WidgetPosePreview::pixelSize() const
{
    // Without a window the ratio counts as 1. At a ratio of 2.625 an item of 180 × 120 gives 473 ×
    // 315 pixels, as 472.5 rounds up.
    const qreal ratio = window() ? window()->effectiveDevicePixelRatio() : 1;
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void WidgetPosePreview::askFrame()
{
    WidgetRenderWorker* worker = WidgetRenderWorker::previews();
    const QSize pixels = pixelSize();
    if (!worker || !window() || !m_model || pixels.isEmpty() || m_model->modelUrl().isEmpty())
        return;
    WidgetRenderJob job;
    job.request = m_model->request(m_model->draftYaw(), m_model->draftPitch());
    // The worker reads the file itself when the shared cache holds no parse of it.
    job.document = ModelFileCache::shared().cached(job.request.modelURL.toLocalFile());
    job.size = pixels;
    // The frame asked for last shows the same.
    Asked asked{job.request, job.size, job.document};
    // The document is compared by pointer, so a file parsed anew, or one the cache has got only
    // since, leads to a new frame even when the request and size are equal.
    if (m_asked == asked)
        return;
    m_asked = std::move(asked);
    // The pose is levelled to 0 so that a turn does not count as a build: going from yaw 30 to 45
    // gives an equal drawnFrom, and showFrame() leaves m_builds alone.
    WidgetRenderRequest drawnFrom = job.request;
    drawnFrom.yawDeg = 0;
    drawnFrom.pitchDeg = 0;
    job.handBack = [this, drawnFrom](const QImage& frame) { showFrame(frame, drawnFrom); };
    // The lambda holds a bare `this`; naming the preview as context makes the worker drop the
    // frame when the preview has gone before it arrives.
    job.handBackContext = this;
    worker->put(std::move(job));
}

void WidgetPosePreview::showFrame(const QImage& frame, const WidgetRenderRequest& drawnFrom)
{
    if (m_builtFrom != drawnFrom) {
        ++m_builds;
        m_builtFrom = drawnFrom;
    }
    m_frame = frame;
    m_frameToUpload = true;
    update();
    emit frameChanged();
}

void WidgetPosePreview::dropFrame()
{
    // Forgotten as well, or the same request made once the file is back would count as already
    // asked and no frame would come.
    m_asked.reset();
    m_frame = QImage();
    m_frameToUpload = true;
    m_builtFrom.reset();
    update();
    emit frameChanged();
}

void WidgetPosePreview::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        askFrame();
}

void WidgetPosePreview::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // askFrame() gives up while there is no window, so entering one has to ask again; a new pixel
    // ratio changes the size in pixels.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        askFrame();
}

QSGNode* WidgetPosePreview::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<QSGSimpleTextureNode*>(old);
    if (m_frame.isNull()) {
        // The node owns its texture, so both go together.
        delete node;
        return nullptr;
    }
    if (!node) {
        node = new QSGSimpleTextureNode;
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // A new node has no texture, even if this frame was uploaded to an earlier node.
        m_frameToUpload = true;
    }
    if (m_frameToUpload) {
        node->setTexture(window()->createTextureFromImage(m_frame));
        m_frameToUpload = false;
    }
    node->setRect(boundingRect());
    return node;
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
    // A picture of 800 × 400 in an item of 300 × 300 is fitted to 300 × 150 and drawn 75 below the
    // top.
    const QSizeF fitted = image.size().scaled(size().toSize(), Qt::KeepAspectRatio);
    const QRectF target((width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(),
                        fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, image);
}
