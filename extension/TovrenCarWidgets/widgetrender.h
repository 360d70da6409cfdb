#pragma once

#include "TovrenCarWidgets/widgetscommand.h"

#include <QString>

// Draws one kind from storage alone (the stored snapshot, selections and picture; no
// fetch) into a PNG file, without a window: a widget family, the no-data view, the
// controls window, or an activity form of the lock button's command in a phase.
// Answers the program's exit status: 0 when the file was written, else 1 with a
// one-line message in `error`.
int renderWidgetsKind(const WidgetsCommand::Render& request, QString* error);
