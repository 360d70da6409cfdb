// The yardstick of the app's start-up and memory: a bare Qt Quick window showing one
// Chinese text, with nothing of the app. With TOVREN_EXIT_AFTER_FIRST_FRAME set it ends
// once its first frame is shown.
#include <QFont>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdlib>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QQmlApplicationEngine engine;
    engine.loadData(R"(
        import QtQuick
        Window {
            width: 390
            height: 844
            visible: true
            color: "#292732"
            Text {
                anchors.centerIn: parent
                text: "澄途驭控"
                color: "#F2F2F4"
                font.pixelSize: 26
            }
        })");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    if (qEnvironmentVariableIsSet("TOVREN_EXIT_AFTER_FIRST_FRAME"))
        QObject::connect(window, &QQuickWindow::frameSwapped, [] { std::_Exit(0); });
    return QGuiApplication::exec();
}
