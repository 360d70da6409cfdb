/*
 * Claims the app's name through SingleInstance and passes links on by two paths: the link of this
 * start waits in m_pending until it is taken or dropped, while links of later starts arrive in
 * Open() and go out at once as signals.
 */
#include "shell/instance/appinstance.h"

namespace {

SingleInstance::Address appAddress()
{
    // The interface must equal the Q_CLASSINFO text, and "Open" the slot's name.
    return {QStringLiteral("com.kavo5512.tovrencar"), QStringLiteral("TOVREN_INSTANCE_NAME"),
            QStringLiteral("/com/kavo5512/tovrencar/Instance"), QStringLiteral("com.kavo5512.tovrencar.Instance"),
            QStringLiteral("Open")};
}

} // namespace

AppInstance::AppInstance(QObject* parent) : QObject(parent), m_instance(appAddress()) { }

AppInstance::~AppInstance() = default;

QString AppInstance::serviceName()
{
    return SingleInstance::serviceName(appAddress());
}

AppInstance::Role AppInstance::claim(const QString& link)
{
    const Role role = m_instance.claim(this, {link});
    if (role == Role::First || role == Role::Alone)
        m_pending = link;
    return role;
}

void AppInstance::release()
{
    m_instance.release();
}

QString AppInstance::takePendingLink()
{
    return std::exchange(m_pending, QString());
}

void AppInstance::dropPendingLink()
{
    m_pending.clear();
}

void AppInstance::Open(const QString& link)
{
    emit activationRequested();
    const qsizetype colon = link.indexOf(u':');
    // "TovrenCar:lock" passes; "lock" (no colon) and ":lock" do not.
    if (colon > 0 && link.left(colon).compare(QLatin1String("tovrencar"), Qt::CaseInsensitive) == 0)
        emit linkReceived(link);
}
