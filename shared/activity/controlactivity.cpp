/*
 * Shows the progress of a car control action through whichever ActivityHost is installed, and
 * converts the activity's data to and from JSON. startControlActivity puts up an executing
 * activity and returns its id; the caller later passes that id to finishControlActivity, which
 * shows the outcome for a moment and then ends the activity. Both do nothing without a host, and
 * both keep using the host they read at the start across their suspensions, so it has to outlive
 * them. The vehicle text comes from the stored widget snapshot.
 */
#include "activity/controlactivity.h"

#include "async/clock.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <atomic>
#include <chrono>

namespace {

using Phase = CarControlActivityAttributes::Phase;

constexpr auto kStaleAfter = std::chrono::seconds(120);
constexpr auto kOutcomeShown = std::chrono::milliseconds(4500);
// Counted in grapheme clusters, not in QChars.
constexpr int kMessageCharacters = 26;

// Not owned: setCurrent just stores the pointer and deletes nothing. Being atomic, it can be read
// and replaced from different threads, but that does not keep the host alive.
std::atomic<ActivityHost*> currentHost{nullptr};

// The members of a JSON object in the order given (QJsonDocument sorts them).
QByteArray orderedObject(const QList<QPair<QString, QString>>& members)
{
    QByteArray out = "{";
    for (const auto& [key, value] : members) {
        if (out.size() > 1)
            out += ',';
        // A one-member object gives each its own escaping.
        const QByteArray one = QJsonDocument(QJsonObject{{key, value}}).toJson(QJsonDocument::Compact);
        // Cuts off the outer braces: {"phase":"failed"} contributes "phase":"failed".
        out += one.mid(1, one.size() - 2);
    }
    return out + '}';
}

// Gives nothing for malformed JSON and also for valid JSON whose top level is not an object, such
// as an array.
std::optional<QJsonObject> objectOf(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return document.object();
}

QString textMember(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    return value.isString() ? value.toString() : QString();
}

} // namespace

// These strings are the stored form, which phaseFromRawValue has to recognise again.
QString phaseRawValue(Phase phase)
{
    switch (phase) {
    case Phase::succeeded:
        return QStringLiteral("succeeded");
    case Phase::failed:
        return QStringLiteral("failed");
    case Phase::executing:
        break;
    }
    return QStringLiteral("executing");
}

// Searches by way of phaseRawValue, so both directions share one set of strings. A new phase must
// be added to this list too, or it could be written but not read back. The match is exact:
// "Failed" gives nothing.
std::optional<Phase> phaseFromRawValue(const QString& raw)
{
    for (const Phase phase : {Phase::executing, Phase::succeeded, Phase::failed}) {
        if (phaseRawValue(phase) == raw)
            return phase;
    }
    return std::nullopt;
}

QByteArray CarControlActivityAttributes::ContentState::toJson() const
{
    return orderedObject({{QStringLiteral("phase"), phaseRawValue(phase)}, {QStringLiteral("message"), message}});
}

// Both members must be strings and the phase a known one, otherwise the whole state is rejected.
// Further members are ignored.
std::optional<CarControlActivityAttributes::ContentState>
CarControlActivityAttributes::ContentState::fromJson(const QByteArray& json)
{
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object || !object->value(QStringLiteral("phase")).isString()
        || !object->value(QStringLiteral("message")).isString())
        return std::nullopt;
    const std::optional<Phase> phase = phaseFromRawValue(object->value(QStringLiteral("phase")).toString());
    if (!phase)
        return std::nullopt;
    return ContentState{*phase, object->value(QStringLiteral("message")).toString()};
}

QByteArray CarControlActivityAttributes::toJson() const
{
    return orderedObject({{QStringLiteral("actionTitle"), actionTitle},
                          {QStringLiteral("actionIcon"), actionIcon},
                          {QStringLiteral("vehicleContext"), vehicleContext}});
}

