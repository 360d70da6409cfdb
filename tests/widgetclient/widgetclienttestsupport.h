#pragma once

#include "widgetclient/widgetcarclient.h"

#include "cloudsim/ascroutes.h"
#include "cloudsim/simaccount.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"

#include <QDBusMessage>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

// Pieces the widget client tests share: private settings locations, the fake cloud
// with both channels and the widget's asc routes, the shared credentials record, and
// listeners for the notifications and reload signals the client sends.
namespace widgetclienttest {

// Points Defaults below `root` and the keychain at a scope named `scope`.
void useLocalSettings(const QString& root, const QString& scope);

// The shared credentials record the app writes for the demo account on channel
// ("asc" or "skyvane"), with the account's PIN.
QJsonObject demoRecord(const SimAccount& account, const QString& channel);
// Stores record as the app does: in the keychain alone. An empty record removes it.
void storeRecord(const QJsonObject& record);

// The fake cloud of a test process (see SimFixture for its one-per-process rule)
// with the account, both cars and every route the client uses.
struct Cloud {
    Cloud();
    ~Cloud();
    CloudSim& sim() { return fixture->sim(); }
    // Back to a parked car on both channels, no scripts, nothing recorded.
    void reset();
    // The JSON body of the request recorded last on route, parsed; inner parameters
    // of a skyvane envelope are unwrapped.
    QJsonObject lastParameters(const QString& route) const;
    // Sets status members on both cars.
    void patchStatus(const QJsonObject& members);
    // The routes of the requests sent to command routes, in order: any but status,
    // result and the PIN service's.
    QStringList commandRoutes() const;

    std::unique_ptr<SimFixture> fixture;
    SimAccount account;
    SimCar car;
    SimAscCar ascCar;
};

// A notification server on the session bus that records what it is asked to show.
// Owning the well-known name, tests that use it must not run beside each other.
class NotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Note {
        QString appName;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Note> received;

    bool start();
    void stop();

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();
};

// Records the reload signals this process sends on the session bus, as "member" or
// "member:kind": the tests that run beside it share the bus.
class ReloadListener : public QObject {
    Q_OBJECT
public:
    QStringList received;
    bool listen();

public slots:
    void onSignal(const QDBusMessage& message);
};

} // namespace widgetclienttest
