// Feeds arbitrary bytes to the widget car client's readers of cloud answers (its own
// and the cloud core's, read by its rules), of the shared credentials record, of the
// busy map and to its snapshot writer.
#include "widgetclient/internal.h"
#include "widgetclient/widgetrequests.h"

#include "caraction/caraction.h"
#include "cloudcore/answers.h"
#include "vehiclestatus/vehiclestatus.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include "fuzz/fuzzprofile.h"

#include <QJsonDocument>

#include <cstdint>
#include <functional>

using namespace WidgetCarClient;

namespace {

// Readers either answer or throw a Failure (the cloud core's readers an APIError)
// with a message to show.
void expectAnswerOrFailure(const std::function<void()>& read)
{
    try {
        read();
    } catch (const Failure& failure) {
        if (failure.message().isEmpty())
            __builtin_trap();
    } catch (const APIError& error) {
        if (error.message().isEmpty())
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzProfile(QStringLiteral("tovren-fuzz-widget-profile"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    if (const std::optional<Creds> creds = credsFromRecord(bytes)) {
        // Never a command without the four required members or with an empty PIN.
        if (creds->sdkToken.isEmpty() || creds->dtspId.isEmpty() || creds->vin.isEmpty() || creds->phone.isEmpty()
            || (creds->pin && creds->pin->isEmpty()))
            __builtin_trap();
    }
    if (const std::optional<BusyMap> map = WidgetSettings::busyMapFromJson(bytes)) {
        if (WidgetSettings::filterFreshBusy(*map, 1e9).size() > map->size())
            __builtin_trap();
    }

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    HTTPResult result;
    result.status = 200;
    result.text = QString::fromUtf8(bytes);
    if (document.isObject())
        result.json = document.object();
    const QJsonObject object = document.object();

    expectAnswerOrFailure([&] { asdAnswerData(QStringLiteral("/pin"), result); });
    expectAnswerOrFailure([&] { skyvaneDataFrom(decodeSkyvaneResponse(result)); });
    expectAnswerOrFailure([&] { checkSelfChecked(object, true, QStringLiteral("后备箱解锁失败 resultCode=")); });
    expectAnswerOrFailure([&] { commandResultFrom(skyvaneDataFrom(object)); });
    expectAnswerOrFailure([&] { seqFrom(object); });
    expectAnswerOrFailure([&] {
        const QJsonObject status =
            ascStatusFromAnswer(decodeAscResponse(result, widgetAscAnswerRules), widgetAscAnswerRules);
        // The seats the car does not report are never passed on.
        for (auto it = status.begin(); it != status.end(); ++it) {
            if (it.key().contains(QLatin1String("Seat")) && stringValueOf(it.value()) == QLatin1String("65535"))
                __builtin_trap();
        }
    });
    expectAnswerOrFailure([&] { checkAscSubmitted(object, widgetAscAnswerRules); });
    for (const QJsonValue& value : object) {
        publicKeyFromData(value, EmptyKeyCandidate::Taken);
        controlTokenFrom(value);
        const QString text = stringValueOf(value);
        for (const WidgetButton& button : CarActions::widgetButtons()) {
            if (button.toggle)
                button.toggle->sideFor(text);
        }
    }

    // A snapshot always has its fourteen members with their kinds, and reads back.
    const WidgetSnapshot record = WidgetSnapshot::fromStatus(VehicleStatus::fromJson(object),
                                                             stringValueOf(object.value(QLatin1String("carName"))),
                                                             stringValueOf(object.value(QLatin1String("plate"))), 1.5);
    const QJsonObject snapshot = record.toJson(WidgetSnapshot::NoValue::Empty);
    if (snapshot.size() != 14 || !snapshot.value(QLatin1String("windowsClosed")).isBool()
        || !snapshot.value(QLatin1String("online")).isBool() || !snapshot.value(QLatin1String("carName")).isString())
        __builtin_trap();
    if (WidgetSnapshot::fromJson(record.toJson()) != record)
        __builtin_trap();
    // A stored copy either reads or gives nothing.
    if (const std::optional<WidgetSnapshot> stored = WidgetSnapshot::fromJson(bytes)) {
        if (WidgetSnapshot::fromJson(stored->toJson()) != stored)
            __builtin_trap();
    }
    if (cutBody(result.text).size() > result.text.size() + 1)
        __builtin_trap();
    return 0;
}
