/*
 * Drives a WidgetTimeline with a clock moved by hand and a fake cloud, and counts the entryChanged
 * signals and status requests that result. A reload() looks at the stored snapshot, busy marks,
 * last action and credentials, fetches the status if they call for it, and emits its entry when
 * the fetch ends or after 9 s, whichever comes first; the next reload is due 1800 s later. A fetch
 * may outlive its entry and then updates the store alone. Clock steps are virtual, while the
 * cloud's delays and the QTRY waits take real time, so tests wait for the request before they
 * advance the clock.
 */
#include "widgetdata/widgettimeline.h"

#include "async/clock.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetconfig/widgetsettings.h"
#include "widgetreload/widgetreload.h"

#include "widgetclient/widgetclienttestsupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QJsonDocument>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;
using namespace widgetclienttest;

namespace {

const QString kStatusRoute = QStringLiteral("skyvane.status");

Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// A stored snapshot of the given time, as the app writes it.
QJsonObject snapshotAt(double updatedAt, const QString& carName = QStringLiteral("小蓝"))
{
    // Holds the ten members a snapshot needs to decode and none of the optional ones.
    return {{"carName", carName},   {"plate", "沪A12345"}, {"oilSurplus", "45"}, {"mileageSurplus", "420"},
            {"odometer", "12345"},  {"airState", "1"},     {"doorLock", "0"},    {"windowsClosed", true},
            {"online", true},       {"updatedAt", updatedAt}};
}

// Both copies are written, so the result does not depend on which of them is read.
void storeSnapshot(const QJsonObject& snapshot)
{
    const QByteArray json = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
    suite().setValue(QString::fromLatin1(kSnapshotKey), json);
    sharedKeychainSet(json, QString::fromLatin1(kSnapshotKeychainKey));
}

// 0 stands for no snapshot, so a test can compare before and after even when nothing is stored.
double storedTime()
{
    const std::optional<WidgetSnapshot> snapshot = WidgetSnapshot::stored(&suite());
    return snapshot ? snapshot->updatedAt : 0;
}

} // namespace

class WidgetTimelineTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void refreshConditions_data();
    void refreshConditions();
    void failedFetch();
    void slowFetch_data();
    void slowFetch();
    void reloadDuringRefreshJoins();
    void reloadsOn1800Seconds();
    void reloadSignals();

private:
    // Seconds with the milliseconds as a fraction, the unit of updatedAt and of the busy marks.
    double now() const { return m_clock->now().toMSecsSinceEpoch() / 1000.0; }
    int statusReads() const { return m_cloud->sim().recorded(kStatusRoute).size(); }
    // The car's fields are shared with the fake cloud, hence the mutex. Advancing the clock does
    // not shorten this delay.
    void slowStatus(int delayMs)
    {
        QMutexLocker lock(&m_cloud->car.mutex);
        m_cloud->car.statusDelayMs = delayMs;
    }

    QTemporaryDir m_root;
    std::unique_ptr<Cloud> m_cloud;
    std::unique_ptr<SteppedClock> m_clock;
    // Declared last and so destroyed first, ahead of the clock it runs on.
    std::unique_ptr<WidgetTimeline> m_timeline;
};

void WidgetTimelineTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    useLocalSettings(m_root.path(), QStringLiteral("test-widgettimeline-%1").arg(QCoreApplication::applicationPid()));
    m_cloud = std::make_unique<Cloud>();
}

void WidgetTimelineTest::cleanupTestCase()
{
    for (const char* key : {kSharedCredentialsKey, kSnapshotKeychainKey, kBusyMapKey, kLastActionKey})
        sharedKeychainDelete(QString::fromLatin1(key), Keychain::Prompt::never);
    m_cloud.reset();
}

