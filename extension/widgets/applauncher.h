#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Starts the app's program from the widget, detached, as the desktop would: the
// TovrenCar beside this executable when there is one, else the one on PATH.
namespace AppLauncher {

// Starts a program with arguments; true when it started.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;

// The app's program: TovrenCar in besideDir when it is an executable file there, else
// TovrenCar from PATH; empty when there is neither.
QString appProgram(const QString& besideDir);
// Starts the app without arguments. False when no program was found or it did not start.
bool startApp();
// Replaces how programs are started (tests record instead); an empty function
// restores QProcess::startDetached. Main thread only.
void setLauncher(Launcher launcher);

} // namespace AppLauncher
