#pragma once

#include "pages/home/homelayer.h"
#include "preferences/choices.h"
#include "scene3d/cardemostate.h"
#include "store/storereader.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>

#include <array>

class Settings;

class ModelStore;

// Demo mode of the home page (`DemoMode`): the owner plays with the car's moving parts
// on the 3D car alone; nothing is ever sent to the vehicle. Entering seeds the eight
// toggles from the status, lowers the page's layer (which closes the A/C card) and
// turns the mode on; "动态跟随" lets the car follow the status again while the panel
// stays. `carState` is what the showcase shows instead of the status.
class DemoMode : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The page's posture, lowered on entering.
    Q_PROPERTY(HomePosture* posture READ posture WRITE setPosture NOTIFY postureChanged)
    Q_PROPERTY(bool on READ isOn NOTIFY changed)
    // The stored "app.demoFollowReal".
    Q_PROPERTY(bool followReal READ followReal NOTIFY changed)
    // The eight toggles in the panel's order: {toggle, title, word, on}.
    Q_PROPERTY(QVariantList toggles READ toggles NOTIFY changed)
    Q_PROPERTY(CarDemoState carState READ carState NOTIFY changed)

public:
    // In the panel's order, row by row.
    enum Toggle { Windows, Doors, Mirrors, Sunroof, Trunk, Lights, Ambient, Hood };
    Q_ENUM(Toggle)
    static constexpr int toggleCount = 8;
    using Toggles = std::array<bool, toggleCount>;

    explicit DemoMode(QObject* parent = nullptr);
    // Over `settings` in place of the process's.
    explicit DemoMode(Settings& settings, QObject* parent = nullptr);

    // ModelStore::shared() unless set (tests).
    void setModelStore(ModelStore* store);

    HomePosture* posture() const { return m_posture; }
    void setPosture(HomePosture* posture);
    bool isOn() const { return m_on; }
    bool followReal() const;
    const Toggles& values() const { return m_toggles; }
    QVariantList toggles() const;
    CarDemoState carState() const { return carStateFor(m_on, followReal(), m_toggles); }

    // The showcase's two-finger double tap. Nothing while on; without the model file
    // only its download is started; otherwise seeds, lowers the layer and turns on.
    Q_INVOKABLE void enter();
    // "退出演示模式": off, and nothing else changes.
    Q_INVOKABLE void exit();
    // A toggle's tile; nothing while following the car.
    Q_INVOKABLE void flip(DemoMode::Toggle toggle);
    // "动态跟随": stores the negation of the stored value.
    Q_INVOKABLE void toggleFollowReal();

    // The toggles as entering seeds them from the status and the ambient setting.
    static Toggles seeded(const VehicleStatus& status, AmbientColor ambient);
    // None unless on and not following; else the toggles as a car state.
    static CarDemoState carStateFor(bool on, bool followReal, const Toggles& toggles);
    static QString title(Toggle toggle);
    // "开"/"关"; the mirrors "折叠"/"展开".
    static QString stateWord(Toggle toggle, bool on);

signals:
    void postureChanged();
    void changed();

private:
    Settings& m_settings;
    QPointer<ModelStore> m_modelStore;
    QPointer<HomePosture> m_posture;
    bool m_on = false;
    Toggles m_toggles{};
};
