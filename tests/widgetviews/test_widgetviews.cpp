/*
 * Draws the widget families from hand-built entries in real windows and checks them two ways: by
 * reading geometry and properties of items, and by probing pixels of a grabbed image. Data goes
 * from a WidgetData::Entry into a WidgetEntry, which WidgetWindow hands to the QML root as its
 * "entry" property. Items are looked up by objectName, so renaming one in the QML breaks the
 * lookup here. One engine and one fake cloud, made in initTestCase, serve the whole run, so the
 * press test first resets the cloud, the stored record and the busy map.
 */
#include "widgets/applauncher.h"
#include "widgets/widgetentry.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "openurl/openurl.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetviews/widgetfixture.h"

#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <functional>
#include <memory>

// Statically linked QML plugins must be imported by class name; otherwise the linker may drop them
// and the engine cannot find their types.
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_WidgetsPlugin)

namespace {

using namespace std::chrono_literals;

// The order matters: ids() takes a prefix of this list, so "lock" is present for every count above
// zero and the count decides which button comes last.
const QStringList kAllButtons{"lock", "air", "engine", "find", "windows", "windowVentilate", "sunroof", "sunroofTilt",
                              "trunk", "seatHeat"};
// Behind the widget, so that its own white shows where it is drawn.
const QColor kDesk(40, 44, 52);

// The fixture car, unlocked with its windows open and little fuel left.
WidgetData::Snapshot fixture()
{
    // The base snapshot comes from the shared fixture. The 18 set here is what families() expects
    // as a fill of 0.18 of the bar, so the two must change together.
    WidgetData::Snapshot snapshot = widgetfixture::snapshot();
    snapshot.oilSurplus = QStringLiteral("18");
    snapshot.doorLock = QStringLiteral("1");
    snapshot.windowsClosed = false;
    return snapshot;
}

WidgetData::Entry fixtureEntry(const QStringList& buttons = {"lock", "engine", "find", "air"},
                               const QStringList& dataIds = {})
{
    WidgetData::Entry entry;
    entry.date = QDateTime::currentDateTime();
    entry.snap = fixture();
    entry.buttons = buttons;
    // An empty list means the four default tiles, so a caller cannot ask for no tiles this way;
    // emptyDataIds() clears the list afterwards instead.
    entry.dataIDs = dataIds.isEmpty() ? QStringList{"oil", "range", "fuel", constants::odometerKey()} : dataIds;
    return entry;
}

// Wraps round when count exceeds the list: ids(14) is the ten buttons followed by "lock", "air",
// "engine" and "find" again, so long lists contain duplicates.
QStringList ids(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out.append(kAllButtons.at(i % kAllButtons.size()));
    return out;
}

// Walks the visual tree depth first, parents before their descendants, and does not test the
// starting item itself. childItems() is used because delegates made by a Repeater hang in the
// visual tree, while their QObject parent may be another object.
void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& found)
{
    for (QQuickItem* child : item->childItems()) {
        if (child->objectName() == name)
            found.append(child);
        collect(child, name, found);
    }
}

QList<QQuickItem*> itemsNamed(QQuickItem* root, const QString& name)
{
    QList<QQuickItem*> found;
    collect(root, name, found);
    return found;
}

// Gives the first match, hidden or not, and null when there is none. Tests rely on the difference:
// null means the view never created the item, while isVisible() tells whether an existing one is
// shown.
QQuickItem* itemNamed(QQuickItem* root, const QString& name)
{
    const QList<QQuickItem*> found = itemsNamed(root, name);
    return found.isEmpty() ? nullptr : found.first();
}

