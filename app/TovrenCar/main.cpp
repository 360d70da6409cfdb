#include "TovrenCar/commandline.h"
#include "core/coretypes.h"
#include "shell/instance/appinstance.h"
#include "shell/instanceforeign.h"
#include "store/appstore.h"
#include "store/backgroundrefresh.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>

Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_AccountPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ShellPlugin)

namespace {

// The time a background run may take before it is cancelled;
// $TOVREN_BACKGROUND_LIMIT_MS overrides it (tests).
std::chrono::milliseconds backgroundLimit()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TOVREN_BACKGROUND_LIMIT_MS", &ok);
    if (ok && fromEnvironment > 0)
        return std::chrono::milliseconds(fromEnvironment);
    return std::chrono::seconds(30);
}

int runBackground(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return runBackgroundRefresh(QCoreApplication::applicationFilePath(), backgroundLimit()) ? 0 : 1;
}

// Whether a window can be shown at all: a display, or a platform chosen by hand.
bool hasDisplay()
{
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

int runWindow(int argc, char* argv[], const QString& link)
{
    if (!hasDisplay()) {
        std::fputs("TovrenCar: 没有可用的显示。请在桌面会话中运行，或用 xvfb-run 运行。\n", stderr);
        return 2;
    }
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("TovrenCar"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("澄途驭控"));
    QGuiApplication::setDesktopFileName(QStringLiteral("tovrencar"));

    // One app per session: a later start hands its link to the running one.
    AppInstance instance;
    if (instance.claim(link) == AppInstance::Role::Handed)
        return 0;

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);

    AppStore store;
    AppStoreForeign::setInstance(&store);
    AppInstanceForeign::setInstance(&instance);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    // For the start-up benchmark: end, at once, when the window has shown its first frame.
    if (qEnvironmentVariableIsSet("TOVREN_EXIT_AFTER_FIRST_FRAME")) {
        if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first()))
            QObject::connect(window, &QQuickWindow::frameSwapped, [] { std::_Exit(0); });
    }
    return QGuiApplication::exec();
}

} // namespace

// Each mode makes its own application object.
int main(int argc, char* argv[])
{
    const LaunchRequest request = parseCommandLine(commandLineArguments(argc, argv));
    switch (request.mode) {
    case LaunchRequest::Mode::BackgroundRefresh:
        return runBackground(argc, argv);
    case LaunchRequest::Mode::Window:
        return runWindow(argc, argv, request.link);
    }
    return 1;
}
