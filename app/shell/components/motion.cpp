#include "shell/components/motion.h"

#include <QHash>
#include <QPair>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr int kSegments = 16;
constexpr double kSettled = 0.001;

double omega(double response)
{
    return 2 * std::numbers::pi / std::max(response, 0.001);
}

// The spring's speed, by its position's derivative, sampled finely.
double springVelocity(double response, double zeta, double t)
{
    const double h = 1e-5;
    return (Motion::springPosition(response, zeta, t + h) - Motion::springPosition(response, zeta, t - h)) / (2 * h);
}

} // namespace

double Motion::springPosition(double response, double dampingFraction, double t)
{
    const double w = omega(response);
    const double zeta = std::max(dampingFraction, 0.0);
    if (t <= 0)
        return 0;
    if (zeta < 1) {
        const double wd = w * std::sqrt(1 - zeta * zeta);
        return 1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
    }
    if (zeta == 1)
        return 1 - std::exp(-w * t) * (1 + w * t);
    const double s = std::sqrt(zeta * zeta - 1);
    const double r1 = -w * (zeta - s);
    const double r2 = -w * (zeta + s);
    return 1 - (r2 * std::exp(r1 * t) - r1 * std::exp(r2 * t)) / (r2 - r1);
}

int Motion::springDuration(double response, double dampingFraction)
{
    // Pages ask for the same few springs again and again.
    static QHash<QPair<double, double>, int> known;
    const QPair<double, double> key(response, dampingFraction);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;

    // The last millisecond at which the spring is still farther than kSettled from its
    // target, looked for within ten of its periods (at least 10 s).
    const int horizon = int(std::max(10.0, 10 * response) * 1000);
    int last = 0;
    for (int ms = 1; ms <= horizon; ++ms)
        if (std::abs(1 - springPosition(response, dampingFraction, ms / 1000.0)) >= kSettled)
            last = ms;
    known.insert(key, last + 1);
    return last + 1;
}

QVariantList Motion::springCurve(double response, double dampingFraction)
{
    static QHash<QPair<double, double>, QVariantList> known;
    const QPair<double, double> key(response, dampingFraction);
    if (const auto it = known.constFind(key); it != known.constEnd())
        return *it;
    const double total = springDuration(response, dampingFraction) / 1000.0;
    QVariantList points;
    // Each segment is the cubic Hermite curve through two samples with the spring's
    // own speeds, written as Bezier control points in (progress, value) space.
    for (int i = 0; i < kSegments; ++i) {
        const double t0 = total * i / kSegments;
        const double t1 = total * (i + 1) / kSegments;
        const double dt = t1 - t0;
        const double x0 = double(i) / kSegments;
        const double x1 = double(i + 1) / kSegments;
        const double y0 = springPosition(response, dampingFraction, t0);
        const double y1 = i + 1 == kSegments ? 1.0 : springPosition(response, dampingFraction, t1);
        const double v0 =
            i == 0 ? springVelocity(response, dampingFraction, 1e-4) : springVelocity(response, dampingFraction, t0);
        const double v1 = springVelocity(response, dampingFraction, t1);
        points << QPointF(x0 + (x1 - x0) / 3, y0 + v0 * dt / 3) << QPointF(x1 - (x1 - x0) / 3, y1 - v1 * dt / 3)
               << QPointF(x1, y1);
    }
    known.insert(key, points);
    return points;
}
