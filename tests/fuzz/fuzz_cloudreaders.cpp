// Feeds arbitrary bytes to the readers of cloud answers and stored records.
#include "cloud/accountanswers.h"
#include "cloud/session.h"
#include "cloudcore/numbers.h"
#include "cloudcore/requestutils.h"

#include "fuzz/fuzzprofile.h"
#include "vehiclestatus/vehiclestatus.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cmath>
#include <cstdint>

namespace {

// Reads one value, then its members or items one level deeper. A value at depth 4 is still read
// but not opened, which bounds the recursion on deeply nested input.
void readValue(const QJsonValue& value, int depth)
{
    responseStringValue(value);
    isResultCode200(value);
    if (const auto object = jsonObjectFromAny(value); object && depth < 4) {
        for (const QJsonValue& member : *object)
            readValue(member, depth + 1);
    }
    if (value.isArray() && depth < 4) {
        for (const QJsonValue& item : value.toArray())
            readValue(item, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    useFuzzProfile(QStringLiteral("tovren-fuzz-profile"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto session = Session::fromJson(bytes)) {
        // A record that no longer reads back gives an empty optional, which differs from the
        // session and so traps too.
        if (Session::fromJson(session->toJson()) != session)
            __builtin_trap(); // what is written must read back the same
    }
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Input that is not JSON gives a null document, read here as an empty object.
    readValue(doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object()), 0);
    HTTPResult answer;
    answer.status = 200;
    answer.text = QString::fromUtf8(bytes);
    // For an array or invalid JSON only the text is set, so the readers below also meet an answer
    // without a parsed object.
    if (doc.isObject())
        answer.json = doc.object();
    Session session;
    acceptedAccountData(answer);
    readChosenVehicle(answer, session);
    updateInfoFromAnswer(answer);
    parseDecimalInteger(answer.text);
    if (const auto d = parseDecimalDouble(answer.text); d && !std::isfinite(*d))
        __builtin_trap(); // never a non-finite number
    if (doc.isObject()) {
        const VehicleStatus status = VehicleStatus::fromJson(doc.object());
        if (!std::isfinite(status.temperature()) || status.sunroofText().isEmpty())
            __builtin_trap();
        status.isAnyWindowOpen();
        status.isSeatOn(VehicleStatus::Seat::Extra);
    }
    const QString text = answer.text;
    // The document's root above is an array or an object, so only this call passes a string at
    // depth 0.
    readValue(QJsonValue(text), 0);
    cutText(text, 7);
    // The writer's output must always be valid JSON that reads back the text.
    const QString body = orderedJSONBody({{text, text}});
    // The text is both name and value, so a quote in it must be escaped in both places for the
    // lookup to succeed.
    const QJsonDocument written = QJsonDocument::fromJson(body.toUtf8());
    if (!written.isObject() || written.object().value(text).toString() != text)
        __builtin_trap();
    return 0;
}
