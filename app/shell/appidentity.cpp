#include "shell/appidentity.h"

#include <QGuiApplication>
#include <QIcon>

void applyAppIdentity()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄途驭控"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrencar"));
    // The same drawing the desktop entry's installed icon is.
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/qt/qml/Tovren/Shell/images/AppIcon.svg")));
}
