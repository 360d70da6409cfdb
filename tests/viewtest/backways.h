#pragma once

#include "viewtest/viewharness.h"

#include <QString>
#include <QStringList>

// The ways the owner goes back in the app's window, for view tests of what closes
// first: "Escape", "Alt+Left", and the edge swipe, which starts 10 points from the left
// edge at a height of the window's ("swipe at 300").
namespace backways {

// The keys and a swipe at each height given.
QStringList ways(const QList<int>& swipeHeights);
// For a test's _data: a column "way" and a row for each of ways(swipeHeights) and for
// "link", a link that arrives.
void addRows(const QList<int>& swipeHeights);
// Makes the window the active one, as the desktop does when it is clicked: keys reach
// it, and what opens takes the focus from the item that holds it.
void activate(ViewHarness& view);
// Goes back once, the way named; the keys go to the window, made active first.
void goBack(ViewHarness& view, const QString& way);

} // namespace backways
