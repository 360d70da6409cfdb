#include "core/shellnavigator.h"
#include "core/shellpage.h"

#include "cloudcore/constants.h"
#include "cloudsim/cloudsim.h"
#include "preferences/settings.h"

#include "settings/settingsdriver.h"
#include "store/storetestsupport.h"
#include "support/storedsettings.h"
#include "viewtest/backways.h"
#include "viewtest/viewharness.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QTest>
#include <QWheelEvent>

#include <cmath>

// What lies open over a page (a sheet, a dialog, Qt's own colour dialog) gives the keys
// back when it closes: Escape and Alt+Left reach the window's pages again. It dims the
// whole window, the page's header too, and nothing under an open sheet is scrolled,
// pressed or dragged.
class OverlayKeysTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void keysAfterAnOverlayCloses_data();
    void keysAfterAnOverlayCloses();
    void wheelOverASheetStaysThere_data();
    void wheelOverASheetStaysThere();
    void sheetRoundsWarnNothing();
    void overlaysDimTheWholeWindow_data();
    void overlaysDimTheWholeWindow();

private:
    ShellNavigator* navigator() const
    {
        return qobject_cast<ShellNavigator*>(m_view.object(QStringLiteral("navigator")));
    }
    void open();
    void go(int page);
    // Opens and closes the overlay of `overlay` the way the owner does, with the mouse.
    void openAndClose(const QString& overlay);
    void pressBack(const QString& key);
    // The page an overlay of the table below lies over.
    static ShellPage::Page pageOf(const QString& overlay);
    // Opens `overlay` over its page, which shows; answers the overlay.
    QQuickItem* showOverlay(const QString& overlay);

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

void OverlayKeysTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-overlaykeys"));
    ViewHarness::prepareProcess(QStringLiteral("overlaykeys"));
}

void OverlayKeysTest::cleanupTestCase()
{
    m_view.close();
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void OverlayKeysTest::init()
{
    storedsettings::clear();
}

void OverlayKeysTest::cleanup()
{
    m_view.close();
}

void OverlayKeysTest::open()
{
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open();
    QTRY_VERIFY(m_view.store()->status().hasData());
    // The window is the active one, as the desktop makes it when clicked: keys reach it.
    backways::activate(m_view);
}

void OverlayKeysTest::go(int page)
{
    QQuickItem* shell = m_view.item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, page)));
    QTRY_COMPARE(m_view.item(QStringLiteral("pageContainer"))->opacity(), 1.0);
}

void OverlayKeysTest::pressBack(const QString& key)
{
    if (key == u"Escape")
        QTest::keyClick(m_view.window(), Qt::Key_Escape);
    else
        QTest::keyClick(m_view.window(), Qt::Key_Left, Qt::AltModifier);
}

void OverlayKeysTest::openAndClose(const QString& overlay)
{
    if (overlay == u"colour dialog") {
        settingsdriver::openFromTheGear(m_view);
        settingsdriver::clickRow(m_view, QStringLiteral("backgroundRow"));
        settingsdriver::waitSheetStill(m_view);
        settingsdriver::tapInSheet(m_view, QStringLiteral("customColorButton"));
        // Qt's dialog lies in the window's overlay, its buttons named by their texts.
        QQuickItem* ok = nullptr;
        QTRY_VERIFY((ok = ViewHarness::visibleItemWithText(m_view.window()->contentItem(), QStringLiteral("OK")))
                    || (ok = ViewHarness::visibleItemWithText(m_view.window()->contentItem(), QStringLiteral("确定"))));
        m_view.click(ok);
        QTRY_VERIFY(!ViewHarness::visibleItemWithText(m_view.window()->contentItem(), ok->property("text").toString()));
    } else if (overlay == u"navigation chooser") {
        go(ShellPage::Location);
        m_view.click(QStringLiteral("navigateTile"));
        QTRY_VERIFY(m_view.item(QStringLiteral("navigationDialog"))->property("open").toBool());
        m_view.click(QStringLiteral("dialogCancel"));
        QTRY_VERIFY(!m_view.item(QStringLiteral("navigationDialog"))->isVisible());
    } else if (overlay == u"logout dialog") {
        go(ShellPage::Profile);
        // The button lies below the fold: the page scrolls to it.
        m_view.drag(QPoint(195, 700), QPoint(195, 250));
        m_view.click(QStringLiteral("logoutButton"));
        QTRY_VERIFY(m_view.item(QStringLiteral("logoutDialog"))->property("open").toBool());
        m_view.click(QStringLiteral("dialogCancel"));
        QTRY_VERIFY(!m_view.item(QStringLiteral("logoutDialog"))->isVisible());
    } else {
        QFAIL(qPrintable(QStringLiteral("no overlay named ") + overlay));
    }
}

