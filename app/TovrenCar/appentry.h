#pragma once

// The modes that show a window or run the store live in a library of their own, loaded
// by main() only when one of them is asked for: an intent run loads no Qt Quick, no QML
// and no 3D code at all. Both sides include this header; the library exports the two
// entry points under these names, with C linkage so that dlsym finds them as written.

extern "C" {
// The app's window; `link` is a "tovrencar:" link in UTF-8, or empty.
using TovrenRunWindow = int (*)(int argc, char* argv[], const char* link);
// One headless background refresh.
using TovrenRunBackground = int (*)(int argc, char* argv[]);
}

inline constexpr char kRunWindowSymbol[] = "tovrenRunWindow";
inline constexpr char kRunBackgroundSymbol[] = "tovrenRunBackground";
// The library's file name, beside the program (in the build) or in the program's own
// folder under the library directory (installed).
inline constexpr char kAppLibraryName[] = "tovrencar-app.so";
