#include "pages/tiles/controltiles.h"

#include "core/shellpage.h"
#include "store/storereader.h"

#include "preferences/settings.h"

#include <QSet>

namespace {

using Sunroof = VehicleStatus::Sunroof;

// How long the hint of a tilted sunroof shows (seconds).
constexpr double kSunroofHintHold = 2.5;

bool seatHeatOn(const VehicleStatus& status)
{
    return status.isDriverSeatHeatOn() || status.isPassengerSeatHeatOn();
}

// Tilted or slid open: the tilt tile closes the sunroof.
bool sunroofAjar(const VehicleStatus& status)
{
    return status.sunroof() == Sunroof::Tilted || status.sunroof() == Sunroof::SlidOpen;
}

} // namespace

ControlTilesModel::ControlTilesModel(QObject* parent) : QAbstractListModel(parent)
{
    m_ids = storedOrder();
    connect(&Settings::instance(), &Settings::controlTileOrderChanged, this, &ControlTilesModel::reload);
    connect(&m_reader, &StoreReader::storeChanged, this, &ControlTilesModel::storeChanged);
    connect(&m_reader, &StoreReader::statusChanged, this, &ControlTilesModel::statusChanged);
}

const QList<ControlTilesModel::TileSpec>& ControlTilesModel::defaultTiles()
{
    static const QList<TileSpec> tiles{
        {QStringLiteral("ac"), QStringLiteral("fan.fill"), QStringLiteral("空调")},
        {QStringLiteral("find"), QStringLiteral("speaker.wave.3.fill"), QStringLiteral("寻车")},
        {QStringLiteral("trunk"), QStringLiteral("car.rear.fill"), QStringLiteral("开后备箱")},
        {QStringLiteral("vent"), QStringLiteral("wind"), QStringLiteral("车窗通风")},
        {QStringLiteral("window"), QStringLiteral("car.window.right"), QStringLiteral("开车窗")},
        {QStringLiteral("sunroof"), QStringLiteral("sun.max.fill"), QStringLiteral("开天窗")},
        {QStringLiteral("sunroofTilt"), QStringLiteral("chevron.up.square.fill"), QStringLiteral("天窗翘起")},
        {QStringLiteral("seatHeat"), QStringLiteral("flame.fill"), QStringLiteral("座椅加热")},
        {QStringLiteral("seatVent"), QStringLiteral("snowflake"), QStringLiteral("座椅通风")},
    };
    return tiles;
}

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
    QStringList result = ids;
    result.swapItemsAt(i, j);
    return result;
}

QString ControlTilesModel::symbol(const QString& id, const VehicleStatus& status)
{
    if (id == u"sunroofTilt" && sunroofAjar(status))
        return QStringLiteral("chevron.down.square.fill");
    if (id == u"seatHeat" && seatHeatOn(status))
        return QStringLiteral("flame");
    for (const TileSpec& tile : defaultTiles())
        if (tile.id == id)
            return tile.icon;
    return QString();
}

QString ControlTilesModel::title(const QString& id, const VehicleStatus& status)
{
    if (id == u"window")
        return status.isAnyWindowOpen() ? QStringLiteral("关车窗") : QStringLiteral("开车窗");
    if (id == u"sunroof")
        return status.sunroof() == Sunroof::SlidOpen ? QStringLiteral("关天窗") : QStringLiteral("开天窗");
    if (id == u"sunroofTilt")
        return sunroofAjar(status) ? QStringLiteral("关闭翘起") : QStringLiteral("天窗翘起");
    if (id == u"seatHeat")
        return seatHeatOn(status) ? QStringLiteral("关座椅加热") : QStringLiteral("开座椅加热");
    if (id == u"seatVent")
        return status.isDriverSeatVentOn() ? QStringLiteral("关座椅通风") : QStringLiteral("开座椅通风");
    for (const TileSpec& tile : defaultTiles())
        if (tile.id == id)
            return tile.label;
    return QString();
}

bool ControlTilesModel::isHighlighted(const QString& id, const VehicleStatus& status)
{
    if (id == u"ac")
        return status.airConditionerOn();
    if (id == u"trunk")
        return status.trunkOpen();
    if (id == u"vent")
        return status.isAnyWindowVented();
    if (id == u"window")
        return status.isAnyWindowFullyOpen();
    if (id == u"sunroof")
        return status.sunroof() == Sunroof::SlidOpen;
    if (id == u"sunroofTilt")
        return status.sunroof() == Sunroof::Tilted;
    if (id == u"seatHeat")
        return seatHeatOn(status);
    if (id == u"seatVent")
        return status.isDriverSeatVentOn();
    return false;
}

void ControlTilesModel::handleTap(const QString& id)
{
    if (id == u"ac") {
        if (m_hasACPanel)
            emit acPanelRequested();
        else
            emit pageRequested(ShellPage::Ac);
        return;
    }
    AppStore* current = store();
    if (!current)
        return;
    StoreCommands& commands = *current->commands();
    const VehicleStatus& s = current->status();
    if (id == u"trunk") {
        commands.requestTrunk();
    } else if (id == u"find") {
        commands.requestFindCar();
    } else if (id == u"vent") {
        commands.requestWindows(s.isAnyWindowVented() ? WindowAction::Close : WindowAction::Ventilate);
    } else if (id == u"window") {
        commands.requestWindows(s.isAnyWindowOpen() ? WindowAction::Close : WindowAction::Open);
    } else if (id == u"seatHeat") {
        commands.requestSeatHeat(!seatHeatOn(s));
    } else if (id == u"seatVent") {
        commands.requestSeatOption(VehicleStatus::Seat::DriverVent, !s.isDriverSeatVentOn(),
                                   QStringLiteral("主驾座椅通风"));
    } else if (id == u"sunroof") {
        switch (s.sunroof()) {
        case Sunroof::Tilted:
            // A tilted sunroof must close before it slides: say so, send nothing.
            if (commands.doorPhaseKind() != StoreCommands::DoorPhaseKind::Running)
                commands.setDoorPhase(StoreCommands::DoorPhase::failed(QStringLiteral("请先关闭天窗")),
                                      kSunroofHintHold);
            break;
        case Sunroof::SlidOpen:
            commands.requestSunroof(QStringLiteral("0"), QStringLiteral("天窗关闭"));
            break;
        default:
            commands.requestSunroof(QStringLiteral("1"), QStringLiteral("天窗打开"));
            break;
        }
    } else if (id == u"sunroofTilt") {
        if (sunroofAjar(s))
            commands.requestSunroof(QStringLiteral("0"), QStringLiteral("天窗关闭"));
        else
            commands.requestSunroof(QStringLiteral("2"), QStringLiteral("天窗翘起"));
    }
}

void ControlTilesModel::swapTiles(const QString& a, const QString& b)
{
    // The grid follows the setting's change.
    if (const auto ids = swapped(storedOrder(), a, b))
        Settings::instance().setControlTileOrder(*ids);
}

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
    if (ids == m_ids)
        return;
    beginResetModel();
    m_ids = ids;
    endResetModel();
}

void ControlTilesModel::statusChanged()
{
    if (!m_ids.isEmpty())
        emit dataChanged(index(0), index(int(m_ids.size()) - 1), {SymbolRole, TitleRole, HighlightedRole});
}

const VehicleStatus& ControlTilesModel::status() const
{
    return pageStatus(m_reader.store());
}

int ControlTilesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant ControlTilesModel::data(const QModelIndex& index, int role) const
{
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
