// The yardstick of the scene benchmarks: a bare View3D window of the same size
// showing the same model file (given as the argument) through Qt's own run-time
// loader, with one camera and one light, turning at the same speed, with none of
// the scene's logic. It draws with the samples the app's car view takes on the same
// renderer: none on a software rasteriser, 4 on a graphics card. Ends as
// framemeter.h says.
#include "framemeter.h"

#include "scene3d/render/softwarerenderer.h"

#include <QQmlApplicationEngine>
#include <QQuick3D>
#include <QSurfaceFormat>
#include <QUrl>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // As the showcase's window: the app's windows take no samples of their own.
    QSurfaceFormat format = QQuick3D::idealSurfaceFormat();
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
            property bool multisampling: false
            width: 390
            height: 844
            visible: true
            View3D {
                anchors.fill: parent
                environment: SceneEnvironment {
                    backgroundMode: SceneEnvironment.Color
                    clearColor: "#35353A"
                    antialiasingMode: multisampling ? SceneEnvironment.MSAA : SceneEnvironment.NoAA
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
    SoftwareRendererWatch renderer;
    const auto takeSamples = [&] { window->setProperty("multisampling", !renderer.isSoftware()); };
    QObject::connect(&renderer, &SoftwareRendererWatch::softwareChanged, window, takeSamples);
    renderer.setWindow(window);
    takeSamples();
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
