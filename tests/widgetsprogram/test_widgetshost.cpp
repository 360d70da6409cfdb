#include "TovrenCarWidgets/widgetshost.h"
#include "TovrenCarWidgets/widgetwindow.h"

#include "activity/controlactivity.h"
#include "activity/widgetactivityhost.h"
#include "controls/widgetchoices.h"
#include "support/desktopentries.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgets/applauncher.h"
#include "widgetsprogram/widgetshostfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using widgetshostfixture::itemNamed;

// The program's windows in this process, without a tray (the test bus has no
// tray host): widgets added, removed and restored, with the autostart entry
// kept while any is placed; the controls window; the activity host.
class WidgetsHostTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void autostartWhileWidgetsArePlaced();
    void restoresPlacedWidgets();
    void widgetsAreBounded();
    void movesAreKept();
    void controlsWindow();
    void choicesWhereNothingShows();
    void choiceMade_data();
    void choiceMade();
    void quietAtLogin();
    void hostsActivities();
    void buttonPressShowsItsActivity();
    void appBesideThisProgram();

private:
    WidgetsCommand families(const QStringList& list) const
    {
        WidgetsCommand command;
        command.families = list;
        return command;
    }
    QString autostartPath() const { return m_root.filePath(QStringLiteral("xdg/autostart/tovrencar-widgets.desktop")); }
    void removeThroughMenu(WidgetWindow* window);

    QTemporaryDir m_root;
    std::unique_ptr<WidgetsHost> m_host;
};

void WidgetsHostTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("xdg")).toUtf8());
    widgetclienttest::useLocalSettings(m_root.path(),
                                       QStringLiteral("test-widgetshost-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
}

void WidgetsHostTest::init()
{
    QFile::remove(WidgetPlacements::filePath());
    QFile::remove(autostartPath());
    m_host = std::make_unique<WidgetsHost>();
    m_host->start();
    QVERIFY(!m_host->tray());
}

void WidgetsHostTest::cleanup()
{
    m_host.reset();
}

void WidgetsHostTest::removeThroughMenu(WidgetWindow* window)
{
    QTest::mouseClick(window, Qt::RightButton, {}, QPoint(20, 20));
    QTRY_VERIFY(window->openMenu());
    window->openMenu()->actions().first()->trigger();
}

void WidgetsHostTest::autostartWhileWidgetsArePlaced()
{
    QSignalSpy idle(m_host.get(), &WidgetsHost::idle);
    m_host->perform(families({QStringLiteral("small"), QStringLiteral("large")}));
    QCOMPARE(m_host->widgetWindows().size(), 2);
    for (WidgetWindow* window : m_host->widgetWindows()) {
        QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
        QVERIFY(window->rootObject());
        QCOMPARE(window->rootObject()->property("family").toString(), window->family());
    }
    QVERIFY(QFile::exists(autostartPath()));
    QCOMPARE(WidgetPlacements::load().size(), 2);

    removeThroughMenu(m_host->widgetWindows().first());
    QTRY_COMPARE(m_host->widgetWindows().size(), 1);
    QCOMPARE(WidgetPlacements::load().size(), 1);
    QCOMPARE(WidgetPlacements::load().first().family, QStringLiteral("large"));
    QVERIFY(QFile::exists(autostartPath()));
    QCOMPARE(idle.size(), 0);

    removeThroughMenu(m_host->widgetWindows().first());
    QTRY_COMPARE(m_host->widgetWindows().size(), 0);
    QVERIFY(!QFile::exists(autostartPath()));
    QCOMPARE(WidgetPlacements::load().size(), 0);
    QCOMPARE(idle.size(), 1); // nothing left to show
}

void WidgetsHostTest::restoresPlacedWidgets()
{
    QVERIFY(WidgetPlacements::save(
        {{QStringLiteral("medium"), QPoint(300, 200)}, {QStringLiteral("small"), std::nullopt}}));
    m_host->perform(WidgetsCommand{});
    QCOMPARE(m_host->widgetWindows().size(), 2);
    WidgetWindow* medium = m_host->widgetWindows().first();
    QCOMPARE(medium->family(), QStringLiteral("medium"));
    QVERIFY(QTest::qWaitForWindowExposed(medium, 30000));
    QTRY_COMPARE(medium->position(), QPoint(300, 200));
    QVERIFY(QFile::exists(autostartPath()));
    // A later start without arguments finds them shown.
    m_host->perform(WidgetsCommand{});
    QCOMPARE(m_host->widgetWindows().size(), 2);
}

// However many a file or a start asks for, no more windows are placed than the bound.
void WidgetsHostTest::widgetsAreBounded()
{
    QList<PlacedWidget> many;
    for (int i = 0; i < 300; ++i)
        many << PlacedWidget{QStringLiteral("small"), std::nullopt};
    QVERIFY(WidgetPlacements::save(many));
    m_host->perform(WidgetsCommand{});
    QCOMPARE(m_host->widgetWindows().size(), WidgetPlacements::maxWidgets);
    QCOMPARE(WidgetPlacements::load().size(), WidgetPlacements::maxWidgets);

    // A start asking for more once they are all placed adds none; one removed makes
    // room for one.
    m_host->perform(families(QStringList(100, QStringLiteral("medium"))));
    QCOMPARE(m_host->widgetWindows().size(), WidgetPlacements::maxWidgets);
    removeThroughMenu(m_host->widgetWindows().first());
    QTRY_COMPARE(m_host->widgetWindows().size(), WidgetPlacements::maxWidgets - 1);
    m_host->perform(families(QStringList(100, QStringLiteral("medium"))));
    QCOMPARE(m_host->widgetWindows().size(), WidgetPlacements::maxWidgets);
    QCOMPARE(m_host->widgetWindows().last()->family(), QStringLiteral("medium"));
    QCOMPARE(WidgetPlacements::load().size(), WidgetPlacements::maxWidgets);
}

void WidgetsHostTest::movesAreKept()
{
    m_host->perform(families({QStringLiteral("small")}));
    WidgetWindow* window = m_host->widgetWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    window->setPosition(420, 310);
    QTRY_COMPARE(window->position(), QPoint(420, 310));
    QTRY_VERIFY(!WidgetPlacements::load().isEmpty() && WidgetPlacements::load().first().position == QPoint(420, 310));
}

void WidgetsHostTest::controlsWindow()
{
    QSignalSpy idle(m_host.get(), &WidgetsHost::idle);
    WidgetsCommand command;
    command.controls = true;
    m_host->perform(command);
    QQuickView* window = m_host->controlsWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QCOMPARE(window->title(), QStringLiteral("车控面板"));
    QVERIFY(window->rootObject());
    QVERIFY(window->width() > 100 && window->height() > 100);
    QVERIFY(!QFile::exists(autostartPath())); // no widget placed
    window->close();
    QTRY_COMPARE(idle.size(), 1);
}

// Started by hand without a tray and with no widget placed, the program offers what it
// can show: the desktop entry's actions, each by its name, standing for the arguments
// that the action starts the program with. Closing the window ends the program.
void WidgetsHostTest::choicesWhereNothingShows()
{
    QSignalSpy idle(m_host.get(), &WidgetsHost::idle);
    m_host->perform(WidgetsCommand{});
    QQuickView* window = m_host->choicesWindow();
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QVERIFY(m_host->isShowing());
    QCOMPARE(window->title(), QStringLiteral("澄途驭控小组件"));
    QVERIFY(window->width() >= 200 && window->height() > 4 * 48);

    const QString bin = QStringLiteral(TOVREN_BINARY_DIR "/bin/");
    const auto groups = desktopGroups(bin + QStringLiteral("tovrencar-widgets.desktop"));
    const QStringList actions =
        groups.value(QStringLiteral("Desktop Entry")).value(QStringLiteral("Actions")).split(u';', Qt::SkipEmptyParts);
    const QList<WidgetChoices::Choice>& choices = WidgetChoices::all();
    QCOMPARE(choices.size(), actions.size());
    for (int i = 0; i < choices.size(); ++i) {
        const auto action = groups.value(QStringLiteral("Desktop Action ") + actions.at(i));
        QCOMPARE(choices.at(i).label, action.value(QStringLiteral("Name")));
        QCOMPARE(bin + QStringLiteral("TovrenCarWidgets ") + choices.at(i).arguments.join(u' '),
                 action.value(QStringLiteral("Exec")));
        QQuickItem* row = itemNamed(window->rootObject(), QStringLiteral("choice%1").arg(i));
        QVERIFY(row && row->isVisible() && row->height() > 0);
    }
    // Drawn: the white panel and its texts.
    const QImage shot = window->grabWindow();
    QVERIFY(shot.save(QStringLiteral(TOVREN_ARTIFACT_DIR "/widgetsprogram-choices.png")));
    const QRgb top = shot.pixel(shot.width() / 2, 4);
    QVERIFY(qRed(top) > 240 && qGreen(top) > 240 && qBlue(top) > 240);
    int ink = 0;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x)
            ink += qGray(shot.pixel(x, y)) < 80 ? 1 : 0;
    }
    QVERIFY(ink > 300);

    window->close();
    QTRY_COMPARE(idle.size(), 1);
}

