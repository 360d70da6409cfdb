#pragma once

// The pose editor's live preview: the widget picture's scene drawn, frame after frame,
// by the program's preview worker (WidgetRenderWorker::previews(), whose painter is a
// WidgetPreviewPainter) at the item's size in pixels, its camera following the
// editor's drafts; each frame comes back here and is shown whole. The worker keeps
// the scene from one frame to the next and builds it again only when what the picture
// shows besides the pose has changed (for the frame asked for when the editor comes
// on screen again, say). Nothing is drawn without the model file or the worker.
//
// The preview is drawn outside the window's scene graph so that all of it can go:
// Qt Quick 3D (6.4) keeps, for as long as a window's scene graph lives, a binding set
// for every draw a View3D of the window has made (each naming the uniform buffer of
// its model, which a scene built again has anew), and a View3D destroyed with its
// scene leaves the scene's meshes and textures with the window's renderer as well.
// The worker's painter holds its own renderer, and when the preview goes (the
// settings page's editor gives it back when the page goes) the worker is told to end
// that painter, and with it the renderer, the scene and all the renderer kept.

#include "scene3d/widgetposesource.h"
#include "scene3d/widgetrender/widgetrenderjob.h"

#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class WidgetPosePreview : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WidgetPoseSource* model READ model WRITE setModel NOTIFY modelChanged)
    // Whether a frame of the car is shown.
    Q_PROPERTY(bool drawn READ drawn NOTIFY frameChanged)

public:
    explicit WidgetPosePreview(QQuickItem* parent = nullptr);
    ~WidgetPosePreview() override;

    WidgetPoseSource* model() const { return m_model; }
    void setModel(WidgetPoseSource* model);
    bool drawn() const { return !m_frame.isNull(); }

    // The last frame shown; null while none.
    QImage frame() const { return m_frame; }
    // How many frames came from a scene built anew for what they show: the first frame,
    // and each after what a picture shows besides the pose changed.
    int builds() const { return m_builds; }
    // What the frame on show was drawn from, the pose left at 0; none while no frame.
    const std::optional<WidgetRenderRequest>& builtFrom() const { return m_builtFrom; }

signals:
    void modelChanged();
    void frameChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    // Asks the worker for a frame of the drafts as the car looks now.
    void askFrame();
    void showFrame(const QImage& frame, const WidgetRenderRequest& drawnFrom);
    void dropFrame();
    QSize pixelSize() const;

    struct Asked {
        WidgetRenderRequest request;
        QSize size;
        std::shared_ptr<const GltfDocument> document;
        bool operator==(const Asked&) const = default;
    };

    QPointer<WidgetPoseSource> m_model;
    std::optional<Asked> m_asked; // the frame asked for last
    QImage m_frame;
    bool m_frameToUpload = false;
    int m_builds = 0;
    std::optional<WidgetRenderRequest> m_builtFrom;
};

// The editor's last widget picture, scaled to fit.
class WidgetPictureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(WidgetPoseSource* model READ model WRITE setModel NOTIFY modelChanged)

public:
    explicit WidgetPictureItem(QQuickItem* parent = nullptr);
    WidgetPoseSource* model() const { return m_model; }
    void setModel(WidgetPoseSource* model);
    void paint(QPainter* painter) override;

signals:
    void modelChanged();

private:
    QPointer<WidgetPoseSource> m_model;
};