void WidgetTimelineTest::init()
{
    m_cloud->reset();
    // Near the real time: the fake cloud checks the requests' time stamps.
    m_clock = std::make_unique<SteppedClock>(QDateTime::currentDateTimeUtc());
    // The clock is in place before the WidgetTimeline is made below, so the timeline starts out on
    // it and not on the real time.
    Clock::setCurrent(m_clock.get());
    for (const char* key : {kBusyMapKey, kLastActionKey}) {
        suite().remove(QString::fromLatin1(key));
        sharedKeychainDelete(QString::fromLatin1(key), Keychain::Prompt::never);
    }
    suite().remove(QString::fromLatin1(kSnapshotKey));
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    storeRecord(demoRecord(m_cloud->account, QStringLiteral("skyvane")));
    m_timeline = std::make_unique<WidgetTimeline>();
}

void WidgetTimelineTest::cleanup()
{
    // A fetch that outlived its test ends before the next one starts.
    QTRY_VERIFY_WITH_TIMEOUT(!m_timeline->isFetching(), 10000);
    // The timeline goes while its clock is still current; the clock is then taken out of use
    // before it is deleted, so that Clock is not left pointing to a deleted object.
    m_timeline.reset();
    Clock::setCurrent(nullptr);
    m_clock.reset();
}

// A fetch needs credentials, a snapshot at least 20 s old or none at all, no busy mark of up to 60
// s, and no action less than 30 s ago. A time ahead of now counts as recent in all three columns.
void WidgetTimelineTest::refreshConditions_data()
{
    // Ages in seconds before now; negative: ahead of now; NaN: nothing stored.
    QTest::addColumn<double>("snapshotAge");
    QTest::addColumn<double>("busyAge");
    QTest::addColumn<double>("lastActionAge");
    QTest::addColumn<bool>("credentials");
    QTest::addColumn<bool>("fetches");
    // 0 and negative numbers are possible ages, so NaN marks absence. It equals nothing, itself
    // included, hence the qIsNaN() checks in the test.
    const double none = qQNaN();
    QTest::newRow("snapshot 19 s old") << 19.0 << none << none << true << false;
    QTest::newRow("snapshot 20 s old") << 20.0 << none << none << true << true;
    QTest::newRow("snapshot ahead of now") << -300.0 << none << none << true << false;
    QTest::newRow("no snapshot") << none << none << none << true << true;
    // From here to "no credentials" the snapshot is 600 s old and would by itself cause a fetch,
    // so the other columns decide.
    QTest::newRow("busy 60 s ago") << 600.0 << 60.0 << none << true << false;
    QTest::newRow("busy 61 s ago") << 600.0 << 61.0 << none << true << true;
    QTest::newRow("busy ahead of now") << 600.0 << -30.0 << none << true << false;
    QTest::newRow("last action 29 s ago") << 600.0 << none << 29.0 << true << false;
    QTest::newRow("last action 30 s ago") << 600.0 << none << 30.0 << true << true;
    QTest::newRow("last action ahead of now") << 600.0 << none << -60.0 << true << false;
    QTest::newRow("no credentials") << 600.0 << none << none << false << false;
    QTest::newRow("no credentials, no snapshot") << none << none << none << false << false;
}

void WidgetTimelineTest::refreshConditions()
{
    QFETCH(double, snapshotAge);
    QFETCH(double, busyAge);
    QFETCH(double, lastActionAge);
    QFETCH(bool, credentials);
    QFETCH(bool, fetches);
    if (!qIsNaN(snapshotAge))
        storeSnapshot(snapshotAt(now() - snapshotAge));
    if (!qIsNaN(busyAge))
        WidgetSettings::saveBusyMap({{QStringLiteral("lock"), now() - busyAge}});
    if (!qIsNaN(lastActionAge))
        suite().setValue(QString::fromLatin1(kLastActionKey), now() - lastActionAge);
    // Replaces the record stored by init() with an empty one, which counts as no credentials.
    if (!credentials)
        storeRecord({});
    const double before = storedTime();

    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    m_timeline->reload();
    QTRY_COMPARE(entries.size(), 1);
    QCOMPARE(statusReads(), fetches ? 1 : 0);
    const WidgetData::Entry& entry = m_timeline->entry();
    // The clock stands still unless it is advanced, so the times can be compared for equality
    // although the entry comes a moment later.
    QCOMPARE(entry.date, m_clock->now());
    QCOMPARE(m_timeline->reloadDate(), m_clock->now().addSecs(1800));
    if (fetches) {
        // The fetched status, stored and shown at once, with the stored name kept.
        QVERIFY(entry.snap);
        QCOMPARE(entry.snap->updatedAt, now());
        QCOMPARE(storedTime(), now());
        // With nothing stored before, there is no name to carry over and it comes out empty.
        QCOMPARE(entry.snap->carName, qIsNaN(snapshotAge) ? QString() : QStringLiteral("小蓝"));
        QMutexLocker lock(&m_cloud->car.mutex);
        QCOMPARE(entry.snap->doorLock, m_cloud->car.status.value(constants::doorLockKey()).toString());
    } else {
        QCOMPARE(entry.snap.has_value(), !qIsNaN(snapshotAge));
        // Without a fetch the store must stay as it was; with no snapshot both sides are 0.
        QCOMPARE(storedTime(), before);
    }
}