// The root sits at the origin of the window's content, so at a scale factor of 1 these coordinates
// can index the grabbed image and serve as click positions directly.
QRectF sceneRect(const QQuickItem* item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Compares channel by channel with inclusive bounds and ignores alpha: with tolerance 10, an
// expected red of 40 accepts 30 to 50.
bool near(QRgb pixel, const QColor& expected, int tolerance = 10)
{
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

bool anyPixelNear(const QImage& shot, const QRectF& area, const QColor& expected, int tolerance = 16)
{
    // Rounds outwards to whole pixels, so a span from 10.4 to 20.6 covers pixels 10 to 20, then
    // clips to the image so that pixel() is not called out of range. An area wholly outside leaves
    // an empty rectangle, and the result is false.
    const QRect pixels = area.toAlignedRect().intersected(shot.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            if (near(shot.pixel(x, y), expected, tolerance))
                return true;
        }
    }
    return false;
}

// One widget window: WidgetView of a family on an entry, in a window of its size.
class WidgetWindow {
public:
    WidgetWindow(QQmlEngine& engine, const QString& family, WidgetEntry* entry)
    {
        QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/WidgetView.qml")));
        // The properties are set before the component completes, so the first evaluation of its
        // bindings already sees the family and the entry.
        QObject* object = component.createWithInitialProperties(
            {{QStringLiteral("family"), family}, {QStringLiteral("entry"), QVariant::fromValue(entry)}});
        // On failure the root stays null and the window is not shown; show() turns that into a
        // null result after the errors have been logged here.
        if (!object) {
            qWarning() << component.errors();
            return;
        }
        // The caller owns an object made by createWithInitialProperties(). The setParentItem()
        // call below sets only the visual parent, so the unique_ptr remains the sole owner.
        m_root.reset(qobject_cast<QQuickItem*>(object));
        m_window.setColor(kDesk);
        m_root->setParentItem(m_window.contentItem());
        // Nothing outside sizes the root, so it takes its own implicit size and the window
        // follows. The image edges are then the widget's edges, which the pixel probes depend on.
        m_root->setSize(QSizeF(m_root->implicitWidth(), m_root->implicitHeight()));
        m_window.resize(m_root->size().toSize());
        m_window.show();
    }
    // The root must go while the window and its scene still exist. The member order gives the same
    // result, as m_root is declared after m_window; keep it so.
    ~WidgetWindow() { m_root.reset(); }

    QQuickItem* root() const { return m_root.get(); }
    QQuickWindow* window() { return &m_window; }
    QQuickItem* item(const QString& name) const { return itemNamed(m_root.get(), name); }
    QImage grab()
    {
        // Running the event loop for a moment lets pending layout and rendering settle before the
        // image is taken.
        QTest::qWait(50);
        return m_window.grabWindow();
    }
    void click(QPointF point) { QTest::mouseClick(&m_window, Qt::LeftButton, {}, point.toPoint()); }
    // Aims at the middle of the item in scene coordinates, so the item has to be laid out already
    // for the click to land on it.
    void click(QQuickItem* item) { click(sceneRect(item).center()); }

private:
    QQuickWindow m_window;
    std::unique_ptr<QQuickItem> m_root;
};

} // namespace

// Tovren.Widgets' real QML under Xvfb: every family drawn from fixture entries (saved
// as artefacts and probed), the layout rules measured, presses and taps outside.
class WidgetViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void families_data();
    void families();
    void noData_data();
    void noData();
    void fuelBarFull();
    void compactRule_data();
    void compactRule();
    void shortRowFiller();
    void emptyDataIds_data();
    void emptyDataIds();
    void picture_data();
    void picture();
    void smallDoorBadge();
    void halfPointSizes_data();
    void halfPointSizes();
    void tapOutside_data();
    void tapOutside();
    void press();

private:
    std::unique_ptr<WidgetWindow> show(const QString& family, WidgetEntry* entry);

    QTemporaryDir m_root;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<widgetclienttest::Cloud> m_cloud;
};

void WidgetViewsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    widgetclienttest::useLocalSettings(m_root.path(), QStringLiteral("test-widgetviews"));
    // The fake cloud's profile goes in before any protected constant is read.
    m_cloud = std::make_unique<widgetclienttest::Cloud>();
    // Fixing the family before a view exists keeps text widths from depending on the platform's
    // default font; halfPointSizes() measures such widths.
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
    m_engine = std::make_unique<QQmlEngine>();
    // Lets the engine resolve module imports from the resources built into the program.
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
}

void WidgetViewsTest::cleanupTestCase()
{
    // The engine goes first, so that no QML object is left when the record is emptied and the
    // cloud is dropped.
    m_engine.reset();
    widgetclienttest::storeRecord({});
    m_cloud.reset();
}

// Returns null if the QML failed to load or the window was not exposed within 30 seconds, so
// callers check the result before using it. The view gets a bare pointer to the entry: declare the
// entry before the window, so that reverse destruction removes the window first.
std::unique_ptr<WidgetWindow> WidgetViewsTest::show(const QString& family, WidgetEntry* entry)
{
    auto window = std::make_unique<WidgetWindow>(*m_engine, family, entry);
    if (!window->root())
        return nullptr;
    if (!QTest::qWaitForWindowExposed(window->window(), 30000))
        return nullptr;
    return window;
}

