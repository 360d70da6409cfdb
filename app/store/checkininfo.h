#pragma once

#include <QObject>
#include <QString>

#include <optional>

// The daily check-in state the store shows. Its operations live with the check-in.
struct CheckinInfo {
    Q_GADGET
public:
    enum class Phase {
        Unknown, // not yet queried
        Checking, // a query or sign-in is running
        Unsigned, // known: not signed in today
        Signed, // signed in today
        Failed, // the last attempt failed
    };
    Q_ENUM(Phase)

    Phase phase = Phase::Unknown;
    std::optional<qint64> points;
    std::optional<qint64> streak;
    std::optional<QString> message;

    bool operator==(const CheckinInfo&) const = default;
};
