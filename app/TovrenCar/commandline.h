#pragma once

#include <QString>
#include <QStringList>

// What a start of the program asks for, read from its arguments before any application
// object exists: each mode makes the application object it needs (a headless run no
// display, a window a QGuiApplication after checking for a display). A new mode is one
// more value of Mode and one more branch here and in main().
struct LaunchRequest {
    enum class Mode {
        // The app's window; a later start hands its link to the running one.
        Window,
        // One headless refresh ("--background-refresh", anywhere among the arguments):
        // no window, no display, no link.
        BackgroundRefresh,
        // One command run headless ("intent" as the first argument): no window, no
        // display, never handed to a running app.
        Intent,
    };

    Mode mode = Mode::Window;
    // Window: the first argument that is a "tovrencar" link (the scheme in any case),
    // as typed; empty when there is none.
    QString link;
    // Intent: the arguments after "intent".
    QStringList intentArguments;

    bool operator==(const LaunchRequest&) const = default;
};

// `arguments` starts with the program. Arguments the program does not know are passed
// over, whatever they are: unknown options (Qt's own, such as "-platform", are read
// later by the application object) and other words (a desktop entry may pass "%u"
// unexpanded).
LaunchRequest parseCommandLine(const QStringList& arguments);

// The program's arguments as QCoreApplication reads them, before one exists.
QStringList commandLineArguments(int argc, char* argv[]);
