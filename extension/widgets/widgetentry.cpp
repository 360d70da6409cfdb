/*
 * Turns a stored entry into the values and button lists that the widget windows show, and runs the
 * command behind a pressed button. setEntry brings in new data, and refreshButtons spreads its
 * faces over the small, medium and large lists. A press adds its busy key to a set shared by the
 * WidgetEntry objects of the process, refreshes them all and starts a detached task, which later
 * takes the key out and refreshes them again. Without a snapshot there are no faces and a press
 * does nothing.
 */
#include "widgets/widgetentry.h"

#include "widgets/applauncher.h"

#include "activity/widgetbuttonintents.h"
#include "async/detached.h"
#include "openurl/openurl.h"

#include <QUrl>

#include <algorithm>

// The commands running in this process, by busy key, and the entries that show them:
// presses from every widget window meet here. Main thread only.
struct WidgetEntryRegistry {
    static QSet<QString>& running()
    {
        static QSet<QString> keys;
        return keys;
    }
    static QList<WidgetEntry*>& entries()
    {
        // The pointers are not owned: the constructor adds an entry and the destructor removes it,
        // so refreshAll meets only living ones.
        static QList<WidgetEntry*> list;
        return list;
    }
    static void refreshAll()
    {
        for (WidgetEntry* entry : entries())
            entry->refreshButtons();
    }
};

namespace {

constexpr int kLargeRows = 3;
constexpr int kLargeRowSize = 4;

// Holds no WidgetEntry, so the pressed one may be destroyed while the command runs. The intent is
// a bare pointer and must stay valid until the task ends.
QCoro::Task<> runPress(const WidgetButtonIntent* intent)
{
    try {
        co_await WidgetButtonIntents::perform(*intent);
    } catch (const std::exception&) {
        // The intent has shown the failure as the command's outcome.
    }
    // Reached after success and after a caught failure alike; a key left behind would make press
    // refuse this command from then on.
    WidgetEntryRegistry::running().remove(intent->busyId);
    WidgetEntryRegistry::refreshAll();
}

QVariantList toVariant(const QList<WidgetFace::GridRow>& rows)
{
    QVariantList out;
    for (const WidgetFace::GridRow& row : rows) {
        QVariantList tiles;
        for (const WidgetFace::Tile& tile : row.tiles)
            tiles.append(QVariantMap{{QStringLiteral("id"), tile.id},
                                     {QStringLiteral("title"), tile.title},
                                     {QStringLiteral("value"), tile.value},
                                     {QStringLiteral("unit"), tile.unit},
                                     {QStringLiteral("fuelBar"), tile.fuelBar}});
        out.append(QVariantMap{{QStringLiteral("tiles"), tiles}, {QStringLiteral("fillers"), row.fillers}});
    }
    return out;
}

} // namespace

WidgetEntry::WidgetEntry(QObject* parent)
    : QObject(parent), m_small(new WidgetButtonList(this)), m_medium(new WidgetButtonList(this))
{
    for (int i = 0; i < kLargeRows; ++i)
        m_largeRows.append(new WidgetButtonList(this));
    WidgetEntryRegistry::entries().append(this);
}

WidgetEntry::~WidgetEntry()
{
    WidgetEntryRegistry::entries().removeOne(this);
}

void WidgetEntry::setEntry(const WidgetData::Entry& entry)
{
    m_entry = entry;
    m_door = WidgetFace::door(entry.snap.value_or(WidgetData::Snapshot{}));
    // The door and the button lists are brought up to date before changed goes out, so its
    // receivers read new values.
    refreshButtons();
    emit changed();
}

