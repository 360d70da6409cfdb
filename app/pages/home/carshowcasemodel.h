#pragma once

// The controller of CarShowcase.qml, the 3D car area of the home page. It reads
// the model's phase from the model store, the owner's settings (background, paint,
// plate, size, appearance, light count, widget pose) and the vehicle from the
// store, and hands everything to the scene's controller whenever any of it
// changes, except the lift: the page's cards move it at every frame, and it goes
// to the scene alone. While the model is not ready it gives the download overlay
// its texts. The first one made opens the process's drive-in gate when the splash
// hands over.

#include "appearance/appearance.h"
#include "scene3d/cardemostate.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/scenecarcontroller.h"
#include "store/appstore.h"
#include "store/storereader.h"

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class ModelStore;
class Settings;

// The process's drive-in gate, which the exterior scenes wait on, opens when the
// splash hands over (at once when it has already). Once per process; later calls do
// nothing.
void openIntroGateAfterSplash();

class CarShowcaseModel : public StoreReader {
    Q_OBJECT
    QML_ELEMENT
    // The controller of the shown SceneCarView, while one is shown.
    Q_PROPERTY(SceneCarController* scene READ scene WRITE setScene NOTIFY sceneChanged)

    // From the home page.
    Q_PROPERTY(double liftProgress READ liftProgress WRITE setLiftProgress NOTIFY liftProgressChanged)
    Q_PROPERTY(bool isActive READ isActive WRITE setIsActive NOTIFY inputsChanged)
    Q_PROPERTY(bool acPanelOpen READ acPanelOpen WRITE setAcPanelOpen NOTIFY inputsChanged)
    // Demo mode's car, from the home page's demo model.
    Q_PROPERTY(CarDemoState demo READ demo WRITE setDemo NOTIFY inputsChanged)

    // The model file.
    Q_PROPERTY(ModelStore::Phase phase READ phase NOTIFY modelChanged)
    Q_PROPERTY(QUrl modelUrl READ modelUrl NOTIFY modelChanged)
    Q_PROPERTY(double progress READ progress NOTIFY modelChanged)

    // What the download overlay shows.
    Q_PROPERTY(QString title READ title CONSTANT) // "瑟梵8 车模"
    Q_PROPERTY(QString statusText READ statusText NOTIFY modelChanged)
    Q_PROPERTY(QColor backgroundColor READ backgroundColor NOTIFY inputsChanged)

public:
    explicit CarShowcaseModel(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit CarShowcaseModel(Settings& settings, QObject* parent = nullptr);
    ~CarShowcaseModel() override;

    // The store of the model file: ModelStore::shared() unless set (tests).
    void setModelStore(ModelStore* store);

    SceneCarController* scene() const { return m_scene; }
    void setScene(SceneCarController* scene);

    double liftProgress() const { return m_liftProgress; }
    void setLiftProgress(double value);
    bool isActive() const { return m_isActive; }
    void setIsActive(bool value);
    bool acPanelOpen() const { return m_acPanelOpen; }
    void setAcPanelOpen(bool value);
    // Demo mode's state and lamps (none: demo mode is off).
    CarDemoState demo() const { return m_demo; }
    void setDemo(const CarDemoState& demo);

    ModelStore::Phase phase() const;
    QUrl modelUrl() const;
    double progress() const;
    QString title() const;
    QString statusText() const;
    QColor backgroundColor() const;

    // The plate shown: the plate setting as typed when not empty; else, signed in,
    // the account's plate (even empty); else the demo plate "鲁Q·3NK47".
    static QString plateText(const QString& plateSetting, bool signedIn, const QString& accountPlate);
    // The overlay's line for a phase: the failure's message; "下载中 " with the
    // rounded percentage (halves away from zero), "% · 共 " and the size; or
    // "首次使用需联网下载（约 " with the size and "），之后离线可用".
    static QString statusTextFor(ModelStore::Phase phase, double progress, const QString& message,
                                 const QString& sizeText);

    // Everything the scene is given now.
    SceneCarInputs sceneInputs() const;

    // The overlay has come on screen: a missing file starts downloading (from the
    // event loop, once the change that showed the overlay is done).
    Q_INVOKABLE void ensure();
    // "重试".
    Q_INVOKABLE void retry();

signals:
    void sceneChanged();
    void liftProgressChanged();
    void inputsChanged();
    void modelChanged();
    void modelTapped();
    void blankTapped();
    void enterDemo();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
    void statusArrived() override;

private:
    void push();

    Settings& m_settings;
    QPointer<ModelStore> m_modelStore;
    QPointer<SceneCarController> m_scene;
    double m_liftProgress = 0;
    bool m_isActive = true;
    bool m_acPanelOpen = false;
    CarDemoState m_demo;
};
