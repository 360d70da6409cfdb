/*
 * Keeps the owner's choice of widget buttons and data tiles, and the catalogues those choices are
 * drawn from. Both selections share one path: saveList writes the app-group suite and the keychain
 * copy and then triggers a timeline reload, and storedList reads them back in that order of
 * preference. Saving stores the ids untouched, so cleaning happens on loading: buttons are mapped
 * from old ids and freed of repeats, tiles are only checked against their catalogue. The reload
 * callback is the one piece of changeable state held here, and a mutex guards it.
 */
#include "widgetconfig/widgetconfig.h"

#include "caraction/caraction.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"

#include "defaults/defaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QVariant>

#include <mutex>

namespace {

using Item = WidgetCatalogueItem;

// Guards reloader, which may be replaced on one thread while a save on another reads it.
std::mutex reloaderMutex;
std::function<void()> reloader;

void reloadTimelines()
{
    std::function<void()> reload;
    {
        // Only the copy is made under the lock. The callback runs after its release, so a callback
        // that itself calls setWidgetTimelineReloader does not deadlock on this non-recursive
        // mutex.
        std::lock_guard lock(reloaderMutex);
        reload = reloader;
    }
    if (reload)
        reload();
}

Defaults* appGroupSuite()
{
    return Defaults::suite(QString::fromLatin1(kAppGroup));
}

// The suite's array under key when every element is a string.
std::optional<QStringList> suiteList(const QString& key)
{
    Defaults* suite = appGroupSuite();
    if (!suite)
        return std::nullopt;
    const QVariant value = suite->value(key);
    if (value.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QStringList ids;
    for (const QVariant& element : value.toList()) {
        // One element of another type rejects the whole list, so the caller turns to the keychain
        // copy instead of using half a selection. An empty list passes and stays a valid, empty
        // selection.
        if (element.typeId() != QMetaType::QString)
            return std::nullopt;
        ids.append(element.toString());
    }
    return ids;
}

// The keychain item's text when it is a JSON array of strings.
std::optional<QStringList> keychainList(const QString& key)
{
    // Must not prompt: loading a selection is no reason to ask the owner to unlock the keyring. An
    // item that cannot be read then counts as absent.
    const auto text = sharedKeychainString(key, Keychain::Prompt::never);
    if (!text)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    QStringList ids;
    for (const QJsonValue& element : doc.array()) {
        if (!element.isString())
            return std::nullopt;
        ids.append(element.toString());
    }
    return ids;
}

std::optional<QStringList> storedList(const QString& key)
{
    // Tests whether a list was found, not whether it has entries: an empty selection in the suite
    // is returned as it is and the keychain is not consulted.
    if (auto ids = suiteList(key))
        return ids;
    return keychainList(key);
}

bool saveList(const QString& key, const QStringList& ids)
{
    Defaults* suite = appGroupSuite();
    // A missing suite gives false without attempting the write. The keychain copy is written
    // either way, and its outcome does not affect the answer.
    const bool stored = suite && suite->setValue(key, ids);
    sharedKeychainSet(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact), key);
    // Comes after both writes, so that a widget reloading at once reads the new selection.
    reloadTimelines();
    return stored;
}

std::optional<Item> find(const QList<Item>& catalogue, const QString& id)
{
    for (const Item& item : catalogue) {
        if (item.id == id)
            return item;
    }
    return std::nullopt;
}

QSet<QString> idsOf(const QList<Item>& catalogue)
{
    QSet<QString> ids;
    for (const Item& item : catalogue)
        ids.insert(item.id);
    return ids;
}

} // namespace

const QList<WidgetButtonsConfig::Item>& WidgetButtonsConfig::all()
{
    // Built once, on the first call, and then shared; the language makes this initialisation
    // thread-safe. The returned reference stays valid until the program ends.
    static const QList<Item> items = [] {
        QList<Item> list;
        for (const WidgetButton& button : CarActions::widgetButtons())
            list.append({button.id, button.name, button.icon});
        return list;
    }();
    return items;
}

const QStringList& WidgetButtonsConfig::defaultIDs()
{
    static const QStringList ids{QStringLiteral("lock"), QStringLiteral("engine"), QStringLiteral("find"),
                                 QStringLiteral("air")};
    return ids;
}