void WidgetEntry::refreshButtons()
{
    QList<WidgetFace::Button> faces;
    if (m_entry.snap) {
        for (const QString& id : m_entry.buttons.mid(0, kLargeRows * kLargeRowSize))
            faces.append(WidgetFace::button(*m_entry.snap, id));
    }
    // The union makes a press look busy at once, before a stored mark is read. A key that has left
    // running still shows busy while this entry's own marks hold it.
    const QSet<QString> busy = m_entry.busy + WidgetEntryRegistry::running();
    m_small->set(faces.mid(0, 2), busy);
    m_medium->set(faces.mid(0, 4), busy);
    // The rows take faces 0 to 3, 4 to 7 and 8 to 11. With 6 faces the second row gets 2, and the
    // third gets an empty list because mid past the end gives none.
    for (int i = 0; i < kLargeRows; ++i)
        m_largeRows.at(i)->set(faces.mid(i * kLargeRowSize, kLargeRowSize), busy);
}

QString WidgetEntry::displayName() const
{
    return m_entry.snap ? WidgetFace::displayName(*m_entry.snap) : QString();
}

QStringList WidgetEntry::nameLines() const
{
    return m_entry.snap ? WidgetFace::nameLines(displayName()) : QStringList();
}

QString WidgetEntry::plate() const
{
    return m_entry.snap ? m_entry.snap->plate : QString();
}

QString WidgetEntry::updatedText() const
{
    return m_entry.snap ? WidgetFace::updatedText(*m_entry.snap) : QString();
}

QString WidgetEntry::windowPillText() const
{
    // A missing snapshot reads as not closed, which agrees with the amber of windowColor.
    const bool closed = m_entry.snap && m_entry.snap->windowsClosed;
    return closed ? QStringLiteral("车窗 已关闭") : QStringLiteral("车窗 未关闭");
}

QColor WidgetEntry::windowColor() const
{
    return m_entry.snap && m_entry.snap->windowsClosed ? WidgetFace::mint() : WidgetFace::amber();
}

double WidgetEntry::fuelFraction() const
{
    return m_entry.snap ? WidgetFace::fuelFraction(*m_entry.snap) : 0;
}

QColor WidgetEntry::fuelColor() const
{
    return WidgetFace::fuelColor(m_entry.snap.value_or(WidgetData::Snapshot{}));
}

QVariantList WidgetEntry::grid(int limit, int columns) const
{
    return m_entry.snap ? toVariant(WidgetFace::grid(*m_entry.snap, m_entry.dataIDs, limit, columns)) : QVariantList();
}

QList<WidgetButtonList*> WidgetEntry::largeRowLists() const
{
    QList<WidgetButtonList*> rows;
    for (WidgetButtonList* row : m_largeRows) {
        // Rows without buttons are left out: 5 buttons give two lists, of 4 and 1.
        if (row->rowCount() > 0)
            rows.append(row);
    }
    return rows;
}

void WidgetEntry::press(const QString& buttonId)
{
    if (!m_entry.snap)
        return;
    // The intent follows from the face built for the present snapshot, not from the id alone.
    const WidgetFace::Button face = WidgetFace::button(*m_entry.snap, buttonId);
    const WidgetButtonIntent* intent = WidgetButtonIntents::find(face.intentType);
    // The running set is shared, so a second press is dropped even when it comes from another
    // window.
    if (!intent || isRunning(intent->busyId))
        return;
    // The key must go in before the task starts: a command that ends at once removes it before
    // startDetached returns, and a later insert would leave it busy for good.
    WidgetEntryRegistry::running().insert(intent->busyId);
    WidgetEntryRegistry::refreshAll();
    startDetached(runPress(intent), "widget button");
}

void WidgetEntry::open(const QString& family)
{
    // Only a medium widget with data starts the program directly; the other cases go through the
    // app's URL.
    if (hasData() && family == u"medium") {
        AppLauncher::startApp();
        return;
    }
    openUrlOutside(QUrl(QStringLiteral("tovrencar://status")));
}

bool WidgetEntry::isRunning(const QString& busyKey)
{
    return WidgetEntryRegistry::running().contains(busyKey);
}
