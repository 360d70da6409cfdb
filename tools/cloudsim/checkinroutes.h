#pragma once

#include "cloudsim/cloudsim.h"
#include "cloudsim/simaccount.h"

#include <QByteArray>
#include <QJsonValue>
#include <QMutex>
#include <QSet>

#include <optional>

// The owner's daily check-in at the account service. Handlers run on server threads:
// lock `mutex` around every access.
struct SimCheckin {
    // Result codes with which the service refuses (as the JSON number accountCodeKey).
    static constexpr int badRequest = 400; // a header, the query or the body is wrong
    static constexpr int badToken = 401; // the access token is not the account's
    static constexpr int alreadySigned = 1009; // today's check-in is done already

    mutable QMutex mutex;

    qint64 points = 120;
    qint64 streak = 3;
    bool signedToday = false;
    qint64 reward = 5; // points one check-in earns

    // The data member of the task-list answer as given; when undefined (the default)
    // the service builds the list from signedToday: a group "新手任务" with a done item
    // "首次签到", and a group "日常任务" with "浏览资讯" (not done) and "每日签到"
    // (done = signedToday).
    QJsonValue tasks = QJsonValue(QJsonValue::Undefined);

    // The IVs of every encrypted query and body the service has taken: each
    // encryption draws a fresh one, so one seen before is a replay.
    QSet<QByteArray> usedIvs;
};

// Routes of the check-in service:
//   "checkin.points"  plain GET, the percent-encoded access token between
//                     checkinQueryPrefix and vehicleListSuffix; answers the points;
//   "checkin.streak"  encrypted GET with the pair checkinStreakParamKey=
//                     checkinStreakParamValue; answers the streak;
//   "checkin.tasks"   encrypted GET; answers the task list;
//   "checkin.submit"  encrypted POST whose encrypted body is exactly the compact JSON
//                     {checkinSubmitKey: checkinSubmitValue}; checks the owner in
//                     (streak + 1, points + reward) or refuses when done already.
// Encrypted requests must carry the nine fixed check-in headers and exactly the query
// checkinQueryName=<text>, the text percent-encoded (only letters, digits and "-._~"
// bare, escapes in capitals), with "-" for "+" in its Base64, whose decryption under
// the profile's key (IV first) is checkinQueryPrefix + access token [+ the pair]. An
// IV that an earlier query or body brought (the query's and the body's included) is
// refused. Like a strict server
// the query is form-decoded ("+" reads as a space). Refusals are JSON objects with
// accountCodeKey and messageKey. account and checkin must outlive the server.
void addCheckinRoutes(CloudSim& sim, SimAccount& account, SimCheckin& checkin);

// The plain text of an encrypted check-in text (query or body, "-" for "+"); nothing
// when it is not Base64 of an IV and whole blocks or does not decrypt under the key.
std::optional<QByteArray> decryptCheckinText(const QByteArray& text);
