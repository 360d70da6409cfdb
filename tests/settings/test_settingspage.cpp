/*
 * Exercises the settings page and the functions and models behind it, with the stored settings,
 * the keychain scope and the cloud profile all pointed at test places. Functions that only compute
 * are called directly; page tests store a setting, let the event loop run and read the page's
 * property; the reorder tests drive one model through lift, drag and end. Many tests are pairs, a
 * data slot listing the rows and a slot that fetches one row and checks it. The settings, the
 * storage folders and the keychain are shared by the whole process, so initTestCase has to
 * redirect them before anything reads them, and init clears the stored settings before each row
 * runs.
 */
#include "settings/reordermodel.h"
#include "settings/settingspage.h"
#include "settings/settingsrows.h"
#include "settings/sheetkind.h"

#include "appearance/appearance.h"
#include "cloud/controlpin.h"
#include "cloudcore/channelforms.h"
#include "cloudsim/testprofile.h"
#include "core/shellnavigator.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "preferences/settings.h"
#include "store/appstore.h"
#include "support/storedsettings.h"

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The settings page's rules without a display: the sheets' names, the rows' and
// tiles' values over stored settings, the light cycle, the model-cache texts, the
// checkmark colour and what the page reads when it is shown.
class SettingsPageTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls these three by name: initTestCase once before the first test, init before
    // every test and again before each data row, cleanupTestCase once after the last.
    void initTestCase();
    void init();
    void cleanupTestCase();

    // The tests run in the order declared here. A slot ending in _data only fills the table for
    // the test of the same name, which then runs once per row.
    void sheetKinds_data();
    void sheetKinds();
    void unknownSheetKinds();
    void rowValues_data();
    void rowValues();
    void tileValues_data();
    void tileValues();
    void lightCycle_data();
    void lightCycle();
    void percentRounding_data();
    void percentRounding();
    void modelTexts_data();
    void modelTexts();
    void notifyRow_data();
    void notifyRow();
    void checkmark_data();
    void checkmark();
    void loadOnAppear();
    void unsavedChangeIsTold_data();
    void unsavedChangeIsTold();
    void customColor();
    void scaleSlider_data();
    void scaleSlider();
    void pinFormat_data();
    void pinFormat();
    void reorder_data();
    void reorder();
    void reorderOneLiftAtATime();
    void reorderKeepsUnknownAndRepeatedIds();

private:
    // Parent of the config and data folders that initTestCase sets. It is removed with everything
    // in it when the test object goes.
    QTemporaryDir m_root;
    // The environment variable set in initTestCase names a file in this folder, so the folder has
    // to last as long as the test object does.
    QTemporaryDir m_profileDir;
};

// A failed QVERIFY here makes Qt Test skip all the tests, so none of them runs against places that
// were only partly redirected.
void SettingsPageTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    const TestProfile profile = TestProfile::generate(1);
    QVERIFY(profile.writeTo(m_profileDir.path()));
    // Set before a test makes a page or a store, so that whatever looks up the profile in this
    // process finds the generated one.
    qputenv("TOVREN_CLOUD_PROFILE",
            m_profileDir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    // The process id in the scope keeps two runs at the same time from reading or deleting each
    // other's entries.
    Keychain::setScope(QStringLiteral("test-settingspage-%1").arg(QCoreApplication::applicationPid()));
}

void SettingsPageTest::init()
{
    // Data rows rely on this: a row that stores nothing expects the default, and would otherwise
    // read what the row before it stored.
    storedsettings::clear();
    // Anything the clearing posted to the event loop is delivered now, before the test makes its
    // page and its signal spies.
    QCoreApplication::processEvents();
}

// loadOnAppear saves a PIN and deletes it itself, but a check that fails in between returns early.
// This runs all the same, so no PIN outlives the run.
void SettingsPageTest::cleanupTestCase()
{
    deleteControlPin(Keychain::Prompt::never);
}

