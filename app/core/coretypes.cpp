#include "core/coretypes.h"

namespace {

AppStore* theStore = nullptr;

} // namespace

void AppStoreForeign::setInstance(AppStore* store)
{
    theStore = store;
}

AppStore* AppStoreForeign::create(QQmlEngine*, QJSEngine*)
{
    Q_ASSERT_X(theStore, "AppStore", "the program sets its store before QML asks for it");
    // The program owns the store; an engine must never delete it.
    QJSEngine::setObjectOwnership(theStore, QJSEngine::CppOwnership);
    return theStore;
}
