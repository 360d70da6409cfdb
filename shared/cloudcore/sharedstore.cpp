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
    return Keychain::load(sharedService(), key, prompt);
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

void sharedKeychainSet(const QByteArray& data, const QString& key, Keychain::Prompt prompt)
{
    Keychain::save(sharedService(), key, data, prompt);
}

void sharedKeychainDelete(const QString& key)
{
    Keychain::remove(sharedService(), key);
}

QJsonObject readSharedCredentials()
{
    return readableSharedCredentials().value_or(QJsonObject());
}

std::optional<QJsonObject> readableSharedCredentials()
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    if (Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup))) {
        if (const auto data = suite->dataValue(key)) {
            if (auto record = parseObject(*data))
                return *record;
        }
    }
    const Keychain::Read<QByteArray> data = sharedKeychainRead(key, Keychain::Prompt::allowed);
    if (data.failed)
        return std::nullopt;
    if (data.value) {
        if (auto record = parseObject(QString::fromUtf8(*data.value).toUtf8()))
            return *record;
    }
    return QJsonObject();
}

void writeSharedCredentials(const QJsonObject& record)
{
    const QString key = QString::fromLatin1(kSharedCredentialsKey);
    // The record carries the SDK token and the PIN: never in the suite's plain file.
    Defaults* suite = Defaults::suite(QString::fromLatin1(kAppGroup));
    if (suite && suite->contains(key))
        suite->remove(key);
    if (record.isEmpty()) {
        sharedKeychainDelete(key);
        return;
    }
    sharedKeychainSet(QJsonDocument(record).toJson(QJsonDocument::Compact), key, Keychain::Prompt::allowed);
}

void setSharedCredentialsPin(const std::optional<QString>& pin)
{
    std::optional<QJsonObject> read = readableSharedCredentials();
    if (!read)
        return;
    QJsonObject& record = *read;
    if (pin && !pin->isEmpty())
        record.insert(constants::sharedPinKey(), *pin);
    else
        record.remove(constants::sharedPinKey());
    writeSharedCredentials(record);
}