// The table is also a check on the enum. Each row's kind must equal its position, 0 for modelScale
// up to 16 for license, and the number of rows must equal SheetKind::count. A kind added, removed
// or moved in the enum therefore needs the same change here.
void SettingsPageTest::sheetKinds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("title");
    const struct {
        SheetKind::Kind kind;
        const char* raw;
        const char* title;
    } rows[] = {
        {SheetKind::ModelScale, "modelScale", "模型大小"},
        {SheetKind::Paint, "paint", "车身颜色"},
        {SheetKind::Interior, "interior", "内饰颜色"},
        {SheetKind::Ambient, "ambient", "氛围灯颜色"},
        {SheetKind::Rim, "rim", "轮毂颜色"},
        {SheetKind::Plate, "plate", "车牌号码"},
        {SheetKind::Pin, "pin", "车控密码"},
        {SheetKind::Background, "background", "App 背景色"},
        {SheetKind::Amap, "amap", "高德地图"},
        {SheetKind::Notify, "notify", "通知"},
        {SheetKind::CarName, "carName", "自定义车名"},
        {SheetKind::Shortcuts, "shortcuts", "快捷指令"},
        {SheetKind::WidgetButtons, "widgetButtons", "小组件按钮"},
        {SheetKind::WidgetData, "widgetData", "组件数据"},
        {SheetKind::CarPose, "carPose", "车模姿态"},
        {SheetKind::ModelCache, "modelCache", "模型缓存"},
        {SheetKind::License, "license", "素材授权"},
    };
    for (int i = 0; i < int(std::size(rows)); ++i) {
        QCOMPARE(int(rows[i].kind), i); // declaration order
        // The raw names are plain ASCII, so Latin-1 reads them; the Chinese titles are UTF-8.
        QTest::newRow(rows[i].raw) << int(rows[i].kind) << QString::fromLatin1(rows[i].raw)
                                   << QString::fromUtf8(rows[i].title);
    }
    QCOMPARE(int(std::size(rows)), SheetKind::count);
}

// Checks the raw name in both directions, then the page. Opening and closing must each emit
// activeSheetChanged once, which makes the two signals counted at the end; -1 means no sheet is
// open.
void SettingsPageTest::sheetKinds()
{
    QFETCH(int, kind);
    QFETCH(QString, raw);
    QFETCH(QString, title);
    const auto sheet = static_cast<SheetKind::Kind>(kind);
    QCOMPARE(SheetKind::rawValue(sheet), raw);
    QCOMPARE(SheetKind::fromRawValue(raw), std::optional(sheet));
    QCOMPARE(SheetKind::title(sheet), title);

    // Opening a sheet names it; the title follows.
    ShellNavigator navigator;
    // The navigator is put on the settings page before the page is given it. It is also declared
    // first, so it is destroyed after the page that points to it.
    navigator.go(ShellPage::Settings);
    SettingsPage page;
    page.setNavigator(&navigator);
    QSignalSpy changed(&page, &SettingsPage::activeSheetChanged);
    page.setActiveSheet(kind);
    QCOMPARE(page.activeSheet(), kind);
    QCOMPARE(page.activeSheetTitle(), title);
    page.setActiveSheet(-1);
    QCOMPARE(page.activeSheet(), -1);
    QCOMPARE(changed.count(), 2);
}

void SettingsPageTest::unknownSheetKinds()
{
    // Raw names match exactly: a different case, a trailing space or a final line feed is enough
    // to make the name unknown.
    for (const char* text : {"", "ModelScale", "modelscale", "modelScale ", "none", "license\n"})
        QCOMPARE(SheetKind::fromRawValue(QString::fromLatin1(text)), std::nullopt);
    // A number that is no kind closes the sheet.
    ShellNavigator navigator;
    navigator.go(ShellPage::Settings);
    SettingsPage page;
    page.setNavigator(&navigator);
    // A real sheet is opened first, so that the -1 read afterwards shows a sheet being closed and
    // not merely the page's starting state. SheetKind::count, 17, is the first number past the
    // last kind.
    page.setActiveSheet(SheetKind::Pin);
    page.setActiveSheet(SheetKind::count);
    QCOMPARE(page.activeSheet(), -1);
    QCOMPARE(page.activeSheetTitle(), QString());
}

