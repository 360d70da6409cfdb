#pragma once

// The controller of SceneCarView.qml: loads the model file (parsed once, off the
// main thread, through the shared model cache) into the stage node the view gives
// it, runs the scene's coordinator, and passes on the pointer input the view's
// handlers report. Two-finger double taps are read here from the window's touch
// events, which the view's handlers cannot tell apart. The host sets the inputs
// from C++ (CarShowcaseModel does).

#include "scene3d/carscene/scenecarcoordinator.h"
#include "scene3d/motion/twofingertap.h"
#include "scene3d/render/softwarerenderer.h"
#include "scene3d/widgetrender/widgetrenderscheduler.h"

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <memory>

class FrameClock;
class IntroGate;
class SceneFactory;

class SceneCarController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The node the scene is built into, and the View3D showing it.
    Q_PROPERTY(QQuick3DObject* stage READ stage WRITE setStage NOTIFY stageChanged)
    Q_PROPERTY(QQuickItem* view READ view WRITE setView NOTIFY viewChanged)
    // The window whose touches are watched for two-finger taps (a View3D does not
    // tell when it is put into one).
    Q_PROPERTY(QQuickWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    // The model file (a local file URL).
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(double environmentIntensity READ environmentIntensity NOTIFY environmentIntensityChanged)
    // The light probe's exposure for that intensity (see probeExposure()).
    Q_PROPERTY(double probeExposure READ probeExposure NOTIFY environmentIntensityChanged)
    Q_PROPERTY(QUrl lightProbe READ lightProbe CONSTANT) // empty: no probe could be made
    // The car's view draws with 4x multisampling, except on a software renderer
    // (and until the window's renderer is known).
    Q_PROPERTY(bool multisampling READ multisampling NOTIFY multisamplingChanged)
    Q_PROPERTY(QQuick3DObject* camera READ camera NOTIFY cameraChanged)
    // The root of the view that draws the floor reflection under the main view, and
    // the camera made there; set before the scene is made.
    Q_PROPERTY(
        QQuick3DObject* reflectionStage READ reflectionStage WRITE setReflectionStage NOTIFY reflectionStageChanged)
    Q_PROPERTY(QQuick3DObject* reflectionCamera READ reflectionCamera NOTIFY cameraChanged)

public:
    // Loading: the file is being read, or the car is being shown part by part. Ready:
    // the scene is made with the whole car.
    // Unreadable: the scene is made without a car, the file gave none.
    enum class Status { Null, Loading, Ready, Unreadable };
    Q_ENUM(Status)

    explicit SceneCarController(QObject* parent = nullptr);
    ~SceneCarController() override;

    // Before the scene is made (tests): the clock and the drive-in gate to use.
    void setFrameClock(FrameClock* clock);
    void setIntroGate(IntroGate* gate);
    // Where the scene's widget picture requests go. Without one, a scene made while
    // the program's picture worker is on gets a scheduler of its own that feeds it.
    void setWidgetRenderHandOff(WidgetRenderHandOff* handOff);

    QQuick3DObject* stage() const { return m_stage; }
    void setStage(QQuick3DObject* stage);
    QQuickItem* view() const { return m_view; }
    QQuick3DObject* reflectionStage() const { return m_reflectionStage; }
    void setReflectionStage(QQuick3DObject* stage);
    QQuick3DObject* reflectionCamera() const;
    void setView(QQuickItem* view);
    QQuickWindow* window() const { return m_window; }
    void setWindow(QQuickWindow* window);
    QUrl source() const { return m_source; }
    void setSource(const QUrl& source);
    Status status() const { return m_status; }

    QColor backgroundColor() const;
    double environmentIntensity() const;
    double probeExposure() const;
    QUrl lightProbe() const { return m_lightProbe; }
    bool multisampling() const { return !m_renderer.isSoftware(); }
    QQuick3DObject* camera() const;

    // Everything the scene shows; applied at once when the scene is made, and kept
    // for when it is.
    void setInputs(const SceneCarInputs& inputs);
    const SceneCarInputs& inputs() const { return m_inputs; }
    // The lift alone (SceneCarInputs::liftProgress), for every frame of the page's
    // cards moving: the other inputs are neither compared nor applied again.
    void setLiftProgress(double value);
    // Null until the scene is made.
    SceneCarCoordinator* coordinator() const { return m_coordinator.get(); }

    // Pointer input of the view, in its points.
    Q_INVOKABLE bool panMayBegin(QPointF pressPoint) const;
    Q_INVOKABLE void panBegan();
    Q_INVOKABLE void panChanged(QPointF translation); // since the last call
    Q_INVOKABLE void panEnded();
    Q_INVOKABLE void pinchBegan();
    Q_INVOKABLE void pinchChanged(double scale);
    Q_INVOKABLE void pinchEnded();
    Q_INVOKABLE void tap(QPointF point);
    // A mouse wheel stands in for a pinch on a desktop: 120 units a notch, each
    // spreading by a fifth; the pinch ends 0.3 s after the last notch.
    Q_INVOKABLE void wheel(double angleDelta);
    // What a double click with Ctrl held stands in for.
    Q_INVOKABLE void twoFingerDoubleTap();

signals:
    void stageChanged();
    void reflectionStageChanged();
    void viewChanged();
    void windowChanged();
    void sourceChanged();
    void statusChanged();
    void backgroundColorChanged();
    void environmentIntensityChanged();
    void multisamplingChanged();
    void cameraChanged();
    void modelTapped();
    void blankTapped();
    void demoRequested();
    // The file gave no car (its scene is made without one).
    void modelUnreadable();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void reload();
    QCoro::Task<> load(quint64 generation, QString path);
    void makeScene(const GltfDocument* document);
    void applyViewSize();
    // After each frame of the window while the car is shown part by part.
    void revealAfterFrames();
    void revealStep();
    void setStatus(Status status);

    FrameClock* m_clock;
    IntroGate* m_gate;
    WidgetRenderHandOff* m_widgetRender = nullptr;
    std::unique_ptr<WidgetRenderScheduler> m_widgetScheduler; // when none was given
    QPointer<QQuick3DObject> m_stage;
    QPointer<QQuick3DObject> m_reflectionStage;
    QPointer<QQuickItem> m_view;
    QPointer<QQuickWindow> m_window;
    QUrl m_source;
    Status m_status = Status::Null;
    quint64 m_generation = 0;
    QUrl m_lightProbe;
    SceneCarInputs m_inputs;
    std::unique_ptr<SceneFactory> m_factory;
    std::unique_ptr<SceneCarCoordinator> m_coordinator;
    SoftwareRendererWatch m_renderer;
    QMetaObject::Connection m_revealing;
    TwoFingerDoubleTap m_twoFinger;
    bool m_lastTouchHadSeveralFingers = false;
    QTimer m_wheelEnd;
    double m_wheelScale = 1;
    bool m_wheelPinching = false;
};
