/*
 * Turns one command line into one of three outcomes: a picture rendered and an exit, arguments
 * handed to the widget program already running, or a host that shows widgets until it asks to
 * quit. Parsing and the choice of platform come before the QApplication, which reads the platform
 * setting as it is built. The claim on the session decides whether a host is made at all.
 */
#include "TovrenCarWidgets/widgetrender.h"
#include "TovrenCarWidgets/widgetscommand.h"
#include "TovrenCarWidgets/widgetshost.h"
#include "TovrenCarWidgets/widgetsinstance.h"
#include "qttexts/qttexts.h"
#include "buildinfo/buildinfo.h"

#include <QApplication>
#include <QFont>

#include <cstdio>

namespace {

void say(const QString& message)
{
    std::fprintf(stderr, "TovrenCarWidgets: %s\n", message.toLocal8Bit().constData());
}

QStringList commandLine(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    const QStringList arguments = commandLine(argc, argv);
    const ParsedWidgetsCommand parsed = parseWidgetsCommand(arguments);
    if (!parsed.command) {
        say(parsed.error);
        return 2;
    }
    // Checked here because QApplication aborts the process when it cannot reach a display. A
    // platform named by hand, such as offscreen, passes without one.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        say(QStringLiteral("没有可用的显示。请在桌面会话中运行，或用 xvfb-run 运行。"));
        return 2;
    }
    // Under Wayland no client may keep itself below the others or choose its place:
    // the widgets go through XWayland where both are there.
    if (!qEnvironmentVariableIsEmpty("DISPLAY") && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");

    chooseWidgetsRenderLoop();

    QApplication app(argc, argv);
    BuildInfo::nameProgram(QStringLiteral("TovrenCarWidgets"));
    installQtTexts();
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrencar-widgets"));
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QApplication::setFont(font);

    // Rendering comes before the claim, so a picture can be made while another copy is running.
    if (const auto& render = parsed.command->render) {
        QString error;
        const int status = renderWidgetsKind(*render, &error);
        if (status != 0)
            say(error);
        return status;
    }

    // One widget program per session: a later start hands its arguments over.
    WidgetsInstance instance;
    // The program name is dropped here; the receiver puts an empty string in its place, so that
    // both parse the same positions.
    switch (instance.claim(arguments.mid(1))) {
    case SingleInstance::Role::Handed:
        return 0;
    case SingleInstance::Role::Unanswered:
        say(QStringLiteral("正在运行的小组件没有响应，请稍后再试。"));
        return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Alone:
        break;
    }

    // The program ends with "退出小组件", or when nothing is left to show.
    QApplication::setQuitOnLastWindowClosed(false);
    WidgetsHost host;
    QObject::connect(&host, &WidgetsHost::quitRequested, &app, &QCoreApplication::quit);
    QObject::connect(&host, &WidgetsHost::idle, &app, &QCoreApplication::quit);
    QObject::connect(&instance, &WidgetsInstance::argumentsReceived, &host, [&host](const QStringList& later) {
        const ParsedWidgetsCommand command = parseWidgetsCommand(QStringList{QString()} + later);
        // A command that does not parse, or that asks for a picture, is dropped without an answer
        // to the sender.
        if (command.command && !command.command->render)
            host.perform(*command.command);
    });
    host.start();
    host.perform(*parsed.command);
    // A quit requested before exec() has no effect, so a host with nothing to show must end the
    // program here, or it would run on with no widget.
    if (!host.isShowing())
        return 0;
    return QApplication::exec();
}
