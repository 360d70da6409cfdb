#pragma once

#include "store/checkininfo.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariant>

#include <QCoroTask>

#include <optional>

class AppStore;

// The daily check-in ("checkin.*" in the standard settings). Part of AppStore; lives
// on the main thread. A check-in runs for the signed-in account: after logout, or once
// the store is gone, it stops without touching anything.
//
// A settings write that fails (a full disk) is not shown: the file keeps its previous
// value, the mark waits in memory, counts for this run, and is written again at the
// next write of a mark, at the next automatic check-in, every kRetryWritesMs while
// one waits, and at the end of the run, until the file takes it. Only what a launch
// finds in the file outlives the run.
class StoreCheckin : public QObject {
    Q_OBJECT

    // Points and streak are undefined when unknown.
    Q_PROPERTY(CheckinInfo::Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(QVariant points READ points NOTIFY changed)
    Q_PROPERTY(QVariant streak READ streak NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    static constexpr int kRetryWritesMs = 60000;

    ~StoreCheckin() override;

    const CheckinInfo& info() const { return m_info; }
    CheckinInfo::Phase phase() const { return m_info.phase; }
    QVariant points() const;
    QVariant streak() const;
    QString message() const { return m_info.message.value_or(QString()); }
    bool running() const { return m_running; }

    // Checks in when due: not when today is the stored success day (then the phase is
    // signed), nor within 1800 s after a failed check-in.
    Q_INVOKABLE void autoCheckin();
    // The check-in button: checks in unless one runs, ignoring the day and the wait.
    Q_INVOKABLE void checkInNow();
    // The check-in run: status, then the submission unless today is done.
    QCoro::Task<> performCheckin();
    // Asks for the status without checking in; nothing while a check-in runs.
    QCoro::Task<> refreshStatus();

signals:
    void changed();

private:
    friend class AppStore;
    explicit StoreCheckin(AppStore& store);
    // The counters restored from the settings at creation.
    void restore();
    // Forgets the account's check-in and its settings (logout).
    void forgetAccount();

    void setInfo(const CheckinInfo& info);
    // Counts present go into the info and their settings.
    void storeCounts(std::optional<qint64> points, std::optional<qint64> streak);
    // A failure stamps "checkin.lastAttempt" and shows the text.
    void recordFailure(const QString& message);
    // Today is done: the success day is stored and the phase is signed.
    void markSigned(bool clearMessage);

    // Writes a mark (nothing: removes it), then every mark still waiting.
    void keepMark(const QString& key, const QVariant& value);
    void writeWaitingMarks();
    // A mark as this run knows it: the one waiting to be written, else the file's.
    QVariant mark(const QString& key) const;

    AppStore& m_store;
    CheckinInfo m_info;
    bool m_running = false;
    // Marks the settings file did not take yet; an invalid value stands for a removal.
    QHash<QString, QVariant> m_waitingMarks;
    QTimer m_retryWrites;
};
