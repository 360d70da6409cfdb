/*
 * Checks the rules that turn a snapshot and lists of tile and button ids into what a widget shows,
 * without opening a window. Rules about a single value call WidgetFace directly on a snapshot with
 * one field changed; rules about a whole entry pass it through WidgetEntry::setEntry() and read
 * the getters afterwards. The `_data` functions hold inputs and expected results, one row per
 * case. Tests build their own snapshots and entries and so do not depend on each other; only the
 * last one touches process state, the PATH variable.
 */
#include "widgets/applauncher.h"
#include "widgets/widgetentry.h"
#include "widgets/widgetface.h"
#include "widgetviews/widgetfixture.h"

#include "cloudcore/constants.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using WidgetFace::GridRow;
using WidgetFace::Tile;

namespace {

// Returns a snapshot of its own to each caller, which may change it freely. Several expected
// values below come from it, such as range 420, odometer 12345, a locked door, closed windows and
// the time 09:41, so a change to the shared snapshot means changing those rows too.
WidgetData::Snapshot fixture()
{
    return widgetfixture::snapshot();
}

// The default tiles include neither "door" nor "window", and the picture members keep their
// defaults unless a test sets them.
WidgetData::Entry entryWith(const QStringList& buttons, const QStringList& dataIds = {"oil", "range"})
{
    WidgetData::Entry entry;
    entry.snap = fixture();
    entry.buttons = buttons;
    entry.dataIDs = dataIds;
    return entry;
}

// Counts only real tiles; the fillers of a short row are a separate number and do not show up
// here.
QList<int> sizesOf(const QList<GridRow>& rows)
{
    QList<int> sizes;
    for (const GridRow& row : rows)
        sizes.append(int(row.tiles.size()));
    return sizes;
}

// Returns ids in list order. It relies on isBusy(row) and buttons().at(row) meaning the same
// button.
QStringList busyButtons(const WidgetButtonList& list)
{
    QStringList out;
    for (int row = 0; row < list.rowCount(); ++row) {
        if (list.isBusy(row))
            out.append(list.buttons().at(row).id);
    }
    return out;
}

} // namespace

// What the widget shows of an entry, decided in C++: tile texts, balanced rows, the
// buttons' faces, door and name rules, and where a tap outside the buttons leads.
class WidgetFaceTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with its `_data` slot by name, so both have to be renamed together.
    void tiles_data();
    void tiles();
    void fuel_data();
    void fuel();
    void balancedRows_data();
    void balancedRows();
    void gridFillers();
    void compact_data();
    void compact();
    void nameLines_data();
    void nameLines();
    void buttons_data();
    void buttons();
    void busyByKey();
    void door_data();
    void door();
    void doorBadgeRules();
    void picture_data();
    void picture();
    void noSnapshot();
    void updatedText();
    void appProgram();
};

