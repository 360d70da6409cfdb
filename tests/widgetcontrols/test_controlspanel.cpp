/*
 * Draws the controls panel in a real window and judges it by its pixels, then taps the lock tile
 * and follows the command through. The test stores a snapshot in the suite, builds the
 * WidgetControls model on it and hands the model to the QML panel. Tiles are found by object name,
 * their scene rectangles are turned into image pixels, and the pixels near an expected colour are
 * counted. The tap goes from the window through the model to the fake cloud, and the changed
 * snapshot comes back as an unlocked tile.
 */
#include "controls/widgetcontrols.h"

#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"

#include "widgetclient/widgetclienttestsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <functional>
#include <memory>

// Static QML plugins have to be imported by name, or the engine does not find their modules when
// the panel loads.
Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)

using namespace widgetclienttest;

namespace {

const QColor kMint = QColor::fromRgbF(0.12f, 0.62f, 0.35f);
const QColor kInk = QColor::fromRgbF(0.09f, 0.09f, 0.10f);

// `color` drawn at `opacity` over white.
QColor overWhite(const QColor& color, double opacity)
{
    // Opacity 1 gives the colour itself and 0 gives white. Ink at 0.06 comes to about 241 in each
    // channel, and mint at 0.4 to about (165, 216, 189).
    const auto mix = [opacity](int c) { return int(std::lround(255 - opacity * (255 - c))); };
    return QColor(mix(color.red()), mix(color.green()), mix(color.blue()));
}

bool near(QRgb pixel, const QColor& expected, int tolerance)
{
    // Each channel has to be within the tolerance on its own; alpha is not compared.
    return qAbs(qRed(pixel) - expected.red()) <= tolerance && qAbs(qGreen(pixel) - expected.green()) <= tolerance
        && qAbs(qBlue(pixel) - expected.blue()) <= tolerance;
}

// How many pixels of an area of the shot are near a colour.
int countNear(const QImage& shot, const QRect& area, const QColor& expected, int tolerance = 8)
{
    int count = 0;
    // Clipped to the image because pixel() needs coordinates inside it. An area wholly outside
    // counts 0. bottom() and right() are the last pixels inside, hence the <= in the loops.
    const QRect pixels = area & shot.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += near(shot.pixel(x, y), expected, tolerance) ? 1 : 0;
    return count;
}

QQuickItem* findItem(QQuickItem* parent, const QString& name)
{
    // Follows the visual tree depth first and returns the first match; it does not test the item
    // it starts from. QObject ownership plays no part, so delegates are found wherever they are
    // drawn.
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == name)
            return child;
        if (QQuickItem* found = findItem(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// The controls window's tiles, drawn under the test display against the fake cloud.
class ControlsPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void tilesAndTap();

private:
    QRect tileRect(int row) const;
    QImage shot(const QString& name) const;

    QTemporaryDir m_root;
    std::unique_ptr<Cloud> m_cloud;
    std::unique_ptr<WidgetControls> m_controls;
    std::unique_ptr<QQuickView> m_view;
};

void ControlsPanelTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // A fixed font with Chinese glyphs keeps the symbol and text pixels from depending on the
    // desktop's default font.
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    useLocalSettings(m_root.path(), QStringLiteral("test-controlspanel-%1").arg(QCoreApplication::applicationPid()));
    // The cloud comes before the record, which is made from its account.
    m_cloud = std::make_unique<Cloud>();
    storeRecord(demoRecord(m_cloud->account, QStringLiteral("skyvane")));
}

void ControlsPanelTest::cleanupTestCase()
{
    // The view goes first because its QML holds a plain pointer to the controls. The cloud goes
    // last, after everything that may still talk to it.
    m_view.reset();
    m_controls.reset();
    storeRecord({});
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    m_cloud.reset();
}

QRect ControlsPanelTest::tileRect(int row) const
{
    QQuickItem* tile = findItem(m_view->rootObject(), QStringLiteral("controlTile%1").arg(row));
    if (!tile)
        return {};
    // Scene coordinates are logical, but the grabbed image has device pixels: at a ratio of 2, a
    // tile at x 10 begins at pixel 20. toAlignedRect then widens the result to whole pixels.
    const qreal scale = m_view->devicePixelRatio();
    const QRectF rect = tile->mapRectToScene(QRectF(0, 0, tile->width(), tile->height()));
    return QRectF(rect.topLeft() * scale, rect.size() * scale).toAlignedRect();
}

QImage ControlsPanelTest::shot(const QString& name) const
{
    const QImage image = m_view->grabWindow();
    const QString dir = QStringLiteral(TOVREN_ARTIFACT_DIR);
    QDir().mkpath(dir);
    image.save(dir + QStringLiteral("/controlspanel-%1.png").arg(name));
    return image;
}

void ControlsPanelTest::tilesAndTap()
{
    // Lock and A/C on, the rest off.
    const QJsonObject snapshot{
        {"carName", "小蓝"},          {"plate", "沪A12345"},      {"oilSurplus", "50"},    {"mileageSurplus", "400"},
        {"odometer", "1200"},         {"airState", "0"},          {"doorLock", "0"},       {"engineState", "0"},
        {"sunroofOperateState", "2"}, {"dSeatHeatingState", "0"}, {"windowsClosed", true}, {"online", true},
        {"updatedAt", 1700000000.5},
    };
    // Stored before the model is made, so its first reading finds it. The codes run opposite ways:
    // "0" means on for doorLock and airState, but off for engineState.
    QVERIFY(Defaults::suite(QString::fromLatin1(kAppGroup))
                ->setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(snapshot).toJson()));

