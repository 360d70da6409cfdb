#pragma once

#include <QtGlobal>

// Asks each top-level window of the process `pid` on the display to close, as the
// desktop does when the owner closes it (WM_DELETE_WINDOW); answers how many it asked.
int closeWindowsOf(qint64 pid);