// Each row gives a setting, the value stored under it, the page property to read and the text
// expected. An invalid variant means nothing is stored, and an empty setting name marks a row
// value read before loadOnAppear has been called.
void SettingsPageTest::rowValues_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("row");
    QTest::addColumn<QString>("value");
    const QVariant none;
    QTest::newRow("plate default") << QByteArray("plateNumber") << none << QByteArray("plateRowValue") << "账号车牌";
    QTest::newRow("plate set") << QByteArray("plateNumber") << QVariant("鲁A·12345") << QByteArray("plateRowValue")
                               << "鲁A·12345";
    // Spaces are kept as a plate and shown as they are; only an empty text, as in the next row,
    // falls back to the default wording.
    QTest::newRow("plate of spaces") << QByteArray("plateNumber") << QVariant("  ") << QByteArray("plateRowValue")
                                     << "  ";
    QTest::newRow("plate empty") << QByteArray("plateNumber") << QVariant("") << QByteArray("plateRowValue")
                                 << "账号车牌";
    QTest::newRow("car name default") << QByteArray("customCarName") << none << QByteArray("carNameRowValue")
                                      << "使用车辆车名";
    QTest::newRow("car name of spaces") << QByteArray("customCarName") << QVariant(" ") << QByteArray("carNameRowValue")
                                        << " ";
    QTest::newRow("background default") << QByteArray("bgChoice") << none << QByteArray("backgroundRowValue") << "石墨";
    QTest::newRow("background custom") << QByteArray("bgChoice") << QVariant("custom")
                                       << QByteArray("backgroundRowValue") << "自定义";
    QTest::newRow("background sky") << QByteArray("bgChoice") << QVariant("sky") << QByteArray("backgroundRowValue")
                                    << "晴空";
    // A name that is no background reads as the default, graphite.
    QTest::newRow("background unknown") << QByteArray("bgChoice") << QVariant("ocean")
                                        << QByteArray("backgroundRowValue") << "石墨";
    QTest::newRow("amap default") << QByteArray("amapKey") << none << QByteArray("amapRowValue") << "未填写";
    QTest::newRow("amap set") << QByteArray("amapKey") << QVariant("k") << QByteArray("amapRowValue") << "已填写";
    QTest::newRow("pose default") << QByteArray("poseYaw") << none << QByteArray("carPoseRowValue") << "默认角度";
    // Any angle other than zero counts as customised, however small. A yaw of 360 is not folded
    // back to 0 and so counts as well, while a stored 0 reads as the default.
    QTest::newRow("pose pitch 0.0001") << QByteArray("posePitch") << QVariant(0.0001) << QByteArray("carPoseRowValue")
                                       << "已自定义";
    QTest::newRow("pose yaw 360") << QByteArray("poseYaw") << QVariant(360.0) << QByteArray("carPoseRowValue")
                                  << "已自定义";
    QTest::newRow("pose yaw 0 stored") << QByteArray("poseYaw") << QVariant(0.0) << QByteArray("carPoseRowValue")
                                       << "默认角度";
    QTest::newRow("pin before loading") << QByteArray() << none << QByteArray("pinRowValue") << "未保存";
    QTest::newRow("notify before loading")
        << QByteArray() << none << QByteArray("notifyRowValue") << "结果通知 开 / 系统 未询问";
    QTest::newRow("shortcuts") << QByteArray() << none << QByteArray("shortcutsRowValue") << "22 个动作";
    // Before loading, the buttons row counts 0 but the data row already says 4, the same as after
    // loading. Of these two, only the buttons row can show that the selections have arrived.
    QTest::newRow("buttons before loading") << QByteArray() << none << QByteArray("widgetButtonsRowValue") << "0 个";
    QTest::newRow("data before loading") << QByteArray() << none << QByteArray("widgetDataRowValue") << "4 项";
}

void SettingsPageTest::rowValues()
{
    QFETCH(QByteArray, setting);
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, row);
    QFETCH(QString, value);
    SettingsPage page;
    // The page is made before the value is stored, so the property read below shows that the row
    // follows a change and not only its state at construction.
    QSignalSpy rows(&page, &SettingsPage::rowsChanged);
    if (!setting.isEmpty() && stored.isValid()) {
        storedsettings::store(setting, stored);
        QCoreApplication::processEvents();
    }
    QCOMPARE(page.property(row.constData()).toString(), value);
    // A row follows its setting without the page being made again.
    if (setting == "plateNumber" && stored.isValid()) {
        // The storing above may already have emitted rowsChanged. Clearing the spy leaves only the
        // signals caused by setPlateNumber to be counted.
        rows.clear();
        QVERIFY(Settings::instance().setPlateNumber(QStringLiteral("X")));
        QVERIFY(rows.count() >= 1);
        QCOMPARE(page.plateRowValue(), QStringLiteral("X"));
    }
}