void OverlayKeysTest::keysAfterAnOverlayCloses_data()
{
    QTest::addColumn<QString>("overlay");
    QTest::addColumn<QString>("key");
    for (const char* overlay : {"colour dialog", "navigation chooser", "logout dialog"}) {
        for (const char* key : {"Escape", "Alt+Left"})
            QTest::addRow("%s, %s", overlay, key) << QString::fromLatin1(overlay) << QString::fromLatin1(key);
    }
}

// After the overlay closes, the key closes what is still open over the page (the
// colour dialog's sheet), then leaves the page for the home page.
void OverlayKeysTest::keysAfterAnOverlayCloses()
{
    QFETCH(QString, overlay);
    QFETCH(QString, key);
    open();
    openAndClose(overlay);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(navigator()->page() != ShellPage::Home);

    if (overlay == u"colour dialog") {
        QCOMPARE(navigator()->depth(), 3);
        pressBack(key);
        QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());
        QCOMPARE(navigator()->page(), ShellPage::Settings);
    }
    pressBack(key);
    QTRY_COMPARE(navigator()->page(), ShellPage::Home);
    QCOMPARE(navigator()->depth(), 1);
}

void OverlayKeysTest::wheelOverASheetStaysThere_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<bool>("touchpad");
    // A short sheet, and one whose content scrolls; a mouse wheel's notches, and a
    // touchpad's scroll with its phases and pixels.
    for (const char* row : {"notifyRow", "backgroundRow", "shortcutsRow"}) {
        QTest::addRow("%s, wheel", row) << QString::fromLatin1(row) << false;
        QTest::addRow("%s, touchpad", row) << QString::fromLatin1(row) << true;
    }
}

// A wheel over an open sheet, over its panel or over the dimmed page, turns nothing
// under it: the settings page behind keeps its place. Once the sheet is gone the same
// wheel turns the page.
void OverlayKeysTest::wheelOverASheetStaysThere()
{
    QFETCH(QString, row);
    QFETCH(bool, touchpad);
    open();
    settingsdriver::openFromTheGear(m_view);
    QQuickItem* scroll = m_view.item(QStringLiteral("settingsScroll"));
    const double most = scroll->property("contentHeight").toDouble() - scroll->height();
    QVERIFY(most > 200);
    settingsdriver::clickRow(m_view, row);
    settingsdriver::waitSheetStill(m_view);
    // The page halfway, where it could turn either way.
    scroll->setProperty("contentY", std::round(most / 2));
    const double before = scroll->property("contentY").toDouble();

    // Events a tenth of a second apart, as a hand turns the wheel: a scroll area reads
    // its speed from their times.
    ulong time = 1000;
    const auto send = [this, &time](QPointF at, QPoint pixels, QPoint angle, Qt::ScrollPhase phase) {
        QWheelEvent wheel(at, m_view.window()->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, phase,
                          false);
        wheel.setTimestamp(time += 100);
        QGuiApplication::sendEvent(m_view.window(), &wheel);
    };
    // Three turns at `at`, by `delta` eighths of a degree each (a notch is 120).
    const auto turn = [&](QPointF at, int delta) {
        if (!touchpad) {
            for (int step = 0; step < 3; ++step)
                send(at, {}, {0, delta}, Qt::NoScrollPhase);
            return;
        }
        send(at, {}, {}, Qt::ScrollBegin);
        for (int step = 0; step < 3; ++step)
            send(at, {0, delta / 2}, {0, delta}, Qt::ScrollUpdate);
        send(at, {}, {}, Qt::ScrollEnd);
    };
    const QRectF panel = ViewHarness::sceneRect(settingsdriver::inSheet(m_view, QStringLiteral("sheetPanel")));
    for (const QPointF at : {panel.center(), QPointF(195, panel.top() / 2), QPointF(195, panel.bottom() - 20)}) {
        turn(at, -240);
        turn(at, 240);
    }
    m_view.waitStill([scroll] { return scroll->property("contentY"); });
    QCOMPARE(scroll->property("contentY").toDouble(), before);

    m_view.click(QStringLiteral("sheetDone"));
    QTRY_VERIFY(!settingsdriver::sheet(m_view)->isVisible());
    const auto turned = [&] {
        turn(QPointF(195, 400), 240);
        return scroll->property("contentY").toDouble() < before;
    };
    QTRY_VERIFY(turned());
}

