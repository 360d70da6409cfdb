/*
 * Brings the widget up to date after a command and keeps the state that goes with it.
 * refreshAfterCommand polls the car's status until it shows the commanded values or the reads run
 * out, lays those values over the last good status, stores the snapshot and then reloads the
 * widgets. A plain status fetch uses the other writeSnapshot, which gives way to a snapshot stored
 * since the fetch began. The last result lives in one slot guarded by stateMutex.
 */
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "vehiclestatus/vehiclestatus.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QDBusMessage>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QVariantMap>

#include <chrono>

using namespace WidgetCarClient;

namespace {

using namespace constants;

constexpr auto kRefreshInterval = std::chrono::milliseconds(1500);
// Three reads have two pauses between them, so the waiting adds at most 3 s to the time of the
// fetches.
constexpr int kRefreshReads = 3;

// Callers hold stateMutex while they use the reference.
LastResult& lastResultSlot()
{
    static LastResult slot;
    return slot;
}

// Both sides are compared as text, so a status number 1 matches a commanded "1". With nothing
// commanded the first successful read is enough.
bool showsCommanded(const QJsonObject& status, const CommandedValues& commanded)
{
    for (auto it = commanded.cbegin(); it != commanded.cend(); ++it) {
        if (stringValueOf(status.value(it.key())) != it.value())
            return false;
    }
    return true;
}

} // namespace

TransportError WidgetCarClient::detail::cancelledError()
{
    return TransportError(TransportError::Kind::Cancelled, QStringLiteral("请求已取消"));
}

Defaults* WidgetCarClient::detail::appGroupSuite()
{
    return Defaults::suite(QString::fromLatin1(kAppGroup));
}

// Not recursive: code holding it must not call lastResult, setLastResult or clearLastResult, which
// would block forever.
QMutex& WidgetCarClient::detail::stateMutex()
{
    static QMutex mutex;
    return mutex;
}

QCoro::Task<> WidgetCarClient::refreshAfterCommand(Creds creds, CommandedValues commanded, CancellationToken cancel)
{
    Defaults* suite = detail::appGroupSuite();
    // Keeps the last read that succeeded, so a later failure does not discard it.
    std::optional<QJsonObject> latest;
    for (int read = 1;; ++read) {
        try {
            const QJsonObject status = co_await fetchStatus(creds, cancel);
            latest = status;
            if (showsCommanded(status, commanded))
                break;
        } catch (...) {
            // A failed read only counts as a read.
        }
        // Checked before the pause, so nothing is waited for after the last read.
        if (read == kRefreshReads)
            break;
        co_await Clock::current().sleep(kRefreshInterval, cancel); // cut short or not, read again
    }
    // With no successful read there is nothing to build on, and the stored snapshot stays as it
    // is.
    if (!latest)
        co_return;
    // The car may still report old values after the last read: if "0" was commanded and the status
    // says "1", the snapshot gets "0".
    for (auto it = commanded.cbegin(); it != commanded.cend(); ++it)
        latest->insert(it.key(), it.value());
    // Stored before the reload, so that the reloaded widgets find the new snapshot.
    writeSnapshot(*latest, suite);
    reloadAllWidgetTimelines();
}

namespace {

// The snapshot of status, now; only the car's name and plate come from the snapshot
// already stored.
WidgetSnapshot snapshotOf(const QJsonObject& status, const std::optional<QJsonObject>& stored)
{
    const auto storedText = [&stored](const char* field) {
        return stored ? stringValueOf(stored->value(QLatin1String(field))) : QString();
    };
    // Milliseconds become seconds with their fraction, 1500 to 1.5, the unit isNewer compares in.
    return WidgetSnapshot::fromStatus(VehicleStatus::fromJson(status), storedText("carName"), storedText("plate"),
                                      Clock::current().now().toMSecsSinceEpoch() / 1000.0);
}

std::optional<QJsonObject> objectOf(const QVariant& stored)
{
    // A value of another type counts as no snapshot; toByteArray would convert some of them
    // instead.
    if (stored.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    return document.isObject() ? std::optional(document.object()) : std::nullopt;
}

// Whether stored holds a time after since.
bool isNewer(const std::optional<QJsonObject>& stored, double since)
{
    if (!stored)
        return false;
    const QJsonValue updatedAt = stored->value(QLatin1String("updatedAt"));
    // Strictly later: a snapshot of the same moment is replaced, and so is one without a numeric
    // time.
    return updatedAt.isDouble() && updatedAt.toDouble() > since;
}

} // namespace

void WidgetCarClient::writeSnapshot(const QJsonObject& status, Defaults* suite)
{
    snapshotOf(status, WidgetSnapshot::storedObject(suite)).write(suite, WidgetSnapshot::NoValue::Empty);
}

// fetchStart is in seconds since 1970, like updatedAt. For a fetch begun at 100.0, a snapshot
// stored at 101.2 stays and the result is false; one stored at 99.0 is replaced.
bool WidgetCarClient::writeSnapshot(const QJsonObject& status, Defaults* suite, double fetchStart)
{
    const auto compose = [&](const std::optional<QJsonObject>& stored) -> std::optional<QByteArray> {
        if (isNewer(stored, fetchStart))
            return std::nullopt;
        return QJsonDocument(snapshotOf(status, stored).toJson(WidgetSnapshot::NoValue::Empty))
            .toJson(QJsonDocument::Compact);
    };
    std::optional<QByteArray> json;
    if (suite) {
        // The suite copy is the one readers take first: compared and replaced under
        // its lock, so that a snapshot a command stores meanwhile is never overwritten.
        suite->update(QString::fromLatin1(kSnapshotKey), [&](const QVariant& current) -> QVariant {
            std::optional<QJsonObject> stored = objectOf(current);
            // Without a usable suite object, the copy found without the suite supplies the time,
            // name and plate.
            if (!stored)
                stored = WidgetSnapshot::storedObject(nullptr);
            json = compose(stored);
            // Handing back current leaves the suite's value unchanged when the stored snapshot is
            // newer.
            return json ? QVariant(*json) : current;
        });
    } else {
        json = compose(WidgetSnapshot::storedObject(nullptr));
    }
    // Mirrors the very bytes put in the suite, and only after update has returned, so the keychain
    // write is not started under the suite's lock.
    if (json)
        sharedKeychainSet(*json, QString::fromLatin1(kSnapshotKeychainKey));
    return json.has_value();
}

LastResult WidgetCarClient::lastResult()
{
    QMutexLocker lock(&detail::stateMutex());
    return lastResultSlot();
}

void WidgetCarClient::setLastResult(LastResult result)
{
    QMutexLocker lock(&detail::stateMutex());
    lastResultSlot() = std::move(result);
}

void WidgetCarClient::clearLastResult()
{
    // Takes no lock itself, because setLastResult does.
    setLastResult({});
}

void WidgetCarClient::notify(const QString& message)
{
    if (!WidgetSettings::notificationsWanted())
        return;
    // Queued without waiting for the answer; nothing reports whether it was shown.
    widgetreload::sendNotification(QStringLiteral("澄途驭控"), message);
}

void WidgetCarClient::reloadControls()
{
    for (const QString& kind : widgetreload::controlKinds())
        reloadControlsOfKind(kind);
}