// Shaped like rowValues_data, for the tiles. Choice names are matched with their case, so "Wine"
// and "Gunmetal" are unknown and read as the defaults, just as "gold" and "blue" do.
void SettingsPageTest::tileValues_data()
{
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QByteArray>("tile");
    QTest::addColumn<QString>("value");
    const QVariant none;
    QTest::newRow("scale default") << QByteArray("modelScale") << none << QByteArray("scaleTileValue") << "125%";
    QTest::newRow("scale 0.85") << QByteArray("modelScale") << QVariant(0.85) << QByteArray("scaleTileValue") << "85%";
    QTest::newRow("scale 1.0") << QByteArray("modelScale") << QVariant(1.0) << QByteArray("scaleTileValue") << "100%";
    QTest::newRow("paint default") << QByteArray("paintChoice") << none << QByteArray("paintTileValue") << "钻石银";
    QTest::newRow("paint pearlWhite") << QByteArray("paintChoice") << QVariant("pearlWhite")
                                      << QByteArray("paintTileValue") << "珍珠白";
    QTest::newRow("paint gold") << QByteArray("paintChoice") << QVariant("gold") << QByteArray("paintTileValue")
                                << "钻石银";
    QTest::newRow("interior wine") << QByteArray("interiorTint") << QVariant("wine") << QByteArray("interiorTileValue")
                                   << "酒红";
    QTest::newRow("interior unknown") << QByteArray("interiorTint") << QVariant("Wine")
                                      << QByteArray("interiorTileValue") << "原色";
    QTest::newRow("ambient violet") << QByteArray("ambientColor") << QVariant("violet")
                                    << QByteArray("ambientTileValue") << "紫罗兰";
    QTest::newRow("ambient unknown") << QByteArray("ambientColor") << QVariant("blue") << QByteArray("ambientTileValue")
                                     << "关";
    QTest::newRow("rim gunmetal") << QByteArray("rimColor") << QVariant("gunmetal") << QByteArray("rimTileValue")
                                  << "枪灰";
    QTest::newRow("rim Gunmetal") << QByteArray("rimColor") << QVariant("Gunmetal") << QByteArray("rimTileValue")
                                  << "亮银";
    QTest::newRow("lights default") << QByteArray("lightCount") << none << QByteArray("lightTileValue") << "3 盏";
}

void SettingsPageTest::tileValues()
{
    QFETCH(QByteArray, setting);
    QFETCH(QVariant, stored);
    QFETCH(QByteArray, tile);
    QFETCH(QString, value);
    SettingsPage page;
    // Rows for a default pass an invalid variant here, which leaves the setting without a stored
    // value.
    storedsettings::store(setting, stored);
    // The page is already there, so the event loop is run to let the change reach it before the
    // tile is read.
    QCoreApplication::processEvents();
    QCOMPARE(page.property(tile.constData()).toString(), value);
}

// The expected values follow stored % 5 + 1. The default 3 gives 4, 5 wraps round to 1, and
// numbers outside 1 to 5 come back into range: 0 gives 1, and 7 gives 7 % 5 + 1 = 3.
void SettingsPageTest::lightCycle_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<int>("next");
    QTest::newRow("default 3") << QVariant() << 4;
    QTest::newRow("4") << QVariant(4) << 5;
    QTest::newRow("5") << QVariant(5) << 1;
    QTest::newRow("1") << QVariant(1) << 2;
    QTest::newRow("0") << QVariant(0) << 1;
    QTest::newRow("7") << QVariant(7) << 3;
}

void SettingsPageTest::lightCycle()
{
    QFETCH(QVariant, stored);
    QFETCH(int, next);
    // Stored before the page and the spy are made, so that the single tilesChanged expected below
    // belongs to the cycling step.
    storedsettings::store("lightCount", stored);
    SettingsPage page;
    QSignalSpy tiles(&page, &SettingsPage::tilesChanged);
    page.cycleLightCount();
    // The new count has to agree in three places: the typed setting, the raw stored value and the
    // tile's text.
    QCOMPARE(Settings::instance().lightCount(), next);
    QCOMPARE(storedsettings::stored("lightCount").toInt(), next);
    QCOMPARE(page.lightTileValue(), QString::number(next) + QStringLiteral(" 盏"));
    QCOMPARE(tiles.count(), 1);
}

// Halves round up: 0.005 is 0.5% and reads 1%, 0.995 is 99.5% and reads 100%. The 1.15 row guards
// against cutting off the fraction, because 1.15 * 100 comes out just below 115 in a double and
// would read 114%.
void SettingsPageTest::percentRounding_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << 0.0 << "0%";
    QTest::newRow("0.005") << 0.005 << "1%";
    QTest::newRow("0.456") << 0.456 << "46%";
    QTest::newRow("0.994") << 0.994 << "99%";
    QTest::newRow("0.995") << 0.995 << "100%";
    QTest::newRow("1.25") << 1.25 << "125%";
    QTest::newRow("0.85") << 0.85 << "85%";
    QTest::newRow("1.15") << 1.15 << "115%";
}

