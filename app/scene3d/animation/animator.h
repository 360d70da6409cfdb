#pragma once

// Timed changes of a scene on a frame clock: eased changes that a newer change
// of the same thing interrupts, actions that repeat for ever (a turntable), and
// actions that run step by step with a completion (a drive-in). Everything is
// called on the clock's thread, from the clock's frames or, for a change without
// duration, at once.
//
// An Animator keeps a time of its own that stands still while it is paused, so
// that paused changes resume where they stopped. It listens to its clock only
// while something runs and unpaused, and not at all once it is gone.

#include "scene3d/animation/frameclock.h"

#include <QByteArray>

#include <functional>
#include <list>

enum class Easing {
    Linear,
    EaseIn, // cubic Bézier (0.42, 0) (1, 1)
    EaseOut, // cubic Bézier (0, 0) (0.58, 1)
    EaseInOut, // cubic Bézier (0.42, 0) (0.58, 1)
};

// The eased progress at linear progress t (held to 0...1).
double eased(Easing easing, double t);

// What a change acts on: an object and what of it changes ("rotation").
struct AnimationKey {
    const void* target = nullptr;
    QByteArray channel;
    bool operator==(const AnimationKey&) const = default;
};

class Animator {
public:
    using Step = std::function<void(double progress)>;
    using Tick = std::function<void(double seconds)>;
    using Done = std::function<void()>;

    explicit Animator(FrameClock& clock);
    ~Animator();
    Animator(const Animator&) = delete;
    Animator& operator=(const Animator&) = delete;

    FrameClock& clock() const { return m_clock; }

    // Runs `step` with the eased progress at each frame for `seconds`, ending with
    // progress 1, then `done`. Whatever ran under the same key stops where it is,
    // without its completion. A change of no duration (0 or less) steps to 1 and
    // completes at once, before this returns. The steps read where the thing
    // stands when they start, so an interrupted change continues from where it
    // was shown and ends at the newest target.
    void animate(const AnimationKey& key, double seconds, Easing easing, Step step, Done done = {});
    // Runs `tick` with the seconds since the last frame at every frame, until
    // stopped. Replaces whatever ran under the key.
    void repeat(const AnimationKey& key, Tick tick);

    bool isRunning(const AnimationKey& key) const;
    // Stops what runs under the key, without its completion.
    void stop(const AnimationKey& key);
    // Stops everything, without completions.
    void stopAll();
    int runningCount() const;

    // While paused nothing moves and the animator's time stands still.
    void setPaused(bool paused);
    // Seconds the animator has run unpaused.
    double time() const;

private:
    struct Entry {
        quint64 id = 0;
        AnimationKey key;
        double start = 0;
        double duration = 0; // < 0: repeats
        Easing easing = Easing::Linear;
        Step step;
        Tick tick;
        Done done;
    };

    void add(Entry entry);
    void onFrame(double now);
    void listen();

    FrameClock& m_clock;
    FrameClock::Subscription m_subscription;
    std::list<Entry> m_entries;
    quint64 m_nextId = 1;
    double m_time = 0; // at m_lastNow
    double m_lastNow = 0;
    bool m_paused = false;
};
