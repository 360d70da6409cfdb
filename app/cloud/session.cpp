/*
 * Turns the signed-in session into compact JSON and back, and moves that record between memory and
 * the keychain under the app's own service name. A save runs through toJson and the generic item
 * functions; a read decodes inside the keychain read's then step, so the caller gets either a
 * usable session or the reason there is none. The caller's prompt is handed through unchanged.
 */
#include "cloud/session.h"

#include "cloudcore/numbers.h"
#include "cloudcore/sharedstore.h"

#include "keychain/keychain.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

namespace {

QString appService()
{
    return QString::fromLatin1(Keychain::kAppService);
}

} // namespace

// fromJson demands each key written here, so a key renamed or dropped on this side alone makes the
// next read of the record fail.
QByteArray Session::toJson() const
{
    QJsonObject o;
    o.insert(u"phone", phone);
    o.insert(u"accessToken", accessToken);
    o.insert(u"refreshToken", refreshToken);
    o.insert(u"sdkToken", sdkToken);
    o.insert(u"sdkExpire", sdkExpire);
    o.insert(u"asdId", asdId);
    o.insert(u"dtspId", dtspId);
    o.insert(u"vin", vin);
    o.insert(u"carName", carName);
    o.insert(u"plate", plate);
    o.insert(u"channel", controlChannelRawValue(channel));
    o.insert(u"platform", platform);
    o.insert(u"iccid", iccid);
    o.insert(u"sn", sn);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

std::optional<Session> Session::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();

    Session s;
    // Pairs each JSON name with the field it fills, so one loop holds the twelve texts to the same
    // rule.
    const std::pair<const char16_t*, QString*> texts[] = {
        {u"phone", &s.phone},
        {u"accessToken", &s.accessToken},
        {u"refreshToken", &s.refreshToken},
        {u"sdkToken", &s.sdkToken},
        {u"sdkExpire", &s.sdkExpire},
        {u"asdId", &s.asdId},
        {u"dtspId", &s.dtspId},
        {u"vin", &s.vin},
        {u"carName", &s.carName},
        {u"plate", &s.plate},
        {u"iccid", &s.iccid},
        {u"sn", &s.sn},
    };
    for (const auto& [name, field] : texts) {
        const QJsonValue value = o.value(QStringView(name));
        // A missing member is no string either, so it rejects the whole record; an empty string
        // passes.
        if (!value.isString())
            return std::nullopt;
        *field = value.toString();
    }
    const QJsonValue channel = o.value(u"channel");
    // A channel that is no string and a text that names no known channel end alike, without a
    // session.
    const auto parsedChannel = channel.isString() ? controlChannelFromRaw(channel.toString()) : std::nullopt;
    if (!parsedChannel)
        return std::nullopt;
    s.channel = *parsedChannel;
    const auto platform = jsonIntegerValue(o.value(u"platform"), JsonInteger::Whole);
    if (!platform)
        return std::nullopt;
    s.platform = *platform;
    return s;
}

bool keychainSave(const QByteArray& data, const QString& key, Keychain::Prompt prompt)
{
    return Keychain::save(appService(), key, data, prompt) == Keychain::Outcome::found;
}

std::optional<QByteArray> keychainLoad(const QString& key, Keychain::Prompt prompt)
{
    return Keychain::read(appService(), key, prompt).value;
}

Keychain::Outcome keychainDelete(const QString& key, Keychain::Prompt prompt)
{
    return Keychain::remove(appService(), key, prompt);
}

bool saveSession(const Session& session, Keychain::Prompt prompt)
{
    return keychainSave(session.toJson(), QString::fromLatin1(kSessionAccount), prompt);
}

Keychain::Read<Session> readStoredSession(Keychain::Prompt prompt)
{
    return Keychain::read(appService(), QString::fromLatin1(kSessionAccount), prompt).then([](const QByteArray& data) {
        auto session = Session::fromJson(data);
        // A record that decodes but has no SDK token counts as none, since skyvane requests are
        // made with that token.
        return session && !session->sdkToken.isEmpty() ? session : std::nullopt;
    });
}

void clearStoredSession(Keychain::Prompt prompt)
{
    // The outcome is not looked at: the shared record is cleared even when this deletion failed.
    keychainDelete(QString::fromLatin1(kSessionAccount), prompt);
    // An empty record removes both copies.
    writeSharedCredentials(QJsonObject(), prompt);
}
