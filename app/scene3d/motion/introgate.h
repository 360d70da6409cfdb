#pragma once

// When the exterior car may drive in, and whether it already has. The process's
// gate is opened by the program when its splash hands over, and remembers for the
// whole run that a drive-in began or was cut short, so that only the first
// exterior scene of a run drives in. Tests make gates of their own. Main thread
// only.

#include <QObject>

class IntroGate : public QObject {
    Q_OBJECT

public:
    // A gate of its own: the splash is done once finishSplash() is called.
    explicit IntroGate(QObject* parent = nullptr);
    // The gate of the process, which the exterior scenes use unless handed another.
    static IntroGate& process();

    bool isSplashDone() const { return m_splashDone; }
    void finishSplash();

    bool hasPlayed() const { return m_played; }
    void markPlayed() { m_played = true; }

signals:
    // Sent once, when the splash hands over.
    void splashDone();

private:
    bool m_splashDone = false;
    bool m_played = false;
};