ShellPage::Page OverlayKeysTest::pageOf(const QString& overlay)
{
    if (overlay == u"settings sheet")
        return ShellPage::Settings;
    if (overlay == u"trip sheet")
        return ShellPage::Trips;
    if (overlay == u"navigation chooser")
        return ShellPage::Location;
    if (overlay == u"province sheet")
        return ShellPage::Detail;
    return ShellPage::Profile;
}

QQuickItem* OverlayKeysTest::showOverlay(const QString& overlay)
{
    QString name;
    if (overlay == u"settings sheet") {
        settingsdriver::clickRow(m_view, QStringLiteral("notifyRow"));
        name = QStringLiteral("settingsSheet");
    } else if (overlay == u"trip sheet") {
        m_view.click(QStringLiteral("tripCard0"));
        name = QStringLiteral("tripSheet");
    } else if (overlay == u"logout dialog") {
        // The button lies below the fold: the page scrolls to it.
        m_view.drag(QPoint(195, 700), QPoint(195, 250));
        m_view.click(QStringLiteral("logoutButton"));
        name = QStringLiteral("logoutDialog");
    } else if (overlay == u"update sheet") {
        // A newer build than the one running, as the update check finds it.
        using namespace constants;
        m_cloud.sim().script(
            QStringLiteral("update.info"),
            SimAnswer::json({{updateBuildKey(), QStringLiteral(TOVREN_EXPECTED_BUILD).toLongLong() + 1},
                             {updateNotesKey(), QStringLiteral("1. 新增车辆状态卡片")},
                             {updateURLKey(), QStringLiteral("https://example.invalid/get")}}),
            1);
        m_view.click(QStringLiteral("updateRow"));
        name = QStringLiteral("updateSheet");
    } else if (overlay == u"navigation chooser") {
        m_view.click(QStringLiteral("navigateTile"));
        name = QStringLiteral("navigationDialog");
    } else if (overlay == u"province sheet") {
        navigator()->push(ShellPage::Detail, QStringLiteral("province"));
        name = QStringLiteral("provinceSheet");
    }
    QQuickItem* item = m_view.item(name);
    [&] { QTRY_VERIFY2(item && item->property("open").toBool(), qPrintable(overlay)); }();
    return item;
}

void OverlayKeysTest::overlaysDimTheWholeWindow_data()
{
    QTest::addColumn<QString>("overlay");
    for (const char* overlay :
         {"settings sheet", "trip sheet", "logout dialog", "update sheet", "navigation chooser", "province sheet"})
        QTest::newRow(overlay) << QString::fromLatin1(overlay);
}