void SettingsPageTest::percentRounding()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(SettingsRows::percentText(value), text);
}

void SettingsPageTest::modelTexts_data()
{
    QTest::addColumn<ModelStore::Phase>("phase");
    QTest::addColumn<double>("progress");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("ready") << ModelStore::Phase::Ready << 0.0 << "已下载"
                           << "已下载 · 11 MB";
    QTest::newRow("downloading 0.456") << ModelStore::Phase::Downloading << 0.456 << "下载中 46%"
                                       << "下载中 46%";
    QTest::newRow("downloading 0.005") << ModelStore::Phase::Downloading << 0.005 << "下载中 1%"
                                       << "下载中 1%";
    QTest::newRow("downloading 0.995") << ModelStore::Phase::Downloading << 0.995 << "下载中 100%"
                                       << "下载中 100%";
    QTest::newRow("failed") << ModelStore::Phase::Failed << 0.0 << "下载失败"
                            << "下载失败：HTTP 404";
    QTest::newRow("missing") << ModelStore::Phase::Missing << 0.0 << "未下载"
                             << "未下载（约 11 MB）";
}

void SettingsPageTest::modelTexts()
{
    QFETCH(ModelStore::Phase, phase);
    QFETCH(double, progress);
    QFETCH(QString, row);
    QFETCH(QString, sheet);
    QCOMPARE(SettingsRows::modelCacheValue(phase, progress), row);
    // The error and the size are passed for every phase, so the expected texts also show where
    // each is used: the error only after a failure, the size only when the model is ready or
    // missing, and neither during a download.
    QCOMPARE(SettingsRows::modelPhaseText(phase, progress, QStringLiteral("HTTP 404"), QStringLiteral("11 MB")), sheet);
}

void SettingsPageTest::notifyRow_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<NotificationPermission::Status>("status");
    QTest::addColumn<QString>("value");
    QTest::newRow("on, not asked") << true << NotificationPermission::NotDetermined << "结果通知 开 / 系统 未询问";
    QTest::newRow("off, allowed") << false << NotificationPermission::Authorized << "结果通知 关 / 系统 已允许";
    QTest::newRow("on, denied") << true << NotificationPermission::Denied << "结果通知 开 / 系统 未允许";
    // A number outside the enum has to read as not asked yet, the same as NotDetermined.
    QTest::newRow("no such status") << true << NotificationPermission::Status(7) << "结果通知 开 / 系统 未询问";
}

void SettingsPageTest::notifyRow()
{
    QFETCH(bool, enabled);
    QFETCH(NotificationPermission::Status, status);
    QFETCH(QString, value);
    QCOMPARE(SettingsRows::notifyValue(enabled, status), value);
}

// True means a dark checkmark, expected on the light swatches, and false a light one on the dark
// swatches. Silver, apricot and the custom swatch count as light, stone and gunmetal as dark.
void SettingsPageTest::checkmark_data()
{
    QTest::addColumn<QColor>("swatch");
    QTest::addColumn<bool>("dark");
    QTest::newRow("玛瑙红") << swatchColor(PaintChoice::agateRed).toQColor() << false;
    QTest::newRow("珍珠白") << swatchColor(PaintChoice::pearlWhite).toQColor() << true;
    QTest::newRow("钻石银") << swatchColor(PaintChoice::silver).toQColor() << true;
    QTest::newRow("石墨黑") << swatchColor(PaintChoice::graphiteBlack).toQColor() << false;
    QTest::newRow("冰蓝") << swatchColor(AmbientColor::iceBlue).toQColor() << true;
    QTest::newRow("枪灰") << swatchColor(RimColor::gunmetal).toQColor() << false;
    QTest::newRow("纯白") << swatchColor(BgChoice::white).toQColor() << true;
    QTest::newRow("custom") << swatchColor(BgChoice::custom).toQColor() << true;
    QTest::newRow("杏色") << swatchColor(BgChoice::apricot).toQColor() << true;
    QTest::newRow("岩灰") << swatchColor(BgChoice::stone).toQColor() << false;
}

void SettingsPageTest::checkmark()
{
    QFETCH(QColor, swatch);
    QFETCH(bool, dark);
    QCOMPARE(checkmarkIsDark(RgbColor::fromQColor(swatch)), dark);
}

