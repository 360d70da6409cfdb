/*
 * Gives widget client tests a fake cloud, a credentials record and two D-Bus listeners, so the
 * client can run without a real account or desktop. A test first points the settings and keychain
 * at places of its own, then builds a Cloud, whose routes are given the same account and car
 * objects that the tests later patch or reset. What the client sends is read back from the
 * simulator's recorded requests. The listeners collect what arrives on the session bus in their
 * received lists.
 */
#include "widgetclient/widgetclienttestsupport.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/accountroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QMutexLocker>

namespace widgetclienttest {

using namespace constants;

void useLocalSettings(const QString& root, const QString& scope)
{
    Defaults::setLocations(root + QStringLiteral("/config"), root + QStringLiteral("/data"));
    Keychain::setScope(scope);
}

QJsonObject demoRecord(const SimAccount& account, const QString& channel)
{
    // Held until the returned object is built, so its values come from one state of the account.
    // The account needs at least one vehicle, because first() is called on the list.
    QMutexLocker lock(&account.mutex);
    return {
        {sharedSdkTokenKey(), account.sdkToken},
        {sharedAsdIdKey(), account.asdId},
        {sharedDtspIdKey(), account.dtspId},
        {vinKey(), account.vehicles.first().vin},
        {sharedPhoneKey(), account.phone},
        {sharedChannelKey(), channel},
        {platformKey(), 1},
        {sharedPinKey(), account.controlPin},
    };
}

void storeRecord(const QJsonObject& record)
{
    writeSharedCredentials(record, Keychain::Prompt::never);
}

Cloud::Cloud()
{
    // The fixture must exist before sim() is called, since sim() dereferences it.
    fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), account);
    addSkyvaneRoutes(sim(), account, car);
    addAscRoutes(sim(), account, ascCar);
    addWidgetAscRoutes(sim(), account, ascCar);
}

Cloud::~Cloud() = default;

void Cloud::reset()
{
    sim().clearScripts();
    sim().clearRecorded();
    {
        // The inner block releases the account's mutex before the cars are reset, so it isn't held
        // during those calls.
        QMutexLocker lock(&account.mutex);
        account.publicKeyMember = 0;
        account.publicKeyExtraMembers = {};
    }
    car.reset();
    ascCar.reset();
}

// A skyvane body carries its parameters as JSON text inside the dataKey() member, so they are
// parsed a second time: a member holding the text {"a":1} gives an object with a = 1. No recorded
// request, or a body that is not a JSON object, gives an empty object.
QJsonObject Cloud::lastParameters(const QString& route) const
{
    const QList<SimRequest> requests = fixture->sim().recorded(route);
    if (requests.isEmpty())
        return {};
    const QJsonObject body = QJsonDocument::fromJson(requests.last().body).object();
    if (route.startsWith(QLatin1String("skyvane.")))
        return QJsonDocument::fromJson(body.value(dataKey()).toString().toUtf8()).object();
    return body;
}

void Cloud::patchStatus(const QJsonObject& members)
{
    // Each status is paired with its own car's mutex, and one car is locked at a time. Members not
    // named in the patch keep their values.
    for (auto [status, mutex] : {std::pair{&car.status, &car.mutex}, std::pair{&ascCar.status, &ascCar.mutex}}) {
        QMutexLocker lock(mutex);
        for (auto it = members.begin(); it != members.end(); ++it)
            status->insert(it.key(), it.value());
    }
}

QStringList Cloud::commandRoutes() const
{
    QStringList routes;
    for (const SimRequest& request : fixture->sim().recorded()) {
        if (!request.route.endsWith(u".status") && !request.route.endsWith(u".result")
            && !request.route.startsWith(u"asd."))
            routes << request.route;
    }
    return routes;
}

bool NotificationServer::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object is registered before the name is claimed, so a client that sees the name finds
    // the object there. A name owned by another process makes this return false.
    return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
        && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

void NotificationServer::stop()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

uint NotificationServer::Notify(const QString& appName, uint, const QString&, const QString& summary,
                                const QString& body, const QStringList&, const QVariantMap& hints, int)
{
    received.append({appName, summary, body, hints});
    // The count after appending serves as the id, so the first note gets 1 and 0 is not returned.
    return uint(received.size());
}

QStringList NotificationServer::GetCapabilities()
{
    return {QStringLiteral("body"), QStringLiteral("body-markup")};
}

bool ReloadListener::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    bool ok = true;
    // Matching on this connection's own unique name leaves out signals from other processes. After
    // one failed connect the remaining signals are not tried.
    for (const char* member : {widgetreload::reloadAllTimelinesSignal, widgetreload::reloadTimelinesSignal,
                               widgetreload::reloadControlsSignal})
        ok = ok
            && bus.connect(bus.baseService(), QString::fromLatin1(widgetreload::objectPath),
                           QString::fromLatin1(widgetreload::interfaceName), QString::fromLatin1(member), this,
                           SLOT(onSignal(QDBusMessage)));
    return ok;
}

void ReloadListener::onSignal(const QDBusMessage& message)
{
    QString entry = message.member();
    if (!message.arguments().isEmpty())
        entry += u':' + message.arguments().first().toString();
    received.append(entry);
}

} // namespace widgetclienttest
