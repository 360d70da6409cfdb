#pragma once

#include <QObject>
#include <QQmlEngine>

// The gestures every page and sheet shares (singleton `Gestures`).
class Gestures : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // A drag that starts within 28 points of the left edge and moves more than 70
    // points right while drifting less than 60 points up or down goes back.
    Q_INVOKABLE static bool isBackSwipe(double startX, double dx, double dy);
};
