#pragma once

#include "async/clock.h"

#include <functional>

// A virtual clock that can act when a wait starts: onSleep, when set, runs as each
// sleep() is asked for, before the wait begins.
class TestClock : public VirtualClock {
public:
    using VirtualClock::VirtualClock;
    std::function<void()> onSleep;

    QCoro::Task<bool> sleep(std::chrono::milliseconds ms, CancellationToken token) override;
};
