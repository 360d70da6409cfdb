/*
 * Keeps the tile ids in the owner's order as the rows of a list model and works out a tile's face
 * when it is asked for, from the action table and the current status. A swap only writes the new
 * order to Settings; the setting's change signal then brings it back through reload(). A status
 * change leaves the rows alone and announces that their faces may differ. A tap picks the face
 * afresh and asks for the A/C view, sends an action or shows a refusal.
 */
#include "pages/tiles/controltiles.h"

#include "core/shellpage.h"
#include "store/storereader.h"

#include "preferences/settings.h"

#include <QSet>

namespace {

// How long a tile's refusal shows (seconds).
constexpr double kRefusalHold = 2.5;

} // namespace

ControlTilesModel::ControlTilesModel(QObject* parent) : QAbstractListModel(parent)
{
    // Filled before the connections, so the first reload() has an order to compare with.
    m_ids = storedOrder();
    connect(&Settings::instance(), &Settings::controlTileOrderChanged, this, &ControlTilesModel::reload);
    connect(&m_reader, &StoreReader::storeChanged, this, &ControlTilesModel::storeChanged);
    connect(&m_reader, &StoreReader::statusChanged, this, &ControlTilesModel::statusChanged);
}

const QList<ControlTilesModel::TileSpec>& ControlTilesModel::defaultTiles()
{
    return CarActions::controlTiles();
}

// With default tiles a, b, c, a stored x, c, c gives c, a, b: x is unknown and the second c a
// repeat.
QStringList ControlTilesModel::orderedIds(const QStringList& stored)
{
    QSet<QString> known;
    for (const TileSpec& tile : defaultTiles())
        known.insert(tile.id);
    QStringList ids;
    for (const QString& piece : stored)
        if (known.contains(piece) && !ids.contains(piece))
            ids.append(piece);
    for (const TileSpec& tile : defaultTiles())
        if (!ids.contains(tile.id))
            ids.append(tile.id);
    return ids;
}

std::optional<QStringList> ControlTilesModel::swapped(const QStringList& ids, const QString& a, const QString& b)
{
    if (a == b)
        return std::nullopt;
    const qsizetype i = ids.indexOf(a);
    const qsizetype j = ids.indexOf(b);
    if (i < 0 || j < 0)
        return std::nullopt;
    // The two trade places and the others stay put: swapping a and d in a, b, c, d gives d, b, c,
    // a.
    QStringList result = ids;
    result.swapItemsAt(i, j);
    return result;
}

QString ControlTilesModel::symbol(const QString& id, const VehicleStatus& status)
{
    const ControlTile* tile = CarActions::controlTile(id);
    return tile ? tile->face(status).symbol : QString();
}

QString ControlTilesModel::title(const QString& id, const VehicleStatus& status)
{
    const ControlTile* tile = CarActions::controlTile(id);
    return tile ? tile->face(status).title : QString();
}

bool ControlTilesModel::isHighlighted(const QString& id, const VehicleStatus& status)
{
    const ControlTile* tile = CarActions::controlTile(id);
    return tile && tile->face(status).highlighted;
}

void ControlTilesModel::handleTap(const QString& id)
{
    const ControlTile* tile = CarActions::controlTile(id);
    if (!tile)
        return;
    AppStore* current = store();
    const TileFace& face = tile->face(current ? current->status() : VehicleStatus());
    // Tested before the store is required, since opening a view sends no command.
    if (face.tap == TileTap::openClimate) {
        if (m_hasACPanel)
            emit acPanelRequested();
        else
            emit pageRequested(ShellPage::Ac);
        return;
    }
    if (!current)
        return;
    StoreCommands& commands = *current->commands();
    if (face.tap == TileTap::run) {
        commands.requestAction(face.action);
        return;
    }
    // A refusal says why nothing is sent; while a command runs it says nothing.
    if (commands.doorPhaseKind() != StoreCommands::DoorPhaseKind::Running)
        commands.setDoorPhase(StoreCommands::DoorPhase::failed(face.refusal), kRefusalHold);
}

void ControlTilesModel::swapTiles(const QString& a, const QString& b)
{
    // The grid follows the setting's change.
    if (const auto ids = swapped(storedOrder(), a, b))
        Settings::instance().setControlTileOrder(*ids);
}

// True means that something was dropped, not that tiles were swapped: an unknown id, or the tile's
// own, still answers true.
bool ControlTilesModel::dropTile(const QStringList& items, const QString& id)
{
    if (items.isEmpty())
        return false;
    swapTiles(items.first(), id);
    return true;
}

// --- Model ---

void ControlTilesModel::setHasACPanel(bool value)
{
    if (m_hasACPanel == value)
        return;
    m_hasACPanel = value;
    emit hasACPanelChanged();
}

QStringList ControlTilesModel::storedOrder()
{
    return orderedIds(Settings::instance().controlTileOrder());
}

void ControlTilesModel::reload()
{
    const QStringList ids = storedOrder();
    // The setting can change without moving a tile: storing the full default order over an empty
    // one gives the same ids, and views are spared a reset.
    if (ids == m_ids)
        return;
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

void ControlTilesModel::statusChanged()
{
    // An empty list has no first or last row to name. The id role is left out because a status
    // does not change it.
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {SymbolRole, TitleRole, HighlightedRole});
}

const VehicleStatus& ControlTilesModel::status() const
{
    return pageStatus(m_reader.store());
}

int ControlTilesModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ControlTilesModel::data(const QModelIndex& index, int role) const
{
    // Also refuses an index of another model or past the last row, so at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return QVariant();
    const QString& id = m_ids.at(index.row());
    switch (role) {
    case TileIdRole:
        return id;
    case SymbolRole:
        return symbol(id, status());
    case Qt::DisplayRole:
    case TitleRole:
        return title(id, status());
    case HighlightedRole:
        return isHighlighted(id, status());
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> ControlTilesModel::roleNames() const
{
    return {{TileIdRole, "tileId"}, {SymbolRole, "symbol"}, {TitleRole, "title"}, {HighlightedRole, "highlighted"}};
}
