#pragma once

#include "activity/controlactivity.h"
#include "async/cancellation.h"

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <optional>

// Shows the activities of widget commands in this process: the newest one is the
// current activity, which the banner and the pill present. An activity is removed when
// it ends and, so that a command whose process went away leaves nothing behind, at its
// stale date (read from Clock::current()).
class WidgetActivityHost : public QObject, public ActivityHost {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The program makes the one host.")

    // Whether an activity is shown.
    Q_PROPERTY(bool active READ isActive NOTIFY currentChanged)
    Q_PROPERTY(QString actionTitle READ actionTitle NOTIFY currentChanged)
    Q_PROPERTY(QString actionIcon READ actionIcon NOTIFY currentChanged)
    Q_PROPERTY(QString vehicleContext READ vehicleContext NOTIFY currentChanged)
    // "executing", "succeeded", "failed"; empty without an activity.
    Q_PROPERTY(QString phase READ phase NOTIFY contentChanged)
    Q_PROPERTY(QString message READ message NOTIFY contentChanged)

public:
    explicit WidgetActivityHost(QObject* parent = nullptr);
    ~WidgetActivityHost() override;

    bool enabled() const override { return true; }
    QList<Activity> activities() const override;
    std::optional<int> request(const CarControlActivityAttributes& attributes, const ActivityContent& content) override;
    QCoro::Task<> update(int id, ActivityContent content) override;
    QCoro::Task<> end(int id, ActivityContent finalContent) override;

    bool isActive() const { return !m_shown.isEmpty(); }
    // The newest activity, if any.
    std::optional<Activity> current() const;
    QString actionTitle() const;
    QString actionIcon() const;
    QString vehicleContext() const;
    QString phase() const;
    QString message() const;

signals:
    // Another activity became current, or the last one went.
    void currentChanged();
    // The current activity's phase or message changed (also with currentChanged).
    void contentChanged();

private:
    struct Shown {
        Activity activity;
        // Ends the wait for the stale date of the content shown now.
        CancellationToken staleWatch;
    };

    // The shown activity `id`, or m_shown.end().
    QList<Shown>::iterator find(int id);
    // Removes an activity; announces it when it was the current one.
    void remove(int id);
    // Waits for the stale date of the activity's content, then removes it.
    void watchStale(Shown& shown);
    QCoro::Task<> removeWhenStale(int id, QDateTime staleDate, CancellationToken token);
    const Activity* currentActivity() const;

    QList<Shown> m_shown;
    int m_nextId = 0;
};