void WidgetsHostTest::choiceMade_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("family"); // empty: the controls window
    QTest::newRow("small") << 0 << "small";
    QTest::newRow("large") << 2 << "large";
    QTest::newRow("controls window") << 3 << "";
}

// A tap on a choice shows it, kept as a start would keep it, and the choices go.
void WidgetsHostTest::choiceMade()
{
    QFETCH(int, row);
    QFETCH(QString, family);
    QSignalSpy idle(m_host.get(), &WidgetsHost::idle);
    m_host->perform(WidgetsCommand{});
    QQuickView* window = m_host->choicesWindow();
    QVERIFY(window && QTest::qWaitForWindowExposed(window, 30000));
    QQuickItem* choice = itemNamed(window->rootObject(), QStringLiteral("choice%1").arg(row));
    QVERIFY(choice);
    QTest::mouseClick(window, Qt::LeftButton, {},
                      choice->mapToScene(QPointF(choice->width() / 2, choice->height() / 2)).toPoint());
    QTRY_VERIFY(!window->isVisible());
    if (family.isEmpty()) {
        QVERIFY(m_host->controlsWindow() && m_host->controlsWindow()->isVisible());
        QVERIFY(m_host->widgetWindows().isEmpty());
        QVERIFY(!QFile::exists(autostartPath()));
    } else {
        QCOMPARE(m_host->widgetWindows().size(), 1);
        QCOMPARE(m_host->widgetWindows().first()->family(), family);
        QVERIFY(QTest::qWaitForWindowExposed(m_host->widgetWindows().first(), 30000));
        QCOMPARE(WidgetPlacements::load().size(), 1);
        QVERIFY(QFile::exists(autostartPath()));
    }
    QVERIFY(m_host->isShowing());
    QCOMPARE(idle.size(), 0);
}

// The start at login with nothing placed shows nothing, so that the program ends.
void WidgetsHostTest::quietAtLogin()
{
    WidgetsCommand command;
    command.atLogin = true;
    m_host->perform(command);
    QVERIFY(!m_host->choicesWindow());
    QVERIFY(!m_host->isShowing());
    QVERIFY(m_host->widgetWindows().isEmpty());
}

void WidgetsHostTest::hostsActivities()
{
    QVERIFY(ActivityHost::current());
    QVERIFY(ActivityHost::current()->enabled());
    m_host.reset();
    QVERIFY(!ActivityHost::current());
}

// A press on a widget's button reaches the button (a press outside one would move the
// window) and runs its command, whose activity this process shows in the banner.
void WidgetsHostTest::buttonPressShowsItsActivity()
{
    widgetshostfixture::storeUnlockedSnapshot();
    // A host made now reads it for its first timeline.
    m_host = std::make_unique<WidgetsHost>();
    m_host->start();
    m_host->perform(families({QStringLiteral("medium")}));
    WidgetWindow* window = m_host->widgetWindows().first();
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QQuickItem* button = nullptr;
    QTRY_VERIFY((button = itemNamed(window->rootObject(), QStringLiteral("button-lock"))));
    QTRY_VERIFY(button->isVisible() && button->width() > 0);
    const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
    const QPoint before = window->position();
    QTest::mouseClick(window, Qt::LeftButton, {}, centre);
    auto* activities = dynamic_cast<WidgetActivityHost*>(ActivityHost::current());
    QVERIFY(activities);
    QTRY_VERIFY(activities->isActive());
    QCOMPARE(activities->actionTitle(), QStringLiteral("上锁"));
    // The banner: shown, letting every click through.
    const auto bannerShown = [] {
        const QWindowList windows = QGuiApplication::topLevelWindows();
        return std::any_of(windows.cbegin(), windows.cend(), [](QWindow* shown) {
            return shown->isVisible() && shown->flags().testFlag(Qt::WindowTransparentForInput);
        });
    };
    QTRY_VERIFY(bannerShown());
    QCOMPARE(window->position(), before);
    // Signed out here: the command fails, and its outcome goes 4.5 s later.
    QTRY_VERIFY_WITH_TIMEOUT(!activities->isActive(), 15000);
    QTRY_VERIFY(!bannerShown());
}

// "打开澄途驭控" starts the app built beside this program.
void WidgetsHostTest::appBesideThisProgram()
{
    QCOMPARE(AppLauncher::appProgram(QCoreApplication::applicationDirPath()),
             QCoreApplication::applicationDirPath() + QStringLiteral("/TovrenCar"));
}

QTEST_MAIN(WidgetsHostTest)
#include "test_widgetshost.moc"
