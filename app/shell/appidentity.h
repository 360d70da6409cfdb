#pragma once

// The app's window as the desktop shows it: the name in window titles, the desktop entry
// it belongs to ("tovrencar") and the window icon. Call once the application object
// exists; the program's own name is given at its start (BuildInfo::nameProgram).
void applyAppIdentity();
