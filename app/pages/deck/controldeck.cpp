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

QString ControlDeckModel::engineCaption() const
{
    return engineRunning() ? QStringLiteral("熄火") : QStringLiteral("启动车辆");
}

QString ControlDeckModel::lockSymbol() const
{
    return locked() ? QStringLiteral("lock.open.fill") : QStringLiteral("lock.fill");
}

QString ControlDeckModel::lockTitle() const
{
    return locked() ? QStringLiteral("解锁") : QStringLiteral("上锁");
}

void ControlDeckModel::findCar()
{
    if (store())
        store()->commands()->requestFindCar();
}

void ControlDeckModel::toggleEngine()
{
    if (store())
        store()->commands()->requestEngine(!engineRunning());
}

void ControlDeckModel::toggleLock()
{
    if (store())
        store()->commands()->requestLock(!locked());
}

double ControlDeckModel::ringAngle()
{
    return ringAngleAt(Clock::current().now().toMSecsSinceEpoch());
}

double ControlDeckModel::ringAngleAt(qint64 msSinceEpoch)
{
    const double seconds = double(msSinceEpoch - kReferenceDateMs) / 1000.0;
    double t = std::fmod(seconds, ringPeriodSeconds);
    if (t < 0)
        t += ringPeriodSeconds;
    return t / ringPeriodSeconds * 360.0;
}
