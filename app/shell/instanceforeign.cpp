/*
 * Makes the fallback instance, parented to qApp, which deletes it.
 */
#include "shell/instanceforeign.h"

#include <QCoreApplication>

AppInstance* linklessAppInstance()
{
    return new AppInstance(qApp);
}
