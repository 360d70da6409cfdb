// What the programs write to the shared keychain while the owner does something else
// (the widget snapshot at each status, the widget selections, busy marks and the last
// action, the notification switch, the car picture), on a Secret Service whose keyring
// gets locked: none of it asks the owner to unlock, none of it lands meanwhile, and the
// next write after the keyring was unlocked brings each item up to date.
#include "store/storetestsupport.h"
#include "store/widgetsnapshot.h"

#include "async/waitfortask.h"
#include "cloudcore/sharedstore.h"
#include "cloudsim/simfixture.h"
#include "keychain/keychain.h"
#include "scene3d/widgetrender/widgetpicture.h"
#include "support/secretservicefixture.h"
#include "widgetconfig/widgetconfig.h"
#include "widgetconfig/widgetsettings.h"

#include <QCoreApplication>
#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using StoredItem = SecretServiceFixture::StoredItem;

namespace {

// The shared keychain's items, by account.
QMap<QString, QByteArray> sharedItems(const SecretServiceFixture& service)
{
    QMap<QString, QByteArray> items;
    for (const StoredItem& item : service.storedItems(Keychain::scope())) {
        if (item.attributes.value(QStringLiteral("service")) == QLatin1String(Keychain::kSharedService))
            items.insert(item.attributes.value(QStringLiteral("account")), item.secret);
    }
    return items;
}

} // namespace

class StoreUnaskedWritesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void unaskedWritesWaitForTheUnlockedKeyring();

private:
    // Each of the writes the owner does not start, with values of its own `round`.
    void writeEverything(int round);

    QTemporaryDir m_root;
    std::unique_ptr<SecretServiceFixture> m_service;
    std::unique_ptr<SimFixture> m_cloud;
};

void StoreUnaskedWritesTest::initTestCase()
{
    m_service = SecretServiceFixture::forThisProcess(SecretServiceFixture::State::standIn);
    QVERIFY2(m_service->ready(), qPrintable(m_service->error()));
    QVERIFY(m_root.isValid());
    // The fake cloud's profile names the status keys.
    m_cloud = std::make_unique<SimFixture>();
    storetest::useLocalSettings(m_root, QStringLiteral("test-unasked"));
}

void StoreUnaskedWritesTest::writeEverything(int round)
{
    static const QList<QStringList> buttons{{QStringLiteral("lock"), QStringLiteral("engine")},
                                            {QStringLiteral("find")},
                                            {QStringLiteral("air"), QStringLiteral("lock")}};
    static const QStringList data{QStringLiteral("oil"), QStringLiteral("range"), QStringLiteral("fuel")};
    static const QList<QRgb> colours{qRgb(200, 30, 30), qRgb(30, 200, 30), qRgb(30, 30, 200)};
    Session session;
    session.carName = QStringLiteral("小蓝");
    session.plate = QStringLiteral("沪A12345");
    // A snapshot stamped now: its keychain copy differs from the last one's.
    waitForTask(writeWidgetSnapshotAsync(session, VehicleStatus::fromJson(QJsonObject())));
    QVERIFY(WidgetButtonsConfig::save(buttons.at(round - 1)));
    QVERIFY(WidgetDataConfig::save({data.at(round - 1)}));
    WidgetSettings::instance().setNotifyEnabled(round == 1);
    WidgetSettings::changeBusyMap([round](BusyMap& map, double now) { map.insert(QString::number(round), now); }, true);
    QImage picture(64, 32, QImage::Format_RGB32);
    picture.fill(colours.at(round - 1));
    writeWidgetPicture(picture);
    // The keychain copies are written in the background.
    Keychain::settle();
}

void StoreUnaskedWritesTest::unaskedWritesWaitForTheUnlockedKeyring()
{
    writeEverything(1);
    const QMap<QString, QByteArray> first = sharedItems(*m_service);
    for (const char* account : {kSnapshotKeychainKey, kWidgetButtonsKey, kWidgetDataKey, kNotifyEnabledKey, kBusyMapKey,
                                kLastActionKey, kWidgetCarImageKeychainKey})
        QVERIFY2(first.contains(QLatin1String(account)), account);

    // Locked, with a prompt that would unlock it at once: a write that asked would land.
    QVERIFY(m_service->setPromptAnswer(QStringLiteral("accept")));
    QVERIFY(m_service->setLocked(true));
    QVERIFY(m_service->clearCalls());
    writeEverything(2);
    const QStringList calls = m_service->calls();
    QVERIFY2(!calls.contains(QStringLiteral("Unlock")) && !calls.contains(QStringLiteral("Prompt")),
             qPrintable(calls.join(u' ')));
    QCOMPARE(sharedItems(*m_service), first);

    // Unlocked: the next writes bring every item up to date.
    QVERIFY(m_service->setLocked(false));
    writeEverything(3);
    const QMap<QString, QByteArray> third = sharedItems(*m_service);
    QCOMPARE(third.keys(), first.keys());
    for (auto it = third.cbegin(); it != third.cend(); ++it)
        QVERIFY2(it.value() != first.value(it.key()), qPrintable(it.key()));
    QCOMPARE(third.value(QString::fromLatin1(kNotifyEnabledKey)), QByteArray("0"));
    QCOMPARE(third.value(QString::fromLatin1(kWidgetDataKey)), QByteArray("[\"fuel\"]"));
    QCOMPARE(third.value(QString::fromLatin1(kWidgetButtonsKey)), QByteArray("[\"air\",\"lock\"]"));
}

QTEST_GUILESS_MAIN(StoreUnaskedWritesTest)
#include "test_storeunaskedwrites.moc"