void WidgetFaceTest::tiles_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("oil");
    QTest::addColumn<std::optional<QString>>("averageFuel");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("unit");
    // The column's type is std::optional<QString>, and Qt Test insists on exactly that type for
    // the streamed value; a bare string would abort the run.
    const std::optional<QString> fuel = QStringLiteral("7.8");
    // The litres fit a full tank of 55.0: 18 % of it is 9.9.
    QTest::newRow("oil 18") << "oil" << "18" << fuel << "油量" << "18" << "% · 9.9L";
    // Only the litres are clamped: 150 % would come to 82.5, but 55.0 is shown, while the
    // percentage stays as it was sent.
    QTest::newRow("oil 150, litres clamped") << "oil" << "150" << fuel << "油量" << "150" << "% · 55.0L";
    // A value that is not a number is shown unchanged and gets no litres. This strictness includes
    // the leading blank in " 18" below.
    QTest::newRow("oil text") << "oil" << "约半箱" << fuel << "油量" << "约半箱" << "%";
    QTest::newRow("oil dash") << "oil" << "-" << fuel << "油量" << "-" << "%";
    QTest::newRow("oil with a blank") << "oil" << " 18" << fuel << "油量" << " 18" << "%";
    QTest::newRow("range") << "range" << "18" << fuel << "续航" << "420" << "km";
    QTest::newRow("fuel") << "fuel" << "18" << fuel << "平均油耗" << "7.8" << "L/100km";
    // Unlike the oil level, a dash for the average fuel is replaced by the long dash, the same as
    // when the value is absent.
    QTest::newRow("fuel dash") << "fuel" << "18" << std::optional<QString>(QStringLiteral("-")) << "平均油耗" << "—"
                               << "L/100km";
    QTest::newRow("fuel absent") << "fuel" << "18" << std::optional<QString>() << "平均油耗" << "—" << "L/100km";
    QTest::newRow("odometer by its key") << constants::odometerKey() << "18" << fuel << "总里程" << "12345" << "km";
    QTest::newRow("door") << "door" << "18" << fuel << "车门" << "已锁" << "";
    QTest::newRow("window") << "window" << "18" << fuel << "车窗" << "已关闭" << "";
    QTest::newRow("air") << "air" << "18" << fuel << "空调" << "已关闭" << "";
    // An id without a tile still yields one, with an empty title and a long dash, so an unknown id
    // in the list does not break the grid.
    QTest::newRow("unknown") << "tyres" << "18" << fuel << "" << "—" << "";
}

void WidgetFaceTest::tiles()
{
    QFETCH(QString, id);
    QFETCH(QString, oil);
    QFETCH(std::optional<QString>, averageFuel);
    QFETCH(QString, title);
    QFETCH(QString, value);
    QFETCH(QString, unit);
    WidgetData::Snapshot snapshot = fixture();
    snapshot.oilSurplus = oil;
    snapshot.averageFuel = averageFuel;
    // The last member is true for the "oil" tile alone.
    QCOMPARE(WidgetFace::tile(snapshot, id), (Tile{id, title, value, unit, id == u"oil"}));
}

void WidgetFaceTest::fuel_data()
{
    QTest::addColumn<QString>("oil");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QColor>("color");
    // The colour changes somewhere above 18 and no later than 20, and 20 itself is already mint.
    QTest::newRow("18") << "18" << 0.18 << WidgetFace::amber();
    QTest::newRow("20") << "20" << 0.2 << WidgetFace::mint();
    // The fraction is held between 0 and 1, so 150 gives 1.0 and -5 gives 0.0. Text without a
    // number counts as empty and is therefore amber.
    QTest::newRow("150") << "150" << 1.0 << WidgetFace::mint();
    QTest::newRow("below 0") << "-5" << 0.0 << WidgetFace::amber();
    QTest::newRow("text") << "约半箱" << 0.0 << WidgetFace::amber();
    QTest::newRow("dash") << "-" << 0.0 << WidgetFace::amber();
    // Qt parses "nan" successfully, so a check for failed parsing does not catch it, and
    // comparisons with NaN are false, which can slip past a simple clamp.
    QTest::newRow("nan") << "nan" << 0.0 << WidgetFace::amber();
}

void WidgetFaceTest::fuel()
{
    QFETCH(QString, oil);
    QFETCH(double, fraction);
    QFETCH(QColor, color);
    WidgetData::Snapshot snapshot = fixture();
    snapshot.oilSurplus = oil;
    // QCOMPARE allows doubles a small relative difference, so 0.18 need not match to the last bit,
    // but an expected 0.0 has to be met exactly.
    QCOMPARE(WidgetFace::fuelFraction(snapshot), fraction);
    QCOMPARE(WidgetFace::fuelColor(snapshot), color);
}