void WidgetViewsTest::families_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("layout");
    // Each row gives the implicit size the family must report and the objectName of the layout it
    // must show.
    QTest::newRow("small") << "small" << QSize(170, 170) << "smallLayout";
    QTest::newRow("medium") << "medium" << QSize(364, 170) << "mediumLayout";
    QTest::newRow("large") << "large" << QSize(364, 382) << "largeLayout";
}

// Each family on the fixture: its size, white ground, the fuel bar in amber at 18 %,
// the door badge or pill in amber for an unlocked car.
void WidgetViewsTest::families()
{
    QFETCH(QString, family);
    QFETCH(QSize, size);
    QFETCH(QString, layout);
    WidgetEntry entry;
    // The default tiles, and in the large family two more.
    const bool large = family == u"large";
    // Six tiles fill two rows of three in the large family, so its picture shows a full grid; the
    // other families get the four defaults.
    entry.setEntry(fixtureEntry(large ? ids(6) : QStringList{"lock", "engine", "find", "air"},
                                QStringList{"oil", "range", "fuel", constants::odometerKey()}
                                    + (large ? QStringList{"window", "air"} : QStringList())));
    const auto widget = show(family, &entry);
    QVERIFY(widget);
    QCOMPARE(QSizeF(widget->root()->implicitWidth(), widget->root()->implicitHeight()), QSizeF(size));
    QVERIFY(widget->item(layout) && widget->item(layout)->isVisible());
    const QImage shot = widget->grab();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widget-%1.png").arg(family)));

    // White inside the rounded edge, the desk outside it.
    QVERIFY(near(shot.pixel(size.width() / 2, 4), Qt::white));
    QVERIFY(near(shot.pixel(0, 0), kDesk));

    QQuickItem* fill = widget->item(QStringLiteral("fuelFill"));
    QVERIFY(fill && fill->isVisible());
    QQuickItem* bar = widget->item(QStringLiteral("fuelBar"));
    // The fuel text "18" is read as a percentage: a bar 100 wide would be filled for 18.
    QCOMPARE(fill->width(), bar->width() * 0.18);
    // The fractions come to about 176, 125, 46 in 8-bit channels, and near() allows 10 either way.
    // The probe in the middle of the fill keeps clear of its rounded ends.
    QVERIFY(near(shot.pixel(sceneRect(fill).center().toPoint()), QColor::fromRgbF(0.69f, 0.49f, 0.18f)));

    // Everything inside the widget: the layout's items end within its edge.
    const QRectF content = sceneRect(widget->item(layout));
    // The message carries the layout's position and size, because a bare failure would not show
    // which edge was crossed.
    QVERIFY2(QRectF(QPointF(0, 0), QSizeF(size)).contains(content),
             qPrintable(QStringLiteral("%1: %2,%3 %4x%5").arg(family).arg(content.x()).arg(content.y()).arg(content.width()).arg(content.height())));
    for (QQuickItem* row : itemsNamed(widget->root(), QStringLiteral("buttonRow")))
        QVERIFY2(sceneRect(row).bottom() <= size.height(), qPrintable(family));

    // The unlocked door in amber: the small badge, the large pill.
    const QString door = family == u"medium" ? QString() : family == u"small" ? "doorBadge" : "doorPill";
    // The medium family has an empty name here, so no door mark is looked for in it.
    if (!door.isEmpty()) {
        QQuickItem* item = widget->item(door);
        QVERIFY(item && item->isVisible());
        QVERIFY(anyPixelNear(shot, sceneRect(item), QColor::fromRgbF(0.69f, 0.49f, 0.18f)));
    }
    // A tile the large layout shows keeps its pill away.
    if (family == u"large") {
        // The "window" tile was added to the entry above, so the item exists but has to be hidden.
        QVERIFY(!widget->item(QStringLiteral("windowPill"))->isVisible());
        QCOMPARE(itemsNamed(widget->root(), QStringLiteral("nameLine")).size(), 2);
        // The entry's date is the current time, so the fixed 09:41 shows that the text comes from
        // the snapshot instead.
        QCOMPARE(widget->item(QStringLiteral("updatedText"))->property("text").toString(),
                 QStringLiteral("更新于 09:41"));
    }
}

void WidgetViewsTest::noData_data()
{
    // emptyDataIds_data() calls this function too, so a column or row added here also reaches that
    // test.
    QTest::addColumn<QString>("family");
    QTest::newRow("small") << "small";
    QTest::newRow("medium") << "medium";
    QTest::newRow("large") << "large";
}

