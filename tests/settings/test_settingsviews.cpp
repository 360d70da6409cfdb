#include "settingsdriver.h"

#include "core/shellnavigator.h"
#include "core/shellpage.h"
#include "settings/sheetkind.h"
#include "settings/widgetposemodel.h"

#include "appearance/theme.h"
#include "cloud/controlpin.h"
#include "cloudsim/modelroutes.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "openurl/openurl.h"
#include "preferences/settings.h"
#include "qttexts/qttexts.h"
#include "scene3d/carstate/carstate.h"
#include "scene3d/modelstore/modelstore.h"
#include "scene3d/widgetposepreview.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"
#include "support/reloadlistener.h"
#include "support/storedsettings.h"
#include "widgetconfig/widgetconfig.h"

#include "shell/components/textwrap.h"
#include "store/storetestsupport.h"
#include "viewtest/backways.h"
#include "viewtest/contrast.h"
#include "viewtest/viewharness.h"

#include <QColor>
#include <QDir>
#include <QEasingCurve>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QMap>
#include <QPointer>
#include <QQmlContext>
#include <QQmlProperty>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <algorithm>
#include <cmath>

// The settings page in the window against the fake cloud: reached from the home page's
// gear, its rows, each sheet opened from its row and closed, the PIN against the test
// keyring, the widget lists, the permission row and the drag that reorders.
class SettingsViewsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void reachedFromTheGear();
    void sheets_data();
    void sheets();
    void profileRow();
    void standInCredit();
    void shortcutCards();
    void shortcutNoteKeepsTheOption();
    void backgroundSheetWritesNothing();
    void colourDialogSpeaksAndWearsThePage();
    void swatchStores();
    void reopenedSheetShowsTheStore();
    void reopenedSheetStartsAtItsTop();
    void swatchesWearTheHairline_data();
    void swatchesWearTheHairline();
    void amapLinkReadsOnEveryPage_data();
    void amapLinkReadsOnEveryPage();
    void unknownChoiceSelectsNothing_data();
    void unknownChoiceSelectsNothing();
    void pinSaveAndClear();
    void widgetLists();
    void dragReorders();
    void widgetListLooks();
    void liftAtOncePutDownEased();
    void permissionButtonOpensSettings();
    void permissionReadWhenActiveAgain();
    void sheetNamedByTheNavigator();
    void sheetClosesFirst_data();
    void sheetClosesFirst();
    void sheetAfterADrag();
    void savedPinSharedWithTheGate();
    void carPoseSheet();
    // Last: the model's route stays once added.
    void modelCacheAgainstTheCloud();

private:
    void openSettings();
    QObject* page() const { return settingsdriver::page(m_view); }
    QString rowValue(const QString& name) const { return settingsdriver::rowValue(m_view, name); }
    QQuickItem* sheet() const { return settingsdriver::sheet(m_view); }
    void waitSheetStill() { settingsdriver::waitSheetStill(m_view); }
    void clickRow(const QString& name) { settingsdriver::clickRow(m_view, name); }
    // The settings page on the page colour given (a custom one when `customHex` is set),
    // with the sheet of row `opener` open and still.
    void openSheetOnPage(const QString& opener, BgChoice choice, const QString& customHex);
    QQuickItem* inSheet(const QString& name) const { return settingsdriver::inSheet(m_view, name); }
    void tapInSheet(const QString& name) { settingsdriver::tapInSheet(m_view, name); }
    void longPress(QPointF at, QPointF to = {}, QQuickItem* lifts = nullptr);
    // The names of the open sheet's swatches drawn selected (ringed and checked).
    QStringList selectedSwatches() const;
    // The first visible item of the open sheet that shows `text`.
    QQuickItem* sheetText(const QString& text) const;

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
    QList<QUrl> m_opened;
    int m_settingsOpened = 0;
};

void SettingsViewsTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-settingsviews"));
    ViewHarness::prepareProcess(QStringLiteral("settings"));
    setUrlOpener([this](const QUrl& url) {
        m_opened << url;
        return true;
    });
    setNotificationSettingsOpener([this] {
        ++m_settingsOpened;
        return true;
    });
}

void SettingsViewsTest::cleanupTestCase()
{
    m_view.close();
    setUrlOpener({});
    setNotificationSettingsOpener({});
    deleteControlPin(Keychain::Prompt::never);
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void SettingsViewsTest::init()
{
    storedsettings::clear();
    deleteControlPin(Keychain::Prompt::never);
    WidgetButtonsConfig::save(WidgetButtonsConfig::defaultIDs());
    WidgetDataConfig::save(WidgetDataConfig::defaultIDs());
    m_opened.clear();
    m_settingsOpened = 0;
}

void SettingsViewsTest::cleanup()
{
    m_view.close();
}

void SettingsViewsTest::openSettings()
{
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open();
    settingsdriver::openFromTheGear(m_view);
}

// A long press at `at` of 0.3 s, or until the row `lifts` is lifted, then a move to `to`
// (when given) in steps, and the release there.
void SettingsViewsTest::longPress(QPointF at, QPointF to, QQuickItem* lifts)
{
    QQuickWindow* window = m_view.window();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at.toPoint());
    if (lifts)
        QTRY_VERIFY(lifts->property("lifted").toBool());
    else
        QTest::qWait(300);
    QPointF end = at;
    if (!to.isNull()) {
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(window, (at + (to - at) * step / 10.0).toPoint(), 20);
        end = to;
    }
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end.toPoint(), 20);
}

// A new owner reaches the page from the home page's gear; with nothing stored, the rows
// read their defaults and the loaders' selections once loaded.
void SettingsViewsTest::reachedFromTheGear()
{
    openSettings();
    QCOMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(), QStringLiteral("设置"));
    QCOMPARE(rowValue(QStringLiteral("plateRow")), QStringLiteral("账号车牌"));
    QCOMPARE(rowValue(QStringLiteral("carNameRow")), QStringLiteral("使用车辆车名"));
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("未保存"));
    QCOMPARE(rowValue(QStringLiteral("backgroundRow")), QStringLiteral("石墨"));
    QCOMPARE(rowValue(QStringLiteral("amapRow")), QStringLiteral("未填写"));
    QCOMPARE(rowValue(QStringLiteral("shortcutsRow")), QStringLiteral("22 个动作"));
    QCOMPARE(rowValue(QStringLiteral("widgetButtonsRow")), QStringLiteral("4 个"));
    QCOMPARE(rowValue(QStringLiteral("widgetDataRow")), QStringLiteral("4 项"));
    QCOMPARE(rowValue(QStringLiteral("carPoseRow")), QStringLiteral("默认角度"));
    m_view.waitEntrances();
    m_view.screenshots(QStringLiteral("settings"));

    // The cards are drawn in their own fill on either background.
    const QQuickItem* row = m_view.item(QStringLiteral("profileRow"));
    const QRectF inCard(row->mapToScene(QPointF(4, row->height() / 2 - 2)), QSizeF(4, 4));
    QVERIFY(ViewHarness::anyPixelNear(QImage(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-dark.png")), inCard,
                                      QColor(42, 42, 46)));
    QVERIFY(ViewHarness::anyPixelNear(QImage(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-light.png")), inCard,
                                      QColor(233, 233, 236)));

    // 控制确认 switches in place.
    m_view.click(QStringLiteral("rowSwitch"));
    QTRY_VERIFY(Settings::instance().controlConfirm());
    // 灯光设置 changes in place.
    m_view.click(QStringLiteral("lightTile"));
    QTRY_COMPARE(Settings::instance().lightCount(), 4);
    QCOMPARE(m_view.itemInside(m_view.item(QStringLiteral("lightTile")), QStringLiteral("tileValue"))
                 ->property("text")
                 .toString(),
             QStringLiteral("4 盏"));
}

void SettingsViewsTest::sheets_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<int>("kind");
    QTest::newRow("modelScale") << "scaleTile" << int(SheetKind::ModelScale);
    QTest::newRow("paint") << "paintTile" << int(SheetKind::Paint);
    QTest::newRow("interior") << "interiorTile" << int(SheetKind::Interior);
    QTest::newRow("ambient") << "ambientTile" << int(SheetKind::Ambient);
    QTest::newRow("rim") << "rimTile" << int(SheetKind::Rim);
    QTest::newRow("plate") << "plateRow" << int(SheetKind::Plate);
    QTest::newRow("pin") << "pinRow" << int(SheetKind::Pin);
    QTest::newRow("background") << "backgroundRow" << int(SheetKind::Background);
    QTest::newRow("amap") << "amapRow" << int(SheetKind::Amap);
    QTest::newRow("notify") << "notifyRow" << int(SheetKind::Notify);
    QTest::newRow("carName") << "carNameRow" << int(SheetKind::CarName);
    QTest::newRow("shortcuts") << "shortcutsRow" << int(SheetKind::Shortcuts);
    QTest::newRow("widgetButtons") << "widgetButtonsRow" << int(SheetKind::WidgetButtons);
    QTest::newRow("widgetData") << "widgetDataRow" << int(SheetKind::WidgetData);
    QTest::newRow("carPose") << "carPoseRow" << int(SheetKind::CarPose);
    QTest::newRow("modelCache") << "modelCacheRow" << int(SheetKind::ModelCache);
    QTest::newRow("license") << "licenseRow" << int(SheetKind::License);
}

