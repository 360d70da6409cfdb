#pragma once

#include "async/clock.h"
#include "cloud/session.h"
#include "cloudsim/ascroutes.h"
#include "cloudsim/checkinroutes.h"
#include "cloudsim/simaccount.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"

#include <QList>
#include <QPair>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

// Pieces the store tests share: private settings locations, the demo account's
// session, a store that has finished its first refresh and a log of its door phases.
namespace storetest {

// Points Defaults below `root` and the keychain at a scope of this process alone,
// named `name` (e.g. "test-store").
void useLocalSettings(const QTemporaryDir& root, const QString& name);

// The fake cloud most store and view tests run against: the demo account with its car
// on the skyvane service and its check-in, and settings of the test's own below root.
struct DemoCloud {
    QTemporaryDir root;
    std::unique_ptr<SimFixture> fixture;
    SimAccount account;
    SimCar car;
    SimCheckin checkin;

    // Starts the fake cloud with the account, skyvane and check-in routes and points the
    // settings below root, named `name` (see useLocalSettings). Check root first.
    // `given` profile texts replace the generated ones (see SimFixture).
    void start(const QString& name, const QHash<QString, QString>& given = {});
    CloudSim& sim() { return fixture->sim(); }

    enum class Pin { none, saved };
    // What each case starts from: no scripts and nothing recorded, no stored session,
    // the account's control PIN saved or none, the settings' defaults, the demo car as
    // the fake cloud starts it. False when the PIN could not be saved.
    [[nodiscard]] bool beginCase(Pin pin);
    // Forgets the stored session and PIN and stops the fake cloud.
    void stop();
};

// The fake cloud of the tests that command the demo car on either channel: the demo
// account with its car on the skyvane service and on the asc service.
struct BothCarsCloud {
    std::unique_ptr<SimFixture> fixture;
    SimAccount account;
    SimCar car;
    SimAscCar ascCar;

    // Starts the fake cloud with the account, skyvane and asc routes.
    void start();
    CloudSim& sim() { return fixture->sim(); }
    // Both cars as the fake cloud starts them.
    void resetCars();
    // Forgets the stored session and PIN and stops the fake cloud.
    void stop();
};

// The session a login of the demo account on its first car leaves behind.
Session demoSession(const SimAccount& account, ControlChannel channel);

// The child mode of a test program that stores a session on a bus of another process
// (run with runThisProgram): with the arguments "--store-session JSON" it stores that
// session on its session bus and answers the exit status (0 when stored); for other
// arguments nothing.
std::optional<int> storeSessionChildMode(int argc, char** argv);
// The same, and for "--store-pin PIN" stores the control PIN.
std::optional<int> storeChildMode(int argc, char** argv);

// Waits until the keychain work handed over so far (a logout's removals, say) has
// ended, so that plain keychain calls made next come after it.
void settleKeychain();

// Waits until `store` has read the stored session.
template <class Store>
void waitForRestore(Store& store)
{
    if (!QTest::qWaitFor([&] { return store.sessionRestored(); }))
        qFatal("the stored session was not read");
}

// Stores `session`, creates a `Store` (which reads it) and waits for its first refresh.
template <class Store>
std::unique_ptr<Store> startedStore(const Session& session)
{
    settleKeychain();
    saveSession(session, Keychain::Prompt::never);
    auto store = std::make_unique<Store>();
    waitForRestore(*store);
    if (!store->hasSession())
        qFatal("the stored session was not restored");
    if (!QTest::qWaitFor([&] { return !store->isRefreshing(); }))
        qFatal("the first refresh did not end");
    return store;
}

// A store whose commands part is `Commands`, a subclass of the test's that watches or
// replaces the runs.
template <class Commands>
class StoreWith : public AppStore {
public:
    StoreWith() : AppStore([](AppStore& store) -> StoreCommands* { return new Commands(store); }, nullptr) { }
    Commands& cmd() const { return static_cast<Commands&>(*commands()); }
};

// Every door phase the store publishes, with the virtual time it was published at.
struct PhaseLog {
    QList<QPair<AppStore::DoorPhase, qint64>> entries;

    PhaseLog(AppStore& store, const Clock& clock)
    {
        StoreCommands* commands = store.commands();
        QObject::connect(commands, &StoreCommands::doorPhaseChanged, commands, [this, commands, &clock] {
            entries << qMakePair(commands->doorPhase(), clock.now().toMSecsSinceEpoch());
        });
    }
    QList<AppStore::DoorPhase> phases() const
    {
        QList<AppStore::DoorPhase> out;
        for (const auto& e : entries)
            out << e.first;
        return out;
    }
    // How long the outcome (the phase before the last one) was shown.
    qint64 outcomeHold() const
    {
        return entries.size() < 2 ? -1 : entries.last().second - entries[entries.size() - 2].second;
    }
};

} // namespace storetest
