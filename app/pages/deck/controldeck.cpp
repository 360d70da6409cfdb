/*
 * Feeds the deck's command buttons and the engine ring. Captions, symbols and taps all go through
 * engineAction and lockAction, which derive the action from the present status, so a button's face
 * and its command follow the same rule. Taps are handed to the store's commands as requests, and
 * nothing here changes the status itself.
 */
#include "pages/deck/controldeck.h"

#include "async/clock.h"

#include <cmath>

namespace {

// 2001-01-01 00:00:00 UTC in milliseconds since 1970.
constexpr qint64 kReferenceDateMs = 978307200000LL;

} // namespace

ControlDeckModel::ControlDeckModel(QObject* parent) : StoreReader(parent) { }

bool ControlDeckModel::engineRunning() const
{
    return status().engineRunning();
}

bool ControlDeckModel::locked() const
{
    return status().locked();
}

CarActionId ControlDeckModel::engineAction() const
{
    return engineRunning() ? CarActionId::stop : CarActionId::start;
}

CarActionId ControlDeckModel::lockAction() const
{
    return locked() ? CarActionId::unlock : CarActionId::lock;
}

QString ControlDeckModel::findTitle() const
{
    return CarActions::of(CarActionId::find).deck.title;
}

QString ControlDeckModel::findSymbol() const
{
    return CarActions::of(CarActionId::find).deck.symbol;
}

QString ControlDeckModel::engineCaption() const
{
    return CarActions::of(engineAction()).deck.title;
}

QString ControlDeckModel::lockSymbol() const
{
    return CarActions::of(lockAction()).deck.symbol;
}

QString ControlDeckModel::lockTitle() const
{
    return CarActions::of(lockAction()).deck.title;
}

void ControlDeckModel::findCar()
{
    // Without a store a tap does nothing.
    if (store())
        store()->commands()->requestAction(CarActionId::find);
}

void ControlDeckModel::toggleEngine()
{
    if (store())
        store()->commands()->requestAction(engineAction());
}

void ControlDeckModel::toggleLock()
{
    if (store())
        store()->commands()->requestAction(lockAction());
}

double ControlDeckModel::ringAngle()
{
    return ringAngleAt(Clock::current().now().toMSecsSinceEpoch());
}

double ControlDeckModel::ringAngleAt(qint64 msSinceEpoch)
{
    // Milliseconds are kept as integers until the reference date is subtracted. 1750 ms after that
    // date gives 1.75 s, half of the 3.5 s period, so 180 degrees.
    const double seconds = double(msSinceEpoch - kReferenceDateMs) / 1000.0;
    double t = std::fmod(seconds, ringPeriodSeconds);
    // fmod keeps the sign of its first argument. Half a second before the reference date gives
    // -0.5, which becomes 3.0 here, so the angle stays from 0 up to but not including 360.
    if (t < 0)
        t += ringPeriodSeconds;
    return t / ringPeriodSeconds * 360.0;
}
