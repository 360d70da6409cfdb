#pragma once

#include <QString>

// `text` from outside (a server's message) as one line of plain text, fit to print to a
// terminal or to show in a desktop notification: what could move the cursor, rewrite or
// add a line, clear the screen, reorder the text or hide a part of it is removed.
// A run of line breaks (line feed, vertical tab, form feed, carriage return, next line,
// line and paragraph separators) between two words becomes one space, so that two
// sentences stay apart; at either end, or beside a space, it goes.
// Removed: escape sequences whole (CSI, the control strings OSC, DCS, SOS, PM and APC
// to their terminator, the two-character escapes), also when cut off at the end; every
// other C0 control (tab among them), DEL and the other C1 controls; the bidirectional
// controls: embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069) and
// the marks (U+200E, U+200F, U+061C); the invisible characters: zero-width space,
// non-joiner and joiner (U+200B to U+200D), word joiner and invisible operators (U+2060
// to U+2064), soft hyphen (U+00AD) and byte-order mark (U+FEFF). Everything else is
// kept as it is.
QString plainText(const QString& text);
