#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Desktop entries as the tests read them.

// The groups of a desktop entry ("Desktop Entry", "Desktop Action ID"), each a map of
// its keys; empty when the file does not read.
QHash<QString, QHash<QString, QString>> desktopGroups(const QString& path);

// Installs the build's "desktop" component (the desktop entries and their icons)
// below `prefix`; false, with cmake's output in `output`, when it fails.
bool installDesktopComponent(const QString& prefix, QByteArray* output);
