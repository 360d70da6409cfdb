/*
 * Sets up what store tests run against: a simulated cloud with its routes, settings and keychain
 * entries, and a ready-made session. Each start creates the simulator first, then adds routes that
 * are handed the struct's own account and cars. The simulator exists only until stop, so beginCase
 * must run between the two. The child modes let a second process write a session or PIN and report
 * through its exit status.
 */
#include "store/storetestsupport.h"

#include "async/waitfortask.h"
#include "cloud/controlpin.h"
#include "cloud/session.h"
#include "cloudsim/accountroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "support/storedsettings.h"

#include <QCoreApplication>
#include <QMutexLocker>

namespace storetest {

void useLocalSettings(const QTemporaryDir& root, const QString& name)
{
    Defaults::setLocations(root.filePath(QStringLiteral("config")), root.filePath(QStringLiteral("data")));
    // The process id keeps test programs running at once apart: "test-store" in process 4711 gets
    // the scope "test-store-4711".
    Keychain::setScope(QStringLiteral("%1-%2").arg(name).arg(QCoreApplication::applicationPid()));
}

void DemoCloud::start(const QString& name, const QHash<QString, QString>& given)
{
    fixture = std::make_unique<SimFixture>(given);
    addAccountRoutes(sim(), account);
    addSkyvaneRoutes(sim(), account, car);
    addCheckinRoutes(sim(), account, checkin);
    useLocalSettings(root, name);
}

bool DemoCloud::beginCase(Pin pin)
{
    sim().clearScripts();
    sim().clearRecorded();
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    // Pin::none counts as ready without a save. A failed save is only reported at the end, so the
    // settings and car are still reset.
    const bool pinReady = pin == Pin::none || saveControlPin(account.controlPin, Keychain::Prompt::never);
    storedsettings::clear();
    car.reset();
    return pinReady;
}

void DemoCloud::stop()
{
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    fixture.reset();
}

void BothCarsCloud::start()
{
    // Unlike DemoCloud, this leaves the settings locations and keychain scope as the caller set
    // them.
    fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), account);
    addSkyvaneRoutes(sim(), account, car);
    addAscRoutes(sim(), account, ascCar);
}

void BothCarsCloud::resetCars()
{
    car.reset();
    ascCar.reset();
}

void BothCarsCloud::stop()
{
    clearStoredSession(Keychain::Prompt::never);
    deleteControlPin(Keychain::Prompt::never);
    fixture.reset();
}

void settleKeychain()
{
    Keychain::settle();
}

std::optional<int> storeSessionChildMode(int argc, char** argv)
{
    if (argc <= 2 || qstrcmp(argv[1], "--store-session") != 0)
        return std::nullopt;
    const std::optional<Session> session = Session::fromJson(QByteArray(argv[2]));
    // Unreadable JSON and a failed save both give 1.
    return session && saveSession(*session, Keychain::Prompt::never) ? 0 : 1;
}

std::optional<int> storeChildMode(int argc, char** argv)
{
    if (argc <= 2 || qstrcmp(argv[1], "--store-pin") != 0)
        return storeSessionChildMode(argc, argv);
    return saveControlPin(QString::fromLatin1(argv[2]), Keychain::Prompt::never) ? 0 : 1;
}

Session demoSession(const SimAccount& account, ControlChannel channel)
{
    // Held until the return, so the session's fields are copied under one lock. The account needs
    // at least one vehicle.
    QMutexLocker lock(&account.mutex);
    const SimVehicle& car = account.vehicles.first();
    Session s;
    s.phone = account.phone;
    s.accessToken = account.accessToken;
    s.refreshToken = account.refreshToken;
    s.sdkToken = account.sdkToken;
    s.sdkExpire = account.sdkExpire;
    s.asdId = account.asdId;
    s.dtspId = account.dtspId;
    s.vin = car.vin;
    s.carName = car.carName;
    s.plate = car.plate;
    s.iccid = car.iccid;
    s.sn = car.sn;
    s.channel = channel;
    return s;
}

} // namespace storetest
