/*
 * Follows one touch sequence from its first press until m_down is empty, then judges it as a
 * whole. A good tap is kept as the first of a pair, and a good second one near enough in time and
 * place completes the gesture.
 */
#include "scene3d/motion/twofingertap.h"

#include <QLineF>

#include <algorithm>

bool TwoFingerDoubleTap::touch(const QList<Point>& points, double now)
{
    for (const Point& point : points) {
        if (point.state != State::Pressed)
            continue;
        if (!m_inSequence) {
            m_inSequence = true;
            m_several = false;
            m_valid = true;
            m_mostFingers = 0;
            m_sequenceStart = now;
            m_down.clear();
        }
        m_down.append({point.id, point.position});
    }
    if (!m_inSequence)
        return false;

    // Counted before releases are removed below, so a finger leaving in this event still counts
    // beside one arriving.
    m_mostFingers = std::max(m_mostFingers, int(m_down.size()));
    if (m_down.size() > 1)
        m_several = true;
    if (m_mostFingers > 2)
        m_valid = false;
    // Taken from the press points, so later movement does not shift it.
    if (m_down.size() == 2 && m_mostFingers == 2)
        m_centroid = (m_down[0].start + m_down[1].start) / 2;

    for (const Point& point : points) {
        const auto it = std::find_if(m_down.begin(), m_down.end(), [&](const Down& d) { return d.id == point.id; });
        if (it == m_down.end())
            continue;
        if (QLineF(it->start, point.position).length() > maxMovement)
            m_valid = false;
        if (point.state == State::Released)
            m_down.erase(it);
    }
    if (!m_down.isEmpty())
        return false;
    m_inSequence = false;
    if (!m_valid || m_mostFingers != 2 || now - m_sequenceStart > maxTapSeconds) {
        // A spoiled sequence also forgets the first tap.
        m_haveFirst = false;
        return false;
    }
    if (m_haveFirst && m_sequenceStart - m_firstEnd <= maxGapSeconds
        && QLineF(m_firstCentroid, m_centroid).length() <= maxDistance) {
        // Cleared so that a third tap cannot pair with the second.
        m_haveFirst = false;
        return true;
    }
    // A good tap that came too late or too far away becomes a new first.
    m_haveFirst = true;
    m_firstEnd = now;
    m_firstCentroid = m_centroid;
    return false;
}

void TwoFingerDoubleTap::cancel()
{
    m_down.clear();
    m_inSequence = false;
    m_valid = false;
    m_haveFirst = false;
}
