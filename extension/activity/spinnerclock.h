#pragma once

#include <QObject>
#include <QQmlEngine>

// The angle of a turning spinner, read from the process's clock. Every running
// spinner clock is moved by one shared timer, at most 30 times a second, so spinners
// shown side by side show the same angle at the same moment. A clock that is not
// running holds the angle it last read and costs nothing.
class SpinnerClock : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool running READ isRunning WRITE setRunning NOTIFY runningChanged)
    // Degrees clockwise from twelve o'clock.
    Q_PROPERTY(double angle READ angle NOTIFY angleChanged)

public:
    explicit SpinnerClock(QObject* parent = nullptr);
    ~SpinnerClock() override;

    bool isRunning() const { return m_running; }
    void setRunning(bool running);
    double angle() const { return m_angle; }

    // The interval between two readings of the clock while any spinner runs.
    static int intervalMs();
    // How many spinner clocks run now (the shared timer runs while any does).
    static int runningCount();

signals:
    void runningChanged();
    void angleChanged();

private:
    friend class SpinnerTicker;
    void setAngle(double angle);

    bool m_running = false;
    double m_angle = 0;
};
