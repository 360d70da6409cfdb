#include "core/sheetentry.h"
#include "core/shellnavigator.h"
#include "location/tripspage.h"
#include "settings/settingspage.h"
#include "settings/sheetkind.h"

#include "cloudcore/constants.h"
#include "store/storetestsupport.h"
#include "store/storetrips.h"

#include <QJsonArray>
#include <QTest>

#include <functional>
#include <memory>

// What a page opens over itself (a settings sheet, a trip, a sheet held by a
// SheetEntry), opened by each page's own call: over the page, in place of what the
// page has opened, and never while the command PIN sheet lies over the page.
class OpenOverPageTest : public QObject {
    Q_OBJECT

public:
    enum class Surface { SettingsSheet, TripDetail, Sheet };
    Q_ENUM(Surface)

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void opening_data();
    void opening();

private:
    storetest::DemoCloud m_cloud;
};

void OpenOverPageTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-openoverpage"));
}

void OpenOverPageTest::cleanupTestCase()
{
    m_cloud.stop();
}

void OpenOverPageTest::init()
{
    QVERIFY(m_cloud.beginCase(storetest::DemoCloud::Pin::none));
}

void OpenOverPageTest::opening_data()
{
    QTest::addColumn<Surface>("surface");
    // What the page has opened before: its argument, or nothing.
    QTest::addColumn<QString>("before");
    QTest::addColumn<bool>("pinSheet");
    // What the page shows opened afterwards, on the navigator and on the surface.
    QTest::addColumn<QString>("after");
    // Each surface opens its own: the settings PIN sheet, the day's first trip, the
    // detail page's province sheet; "other" is another of the page's.
    const struct {
        Surface surface;
        const char* name;
        const char* own;
        const char* other;
    } surfaces[] = {{Surface::SettingsSheet, "settings sheet", "pin", "plate"},
                    {Surface::TripDetail, "trip detail", "t0", "t1"},
                    {Surface::Sheet, "sheet entry", "province", "other"}};
    for (const auto& s : surfaces) {
        const QString own = QString::fromLatin1(s.own);
        const QString other = QString::fromLatin1(s.other);
        QTest::addRow("%s: over its page", s.name) << s.surface << QString() << false << own;
        QTest::addRow("%s: in place of another", s.name) << s.surface << other << false << own;
        QTest::addRow("%s: not under the PIN sheet", s.name) << s.surface << QString() << true << QString();
        QTest::addRow("%s: nothing replaced under the PIN sheet", s.name) << s.surface << other << true << other;
    }
}

void OpenOverPageTest::opening()
{
    QFETCH(Surface, surface);
    QFETCH(QString, before);
    QFETCH(bool, pinSheet);
    QFETCH(QString, after);

    ShellNavigator navigator;
    ShellPage::Page page = ShellPage::Detail;
    // Opens the surface's own; tells what the surface shows opened (empty for nothing).
    std::function<void()> open;
    std::function<QString()> shown;

    std::unique_ptr<AppStore> store;
    SettingsPage settings;
    TripsPage trips;
    SheetEntry entry(ShellPage::Detail, QStringLiteral("province"));
    SheetEntry otherEntry(ShellPage::Detail, QStringLiteral("other"));
    switch (surface) {
    case Surface::SettingsSheet:
        page = ShellPage::Settings;
        settings.setNavigator(&navigator);
        open = [&] { settings.setActiveSheet(SheetKind::Pin); };
        shown = [&] { return SheetKind::rawValue(static_cast<SheetKind::Kind>(settings.activeSheet())); };
        break;
    case Surface::TripDetail: {
        page = ShellPage::Trips;
        const QDate today = QDate::currentDate();
        const QString day = today.toString(QStringLiteral("yyyy-MM-dd"));
        QJsonArray dayTrips;
        for (const QString& id : {QStringLiteral("t0"), QStringLiteral("t1")}) {
            using namespace constants;
            dayTrips.append(QJsonObject{{tripIdKey(), id},
                                        {tripStartKey(), day + QStringLiteral(" 08:00:00")},
                                        {tripEndKey(), day + QStringLiteral(" 08:30:00")},
                                        {tripMileageKey(), "12.4"},
                                        {tripFuelKey(), "1.05"},
                                        {tripPointsKey(), QJsonArray{}}});
        }
        {
            QMutexLocker lock(&m_cloud.car.mutex);
            m_cloud.car.tripsByDay.insert(day, dayTrips);
        }
        store = storetest::startedStore<AppStore>(storetest::demoSession(m_cloud.account, ControlChannel::skyvane));
        trips.setStore(store.get());
        trips.setNavigator(&navigator);
        trips.shown();
        QTRY_VERIFY(!store->trips()->loading() && store->trips()->day() == today);
        QCOMPARE(trips.tripList()->rowCount(), 2);
        open = [&] { trips.openTrip(0); };
        shown = [&] { return trips.tripOpen() && trips.detail()->isShowing() ? trips.detail()->trip().id : QString(); };
        break;
    }
    case Surface::Sheet:
        entry.setNavigator(&navigator);
        otherEntry.setNavigator(&navigator);
        open = [&] { entry.show(); };
        shown = [&] { return entry.isOpen() ? entry.name() : (otherEntry.isOpen() ? otherEntry.name() : QString()); };
        break;
    }

    navigator.go(page);
    if (!before.isEmpty())
        navigator.push(page, before);
    if (pinSheet)
        navigator.push(ShellNavigator::PinSheet{});
    const int depth = navigator.depth();

    open();
    QCOMPARE(navigator.opened(page).toString(), after);
    QCOMPARE(shown(), after);
    QCOMPARE(navigator.page(), page);
    QCOMPARE(navigator.pinSheetOpen(), pinSheet);
    // Opened in place of another, or over the page; the PIN sheet keeps its place on top.
    QCOMPARE(navigator.depth(), before.isEmpty() && !after.isEmpty() ? depth + 1 : depth);
    if (pinSheet) {
        QVERIFY(navigator.entries().last().pinSheet);
        // Refused, not waiting beneath: the sheet's going opens nothing.
        navigator.withdrawPinSheet();
        QCOMPARE(navigator.opened(page).toString(), before);
        QCOMPARE(shown(), before);
    }
}

QTEST_GUILESS_MAIN(OpenOverPageTest)
#include "test_openoverpage.moc"