void WidgetFaceTest::balancedRows_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("rows");
    // The rows are as few as the column limit permits, and the tiles are spread evenly over them
    // with the longer rows first. Four tiles in three columns need two rows, hence 2 and 2 rather
    // than 3 and 1.
    QTest::newRow("4 in 3") << 4 << 3 << QList<int>{2, 2};
    QTest::newRow("5 in 3") << 5 << 3 << QList<int>{3, 2};
    QTest::newRow("6 in 3") << 6 << 3 << QList<int>{3, 3};
    QTest::newRow("3 in 2") << 3 << 2 << QList<int>{2, 1};
    QTest::newRow("4 in 2") << 4 << 2 << QList<int>{2, 2};
    // Five tiles at two per row need three rows: 2, 2 and 1.
    QTest::newRow("5 in 2") << 5 << 2 << QList<int>{2, 2, 1};
    QTest::newRow("1 in 3") << 1 << 3 << QList<int>{1};
    QTest::newRow("none") << 0 << 3 << QList<int>{};
}

void WidgetFaceTest::balancedRows()
{
    QFETCH(int, count);
    QFETCH(int, columns);
    QFETCH(QList<int>, rows);
    QCOMPARE(WidgetFace::balancedRows(count, columns), rows);
}

// Tiles are taken in order, a family's first ids only; a short row gets fillers.
void WidgetFaceTest::gridFillers()
{
    const QStringList ids{"oil", "range", "fuel", "door", "window", "air", constants::odometerKey()};
    const WidgetData::Snapshot snapshot = fixture();
    // The last two arguments are the most tiles to take and the number of columns. Five tiles make
    // rows of 3 and 2, so the second row lacks one tile and has one filler.
    const QList<GridRow> large = WidgetFace::grid(snapshot, ids.mid(0, 5), 6, 3);
    QCOMPARE(sizesOf(large), (QList<int>{3, 2}));
    QCOMPARE(large.at(0).fillers, 0);
    QCOMPARE(large.at(1).fillers, 1);
    QCOMPARE(large.at(1).tiles.at(0).id, QStringLiteral("door"));
    // All seven ids are passed here; the seventh, the odometer, falls to the limit of six.
    QCOMPARE(sizesOf(WidgetFace::grid(snapshot, ids, 6, 3)), (QList<int>{3, 3}));
    QCOMPARE(sizesOf(WidgetFace::grid(snapshot, ids, 4, 2)), (QList<int>{2, 2}));
    // The second tile of the second row is the fourth id overall, which shows that the order runs
    // along the rows.
    QCOMPARE(WidgetFace::grid(snapshot, ids, 4, 2).at(1).tiles.at(1).id, QStringLiteral("door"));
    QCOMPARE(sizesOf(WidgetFace::grid(snapshot, ids.mid(0, 3), 4, 2)), (QList<int>{2, 1}));
    QVERIFY(WidgetFace::grid(snapshot, {}, 6, 3).isEmpty());
}

void WidgetFaceTest::compact_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<QList<int>>("rows");
    // Buttons fill rows of four from the start and are not balanced as tiles are: five give 4 and
    // 1, not 3 and 2.
    QTest::newRow("5") << 5 << false << QList<int>{4, 1};
    // Eight is the largest count that keeps the normal layout.
    QTest::newRow("8") << 8 << false << QList<int>{4, 4};
    QTest::newRow("9") << 9 << true << QList<int>{4, 4, 1};
    QTest::newRow("14, the first twelve") << 14 << true << QList<int>{4, 4, 4};
}

// More than eight ids, counted before the cut to twelve, tighten the large layout.
void WidgetFaceTest::compact()
{
    QFETCH(int, count);
    QFETCH(bool, compact);
    QFETCH(QList<int>, rows);
    const QStringList all{"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt",
                          "trunk", "seatHeat"};
    QStringList ids;
    // There are only ten ids, so from the eleventh on they repeat. With 14, "lock" and "air" occur
    // twice among the first twelve, and the expected 4, 4, 4 holds only if repeats are kept.
    for (int i = 0; i < count; ++i)
        ids.append(all.at(i % all.size()));
    WidgetEntry entry;
    entry.setEntry(entryWith(ids));
    QCOMPARE(entry.compact(), compact);
    QList<int> sizes;
    for (const WidgetButtonList* row : entry.largeRowLists())
        sizes.append(row->rowCount());
    QCOMPARE(sizes, rows);
    // Each row of this test has at least five ids, so the small and medium lists are always filled
    // to their limits of 2 and 4.
    QCOMPARE(entry.smallButtons()->rowCount(), 2);
    QCOMPARE(entry.mediumButtons()->rowCount(), 4);
}

