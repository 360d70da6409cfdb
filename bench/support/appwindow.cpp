#include "support/appwindow.h"

#include "core/coretypes.h"
#include "shell/appmodules.h"
#include "shell/instanceforeign.h"

#include <QCoreApplication>

BenchAppWindow::BenchAppWindow()
{
    qputenv("TOVREN_INSTANCE_NAME",
            QStringLiteral("com.kavo5512.tovrencar.bench%1").arg(QCoreApplication::applicationPid()).toLatin1());
    m_instance.claim(QString());
    AppStoreForeign::setInstance(&m_store);
    AppInstanceForeign::setInstance(&m_instance);
    m_engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Shell/Main.qml")));
    m_window = qobject_cast<QQuickWindow*>(m_engine.rootObjects().value(0));
}

BenchAppWindow::~BenchAppWindow()
{
    AppStoreForeign::setInstance(nullptr);
    AppInstanceForeign::setInstance(nullptr);
}
