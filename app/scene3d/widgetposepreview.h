#pragma once

// The pose editor's live preview (WidgetCarPosePreview.qml): the widget picture's
// scene built when the model file has been read, into the node the view gives it;
// afterwards the pose moves only the camera. Kept from one showing of the editor to
// the next, it is built again only when what the picture shows besides the pose has
// changed meanwhile, and let go when the model file goes (and with the preview, which
// the settings page's editor gives back when the page goes).

#include "scene3d/widgetposesource.h"
#include "scene3d/widgetrender/widgetscene.h"

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QQuick3DObject>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

class SceneFactory;

class WidgetPosePreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuick3DObject* stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(WidgetPoseSource* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QQuick3DObject* camera READ camera NOTIFY cameraChanged) // null until built
    Q_PROPERTY(QUrl lightProbe READ lightProbe CONSTANT)
    Q_PROPERTY(double probeExposure READ probeExposure CONSTANT)

public:
    explicit WidgetPosePreview(QObject* parent = nullptr);
    ~WidgetPosePreview() override;

    QQuick3DObject* stage() const { return m_stage; }
    void setStage(QQuick3DObject* stage);
    WidgetPoseSource* model() const { return m_model; }
    void setModel(WidgetPoseSource* model);
    QQuick3DObject* camera() const { return m_scene ? m_scene->camera : nullptr; }
    QUrl lightProbe() const;
    double probeExposure() const;

    // How many times the scene was built.
    int builds() const { return m_builds; }
    // What the scene on show was built from, the pose left at 0; none while no scene.
    const std::optional<WidgetRenderRequest>& builtFrom() const { return m_builtFrom; }

signals:
    void stageChanged();
    void modelChanged();
    void cameraChanged();

private:
    void tryBuild();
    void modelFileChanged();
    // The editor is on screen again: a scene of other inputs than now is built anew.
    void refresh();
    void dropScene();
    // What a picture shows now, the pose left at 0.
    WidgetRenderRequest wanted() const;
    QCoro::Task<> load(QUrl url);
    void applyPose();

    QPointer<QQuick3DObject> m_stage;
    QPointer<WidgetPoseSource> m_model;
    std::unique_ptr<SceneFactory> m_factory;
    std::optional<WidgetScene> m_scene;
    std::optional<WidgetRenderRequest> m_builtFrom;
    bool m_loading = false;
    int m_builds = 0;
    std::optional<std::pair<double, double>> m_appliedPose;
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