const QHash<QString, QString>& WidgetButtonsConfig::legacyMap()
{
    // Separate on and off buttons of the old format lead to the same toggle, so two old ids can
    // become one present id.
    static const QHash<QString, QString> map{
        {QStringLiteral("start"), QStringLiteral("engine")},
        {QStringLiteral("engineStop"), QStringLiteral("engine")},
        {QStringLiteral("windowOpen"), QStringLiteral("windows")},
        {QStringLiteral("windowClose"), QStringLiteral("windows")},
        {QStringLiteral("sunroofOpen"), QStringLiteral("sunroof")},
        {QStringLiteral("sunroofClose"), QStringLiteral("sunroof")},
        {QStringLiteral("seatHeatOn"), QStringLiteral("seatHeat")},
        {QStringLiteral("seatHeatOff"), QStringLiteral("seatHeat")},
    };
    return map;
}

QStringList WidgetButtonsConfig::normalize(const QStringList& ids)
{
    static const QSet<QString> known = idsOf(all());
    QStringList result;
    for (const QString& stored : ids) {
        // An id without a mapping stands for itself. With start, engineStop, lock stored, the
        // first two both become engine, the second of them is dropped as a repeat, and the result
        // is engine, lock.
        const QString id = legacyMap().value(stored, stored);
        if (known.contains(id) && !result.contains(id))
            result.append(id);
    }
    return result;
}

QStringList WidgetButtonsConfig::load()
{
    // The defaults stand in only when no list was found; a stored list whose ids are all unknown
    // loads as an empty selection.
    if (const auto ids = storedList(QString::fromLatin1(kWidgetButtonsKey)))
        return normalize(*ids);
    return defaultIDs();
}

bool WidgetButtonsConfig::save(const QStringList& ids)
{
    return saveList(QString::fromLatin1(kWidgetButtonsKey), ids);
}

std::optional<WidgetButtonsConfig::Item> WidgetButtonsConfig::item(const QString& id)
{
    return find(all(), id);
}

const QList<WidgetDataConfig::Item>& WidgetDataConfig::all()
{
    // The odometer id is fetched on the first call and kept from then on, so the cloud profile has
    // to be in place before anything asks for this catalogue.
    static const QList<Item> items{
        {QStringLiteral("oil"), QStringLiteral("油量"), QStringLiteral("fuelpump")},
        {QStringLiteral("range"), QStringLiteral("续航里程"), QStringLiteral("road.lanes")},
        {QStringLiteral("fuel"), QStringLiteral("平均油耗"), QStringLiteral("gauge")},
        {constants::odometerKey(), QStringLiteral("总里程"), QStringLiteral("speedometer")},
        {QStringLiteral("door"), QStringLiteral("车门状态"), QStringLiteral("door.left.hand.closed")},
        {QStringLiteral("window"), QStringLiteral("车窗状态"), QStringLiteral("macwindow")},
        {QStringLiteral("air"), QStringLiteral("空调状态"), QStringLiteral("snowflake")},
    };
    return items;
}

const QStringList& WidgetDataConfig::defaultIDs()
{
    static const QStringList ids{QStringLiteral("oil"), QStringLiteral("range"), QStringLiteral("fuel"),
                                 constants::odometerKey()};
    return ids;
}

QStringList WidgetDataConfig::load()
{
    const auto stored = storedList(QString::fromLatin1(kWidgetDataKey));
    if (!stored)
        return defaultIDs();
    static const QSet<QString> known = idsOf(all());
    QStringList ids;
    // Order and repeats survive, unlike in the button selection: oil, an unknown id, oil loads as
    // oil, oil.
    for (const QString& id : *stored) {
        if (known.contains(id))
            ids.append(id);
    }
    return ids;
}

bool WidgetDataConfig::save(const QStringList& ids)
{
    return saveList(QString::fromLatin1(kWidgetDataKey), ids);
}

std::optional<WidgetDataConfig::Item> WidgetDataConfig::item(const QString& id)
{
    return find(all(), id);
}

// Replaces any earlier callback; passing an empty function turns reloading off, since
// reloadTimelines skips it.
void setWidgetTimelineReloader(std::function<void()> reload)
{
    std::lock_guard lock(reloaderMutex);
    reloader = std::move(reload);
}
