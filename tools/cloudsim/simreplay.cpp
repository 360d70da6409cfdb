/*
 * Decides whether a request is fresh, whether its nonce is new for its route, and whether it
 * carries headers that belong elsewhere.
 */
#include "cloudsim/simreplay.h"

#include "async/clock.h"

#include <QMutexLocker>

#include <cstdlib>

namespace {

qint64 nowMs()
{
    return Clock::current().now().toMSecsSinceEpoch();
}

} // namespace

bool isFreshTimestamp(const QString& millis)
{
    if (millis.isEmpty() || millis.size() > 19)
        return false;
    // toLongLong() alone would let a sign or surrounding white space through, so each character
    // must be a digit.
    for (const QChar c : millis) {
        if (c < u'0' || c > u'9')
            return false;
    }
    bool ok = false;
    const qint64 stamp = millis.toLongLong(&ok);
    return ok && std::llabs(stamp - nowMs()) <= simTimestampWindowMs;
}

bool useNonce(const SimAccount& account, const SimRequest& request, const QString& nonce)
{
    const qint64 now = nowMs();
    QMutexLocker lock(&account.mutex);
    QHash<QString, qint64>& seen = account.usedNonces[request.route];
    if (seen.contains(nonce))
        return false;
    // A nonce older than the time-stamp window cannot come back with a fresh stamp.
    if (seen.size() >= 4096) {
        // A stamp may run ten minutes ahead of the clock and stay fresh until ten minutes after
        // its own time, so a nonce must be remembered for 20 minutes before it can go.
        for (auto it = seen.begin(); it != seen.end();)
            it = now - *it > 2 * simTimestampWindowMs ? seen.erase(it) : std::next(it);
    }
    seen.insert(nonce, now);
    return true;
}

bool hasForeignHeader(const SimRequest& request, const QStringList& foreign, const QStringList& own)
{
    // A foreign header counts even when its value is empty.
    for (const QString& name : foreign) {
        if (!own.contains(name, Qt::CaseInsensitive) && hasHeader(request, name))
            return true;
    }
    return false;
}

bool hasHeader(const SimRequest& request, const QString& name)
{
    for (const auto& [key, value] : request.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