std::optional<CarControlActivityAttributes> CarControlActivityAttributes::fromJson(const QByteArray& json)
{
    const std::optional<QJsonObject> object = objectOf(json);
    if (!object || !object->value(QStringLiteral("actionTitle")).isString()
        || !object->value(QStringLiteral("actionIcon")).isString())
        return std::nullopt;
    // This member may be absent, in which case toString() below yields an empty text. If present
    // it has to be a string; even null is rejected.
    const QJsonValue context = object->value(QStringLiteral("vehicleContext"));
    if (!context.isUndefined() && !context.isString())
        return std::nullopt;
    return CarControlActivityAttributes{object->value(QStringLiteral("actionTitle")).toString(),
                                        object->value(QStringLiteral("actionIcon")).toString(), context.toString()};
}

ActivityHost::~ActivityHost() = default;

ActivityHost* ActivityHost::current()
{
    return currentHost.load();
}

void ActivityHost::setCurrent(ActivityHost* host)
{
    currentHost.store(host);
}

// The texts are taken by value because the coroutine can still need them after the caller's own
// are gone. Older activities are ended one after another, each with the content it already had,
// before the new one is requested.
QCoro::Task<std::optional<int>> startControlActivity(QString title, QString symbol)
{
    ActivityHost* host = ActivityHost::current();
    if (!host || !host->enabled())
        co_return std::nullopt;
    // At most one is shown: the newest.
    for (const ActivityHost::Activity& older : host->activities())
        co_await host->end(older.id, older.content);
    const CarControlActivityAttributes attributes{std::move(title), std::move(symbol), controlActivityVehicleContext()};
    // The time is 120 seconds ahead: an action started at 12:00:00 carries 12:02:00.
    const ActivityContent content{
        {Phase::executing, QStringLiteral("执行中…")}, Clock::current().now().addSecs(kStaleAfter.count()), 0};
    co_return host->request(attributes, content);
}

QCoro::Task<> finishControlActivity(std::optional<int> activity, bool succeeded, QString message)
{
    ActivityHost* host = ActivityHost::current();
    if (!activity || !host)
        co_return;
    const ActivityContent content{{succeeded ? Phase::succeeded : Phase::failed, std::move(message)}, std::nullopt, 0};
    co_await host->update(*activity, content);
    co_await Clock::current().sleep(kOutcomeShown);
    // A newer startControlActivity may have ended this activity during the sleep, so the host can
    // be asked to end the same id twice.
    co_await host->end(*activity, content);
}

QString controlActivityVehicleContext()
{
    const std::optional<QJsonObject> snapshot =
        WidgetSnapshot::storedObject(Defaults::suite(QString::fromLatin1(kAppGroup)));
    if (!snapshot)
        return {};
    QStringList parts;
    // The name comes before the plate. A missing, empty or non-string member is left out, so a
    // lone plate appears without a separator.
    for (const QString& key : {QStringLiteral("carName"), QStringLiteral("plate")}) {
        const QString text = textMember(*snapshot, key);
        if (!text.isEmpty())
            parts << text;
    }
    return parts.join(QStringLiteral(" · "));
}

QString shortenActivityMessage(const QString& text)
{
    const QStringList lines = text.split(u'\n', Qt::SkipEmptyParts);
    // Leading line breaks are skipped, so "\nDone\nMore" gives "Done". A text of nothing but line
    // breaks has no parts and is used as it stands.
    const QString line = lines.isEmpty() ? text : lines.first();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
    int count = 0;
    while (graphemes.toNextBoundary() != -1) {
        // The cut falls on a grapheme boundary, so an emoji or a combined character is not split.
        // With 30 plain letters, the 26th boundary is at 26, and the result is 26 letters plus the
        // ellipsis. With exactly 26, the boundary is the end of the line, which is returned whole.
        if (++count == kMessageCharacters) {
            const qsizetype end = graphemes.position();
            if (end < line.size())
                return line.left(end) + QStringLiteral("…");
            break;
        }
    }
    return line;
}