    m_controls = std::make_unique<WidgetControls>();
    m_view = std::make_unique<QQuickView>();
    m_view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    // Has to come before setSource, which creates the root item with these properties.
    m_view->setInitialProperties({{QStringLiteral("controls"), QVariant::fromValue(m_controls.get())}});
    m_view->setResizeMode(QQuickView::SizeViewToRootObject);
    m_view->setColor(QColor(40, 42, 48)); // the panel's corners show on a dark desktop
    m_view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Controls/ControlsPanel.qml")));
    QVERIFY2(m_view->status() == QQuickView::Ready, qPrintable(QDebug::toString(m_view->errors())));
    QQuickItem* root = m_view->rootObject();
    QVERIFY(root);
    // Five tiles by two, and the panel as large as it says.
    QCOMPARE(QSizeF(root->width(), root->height()), QSizeF(root->implicitWidth(), root->implicitHeight()));
    // Five by two equal cells are about 2.5 times as wide as high; four columns in three rows
    // would be only 1.33.
    QVERIFY(root->implicitWidth() > 2.2 * root->implicitHeight());
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get(), 30000));

    const int lock = 0;
    const int air = 1;
    const int engine = 2;
    const int find = 3;
    // Tile 5 begins the second line. bottom() is the last pixel inside, so with tile 0 at top 16
    // and 80 high, the next line starts at 95 + 1 + 10 = 106 at a ratio of 1.
    QCOMPARE(tileRect(5).top(), tileRect(lock).bottom() + 1 + 10 * int(m_view->devicePixelRatio()));
    QCOMPARE(tileRect(engine).top(), tileRect(lock).top());

    QImage image = shot(QStringLiteral("idle"));
    // Leaves out 4 pixels on every side, so that blended edges do not enter the counts.
    const auto area = [](const QRect& tile) { return tile.adjusted(4, 4, -4, -4); };
    const int tileArea = area(tileRect(lock)).width() * area(tileRect(lock)).height();
    // On toggles are mint with white symbol and text; off toggles and buttons are light
    // with ink symbol and text.
    for (int row : {lock, air}) {
        // Symbol and text cover part of the tile, so the background has to fill more than half,
        // not all of it.
        QVERIFY2(countNear(image, area(tileRect(row)), kMint) > tileArea / 2, qPrintable(QString::number(row)));
        QVERIFY(countNear(image, area(tileRect(row)), Qt::white, 30) > 20);
    }
    for (int row : {engine, find, 9}) {
        // The wide tolerance makes this check stricter: not even a colour roughly like mint may
        // appear.
        QCOMPARE(countNear(image, area(tileRect(row)), kMint, 30), 0);
        // The narrow tolerance tells the tile's 241 from plain white, which is 14 away.
        QVERIFY2(countNear(image, area(tileRect(row)), overWhite(kInk, 0.06), 3) > tileArea / 2,
                 qPrintable(QString::number(row)));
        QVERIFY(countNear(image, area(tileRect(row)), kInk, 30) > 20);
    }

    // A tap on the lock runs the unlock; while it runs the tile is dimmed.
    const QPoint centre = tileRect(lock).center() / m_view->devicePixelRatio();
    // Mouse positions are logical, which is why the centre was divided by the pixel ratio that
    // tileRect had applied.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(m_controls->isRunning(lock));
    // Gives the panel time to draw the dimmed tile before the shot.
    QTest::qWait(100);
    image = shot(QStringLiteral("running"));
    QVERIFY(m_controls->isRunning(lock)); // the shot shows the running command
    QCOMPARE(countNear(image, area(tileRect(lock)), kMint), 0);
    QVERIFY(countNear(image, area(tileRect(lock)), overWhite(kMint, 0.4)) > tileArea / 2);
    // The A/C tile keeps its full mint: only the tile whose command runs is dimmed.
    QVERIFY(countNear(image, area(tileRect(air)), kMint) > tileArea / 2);
    // Taps while it runs are ignored.
    QTest::mouseClick(m_view.get(), Qt::LeftButton, Qt::NoModifier, centre);

    QTRY_VERIFY_WITH_TIMEOUT(!m_controls->isRunning(lock), 30000);
    // One recorded command after two clicks shows that the second was dropped and not queued.
    QCOMPARE(m_cloud->sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    // The stored snapshot now says unlocked: the tile turns off.
    QTRY_COMPARE(m_controls->value(lock), false);
    // The model has changed by now, but the window still needs a moment to draw it.
    QTest::qWait(100);
    image = shot(QStringLiteral("unlocked"));
    QCOMPARE(countNear(image, area(tileRect(lock)), kMint, 30), 0);
    QVERIFY(countNear(image, area(tileRect(lock)), overWhite(kInk, 0.06), 3) > tileArea / 2);
}

QTEST_MAIN(ControlsPanelTest)
#include "test_controlspanel.moc"
