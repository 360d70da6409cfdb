/*
 * Turns a snapshot and the chosen ids into plain values ready to draw, keeping no state between
 * calls. For the data grid, balancedRows() settles the row sizes first, then grid() walks the ids
 * once and fills those rows through tile(). A button goes through a lookup of its action and then
 * of its intent, which decides whether it can be drawn at all. Missing or unknown input gives a
 * neutral face, such as a dash or an empty title, instead of an error.
 */
#include "widgets/widgetface.h"

#include "activity/widgetbuttonintents.h"
#include "caraction/caraction.h"
#include "cloudcore/constants.h"
#include "vehiclestatus/fuelformat.h"
#include "widgetclient/widgetcarclient.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>

namespace WidgetFace {

namespace {

    const QString kNone = QStringLiteral("—");

    QString titleOf(const QString& id)
    {
        if (id == u"oil")
            return QStringLiteral("油量");
        if (id == u"range")
            return QStringLiteral("续航");
        if (id == u"fuel")
            return QStringLiteral("平均油耗");
        if (id == constants::odometerKey())
            return QStringLiteral("总里程");
        if (id == u"door")
            return QStringLiteral("车门");
        if (id == u"window")
            return QStringLiteral("车窗");
        if (id == u"air")
            return QStringLiteral("空调");
        // An unknown id still gets its tile; only the title stays empty.
        return QString();
    }

} // namespace

QColor ink()
{
    return QColor::fromRgbF(0.09f, 0.09f, 0.10f);
}

QColor sub()
{
    return QColor::fromRgbF(0.36f, 0.36f, 0.36f);
}

QColor mint()
{
    return QColor::fromRgbF(0.12f, 0.62f, 0.35f);
}

QColor amber()
{
    return QColor::fromRgbF(0.69f, 0.49f, 0.18f);
}

QColor updatedGrey()
{
    return QColor::fromRgbF(0.55f, 0.55f, 0.55f);
}

Tile tile(const WidgetData::Snapshot& snapshot, const QString& id)
{
    const WidgetData::DataValue value = WidgetData::dataValue(snapshot, id);
    return {id, titleOf(id), value.value, value.unit.value_or(QString()), id == u"oil"};
}

QList<int> balancedRows(int count, int columns)
{
    // Also keeps the divisions below away from zero columns.
    if (count <= 0 || columns <= 0)
        return {};
    // Rounds up in whole numbers: 5 ids in 3 columns give (5 + 2) / 3 = 2 rows, sized 3 and 2.
    // With 4 ids the rows are 2 and 2, not 3 and 1.
    const int rows = std::max(1, (count + columns - 1) / columns);
    QList<int> sizes;
    for (int i = 0; i < rows; ++i)
        sizes.append(count / rows + (i < count % rows ? 1 : 0));
    return sizes;
}

QList<GridRow> grid(const WidgetData::Snapshot& snapshot, const QStringList& ids, int limit, int columns)
{
    const QStringList shown = ids.mid(0, limit);
    const QList<int> sizes = balancedRows(int(shown.size()), columns);
    const int widest = sizes.isEmpty() ? 0 : *std::max_element(sizes.begin(), sizes.end());
    QList<GridRow> rows;
    // Runs on across the rows. The sizes never add up to more than the shown ids, so it stays
    // within the list.
    qsizetype next = 0;
    for (const int size : sizes) {
        GridRow row;
        for (int i = 0; i < size; ++i)
            row.tiles.append(tile(snapshot, shown.at(next++)));
        // Pads to the widest row, not to the column count: 4 ids in 3 columns make two rows of 2
        // with no filler, 5 ids make 3 and 2 with one filler in the second row.
        row.fillers = widest - size;
        rows.append(row);
    }
    return rows;
}

double fuelFraction(const WidgetData::Snapshot& snapshot)
{
    return VehicleFormat::clampedFuelLevel(VehicleFormat::fuelLevel(snapshot.oilSurplus).value_or(0)) / 100;
}

QColor fuelColor(const WidgetData::Snapshot& snapshot)
{
    // A level that cannot be read counts as 0 and so shows amber; exactly 20 is already mint.
    return VehicleFormat::fuelLevel(snapshot.oilSurplus).value_or(0) < 20 ? amber() : mint();
}

Button button(const WidgetData::Snapshot& snapshot, const QString& id)
{
    const WidgetButton* row = CarActions::widgetButton(id);
    const WidgetButtonIntent* intent = row ? WidgetButtonIntents::ofButton(*row, snapshot) : nullptr;
    // The id serves as busy key here, while the empty intent type keeps the button from being
    // drawn.
    if (!intent)
        return {id, QString(), QStringLiteral("circle"), QString(), id};
    const QString& type = intent->type();
    if (!intent->isToggle()) {
        // Dereferenced unchecked: an intent that is no toggle must have an action with
        // widget.intent set.
        const CarAction::ButtonIntent& own = *intent->action->widget.intent;
        return {id, own.activityTitle, own.activitySymbol, type, intent->busyId};
    }
    // A toggle reads as the intent's activity will be titled and as its command decides.
    const WidgetCarClient::ToggleLabel label = WidgetCarClient::toggleLabel(row->id, snapshot.toJson());
    return {id, label.title, label.symbol, type, intent->busyId};
}

Door door(const WidgetData::Snapshot& snapshot)
{
    if (snapshot.doorLock == u"0")
        return {QStringLiteral("已锁车"), QStringLiteral("lock.fill"), QStringLiteral("已锁"), mint()};
    if (snapshot.doorLock == u"1")
        return {QStringLiteral("未锁车"), QStringLiteral("lock.open.fill"), QStringLiteral("未锁"), amber()};
    // Every other value, an empty one included, is an unknown state: dashes and grey, but still
    // the open lock.
    return {kNone, QStringLiteral("lock.open.fill"), kNone, sub()};
}

QString displayName(const WidgetData::Snapshot& snapshot)
{
    return snapshot.carName.isEmpty() ? QStringLiteral("澄途驭控") : snapshot.carName;
}

QStringList nameLines(const QString& name)
{
    const qsizetype at = name.indexOf(QStringLiteral("高能版"));
    if (at > 0)
        return {name.left(at), name.mid(at)};
    return {name};
}

QString updatedText(const WidgetData::Snapshot& snapshot)
{
    // A stored time of any size: beyond the dates a QDateTime holds it reads as no time.
    constexpr double kLimitMs = 8.64e15;
    const double ms = snapshot.updatedAt * 1000;
    // The check comes before the cast, because converting NaN or a value out of range to qint64 is
    // undefined behaviour.
    const QDateTime time = std::isfinite(ms) && std::abs(ms) < kLimitMs
        ? QDateTime::fromMSecsSinceEpoch(qint64(ms), Qt::LocalTime)
        : QDateTime();
    // An invalid time formats as an empty string, so only the prefix is left.
    return QStringLiteral("更新于 ") + time.toString(QStringLiteral("HH:mm"));
}

bool isCompact(const QStringList& buttonIds)
{
    // Eight buttons fill two rows of four; the ninth opens the third row.
    return buttonIds.size() > 8;
}

} // namespace WidgetFace