void WidgetFaceTest::nameLines_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("lines");
    // The name breaks before "高能版", and whatever follows stays with it on the second line.
    QTest::newRow("two lines") << "瑟梵8高能版2.0T" << QStringList{"瑟梵8", "高能版2.0T"};
    // Breaking here would leave the first line empty, so the name stays whole.
    QTest::newRow("starts with it") << "高能版2.0T" << QStringList{"高能版2.0T"};
    QTest::newRow("without it") << "瑟梵8" << QStringList{"瑟梵8"};
    QTest::newRow("at the end") << "瑟梵8高能版" << QStringList{"瑟梵8", "高能版"};
}

void WidgetFaceTest::nameLines()
{
    QFETCH(QString, name);
    QFETCH(QStringList, lines);
    QCOMPARE(WidgetFace::nameLines(name), lines);
    WidgetData::Entry data = entryWith({});
    data.snap->carName = name;
    WidgetEntry entry;
    entry.setEntry(data);
    QCOMPARE(entry.nameLines(), lines);
    // An empty name falls back to the app's own name, both as lines and as the display name.
    data.snap->carName.clear();
    entry.setEntry(data);
    QCOMPARE(entry.nameLines(), QStringList{"澄途驭控"});
    QCOMPARE(entry.displayName(), QStringLiteral("澄途驭控"));
}

// `member` is the snapshot's JSON key to change and `value` what to put there; an empty `member`
// leaves the shared snapshot as it is. `busyKey` is a column of its own because it can differ from
// the id, as "winVent" does for "windowVentilate".
void WidgetFaceTest::buttons_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("intent");
    QTest::addColumn<QString>("busyKey");
    // A toggle offers the opposite of the present state: "0" means locked, so the button unlocks.
    QTest::newRow("lock, locked") << "lock" << "doorLock" << QJsonValue("0") << "解锁" << "lock.open.fill"
                                  << "UnlockCarWidgetIntent" << "lock";
    QTest::newRow("lock, unlocked") << "lock" << "doorLock" << QJsonValue("1") << "上锁" << "lock.fill"
                                    << "LockCarWidgetIntent" << "lock";
    // With an unknown state the button locks, so it does not offer to open a car that may be
    // locked.
    QTest::newRow("lock, unknown") << "lock" << "doorLock" << QJsonValue("-") << "上锁" << "lock.fill"
                                   << "LockCarWidgetIntent" << "lock";
    // Here "0" means on and "1" off. The symbol stays the same either way; only the label changes.
    QTest::newRow("air on") << "air" << "airState" << QJsonValue("0") << "关空调" << "snowflake"
                            << "AirToggleWidgetIntent" << "air";
    QTest::newRow("air off") << "air" << "airState" << QJsonValue("1") << "开空调" << "snowflake"
                             << "AirToggleWidgetIntent" << "air";
    QTest::newRow("engine running") << "engine" << "engineState" << QJsonValue("2") << "熄火" << "power"
                                    << "WidgetEngineToggleIntent" << "engine";
    QTest::newRow("engine dash") << "engine" << "engineState" << QJsonValue("-") << "启动" << "power"
                                 << "WidgetEngineToggleIntent" << "engine";
    QTest::newRow("find") << "find" << "" << QJsonValue() << "寻车" << "megaphone.fill" << "WidgetFindCarIntent"
                          << "find";
    QTest::newRow("windows closed") << "windows" << "windowsClosed" << QJsonValue(true) << "开窗"
                                    << "arrow.down.to.line" << "WidgetWindowToggleIntent" << "windows";
    QTest::newRow("windows open") << "windows" << "windowsClosed" << QJsonValue(false) << "关窗"
                                  << "arrow.up.to.line" << "WidgetWindowToggleIntent" << "windows";
    QTest::newRow("ventilate") << "windowVentilate" << "" << QJsonValue() << "通风" << "wind"
                               << "WidgetWindowVentilateIntent" << "winVent";
    QTest::newRow("sunroof tilted") << "sunroof" << "sunroofOperateState" << QJsonValue("1") << "关天窗"
                                    << "sun.min" << "WidgetSunroofToggleIntent" << "sunroof";
    QTest::newRow("sunroof open") << "sunroof" << "sunroofOperateState" << QJsonValue("7") << "关天窗"
                                  << "sun.min" << "WidgetSunroofToggleIntent" << "sunroof";
    // Of the states listed, "1", "6" and "7" count as open and offer closing; "2" and a missing
    // value count as closed.
    QTest::newRow("sunroof closed") << "sunroof" << "sunroofOperateState" << QJsonValue("2") << "开天窗"
                                    << "sun.max" << "WidgetSunroofToggleIntent" << "sunroof";
    QTest::newRow("sunroof slid open 6, as everywhere") << "sunroof" << "sunroofOperateState" << QJsonValue("6")
                                                        << "关天窗" << "sun.min" << "WidgetSunroofToggleIntent"
                                                        << "sunroof";
    QTest::newRow("sunroof absent") << "sunroof" << "sunroofOperateState" << QJsonValue() << "开天窗"
                                    << "sun.max" << "WidgetSunroofToggleIntent" << "sunroof";
    QTest::newRow("sunroof tilt") << "sunroofTilt" << "" << QJsonValue() << "翘起" << "sun.haze"
                                  << "WidgetSunroofTiltIntent" << "roofTilt";
    QTest::newRow("trunk") << "trunk" << "" << QJsonValue() << "后备箱" << "car.rear.fill"
                           << "WidgetTrunkUnlockIntent" << "trunk";
    // The state is read as a whole number: "+1" is 1 and counts as on, while "1.5" is not a whole
    // number and counts as off.
    QTest::newRow("seat heat on") << "seatHeat" << "dSeatHeatingState" << QJsonValue("+1") << "加热关" << "flame"
                                  << "WidgetSeatHeatToggleIntent" << "seatHeat";
    QTest::newRow("seat heat 1.5") << "seatHeat" << "dSeatHeatingState" << QJsonValue("1.5") << "加热开"
                                   << "flame.fill" << "WidgetSeatHeatToggleIntent" << "seatHeat";
    // An unknown id still gets a drawable button: a plain circle with no label and no intent, and
    // its own id as the busy key.
    QTest::newRow("unknown id") << "tyres" << "" << QJsonValue() << "" << "circle" << "" << "tyres";
}

