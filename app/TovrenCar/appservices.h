#pragma once

// The services of the app's window, all made here, in the order they depend on one
// another, and handed out here: to QML (the store and the running instance as its
// singletons) and to the views that reach them (the widget picture's worker, the pose
// editor's preview worker, the drive-in's gate). Made after the application object
// and the instance claim, before the QML engine; ended after the engine, in the
// reverse order.
//
// The other runs make theirs where they start: the background refresh in
// runBackgroundRefresh() (store/backgroundrefresh), an intent run in runIntentCommand()
// (intents/intentcommand), the widget program in WidgetsHost (extension).

#include "scene3d/widgetrender/widgetscene.h"
#include "store/appstore.h"

class AppInstance;
class ModelStore;
class Settings;

class AppServices {
public:
    explicit AppServices(AppInstance& instance);
    ~AppServices();

    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    // The owner's settings and the 3D model file, one each for the process.
    Settings& settings;
    ModelStore& models;
    // The account, the car and its commands.
    AppStore store;
    // The widget car picture: the exterior scenes made from now on feed its worker,
    // which outlives them.
    WidgetRenderWorker widgetPictures;
    // The pose editor's live preview: its thread is made once, its renderer each time
    // the editor's preview comes, and ended when the preview goes.
    WidgetPreviewWorker posePreviews;
};
