#include "activity/activitylook.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace {

constexpr qint64 kTurnMs = 1200;

} // namespace

double ActivityLook::ringWidth(double size)
{
    return std::max(0.065 * size, 2.2);
}

double ActivityLook::glowRadius(double size)
{
    return 0.22 * size;
}

double ActivityLook::pointSize(double pixels)
{
    // Text is laid out at the primary screen's logical resolution.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    return pixels * 72.0 / (dpi > 0 ? dpi : 96.0);
}

double ActivityLook::spinnerAngle(const QDateTime& instant)
{
    // Whole turns fit evenly into the seconds between any two reference dates a clock
    // may count from, so the epoch serves.
    const qint64 ms = ((instant.toMSecsSinceEpoch() % kTurnMs) + kTurnMs) % kTurnMs;
    return double(ms) / double(kTurnMs) * 360.0;
}
