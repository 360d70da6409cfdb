#pragma once

// The review view of the 3D car (CarReviewView.qml): the controller loads a model
// file into the node the view gives it, normalises it, dresses it with a paint and
// appearance, and publishes the studio lighting and the app background that the
// view binds.

#include "appearance/appearance.h"
#include "scene3d/carstate/carstate.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuick3DObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class CarDressing;
class SceneFactory;
struct GltfDocument;

class CarReview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The node the car is built into.
    Q_PROPERTY(QQuick3DObject* container READ container WRITE setContainer NOTIFY containerChanged)
    // The model file (a local file URL); empty for no car.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY statusChanged) // while Error
    Q_PROPERTY(QColor backgroundColor READ backgroundColor CONSTANT)
    Q_PROPERTY(QUrl lightProbe READ lightProbe CONSTANT) // empty: no probe could be made
    Q_PROPERTY(double probeExposure READ probeExposure CONSTANT)

public:
    // Null: no source. Loading: the file is being read, or there is no container to
    // build into yet. Ready: the car is shown. Error: the file gave no car.
    enum class Status { Null, Loading, Ready, Error };
    Q_ENUM(Status)

    // The view, in the Tovren.Scene3D module. Its root item has the properties
    // `source`, `review` (this controller) and `view` (the View3D).
    static QUrl viewUrl();

    // Paint and appearance start from the owner's settings.
    explicit CarReview(QObject* parent = nullptr);
    ~CarReview() override;

    QQuick3DObject* container() const { return m_container; }
    void setContainer(QQuick3DObject* container);
    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    Status status() const { return m_status; }
    QString errorMessage() const { return m_error; }

    QColor backgroundColor() const { return m_background; }
    QUrl lightProbe() const { return m_lightProbe; }
    double probeExposure() const { return m_probeExposure; }

    void setPaint(PaintChoice paint);
    void setAppearance(const ModelAppearance& appearance);

    // The normalised car while Ready, else nullptr.
    QQuick3DObject* car() const { return m_car; }

signals:
    void containerChanged();
    void sourceChanged();
    void statusChanged();

private:
    void reload();
    QCoro::Task<> load(quint64 generation, QString path);
    void build();
    void setStatus(Status status, const QString& error = {});
    void redress();

    QPointer<QQuick3DObject> m_container;
    QUrl m_source;
    Status m_status = Status::Null;
    QString m_error;
    quint64 m_generation = 0; // raised by every new source
    std::shared_ptr<const GltfDocument> m_document; // read, waiting for a container
    std::unique_ptr<SceneFactory> m_factory;
    QPointer<QQuick3DObject> m_car;
    std::unique_ptr<CarDressing> m_dressing; // of m_car
    QColor m_background;
    QUrl m_lightProbe;
    double m_probeExposure = 0;
    PaintChoice m_paint;
    ModelAppearance m_appearance;
};
