#pragma once

#include <QColor>
#include <QDateTime>
#include <QObject>
#include <QQmlEngine>

// The fixed look of a command's activity: its colours and the measures that follow
// from an indicator's size. Sizes are points, drawn as QML pixels.
class ActivityLook : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // The success disc, its glow and the island's keyline.
    Q_PROPERTY(QColor mint READ mint CONSTANT)
    // The failure disc and its glow.
    Q_PROPERTY(QColor amber READ amber CONSTANT)
    // The banner's gradient, top to bottom.
    Q_PROPERTY(QColor graphiteTop READ graphiteTop CONSTANT)
    Q_PROPERTY(QColor graphiteBottom READ graphiteBottom CONSTANT)

public:
    static QColor mint() { return QColor(30, 158, 90); }
    static QColor amber() { return QColor(239, 166, 60); }
    static QColor graphiteTop() { return QColor(59, 64, 77); }
    static QColor graphiteBottom() { return QColor(34, 35, 41); }

    // The spinner's ring width for an indicator of `size`: 6.5 % of it, never below 2.2.
    Q_INVOKABLE static double ringWidth(double size);
    // The outcome disc's glow radius for an indicator of `size`.
    Q_INVOKABLE static double glowRadius(double size);
    // The point size that draws a font `pixels` tall on this screen.
    Q_INVOKABLE static double pointSize(double pixels);
    // The spinner's angle in degrees at an instant: one turn every 1.2 s, the same for
    // every spinner at the same instant.
    static double spinnerAngle(const QDateTime& instant);
};
