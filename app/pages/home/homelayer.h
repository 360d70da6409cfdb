#pragma once

#include <QObject>
#include <QQmlEngine>

// The home page's control layer and its two postures: `layerProgress` 0 (lowered:
// the metric card, the shortcut pills) or 1 (raised: the tyre card, the control
// grid). Which parts take touches follows the posture (singleton `HomeLayer`).
class HomeLayer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The posture a tap on the car switches to.
    Q_INVOKABLE static double toggled(double progress) { return isRaised(progress) ? 0 : 1; }
    // Raised: the A/C card may be open; lowering closes it.
    Q_INVOKABLE static bool isRaised(double progress) { return progress > 0.5; }

    Q_INVOKABLE static bool metricsCardTouchable(double progress) { return progress < 0.5; }
    Q_INVOKABLE static bool tyreCardTouchable(double progress) { return progress >= 0.5; }
    Q_INVOKABLE static bool shortcutsTouchable(double progress) { return progress < 0.5; }
    // Only when almost raised, so the A/C tile is tapped only in the raised posture.
    Q_INVOKABLE static bool controlGridTouchable(double progress) { return progress > 0.9; }
};