// Shown, the page reads the saved PIN and the widget selections on the keychain's
// worker: the rows change once the answers are in.
void SettingsPageTest::loadOnAppear()
{
    QVERIFY(saveControlPin(QStringLiteral("2468"), Keychain::Prompt::never));
    // The store is declared before the page that is given it, so it is destroyed after it.
    AppStore store;
    SettingsPage page;
    page.setStore(&store);
    // The spy is in place before loading starts, so the signal cannot be missed.
    QSignalSpy loaded(&page, &SettingsPage::loadedChanged);
    page.loadOnAppear();
    QCOMPARE(page.loaded(), false); // nothing is waited for
    QVERIFY(loaded.wait(5000));
    QCOMPARE(page.pinRowValue(), QStringLiteral("已保存"));
    // The count goes from 0 to the four default buttons, which shows that the widget selections
    // were read along with the PIN.
    QCOMPARE(page.widgetButtonsRowValue(), QStringLiteral("4 个"));
    QCOMPARE(page.widgetDataRowValue(), QStringLiteral("4 项"));
    QCOMPARE(page.notifications()->notifyEnabled(), true);

    deleteControlPin(Keychain::Prompt::never);
    // Calling it again reads the PIN again. The page counts as loaded since the first pass, so the
    // test waits for the row's text instead of the loaded flag.
    page.loadOnAppear();
    QTRY_COMPARE(page.pinRowValue(), QStringLiteral("未保存"));
}

void SettingsPageTest::unsavedChangeIsTold_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("notification switch") << QStringLiteral("notify");
    QTest::newRow("widget buttons") << QStringLiteral("buttons");
    QTest::newRow("widget data") << QStringLiteral("data");
}

// A change the app group did not take (a full disk) is told to the owner as a setting
// that was not saved, and the page then shows what is stored.
void SettingsPageTest::unsavedChangeIsTold()
{
    QFETCH(QString, change);
    SettingsPage page;
    // The lists must be loaded before storage is made to fail: the button list is empty until
    // then, and the test below takes its first entry.
    page.loadOnAppear();
    QTRY_VERIFY(page.loaded());
    const QString blocker = storedsettings::unusableFolder(m_root);
    QVERIFY(!blocker.isEmpty());
    // Only the data folder is replaced by the unusable one; the config folder stays as it was.
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), blocker);
    // A failed check returns from the function at once. The guard puts the data folder back on
    // that path too, or the tests that follow would write to the unusable one.
    const auto restore = qScopeGuard([this] {
        Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    });
    // The failure is reported by the process-wide Settings object, not by the page, so this one
    // spy serves all three kinds of change.
    QSignalSpy told(&Settings::instance(), &Settings::writeFailed);

    NotificationSheet& notifications = *page.notifications();
    WidgetListSheets& widgetLists = *page.widgetLists();
    if (change == u"notify") {
        notifications.setNotifyEnabled(!notifications.notifyEnabled());
    } else if (change == u"buttons") {
        const QStringList before = widgetLists.widgetButtonIDs();
        widgetLists.toggleWidgetButton(before.first());
        QCOMPARE(widgetLists.widgetButtonIDs(), before.mid(1)); // shown at once
    } else {
        const QStringList before = widgetLists.widgetDataIDs();
        widgetLists.toggleWidgetData(before.first());
        QCOMPARE(widgetLists.widgetDataIDs(), before.mid(1));
    }
    QTRY_COMPARE(told.size(), 1);
    QCOMPARE(told.first().first().toString(), Settings::writeFailedText());

    // A second page loads from the same storage while the data folder is still unusable. Once the
    // first page's three values agree with it, the change that was shown but not stored has been
    // taken back.
    SettingsPage fresh;
    fresh.loadOnAppear();
    QTRY_VERIFY(fresh.loaded());
    QTRY_COMPARE(notifications.notifyEnabled(), fresh.notifications()->notifyEnabled());
    QTRY_COMPARE(widgetLists.widgetButtonIDs(), fresh.widgetLists()->widgetButtonIDs());
    QTRY_COMPARE(widgetLists.widgetDataIDs(), fresh.widgetLists()->widgetDataIDs());
}

