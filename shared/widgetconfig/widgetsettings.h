#pragma once

#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class Defaults;

// Suite keys (also keychain accounts) of the values the widget's command code keeps.
inline constexpr char kBusyMapKey[] = "widgetBusy.v2";
// Busy id -> the process id of the command that holds the mark; in the suite alone.
inline constexpr char kBusyHoldersKey[] = "widgetBusyHolders.v1";
inline constexpr char kLastActionKey[] = "widgetLastAction.v1";
inline constexpr char kNotifyEnabledKey[] = "notify.enabled.v1";

// The time the last widget command finished, seconds since 1970: the suite's number
// when it is above 0, else the keychain text when the whole text is one number
// (parseDecimalDouble), else 0. Reads afresh on every call; any thread.
double loadLastActionTime();

// Busy id -> the time it was marked busy, seconds since 1970.
using BusyMap = QMap<QString, double>;

// The values the app and the widget executable share through the app group, one
// typed property each: the widget's buttons and data tiles, the result-notification
// switch, the busy marks of running widget commands and the time of the last one.
// Each is kept twice, in the app-group suite and in the shared keychain under the same
// name; reading takes the suite's copy when it is of its kind, else the keychain's,
// else the default, afresh on every read, and writes nothing.
//
// Each property has a change signal of its own, emitted only when what it reads
// changes: after a write of this process, or when another process changed the suite.
// (A change of the keychain copy alone is seen at the next read.) Writes answer
// whether the suite copy took; the keychain copy is written all the same and its
// failures are not reported. Main thread for the signals; reads from any thread.
class WidgetSettings : public QObject {
    Q_OBJECT

    // As WidgetButtonsConfig and WidgetDataConfig load and save them.
    Q_PROPERTY(QStringList buttonIDs READ buttonIDs WRITE setButtonIDs NOTIFY buttonIDsChanged)
    Q_PROPERTY(QStringList dataIDs READ dataIDs WRITE setDataIDs NOTIFY dataIDsChanged)
    // As the settings page reads it: the suite's Boolean, else whether the keychain text
    // is "1", else on.
    Q_PROPERTY(bool notifyEnabled READ notifyEnabled WRITE setNotifyEnabled NOTIFY notifyEnabledChanged)
    // Busy id -> seconds since 1970, every entry (stale ones too).
    Q_PROPERTY(QVariantMap busyMarks READ busyMarks NOTIFY busyMarksChanged)
    // Seconds since 1970; 0 when none is stored.
    Q_PROPERTY(double lastActionTime READ lastActionTime NOTIFY lastActionTimeChanged)

public:
    // The process's values. Follows Defaults::setLocations().
    static WidgetSettings& instance();
    ~WidgetSettings() override;

    QStringList buttonIDs() const;
    bool setButtonIDs(const QStringList& ids);
    QStringList dataIDs() const;
    bool setDataIDs(const QStringList& ids);
    bool notifyEnabled() const;
    bool setNotifyEnabled(bool on);
    QVariantMap busyMarks() const;
    double lastActionTime() const;

    // The widget's command code's reading of the notification switch: no notification
    // when the suite holds false or, without a Boolean there, the keychain text is
    // exactly "0"; otherwise one.
    static bool notificationsWanted();

    // The stored busy map: the suite's dictionary when every value is a number, else
    // the keychain's JSON object when every value is a number, else empty.
    static BusyMap busyMap();
    // Writes both copies of the map.
    static void saveBusyMap(const BusyMap& map);
    // Changes the busy map and writes both copies, serialised against every other
    // change, in this process and in the other executable; `now` is the time of the
    // change (Clock::current()), which with recordLastAction is stored as the last
    // action too. The marks whose recorded holder has ended go in the same change.
    static void changeBusyMap(const std::function<void(BusyMap& map, double now)>& change, bool recordLastAction);
    // A JSON object whose values are all numbers, as a busy map.
    static std::optional<BusyMap> busyMapFromJson(const QByteArray& json);
    // The ids marked at most 60 s before now (a mark ahead of now counts too).
    static QSet<QString> filterFreshBusy(const BusyMap& map, double now);

    // Records (a process id) or forgets (nothing) the process holding id's mark; the
    // holders of processes that have ended go at the same time, each once its mark is
    // gone from the suite.
    static void setBusyHolder(const QString& id, std::optional<qint64> pid);
    // The marks that count at `now`: the fresh ones (filterFreshBusy) of the stored map
    // but those whose recorded holder has ended (a command killed midway never
    // clears its mark). A mark without a recorded holder counts while fresh.
    static QSet<QString> heldBusy(double now);

signals:
    void buttonIDsChanged();
    void dataIDsChanged();
    void notifyEnabledChanged();
    void busyMarksChanged();
    void lastActionTimeChanged();

private:
    WidgetSettings();

    void follow();
    void onSuiteChanged(const QString& key);
    void compare(int index);

    Defaults* m_followed = nullptr;
    QList<QVariant> m_seen; // what each property read when last compared
};
