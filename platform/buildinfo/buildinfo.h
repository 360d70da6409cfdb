#pragma once

#include <QString>

// What the build says about the running program: the version text the owner sees and
// the build number the update check compares, both given by the build system.
namespace BuildInfo {

// The project's version ("0.1"); "1.0" when the build gives none.
QString versionText();
// The build number exactly as the build gave it, not yet read as a number.
QString buildNumberText();

// Gives the running program its name and the build's version, which every request it
// makes carries. The one place a program is named: call once, at the start of main.
void nameProgram(const QString& name);

} // namespace BuildInfo
