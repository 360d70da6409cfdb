/*
 * Keeps the widget's chosen button and data-tile ids for the settings page and carries changes to
 * storage. A toggle derives a new list and hands it to the matching commit, which updates the
 * shown list first and then queues the save. A failed save leads to a fresh load(), so the shown
 * lists return to what is stored.
 */
#include "settings/widgetlistsheets.h"

#include "settings/sheetkind.h"

#include "preferences/settings.h"
#include "widgetconfig/widgetconfig.h"

#include "async/detached.h"
#include "async/whenfinished.h"
#include "keychain/keychain.h"

#include <QCoroFuture>
#include <QPointer>

#include <utility>

WidgetListSheets::WidgetListSheets(QObject* parent) : QObject(parent), m_widgetDataIDs(WidgetDataConfig::defaultIDs())
{
}

QCoro::Task<> WidgetListSheets::load()
{
    // The sheets may be destroyed while the read is pending; this pointer then becomes null, and
    // the coroutine ends without touching members.
    const QPointer<WidgetListSheets> self(this);
    // Both lists are read in one job, so a queued save cannot land between the two reads.
    const QFuture<std::pair<QStringList, QStringList>> reading = Keychain::runInOrder(
        Keychain::Prompt::never, [] { return std::pair(WidgetButtonsConfig::load(), WidgetDataConfig::load()); });
    const std::pair<QStringList, QStringList> lists = co_await reading;
    if (!self)
        co_return;
    setWidgetButtonIDsState(lists.first);
    setWidgetDataIDsState(lists.second);
}

QVariantList WidgetListSheets::catalogue(int kind)
{
    // Any kind other than WidgetData gets the button catalogue.
    const QList<WidgetCatalogueItem>& items =
        kind == SheetKind::WidgetData ? WidgetDataConfig::all() : WidgetButtonsConfig::all();
    QVariantList list;
    for (const WidgetCatalogueItem& item : items)
        list.append(QVariantMap{
            {QStringLiteral("id"), item.id}, {QStringLiteral("name"), item.name}, {QStringLiteral("icon"), item.icon}});
    return list;
}

namespace {

QStringList toggled(QStringList ids, const QString& id)
{
    // With ids a, b, a, toggling a leaves b, a; toggling c then gives b, a, c.
    const qsizetype at = ids.indexOf(id);
    if (at >= 0)
        ids.removeAt(at);
    else
        ids.append(id);
    return ids;
}

} // namespace

void WidgetListSheets::toggleWidgetButton(const QString& id)
{
    commitWidgetButtons(toggled(m_widgetButtonIDs, id));
}

void WidgetListSheets::toggleWidgetData(const QString& id)
{
    commitWidgetData(toggled(m_widgetDataIDs, id));
}

void WidgetListSheets::commitWidgetButtons(const QStringList& ids)
{
    // The state changes before the save is queued, so a second quick toggle starts from the first
    // one's result rather than from the stored list. The job captures its own copy of the ids,
    // because the member may change before it runs.
    setWidgetButtonIDsState(ids);
    whenFinished(Keychain::runInOrder(Keychain::Prompt::never, [ids] { return WidgetButtonsConfig::save(ids); }), this,
                 [this](bool saved) { afterSave(saved); });
}

void WidgetListSheets::commitWidgetData(const QStringList& ids)
{
    setWidgetDataIDsState(ids);
    whenFinished(Keychain::runInOrder(Keychain::Prompt::never, [ids] { return WidgetDataConfig::save(ids); }), this,
                 [this](bool saved) { afterSave(saved); });
}

void WidgetListSheets::afterSave(bool saved)
{
    if (saved)
        return;
    // The shown list is already the unsaved one, so it has to be read back from storage.
    startDetached(load(), "widget lists read");
    Settings::instance().reportUnsaved();
}

void WidgetListSheets::setWidgetButtonIDsState(const QStringList& ids)
{
    // An unchanged list sends no signal, so a reload with the same ids leaves the QML bindings
    // alone.
    if (ids == m_widgetButtonIDs)
        return;
    m_widgetButtonIDs = ids;
    emit widgetButtonIDsChanged();
}

void WidgetListSheets::setWidgetDataIDsState(const QStringList& ids)
{
    if (ids == m_widgetDataIDs)
        return;
    m_widgetDataIDs = ids;
    emit widgetDataIDsChanged();
}
