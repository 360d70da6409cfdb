#pragma once

#include "async/cancellation.h"

#include <QObject>
#include <QQmlEngine>

#include <QCoroTask>

#include <chrono>

// The splash's timeline. From start(): the content is mounted after 0.05 s and counts
// as settled after 0.4 s; from 0.9 s, every 0.05 s while the content is not settled (at
// most until 1.8 s), the exit is checked for. The exit starts the sheen (0.45 s), hands
// over 0.1 s in (SplashDone) and removes the splash at its end. A tap finishes at once:
// content mounted, hand-over, splash gone. Every step happens once.
//
// While `held` (the stored session is still being read: the owner may be unlocking the
// keyring) the splash stays, tap or no tap, so that the window never shows an empty
// page; the exit that came due meanwhile begins once it is let go.
class SplashSequence : public QObject {
    Q_OBJECT
    QML_ELEMENT

    Q_PROPERTY(bool contentReady READ contentReady NOTIFY changed)
    Q_PROPERTY(bool contentSettled READ contentSettled NOTIFY changed)
    Q_PROPERTY(bool exitStarted READ exitStarted NOTIFY changed)
    Q_PROPERTY(bool splashGone READ splashGone NOTIFY changed)
    Q_PROPERTY(bool held READ held WRITE setHeld NOTIFY changed)

public:
    explicit SplashSequence(QObject* parent = nullptr);
    ~SplashSequence() override;

    bool contentReady() const { return m_contentReady; }
    bool contentSettled() const { return m_contentSettled; }
    bool exitStarted() const { return m_exitStarted; }
    bool splashGone() const { return m_splashGone; }
    bool held() const { return m_held; }
    void setHeld(bool held);

    // The splash appeared.
    Q_INVOKABLE void start();
    // The tap, and the end of the sheen.
    Q_INVOKABLE void finish();

signals:
    void changed();

private:
    QCoro::Task<> after(std::chrono::milliseconds delay, void (SplashSequence::*step)());
    QCoro::Task<> checkExit(std::chrono::milliseconds delay, std::chrono::milliseconds elapsed);
    void markContentReady();
    void markContentSettled();
    void beginExit();
    void startIntro();

    bool m_contentReady = false;
    bool m_contentSettled = false;
    bool m_exitStarted = false;
    bool m_splashGone = false;
    bool m_introStarted = false;
    bool m_held = false;
    // The exit came due while held.
    bool m_exitDue = false;
    CancellationToken m_lifetime;
};