// Labels and symbols of the toggles are those their command's activity takes.
void WidgetFaceTest::buttons()
{
    QFETCH(QString, id);
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    QFETCH(QString, label);
    QFETCH(QString, symbol);
    QFETCH(QString, intent);
    QFETCH(QString, busyKey);
    // The change is made in JSON and read back with fromJson(), so the rows also cover how a
    // missing or odd field is parsed, which setting a member directly would skip.
    QJsonObject json = fixture().toJson();
    if (!member.isEmpty()) {
        // A default QJsonValue is null. It stands for an absent field, so the key is removed
        // rather than stored as JSON null.
        if (value.isUndefined() || value.isNull())
            json.remove(member);
        else
            json.insert(member, value);
    }
    const std::optional<WidgetData::Snapshot> snapshot = WidgetData::Snapshot::fromJson(json);
    QVERIFY(snapshot);
    QCOMPARE(WidgetFace::button(*snapshot, id), (WidgetFace::Button{id, label, symbol, intent, busyKey}));
}

// A busy key marks its own button: "winVent" is the ventilation button's, no other.
void WidgetFaceTest::busyByKey()
{
    // The order matters: the first four ids form the medium list, the first two the small one, and
    // the last four the second large row, which has to stay free of busy marks.
    WidgetData::Entry data =
        entryWith({"windows", "windowVentilate", "sunroof", "sunroofTilt", "lock", "air", "engine", "find"});
    data.busy = {QStringLiteral("winVent")};
    WidgetEntry entry;
    entry.setEntry(data);
    QCOMPARE(busyButtons(*entry.mediumButtons()), QStringList{"windowVentilate"});
    QCOMPARE(busyButtons(*entry.smallButtons()), QStringList{"windowVentilate"});
    QCOMPARE(busyButtons(*entry.largeRowLists().at(1)), QStringList());
    // "windowVentilate" is a button's id but not its busy key, so it marks nothing; "roofTilt"
    // marks "sunroofTilt".
    data.busy = {QStringLiteral("windowVentilate"), QStringLiteral("roofTilt")};
    entry.setEntry(data);
    QCOMPARE(busyButtons(*entry.mediumButtons()), QStringList{"sunroofTilt"});
}