// Each sheet opens from its row under its title, is drawn on both backgrounds, and
// closes by "完成" and by a drag down.
void SettingsViewsTest::sheets()
{
    QFETCH(QString, opener);
    QFETCH(int, kind);
    const auto sheetKind = static_cast<SheetKind::Kind>(kind);
    openSettings();
    if (sheetKind == SheetKind::License) {
        clickRow(QStringLiteral("modelCacheRow"));
        waitSheetStill();
    }
    for (const QString& closer : {QStringLiteral("sheetDone"), QStringLiteral("drag")}) {
        if (sheetKind == SheetKind::License && closer == u"drag") {
            page()->setProperty("activeSheet", int(SheetKind::ModelCache));
            waitSheetStill();
        }
        if (sheetKind == SheetKind::License)
            tapInSheet(opener);
        else
            clickRow(opener);
        QTRY_COMPARE(page()->property("activeSheet").toInt(), kind);
        waitSheetStill();
        QCOMPARE(m_view.item(QStringLiteral("sheetTitle"))->property("text").toString(), SheetKind::title(sheetKind));
        if (closer == u"sheetDone") {
            m_view.screenshots(QStringLiteral("settings-sheet-") + SheetKind::rawValue(sheetKind));
            m_view.click(closer);
        } else {
            const QRectF bar = ViewHarness::sceneRect(m_view.item(QStringLiteral("sheetTitleBar")));
            m_view.drag(QPoint(int(bar.left() + 80), int(bar.center().y())),
                        QPoint(int(bar.left() + 80), int(bar.center().y()) + 300));
        }
        QTRY_COMPARE(page()->property("activeSheet").toInt(), -1);
        QTRY_VERIFY(!sheet()->isVisible());
    }
}

void SettingsViewsTest::profileRow()
{
    openSettings();
    clickRow(QStringLiteral("profileRow"));
    QTRY_COMPARE(m_view.object(QStringLiteral("navigator"))->property("page").toInt(), int(ShellPage::Profile));
}

// Under the fake cloud's profile the model is the generated stand-in: the credit names
// it and its author, with no source or licence to link to.
void SettingsViewsTest::standInCredit()
{
    openSettings();
    clickRow(QStringLiteral("modelCacheRow"));
    waitSheetStill();
    tapInSheet(QStringLiteral("licenseRow"));
    QTRY_COMPARE(page()->property("activeSheet").toInt(), int(SheetKind::License));
    waitSheetStill();
    QCOMPARE(inSheet(QStringLiteral("creditTitle"))->property("text").toString(),
             QStringLiteral("瑟梵8 替身模型（程序生成）"));
    QQuickItem* author = inSheet(QStringLiteral("authorLine"));
    QVERIFY(author->isVisible());
    QCOMPARE(author->property("value").toString(), QStringLiteral("本项目"));
    QVERIFY(!inSheet(QStringLiteral("sourceLink"))->isVisible());
    QVERIFY(!inSheet(QStringLiteral("licenseLink"))->isVisible());
}