void WidgetTimelineTest::failedFetch()
{
    const double stale = now() - 3600;
    storeSnapshot(snapshotAt(stale));
    // A server error must cost nothing but freshness: the old snapshot stays in the entry and in
    // the store, one request is made, and the next reload is not brought forward.
    m_cloud->sim().script(kStatusRoute, SimAnswer::raw(500, "busy"));
    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    m_timeline->reload();
    QTRY_COMPARE(entries.size(), 1);
    QCOMPARE(statusReads(), 1);
    QVERIFY(m_timeline->entry().snap);
    QCOMPARE(m_timeline->entry().snap->updatedAt, stale);
    QCOMPARE(storedTime(), stale);
    QCOMPARE(m_timeline->reloadDate(), m_clock->now().addSecs(1800));
}

void WidgetTimelineTest::slowFetch_data()
{
    QTest::addColumn<bool>("commandStoresMeanwhile");
    QTest::newRow("nothing else stores") << false;
    QTest::newRow("a command stores a newer snapshot") << true;
}

// A fetch of 12 s: the entry goes out after 9 s with the old snapshot; the fetched
// one is stored 3 s later, unless a command stored a newer one meanwhile.
void WidgetTimelineTest::slowFetch()
{
    QFETCH(bool, commandStoresMeanwhile);
    const double stale = now() - 3600;
    const double start = now();
    storeSnapshot(snapshotAt(stale));
    slowStatus(1500); // real time; the clock is moved while it runs
    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    m_timeline->reload();
    // The request has to be under way before the clock moves, and the steps down to isFetching()
    // have to fit into the 1.5 s of real delay.
    QTRY_COMPARE(statusReads(), 1);

    // 8999 ms and 1 ms more land exactly on the 9 s limit. The counts are compared without
    // waiting, as the entry goes out within advance().
    m_clock->advance(8999ms);
    QCOMPARE(entries.size(), 0);
    m_clock->advance(1ms);
    QCOMPARE(entries.size(), 1);
    QCOMPARE(m_timeline->entry().snap->updatedAt, stale);
    QCOMPARE(m_timeline->entry().date, m_clock->now());
    QVERIFY(m_timeline->isFetching());

    m_clock->advance(1s);
    if (commandStoresMeanwhile)
        WidgetCarClient::writeSnapshot(QJsonObject(), &suite()); // at start + 10 s
    m_clock->advance(2s);
    QTRY_VERIFY_WITH_TIMEOUT(!m_timeline->isFetching(), 10000);
    QCOMPARE(statusReads(), 1);
    // The fetch ends at start + 12, later than the command's start + 10, and is dropped all the
    // same: a later time does not win over a snapshot stored while the fetch ran.
    QCOMPARE(storedTime(), commandStoresMeanwhile ? start + 10 : start + 12);
    // Nothing reloads for it: the next timeline shows it.
    QCOMPARE(entries.size(), 1);
}

