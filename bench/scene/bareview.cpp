// The yardstick of the scene benchmarks: a bare View3D window of the same size
// showing the same model file (given as the argument) through Qt's own run-time
// loader, with one camera and one light, turning at the same speed, with none of
// the scene's logic. Ends as framemeter.h says.
#include "framemeter.h"

#include <QQmlApplicationEngine>
#include <QQuick3D>
#include <QSurfaceFormat>
#include <QUrl>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QSurfaceFormat format = QQuick3D::idealSurfaceFormat(4);
    format.setSwapInterval(0);
    QSurfaceFormat::setDefaultFormat(format);
    if (argc < 2)
        return 2;
    QQmlApplicationEngine engine;
    engine.setInitialProperties({{QStringLiteral("source"), QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1]))}});
    engine.loadData(R"(
        import QtQuick
        import QtQuick3D
        import QtQuick3D.AssetUtils
        Window {
            property alias source: loader.source
            property bool loaded: loader.status === RuntimeLoader.Success
            width: 390
            height: 844
            visible: true
            View3D {
                anchors.fill: parent
                environment: SceneEnvironment {
                    backgroundMode: SceneEnvironment.Color
                    clearColor: "#35353A"
                    antialiasingMode: SceneEnvironment.MSAA
                    antialiasingQuality: SceneEnvironment.High
                }
                PerspectiveCamera {
                    position: Qt.vector3d(4.29, 2.7, 4.29)
                    eulerRotation: Qt.vector3d(-30, 45, 0)
                    clipNear: 0.1
                    clipFar: 100
                    fieldOfViewOrientation: PerspectiveCamera.Horizontal
                    fieldOfView: 55
                }
                DirectionalLight {
                    eulerRotation: Qt.vector3d(-50, 55, 0)
                }
                Node {
                    NumberAnimation on eulerRotation.y {
                        from: 0
                        to: 360
                        duration: 32000
                        loops: Animation.Infinite
                    }
                    RuntimeLoader {
                        id: loader
                    }
                }
            }
        })");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    // Measuring starts once the model is in the scene.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, window, [window, &poll] {
        if (!window->property("loaded").toBool())
            return;
        poll.stop();
        benchscene::measure(window, {});
    });
    poll.start(5);
    return QGuiApplication::exec();
}
