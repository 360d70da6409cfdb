#pragma once

// Recognises a double tap with two fingers from raw touch points: two touch
// sequences in a row, each with exactly two fingers down together, no finger
// moving more than 10 points, each over within 0.5 s, the second beginning
// within 0.35 s of the end of the first and within 45 points of it. It also tells
// whether the last sequence used more than one finger, which keeps such a tap
// from counting as a one-finger tap.

#include <QList>
#include <QPointF>

class TwoFingerDoubleTap {
public:
    enum class State { Pressed, Moved, Released };
    struct Point {
        int id = 0;
        QPointF position;
        State state = State::Moved;
    };

    static constexpr double maxTapSeconds = 0.5;
    static constexpr double maxGapSeconds = 0.35;
    static constexpr double maxMovement = 10;
    static constexpr double maxDistance = 45;

    // One touch event: the points that changed or stayed. True when it completes
    // a two-finger double tap.
    bool touch(const QList<Point>& points, double now);
    // The touch was taken away (a cancelled sequence counts as no tap).
    void cancel();

    // Whether the current sequence, or the last one when none runs, had more than
    // one finger down at some time.
    bool hadSeveralFingers() const { return m_several; }

private:
    struct Down {
        int id = 0;
        QPointF start;
    };

    QList<Down> m_down;
    bool m_inSequence = false;
    bool m_several = false;
    bool m_valid = false; // the running sequence can still be a two-finger tap
    int m_mostFingers = 0;
    double m_sequenceStart = 0;
    QPointF m_centroid; // of the two presses
    // The last two-finger tap, waiting for its second.
    bool m_haveFirst = false;
    double m_firstEnd = 0;
    QPointF m_firstCentroid;
};