// The 22 actions, three to a row, the last row holding one; the six pending ones carry
// the badge and are dimmed. Drawn at the large height, scrolled to its end.
void SettingsViewsTest::shortcutCards()
{
    openSettings();
    clickRow(QStringLiteral("shortcutsRow"));
    waitSheetStill();
    sheet()->setProperty("large", true);
    waitSheetStill();
    QQuickItem* grid = inSheet(QStringLiteral("shortcutGrid"));
    QStringList pending;
    int cards = 0;
    for (QQuickItem* card : grid->childItems()) {
        if (!card->objectName().startsWith(u"shortcut-"))
            continue;
        ++cards;
        if (ViewHarness::itemInside(card, QStringLiteral("pendingBadge"))->isVisible())
            pending << card->objectName().mid(9);
    }
    QCOMPARE(cards, 22);
    QCOMPARE(
        pending,
        QStringList({"tailgateOpen", "tailgateClose", "wheelHeatOn", "wheelHeatOff", "oneKeyWarmOn", "oneKeyWarmOff"}));
    QQuickItem* last = inSheet(QStringLiteral("shortcut-oneKeyWarmOff"));
    QCOMPARE(last->x(), 0.0); // alone on the last row

    // Every card fills its cell: the cards of a row are as tall as the row, also where
    // one name takes two lines and the others one.
    QMap<double, QList<double>> heightsByRow;
    for (QQuickItem* card : grid->childItems())
        if (card->objectName().startsWith(u"shortcut-"))
            heightsByRow[card->y()] << card->height();
    for (const QList<double>& heights : std::as_const(heightsByRow))
        for (double height : heights)
            QCOMPARE(height, heights.first());
    QQuickItem* oneLine = inSheet(QStringLiteral("shortcut-sunroofClose"));
    QQuickItem* twoLines = inSheet(QStringLiteral("shortcut-seatHeatOn"));
    QCOMPARE(oneLine->y(), twoLines->y());
    QVERIFY(oneLine->implicitHeight() < twoLines->implicitHeight());
    QCOMPARE(oneLine->height(), twoLines->height());
    // Drawn so: the card's fill reaches the foot of the row on either background.
    QQuickItem* scroll = inSheet(QStringLiteral("sheetScroll"));
    const double top = oneLine->mapToItem(scroll, QPointF(0, 0)).y() + scroll->property("contentY").toDouble();
    const double most = qMax(0.0, scroll->property("contentHeight").toDouble() - scroll->height());
    scroll->setProperty("contentY", qBound(0.0, top - scroll->height() / 2, most));
    m_view.waitStill([oneLine] { return oneLine->mapToScene(QPointF(0, 0)); });
    m_view.screenshots(QStringLiteral("settings-sheet-shortcuts-row"));
    const QRectF foot(oneLine->mapToScene(QPointF(oneLine->width() / 2 - 2, twoLines->implicitHeight() - 8)),
                      QSizeF(4, 4));
    QVERIFY(
        ViewHarness::anyPixelNear(QImage(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-shortcuts-row-dark.png")),
                                  foot, QColor(0x2A, 0x2A, 0x2E), 4));
    QVERIFY(
        ViewHarness::anyPixelNear(QImage(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-shortcuts-row-light.png")),
                                  foot, QColor(0xE9, 0xE9, 0xEC), 4));
    scroll->setProperty("contentY", qMax(0.0, scroll->property("contentHeight").toDouble() - scroll->height()));
    QTest::qWait(100);
    m_view.screenshots(QStringLiteral("settings-sheet-shortcuts-end"));
}

void SettingsViewsTest::openSheetOnPage(const QString& opener, BgChoice choice, const QString& customHex)
{
    if (!customHex.isEmpty())
        Settings::instance().setBgCustomHex(customHex);
    Settings::instance().setBgChoice(choice);
    openSettings();
    clickRow(opener);
    waitSheetStill();
}

QQuickItem* SettingsViewsTest::sheetText(const QString& text) const
{
    return ViewHarness::visibleItemWithText(sheet(), text);
}

// The note above the cards keeps its option whole: "（--list 列出）" stands on one line,
// read as the note is written.
void SettingsViewsTest::shortcutNoteKeepsTheOption()
{
    openSettings();
    clickRow(QStringLiteral("shortcutsRow"));
    waitSheetStill();
    const QString written = QStringLiteral(
        "前 10 个动作在启动器里右键澄途驭控即可运行；全部动作可在终端运行 TovrenCar intent 加动作名（--list 列出）");
    QQuickItem* note = inSheet(QStringLiteral("shortcutsNote"));
    QVERIFY(note);
    const QString text = note->property("text").toString();
    // Read as written: what holds it together draws as nothing, or as the space.
    QCOMPARE(QString(text).remove(QChar(0x2060)).replace(QChar(0x00A0), u' '), written);
    const QStringList lines = TextWrap::lines(text, note->property("font").value<QFont>(), note->width());
    QCOMPARE(note->property("lineCount").toInt(), lines.size());
    QVERIFY2(lines.size() > 1, qPrintable(lines.join(u'|')));
    // No line ends inside the parentheses, at the sheet's width or any other a window
    // may give it.
    const qsizetype open = text.indexOf(u'（');
    const qsizetype close = text.indexOf(u'）');
    const auto keptWhole = [&](const QStringList& wrapped) {
        qsizetype end = 0;
        for (const QString& line : wrapped) {
            end += line.size();
            if (end < text.size() && end > open && end <= close)
                return false;
        }
        return true;
    };
    QVERIFY2(keptWhole(lines), qPrintable(lines.join(u'|')));
    for (qreal width = 180; width <= 560; width += 7) {
        const QStringList wrapped = TextWrap::lines(text, note->property("font").value<QFont>(), width);
        QVERIFY2(keptWhole(wrapped), qPrintable(QStringLiteral("%1: ").arg(width) + wrapped.join(u'|')));
    }
    m_view.screenshots(QStringLiteral("settings-sheet-shortcuts-note"));
}

// Opening the background sheet, and its colour dialog, stores nothing: only a colour
// the owner accepts does.
void SettingsViewsTest::backgroundSheetWritesNothing()
{
    storedsettings::store("bgCustomHex", QStringLiteral("#112233"));
    openSettings();
    clickRow(QStringLiteral("backgroundRow"));
    waitSheetStill();
    tapInSheet(QStringLiteral("customColorButton"));
    QTest::qWait(300);
    QObject* dialog =
        inSheet(QStringLiteral("backgroundSheet"))->findChild<QObject*>(QStringLiteral("customColorDialog"));
    QVERIFY(dialog);
    QCOMPARE(dialog->property("selectedColor").value<QColor>(), QColor(0x11, 0x22, 0x33));
    QVERIFY(QMetaObject::invokeMethod(dialog, "reject"));
    page()->setProperty("activeSheet", -1);
    QTRY_VERIFY(!sheet()->isVisible());
    QCOMPARE(storedsettings::stored("bgChoice"), QVariant());
    QCOMPARE(storedsettings::stored("bgCustomHex").toString(), QStringLiteral("#112233"));

    // Accepted, the colour is stored as its hex and custom is chosen.
    page()->setProperty("activeSheet", int(SheetKind::Background));
    waitSheetStill();
    tapInSheet(QStringLiteral("customColorButton"));
    QTRY_VERIFY(
        dialog = inSheet(QStringLiteral("backgroundSheet"))->findChild<QObject*>(QStringLiteral("customColorDialog")));
    dialog->setProperty("selectedColor", QColor(0x8F, 0xB8, 0xDE));
    QVERIFY(QMetaObject::invokeMethod(dialog, "accept"));
    QTRY_COMPARE(storedsettings::stored("bgCustomHex").toString(), QStringLiteral("#8FB8DE"));
    QCOMPARE(storedsettings::stored("bgChoice").toString(), QStringLiteral("custom"));
    QTRY_VERIFY(inSheet(QStringLiteral("customCheck"))->isVisible());
    // A preset afterwards keeps the hex and clears the custom mark.
    tapInSheet(QStringLiteral("swatch-石墨"));
    QTRY_COMPARE(storedsettings::stored("bgChoice").toString(), QStringLiteral("graphite"));
    QCOMPARE(storedsettings::stored("bgCustomHex").toString(), QStringLiteral("#8FB8DE"));
    QTRY_VERIFY(!inSheet(QStringLiteral("customCheck"))->isVisible());
}

// Qt's colour dialog, over the background sheet, in a Chinese locale: its buttons read
// Qt's own Chinese texts and its colour label and first colour system the program's own,
// nothing in English, and it is drawn in the page's colours, its panel the page's
// background and its texts the page's, on a dark page and on a white one.
void SettingsViewsTest::colourDialogSpeaksAndWearsThePage()
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!QFile::exists(folder + QStringLiteral("/qtbase_zh_CN.qm")))
        QSKIP("Qt's translations are not installed (scripts/deps.sh installs qt6-translations-l10n)");
    QVERIFY(installQtTexts(QLocale(QLocale::Chinese, QLocale::China)));
    openSettings();
    clickRow(QStringLiteral("backgroundRow"));
    waitSheetStill();
    // The dialog lies in the window's overlay; its parts are found by their texts.
    const auto withText = [this](const QString& text) {
        QList<QQuickItem*> items{m_view.window()->contentItem()};
        while (!items.isEmpty()) {
            QQuickItem* item = items.takeFirst();
            if (item->isVisible() && item->property("text").toString() == text)
                return item;
            items << item->childItems();
        }
        return static_cast<QQuickItem*>(nullptr);
    };
    for (const QString& shade : {QStringLiteral("dark"), QStringLiteral("light")}) {
        const bool dark = shade == u"dark";
        if (dark)
            storedsettings::store("bgChoice", QVariant());
        else
            Settings::instance().setBgChoice(BgChoice::white);
        tapInSheet(QStringLiteral("customColorButton"));
        QTRY_VERIFY(withText(QStringLiteral("确定")));
        QVERIFY(withText(QStringLiteral("取消")));
        QVERIFY(withText(QStringLiteral("颜色")));
        QVERIFY(withText(QStringLiteral("十六进制")));
        for (const QString& english : {QStringLiteral("OK"), QStringLiteral("Color"), QStringLiteral("Hex")})
            QVERIFY2(!withText(english), qPrintable(english));
        // The dialog's whole panel: the item in the window's overlay that holds its picker.
        QQuickItem* panel = ViewHarness::itemInside(m_view.window()->contentItem(), QStringLiteral("colorPicker"));
        QVERIFY(panel);
        while (panel->parentItem()
               && !QByteArrayView(panel->parentItem()->metaObject()->className()).contains("Overlay"))
            panel = panel->parentItem();
        m_view.waitStill([panel] { return ViewHarness::sceneRect(panel); });
        const QString name = QStringLiteral("settings-colour-dialog-%1.png").arg(shade);
        m_view.saveShot(name);
        const QImage shot(QStringLiteral(TOVREN_ARTIFACT_DIR "/") + name);

        // The page's background of that shade (graphite by default) fills much of the
        // panel around its picker; its buttons' and labels' texts read on it.
        const QColor page = Theme::backgroundUIColor(dark ? BgChoice::graphite : BgChoice::white, QString()).toQColor();
        const QColor text = dark ? QColor(Qt::white) : QColor(Qt::black);
        const QRectF area = ViewHarness::sceneRect(panel);
        const qreal scale = shot.width() / 390.0;
        int onPage = 0, all = 0;
        for (qreal y = area.top() + 2; y < area.bottom() - 2; y += 4) {
            for (qreal x = area.left() + 2; x < area.right() - 2; x += 4) {
                ++all;
                if (ViewHarness::pixelNear(shot.pixel(int(x * scale), int(y * scale)), page, 10))
                    ++onPage;
            }
        }
        QVERIFY2(onPage * 10 > all, qPrintable(shade + QStringLiteral(": %1 of %2").arg(onPage).arg(all)));
        for (const QString& label : {QStringLiteral("确定"), QStringLiteral("颜色"), QStringLiteral("十六进制")}) {
            QQuickItem* labelled = withText(label);
            QVERIFY2(labelled, qPrintable(label));
            QVERIFY2(ViewHarness::anyPixelNear(shot, ViewHarness::sceneRect(labelled), text, 40),
                     qPrintable(shade + u' ' + label));
        }
        m_view.click(withText(QStringLiteral("取消")));
        QTRY_VERIFY(!withText(QStringLiteral("确定")));
    }
    QCOMPARE(storedsettings::stored("bgCustomHex"), QVariant());
}

