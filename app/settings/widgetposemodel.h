#pragma once

// The widget car pose editor's content (the settings page hosts it in its sheet
// "车模姿态"): drafts of the pose that a drag on the picture turns and tilts, the
// readout, the reset, and the last widget picture, which a release or a reset
// renders anew through the widget picture's worker and stores as the pose. Without
// the model file it follows the download instead.

#include "scene3d/modelstore/modelstore.h"
#include "scene3d/widgetposesource.h"
#include "scene3d/widgetrender/widgetrenderjob.h"
#include "store/appstore.h"

#include <QImage>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>
#include <utility>

class Settings;

class WidgetPoseModel : public WidgetPoseSource {
    Q_OBJECT
    QML_ELEMENT

    // The signed-in account's plate and the car's state; none: the demo plate and a
    // closed car.
    Q_PROPERTY(AppStore* store READ store WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QString readout READ readout NOTIFY poseChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY poseChanged)
    Q_PROPERTY(bool hasPicture READ hasPicture NOTIFY pictureChanged)
    // Whether the picture shows now (else the live preview under it).
    Q_PROPERTY(bool showsPicture READ showsPicture NOTIFY pictureChanged)
    Q_PROPERTY(QString explanation READ explanation CONSTANT)
    // Whether the page that hosts the editor shows (true unless the host says
    // otherwise), and whether the editor holds its live preview (and through it the
    // preview worker's renderer and scene): from its coming on screen while the page
    // shows until the page goes, so that the preview stays from one opening of the
    // sheet to the next but not after the page. The page gone, the editor lets go of
    // the last picture too (appear() reads it again).
    Q_PROPERTY(bool pageShown READ pageShown WRITE setPageShown NOTIFY previewHeldChanged)
    Q_PROPERTY(bool holdsPreview READ holdsPreview NOTIFY previewHeldChanged)

    // While the model file is not there, the download.
    Q_PROPERTY(ModelStore::Phase phase READ phase NOTIFY modelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY modelChanged)
    Q_PROPERTY(QString message READ message NOTIFY modelChanged)
    Q_PROPERTY(QString missingText READ missingText CONSTANT)
    Q_PROPERTY(QString progressText READ progressText NOTIFY modelChanged)

public:
    explicit WidgetPoseModel(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit WidgetPoseModel(Settings& settings, QObject* parent = nullptr);

    void setModelStore(ModelStore* store);

    AppStore* store() const { return m_store; }
    void setStore(AppStore* store);

    double draftYaw() const override { return m_draftYaw; }
    double draftPitch() const override { return m_draftPitch; }
    QString readout() const { return readoutText(m_draftYaw, m_draftPitch); }
    bool dragging() const { return m_dragging; }
    // The last widget picture; null until there is one.
    QImage picture() const override { return m_picture; }
    bool hasPicture() const { return !m_picture.isNull(); }
    bool showsPicture() const { return hasPicture() && !m_dragging; }
    static QString explanation();
    bool pageShown() const { return m_pageShown; }
    void setPageShown(bool shown);
    bool holdsPreview() const { return m_holdsPreview; }

    QUrl modelUrl() const override;
    ModelStore::Phase phase() const;
    double progress() const;
    QString message() const;
    static QString missingText();
    QString progressText() const;

    // What a picture of the pose shows now: the owner's paint, plate, appearance and
    // light count, and the vehicle's state.
    WidgetRenderRequest request(double yaw, double pitch) const override;

    // The rules.
    // The turn after a drag of dx points from `start`: + 0.45 a point, within 0...360.
    static double draggedYaw(double start, double dx);
    // The tilt after a drag of dy points from `start`: + 0.22 a point, held to -12...30.
    static double draggedPitch(double start, double dy);
    // "方位 N° · 俯仰 M°", each rounded, halves away from zero.
    static QString readoutText(double yaw, double pitch);

    // The content has come on screen: the drafts from the stored pose, the picture
    // from "widget-car.png" (none while there is no file), and a missing model's
    // download; the preview is held (built when it was not), or checks what its scene
    // shows.
    Q_INVOKABLE void appear();
    // A drag on the picture has moved by (dx, dy) points since it began.
    Q_INVOKABLE void dragChanged(double dx, double dy);
    // The drag has ended: the pose is stored and rendered.
    Q_INVOKABLE void dragEnded();
    // "恢复默认".
    Q_INVOKABLE void resetPose();
    // "重试".
    Q_INVOKABLE void retry();

signals:
    void storeChanged();
    void previewHeldChanged();

private:
    void render(double yaw, double pitch);
    void setPicture(const QImage& picture);

    Settings& m_settings;
    ModelStore* m_modelStore = nullptr;
    QPointer<AppStore> m_store;
    double m_draftYaw = 0;
    double m_draftPitch = 0;
    std::optional<std::pair<double, double>> m_dragStart;
    bool m_dragging = false;
    bool m_pageShown = true;
    bool m_holdsPreview = false;
    QImage m_picture;
};
