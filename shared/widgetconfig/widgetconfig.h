#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// What the home-screen widget can show, and which of it the owner chose.
//
// Each selection is an ordered list of ids, kept twice: as an array of strings in
// the app-group suite and as compact JSON array text in the shared keychain under
// the same name. Loading reads the suite first, then the keychain copy, then falls
// back to the defaults; a stored value of the wrong kind counts as absent. The app
// and the widget executable both load with these rules. Nothing here reports errors.

// Suite key and shared keychain account of the two selections.
inline constexpr char kWidgetButtonsKey[] = "widgetButtons.v1";
inline constexpr char kWidgetDataKey[] = "widgetData.v1";

// One catalogue entry, identified by its id; icon names a system symbol.
struct WidgetCatalogueItem {
    QString id;
    QString name;
    QString icon;
    bool operator==(const WidgetCatalogueItem&) const = default;
};

// The ten command buttons.
class WidgetButtonsConfig {
public:
    using Item = WidgetCatalogueItem;
    WidgetButtonsConfig() = delete;

    static const QList<Item>& all();
    // lock, engine, find, air
    static const QStringList& defaultIDs();
    // Ids of the older selection format -> their present ids.
    static const QHash<QString, QString>& legacyMap();

    // Maps old ids, drops unknown ids and repeats; keeps the order.
    static QStringList normalize(const QStringList& ids);
    // The stored selection, normalised; the defaults when nothing usable is stored.
    static QStringList load();
    // Stores ids as given (not normalised) and reloads the widget's timelines; answers
    // whether the suite copy took.
    static bool save(const QStringList& ids);
    static std::optional<Item> item(const QString& id);
};

// The seven data tiles. The odometer tile's id is the status key of the odometer,
// so building the catalogue needs the cloud profile.
class WidgetDataConfig {
public:
    using Item = WidgetCatalogueItem;
    WidgetDataConfig() = delete;

    static const QList<Item>& all();
    // oil, range, fuel and the odometer tile
    static const QStringList& defaultIDs();

    // The stored selection without unknown ids (repeats stay); the defaults when
    // nothing usable is stored.
    static QStringList load();
    // Stores ids as given (not filtered) and reloads the widget's timelines; answers
    // whether the suite copy took.
    static bool save(const QStringList& ids);
    static std::optional<Item> item(const QString& id);
};

// What a save calls to have the widget reload its timelines. Set it once at start,
// before the first save; until then a reload does nothing.
void setWidgetTimelineReloader(std::function<void()> reload);
