#include "shell/instanceforeign.h"

#include <QCoreApplication>

namespace {

AppInstance* theInstance = nullptr;

} // namespace

void AppInstanceForeign::setInstance(AppInstance* instance)
{
    theInstance = instance;
}

AppInstance* AppInstanceForeign::create(QQmlEngine*, QJSEngine*)
{
    // A window made without a program around it (tests) gets an instance of its own
    // that holds no link.
    if (!theInstance)
        theInstance = new AppInstance(qApp);
    QJSEngine::setObjectOwnership(theInstance, QJSEngine::CppOwnership);
    return theInstance;
}