void WidgetViewsTest::noData()
{
    QFETCH(QString, family);
    WidgetEntry entry;
    entry.setEntry(WidgetData::placeholderEntry(QDateTime::currentDateTime()));
    const auto widget = show(family, &entry);
    QVERIFY(widget);
    QQuickItem* layout = widget->item(QStringLiteral("noDataLayout"));
    QVERIFY(layout && layout->isVisible());
    // The row must be absent from the tree, not merely hidden: without data no buttons are
    // created.
    QVERIFY(!widget->item(QStringLiteral("buttonRow")));
    const QImage shot = widget->grab();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widget-%1-nodata.png").arg(family)));
    // The title in ink at the top left, the car symbol in grey at the bottom left.
    const QRectF area = sceneRect(layout);
    // Probes an 80 by 24 strip for near-black. The tolerance of 30 is wide because antialiased
    // strokes of small text may hardly reach the full ink colour.
    QVERIFY(anyPixelNear(shot, QRectF(area.topLeft(), QSizeF(80, 24)), QColor::fromRgbF(0.09f, 0.09f, 0.10f), 30));
    // y grows downwards, so moving up 30 from the bottom left gives a 40 by 30 block that ends at
    // the layout's lower edge.
    QVERIFY(anyPixelNear(shot, QRectF(area.bottomLeft() - QPointF(0, 30), QSizeF(40, 30)),
                         QColor::fromRgbF(0.36f, 0.36f, 0.36f), 20));
}

// 150 % fills the bar in mint.
void WidgetViewsTest::fuelBarFull()
{
    WidgetData::Entry data = fixtureEntry();
    data.snap->oilSurplus = QStringLiteral("150");
    WidgetEntry entry;
    entry.setEntry(data);
    const auto widget = show(QStringLiteral("small"), &entry);
    QVERIFY(widget);
    QQuickItem* fill = widget->item(QStringLiteral("fuelFill"));
    // The fill is held at the bar's width; an unclamped 150 would make it one and a half times as
    // wide.
    QCOMPARE(fill->width(), widget->item(QStringLiteral("fuelBar"))->width());
    const QImage shot = widget->grab();
    QVERIFY(near(shot.pixel(sceneRect(fill).center().toPoint()), QColor::fromRgbF(0.12f, 0.62f, 0.35f)));
}

// The rows for 8 and 9 sit on either side of the switch to the tighter measures. The last column
// lists the visible buttons per row.
void WidgetViewsTest::compactRule_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("pictureHeight");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("rowSpacing");
    QTest::addColumn<int>("padding");
    QTest::addColumn<QList<int>>("rows");
    QTest::newRow("5") << 5 << 104 << 10 << 8 << 8 << QList<int>{4, 1};
    QTest::newRow("8") << 8 << 104 << 10 << 8 << 8 << QList<int>{4, 4};
    QTest::newRow("9") << 9 << 80 << 8 << 7 << 6 << QList<int>{4, 4, 1};
    // Three rows of four is the limit, so of 14 buttons the first 12 are shown and two are left
    // out.
    QTest::newRow("14") << 14 << 80 << 8 << 7 << 6 << QList<int>{4, 4, 4};
}