// What a sub-page opens over itself dims the whole window, the page's header with the
// page, as the settings sheets do, on a dark page and on a white one. A tap on the
// dimmed back button closes only what is open: the page stays.
void OverlayKeysTest::overlaysDimTheWholeWindow()
{
    QFETCH(QString, overlay);
    {
        // A trip today for the trips page.
        using namespace constants;
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        QJsonArray track;
        for (int i = 0; i < 4; ++i)
            track.append(QJsonObject{{latitudeKey(), QString::number(31.2200 + i * 0.002, 'f', 4)},
                                     {longitudeKey(), QString::number(121.4600 + i * 0.0025, 'f', 4)}});
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.tripsByDay.insert(day,
                                      QJsonArray{QJsonObject{{tripIdKey(), "t1"},
                                                             {tripStartKey(), day + " 08:03:00"},
                                                             {tripEndKey(), day + " 08:47:10"},
                                                             {tripMileageKey(), "12.4"},
                                                             {tripFuelKey(), "1.05"},
                                                             {tripAvgSpeedKey(), "36"},
                                                             {tripMaxSpeedKey(), "72"},
                                                             {tripPointsKey(), track}}});
    }
    open();
    const QString name = QString(overlay).replace(u' ', u'-');
    for (const QString& shade : {QStringLiteral("dark"), QStringLiteral("light")}) {
        if (shade == u"light")
            Settings::instance().setBgChoice(BgChoice::white);
        navigator()->go(ShellPage::Home);
        QTRY_VERIFY(!m_view.item(QStringLiteral("pageContainer"))->isVisible());

        // Where the header shows the page colour, right of its title, and its back button.
        const auto header = [this] { return ViewHarness::sceneRect(m_view.item(QStringLiteral("subPageHeader"))); };
        const auto points = [&] {
            const QRectF back = ViewHarness::sceneRect(m_view.item(QStringLiteral("backButton")));
            return QList<QPoint>{QPointF(header().left() + header().width() * 0.85, header().center().y()).toPoint(),
                                 back.center().toPoint()};
        };
        QList<int> before;
        if (overlay == u"settings sheet")
            settingsdriver::openFromTheGear(m_view);
        else
            go(pageOf(overlay));
        m_view.waitEntrances();
        m_view.waitStill(header);
        {
            const QImage shot = m_view.grab();
            for (const QPoint point : points())
                before << qGray(shot.pixel(point));
        }
        QQuickItem* shown = showOverlay(overlay);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(navigator()->page(), pageOf(overlay));
        // The grey of each point, before and now.
        QString seen;
        const auto dimmed = [&] {
            const QImage shot = m_view.grab();
            const QList<QPoint> at = points();
            bool all = true;
            seen = shade;
            for (int i = 0; i < at.size(); ++i) {
                const int now = qGray(shot.pixel(at[i]));
                seen += QStringLiteral(" %1->%2").arg(before[i]).arg(now);
                all = all && now <= before[i] * 0.85;
            }
            return all;
        };
        QTRY_VERIFY2(dimmed(), qPrintable(seen));
        m_view.saveShot(QStringLiteral("dimmed-header-%1-%2.png").arg(name, shade));

        // The back button under the dimming closes what is open, and the page stays.
        m_view.tapAt(ViewHarness::sceneRect(m_view.item(QStringLiteral("backButton"))).center());
        QTRY_VERIFY(!shown->property("open").toBool());
        QTRY_VERIFY(!shown->isVisible());
        QCOMPARE(navigator()->page(), pageOf(overlay));
        QCOMPARE(navigator()->depth(), 2);
    }
    storedsettings::store("bgChoice", QVariant());
}

// Rounds of settings sheets, each opened from its row and closed every way the owner
// closes one, hand the keys back to the page without a binding loop on the way.
void OverlayKeysTest::sheetRoundsWarnNothing()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("[Bb]inding loop")));
    open();
    settingsdriver::openFromTheGear(m_view);
    for (const char* way : {"done", "Escape", "tap outside", "Alt+Left"}) {
        for (const char* row : {"notifyRow", "plateRow", "backgroundRow"}) {
            settingsdriver::clickRow(m_view, QString::fromLatin1(row));
            settingsdriver::waitSheetStill(m_view);
            if (qstrcmp(way, "done") == 0)
                m_view.click(QStringLiteral("sheetDone"));
            else if (qstrcmp(way, "tap outside") == 0)
                m_view.tapAt(QPointF(195, 120));
            else
                pressBack(QString::fromLatin1(way));
            QTRY_VERIFY2(!settingsdriver::sheet(m_view)->isVisible(), way);
            QCOMPARE(navigator()->page(), ShellPage::Settings);
        }
    }
    // The keys are the page's again.
    pressBack(QStringLiteral("Escape"));
    QTRY_COMPARE(navigator()->page(), ShellPage::Home);
}

QTEST_MAIN(OverlayKeysTest)
#include "test_overlaykeys.moc"
