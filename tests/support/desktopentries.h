#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

// Desktop entries as the tests read them.

// The groups of a desktop entry ("Desktop Entry", "Desktop Action ID"), each a map of
// its keys; empty when the file does not read.
QHash<QString, QHash<QString, QString>> desktopGroups(const QString& path);

// Installs one component of the build in `binaryDir` below `prefix` with `cmake`;
// false, with cmake's output in `output`, when it fails.
bool installComponent(const QString& cmake, const QString& binaryDir, const QString& prefix, const QString& component,
                      QByteArray* output);
