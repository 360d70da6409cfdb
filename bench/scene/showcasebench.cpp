// The measured program: the home page's 3D car area (CarShowcase.qml) in a window
// of the phone's size, its model file already downloaded, the splash handed over
// and the drive-in already played in this run, so the car turns at home. Ends as
// framemeter.h says; its state change opens and closes the car's parts in turn
// (through demo mode's state, as the page would).
#include "framemeter.h"
#include "showcasewindow.h"

#include "pages/home/carshowcasemodel.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/scenecarcontroller.h"

#include <QQmlEngine>
#include <QQuick3D>
#include <QQuickItem>
#include <QQuickView>
#include <QSurfaceFormat>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Tovren_PagesPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_Scene3DPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace {

CarModelState stateOfStep(int i)
{
    CarModelState state;
    const bool open = i % 2 == 0;
    state.doors[(i / 2) % 4] = open;
    state.windows[(i / 2) % 4] = open ? 0.78f : 0;
    state.sunroof = open ? (i / 2) % 3 : 0;
    state.trunkOpen = open && i % 6 == 0;
    state.hoodOpen = open && i % 8 == 0;
    state.lightsOn = i % 4 < 2;
    state.mirrorsFolded = i % 10 < 5;
    return state;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchscene::drawUnpaced();
    QQuickView window;
    QQuickItem* root = benchscene::showShowcase(window);
    if (!root)
        return 1;
    auto* showcase = root->property("model").value<CarShowcaseModel*>();

    // Measuring starts once the scene holds the car (the file may first have to
    // be downloaded).
    QTimer poll;
    const auto startWhenReady = [&] {
        auto* view = root->property("sceneView").value<QQuickItem*>();
        auto* controller = view ? view->property("controller").value<SceneCarController*>() : nullptr;
        if (!controller || controller->status() != SceneCarController::Status::Ready)
            return;
        poll.stop();
        benchscene::measure(&window, [showcase](int i) { showcase->setDemo({stateOfStep(i), std::nullopt}); });
    };
    QObject::connect(&poll, &QTimer::timeout, &app, startWhenReady);
    poll.start(5);
    return app.exec();
}
