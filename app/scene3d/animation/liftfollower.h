#pragma once

// A value that follows its target smoothly on a frame clock: each frame it
// closes the gap by 1 - e^(-dt / 0.11 s), dt being the time since the last frame
// held to 0.001...0.05 s (a late frame does not make it jump), and it lands on the
// target once less than 0.0015 is left. It listens to the clock only while it
// moves, and not at all once it is gone.

#include "scene3d/animation/frameclock.h"

#include <functional>

class LiftFollower {
public:
    // `apply` receives the value at every frame that moves it.
    LiftFollower(FrameClock& clock, std::function<void(double value)> apply);

    // Takes the target held to 0...1; a new target starts the following.
    void setTarget(double target);
    double target() const { return m_target; }
    double value() const { return m_value; }
    bool isMoving() const { return m_subscription.isActive(); }

    static constexpr double timeConstant = 0.11;
    static constexpr double minStep = 0.001;
    static constexpr double maxStep = 0.05;
    static constexpr double snap = 0.0015;

private:
    void onFrame(double now);

    FrameClock& m_clock;
    std::function<void(double)> m_apply;
    FrameClock::Subscription m_subscription;
    double m_value = 0;
    double m_target = 0;
    double m_lastFrame = 0;
};
