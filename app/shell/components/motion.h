#pragma once

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// Springs described by a response (seconds for one period of the undamped spring) and
// a damping fraction (1 critical, below 1 bouncy), turned into what a QML animation
// takes: a duration and a Bezier spline of the spring's path from 0 to 1 (singleton
// `Motion`, e.g. `easing.type: Easing.BezierSpline; easing.bezierCurve:
// Motion.springCurve(0.28, 0.75)`).
class Motion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // Where the spring is at time t seconds after it was let go from 0 towards 1, at rest.
    static double springPosition(double response, double dampingFraction, double t);
    // How long the spring takes to settle within 0.1 % of its target, in milliseconds.
    Q_INVOKABLE static int springDuration(double response, double dampingFraction);
    // The spring's path over springDuration() as the control points of a Bezier spline
    // (three points per segment, the last one of each on the path, ending at 1, 1).
    Q_INVOKABLE static QVariantList springCurve(double response, double dampingFraction);
};
