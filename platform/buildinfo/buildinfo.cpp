#include "buildinfo/buildinfo.h"

#include <QCoreApplication>

// Both come from the build system, as texts (see this library's CMakeLists.txt).
#ifndef TOVREN_VERSION_TEXT
#define TOVREN_VERSION_TEXT ""
#endif
#ifndef TOVREN_BUILD_NUMBER_TEXT
#define TOVREN_BUILD_NUMBER_TEXT ""
#endif

namespace BuildInfo {

QString versionText()
{
    const QString version = QStringLiteral(TOVREN_VERSION_TEXT);
    return version.isEmpty() ? QStringLiteral("1.0") : version;
}

QString buildNumberText()
{
    return QStringLiteral(TOVREN_BUILD_NUMBER_TEXT);
}

void nameProgram(const QString& name)
{
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(versionText());
}

} // namespace BuildInfo