// A tap on a swatch stores its case; the checkmark follows, white on a dark swatch.
void SettingsViewsTest::swatchStores()
{
    openSettings();
    m_view.click(QStringLiteral("paintTile"));
    waitSheetStill();
    tapInSheet(QStringLiteral("swatch-玛瑙红"));
    QTRY_COMPARE(storedsettings::stored("paintChoice").toString(), QStringLiteral("agateRed"));
    QQuickItem* red = inSheet(QStringLiteral("swatch-玛瑙红"));
    QQuickItem* check = m_view.itemInside(red, QStringLiteral("checkmark"));
    QTRY_VERIFY(check->isVisible());
    QCOMPARE(check->property("color").value<QColor>(), QColor(Qt::white));
    tapInSheet(QStringLiteral("swatch-珍珠白"));
    QTRY_COMPARE(storedsettings::stored("paintChoice").toString(), QStringLiteral("pearlWhite"));
    QCOMPARE(m_view.itemInside(inSheet(QStringLiteral("swatch-珍珠白")), QStringLiteral("checkmark"))
                 ->property("color")
                 .value<QColor>(),
             QColor(0x17, 0x18, 0x1A));
    QVERIFY(!check->isVisible());
}

// A picker closed, its choice stored elsewhere meanwhile, another picker shown, and the
// first opened again: each shows its own stored case alone.
void SettingsViewsTest::reopenedSheetShowsTheStore()
{
    openSettings();
    m_view.click(QStringLiteral("paintTile"));
    waitSheetStill();
    QCOMPARE(selectedSwatches(), QStringList{QStringLiteral("钻石银")});
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());
    storedsettings::store("paintChoice", QStringLiteral("agateRed"));

    clickRow(QStringLiteral("interiorTile"));
    waitSheetStill();
    QCOMPARE(selectedSwatches(), QStringList{QStringLiteral("原色")});
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());

    clickRow(QStringLiteral("paintTile"));
    waitSheetStill();
    QCOMPARE(selectedSwatches(), QStringList{QStringLiteral("玛瑙红")});
}

// A sheet scrolled to its end and closed opens again at its top, as every sheet does.
void SettingsViewsTest::reopenedSheetStartsAtItsTop()
{
    openSettings();
    clickRow(QStringLiteral("shortcutsRow"));
    waitSheetStill();
    QQuickItem* scroll = inSheet(QStringLiteral("sheetScroll"));
    const double end = scroll->property("contentHeight").toDouble() - scroll->height();
    QVERIFY(end > 100);
    scroll->setProperty("contentY", end);
    QCOMPARE(scroll->property("contentY").toDouble(), end);
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());

    clickRow(QStringLiteral("shortcutsRow"));
    waitSheetStill();
    QCOMPARE(inSheet(QStringLiteral("sheetScroll"))->property("contentY").toDouble(), 0.0);
}

void SettingsViewsTest::swatchesWearTheHairline_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("swatch");
    QTest::addColumn<BgChoice>("choice");
    QTest::addColumn<QString>("customHex");
    QTest::addColumn<bool>("darkPage");
    // Swatches of the page's own colour, or all but: whatever shows at their edge is the
    // hairline alone.
    QTest::newRow("interior 曜黑 on graphite") << "interiorTile"
                                               << "swatch-曜黑" << BgChoice::graphite << QString() << true;
    QTest::newRow("paint 珍珠白 on white") << "paintTile"
                                           << "swatch-珍珠白" << BgChoice::white << QString() << false;
    QTest::newRow("custom on its own light colour") << "backgroundRow"
                                                    << "customSwatch" << BgChoice::custom << "#8FB8DD" << false;
    QTest::newRow("custom on its own dark colour") << "backgroundRow"
                                                   << "customSwatch" << BgChoice::custom << "#2B3140" << true;
}

// Every swatch carries the sheets' hairline: 1 point drawn inside the round's edge, white
// at opacity 0.14 on a dark page and black at 0.12 on a light one. Drawn, the line lays
// one point's worth of that colour across the edge, all of it inside the round, at the
// top, bottom and both sides.
void SettingsViewsTest::swatchesWearTheHairline()
{
    QFETCH(QString, opener);
    QFETCH(QString, swatch);
    QFETCH(BgChoice, choice);
    QFETCH(QString, customHex);
    QFETCH(bool, darkPage);
    openSheetOnPage(opener, choice, customHex);
    QQuickItem* cell = inSheet(swatch);
    QVERIFY(cell);
    // The round swatch: the custom one itself, or the round inside a picker cell.
    QQuickItem* round = swatch == u"customSwatch" ? cell : ViewHarness::itemInside(cell, QStringLiteral("swatchRound"));
    QVERIFY(round);
    const QColor hairline = darkPage ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.12f);

    // At the large height the whole sheet shows.
    sheet()->setProperty("large", true);
    waitSheetStill();
    m_view.waitStill([round] { return ViewHarness::sceneRect(round); });
    const QString name = QString(QString::fromUtf8(QTest::currentDataTag())).replace(u' ', u'-');
    m_view.saveShot(QStringLiteral("swatch-hairline-%1.png").arg(name));
    const QImage shot = m_view.grab();

    // The hairline over the swatch at full cover, and how much of it a pixel across the
    // edge shows: its distance from what lies under it (the swatch inside the edge, the
    // page outside) towards that blend.
    const QColor fill = round->property("color").value<QColor>();
    const QColor page = Theme::backgroundColor().toQColor();
    const double alpha = hairline.alphaF();
    const double full[3] = {alpha * (hairline.redF() - fill.redF()), alpha * (hairline.greenF() - fill.greenF()),
                            alpha * (hairline.blueF() - fill.blueF())};
    const double fullSquared = full[0] * full[0] + full[1] * full[1] + full[2] * full[2];
    const auto cover = [&](QRgb pixel, const QColor& under) {
        const double d[3] = {qRed(pixel) / 255.0 - under.redF(), qGreen(pixel) / 255.0 - under.greenF(),
                             qBlue(pixel) / 255.0 - under.blueF()};
        return (d[0] * full[0] + d[1] * full[1] + d[2] * full[2]) / fullSquared;
    };
    const double scale = shot.devicePixelRatio();
    const QRectF area = ViewHarness::sceneRect(round);
    const QPointF centre = area.center() * scale;
    const double radius = area.width() / 2 * scale;
    const QPoint directions[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const QPoint& out : directions) {
        // Pixels across the edge, from 4 points inside to 3 outside; each at its centre's
        // distance from the edge, negative inside.
        double ink = 0;
        double weighted = 0;
        double strongest = 0;
        for (double step = -4 * scale; step <= 3 * scale; step += 1) {
            const QPointF at = centre + QPointF(out) * (radius + step);
            const QPoint pixel(int(std::floor(at.x())), int(std::floor(at.y())));
            const double along = out.x() != 0 ? pixel.x() + 0.5 - centre.x() : pixel.y() + 0.5 - centre.y();
            const double edge = std::abs(along) - radius;
            const double c = cover(shot.pixel(pixel), edge < 0 ? fill : page);
            ink += c;
            weighted += c * edge;
            strongest = std::max(strongest, c);
        }
        const QString where =
            QStringLiteral("%1 towards (%2, %3): ink %4 px, centred %5 px from the edge, strongest %6")
                .arg(swatch)
                .arg(out.x())
                .arg(out.y())
                .arg(ink)
                .arg(weighted / ink)
                .arg(strongest);
        // One point of the line's colour at its opacity, no more and no stronger ...
        QVERIFY2(std::abs(ink - scale) <= 0.3 * scale, qPrintable(where));
        QVERIFY2(strongest <= 1.15, qPrintable(where));
        // ... lying in the point inside the edge.
        QVERIFY2(weighted / ink >= -0.85 * scale && weighted / ink <= -0.15 * scale, qPrintable(where));
    }
    // The round's own border is that line.
    QCOMPARE(QQmlProperty::read(round, QStringLiteral("border.width")).toReal(), 1.0);
    QCOMPARE(QQmlProperty::read(round, QStringLiteral("border.color")).value<QColor>(), hairline);
}

void SettingsViewsTest::amapLinkReadsOnEveryPage_data()
{
    QTest::addColumn<BgChoice>("choice");
    QTest::addColumn<QString>("customHex");
    QTest::newRow("graphite") << BgChoice::graphite << QString();
    QTest::newRow("white") << BgChoice::white << QString();
    QTest::newRow("sage") << BgChoice::sage << QString();
    QTest::newRow("light custom") << BgChoice::custom << QStringLiteral("#8FB8DD");
}

