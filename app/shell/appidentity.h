#pragma once

// The app's names and icon as the desktop shows them: its name, the name in window
// titles, the desktop entry it belongs to ("tovrencar") and the window icon. Call once
// the application object exists.
void applyAppIdentity();
