/*
 * Keeps two lists in step: the full ids, which are handed out, and the rows, those ids that the
 * catalogue names. A drag runs through lift(), any number of dragTo() calls and end(), and the id
 * held between them marks it as running and locks out setIds(). Places are counted in the full
 * list, while views are told of moves in rows, and moveTo() translates between the two.
 */
#include "settings/reordermodel.h"

#include "widgetconfig/widgetconfig.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

std::optional<WidgetCatalogueItem> lookUp(ReorderModel::Catalogue catalogue, const QString& id)
{
    return catalogue == ReorderModel::WidgetButtons ? WidgetButtonsConfig::item(id) : WidgetDataConfig::item(id);
}

} // namespace

ReorderModel::ReorderModel(QObject* parent) : QAbstractListModel(parent) { }

void ReorderModel::setCatalogue(Catalogue catalogue)
{
    if (catalogue == m_catalogue)
        return;
    beginResetModel();
    m_catalogue = catalogue;
    // The ids stay as they are; only which of them have a row depends on the catalogue.
    m_rows = rowIds(m_ids);
    endResetModel();
    emit catalogueChanged();
}

void ReorderModel::setIds(const QStringList& ids)
{
    if (ids == m_ids || !m_dragID.isEmpty())
        return;
    beginResetModel();
    m_ids = ids;
    m_rows = rowIds(m_ids);
    endResetModel();
    emit idsChanged();
}

double ReorderModel::dragOffset() const
{
    if (m_dragID.isEmpty())
        return 0;
    const int current = int(m_ids.indexOf(m_dragID));
    // Lifted at index 1 and dragged by 60, the row has moved to index 2, one pitch of 52, and is
    // drawn 60 − 52 = 8 below it.
    return m_translation - (rowHeight + rowSpacing) * (current - m_startIndex);
}

int ReorderModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so a valid parent has none.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReorderModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QString& id = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return id;
    case NameRole:
    case Qt::DisplayRole:
        return lookUp(m_catalogue, id).value_or(WidgetCatalogueItem{}).name;
    case IconRole:
        return lookUp(m_catalogue, id).value_or(WidgetCatalogueItem{}).icon;
    default:
        return {};
    }
}

QHash<int, QByteArray> ReorderModel::roleNames() const
{
    return {{IdRole, "rowId"}, {NameRole, "name"}, {IconRole, "icon"}};
}

bool ReorderModel::lift(const QString& id)
{
    if (!m_dragID.isEmpty() || !m_rows.contains(id))
        return false;
    m_dragID = id;
    // The rows are picked from the ids, so the id is found here too. This index stays fixed for
    // the whole drag, as translations are measured from the lift.
    m_startIndex = std::max(0, int(m_ids.indexOf(id)));
    m_translation = 0;
    emit dragChanged();
    return true;
}

void ReorderModel::dragTo(const QString& id, double translation)
{
    if (m_dragID.isEmpty() || id != m_dragID || !std::isfinite(translation))
        return;
    m_translation = translation;
    // std::round halves away from zero.
    const auto steps = static_cast<qint64>(std::round(translation / (rowHeight + rowSpacing)));
    // At least 0, so that the bounds given to std::clamp stay in order even for an empty list.
    const qint64 last = qMax<qint64>(0, m_ids.size() - 1);
    // Lifted at index 1 and dragged by 130, 130 / 52 = 2.5 rounds to 3 steps and index 4; in a
    // list of four ids it stops at 3.
    const int target = int(std::clamp<qint64>(m_startIndex + steps, 0, last));
    const int current = int(m_ids.indexOf(id));
    if (current >= 0 && current != target) {
        moveTo(current, target);
        emit idsChanged();
        emit committed(m_ids);
    }
    emit dragChanged();
}

void ReorderModel::end(const QString& id)
{
    if (m_dragID.isEmpty() || id != m_dragID)
        return;
    // Cleared before the signals, so that a listener that writes the list back through setIds() is
    // no longer refused.
    m_dragID.clear();
    m_translation = 0;
    emit dragChanged();
    emit committed(m_ids);
}

bool ReorderModel::named(const QString& id) const
{
    return lookUp(m_catalogue, id).has_value();
}

QStringList ReorderModel::rowIds(const QStringList& ids) const
{
    QStringList rows;
    for (const QString& id : ids)
        if (named(id))
            rows.append(id);
    return rows;
}

void ReorderModel::moveTo(int current, int target)
{
    QStringList moved = m_ids;
    moved.move(current, target);
    const QStringList rows = rowIds(moved);
    // The entry's row before and after: the rows ahead of it in either list.
    const int rowFrom = int(rowIds(m_ids.mid(0, current)).size());
    // The entry stands at the target in the moved list, so the ids ahead of it do not include
    // itself.
    const int before = int(rowIds(moved.mid(0, target)).size());
    // Qt counts the destination before the row is taken out, so a move down needs one more: from
    // row 0 to row 1 passes 2. When the entry only passed ids without a row, its row stays put and
    // no row move may be announced; the lists are then just replaced.
    if (rowFrom != before
        && beginMoveRows(QModelIndex(), rowFrom, rowFrom, QModelIndex(), before > rowFrom ? before + 1 : before)) {
        m_ids = moved;
        m_rows = rows;
        endMoveRows();
    } else {
        m_ids = moved;
        m_rows = rows;
    }
}
