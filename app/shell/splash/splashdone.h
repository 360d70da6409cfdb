#pragma once

#include <QObject>

// The moment the splash hands over to the app, once per process: a flag, false at
// start and never reset, and the signal tovrenSplashDone, sent right after the flag is
// set. A 3D view made before that moment waits for the signal; one made later finds
// the flag set and plays at once. Main thread only.
class SplashDone : public QObject {
    Q_OBJECT

public:
    static SplashDone& instance();
    static bool isDone();
    // Sets the flag and sends tovrenSplashDone; every later call does nothing.
    static void post();

signals:
    void tovrenSplashDone();

private:
    SplashDone() = default;
    bool m_done = false;
};
