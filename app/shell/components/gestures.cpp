/*
 * Tests a drag against three strict limits; a dx of exactly 70 fails.
 */
#include "shell/components/gestures.h"

#include <cmath>

bool Gestures::isBackSwipe(double startX, double dx, double dy)
{
    return startX < 28 && dx > 70 && std::abs(dy) < 60;
}