// The map sheet's green link reads on the sheet whatever the page colour, at least as
// well as it does on the dark and the white page.
void SettingsViewsTest::amapLinkReadsOnEveryPage()
{
    QFETCH(BgChoice, choice);
    QFETCH(QString, customHex);
    openSheetOnPage(QStringLiteral("amapRow"), choice, customHex);
    QQuickItem* link = sheetText(QStringLiteral("免费申请 Key"));
    QVERIFY(link);
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-');
    m_view.saveShot(QStringLiteral("amap-link-%1.png").arg(name));
    const QColor page = Theme::backgroundColor().toQColor();
    const double read = contrast::strongest(m_view.grab(), ViewHarness::sceneRect(link), page);
    QVERIFY2(read >= 3.0, qPrintable(QStringLiteral("on %1: %2:1").arg(page.name()).arg(read)));
}

QStringList SettingsViewsTest::selectedSwatches() const
{
    QStringList names;
    QList<QQuickItem*> items{sheet()};
    while (!items.isEmpty()) {
        QQuickItem* item = items.takeFirst();
        items << item->childItems();
        if (!item->objectName().startsWith(u"swatch-"))
            continue;
        const bool ringed = ViewHarness::itemInside(item, QStringLiteral("selectionRing"))->isVisible();
        const bool checked = ViewHarness::itemInside(item, QStringLiteral("checkmark"))->isVisible();
        if (ringed || checked)
            names << item->objectName().mid(7);
    }
    return names;
}

void SettingsViewsTest::unknownChoiceSelectsNothing_data()
{
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("fallback"); // the default's swatch
    QTest::newRow("paint") << "paintTile" << QByteArray("paintChoice") << "钻石银";
    QTest::newRow("interior") << "interiorTile" << QByteArray("interiorTint") << "原色";
    QTest::newRow("ambient") << "ambientTile" << QByteArray("ambientColor") << "关";
    QTest::newRow("rim") << "rimTile" << QByteArray("rimColor") << "亮银";
    QTest::newRow("background") << "backgroundRow" << QByteArray("bgChoice") << "石墨";
}

// A stored choice that names no case shows no swatch selected, and stays stored; the
// default's swatch, tapped, stores its case and shows selected, though the setting read
// the default before as well.
void SettingsViewsTest::unknownChoiceSelectsNothing()
{
    QFETCH(QString, opener);
    QFETCH(QByteArray, property);
    QFETCH(QString, fallback);
    storedsettings::store(property, QStringLiteral("gold"));
    openSettings();
    clickRow(opener);
    waitSheetStill();
    QCOMPARE(selectedSwatches(), QStringList());
    if (property == "paintChoice")
        m_view.screenshots(QStringLiteral("settings-sheet-paint-unknown"));
    QCOMPARE(storedsettings::stored(property).toString(), QStringLiteral("gold"));

    tapInSheet(QStringLiteral("swatch-") + fallback);
    QTRY_COMPARE(selectedSwatches(), QStringList{fallback});
    QVERIFY(storedsettings::stored(property).toString() != u"gold");
    storedsettings::store(property, QStringLiteral("gold"));
    QTRY_COMPARE(selectedSwatches(), QStringList());
    // Nothing stored: the default's swatch.
    storedsettings::store(property, QVariant());
    QTRY_COMPARE(selectedSwatches(), QStringList{fallback});
}

// The PIN against the test keyring: refused when malformed, saved, then cleared.
void SettingsViewsTest::pinSaveAndClear()
{
    openSettings();
    clickRow(QStringLiteral("pinRow"));
    waitSheetStill();
    tapInSheet(QStringLiteral("pinField"));
    QTRY_VERIFY(inSheet(QStringLiteral("pinField"))->hasActiveFocus());
    m_view.typeText(QStringLiteral("123"));
    tapInSheet(QStringLiteral("pinSave"));
    QTRY_COMPARE(inSheet(QStringLiteral("pinNote"))->property("text").toString(),
                 QStringLiteral("密码须为 4–8 位数字"));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::nullopt);

    m_view.typeText(QStringLiteral("4"));
    tapInSheet(QStringLiteral("pinSave"));
    QTRY_VERIFY(inSheet(QStringLiteral("pinBadge"))->isVisible());
    QCOMPARE(inSheet(QStringLiteral("pinNote"))->property("text").toString(),
             QStringLiteral("已保存。下次上锁/解锁会自动验证，不再弹输入框"));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::optional(QStringLiteral("1234")));
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("已保存"));
    m_view.screenshots(QStringLiteral("settings-sheet-pin-saved"));

    tapInSheet(QStringLiteral("pinClear"));
    QTRY_VERIFY(inSheet(QStringLiteral("pinField"))->isVisible());
    QCOMPARE(inSheet(QStringLiteral("pinNote"))->property("text").toString(),
             QStringLiteral("已清除预存密码，下次执行车控时需手动输入"));
    QCOMPARE(inSheet(QStringLiteral("pinField"))->property("text").toString(), QString());
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::nullopt);
}

// Taps on the catalogue add and remove entries; every change is stored at once.
void SettingsViewsTest::widgetLists()
{
    ReloadListener reloads;
    QVERIFY(reloads.listen());
    openSettings();
    clickRow(QStringLiteral("widgetButtonsRow"));
    waitSheetStill();
    tapInSheet(QStringLiteral("catalogue-trunk"));
    const QStringList added{"lock", "engine", "find", "air", "trunk"};
    QTRY_COMPARE(WidgetButtonsConfig::load(), added);
    QTRY_VERIFY(reloads.count >= 1);
    const int before = reloads.count;
    QCOMPARE(rowValue(QStringLiteral("widgetButtonsRow")), QStringLiteral("5 个"));
    tapInSheet(QStringLiteral("catalogue-lock"));
    QTRY_COMPARE(WidgetButtonsConfig::load(), QStringList({"engine", "find", "air", "trunk"}));
    QTRY_VERIFY(reloads.count > before);
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());

    clickRow(QStringLiteral("widgetDataRow"));
    waitSheetStill();
    for (const QString& id : WidgetDataConfig::defaultIDs())
        tapInSheet(QStringLiteral("catalogue-") + id);
    QTRY_VERIFY(inSheet(QStringLiteral("emptySelection"))->isVisible());
    QTRY_COMPARE(WidgetDataConfig::load(), QStringList());
    QCOMPARE(rowValue(QStringLiteral("widgetDataRow")), QStringLiteral("0 项"));
}

// A long press on a row's handle lifts it and a drag reorders the list; a long press
// on the row's body lifts nothing.
void SettingsViewsTest::dragReorders()
{
    openSettings();
    clickRow(QStringLiteral("widgetButtonsRow"));
    waitSheetStill();
    QQuickItem* first = inSheet(QStringLiteral("reorderRow-lock"));
    const QRectF body = ViewHarness::sceneRect(first);
    longPress(QPointF(body.left() + 60, body.center().y()), QPointF(body.left() + 60, body.center().y() + 78));
    QTest::qWait(300);
    QCOMPARE(WidgetButtonsConfig::load(), QStringList({"lock", "engine", "find", "air"}));

    const QRectF handle = ViewHarness::sceneRect(m_view.itemInside(first, QStringLiteral("handle")));
    // (The exact steps are the model's test; here the finger ends well inside the third place.)
    longPress(handle.center(), handle.center() + QPointF(0, 92), first);
    QTRY_COMPARE(WidgetButtonsConfig::load(), QStringList({"engine", "find", "lock", "air"}));
    QTRY_COMPARE(settingsdriver::sheets(m_view, "widgetLists")->property("widgetButtonIDs").toStringList(),
                 QStringList({"engine", "find", "lock", "air"}));
    // Put down, the row stands in its new place.
    QTRY_COMPARE(inSheet(QStringLiteral("reorderRow-lock"))->y(), 2 * 52.0);
}

namespace {

// The size in pixels a text is drawn at, whether its font was given in pixels or points.
double drawnPixels(const QQuickItem* text)
{
    const QFont font = text->property("font").value<QFont>();
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return font.pointSizeF() * QGuiApplication::primaryScreen()->logicalDotsPerInchY() / 72.0;
}

// The mean grey of an area (in window points) of a shot.
double meanGrey(const QImage& shot, const QRectF& area)
{
    const double scale = shot.width() / 390.0;
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toAlignedRect() & shot.rect();
    double sum = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            sum += qGray(shot.pixel(x, y));
    return pixels.isEmpty() ? 0 : sum / (pixels.width() * pixels.height());
}

} // namespace

