#include "widgetconfig/widgetsettings.h"

#include "widgetconfig/widgetconfig.h"

#include "async/clock.h"
#include "cloudcore/numbers.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QVariantMap>

#include <cerrno>

#include <signal.h>

namespace {

// Whether a process of this id runs (or lingers unreaped); one of another user counts.
bool processRuns(qint64 pid)
{
    if (pid <= 0 || pid != qint64(pid_t(pid)))
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

// The stored holders whose value is a process id, that of a process that has ended included.
QVariantMap busyHoldersFrom(const QVariant& stored)
{
    QVariantMap holders;
    const QVariantMap dictionary = stored.toMap();
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (it.value().typeId() == QMetaType::LongLong)
            holders.insert(it.key(), it.value());
    }
    return holders;
}

// Drops the marks whose recorded holder has ended.
void dropEndedHolders(QMap<QString, double>& marks, const QVariantMap& holders)
{
    marks.removeIf([&holders](const QMap<QString, double>::iterator it) {
        const QVariant holder = holders.value(it.key());
        return holder.isValid() && !processRuns(holder.toLongLong());
    });
}

Defaults* appGroupSuite()
{
    return Defaults::suite(QString::fromLatin1(kAppGroup));
}

std::optional<double> numberOf(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
        return value.toDouble();
    default:
        return std::nullopt;
    }
}

// The suite's form: a dictionary whose values are all numbers.
std::optional<BusyMap> busyMapFromSuite(const QVariant& stored)
{
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap dictionary = stored.toMap();
    BusyMap map;
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        const std::optional<double> time = numberOf(it.value());
        if (!time)
            return std::nullopt;
        map.insert(it.key(), *time);
    }
    return map;
}

BusyMap busyMapFrom(const QVariant& suiteValue)
{
    if (std::optional<BusyMap> map = busyMapFromSuite(suiteValue))
        return *map;
    const std::optional<QString> text = sharedKeychainString(QString::fromLatin1(kBusyMapKey), Keychain::Prompt::never);
    if (!text)
        return {};
    return WidgetSettings::busyMapFromJson(text->toUtf8()).value_or(BusyMap());
}

QVariantMap suiteForm(const BusyMap& map)
{
    QVariantMap dictionary;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        dictionary.insert(it.key(), it.value());
    return dictionary;
}

QByteArray keychainForm(const BusyMap& map)
{
    QJsonObject object;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        object.insert(it.key(), it.value());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The keychain copy is written in the background, as the suite holds the marks when it
// is sent: the processes that change them write it in any order, and the last write is
// of the marks as they ended up.
void saveKeychainCopy(const BusyMap& map)
{
    sharedKeychainSet(keychainForm(map), QString::fromLatin1(kBusyMapKey), []() -> std::optional<QByteArray> {
        Defaults* suite = appGroupSuite();
        const std::optional<BusyMap> marks =
            suite ? busyMapFromSuite(suite->value(QString::fromLatin1(kBusyMapKey))) : std::nullopt;
        return marks ? std::optional(keychainForm(*marks)) : std::nullopt;
    });
}

QByteArray lastActionForm(double time)
{
    return QString::number(time, 'f', QLocale::FloatingPointShortest).toUtf8();
}

// The stored Boolean of the switch, when the suite holds one.
std::optional<bool> suiteSwitch()
{
    Defaults* suite = appGroupSuite();
    return suite ? suite->boolValue(QString::fromLatin1(kNotifyEnabledKey)) : std::nullopt;
}

QMutex& busyMapMutex()
{
    static QMutex mutex;
    return mutex;
}

// In the order of the properties, with the suite key each follows.
enum Index { kButtons, kData, kNotify, kBusy, kLastAction, kCount };

QString keyOf(int index)
{
    switch (index) {
    case kButtons:
        return QString::fromLatin1(kWidgetButtonsKey);
    case kData:
        return QString::fromLatin1(kWidgetDataKey);
    case kNotify:
        return QString::fromLatin1(kNotifyEnabledKey);
    case kBusy:
        return QString::fromLatin1(kBusyMapKey);
    default:
        return QString::fromLatin1(kLastActionKey);
    }
}

} // namespace

WidgetSettings& WidgetSettings::instance()
{
    static WidgetSettings* const settings = new WidgetSettings;
    return *settings;
}