void WidgetFaceTest::door_data()
{
    QTest::addColumn<QString>("doorLock");
    QTest::addColumn<QString>("badge");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("pill");
    QTest::addColumn<QColor>("color");
    QTest::newRow("locked") << "0" << "已锁车" << "lock.fill" << "车门 已锁" << WidgetFace::mint();
    QTest::newRow("unlocked") << "1" << "未锁车" << "lock.open.fill" << "车门 未锁" << WidgetFace::amber();
    // An unknown lock state must not look locked: it takes the open symbol, a dash for the text
    // and a colour of its own.
    QTest::newRow("unknown") << "-" << "—" << "lock.open.fill" << "车门 —" << WidgetFace::sub();
}

void WidgetFaceTest::door()
{
    QFETCH(QString, doorLock);
    QFETCH(QString, badge);
    QFETCH(QString, symbol);
    QFETCH(QString, pill);
    QFETCH(QColor, color);
    WidgetData::Entry data = entryWith({});
    data.snap->doorLock = doorLock;
    WidgetEntry entry;
    entry.setEntry(data);
    QCOMPARE(entry.doorBadgeText(), badge);
    QCOMPARE(entry.doorSymbol(), symbol);
    QCOMPARE(entry.doorPillText(), pill);
    QCOMPARE(entry.doorColor(), color);
}

// The small badge goes when "door" is among the four tiles; the large badge and pills
// when their tile is among the six.
void WidgetFaceTest::doorBadgeRules()
{
    WidgetEntry entry;
    const QString odometer = constants::odometerKey();
    // "door" is fourth and so within the first four and the first six, which hides it in both
    // sizes. "window" is not listed, so its pill stays.
    entry.setEntry(entryWith({}, {"oil", "range", "fuel", "door"}));
    QVERIFY(!entry.smallShowsDoorBadge());
    QVERIFY(!entry.largeShowsDoor());
    QVERIFY(entry.largeShowsWindowPill());
    // "door" is now fifth: too late for the small widget's four tiles, but still among the large
    // widget's six.
    entry.setEntry(entryWith({}, {"oil", "range", "fuel", odometer, "door", "window"}));
    QVERIFY(entry.smallShowsDoorBadge());
    QVERIFY(!entry.largeShowsDoor());
    QVERIFY(!entry.largeShowsWindowPill());
    // "door" is seventh because the repeated "fuel" takes up a place. If repeats were dropped
    // first, "door" would be sixth and the large widget would hide its badge.
    entry.setEntry(entryWith({}, {"oil", "range", "fuel", odometer, "air", "fuel", "door"}));
    QVERIFY(entry.largeShowsDoor());
    QCOMPARE(entry.windowPillText(), QStringLiteral("车窗 已关闭"));
    QCOMPARE(entry.windowColor(), WidgetFace::mint());
}

void WidgetFaceTest::picture_data()
{
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("imageless");
    QTest::addColumn<bool>("shows");
    QTest::newRow("stored picture") << true << false << true;
    // `imageless` tells the two cases without a usable image apart: false falls back to the
    // built-in picture, true shows none.
    QTest::newRow("stored but not a picture: the built-in one") << false << false << true;
    QTest::newRow("nothing stored: left out") << false << true << false;
}