// The names of the list and the catalogue are drawn at 14.5 points and the size note at
// 11.5; the lifted row casts a soft shadow that spreads past its sides, on either
// background.
void SettingsViewsTest::widgetListLooks()
{
    openSettings();
    clickRow(QStringLiteral("widgetButtonsRow"));
    waitSheetStill();
    QQuickItem* first = inSheet(QStringLiteral("reorderRow-lock"));
    QCOMPARE(drawnPixels(m_view.itemInside(first, QStringLiteral("name"))), 14.5);
    QCOMPARE(drawnPixels(m_view.itemInside(inSheet(QStringLiteral("catalogue-lock")), QStringLiteral("name"))), 14.5);
    QCOMPARE(drawnPixels(inSheet(QStringLiteral("sizeNote"))), 11.5);

    const QRectF resting = ViewHarness::sceneRect(first);
    m_view.screenshots(QStringLiteral("settings-sheet-widgetButtons-resting"));
    const QRectF handle = ViewHarness::sceneRect(m_view.itemInside(first, QStringLiteral("handle")));
    QQuickWindow* window = m_view.window();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, handle.center().toPoint());
    QTRY_VERIFY(first->property("lifted").toBool());
    m_view.waitStill([first] { return first->scale(); });
    const QRectF lifted = ViewHarness::sceneRect(first);
    QVERIFY(lifted.width() > resting.width());
    m_view.screenshots(QStringLiteral("settings-sheet-widgetButtons-lifted"));
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, handle.center().toPoint());
    QTRY_VERIFY(!first->property("lifted").toBool());

    // Beside the lifted row, where a shadow only as wide as the row would leave the
    // background as it was, the blur darkens it.
    const QRectF beside(lifted.left() - 5, lifted.top() + 8, 4, lifted.height() - 16);
    for (const char* look : {"dark", "light"}) {
        const QImage before(
            QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-widgetButtons-resting-%1.png").arg(look));
        const QImage after(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-widgetButtons-lifted-%1.png").arg(look));
        QVERIFY2(meanGrey(after, beside) < meanGrey(before, beside) - 1.0, look);
    }
    // The row's own fill, black at 0.16 over the white sheet, is not darkened by it.
    const QImage light(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-widgetButtons-lifted-light.png"));
    const QRectF inside(lifted.left() + 4, lifted.center().y() - 2, 4, 4);
    QVERIFY2(qAbs(meanGrey(light, inside) - 255 * 0.84) < 8, qPrintable(QString::number(meanGrey(light, inside))));
}

// A row's handle lifts it at once: the first frame drawn lifted shows it at 1.02 of its
// size, with its shadow and its brighter fill. Put down, it eases back over 0.18 s, in
// and out: its size, shadow and fill, and its way back under the finger's offset, all
// on one curve, frame by frame.
void SettingsViewsTest::liftAtOncePutDownEased()
{
    openSettings();
    clickRow(QStringLiteral("widgetButtonsRow"));
    waitSheetStill();
    QQuickItem* row = inSheet(QStringLiteral("reorderRow-lock"));
    QQuickItem* shadow = m_view.itemInside(row, QStringLiteral("rowShadow"));
    QQuickItem* fill = m_view.itemInside(row, QStringLiteral("rowFill"));
    QVERIFY(shadow && fill);
    // The row's own animation, named in the row's file, where its fill is made.
    QObject* putDown = qmlContext(fill)->objectForName(QStringLiteral("putDown"));
    QVERIFY(putDown);
    QCOMPARE(putDown->property("duration").toInt(), 180);
    QCOMPARE(putDown->property("easing").value<QEasingCurve>().type(), QEasingCurve::InOutQuad);
    const double restY = row->y();
    QCOMPARE(row->scale(), 1.0);
    const auto fillAlpha = [fill] { return fill->property("color").value<QColor>().alphaF(); };
    QVERIFY(!shadow->isVisible());
    QVERIFY(std::abs(fillAlpha() - 0.1) < 0.002);

    // The row as each frame leaves it.
    struct Look {
        bool lifted;
        double scale, shadow, fill, y;
    };
    QList<Look> frames;
    const QMetaObject::Connection sampling = connect(m_view.window(), &QQuickWindow::afterAnimating, this, [&] {
        frames.append({row->property("lifted").toBool(), row->scale(), shadow->isVisible() ? shadow->opacity() : 0,
                       fillAlpha(), row->y()});
    });
    const auto stopSampling = qScopeGuard([&] { disconnect(sampling); });

    QQuickWindow* window = m_view.window();
    const QPoint grip = ViewHarness::sceneRect(m_view.itemInside(row, QStringLiteral("handle"))).center().toPoint();
    QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, grip);
    QTRY_VERIFY(std::any_of(frames.cbegin(), frames.cend(), [](const Look& look) { return look.lifted; }));
    const Look first = *std::find_if(frames.cbegin(), frames.cend(), [](const Look& look) { return look.lifted; });
    QCOMPARE(first.scale, 1.02);
    QCOMPARE(first.shadow, 1.0);
    QVERIFY2(std::abs(first.fill - 0.16) < 0.002, qPrintable(QString::number(first.fill)));

    // 20 points down (less than half a row: no place changes), then let go.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(window, grip + QPoint(0, 5 * step), 20);
    QTRY_COMPARE(row->y(), restY + 20);
    frames.clear();
    QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, grip + QPoint(0, 20));
    QVERIFY(!row->property("lifted").toBool());
    // Let go, it has not jumped back.
    QVERIFY2(row->scale() > 1.015, qPrintable(QString::number(row->scale())));
    QVERIFY(row->y() > restY + 15);
    QTRY_COMPARE(row->scale(), 1.0);
    QTRY_COMPARE(row->y(), restY);
    QTRY_VERIFY(!shadow->isVisible());
    QVERIFY(std::abs(fillAlpha() - 0.1) < 0.002);
    disconnect(sampling);

    // Every frame of the way down: the four on one curve, which only falls.
    double last = 1;
    for (const Look& look : std::as_const(frames)) {
        const double along = (look.scale - 1) / 0.02;
        QVERIFY2(along <= last + 0.001, qPrintable(QStringLiteral("%1 after %2").arg(along).arg(last)));
        QVERIFY2(std::abs(look.shadow - along) < 0.01,
                 qPrintable(QStringLiteral("%1 / %2").arg(look.shadow).arg(along)));
        QVERIFY2(std::abs((look.fill - 0.1) / 0.06 - along) < 0.05,
                 qPrintable(QStringLiteral("%1 / %2").arg(look.fill).arg(along)));
        QVERIFY2(std::abs((look.y - restY) / 20 - along) < 0.01,
                 qPrintable(QStringLiteral("%1 / %2").arg(look.y - restY).arg(along)));
        last = along;
    }
    QCOMPARE(WidgetButtonsConfig::load(), QStringList({"lock", "engine", "find", "air"}));
}

// Refused notifications lead to the desktop's settings through the opener.
void SettingsViewsTest::permissionButtonOpensSettings()
{
    storedsettings::store("notificationsAsked", true);
    openSettings();
    clickRow(QStringLiteral("notifyRow"));
    waitSheetStill();
    QTRY_COMPARE(inSheet(QStringLiteral("permissionText"))->property("text").toString(), QStringLiteral("未允许"));
    QCOMPARE(rowValue(QStringLiteral("notifyRow")), QStringLiteral("结果通知 开 / 系统 未允许"));
    tapInSheet(QStringLiteral("permissionButton"));
    QTRY_COMPARE(m_settingsOpened, 1);
}

// Back in the window from elsewhere, the permission is read again: the row and the
// sheet show what the desktop says now.
void SettingsViewsTest::permissionReadWhenActiveAgain()
{
    openSettings();
    clickRow(QStringLiteral("notifyRow"));
    waitSheetStill();
    QQuickItem* text = inSheet(QStringLiteral("permissionText"));
    // The shell has asked on its start.
    const QString before = text->property("text").toString();
    QVERIFY(before == u"已允许" || before == u"未允许");

    QWindow elsewhere;
    elsewhere.resize(120, 120);
    elsewhere.show();
    elsewhere.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere, 30000));
    QVERIFY(!m_view.window()->isActive());
    Settings::instance().setNotificationsAsked(false);
    QTest::qWait(200);
    QCOMPARE(text->property("text").toString(), before);

    m_view.window()->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_view.window(), 30000));
    QTRY_COMPARE(text->property("text").toString(), QStringLiteral("未询问"));
    QCOMPARE(rowValue(QStringLiteral("notifyRow")), QStringLiteral("结果通知 开 / 系统 未询问"));
}

