#pragma once

#include "store/storereader.h"

#include "caraction/caraction.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

// The command row of the home page's deck: find car, the engine and the lock, each the
// deck face of the action a tap runs. The engine and lock buttons name what a tap does
// and send the opposite of the state the car reports at the tap.
class ControlDeckModel : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // Any engine value but "0" and "-".
    Q_PROPERTY(bool engineRunning READ engineRunning NOTIFY statusChanged)
    // The door-lock value "0"; any other, "-" included, is not locked.
    Q_PROPERTY(bool locked READ locked NOTIFY statusChanged)
    Q_PROPERTY(QString findTitle READ findTitle CONSTANT)
    Q_PROPERTY(QString findSymbol READ findSymbol CONSTANT)
    Q_PROPERTY(QString engineCaption READ engineCaption NOTIFY statusChanged)
    Q_PROPERTY(QString lockSymbol READ lockSymbol NOTIFY statusChanged)
    Q_PROPERTY(QString lockTitle READ lockTitle NOTIFY statusChanged)

public:
    // The engine ring turns once in this many seconds of wall-clock time.
    static constexpr double ringPeriodSeconds = 3.5;

    explicit ControlDeckModel(QObject* parent = nullptr);

    bool engineRunning() const;
    bool locked() const;
    QString findTitle() const;
    QString findSymbol() const;
    QString engineCaption() const;
    QString lockSymbol() const;
    QString lockTitle() const;

    Q_INVOKABLE void findCar();
    // Starts a stopped engine, stops a running one.
    Q_INVOKABLE void toggleEngine();
    // Locks an unlocked car, unlocks a locked one.
    Q_INVOKABLE void toggleLock();

    // The ring's angle in degrees, clockwise, at the clock's present time: the seconds
    // since 1 January 2001 00:00 UTC, modulo the period, as a part of a full turn.
    // Wherever the page was meanwhile, the ring stands where the clock says.
    Q_INVOKABLE static double ringAngle();
    static double ringAngleAt(qint64 msSinceEpoch);

private:
    // The action a tap on the engine or the lock runs now.
    CarActionId engineAction() const;
    CarActionId lockAction() const;
};