// The large layout with 8 buttons or fewer, and tighter with more.
void WidgetViewsTest::compactRule()
{
    QFETCH(int, count);
    QFETCH(int, pictureHeight);
    QFETCH(int, gap);
    QFETCH(int, rowSpacing);
    QFETCH(int, padding);
    QFETCH(QList<int>, rows);
    WidgetEntry entry;
    entry.setEntry(fixtureEntry(ids(count)));
    const auto widget = show(QStringLiteral("large"), &entry);
    QVERIFY(widget);
    QCOMPARE(widget->item(QStringLiteral("carImage"))->height(), qreal(pictureHeight));
    // Spacers may stretch to take up spare height, so their height is checked only as a minimum;
    // the exact value is read from the layout's property.
    for (QQuickItem* spacer : itemsNamed(widget->root(), QStringLiteral("gap")))
        QVERIFY(spacer->height() >= gap);
    QCOMPARE(widget->item(QStringLiteral("largeLayout"))->property("gap").toInt(), gap);

    QQuickItem* grid = widget->item(QStringLiteral("buttonGrid"));
    QList<QQuickItem*> buttonRows = itemsNamed(grid, QStringLiteral("buttonRow"));
    // A row can exist while hidden, and counting it would add a zero to the sizes.
    buttonRows.removeIf([](const QQuickItem* row) { return !row->isVisible(); });
    QList<int> sizes;
    for (QQuickItem* row : buttonRows) {
        int shown = 0;
        // Only visible children whose names begin with "button-" count, so other items in a row do
        // not change the total.
        for (QQuickItem* child : row->childItems())
            shown += child->objectName().startsWith(QLatin1String("button-")) && child->isVisible() ? 1 : 0;
        sizes.append(shown);
    }
    QCOMPARE(sizes, rows);
    // Measures from the bottom of one row to the top of the next in scene coordinates, which gives
    // the spacing alone, without the row height.
    for (int i = 1; i < buttonRows.size(); ++i)
        QCOMPARE(sceneRect(buttonRows.at(i)).top() - sceneRect(buttonRows.at(i - 1)).bottom(), qreal(rowSpacing));
    const QList<QQuickItem*> buttons = itemsNamed(grid, QStringLiteral("button-lock"));
    QVERIFY(!buttons.isEmpty());
    QQuickItem* content = nullptr;
    // A button may hold more than one content item, so the loop keeps a visible one; the hidden
    // ones say nothing about the padding.
    for (QQuickItem* child : itemsNamed(buttons.first(), QStringLiteral("buttonContent")))
        content = child->isVisible() ? child : content;
    QVERIFY(content);
    // The difference holds the padding above and below together: 16 for a padding of 8, 12 for a
    // padding of 6.
    QCOMPARE(buttons.first()->height() - content->height(), qreal(2 * padding));
    // A last row of one spans the width.
    if (rows.last() == 1) {
        QQuickItem* last = buttonRows.last();
        const QString id = ids(count).last();
        // The final id is the lone button only because nothing was cut off: "windows" for 5 and
        // "trunk" for 9.
        QCOMPARE(itemNamed(last, "button-" + id)->width(), last->width());
    }
    const QImage shot = widget->grab();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widget-large-%1-buttons.png").arg(count)));
}

// Five tiles in the large family: three, then two and a clear filler that keeps the
// tiles of the short row as wide as the others.
void WidgetViewsTest::shortRowFiller()
{
    WidgetEntry entry;
    // Splits into oil, range, fuel in the first row and door, air plus the filler in the second.
    entry.setEntry(fixtureEntry({"lock"}, {"oil", "range", "fuel", "door", "air"}));
    const auto widget = show(QStringLiteral("large"), &entry);
    QVERIFY(widget);
    const QList<QQuickItem*> rows = itemsNamed(widget->root(), QStringLiteral("dataRow"));
    QCOMPARE(rows.size(), 2);
    QCOMPARE(itemsNamed(rows.at(0), QStringLiteral("filler")).size(), 0);
    QCOMPARE(itemsNamed(rows.at(1), QStringLiteral("filler")).size(), 1);
    QCOMPARE(widget->item(QStringLiteral("tile-door"))->width(), widget->item(QStringLiteral("tile-oil"))->width());
    // Both x values are relative to their own rows, so equality means that the second tiles of the
    // two rows share a column.
    QCOMPARE(widget->item(QStringLiteral("tile-air"))->x(), widget->item(QStringLiteral("tile-range"))->x());
}

void WidgetViewsTest::emptyDataIds_data()
{
    noData_data();
}

void WidgetViewsTest::emptyDataIds()
{
    QFETCH(QString, family);
    WidgetData::Entry data = fixtureEntry();
    // Cleared after building, since passing an empty list to fixtureEntry() would bring back the
    // defaults.
    data.dataIDs.clear();
    WidgetEntry entry;
    entry.setEntry(data);
    const auto widget = show(family, &entry);
    QVERIFY(widget);
    QQuickItem* grid = widget->item(QStringLiteral("dataGrid"));
    QVERIFY(grid && !grid->isVisible());
    QVERIFY(!widget->item(QStringLiteral("dataRow")));
    QVERIFY(widget->item(QStringLiteral("buttonRow"))->isVisible());
}

