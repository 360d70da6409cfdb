#include "cloud/ascchannel.h"
#include "cloud/carchannel.h"
#include "cloud/skyvanechannel.h"

#include "async/waitfortask.h"

#include <QTest>

Q_DECLARE_METATYPE(ControlChannel)
Q_DECLARE_METATYPE(CarCall::Kind)

namespace {

Session sessionOn(ControlChannel channel)
{
    Session session;
    session.channel = channel;
    session.vin = QStringLiteral("LTESTCHANNEL00001");
    return session;
}

} // namespace

// Which class serves a session, and what each channel can send: one table per channel.
class CarChannelTest : public QObject {
    Q_OBJECT

private slots:
    void forSession();
    void capabilities_data();
    void capabilities();
    void unsupportedCallSendsNothing();
};

void CarChannelTest::forSession()
{
    const std::unique_ptr<CarChannel> skyvane = CarChannel::forSession(sessionOn(ControlChannel::skyvane));
    const std::unique_ptr<CarChannel> asc = CarChannel::forSession(sessionOn(ControlChannel::asc));
    QVERIFY(dynamic_cast<SkyvaneChannel*>(skyvane.get()));
    QVERIFY(dynamic_cast<AscChannel*>(asc.get()));
    QCOMPARE(asc->session().vin, QStringLiteral("LTESTCHANNEL00001"));
}

void CarChannelTest::capabilities_data()
{
    using K = CarCall::Kind;
    QTest::addColumn<ControlChannel>("channel");
    QTest::addColumn<CarCall::Kind>("kind");
    QTest::addColumn<bool>("supported");

    // What every channel sends.
    for (const K kind : {K::lock, K::engine, K::windows, K::sunroof, K::findCar, K::trunk, K::airConditioner,
                         K::seatHeat, K::seatVent, K::temperature, K::frontDefrost, K::airPurifier}) {
        QTest::addRow("skyvane %d", int(kind)) << ControlChannel::skyvane << kind << true;
        QTest::addRow("asc %d", int(kind)) << ControlChannel::asc << kind << true;
    }
    // What asc sends alone.
    for (const K kind : {K::tailgate, K::wheelHeat, K::oneKeyWarm}) {
        QTest::addRow("skyvane %d", int(kind)) << ControlChannel::skyvane << kind << false;
        QTest::addRow("asc %d", int(kind)) << ControlChannel::asc << kind << true;
    }
}

void CarChannelTest::capabilities()
{
    QFETCH(ControlChannel, channel);
    QFETCH(CarCall::Kind, kind);
    QFETCH(bool, supported);
    const ChannelCapabilities capabilities = CarChannel::forSession(sessionOn(channel))->capabilities();
    QCOMPARE(capabilities.supports(kind), supported);
    // A skyvane seat order carries the A/C's state; an asc one its seat pair alone.
    QCOMPARE(capabilities.seatOrderCarriesClimate, channel == ControlChannel::skyvane);
    // Defrost and purification are switched by their own pair on asc alone.
    QCOMPARE(capabilities.sendsClimateExtras, channel == ControlChannel::asc);
}

// Without a cloud to reach: the refusal comes before any request.
void CarChannelTest::unsupportedCallSendsNothing()
{
    SkyvaneChannel channel(sessionOn(ControlChannel::skyvane));
    for (const CarActionId id : {CarActionId::tailgateOpen, CarActionId::wheelHeatOff}) {
        QString message;
        try {
            waitForTask(channel.command(CarActions::of(id).call, QStringLiteral("token")));
        } catch (const APIError& error) {
            message = error.message();
        }
        QCOMPARE(message, QStringLiteral("参数待抓包，暂不可用"));
    }
}

QTEST_GUILESS_MAIN(CarChannelTest)
#include "test_carchannel.moc"