// The picker reads the stored hex (white when it is no colour); an accepted colour is
// stored as upper-case hex, then custom is chosen.
void SettingsPageTest::customColor()
{
    // Six hex digits are read as a colour; the five in the next line are not, and give white.
    QCOMPARE(AppearanceSheets::customColorOf(QStringLiteral("#8FB8DD")), QColor(0x8F, 0xB8, 0xDD));
    QCOMPARE(AppearanceSheets::customColorOf(QStringLiteral("#8FB8D")), QColor(Qt::white));
    // init cleared the settings, so an empty bgChoice here shows that reading a colour for the
    // picker stores nothing.
    QCOMPARE(storedsettings::stored("bgChoice"), QVariant());
    // Red is 0x0a, so the stored text also has to keep the leading zero: #0ABCDE.
    AppearanceSheets::acceptCustomColor(QColor(0x0a, 0xbc, 0xde));
    QCOMPARE(storedsettings::stored("bgCustomHex").toString(), QStringLiteral("#0ABCDE"));
    QCOMPARE(storedsettings::stored("bgChoice").toString(), QStringLiteral("custom"));
}

void SettingsPageTest::scaleSlider_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("scale");
    QTest::newRow("start") << 0.0 << 0.85;
    QTest::newRow("end") << 1.0 << 1.25;
    QTest::newRow("before the start") << -0.5 << 0.85;
    QTest::newRow("past the end") << 3.0 << 1.25;
    QTest::newRow("middle") << 0.5 << 1.05;
    QTest::newRow("just under half a step") << 0.06 << 0.85;
    QTest::newRow("just over half a step") << 0.07 << 0.9;
    QTest::newRow("3/8: 1.0") << 0.375 << 1.0;
}

// The slider moves in 5% steps between 85% and 125%, and what it stores reads as shown.
void SettingsPageTest::scaleSlider()
{
    QFETCH(double, fraction);
    QFETCH(double, scale);
    const double value = ModelSheets::scaleAt(fraction);
    QCOMPARE(value, scale);
    // The value may differ from the expected scale by a tiny floating-point error; the percentage
    // shown must still be the same whole number.
    QCOMPARE(SettingsRows::percentText(value), QString::number(qRound(scale * 100)) + QLatin1Char('%'));
}

// A PIN is four to eight ASCII digits and nothing else. Spaces are not trimmed, and the final line
// feed has its own row because a pattern ending in $ can match just before one.
void SettingsPageTest::pinFormat_data()
{
    QTest::addColumn<QString>("pin");
    QTest::addColumn<bool>("wellFormed");
    QTest::newRow("3 digits") << "123" << false;
    QTest::newRow("4 digits") << "1234" << true;
    QTest::newRow("8 digits") << "12345678" << true;
    QTest::newRow("9 digits") << "123456789" << false;
    QTest::newRow("leading space") << " 1234" << false;
    QTest::newRow("trailing space") << "1234 " << false;
    QTest::newRow("final line feed") << "1234\n" << false;
    QTest::newRow("letter") << "12a4" << false;
    QTest::newRow("empty") << "" << false;
    // Digits of other scripts: the service takes ASCII digits alone.
    QTest::newRow("full-width digits") << QStringLiteral("１２３４") << false;
    // Four characters, so the length is right and only the one full-width digit can be the reason
    // for refusing it.
    QTest::newRow("a full-width digit among ASCII ones") << QStringLiteral("123４") << false;
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("١٢٣٤") << false;
    QTest::newRow("Devanagari digits") << QStringLiteral("१२३४५") << false;
}

void SettingsPageTest::pinFormat()
{
    QFETCH(QString, pin);
    QFETCH(bool, wellFormed);
    QCOMPARE(isWellFormedPin(pin), wellFormed);
}

// A row is 52 points high and changes place when half a row is crossed, so the index is the
// position / 52, rounded and held within the list. 26 gives index 1 and 25.9 gives 0; 78 is one
// and a half rows and gives 2; 1000 stops at the last index, 3. A drag that changes no place still
// commits once, when the row is put down.
void SettingsPageTest::reorder_data()
{
    // Drag positions of the first of four rows, in points; the list after each and the
    // number of commits by the end (each move, and the put-down).
    QTest::addColumn<QList<double>>("moves");
    QTest::addColumn<QStringList>("result");
    QTest::addColumn<int>("commits");
    QTest::newRow("78 pt: index 2") << QList<double>{78} << QStringList{"engine", "find", "lock", "air"} << 2;
    QTest::newRow("through each crossing")
        << QList<double>{26, 78} << QStringList{"engine", "find", "lock", "air"} << 3;
    QTest::newRow("beyond the end") << QList<double>{1000} << QStringList{"engine", "find", "air", "lock"} << 2;
    QTest::newRow("above the top") << QList<double>{-1000} << QStringList{"lock", "engine", "find", "air"} << 1;
    // The positions give the indices 1, 0, 1 and 0: four moves, and the put-down makes the fifth
    // commit.
    QTest::newRow("back and forth") << QList<double>{30, 20, 30, 25.9} << QStringList{"lock", "engine", "find", "air"}
                                    << 5;
    QTest::newRow("no move") << QList<double>{10, -10} << QStringList{"lock", "engine", "find", "air"} << 1;
}

