#include "TovrenCar/appentry.h"
#include "TovrenCar/appservices.h"
#include "core/coretypes.h"
#include "keychain/keychain.h"
#include "qttexts/qttexts.h"
#include "shell/appidentity.h"
#include "shell/appmodules.h"
#include "shell/instance/appinstance.h"
#include "store/backgroundrefresh.h"

#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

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
    applyAppIdentity();
    installQtTexts();

    // One app per session: a later start hands its link to the running one.
    AppInstance instance;
    switch (instance.claim(link)) {
    case AppInstance::Role::Handed:
        return 0;
    case AppInstance::Role::Unanswered:
        std::fputs("TovrenCar: 正在运行的 App 没有响应，请稍后再试。\n", stderr);
        return 1;
    case AppInstance::Role::First:
    case AppInstance::Role::Alone:
        break;
    }

    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setStyleHint(QFont::SansSerif);
    QGuiApplication::setFont(font);

    // Everything the window's pages reach, made and handed out in one place.
    AppServices services(instance);

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    // A closed window ends the app, which can take seconds while the scene's last frame
    // is drawn on a software renderer: from the close on, a later start is the app of
    // its own, not a hand-over to one that is going away.
    if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first())) {
        QObject::connect(window, SIGNAL(closing(QQuickCloseEvent*)), &instance, SLOT(release()));
        // The keyring's unlock prompt, asked for by what the owner does here, stands
        // over this window.
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            Keychain::setPromptWindow(QString::number(window->winId()));
    }
    // For the start-up benchmark: end, at once, when the window has shown its first frame.
    if (qEnvironmentVariableIsSet("TOVREN_EXIT_AFTER_FIRST_FRAME")) {
        if (auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first()))
            QObject::connect(window, &QQuickWindow::frameSwapped, [] { std::_Exit(0); });
    }
    return QGuiApplication::exec();
}

} // namespace

extern "C" Q_DECL_EXPORT int tovrenRunWindow(int argc, char* argv[], const char* link)
{
    return runWindow(argc, argv, QString::fromUtf8(link));
}

extern "C" Q_DECL_EXPORT int tovrenRunBackground(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    return runBackgroundRefresh(QCoreApplication::applicationFilePath(), backgroundLimit()) ? 0 : 1;
}
