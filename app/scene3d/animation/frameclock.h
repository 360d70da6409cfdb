#pragma once

// The time the 3D scenes move by. A frame clock tells the time and calls its
// subscribers once per frame while any subscriber exists; the animations, the
// lift and the gesture rules of a scene all read one clock, so that tests can
// drive them frame by frame with VirtualFrameClock instead of waiting.
//
// A clock and its subscribers live on one thread (the main thread for the
// scenes); every callback runs there.

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>

class FrameClock {
public:
    using FrameCallback = std::function<void(double now)>;

    // Keeps a callback subscribed for as long as it lives (or until reset()).
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;

        bool isActive() const;
        void reset();

    private:
        friend class FrameClock;
        struct Shared;
        Subscription(std::weak_ptr<Shared> shared, int id) : m_shared(std::move(shared)), m_id(id) { }
        std::weak_ptr<Shared> m_shared;
        int m_id = 0;
    };

    FrameClock();
    virtual ~FrameClock();
    FrameClock(const FrameClock&) = delete;
    FrameClock& operator=(const FrameClock&) = delete;

    // Seconds on a steady scale (the start is of no meaning).
    virtual double now() const = 0;

    // Calls `callback` with now() at every frame from the next one on. A callback
    // may subscribe and unsubscribe (itself included) while it runs; one
    // unsubscribed during a frame is not called again in it.
    [[nodiscard]] Subscription onFrame(FrameCallback callback);
    int subscriberCount() const;

    // The real clock of the main thread: frames at up to 120 per second, and only
    // while something has subscribed.
    static FrameClock& shared();

protected:
    // Calls every subscriber once.
    void deliverFrame();
    // Called when the first subscriber arrives (true) and the last one leaves (false).
    virtual void setTicking(bool ticking) = 0;

private:
    std::shared_ptr<Subscription::Shared> m_shared;
};

// Frames from a timer on the thread that makes the clock.
class TimerFrameClock : public QObject, public FrameClock {
    Q_OBJECT
public:
    explicit TimerFrameClock(int intervalMs = 8, QObject* parent = nullptr);
    double now() const override;

protected:
    void setTicking(bool ticking) override;

private:
    QElapsedTimer m_elapsed;
    QTimer m_timer;
};

// A clock for tests: time stands still until advance() moves it, frame by frame.
class VirtualFrameClock : public FrameClock {
public:
    explicit VirtualFrameClock(double start = 1000.0) : m_now(start) { }
    double now() const override { return m_now; }

    // Moves the time on by `seconds` in frames of at most `frameInterval`, with a
    // frame after each step (also when nobody listens).
    void advance(double seconds, double frameInterval = 1.0 / 120.0);
    // One frame without moving the time.
    void frame() { deliverFrame(); }
    // Moves the time without any frame, as a long stall of the display would.
    void jump(double seconds) { m_now += seconds; }
    bool isTicking() const { return m_ticking; }

protected:
    void setTicking(bool ticking) override { m_ticking = ticking; }

private:
    double m_now;
    bool m_ticking = false;
};
