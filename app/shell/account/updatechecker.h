#pragma once

#include "async/cancellation.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

#include <optional>

// Whether a newer build of the app has been published: compares the running build
// with the newest one the update document announces. Checks run automatically when
// the app becomes active, at most once every 6 hours (checkIfDue), and on demand from
// the profile page (check), which also learns the outcome. "update.lastCheckAt" in the
// standard settings holds the start of the last check, in seconds since 1970.
//
// The app has one checker, shared() (singleton `UpdateChecker` in QML); tests make
// their own. Main thread only. A failed fetch is never an error: it changes nothing.
class UpdateChecker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    // A newer build is known (`available`).
    Q_PROPERTY(bool hasAvailable READ hasAvailable NOTIFY availableChanged)
    // A manual check runs.
    Q_PROPERTY(bool checking READ checking NOTIFY checkingChanged)

public:
    // A published build newer than the running one.
    struct Info {
        qint64 latest = 0; // its build number
        QString notes; // release notes, plain text; may be empty
        QString url; // where to get it, as published; may be empty
        bool operator==(const Info&) const = default;
    };

    // What a manual check found.
    struct Outcome {
        enum class Kind {
            failed, // no usable update information
            upToDate, // nothing newer
            available, // `info` is newer
        };
        Kind kind = Kind::failed;
        std::optional<Info> info; // with available only
        bool operator==(const Outcome&) const = default;
    };

    static constexpr char lastCheckKey[] = "update.lastCheckAt";
    // Seconds from one automatic check to the next; exactly this long is not yet due.
    static constexpr double checkInterval = 21600;

    // No default argument: QML makes its singleton with create(), never a checker of
    // its own.
    explicit UpdateChecker(QObject* parent);
    ~UpdateChecker() override;

    static UpdateChecker& shared();
    // QML's singleton: shared(), which no engine owns.
    static UpdateChecker* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    // The newer build the last completed comparison found; nothing when it found none.
    const std::optional<Info>& available() const { return m_available; }
    bool hasAvailable() const { return m_available.has_value(); }
    bool checking() const { return m_checking; }

    // The manual check: stores its start time, fetches the document and publishes the
    // comparison. A failure keeps `available` as it was.
    QCoro::Task<Outcome> check();
    // The automatic check: when more than checkInterval seconds passed since the stored
    // start time (none stored counts as 0), stores the time at once and starts a check
    // in the background that publishes only `available`.
    void checkIfDue();

    // The running app's build number: the build's number read strictly, 0 when it is
    // not a whole number.
    static qint64 currentBuild();
    // A build number text: an optional "+" or "-" and digits only, within 64 bits;
    // anything else (empty, blanks, a dotted version, too large) is 0.
    static qint64 buildNumber(const QString& text);

signals:
    void availableChanged();
    void checkingChanged();

private:
    QCoro::Task<> checkInBackground();
    // The comparison of a fetched build with the running one.
    static std::optional<Info> newerThanRunning(qint64 build, QString notes, QString url);
    static double nowSeconds();
    static void storeCheckTime(double seconds);

    void setAvailable(std::optional<Info> info);
    void setChecking(bool checking);

    std::optional<Info> m_available;
    bool m_checking = false;
    CancellationToken m_lifetime;
};
