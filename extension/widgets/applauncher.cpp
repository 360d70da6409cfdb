/*
 * Finds the app's program afresh on each start and hands it to a replaceable launcher, kept in a
 * function-local static for the life of the process.
 */
#include "widgets/applauncher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace AppLauncher {

namespace {

    const QString kProgram = QStringLiteral("TovrenCar");

    Launcher& launcher()
    {
        static Launcher current;
        return current;
    }

} // namespace

QString appProgram(const QString& besideDir)
{
    const QFileInfo beside(QDir(besideDir).filePath(kProgram));
    // An empty besideDir is ruled out because QDir would read it as the working directory.
    if (!besideDir.isEmpty() && beside.isFile() && beside.isExecutable())
        return beside.absoluteFilePath();
    return QStandardPaths::findExecutable(kProgram);
}

bool startApp()
{
    const QString program = appProgram(QCoreApplication::applicationDirPath());
    if (program.isEmpty())
        return false;
    // Calling an empty std::function would throw, so it is tested first.
    if (launcher())
        return launcher()(program, {});
    return QProcess::startDetached(program, {});
}

void setLauncher(Launcher replacement)
{
    launcher() = std::move(replacement);
}

} // namespace AppLauncher