void SettingsPageTest::reorder()
{
    QFETCH(QList<double>, moves);
    QFETCH(QStringList, result);
    QFETCH(int, commits);
    ReorderModel model;
    // Watches the model from before its first ids are set and reports a test failure when its
    // signals and its rows do not agree.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setIds({"lock", "engine", "find", "air"});
    QSignalSpy committed(&model, &ReorderModel::committed);
    QVERIFY(model.lift(QStringLiteral("lock")));
    for (double y : moves) {
        model.dragTo(QStringLiteral("lock"), y);
        // The row stays under the finger wherever its place in the list is.
        const int index = int(model.ids().indexOf(QStringLiteral("lock")));
        // Positions count from where the row was lifted, here index 0. When the row takes a new
        // place its offset is reduced by that distance: at 78 it stands at index 2, 104 points
        // down, so the offset is -26.
        QCOMPARE(model.dragOffset() + 52 * index, y);
    }
    model.end(QStringLiteral("lock"));
    QCOMPARE(model.ids(), result);
    QCOMPARE(committed.count(), commits);
    // The commit made by the put-down carries the final order, so a listener that keeps only the
    // last one has the right list.
    QCOMPARE(committed.last().first().toStringList(), result);
    // Ending clears the lifted id and the offset, leaving nothing of this drag for the next.
    QCOMPARE(model.dragID(), QString());
    QCOMPARE(model.dragOffset(), 0.0);
    for (int row = 0; row < model.rowCount(); ++row)
        QCOMPARE(model.index(row).data(ReorderModel::IdRole).toString(), result.at(row));
}

// While one row is lifted another cannot be; after a gesture ends, cancelled or not,
// a row can be lifted again.
void SettingsPageTest::reorderOneLiftAtATime()
{
    ReorderModel model;
    model.setIds({"lock", "engine", "find"});
    QVERIFY(model.lift(QStringLiteral("lock")));
    QVERIFY(!model.lift(QStringLiteral("find")));
    model.dragTo(QStringLiteral("find"), 104); // not the lifted row: nothing
    QCOMPARE(model.ids(), QStringList({"lock", "engine", "find"}));
    model.setIds({"air"}); // the list is the drag's until it ends
    QCOMPARE(model.ids(), QStringList({"lock", "engine", "find"}));
    model.end(QStringLiteral("lock"));
    QVERIFY(model.lift(QStringLiteral("find")));
    // Two rows up, 2 * 52 points, which takes the row from index 2 to the top.
    model.dragTo(QStringLiteral("find"), -104);
    QCOMPARE(model.ids(), QStringList({"find", "lock", "engine"}));
    model.end(QStringLiteral("find"));
    // The lift before has been ended, so this one is refused because the id is not in the list.
    QVERIFY(!model.lift(QStringLiteral("nosuch")));
}

// An id the catalogue lacks has no row and keeps its place; a repeated id has a row each.
void SettingsPageTest::reorderKeepsUnknownAndRepeatedIds()
{
    ReorderModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setCatalogue(ReorderModel::WidgetData);
    model.setIds({"oil", "bogus", "oil", "range"});
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(1).data(ReorderModel::NameRole).toString(), QStringLiteral("油量"));
    QVERIFY(model.lift(QStringLiteral("range")));
    // Three row heights up, though only two rows stand above this one: the move stops at the top.
    // The ids passed over keep their order, with "bogus" still between the two "oil" entries.
    model.dragTo(QStringLiteral("range"), -156);
    model.end(QStringLiteral("range"));
    QCOMPARE(model.ids(), QStringList({"range", "oil", "bogus", "oil"}));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.index(0).data(ReorderModel::IdRole).toString(), QStringLiteral("range"));
}

// Runs with a QCoreApplication alone, so no display is needed, and there is still an event loop
// for the waits and the keychain's answers.
QTEST_GUILESS_MAIN(SettingsPageTest)
#include "test_settingspage.moc"
