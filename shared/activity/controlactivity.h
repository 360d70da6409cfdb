#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <QCoroTask>

#include <optional>

// The progress of a widget-button command, shown while it runs and for 4.5 s after
// it ended: "执行中…", then the outcome. The widget executable presents the activities
// in its own process; the operations below run them through an ActivityHost.

struct CarControlActivityAttributes {
    enum class Phase { executing, succeeded, failed };

    // The activity's changing part.
    struct ContentState {
        Phase phase = Phase::executing;
        QString message;

        bool operator==(const ContentState&) const = default;
        // {"phase": raw value, "message": text}, in that order.
        QByteArray toJson() const;
        // Both members required; a phase outside the three raw values fails.
        static std::optional<ContentState> fromJson(const QByteArray& json);
    };

    QString actionTitle; // e.g. "上锁"
    QString actionIcon; // symbol name, e.g. "lock.fill"
    QString vehicleContext; // the car line, or empty

    bool operator==(const CarControlActivityAttributes&) const = default;
    // Members in field order.
    QByteArray toJson() const;
    // The title and icon required; a missing vehicleContext reads as empty.
    static std::optional<CarControlActivityAttributes> fromJson(const QByteArray& json);
};

QString phaseRawValue(CarControlActivityAttributes::Phase phase);
std::optional<CarControlActivityAttributes::Phase> phaseFromRawValue(const QString& raw);

// What an activity shows, until when it counts as current, and its relevance.
struct ActivityContent {
    CarControlActivityAttributes::ContentState state;
    std::optional<QDateTime> staleDate;
    double relevanceScore = 0;

    bool operator==(const ActivityContent&) const = default;
};

// Where activities are shown. Ends are immediate: an ended activity disappears.
class ActivityHost {
public:
    struct Activity {
        int id = 0;
        CarControlActivityAttributes attributes;
        ActivityContent content;
    };

    virtual ~ActivityHost();
    // Whether activities may be shown at all.
    virtual bool enabled() const = 0;
    // The activities shown now, in the host's order.
    virtual QList<Activity> activities() const = 0;
    // Shows a new activity; nothing when the host refuses.
    virtual std::optional<int> request(const CarControlActivityAttributes& attributes,
                                       const ActivityContent& content) = 0;
    virtual QCoro::Task<> update(int id, ActivityContent content) = 0;
    virtual QCoro::Task<> end(int id, ActivityContent finalContent) = 0;

    // The process's host; without one no activity is shown (as when disabled).
    static ActivityHost* current();
    static void setCurrent(ActivityHost* host);
};

// Ends every activity shown now (each with its own content), then shows a new one in
// "执行中…", stale 120 s from now. Nothing when the host is missing, disabled, or
// refuses.
QCoro::Task<std::optional<int>> startControlActivity(QString title, QString symbol);
// Shows the outcome, waits 4.5 s (Clock::current()), then ends the activity. Returns at
// once without one.
QCoro::Task<> finishControlActivity(std::optional<int> activity, bool succeeded, QString message);
// The car line of the stored widget snapshot: its car name and plate, the texts that
// are not empty joined by " · "; empty without a snapshot.
QString controlActivityVehicleContext();
// The first non-empty line, cut to 26 characters as a reader counts them, then "…".
QString shortenActivityMessage(const QString& text);
