/*
 * Reads parsed service answers into session fields and update information, and percent-encodes
 * text. For the car, the vehicle list is extracted, one vehicle is chosen from it, and its fields
 * and control channel are written into the caller's session. Unusable answers come back as an
 * empty list or an empty optional, which callers must check.
 */
#include "cloud/accountanswers.h"

#include "cloudcore/numbers.h"

#include "cloudcore/constants.h"

#include <QJsonArray>

#include <limits>

namespace {

// The vehicles of a vehicle-list answer: its data member when that is a list of objects.
QList<QJsonObject> vehiclesOf(const HTTPResult& result)
{
    if (!result.json)
        return {};
    const QJsonValue data = result.json->value(constants::dataKey());
    if (!data.isArray())
        return {};
    QList<QJsonObject> vehicles;
    for (const QJsonValue& element : data.toArray()) {
        // One element that is not an object discards the whole list, including the vehicles
        // already collected.
        if (!element.isObject())
            return {};
        vehicles.append(element.toObject());
    }
    return vehicles;
}

// The vehicle marked default (the number 1), else the first one.
QJsonObject chooseVehicle(const QList<QJsonObject>& vehicles)
{
    // If several vehicles are marked default, the first of them wins.
    for (const QJsonObject& vehicle : vehicles) {
        if (jsonIntegerValue(vehicle.value(constants::defaultVehicleKey())) == 1)
            return vehicle;
    }
    // Needs a non-empty list, which readChosenVehicle() checks before calling.
    return vehicles.first();
}

// A platform number decides alone (0 is asc); without one, the channel information.
ControlChannel channelOf(const QJsonObject& vehicle)
{
    using namespace constants;
    // Any number other than 0 means skyvane, even when the channel information would say asc.
    if (const auto platform = jsonIntegerValue(vehicle.value(platformKey())))
        return *platform == 0 ? ControlChannel::asc : ControlChannel::skyvane;
    const auto info = jsonObjectFromAny(vehicle.value(channelInfoKey()));
    // Both the type 2 and the flag "1" are needed for asc; anything less falls through to skyvane.
    if (info && jsonIntegerValue(info->value(channelTypeKey())) == 2
        && responseStringValue(info->value(channelFlagKey())) == QLatin1String("1"))
        return ControlChannel::asc;
    return ControlChannel::skyvane;
}

void readVehicle(const QJsonObject& vehicle, Session& session)
{
    using namespace constants;
    session.vin = responseStringValue(vehicle.value(vinKey()));
    session.carName = responseStringValue(vehicle.value(carNameKey()));
    if (session.carName.isEmpty())
        session.carName = responseStringValue(vehicle.value(carNameAltKey()));
    session.plate = responseStringValue(vehicle.value(plateKey()));
    // The fallback 1 is only stored. channelOf() looks at the vehicle itself, so a car without a
    // platform number can have platform 1 and still use the asc channel.
    session.platform = jsonIntegerValue(vehicle.value(platformKey())).value_or(1);
    session.iccid = responseStringValue(vehicle.value(iccidKey()));
    session.sn = responseStringValue(vehicle.value(snKey()));
    session.channel = channelOf(vehicle);
}

} // namespace

// The data object of an accepted account-service answer.
std::optional<QJsonObject> acceptedAccountData(const HTTPResult& result)
{
    // The test for a missing body must come first, since the code is read through it.
    if (!result.json || !isResultCode200(result.json->value(constants::accountCodeKey())))
        return std::nullopt;
    const QJsonValue data = result.json->value(constants::dataKey());
    if (!data.isObject())
        return std::nullopt;
    return data.toObject();
}

void readChosenVehicle(const HTTPResult& list, Session& session)
{
    const QList<QJsonObject> vehicles = vehiclesOf(list);
    if (!vehicles.isEmpty())
        readVehicle(chooseVehicle(vehicles), session);
}

std::optional<UpdateInfo> updateInfoFromAnswer(const HTTPResult& result)
{
    using namespace constants;
    if (result.status != 200 || !result.json)
        return std::nullopt;
    const auto build = parseDecimalInteger(responseStringValue(result.json->value(updateBuildKey())));
    if (!build)
        return std::nullopt;
    // Only the build number decides whether there is an update answer; the notes and the link do
    // not affect that.
    return UpdateInfo{*build, responseStringValue(result.json->value(updateNotesKey())),
                      responseStringValue(result.json->value(updateURLKey()))};
}

QString percentEncodeAlphanumericOnly(const QString& text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    for (const char c : text.toUtf8()) {
        // char may be signed, so without this a byte from 0x80 up could turn negative and index
        // outside the hex table. "é" is the bytes C3 A9 and becomes "%C3%A9".
        const auto byte = quint8(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z')) {
            out.append(QLatin1Char(c));
        } else {
            out.append(u'%');
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0xF]));
        }
    }
    return out;
}
