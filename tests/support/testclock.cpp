/*
 * Forwards waits to VirtualClock, first calling onSleep unless it is empty.
 */
#include "support/testclock.h"

QCoro::Task<bool> TestClock::sleep(std::chrono::milliseconds ms, CancellationToken token)
{
    if (onSleep)
        onSleep();
    return VirtualClock::sleep(ms, token);
}
