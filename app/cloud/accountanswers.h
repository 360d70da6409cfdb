#pragma once

#include "cloud/session.h"

#include "cloudcore/requestutils.h"

#include <QJsonObject>
#include <QString>

#include <optional>

// Readers of the account service's and the update document's answers. They never
// throw: an unusable answer reads as nothing.

struct UpdateInfo {
    qint64 build = 0;
    QString notes;
    QString url;

    bool operator==(const UpdateInfo&) const = default;
};

// The data object of an answer the account service accepted (result code 200).
std::optional<QJsonObject> acceptedAccountData(const HTTPResult& result);

// Fills the car's fields and channel of session from a vehicle-list answer: the
// vehicle marked default, else the first. An answer without vehicles changes nothing.
void readChosenVehicle(const HTTPResult& list, Session& session);

// The update information of a 200 answer with a whole build number; else nothing.
std::optional<UpdateInfo> updateInfoFromAnswer(const HTTPResult& result);

// Every UTF-8 byte of text that is not an ASCII letter or digit as "%XX" (upper-case
// hex), hyphen, underscore, full stop and tilde included.
QString percentEncodeAlphanumericOnly(const QString& text);
