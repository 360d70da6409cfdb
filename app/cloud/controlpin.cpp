#include "cloud/controlpin.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"

#include "keychain/keychain.h"

#include <QStringDecoder>

#include <QCoroFuture>

namespace {

QString pinService()
{
    return QString::fromLatin1(Keychain::kPinService);
}

QString pinAccount()
{
    return QString::fromLatin1(kControlPinAccount);
}

} // namespace

std::optional<QString> loadControlPin()
{
    return readControlPin().value;
}

Keychain::Read<QString> readControlPin()
{
    const Keychain::Read<QByteArray> data = Keychain::read(pinService(), pinAccount());
    if (!data.value)
        return {std::nullopt, data.failed};
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString pin = decoder.decode(*data.value);
    if (decoder.hasError() || pin.isEmpty())
        return {};
    return {pin};
}

bool saveControlPin(const QString& pin)
{
    if (Keychain::save(pinService(), pinAccount(), pin.toUtf8()) != Keychain::Status::Ok)
        return false;
    setSharedCredentialsPin(pin);
    return true;
}

bool deleteControlPin()
{
    if (readControlPin().failed)
        return false;
    const Keychain::Status removed = Keychain::remove(pinService(), pinAccount());
    setSharedCredentialsPin(std::nullopt);
    return removed != Keychain::Status::Failed;
}

void syncSharedCredentials(const Session& session)
{
    using namespace constants;
    // A record that could not be read keeps its members (the saved PIN among them).
    std::optional<QJsonObject> read = readableSharedCredentials();
    if (!read)
        return;
    QJsonObject& record = *read;
    record.insert(sharedSdkTokenKey(), session.sdkToken);
    record.insert(sharedAsdIdKey(), session.asdId);
    record.insert(sharedDtspIdKey(), session.dtspId);
    record.insert(vinKey(), session.vin);
    record.insert(sharedPhoneKey(), session.phone);
    record.insert(sharedChannelKey(), controlChannelRawValue(session.channel));
    record.insert(platformKey(), session.platform);
    writeSharedCredentials(record);
}

QCoro::Task<> repairSharedCredentialsAsync(Session session, CancellationToken cancel)
{
    const QFuture<void> repaired = Keychain::runInOrder(
        [session = std::move(session)] {
            syncSharedCredentials(session);
            // A PIN that could not be read is not taken for none: the record keeps its copy.
            const Keychain::Read<QString> pin = readControlPin();
            if (!pin.failed)
                setSharedCredentialsPin(pin.value);
        },
        std::move(cancel));
    co_await repaired;
}
