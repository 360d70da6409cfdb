/*
 * Runs small QML objects, written as strings, against the module Tovren.Core and checks that C++
 * and QML see the same store and settings. A simulated cloud is set up first, with routes that
 * answer for one account and one car, and the store test then signs in to it with a demo session.
 * Each test changes a value on one side and reads it on the other, through property bindings or
 * invoked functions. The engine lives in an inner scope in both tests, so that it is destroyed
 * while the C++ objects it showed are still there to be checked.
 */
#include "core/coretypes.h"

#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "defaults/defaults.h"
#include "preferences/settings.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// A statically linked QML plugin has to be pulled in by its class name; without this the import of
// Tovren.Core in the QML strings may not find its types.
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

// The store as QML sees it: the program's one instance, its parts and the typed
// status, and the enums QML hands back to it.
class CoreModuleTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void storeSeenFromQml();
    void settingsSeenFromQml();

private:
    QTemporaryDir m_root;
    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
};

void CoreModuleTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(m_fixture->sim(), m_account);
    addSkyvaneRoutes(m_fixture->sim(), m_account, m_car);
    storetest::useLocalSettings(m_root, QStringLiteral("test-coremodule"));
    // The car has already been handed to the routes, so its status is changed under its mutex,
    // which stays locked until the function returns.
    QMutexLocker lock(&m_car.mutex);
    // The store test relies on this value: it expects the text 打开 and the case SlidOpen for it.
    m_car.status.insert(constants::sunroofStateKey(), QStringLiteral("7"));
}

void CoreModuleTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    m_fixture.reset();
}

void CoreModuleTest::storeSeenFromQml()
{
    auto store = storetest::startedStore<AppStore>(storetest::demoSession(m_account, ControlChannel::skyvane));
    // The QML name AppStore stands for this instance, so it is set before the engine creates an
    // object that reads it.
    AppStoreForeign::setInstance(store.get());
    // The vent request below has to wait for a confirmation, so that there is something for QML to
    // cancel.
    Settings::instance().setControlConfirm(true);
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Tovren.Core
            QtObject {
                property bool signedIn: AppStore.hasSession
                property string plate: AppStore.plate
                property bool hasData: AppStore.status.hasData
                property string sunroof: AppStore.status.sunroofText
                property bool slidOpen: AppStore.status.sunroof === VehicleStatus.SlidOpen
                property bool idle: AppStore.commands.doorPhaseKind === StoreCommands.Idle
                property int checkin: AppStore.checkin.phase
                property bool unknown: AppStore.checkin.phase === CheckinInfo.Unknown
                function cancel() { AppStore.commands.dismissPendingConfirm() }
            })",
                          QUrl());
        // Declared after the engine and the component, the object is destroyed before both of
        // them. A null object means the QML failed to compile or to create, and the component's
        // error text then says why.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("signedIn").toBool(), true);
        QCOMPARE(object->property("plate").toString(), store->plate());
        QCOMPARE(object->property("hasData").toBool(), true);
        QCOMPARE(object->property("sunroof").toString(), QStringLiteral("打开"));
        QCOMPARE(object->property("slidOpen").toBool(), true);
        QCOMPARE(object->property("idle").toBool(), true);
        QCOMPARE(object->property("unknown").toBool(), true);

        store->commands()->requestAction(CarActionId::vent);
        QCOMPARE(store->commands()->pendingConfirmName(), QStringLiteral("车窗通风"));
        // Calls the QML function by name, which reaches dismissPendingConfirm() through
        // AppStore.commands.
        QMetaObject::invokeMethod(object.get(), "cancel");
        QVERIFY(!store->commands()->hasPendingConfirm());
    }
    // The engine is gone; the store it showed is the program's and lives on.
    QVERIFY(store->hasSession());
    storedsettings::store("controlConfirm", QVariant());
    // The store is a local of this function and dies at its end, so the instance is taken back
    // first and no pointer to a destroyed store remains.
    AppStoreForeign::setInstance(nullptr);
}

// The settings as QML sees them: read, written (a choice also by its case name) and
// followed by bindings; the engine never owns them.
void CoreModuleTest::settingsSeenFromQml()
{
    Settings& settings = Settings::instance();
    // Starts from no stored values, because the first comparisons below expect the defaults: no
    // confirmation, a scale of 1.25 and silver paint.
    storedsettings::clear();
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Tovren.Core
            QtObject {
                property bool confirm: Settings.controlConfirm
                property string name: Settings.customCarName
                property real scale: Settings.modelScale
                property int paint: Settings.paintChoice
                function rename() { Settings.customCarName = "小白" }
                function repaint() { Settings.paintChoice = "agateRed" }
            })",
                          QUrl());
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("confirm").toBool(), false);
        QCOMPARE(object->property("scale").toDouble(), 1.25);
        QCOMPARE(object->property("paint").toInt(), int(PaintChoice::silver));

        // The QML property was already evaluated as false, so it turns true here only if the
        // setter's change signal makes the binding run again.
        settings.setControlConfirm(true);
        QCOMPARE(object->property("confirm").toBool(), true);
        QMetaObject::invokeMethod(object.get(), "rename");
        QCOMPARE(settings.customCarName(), QStringLiteral("小白"));
        QCOMPARE(object->property("name").toString(), QStringLiteral("小白"));
        // QML assigns the string "agateRed" to a property that it reads back as a number, so both
        // the enum case and its int value are compared.
        QMetaObject::invokeMethod(object.get(), "repaint");
        QCOMPARE(settings.paintChoice(), PaintChoice::agateRed);
        QCOMPARE(object->property("paint").toInt(), int(PaintChoice::agateRed));
    }
    // The engine is gone; the settings live on.
    QCOMPARE(settings.customCarName(), QStringLiteral("小白"));
    storedsettings::clear();
}

QTEST_MAIN(CoreModuleTest)
#include "test_coremodule.moc"
