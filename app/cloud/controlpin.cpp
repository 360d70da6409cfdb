/*
 * Keeps the control PIN in a keychain item of its own and mirrors it, beside a session's members,
 * in the shared credentials record. The PIN item leads: saving writes it first, and the repair
 * copies from it into the record. Session members are merged by reading the record, changing it
 * and writing it back, so a failed read must stop the write.
 */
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

std::optional<QString> loadControlPin(Keychain::Prompt prompt)
{
    return readControlPin(prompt).value;
}

Keychain::Read<QString> readControlPin(Keychain::Prompt prompt)
{
    return Keychain::read(pinService(), pinAccount(), prompt).then([](const QByteArray& data) {
        // Stateless makes a sequence cut off at the end of the data an error instead of keeping it
        // for a next call.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString pin = decoder.decode(data);
        // Invalid UTF-8 and an empty item both yield no PIN, so callers do not get an empty text.
        return decoder.hasError() || pin.isEmpty() ? std::nullopt : std::optional(pin);
    });
}

bool saveControlPin(const QString& pin, Keychain::Prompt prompt)
{
    if (Keychain::save(pinService(), pinAccount(), pin.toUtf8(), prompt) != Keychain::Outcome::found)
        return false;
    setSharedCredentialsPin(pin, prompt);
    // Speaks for the keychain item alone; the result of updating the shared copy is not reported.
    return true;
}

bool deleteControlPin(Keychain::Prompt prompt)
{
    const Keychain::Outcome removed = Keychain::remove(pinService(), pinAccount(), prompt);
    setSharedCredentialsPin(std::nullopt, prompt);
    return removed != Keychain::Outcome::failed;
}

void syncSharedCredentials(const Session& session, Keychain::Prompt prompt)
{
    using namespace constants;
    // A record that could not be read keeps its members (the saved PIN among them).
    const Keychain::Read<QJsonObject> read = readSharedCredentials(prompt);
    if (read.isFailed())
        return;
    // When there is no record yet, a new one starts from an empty object.
    QJsonObject record = read.value.value_or(QJsonObject());
    record.insert(sharedSdkTokenKey(), session.sdkToken);
    record.insert(sharedAsdIdKey(), session.asdId);
    record.insert(sharedDtspIdKey(), session.dtspId);
    record.insert(vinKey(), session.vin);
    record.insert(sharedPhoneKey(), session.phone);
    record.insert(sharedChannelKey(), controlChannelRawValue(session.channel));
    record.insert(platformKey(), session.platform);
    writeSharedCredentials(record, prompt);
}

QCoro::Task<> repairSharedCredentialsAsync(Session session, CancellationToken cancel)
{
    using Keychain::Prompt;
    // The job owns its session, so it does not depend on this coroutine's frame.
    const QFuture<void> repaired = Keychain::runInOrder(
        Prompt::allowed,
        [session = std::move(session)] {
            syncSharedCredentials(session, Prompt::allowed);
            // A PIN that could not be read is not taken for none: the record keeps its copy.
            const Keychain::Read<QString> pin = readControlPin(Prompt::allowed);
            if (!pin.isFailed())
                setSharedCredentialsPin(pin.value, Prompt::allowed);
        },
        std::move(cancel));
    co_await repaired;
}