// Without an image, the imageless flag decides: false stands for a stored picture that could not
// be decoded and falls back to heroCar, true shows no picture at all.
void WidgetViewsTest::picture_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("image");
    QTest::addColumn<bool>("imageless");
    QTest::addColumn<QString>("shown"); // storedPicture, heroCar or nothing
    QTest::newRow("medium, stored") << "medium" << true << false << "storedPicture";
    QTest::newRow("medium, undecodable") << "medium" << false << false << "heroCar";
    QTest::newRow("medium, none") << "medium" << false << true << "";
    QTest::newRow("large, stored") << "large" << true << false << "storedPicture";
    QTest::newRow("large, undecodable") << "large" << false << false << "heroCar";
    QTest::newRow("large, none") << "large" << false << true << "";
}

void WidgetViewsTest::picture()
{
    QFETCH(QString, family);
    QFETCH(bool, image);
    QFETCH(bool, imageless);
    QFETCH(QString, shown);
    WidgetData::Entry data = fixtureEntry();
    if (image) {
        // 160 by 100 gives the aspect ratio of 1.6 that the right-hand probe below relies on;
        // change both together.
        data.car = QImage(160, 100, QImage::Format_RGB32);
        data.car.fill(QColor(200, 30, 30));
    }
    data.imageless = imageless;
    WidgetEntry entry;
    entry.setEntry(data);
    const auto widget = show(family, &entry);
    QVERIFY(widget);
    QQuickItem* picture = widget->item(QStringLiteral("carImage"));
    QCOMPARE(picture->isVisible(), !shown.isEmpty());
    const QImage shot = widget->grab();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widget-%1-picture-%2.png")
                          .arg(family, shown.isEmpty() ? QStringLiteral("none") : shown)));
    if (shown.isEmpty()) {
        // Medium keeps the name alone; large a spacer in the picture's place.
        if (family == u"medium")
            QVERIFY(widget->item(QStringLiteral("carName"))->isVisible());
        else
            QVERIFY(widget->item(QStringLiteral("pictureSpacer"))->isVisible());
        return;
    }
    QVERIFY(widget->item(shown)->isVisible());
    const QRectF area = sceneRect(picture);
    if (image) {
        // Fitted at the left edge with its aspect kept: red from the left, as high as the frame.
        QVERIFY(near(shot.pixel(QPointF(area.left() + 4, area.center().y()).toPoint()), QColor(200, 30, 30), 24));
        // The fitted image is 1.6 times as wide as the frame is high, so at a height of 104 it
        // ends 166.4 from the left and this probe lands 4 inside that. A stretched or centred
        // picture can be told apart by such probes.
        QVERIFY(near(shot.pixel(QPointF(area.left() + area.height() * 1.6 - 4, area.center().y()).toPoint()),
                     QColor(200, 30, 30), 24));
    } else {
        // The built-in picture draws something that is not the white ground.
        bool drawn = false;
        // Samples every third pixel along the middle line and stops at the first that is clearly
        // not white, so the test does not depend on the drawing's exact shape.
        for (int x = int(area.left()); x < int(area.right()) && !drawn; x += 3)
            drawn = !near(shot.pixel(x, int(area.center().y())), Qt::white, 20);
        QVERIFY(drawn);
    }
}

// The small badge goes when "door" is among the first four tiles, not when fifth.
void WidgetViewsTest::smallDoorBadge()
{
    WidgetEntry entry;
    entry.setEntry(fixtureEntry({"lock"}, {"oil", "door", "range", "fuel"}));
    auto widget = show(QStringLiteral("small"), &entry);
    QVERIFY(widget);
    QVERIFY(!widget->item(QStringLiteral("doorBadge"))->isVisible());
    QVERIFY(widget->item(QStringLiteral("tile-door"))->isVisible());
    // Changes the entry behind the same window, and the checks follow without running the event
    // loop, so the view must update within setEntry(). The fifth tile is not created at all in the
    // small family, hence the null lookup.
    entry.setEntry(fixtureEntry({"lock"}, {"oil", "range", "fuel", "air", "door"}));
    QVERIFY(widget->item(QStringLiteral("doorBadge"))->isVisible());
    QVERIFY(!widget->item(QStringLiteral("tile-door")));
}

// Names the text item and the pixel size it is meant to be drawn at; each size lies halfway
// between two whole ones.
void WidgetViewsTest::halfPointSizes_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("size");
    QTest::newRow("tile title") << "tileTitle" << 9.5;
    QTest::newRow("large value") << "tileValue" << 16.5;
    QTest::newRow("door badge") << "doorBadgeText" << 10.5;
    QTest::newRow("plate") << "plate" << 11.5;
    QTest::newRow("pill") << "pillText" << 10.5;
}