void WidgetTimelineTest::reloadDuringRefreshJoins()
{
    storeSnapshot(snapshotAt(now() - 3600));
    slowStatus(800);
    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    m_timeline->reload();
    QTRY_COMPARE(statusReads(), 1);
    // Arrives while the first timeline is still being made and joins it: one request and one entry
    // serve both calls.
    m_timeline->reload();
    QVERIFY(m_timeline->isMaking());

    // The wait runs out; a reload while the fetch still runs waits for the same fetch.
    m_clock->advance(9s);
    QCOMPARE(entries.size(), 1);
    QVERIFY(m_timeline->isFetching());
    m_timeline->reload();
    QVERIFY(m_timeline->isMaking());
    // This entry comes with the delayed answer, not through a clock step. Three calls have then
    // given two entries from one request.
    QTRY_COMPARE(entries.size(), 2);
    QCOMPARE(statusReads(), 1);
    QCOMPARE(m_timeline->entry().snap->updatedAt, now());
}

void WidgetTimelineTest::reloadsOn1800Seconds()
{
    // Without credentials no fetch runs, so the reload timer alone decides when entries come.
    storeRecord({});
    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    // The credentials are read off this thread: each timeline comes a moment later.
    m_timeline->reload();
    QTRY_COMPARE(entries.size(), 1);
    const QDateTime first = m_clock->now();
    m_clock->advance(1799s);
    QCOMPARE(entries.size(), 1);
    m_clock->advance(1s);
    QTRY_COMPARE(entries.size(), 2);
    QCOMPARE(m_timeline->entry().date, first.addSecs(1800));
    QCOMPARE(m_timeline->reloadDate(), first.addSecs(3600));
    // A reload in between starts the count again.
    m_clock->advance(1000s);
    // At first + 2800 this moves the due time from first + 3600 to first + 4600. The next step, to
    // first + 3800, passes the old time without an entry, and 800 s more reach the new one.
    m_timeline->reload();
    QTRY_COMPARE(entries.size(), 3);
    m_clock->advance(1000s);
    QCOMPARE(entries.size(), 3);
    m_clock->advance(800s);
    QTRY_COMPARE(entries.size(), 4);
    QCOMPARE(statusReads(), 0);
}

void WidgetTimelineTest::reloadSignals()
{
    storeRecord({});
    // Needs a session bus: if listen() fails, none of the signals below can arrive.
    QVERIFY(m_timeline->listen());
    QSignalSpy entries(m_timeline.get(), &WidgetTimeline::entryChanged);
    reloadAllWidgetTimelines();
    // Each entry is awaited before the next signal is sent, since a reload during the making of a
    // timeline joins it and two signals could give one entry.
    QTRY_COMPARE(entries.size(), 1);
    reloadWidgetTimelines(QStringLiteral("TovrenCarWidget"));
    QTRY_COMPARE(entries.size(), 2);
    // From another sender on the bus.
    {
        // A connection of its own has its own unique name on the bus, so the signal does not come
        // from the test's default connection.
        QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("other"));
        QVERIFY(other.isConnected());
        QVERIFY(other.send(QDBusMessage::createSignal(QString::fromLatin1(widgetreload::objectPath),
                                                      QString::fromLatin1(widgetreload::interfaceName),
                                                      QString::fromLatin1(widgetreload::reloadAllTimelinesSignal))));
        QTRY_COMPARE(entries.size(), 3);
    }
    // Follows the block, so that the local QDBusConnection is gone when its connection is closed.
    QDBusConnection::disconnectFromBus(QStringLiteral("other"));
    // Another kind, and the controls' reload, leave the widget alone.
    reloadWidgetTimelines(QStringLiteral("OtherWidget"));
    reloadControlsOfKind(widgetreload::controlKinds().first());
    // Takes the count from 3 to 4; the 200 ms afterwards give a late fifth entry time to show up.
    reloadAllWidgetTimelines();
    QTRY_COMPARE(entries.size(), 4);
    QTest::qWait(200);
    QCOMPARE(entries.size(), 4);
}

QTEST_GUILESS_MAIN(WidgetTimelineTest)
#include "test_widgettimeline.moc"
