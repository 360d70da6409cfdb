/*
 * Reads the command line by position, and sets the font for the whole application but the import
 * path per engine.
 */
#include "harness.h"

#include <QFont>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QStringList>

HarnessArguments harnessArguments(int fallbackCount)
{
    const QStringList arguments = QCoreApplication::arguments();
    // A missing or non-numeric count converts to 0 and so takes the fallback.
    const int count = arguments.value(2).toInt();
    return {arguments.value(1), count > 0 ? count : fallbackCount};
}

void prepareHarness(QQmlEngine& engine)
{
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
}
