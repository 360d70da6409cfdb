#pragma once

// The controller of InteriorSceneView.qml, the cabin on the A/C page: the camera
// between the front seats looking at the dashboard, the cabin's lights, the car
// dressed in the paint and appearance of the moment it is made, its windows in one
// light tinted glass, and the airflow's streaks, which the view makes and hands
// over. Drags look around; the look-around and the airflow move on the frame clock,
// which it leaves while nothing moves. A missing or unreadable model leaves the
// cabin without a car, quietly. Main thread only.

#include "scene3d/animation/frameclock.h"
#include "scene3d/cabin/cabinmotion.h"
#include "scene3d/scene/scenematerial.h"

#include <QColor>
#include <QCoroTask>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQmlComponent>
#include <QQuick3DObject>
#include <QQuick3DTextureData>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class SceneFactory;

class InteriorScene : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QQuick3DObject* stage READ stage WRITE setStage NOTIFY stageChanged)
    // The app's background; the cabin shows cabinBackground() of it.
    Q_PROPERTY(QColor bg READ bg WRITE setBg NOTIFY backgroundChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY backgroundChanged)
    Q_PROPERTY(bool airflowOn READ airflowOn WRITE setAirflowOn NOTIFY airflowOnChanged)
    Q_PROPERTY(QQuick3DObject* camera READ camera NOTIFY cameraChanged)
    Q_PROPERTY(QUrl lightProbe READ lightProbe CONSTANT)
    Q_PROPERTY(double probeExposure READ probeExposure CONSTANT)
    Q_PROPERTY(QQuick3DTextureData* streakTexture READ streakTexture CONSTANT)
    Q_PROPERTY(bool hasCar READ hasCar NOTIFY hasCarChanged)
    // Makes one airflow streak: a model with the properties `level` (its brightness)
    // and `streakTexture` (its picture). Set before the stage.
    Q_PROPERTY(
        QQmlComponent* streakComponent READ streakComponent WRITE setStreakComponent NOTIFY streakComponentChanged)

public:
    explicit InteriorScene(QObject* parent = nullptr);
    ~InteriorScene() override;

    // A very light background (luminance above 0.6) would wash out the windows: the
    // cabin then stands in front of RGB 0.208, 0.208, 0.227.
    static QColor cabinBackground(const QColor& bg);
    // One light, tinted glass, through which the outside shows.
    static SceneMaterial cabinGlassMaterial();
    // Gives every window glass of `car` (isCabinGlass) the cabin glass as its only
    // material; the lamps' glass keeps its own.
    static void applyCabinGlass(QQuick3DObject* car);
    // 96 x 24: brightest in its middle, fading to every edge.
    static QImage airflowStreakImage();
    // The cabin is shown a quarter stop darker.
    static constexpr double exposureScale = 0.8408964; // 2^-0.25

    // Before the stage is set (tests).
    void setFrameClock(FrameClock* clock);

    QQuick3DObject* stage() const { return m_stage; }
    void setStage(QQuick3DObject* stage);
    QColor bg() const { return m_bg; }
    void setBg(const QColor& bg);
    QColor backgroundColor() const { return cabinBackground(m_bg); }
    bool airflowOn() const { return m_airflowOn; }
    void setAirflowOn(bool on);
    QQuick3DObject* camera() const { return m_camera; }
    QUrl lightProbe() const;
    double probeExposure() const;
    QQuick3DTextureData* streakTexture() const { return m_streakTexture; }
    bool hasCar() const { return m_car; }

    QQmlComponent* streakComponent() const { return m_streakComponent; }
    void setStreakComponent(QQmlComponent* component);
    // A drag on the cabin, in view points.
    Q_INVOKABLE void panBegan();
    Q_INVOKABLE void panChanged(QPointF translation); // since the drag began
    Q_INVOKABLE void panEnded(QPointF velocity); // points a second

    const CabinMotion& motion() const { return m_motion; }
    bool isTicking() const { return m_frames.isActive(); }
    QList<QQuick3DObject*> streaks() const;
    // A streak's brightness now (its opacity in the airflow), 0 when hidden.
    float streakLevel(int index) const;
    QQuick3DObject* car() const { return m_car; }

signals:
    void stageChanged();
    void backgroundChanged();
    void airflowOnChanged();
    void cameraChanged();
    void hasCarChanged();
    void streakComponentChanged();

private:
    void make();
    void makeStreaks();
    QCoro::Task<> loadCar(QUrl url);
    void frame(double now);
    void startTicking();
    void applyCamera();
    void applyStreaks();

    FrameClock* m_clock;
    FrameClock::Subscription m_frames;
    CabinMotion m_motion;
    QPointer<QQuick3DObject> m_stage;
    QColor m_bg = QColor(0x35, 0x35, 0x3A);
    bool m_airflowOn = false;
    bool m_made = false;
    std::unique_ptr<SceneFactory> m_factory;
    QPointer<QQuick3DObject> m_camera;
    QPointer<QQuick3DObject> m_car;
    QList<QPointer<QQuick3DObject>> m_streaks;
    QPointer<QQmlComponent> m_streakComponent;
    QQuick3DTextureData* m_streakTexture;
};
