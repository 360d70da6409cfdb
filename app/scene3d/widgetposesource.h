#pragma once

// What the widget pose editor's live preview and picture item read: the model file,
// the drafts of the pose, the last widget picture and what a picture of a pose
// shows. The page that hosts the editor makes the concrete one from the owner's
// settings and the car.

#include "scene3d/widgetrender/widgetrenderjob.h"

#include <QImage>
#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class WidgetPoseSource : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the page that hosts the pose editor")

    Q_PROPERTY(double draftYaw READ draftYaw NOTIFY poseChanged)
    Q_PROPERTY(double draftPitch READ draftPitch NOTIFY poseChanged)
    // The model file; empty while it is not there.
    Q_PROPERTY(QUrl modelUrl READ modelUrl NOTIFY modelChanged)

public:
    using QObject::QObject;

    virtual double draftYaw() const = 0;
    virtual double draftPitch() const = 0;
    virtual QUrl modelUrl() const = 0;
    // The last widget picture; null until there is one.
    virtual QImage picture() const = 0;
    // What a picture of the pose (yaw, pitch) shows now.
    virtual WidgetRenderRequest request(double yaw, double pitch) const = 0;

signals:
    void poseChanged();
    void pictureChanged();
    void modelChanged();
    // The editor has come on screen again: what a picture shows besides the pose (the
    // paint, the plate, the car's state...) may have changed while it was away.
    void appeared();
};