void WidgetFaceTest::picture()
{
    QFETCH(bool, image);
    QFETCH(bool, imageless);
    QFETCH(bool, shows);
    WidgetData::Entry data = entryWith({});
    if (image) {
        // Without this the entry's image stays null. The size and colour do not matter, only that
        // there is an image.
        data.car = QImage(16, 10, QImage::Format_RGB32);
        data.car.fill(Qt::red);
    }
    data.imageless = imageless;
    WidgetEntry entry;
    entry.setEntry(data);
    QCOMPARE(entry.showsPicture(), shows);
    // hasCarImage() speaks of the stored image alone, so in the second row it is false although a
    // picture is shown.
    QCOMPARE(entry.hasCarImage(), image);
}

void WidgetFaceTest::noSnapshot()
{
    WidgetEntry entry;
    // The placeholder has no snapshot, and every list built from one has to come out empty instead
    // of reading a missing value.
    entry.setEntry(WidgetData::placeholderEntry(QDateTime::currentDateTime()));
    QVERIFY(!entry.hasData());
    QCOMPARE(entry.smallButtons()->rowCount(), 0);
    QVERIFY(entry.largeRowLists().isEmpty());
    QVERIFY(entry.largeGrid().isEmpty());
    entry.press(QStringLiteral("lock")); // nothing to run
    // isRunning() is static and so not tied to this entry: the press must not have started a
    // command anywhere in the process.
    QVERIFY(!WidgetEntry::isRunning(QStringLiteral("lock")));
}

void WidgetFaceTest::updatedText()
{
    WidgetData::Snapshot snapshot = fixture();
    QCOMPARE(WidgetFace::updatedText(snapshot), QStringLiteral("更新于 09:41"));
    // `updatedAt` is in seconds, with the milliseconds as its fraction. 23:05:59.9 has to show as
    // 23:05, so the time is cut to the minute and not rounded up to 23:06.
    snapshot.updatedAt = QDateTime(QDate(2026, 3, 2), QTime(23, 5, 59, 900)).toMSecsSinceEpoch() / 1000.0;
    QCOMPARE(WidgetFace::updatedText(snapshot), QStringLiteral("更新于 23:05"));
    // A time out of any calendar's range shows none.
    snapshot.updatedAt = 1e300;
    // 1e300 seconds fit no 64-bit count of milliseconds, and converting such a double to an
    // integer is undefined in C++, so the range has to be checked before the conversion. Only the
    // prefix is left.
    QCOMPARE(WidgetFace::updatedText(snapshot), QStringLiteral("更新于 "));
}

// The app beside this executable first, else from PATH, else none.
void WidgetFaceTest::appProgram()
{
    QTemporaryDir beside;
    QTemporaryDir onPath;
    const auto makeProgram = [](const QTemporaryDir& dir, bool executable) {
        QFile file(dir.filePath(QStringLiteral("TovrenCar")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        file.setPermissions(executable ? QFile::ReadOwner | QFile::ExeOwner : QFile::ReadOwner);
    };
    const QByteArray oldPath = qgetenv("PATH");
    // PATH is reduced to the empty temporary directory so that an app installed on the machine
    // cannot be found and change the result.
    qputenv("PATH", onPath.path().toLocal8Bit());
    // Neither directory holds the program yet, so the answer is an empty string.
    QCOMPARE(AppLauncher::appProgram(beside.path()), QString());
    makeProgram(onPath, true);
    QCOMPARE(AppLauncher::appProgram(beside.path()), onPath.filePath(QStringLiteral("TovrenCar")));
    makeProgram(beside, false); // not executable: passed over
    QCOMPARE(AppLauncher::appProgram(beside.path()), onPath.filePath(QStringLiteral("TovrenCar")));
    makeProgram(beside, true);
    QCOMPARE(AppLauncher::appProgram(beside.path()), beside.filePath(QStringLiteral("TovrenCar")));
    // The environment belongs to the whole process, so the old value is put back for whatever runs
    // next.
    qputenv("PATH", oldPath);
}

// This main makes only a QCoreApplication, so no display is needed; QColor and QImage work without
// a GUI application.
QTEST_GUILESS_MAIN(WidgetFaceTest)
#include "test_widgetface.moc"