// A size with a half takes the room of that size: its text runs wider than at the whole
// size below and narrower than at the one above, not as wide as either.
void WidgetViewsTest::halfPointSizes()
{
    QFETCH(QString, name);
    QFETCH(double, size);
    WidgetEntry entry;
    // Uses the large family with six tiles, where the items named in the table are expected to be
    // visible together.
    entry.setEntry(fixtureEntry(ids(6), {"oil", "range", "fuel", constants::odometerKey(), "window", "air"}));
    const auto widget = show(QStringLiteral("large"), &entry);
    QVERIFY(widget);
    QQuickItem* text = widget->item(name);
    QVERIFY(text && text->isVisible());
    const QString shown = text->property("text").toString();
    QVERIFY(!shown.isEmpty());
    // QFont takes whole pixel sizes only, so a half size cannot be measured directly. The item's
    // own font is copied, which keeps its weight and family, and only the size is changed.
    const auto widthAt = [text, &shown](int pixels) {
        QFont font = text->property("font").value<QFont>();
        font.setPixelSize(pixels);
        return QFontMetricsF(font).horizontalAdvance(shown);
    };
    const double below = widthAt(int(std::floor(size)));
    const double above = widthAt(int(std::ceil(size)));
    const double width = text->implicitWidth();
    const QString widths =
        QStringLiteral("%1 at %2: %3, between %4 and %5").arg(shown).arg(size).arg(width).arg(below).arg(above);
    // If the neighbouring sizes differ by a pixel or less, the band below would be too narrow to
    // prove anything.
    QVERIFY2(above - below > 1, qPrintable(widths));
    // Accepts only the middle half of the interval: with widths of 40 and 44, the text must run
    // wider than 41 and narrower than 43. Rounding to either whole size falls outside.
    QVERIFY2(width > below + (above - below) / 4 && width < above - (above - below) / 4, qPrintable(widths));
}

// "link" says whether the status link is expected. Medium is the exception only while it has data;
// its no-data view opens the link like the others.
void WidgetViewsTest::tapOutside_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("data");
    QTest::addColumn<bool>("link");
    QTest::newRow("small") << "small" << true << true;
    QTest::newRow("medium") << "medium" << true << false;
    QTest::newRow("large") << "large" << true << true;
    QTest::newRow("medium, no data") << "medium" << false << true;
    QTest::newRow("small, no data") << "small" << false << true;
}

// A tap beside the buttons opens the status link, or in the medium family the app.
void WidgetViewsTest::tapOutside()
{
    QFETCH(QString, family);
    QFETCH(bool, data);
    QFETCH(bool, link);
    widgetfixture::RecordingOpeners openers;
    WidgetEntry entry;
    entry.setEntry(data ? fixtureEntry() : WidgetData::placeholderEntry(QDateTime::currentDateTime()));
    const auto widget = show(family, &entry);
    QVERIFY(widget);
    // Six pixels in from the top right corner, away from the buttons.
    widget->click(QPointF(widget->root()->width() - 6, 6));
    QCOMPARE(openers.opened, link ? QList<QUrl>{QUrl(QStringLiteral("tovrencar://status"))} : QList<QUrl>());
    // The app is found beside the tests, where it is built.
    const QString app = AppLauncher::appProgram(QCoreApplication::applicationDirPath());
    // With the link expected, or no app found beside the tests, nothing may be started. Otherwise
    // exactly one start is recorded, as the program path followed by a bare '|'.
    QCOMPARE(openers.started, link || app.isEmpty() ? QStringList() : QStringList{app + u'|'});
}

