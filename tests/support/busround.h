#pragma once

// Returns once everything this process has sent on the session bus so far has gone
// through the bus, and what of it came back to this process (signals it listens to,
// calls to services it owns) has been handled: the bus answers a ping only after what
// was sent before it, and passes back to this process what came before the answer
// first. False when the session bus cannot be reached.
bool completeBusRound();
