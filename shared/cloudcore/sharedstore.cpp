/*
 * Keeps items for the app and the widget executable under one keychain service, which the generic
 * functions fill in before handing a key to the keychain. The credentials record is looked up in
 * the app-group suite first and in the keychain after that, while a write drops the suite copy and
 * goes to the keychain. Changing the PIN reads, edits and writes back the whole record, so it
 * passes through both paths.
 */
#include "cloudcore/sharedstore.h"

#include "cloudcore/constants.h"

#include "defaults/defaults.h"
#include "keychain/keychain.h"

#include <QJsonDocument>

namespace {

QString sharedService()
{
    return QString::fromLatin1(Keychain::kSharedService);
}

// Empty bytes, malformed JSON and a top-level list give nothing; "{}" gives an empty object, which
// still counts as a record.
std::optional<QJsonObject> parseObject(const QByteArray& bytes)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

std::optional<QByteArray> sharedKeychainData(const QString& key, Keychain::Prompt prompt)
{
    return sharedKeychainRead(key, prompt).value;
}

std::optional<QString> sharedKeychainString(const QString& key, Keychain::Prompt prompt)
{
    const auto data = sharedKeychainData(key, prompt);
    if (!data)
        return std::nullopt;
    return QString::fromUtf8(*data);
}

Keychain::Read<QByteArray> sharedKeychainRead(const QString& key, Keychain::Prompt prompt)
{
    return Keychain::read(sharedService(), key, prompt);
}

QFuture<Keychain::Outcome> sharedKeychainSet(const QByteArray& data, const QString& key, Keychain::CurrentValue current)
{
    if (current)
        return Keychain::saveInBackground(sharedService(), key, data, std::move(current));
    return Keychain::saveInBackground(sharedService(), key, data);
}

Keychain::Outcome sharedKeychainDelete(const QString& key, Keychain::Prompt prompt)
{
    return Keychain::remove(sharedService(), key, prompt);
}

Keychain::Read<QJsonObject> readSharedCredentials(Keychain::Prompt prompt)
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    if (Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup))) {
        // A suite copy that parses ends the search without touching the keychain; one that does
        // not parse falls through to it.
        if (const auto data = suite->dataValue(key)) {
            if (auto record = parseObject(*data))
                return Keychain::Read<QJsonObject>::found(*record);
        }
    }
    return sharedKeychainRead(key, prompt).then([](const QByteArray& data) {
        // The trip through QString replaces malformed UTF-8 before the parser sees the bytes.
        return parseObject(QString::fromUtf8(data).toUtf8());
    });
}

void writeSharedCredentials(const QJsonObject& record, Keychain::Prompt prompt)
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    // The record carries the SDK token and the PIN: never in the suite's plain file.
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
    // Readers take the suite copy first, so one left behind would hide the record saved below.
    if (suite && suite->contains(key))
        suite->remove(key);
    if (record.isEmpty()) {
        sharedKeychainDelete(key, prompt);
        return;
    }
    Keychain::save(sharedService(), key, QJsonDocument(record).toJson(QJsonDocument::Compact), prompt);
}

void setSharedCredentialsPin(const std::optional<QString>& pin, Keychain::Prompt prompt)
{
    Keychain::Read<QJsonObject> read = readSharedCredentials(prompt);
    if (read.isFailed())
        return;
    // With no record yet, a PIN starts a new one holding just that member. Clearing the PIN of
    // such a record leaves an empty object, which writeSharedCredentials turns into a deletion.
    QJsonObject record = read.value.value_or(QJsonObject());
    if (pin && !pin->isEmpty())
        record.insert(constants::sharedPinKey(), *pin);
    else
        record.remove(constants::sharedPinKey());
    writeSharedCredentials(record, prompt);
}
