#pragma once

#include "cloudsim/cloudsim.h"
#include "cloudsim/simaccount.h"

#include <QString>

// What a strict server checks against stale and replayed requests.
//
// A request's time stamp (decimal milliseconds since 1970) must lie within
// simTimestampWindowMs of the fake cloud's clock, which is the process clock
// (Clock::current()), so that tests in virtual time stay in step with it.
inline constexpr qint64 simTimestampWindowMs = 10 * 60 * 1000;

bool isFreshTimestamp(const QString& millis);

// Records a request's nonce for its route (SimRequest::route); false when the route
// has seen that nonce before. Takes account.mutex.
bool useNonce(const SimAccount& account, const SimRequest& request, const QString& nonce);

// True when the request carries the header at all, even empty.
bool hasHeader(const SimRequest& request, const QString& name);
// True when the request carries one of `foreign`, the headers of another channel,
// other than a name that is one of `own` too.
bool hasForeignHeader(const SimRequest& request, const QStringList& foreign, const QStringList& own);
