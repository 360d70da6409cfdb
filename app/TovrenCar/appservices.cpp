/*
 * Registers the address of each window service, and of the running instance, with the class that
 * hands it out, then opens the intro gate.
 */
#include "TovrenCar/appservices.h"

#include "core/coretypes.h"
#include "pages/home/carshowcasemodel.h"
#include "preferences/settings.h"
#include "scene3d/modelstore/modelstore.h"
#include "shell/instanceforeign.h"

AppServices::AppServices(AppInstance& instance)
    : settings(Settings::instance()), models(ModelStore::shared()), widgetPictures(WidgetScenePainter::factory())
{
    // These hooks receive addresses of members, which the deleted copy keeps in place.
    AppStoreForeign::setInstance(&store);
    WidgetRenderWorker::setInstance(&widgetPictures);
    WidgetRenderWorker::setPreviews(&posePreviews);
    AppInstanceForeign::setInstance(&instance);
    openIntroGateAfterSplash();
}

AppServices::~AppServices() = default;