WidgetSettings::WidgetSettings()
{
    m_seen = {buttonIDs(), dataIDs(), notifyEnabled(), busyMarks(), lastActionTime()};
    // Lives where the change notices are handled, whoever asked first.
    if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread()) {
        moveToThread(app->thread());
        QMetaObject::invokeMethod(this, &WidgetSettings::follow, Qt::QueuedConnection);
    } else {
        follow();
    }
}

WidgetSettings::~WidgetSettings() = default;

// Follows the change notices of the app-group suite; once it is replaced
// (Defaults::setLocations), of the new one, comparing every value afresh.
void WidgetSettings::follow()
{
    Defaults* suite = appGroupSuite();
    if (!suite || suite == m_followed)
        return;
    m_followed = suite;
    connect(suite, &Defaults::changed, this, &WidgetSettings::onSuiteChanged);
    connect(suite, &QObject::destroyed, this, [this] {
        m_followed = nullptr;
        QMetaObject::invokeMethod(this, &WidgetSettings::follow, Qt::QueuedConnection);
    });
    onSuiteChanged(QString());
}

void WidgetSettings::onSuiteChanged(const QString& key)
{
    // An empty key: another process changed the suite; anything may have changed.
    for (int i = 0; i < kCount; ++i)
        if (key.isEmpty() || key == keyOf(i))
            compare(i);
}

void WidgetSettings::compare(int index)
{
    QVariant now;
    void (WidgetSettings::*changed)() = nullptr;
    switch (index) {
    case kButtons:
        now = buttonIDs();
        changed = &WidgetSettings::buttonIDsChanged;
        break;
    case kData:
        now = dataIDs();
        changed = &WidgetSettings::dataIDsChanged;
        break;
    case kNotify:
        now = notifyEnabled();
        changed = &WidgetSettings::notifyEnabledChanged;
        break;
    case kBusy:
        now = busyMarks();
        changed = &WidgetSettings::busyMarksChanged;
        break;
    default:
        now = lastActionTime();
        changed = &WidgetSettings::lastActionTimeChanged;
        break;
    }
    if (now == m_seen.at(index))
        return;
    m_seen[index] = std::move(now);
    emit(this->*changed)();
}

// --- The selections ---

QStringList WidgetSettings::buttonIDs() const
{
    return WidgetButtonsConfig::load();
}

bool WidgetSettings::setButtonIDs(const QStringList& ids)
{
    return WidgetButtonsConfig::save(ids);
}

QStringList WidgetSettings::dataIDs() const
{
    return WidgetDataConfig::load();
}

bool WidgetSettings::setDataIDs(const QStringList& ids)
{
    return WidgetDataConfig::save(ids);
}

// --- The notification switch ---

bool WidgetSettings::notifyEnabled() const
{
    if (const std::optional<bool> stored = suiteSwitch())
        return *stored;
    if (const std::optional<QString> text =
            sharedKeychainString(QString::fromLatin1(kNotifyEnabledKey), Keychain::Prompt::never))
        return *text == u"1";
    return true;
}

bool WidgetSettings::setNotifyEnabled(bool on)
{
    Defaults* suite = appGroupSuite();
    const bool stored = suite && suite->setValue(QString::fromLatin1(kNotifyEnabledKey), on);
    sharedKeychainSet(on ? QByteArrayLiteral("1") : QByteArrayLiteral("0"), QString::fromLatin1(kNotifyEnabledKey));
    return stored;
}

bool WidgetSettings::notificationsWanted()
{
    if (const std::optional<bool> stored = suiteSwitch())
        return *stored;
    return sharedKeychainString(QString::fromLatin1(kNotifyEnabledKey), Keychain::Prompt::never) != QStringLiteral("0");
}

// --- Busy marks and the last action ---

QVariantMap WidgetSettings::busyMarks() const
{
    return suiteForm(busyMap());
}

double WidgetSettings::lastActionTime() const
{
    return loadLastActionTime();
}

double loadLastActionTime()
{
    if (Defaults* suite = appGroupSuite()) {
        if (const std::optional<double> time = suite->doubleValue(QString::fromLatin1(kLastActionKey));
            time && *time > 0)
            return *time;
    }
    if (const std::optional<QString> text =
            sharedKeychainString(QString::fromLatin1(kLastActionKey), Keychain::Prompt::never))
        return parseDecimalDouble(*text).value_or(0);
    return 0;
}

BusyMap WidgetSettings::busyMap()
{
    Defaults* suite = appGroupSuite();
    return busyMapFrom(suite ? suite->value(QString::fromLatin1(kBusyMapKey)) : QVariant());
}