// An entry of the shell's navigator that names a sheet opens it over the settings
// page, whether the page was shown or comes with it; closing the sheet closes the
// entry and keeps the page. A name that is no sheet opens nothing.
void SettingsViewsTest::sheetNamedByTheNavigator()
{
    openSettings();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    // The sheet an entry names shows; 完成 leaves the page alone over home.
    const auto shownThenClosed = [&](const QString& name, SheetKind::Kind kind) {
        navigator->push(ShellPage::Settings, name);
        QTRY_VERIFY(page() && page()->property("activeSheet").toInt() == int(kind));
        waitSheetStill();
        QCOMPARE(m_view.item(QStringLiteral("sheetTitle"))->property("text").toString(), SheetKind::title(kind));
        m_view.click(QStringLiteral("sheetDone"));
        QTRY_VERIFY(!sheet()->isVisible());
        QCOMPARE(navigator->page(), ShellPage::Settings);
        QCOMPARE(navigator->depth(), 2);
        QCOMPARE(navigator->argument(), QVariant());
    };
    shownThenClosed(QStringLiteral("notify"), SheetKind::Notify);

    navigator->push(ShellPage::Settings, QStringLiteral("gold"));
    QTest::qWait(300);
    QCOMPARE(page()->property("activeSheet").toInt(), -1);
    QVERIFY(!sheet()->isVisible());

    navigator->go(ShellPage::Home);
    QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 0.0);
    shownThenClosed(QStringLiteral("pin"), SheetKind::Pin);
    QCOMPARE(m_view.item(QStringLiteral("pageContainer"))->property("opacity").toDouble(), 1.0);
}

void SettingsViewsTest::sheetClosesFirst_data()
{
    // The swipes start over the dimming and over the sheet.
    backways::addRows({300, 650});
}

// A sheet opened from its row is an entry over the page: Escape, Alt+Left, the edge
// swipe and a link close it first; then back leaves the page.
void SettingsViewsTest::sheetClosesFirst()
{
    QFETCH(QString, way);
    openSettings();
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    // Closed, the sheet gives the keys back to what held them when it opened.
    backways::activate(m_view);
    clickRow(QStringLiteral("notifyRow"));
    waitSheetStill();
    QCOMPARE(navigator->depth(), 3);
    QCOMPARE(navigator->argument(), QVariant(QStringLiteral("notify")));

    if (way == u"link") {
        const QPointer<QQuickItem> shown = sheet();
        emit m_view.instance()->linkReceived(QStringLiteral("tovrencar://status"));
        // The page goes with its sheet.
        QTRY_VERIFY(!shown);
        QCOMPARE(navigator->page(), ShellPage::Detail);
        QCOMPARE(navigator->depth(), 2);
        QTRY_COMPARE(m_view.item(QStringLiteral("subPageHeader"))->property("title").toString(),
                     QStringLiteral("车辆详情"));
        return;
    }
    backways::goBack(m_view, way);
    QTRY_VERIFY(!sheet()->isVisible());
    QCOMPARE(navigator->page(), ShellPage::Settings);
    QCOMPARE(navigator->depth(), 2);
    QCOMPARE(page()->property("activeSheet").toInt(), -1);
    QVERIFY(m_view.item(QStringLiteral("pageContainer"))->isVisible());

    // Then the page.
    backways::goBack(m_view, way);
    QTRY_COMPARE(navigator->page(), ShellPage::Home);
    QTRY_VERIFY(!m_view.item(QStringLiteral("pageContainer"))->isVisible());
}

// A drag leaves nothing behind for the next sheet: after one closed by a drag down, and
// after one enlarged by a drag up and closed with 完成, the next opens at the medium
// height over the dimmed page.
void SettingsViewsTest::sheetAfterADrag()
{
    openSettings();
    m_view.waitEntrances();
    const auto at = [](const QImage& shot, QPointF point) {
        return shot.pixelColor(int(point.x() * shot.width() / 390), int(point.y() * shot.height() / 844));
    };
    // A point of the page left of the cards, plain background, undimmed.
    const QPointF beside(10, 300);
    const QColor plain = at(m_view.grab(), beside);
    const qreal medium = 844 - 422;
    const auto panel = [this] { return inSheet(QStringLiteral("sheetPanel")); };
    const auto openedWhole = [&](const QString& row) {
        clickRow(row);
        waitSheetStill();
        QCOMPARE(panel()->y(), medium);
        const QImage shot = m_view.grab();
        const QColor dimmed = at(shot, beside);
        QVERIFY2(std::abs(dimmed.red() - plain.red() * 0.7) <= 4, qPrintable(dimmed.name() + plain.name()));
        // The panel's own colour right under its top edge, the dimmed page right above.
        const QColor fill = panel()->property("color").value<QColor>();
        QVERIFY(ViewHarness::pixelNear(at(shot, QPointF(30, medium + 12)).rgb(), fill, 4));
        QVERIFY(ViewHarness::pixelNear(at(shot, QPointF(10, medium - 6)).rgb(), dimmed, 4));
    };

    openedWhole(QStringLiteral("plateRow"));
    if (QTest::currentTestFailed())
        return;
    m_view.drag(QPoint(195, int(medium) + 8), QPoint(195, 800));
    QTRY_VERIFY(!sheet()->isVisible());
    QCOMPARE(page()->property("activeSheet").toInt(), -1);
    openedWhole(QStringLiteral("carNameRow"));
    if (QTest::currentTestFailed())
        return;
    m_view.screenshots(QStringLiteral("settings-sheet-after-drag"));
    for (const QString& shade : {QStringLiteral("dark"), QStringLiteral("light")}) {
        // On either page colour the panel starts at the medium height over the dimming.
        const QImage shot(QStringLiteral(TOVREN_ARTIFACT_DIR "/settings-sheet-after-drag-%1.png").arg(shade));
        const QColor above = at(shot, QPointF(10, medium - 6));
        const QColor under = at(shot, QPointF(30, medium + 12));
        QVERIFY2(std::abs(qGray(above.rgb()) - qGray(under.rgb())) > 10, qPrintable(above.name() + under.name()));
    }

    // Up to the large height, closed with 完成.
    m_view.drag(QPoint(195, int(medium) + 8), QPoint(195, 150));
    QTRY_VERIFY(sheet()->property("large").toBool());
    waitSheetStill();
    QCOMPARE(panel()->y(), 54.0);
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());
    openedWhole(QStringLiteral("amapRow"));
}

// The PIN sheet and the command gate share one saved PIN: one saved here is verified
// by the next command without asking for it; one the cloud refuses is gone from the
// row the moment the gate drops it, while the page stays shown.
void SettingsViewsTest::savedPinSharedWithTheGate()
{
    openSettings();
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("未保存"));
    clickRow(QStringLiteral("pinRow"));
    waitSheetStill();
    tapInSheet(QStringLiteral("pinField"));
    QTRY_VERIFY(inSheet(QStringLiteral("pinField"))->hasActiveFocus());
    m_view.typeText(m_cloud.account.controlPin);
    tapInSheet(QStringLiteral("pinSave"));
    QTRY_COMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("已保存"));
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());

    StoreCommands* commands = m_view.store()->commands();
    m_cloud.sim().clearRecorded();
    commands->startAction(CarActionId::lock);
    QTRY_COMPARE(m_cloud.sim().recorded(QStringLiteral("skyvane.lock")).size(), 1);
    QVERIFY(!commands->pinSheetPresented());

    // A new window holds no control token. The saved PIN was changed elsewhere: the
    // cloud refuses it, and the row says so at once.
    m_view.close();
    storetest::settleKeychain();
    QVERIFY(saveControlPin(QStringLiteral("0000"), Keychain::Prompt::never));
    openSettings();
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("已保存"));
    commands = m_view.store()->commands();
    commands->startAction(CarActionId::lock);
    QTRY_VERIFY(commands->pinSheetPresented());
    QCOMPARE(rowValue(QStringLiteral("pinRow")), QStringLiteral("未保存"));
    QCOMPARE(loadControlPin(Keychain::Prompt::never), std::nullopt);
    commands->cancelPending();
}

