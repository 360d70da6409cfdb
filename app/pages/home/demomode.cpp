/*
 * Keeps the demo's toggles and derives the panel's list and the car state from them at each read.
 * enter() seeds the toggles, flip() changes one, and exit() leaves them alone; the next enter()
 * overwrites them. Whether the car is followed lives in the settings, whose signal is passed on as
 * changed(). Following hides the toggles without clearing them, so their values return when it
 * ends.
 */
#include "pages/home/demomode.h"

#include "pages/home/homelayer.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/modelstore.h"

#include <QVariantMap>

DemoMode::DemoMode(QObject* parent) : DemoMode(Settings::instance(), parent) { }

DemoMode::DemoMode(Settings& settings, QObject* parent) : StoreReader(parent), m_settings(settings)
{
    setModelStore(&ModelStore::shared());
    connect(&m_settings, &Settings::demoFollowRealChanged, this, &DemoMode::changed);
}

// Nothing is connected: the store serves only to start a download in enter().
void DemoMode::setModelStore(ModelStore* store)
{
    m_modelStore = store;
}

void DemoMode::setPosture(HomePosture* posture)
{
    if (posture == m_posture)
        return;
    m_posture = posture;
    emit postureChanged();
}

bool DemoMode::followReal() const
{
    return m_settings.demoFollowReal();
}

QVariantList DemoMode::toggles() const
{
    QVariantList list;
    for (int i = 0; i < toggleCount; ++i) {
        // The index is both the enum value and the place in m_toggles, so reordering the enum
        // reorders the panel too.
        const auto toggle = Toggle(i);
        list << QVariantMap{{QStringLiteral("toggle"), i},
                            {QStringLiteral("title"), title(toggle)},
                            {QStringLiteral("word"), stateWord(toggle, m_toggles[i])},
                            {QStringLiteral("on"), m_toggles[i]}};
    }
    return list;
}

void DemoMode::enter()
{
    if (m_on)
        return;
    // Returns before anything has changed. The mode does not turn on by itself when the download
    // ends; enter() has to be called again.
    if (ModelStore::localURL().isEmpty()) {
        if (m_modelStore)
            m_modelStore->ensure();
        return;
    }
    // Seeded before the signal, so the first car state shown starts from the car's present state.
    m_toggles = seeded(status(), m_settings.ambientColor());
    // Lowering closes the A/C card.
    if (m_posture)
        m_posture->setLayerProgress(0);
    m_on = true;
    emit changed();
}

void DemoMode::exit()
{
    if (!m_on)
        return;
    m_on = false;
    emit changed();
}

void DemoMode::flip(Toggle toggle)
{
    // The value indexes an array, so one outside the enum is refused first.
    if (toggle < 0 || toggle >= toggleCount || followReal())
        return;
    m_toggles[toggle] = !m_toggles[toggle];
    emit changed();
}

// No signal is needed here: the setting's own change signal arrives as changed().
void DemoMode::toggleFollowReal()
{
    m_settings.setDemoFollowReal(!m_settings.demoFollowReal());
}

DemoMode::Toggles DemoMode::seeded(const VehicleStatus& status, AmbientColor ambient)
{
    const auto anyWheel = [](auto is) {
        for (int wheel = 0; wheel < 4; ++wheel)
            if (is(wheel))
                return true;
        return false;
    };
    Toggles toggles{};
    toggles[Doors] = anyWheel([&](int wheel) { return status.doorOpen(wheel); });
    // One wheel is enough, and vented counts as open: a single vented window sets the toggle, and
    // carStateFor() then opens all windows alike.
    toggles[Windows] = anyWheel([&](int wheel) {
        const VehicleStatus::Window window = status.window(wheel);
        return window == VehicleStatus::Window::Vented || window == VehicleStatus::Window::Open;
    });
    // The folded mirrors are taken from the lock state: a locked car starts with them folded.
    toggles[Mirrors] = status.locked();
    const VehicleStatus::Sunroof sunroof = status.sunroof();
    toggles[Sunroof] = sunroof == VehicleStatus::Sunroof::Tilted || sunroof == VehicleStatus::Sunroof::SlidOpen;
    toggles[Trunk] = status.trunkOpen();
    // Hood and lights start off whatever the status says.
    toggles[Hood] = false;
    toggles[Lights] = false;
    toggles[Ambient] = ambient != AmbientColor::off;
    return toggles;
}

CarDemoState DemoMode::carStateFor(bool on, bool followReal, const Toggles& toggles)
{
    if (!on || followReal)
        return {};
    CarModelState state;
    state.doors.fill(toggles[Doors]);
    state.windows.fill(toggles[Windows] ? openWindowOpening : 0.0f);
    state.sunroof = toggles[Sunroof] ? 2 : 0;
    state.trunkOpen = toggles[Trunk];
    state.hoodOpen = toggles[Hood];
    state.lightsOn = toggles[Lights];
    state.mirrorsFolded = toggles[Mirrors];
    state.ambientOn = toggles[Ambient];
    // The lamps are handed over twice, inside the state and beside it; both come from one toggle
    // and must agree.
    return {state, toggles[Lights]};
}

QString DemoMode::title(Toggle toggle)
{
    switch (toggle) {
    case Windows:
        return QStringLiteral("车窗");
    case Doors:
        return QStringLiteral("车门");
    case Mirrors:
        return QStringLiteral("后视镜");
    case Sunroof:
        return QStringLiteral("天窗");
    case Trunk:
        return QStringLiteral("后备箱");
    case Lights:
        return QStringLiteral("车灯");
    case Ambient:
        return QStringLiteral("氛围灯");
    case Hood:
        return QStringLiteral("引擎盖");
    }
    return QString();
}

QString DemoMode::stateWord(Toggle toggle, bool on)
{
    if (toggle == Mirrors)
        return on ? QStringLiteral("折叠") : QStringLiteral("展开");
    return on ? QStringLiteral("开") : QStringLiteral("关");
}