// A press runs the button's command against the fake cloud: the button turns busy at
// once, in every window of the process, further presses of it are ignored while it
// runs, and it returns when the command has ended.
void WidgetViewsTest::press()
{
    m_cloud->reset();
    widgetclienttest::storeRecord(widgetclienttest::demoRecord(m_cloud->account, QStringLiteral("skyvane")));
    // The busy map is shared through the settings, so a mark left over from earlier would make the
    // first press count as a repeat.
    WidgetSettings::saveBusyMap({});
    SteppedClock clock(QDateTime::currentDateTimeUtc());
    Clock::setCurrent(&clock);
    // A failing QVERIFY returns from the function early, and the guard still removes the pointer
    // to the local clock. It is declared after the clock, so it runs before the clock is
    // destroyed.
    const auto restoreClock = qScopeGuard([] { Clock::setCurrent(nullptr); });

    WidgetEntry entry;
    entry.setEntry(fixtureEntry({"lock", "windowVentilate"}));
    WidgetEntry other; // another widget window's entry
    other.setEntry(fixtureEntry({"lock", "windowVentilate"}));
    const auto widget = show(QStringLiteral("small"), &entry);
    QVERIFY(widget);
    QQuickItem* lock = widget->item(QStringLiteral("button-lock"));
    QVERIFY(lock);
    QCOMPARE(QQmlProperty::read(lock, "label").toString(), QStringLiteral("上锁"));
    const QString route = QStringLiteral("skyvane.lock");

    widget->click(lock);
    // Read straight after the click, without a retry, because the button has to turn busy before
    // the command gets its answer.
    QVERIFY(QQmlProperty::read(lock, "busy").toBool());
    QVERIFY(!QQmlProperty::read(widget->item(QStringLiteral("button-windowVentilate")), "busy").toBool());
    // Index 0 is "lock", the first button of the entry. This entry has no window, so its state can
    // only have come through what the process shares.
    QVERIFY(other.smallButtons()->isBusy(0));
    QVERIFY(WidgetSettings::busyMap().contains(QStringLiteral("lock")));
    // The command waits for the car now.
    QTRY_VERIFY(clock.pending() > 0);
    // The stepped clock stands still until advanced, so the command stays unfinished during the
    // checks that follow, with exactly one request sent.
    QCOMPARE(m_cloud->sim().recorded(route).size(), 1);

    QTRY_VERIFY(itemNamed(lock, QStringLiteral("buttonContent"))); // laid out
    const QImage shot = widget->grab();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widget-small-busy.png")));
    // The busy look: darker ground, "执行中" instead of the label.
    const QRectF area = sceneRect(lock);
    // The busy and idle greys are only 10 apart, so the tolerance is cut to 3: 227 to 233 here and
    // 237 to 243 for the idle button cannot be confused. Three pixels from the edge, the probe
    // meets the ground and not the text.
    QVERIFY(near(shot.pixel(QPointF(area.left() + 3, area.center().y()).toPoint()), QColor(230, 230, 230), 3));
    const QRectF idle = sceneRect(widget->item(QStringLiteral("button-windowVentilate")));
    QVERIFY(near(shot.pixel(QPointF(idle.left() + 3, idle.center().y()).toPoint()), QColor(240, 240, 240), 3));
    bool busyText = false;
    // Only visible content counts, so a hidden item that already holds the busy text cannot
    // satisfy the check.
    for (QQuickItem* content : itemsNamed(lock, QStringLiteral("buttonContent"))) {
        for (QQuickItem* child : content->childItems())
            busyText = busyText || (content->isVisible() && child->property("text").toString() == u"执行中");
    }
    QVERIFY(busyText);

    // Taps while it runs are ignored, in this window and in another.
    widget->click(lock);
    widget->click(lock);
    // Goes straight to the second entry without a click, so the repeat must be refused below the
    // view as well.
    other.press(QStringLiteral("lock"));
    // Gives a wrongly accepted press time to reach the fake cloud; counting at once could miss it.
    QTest::qWait(100);
    QCOMPARE(m_cloud->sim().recorded(route).size(), 1);

    // Time goes on until the command has ended.
    const auto runToEnd = [&] {
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                // QTRY evaluates its expression again on every attempt, so each poll moves the
                // clock on by 2 seconds. Small steps with the event loop running in between let
                // the command arm its next wait before time moves again.
                clock.advance(2s);
                return !QQmlProperty::read(lock, "busy").toBool();
            }(),
            30000);
    };
    runToEnd();
    // Still one request after the end: the ignored taps were dropped, not queued for later.
    QCOMPARE(m_cloud->sim().recorded(route).size(), 1);
    QVERIFY(!WidgetSettings::busyMap().contains(QStringLiteral("lock")));
    QVERIFY(!other.smallButtons()->isBusy(0));

    // Once it has ended the button runs again.
    widget->click(lock);
    QVERIFY(QQmlProperty::read(lock, "busy").toBool());
    runToEnd();
    // The total grows from 1 to 2, so the second run sent exactly one request of its own.
    QCOMPARE(m_cloud->sim().recorded(route).size(), 2);
}

// The test class is declared in a source file, so the moc output has to be included after it for
// its slots and meta-object to be built.
QTEST_MAIN(WidgetViewsTest)
#include "test_widgetviews.moc"
