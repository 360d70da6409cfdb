/*
 * Puts SingleInstance behind the widget program's own bus names. A later start's call arrives at
 * the Open slot and leaves as the argumentsReceived signal.
 */
#include "TovrenCarWidgets/widgetsinstance.h"

namespace {

SingleInstance::Address widgetsAddress()
{
    // The interface and method named here must match the class's Q_CLASSINFO and its Open slot.
    return {QStringLiteral("com.kavo5512.tovrencar.widgets"), QStringLiteral("TOVREN_WIDGETS_INSTANCE_NAME"),
            QStringLiteral("/com/kavo5512/tovrencar/widgets/Instance"),
            QStringLiteral("com.kavo5512.tovrencar.widgets.Instance"), QStringLiteral("Open")};
}

} // namespace

WidgetsInstance::WidgetsInstance(QObject* parent) : QObject(parent), m_instance(widgetsAddress()) { }

SingleInstance::Role WidgetsInstance::claim(const QStringList& arguments)
{
    return m_instance.claim(this, {arguments});
}

void WidgetsInstance::Open(const QStringList& arguments)
{
    emit argumentsReceived(arguments);
}
