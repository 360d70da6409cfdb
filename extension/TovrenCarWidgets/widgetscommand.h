#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// What one start of the widget program asks for, read from its arguments:
//   --family small|medium|large   adds a widget window of that size (repeatable)
//   --controls                    shows the controls window
//   (nothing)                     restores the placed widgets; with none placed and no
//                                 tray, offers what can be shown
//   --autostart                   restores the placed widgets, and nothing else: the
//                                 autostart entry's start at login
//   --render KIND OUT.png [--phase executing|succeeded|failed]
//                                 draws KIND from storage into a PNG and ends
struct WidgetsCommand {
    struct Render {
        QString kind;
        QString output;
        QString phase; // "executing" unless given
    };

    QStringList families;
    bool controls = false;
    bool atLogin = false;
    std::optional<Render> render;

    bool restores() const { return families.isEmpty() && !controls && !render; }
};

struct ParsedWidgetsCommand {
    std::optional<WidgetsCommand> command;
    QString error; // one line, when there is no command
};

// The widget families, smallest first.
const QStringList& widgetFamilies();
// What --render draws: the three families, the no-data view, the controls window and
// the five activity forms.
const QStringList& renderKinds();
const QStringList& activityPhases();

// `arguments` begins with the program's name, as QCoreApplication::arguments().
ParsedWidgetsCommand parseWidgetsCommand(const QStringList& arguments);

// Chooses how the program's windows are drawn, before the application is made: unless
// QSG_RENDER_LOOP says otherwise, the basic render loop. Every widget, the controls
// window and the activity windows are small windows that draw rarely; the threaded loop
// would give each a render thread and an OpenGL context of its own (14-18 MB apiece on
// a software renderer), where the basic loop draws them all on the GUI thread with one.
// That one context draws only into windows of the surface format it was made for, the
// first window's: so every Qt Quick window of the program gets the one format, with the
// alpha channel that the widgets' clear corners and the activity's forms need.
void chooseWidgetsRenderLoop();
