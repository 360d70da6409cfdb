#pragma once

#include <QString>

// What the build says about the running app: the version text the owner sees and the
// build number the update check compares, both given by the build system.
namespace BuildInfo {

// The project's version ("0.1"); "1.0" when the build gives none.
QString versionText();
// The build number exactly as the build gave it, not yet read as a number.
QString buildNumberText();

} // namespace BuildInfo
