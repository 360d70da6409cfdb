#include "controls/widgetcontrols.h"
#include "controls/widgettray.h"

#include "store/widgetsnapshot.h"

#include "async/clock.h"
#include "cloud/session.h"
#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/testprofile.h"
#include "defaults/defaults.h"
#include "keychain/keychain.h"
#include "vehiclestatus/vehiclestatus.h"
#include "widgetreload/widgetreload.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include "support/reloadlistener.h"
#include "widgetsprogram/widgetshostfixture.h"

#include <QAction>
#include <QApplication>
#include <QJsonDocument>
#include <QMenu>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <memory>

Q_IMPORT_QML_PLUGIN(Tovren_Widgets_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)

using namespace constants;
using namespace std::chrono_literals;

namespace {

Defaults& suite()
{
    return *Defaults::suite(QString::fromLatin1(kAppGroup));
}

// The car's status as the cloud reports it: locked or not, engine and A/C on or off.
VehicleStatus carStatus(bool locked, bool running)
{
    return VehicleStatus::fromJson({
        {doorLockKey(), locked ? "0" : "1"},
        {engineStateKey(), running ? "1" : "0"},
        {airStateKey(), running ? "0" : "1"},
        {fuelLevelKey(), "45"},
        {rangeKey(), "420"},
        {windowFrontLeftKey(), "2"},
        {windowFrontRightKey(), "2"},
        {windowRearLeftKey(), "2"},
        {windowRearRightKey(), "2"},
        {onlineKey(), "1"},
    });
}

} // namespace

// The widget program's controls (the model, the controls window's panel and the tray
// menu, alive together) beside the app's snapshot writer in this process: what the
// writer stores as a change reaches them through its reload signal on the session bus.
class ControlsFollowSnapshotTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void followTheAppsWrites();

private:
    // The texts the panel's tile and the tray's entry of a control show.
    QString tileText(int row) const;
    QString trayText(int row) const { return m_tray->controlAction(row)->text(); }

    QTemporaryDir m_root;
    QTemporaryDir m_profileDir;
    VirtualClock m_clock{QDateTime(QDate(2026, 3, 4), QTime(10, 0, 0, 250), Qt::UTC)};
    ReloadListener m_reloads;
    std::unique_ptr<WidgetControls> m_controls;
    std::unique_ptr<WidgetTray> m_tray;
    std::unique_ptr<QQuickView> m_panel;
};

void ControlsFollowSnapshotTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QVERIFY(TestProfile::generate(1).writeTo(m_profileDir.path()));
    qputenv("TOVREN_CLOUD_PROFILE",
            m_profileDir.filePath(QString::fromLatin1(TestProfile::profileFileName)).toLocal8Bit());
    Defaults::setLocations(m_root.filePath(QStringLiteral("config")), m_root.filePath(QStringLiteral("data")));
    Keychain::setScope(QStringLiteral("test-controlsfollowsnapshot-%1").arg(QCoreApplication::applicationPid()));
    Clock::setCurrent(&m_clock);
    QVERIFY(m_reloads.listen());
}

void ControlsFollowSnapshotTest::cleanupTestCase()
{
    m_panel.reset();
    m_tray.reset();
    m_controls.reset();
    sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    Clock::setCurrent(nullptr);
}

QString ControlsFollowSnapshotTest::tileText(int row) const
{
    QQuickItem* tile = widgetshostfixture::itemNamed(m_panel->rootObject(), QStringLiteral("controlTile%1").arg(row));
    return tile ? tile->property("label").toString() : QString();
}

// The app unlocks the car and starts the engine with the A/C: the next snapshot it
// writes shows in the panel and the tray without anyone opening the menu. A write
// that changes only the time stamp sends no reload, and nothing is read again.
void ControlsFollowSnapshotTest::followTheAppsWrites()
{
    Session session;
    session.carName = QStringLiteral("小蓝");
    session.plate = QStringLiteral("沪A12345");
    writeWidgetSnapshot(session, carStatus(true, false));
    QTRY_COMPARE(m_reloads.count, 1);

    m_controls = std::make_unique<WidgetControls>();
    QVERIFY(m_controls->isListening());
    m_tray = std::make_unique<WidgetTray>(m_controls.get());
    m_panel = std::make_unique<QQuickView>();
    m_panel->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_panel->setInitialProperties({{QStringLiteral("controls"), QVariant::fromValue(m_controls.get())}});
    m_panel->setResizeMode(QQuickView::SizeViewToRootObject);
    m_panel->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Controls/ControlsPanel.qml")));
    QVERIFY2(m_panel->status() == QQuickView::Ready, qPrintable(QDebug::toString(m_panel->errors())));
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get(), 30000));

    const int lock = 0;
    const int air = 1;
    const int engine = 2;
    const auto shown = [this](int row) { return QStringList{tileText(row), trayText(row)}; };
    QCOMPARE(shown(lock), (QStringList{"已锁车", "已锁车"}));
    QCOMPARE(shown(air), (QStringList{"空调关", "空调关"}));
    QCOMPARE(shown(engine), (QStringList{"发动机已熄火", "发动机已熄火"}));
    QVERIFY(m_tray->controlAction(lock)->isChecked());

    // The app's next status: unlocked, engine and A/C on.
    m_clock.advance(3s);
    writeWidgetSnapshot(session, carStatus(false, true));
    QTRY_COMPARE(shown(lock), (QStringList{"未锁车", "未锁车"}));
    QTRY_COMPARE(shown(air), (QStringList{"空调开", "空调开"}));
    QTRY_COMPARE(shown(engine), (QStringList{"发动机运行中", "发动机运行中"}));
    QVERIFY(!m_tray->controlAction(lock)->isChecked());
    QVERIFY(m_tray->controlAction(engine)->isChecked());
    QTRY_COMPARE(m_reloads.count, 2);

    // The same status 3 s on: only the keychain copy takes the new time stamp. Right
    // after the write, before anything from the bus is handled, the suite copy says
    // locked and the engine off: a reading caused by the write would show both. A
    // reload of the engine's control, sent after, comes after any reload of the write.
    m_clock.advance(3s);
    const double stamp = m_clock.now().toMSecsSinceEpoch() / 1000.0;
    writeWidgetSnapshot(session, carStatus(false, true));
    std::optional<QJsonObject> stored = WidgetSnapshot::storedObject(&suite());
    QVERIFY(stored);
    QVERIFY(stored->value(QStringLiteral("updatedAt")).toDouble() < stamp);
    stored->insert(QStringLiteral("doorLock"), QStringLiteral("0"));
    stored->insert(QStringLiteral("engineState"), QStringLiteral("0"));
    QVERIFY(suite().setValue(QString::fromLatin1(kSnapshotKey), QJsonDocument(*stored).toJson()));
    QSignalSpy changed(m_controls.get(), &QAbstractItemModel::dataChanged);
    QCOMPARE(
        WidgetSnapshot::storedObject(nullptr).value_or(QJsonObject()).value(QStringLiteral("updatedAt")).toDouble(),
        stamp);
    reloadControlsOfKind(widgetreload::controlKinds().at(engine));
    QTRY_COMPARE(shown(engine), (QStringList{"发动机已熄火", "发动机已熄火"}));
    QCOMPARE(shown(lock), (QStringList{"未锁车", "未锁车"}));
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex().row(), engine);
    QCOMPARE(m_reloads.count, 2);
}

QTEST_MAIN(ControlsFollowSnapshotTest)
#include "test_controlsfollowsnapshot.moc"
