// The owner's keychain steps and the background's, on a Secret Service whose writes
// stall (the stand-in): the snapshot's keychain copy, written at every status, waits for
// the service, and a command's saved-PIN read goes ahead of it, to the service at once,
// not behind a queue of writes.
#include "store/appstore.h"
#include "store/widgetsnapshot.h"

#include "async/detached.h"
#include "async/waitfortask.h"
#include "keychain/keychain.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

class StoreKeychainOrderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_service = SecretServiceFixture::forThisProcess(SecretServiceFixture::State::standIn);
        QVERIFY2(m_service->ready(), qPrintable(m_service->error()));
        QVERIFY(m_cloud.root.isValid());
        m_cloud.start(QStringLiteral("test-keychainorder"));
    }

    // (The write the service never answers is given up as the program ends.)
    void cleanupTestCase() { m_cloud.stop(); }

    // Signed in, no PIN saved, then the service stops answering writes. Statuses come one
    // after another, each with a snapshot whose keychain copy waits; the owner taps 闪灯鸣笛:
    // the saved PIN is asked for at once, before any write made after the one under way,
    // and the PIN sheet asks for the PIN while the writes still wait.
    void commandReadsAheadOfTheWrites()
    {
        AppStore store;
        QTRY_VERIFY(store.sessionRestored());
        QCOMPARE(waitForTask(store.requestSmsCode(m_cloud.account.phone)), QStringLiteral("验证码已发送"));
        waitForTask(store.login(m_cloud.account.phone, m_cloud.account.smsCode));
        QVERIFY(store.hasSession());
        QTRY_VERIFY(!store.checkin()->running());
        Keychain::settle();

        // A write never answered waits for its whole bound: longer than the rest of the case
        // takes at any load.
        Keychain::setCallTimeout(10min);
        QVERIFY(m_service->setFault(QStringLiteral("CreateItem"), QStringLiteral("hang")));
        // Each snapshot is stamped now: its keychain copy differs from the one before. They
        // are written as the shell writes them, one at each status, nobody waiting.
        for (int i = 0; i < 5; ++i) {
            waitForTask(store.refresh(true));
            startDetached(writeWidgetSnapshotAsync(store), "snapshot");
        }
        const QString snapshotWrite = QStringLiteral("CreateItem widget.snapshot.v1");
        QTRY_VERIFY(m_service->callLog().contains(snapshotWrite));
        QVERIFY(m_service->clearCalls());

        store.commands()->startAction(CarActionId::find);
        QTRY_VERIFY_WITH_TIMEOUT(store.commands()->pinSheetPresented(), 30000);
        const QStringList log = m_service->callLog();
        QVERIFY2(!log.isEmpty() && log.first() == QStringLiteral("SearchItems control-pin"),
                 qPrintable(log.join(u", ")));
        QVERIFY2(!log.contains(snapshotWrite), qPrintable(log.join(u", ")));

        store.commands()->setPinSheetPresented(false);
        store.commands()->cancelPending();
        Keychain::setCallTimeout(Keychain::defaultCallTimeout);
    }

private:
    std::unique_ptr<SecretServiceFixture> m_service;
    storetest::DemoCloud m_cloud;
};

QTEST_GUILESS_MAIN(StoreKeychainOrderTest)
#include "test_storekeychainorder.moc"