void WidgetSettings::saveBusyMap(const BusyMap& map)
{
    if (Defaults* suite = appGroupSuite())
        suite->setValue(QString::fromLatin1(kBusyMapKey), suiteForm(map));
    saveKeychainCopy(map);
}

// Under the process's lock and, across processes, under the suite's file lock, which
// covers the read, the change and the suite's write. The marks whose recorded holder
// has ended go in the same write: a command killed midway never clears its own, and
// once its holder is forgotten such a mark would count again. The keychain copies
// follow once the file lock is free: a slow keychain never holds it.
void WidgetSettings::changeBusyMap(const std::function<void(BusyMap&, double now)>& change, bool recordLastAction)
{
    QMutexLocker lock(&busyMapMutex());
    const double now = Clock::current().now().toMSecsSinceEpoch() / 1000.0;
    Defaults* suite = appGroupSuite();
    BusyMap changed;
    const auto apply = [&](const QVariant& stored) -> QVariant {
        changed = busyMapFrom(stored);
        if (suite)
            dropEndedHolders(changed, busyHoldersFrom(suite->value(QString::fromLatin1(kBusyHoldersKey))));
        change(changed, now);
        return suiteForm(changed);
    };
    bool applied = false;
    if (suite) {
        suite->update(QString::fromLatin1(kBusyMapKey), [&](const QVariant& stored) {
            applied = true;
            return apply(stored);
        });
    }
    // No suite, or it could not be locked or read: the keychain copies still change.
    if (!applied)
        apply(suite ? suite->value(QString::fromLatin1(kBusyMapKey)) : QVariant());
    saveKeychainCopy(changed);
    if (recordLastAction && suite)
        suite->setValue(QString::fromLatin1(kLastActionKey), now);
    // As the suite holds it when written, as the marks are.
    if (recordLastAction)
        sharedKeychainSet(lastActionForm(now), QString::fromLatin1(kLastActionKey), []() -> std::optional<QByteArray> {
            Defaults* suite = appGroupSuite();
            const std::optional<double> time =
                suite ? suite->doubleValue(QString::fromLatin1(kLastActionKey)) : std::nullopt;
            return time ? std::optional(lastActionForm(*time)) : std::nullopt;
        });
}

std::optional<BusyMap> WidgetSettings::busyMapFromJson(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    BusyMap map;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it->isDouble())
            return std::nullopt;
        map.insert(it.key(), it->toDouble());
    }
    return map;
}

// A holder that has ended is forgotten only once its mark is gone (changeBusyMap drops
// it): a mark left without its holder would count while fresh. The suite's file lock
// covers the read of both values and the write.
void WidgetSettings::setBusyHolder(const QString& id, std::optional<qint64> pid)
{
    Defaults* suite = appGroupSuite();
    if (!suite)
        return;
    suite->update(QString::fromLatin1(kBusyHoldersKey), [&](const QVariant& stored) -> QVariant {
        QVariantMap holders = busyHoldersFrom(stored);
        // The suite's marks alone: no keychain call while the file lock is held. When
        // they cannot be read, no holder goes.
        if (const std::optional<BusyMap> marks = busyMapFromSuite(suite->value(QString::fromLatin1(kBusyMapKey)))) {
            holders.removeIf([&marks](const QVariantMap::iterator it) {
                return !marks->contains(it.key()) && !processRuns(it.value().toLongLong());
            });
        }
        if (pid)
            holders.insert(id, *pid);
        else
            holders.remove(id);
        return holders.isEmpty() ? QVariant() : QVariant(holders);
    });
}

QSet<QString> WidgetSettings::heldBusy(double now)
{
    QSet<QString> held = filterFreshBusy(busyMap(), now);
    Defaults* suite = appGroupSuite();
    const QVariantMap holders =
        busyHoldersFrom(suite ? suite->value(QString::fromLatin1(kBusyHoldersKey)) : QVariant());
    held.removeIf([&holders](const QString& id) {
        const QVariant holder = holders.value(id);
        return holder.isValid() && !processRuns(holder.toLongLong());
    });
    return held;
}

QSet<QString> WidgetSettings::filterFreshBusy(const BusyMap& map, double now)
{
    QSet<QString> fresh;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (now - it.value() <= 60)
            fresh.insert(it.key());
    }
    return fresh;
}