// With the model file there, the car pose's sheet holds the pose editor on the stored
// pose; a drag on its picture (not taken by the sheet) stores the new pose, which the
// row reads, and brings its picture. Opened again, it starts from the stored pose.
void SettingsViewsTest::carPoseSheet()
{
    QFile::remove(widgetCarImagePath());
    QVERIFY(QFile::copy(QDir(QStringLiteral(TOVREN_MODEL_DIR)).filePath(QStringLiteral("solvane8.glb")),
                        ModelStore::directory() + QStringLiteral("/solvane8.glb")));
    QCOMPARE(ModelStore::shared().phase(), ModelStore::Phase::Ready);
    WidgetRenderWorker worker(WidgetScenePainter::factory());
    WidgetRenderWorker::setInstance(&worker);
    WidgetPreviewWorker previews;
    WidgetRenderWorker::setPreviews(&previews);
    // The home page's scene holds the worker while the window stays.
    const auto restore = qScopeGuard([this] {
        m_view.close();
        WidgetRenderWorker::setInstance(nullptr);
        WidgetRenderWorker::setPreviews(nullptr);
        ModelStore::shared().deleteModel();
    });
    storedsettings::store("poseYaw", 30.0);

    openSettings();
    QCOMPARE(rowValue(QStringLiteral("carPoseRow")), QStringLiteral("已自定义"));
    clickRow(QStringLiteral("carPoseRow"));
    waitSheetStill();
    QQuickItem* editor = inSheet(QStringLiteral("carPoseSheet"));
    QVERIFY(editor);
    QCOMPARE(editor->property("spacing").toDouble(), 12.0);
    QQuickItem* area = inSheet(QStringLiteral("poseArea"));
    QVERIFY(area->isVisible());
    QCOMPARE(area->width(), editor->width());
    QCOMPARE(area->height(), area->width() / 1.6);
    QVERIFY(!inSheet(QStringLiteral("poseModelMissing"))->isVisible());
    QQuickItem* readout = inSheet(QStringLiteral("poseReadout"));
    QCOMPARE(readout->property("text").toString(), QStringLiteral("方位 30° · 俯仰 0°"));
    // No picture yet: the live scene, drawn once built.
    const auto* live = qobject_cast<WidgetPosePreview*>(inSheet(QStringLiteral("posePreview")));
    QVERIFY(live);
    QTRY_VERIFY_WITH_TIMEOUT(live->drawn(), 30000);
    m_view.screenshots(QStringLiteral("settings-sheet-carPose-live"));

    // 40 points right and 50 down: 30 + 18 turn, 11 tilt.
    const QRectF drawn = ViewHarness::sceneRect(area);
    m_view.drag(drawn.center().toPoint(), (drawn.center() + QPointF(40, 50)).toPoint());
    QTRY_VERIFY(qAbs(Settings::instance().poseYaw() - 48) < 1);
    QVERIFY(qAbs(Settings::instance().posePitch() - 11) < 1);
    QCOMPARE(page()->property("activeSheet").toInt(), int(SheetKind::CarPose));
    QCOMPARE(readout->property("text").toString(),
             QStringLiteral("方位 %1° · 俯仰 %2°")
                 .arg(qRound(Settings::instance().poseYaw()))
                 .arg(qRound(Settings::instance().posePitch())));
    // The release has handed the pose to the picture worker: its picture shows once
    // made, however long that takes.
    worker.waitUntilIdle();
    QTRY_VERIFY(inSheet(QStringLiteral("posePicture"))->isVisible());
    QTRY_VERIFY(QFile::exists(widgetCarImagePath()));
    m_view.screenshots(QStringLiteral("settings-sheet-carPose-picture"));
    {
        // The picture is drawn on white inside the sheet's frame.
        const QImage shot = m_view.grab();
        QVERIFY(ViewHarness::anyPixelNear(shot, QRectF(drawn.left() + 20, drawn.top() + 4, 8, 4), Qt::white, 6));
    }

    // Closed, the paint changed meanwhile, and opened again: it starts from the stored
    // pose and its preview shows the car in the new paint.
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());
    QTRY_COMPARE(rowValue(QStringLiteral("carPoseRow")), QStringLiteral("已自定义"));
    Settings::instance().setPoseYaw(0);
    Settings::instance().setPosePitch(0);
    const Choice::PaintChoice paint = Settings::instance().paintChoice() == Choice::PaintChoice::emerald
        ? Choice::PaintChoice::agateRed
        : Choice::PaintChoice::emerald;
    Settings::instance().setPaintChoice(paint);
    QTRY_COMPARE(rowValue(QStringLiteral("carPoseRow")), QStringLiteral("默认角度"));
    clickRow(QStringLiteral("carPoseRow"));
    waitSheetStill();
    QCOMPARE(inSheet(QStringLiteral("poseReadout"))->property("text").toString(), QStringLiteral("方位 0° · 俯仰 0°"));
    // It shows the last picture, read from the file.
    QVERIFY(inSheet(QStringLiteral("posePicture"))->isVisible());
    const auto* preview = qobject_cast<WidgetPosePreview*>(inSheet(QStringLiteral("posePreview")));
    QVERIFY(preview);
    // The frame of the last opening stays on show until the one asked for now comes.
    QTRY_VERIFY_WITH_TIMEOUT(preview->builtFrom() && preview->builtFrom()->paint == paintColor(paint), 30000);
    QVERIFY(preview->drawn());

    // Back on the home page, the page stays in the window (it fades out, and stands
    // until another page replaces it) but gives its preview back, and with it the
    // preview worker's painter (its renderer and scene) and the last picture. The sheet
    // opened on the page again builds it anew, for the car as it is then, under the
    // last picture.
    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!sheet()->isVisible());
    const QPointer<QQuickItem> shownPreview = inSheet(QStringLiteral("posePreview"));
    QVERIFY(shownPreview);
    auto* navigator = qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    QVERIFY(navigator);
    navigator->back();
    QTRY_VERIFY(!m_view.item(QStringLiteral("pageContainer"))->isVisible());
    QCOMPARE(navigator->page(), ShellPage::Home);
    QVERIFY(page());
    QTRY_VERIFY(!shownPreview);
    previews.waitUntilIdle();
    QVERIFY(!previews.holdsPainter());
    QVERIFY(!qvariant_cast<WidgetPoseModel*>(inSheet(QStringLiteral("carPoseSheet"))->property("model"))->hasPicture());
    const Choice::PaintChoice repainted =
        paint == Choice::PaintChoice::emerald ? Choice::PaintChoice::agateRed : Choice::PaintChoice::emerald;
    Settings::instance().setPaintChoice(repainted);
    settingsdriver::openFromTheGear(m_view);
    clickRow(QStringLiteral("carPoseRow"));
    waitSheetStill();
    QVERIFY(inSheet(QStringLiteral("posePicture"))->isVisible());
    const auto* rebuilt = qobject_cast<WidgetPosePreview*>(inSheet(QStringLiteral("posePreview")));
    QVERIFY(rebuilt);
    QTRY_VERIFY_WITH_TIMEOUT(rebuilt->drawn(), 30000);
    QVERIFY(rebuilt->builtFrom()->paint == paintColor(repainted));
    worker.waitUntilIdle();
}

// The model-cache sheet follows the store through a download from the fake cloud, and
// 清除 removes the file.
void SettingsViewsTest::modelCacheAgainstTheCloud()
{
    addModelRoutes(m_cloud.sim());
    openSettings();
    clickRow(QStringLiteral("modelCacheRow"));
    waitSheetStill();
    QQuickItem* phase = inSheet(QStringLiteral("modelPhaseText"));
    if (!phase->property("text").toString().startsWith(u"已下载")) {
        tapInSheet(QStringLiteral("modelAction")); // 下载 or 重试
        QTRY_VERIFY_WITH_TIMEOUT(phase->property("text").toString().startsWith(u"已下载 · "), 60000);
    }
    QCOMPARE(rowValue(QStringLiteral("modelCacheRow")), QStringLiteral("已下载"));
    QCOMPARE(inSheet(QStringLiteral("modelAction"))->property("text").toString(), QStringLiteral("清除"));
    tapInSheet(QStringLiteral("modelAction"));
    QTRY_VERIFY(phase->property("text").toString().startsWith(u"未下载（约 "));
    QCOMPARE(rowValue(QStringLiteral("modelCacheRow")), QStringLiteral("未下载"));
    QCOMPARE(inSheet(QStringLiteral("modelAction"))->property("text").toString(), QStringLiteral("下载"));
}

QTEST_MAIN(SettingsViewsTest)
#include "test_settingsviews.moc"
