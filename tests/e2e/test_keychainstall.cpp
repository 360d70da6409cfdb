// The real programs over a Secret Service whose unlock prompt never completes, or whose
// service ends while the prompt is up (the stand-in): the intent says that the keychain
// could not be read once its call has given up, the background run ends, and the window
// closed while its call waits ends the program at once; nothing stored changes.
#include "cloud/controlpin.h"
#include "cloud/session.h"
#include "store/storetestsupport.h"
#include "support/secretservicefixture.h"

#include "cloudsim/accountroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "keychain/keychain.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The programs' own bound, and what a busy machine may add to it: far below the half
// minute, or the lifetime, that a stuck call used to take.
constexpr qint64 kBoundMs = Keychain::defaultCallTimeout.count();
constexpr qint64 kMarginMs = 6000;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

// Asks each top-level window of the process `pid` on the display to close, as the
// desktop does when the owner closes it (WM_DELETE_WINDOW); answers how many it asked.
int closeWindowsOf(qint64 pid)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const auto disconnect = qScopeGuard([connection] { xcb_disconnect(connection); });
    if (xcb_connection_has_error(connection))
        return 0;
    const xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
    const xcb_atom_t protocols = atom(connection, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(connection, "WM_DELETE_WINDOW");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
    if (!tree)
        return 0;
    const auto release = qScopeGuard([tree] { free(tree); });
    int asked = 0;
    const xcb_window_t* windows = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        xcb_get_property_reply_t* owner = xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, windows[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        const bool ours = owner && xcb_get_property_value_length(owner) == 4
            && *static_cast<const uint32_t*>(xcb_get_property_value(owner)) == uint32_t(pid);
        free(owner);
        xcb_get_window_attributes_reply_t* attributes =
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, windows[i]), nullptr);
        const bool shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!ours || !shown)
            continue;
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = windows[i];
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection, 0, windows[i], XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        ++asked;
    }
    xcb_flush(connection);
    return asked;
}

} // namespace

class KeychainStallTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void commandAndBackgroundRun_data();
    void commandAndBackgroundRun();
    void closedWindowEndsTheProgram_data();
    void closedWindowEndsTheProgram();

private:
    CloudSim& sim() { return m_fixture->sim(); }
    // A stand-in holding the demo session and the control PIN, stored while unlocked,
    // then locked with prompts that do `prompt`.
    std::unique_ptr<SecretServiceFixture> lockedService(const QString& prompt);

    std::unique_ptr<SimFixture> m_fixture;
    SimAccount m_account;
    SimCar m_car;
};

void KeychainStallTest::initTestCase()
{
    m_fixture = std::make_unique<SimFixture>();
    addAccountRoutes(sim(), m_account);
    addSkyvaneRoutes(sim(), m_account, m_car);
}

void KeychainStallTest::cleanupTestCase()
{
    m_fixture.reset();
}

std::unique_ptr<SecretServiceFixture> KeychainStallTest::lockedService(const QString& prompt)
{
    auto service = std::make_unique<SecretServiceFixture>(SecretServiceFixture::State::standIn);
    if (!service->ready())
        return service;
    const QByteArray session = storetest::demoSession(m_account, ControlChannel::skyvane).toJson();
    if (runThisProgram({QStringLiteral("--store-session"), QString::fromUtf8(session)}, service->environment()) != 0
        || runThisProgram({QStringLiteral("--store-pin"), m_account.controlPin}, service->environment()) != 0
        || !service->setPromptAnswer(prompt) || !service->setLocked(true))
        return nullptr;
    return service;
}

void KeychainStallTest::commandAndBackgroundRun_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("printed");
    const QString told = QString::fromUtf8(Keychain::kUnreadableText) + QLatin1Char('\n');
    for (const char* prompt : {"hang", "exit"}) {
        const QString answer = QLatin1String(prompt);
        QTest::addRow("intent, prompt %s", prompt) << QStringList{"intent", "find"} << answer << told;
        QTest::addRow("background run, prompt %s", prompt)
            << QStringList{"--background-refresh"} << answer << QString();
    }
}

// The intent prints the keychain's message and ends with 1 once its read has given up;
// the background run ends; nothing is sent, nothing stored changes.
void KeychainStallTest::commandAndBackgroundRun()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, prompt);
    QFETCH(QString, printed);
    sim().clearRecorded();
    const std::unique_ptr<SecretServiceFixture> service = lockedService(prompt);
    QVERIFY(service && service->ready());
    const QList<SecretServiceFixture::StoredItem> before = service->storedItems();

    QProcess program;
    QProcessEnvironment environment = service->environment();
    environment.remove(QStringLiteral("DISPLAY"));
    program.setProcessEnvironment(environment);
    QElapsedTimer timer;
    timer.start();
    program.start(QStringLiteral(TOVREN_CAR_PATH), arguments);
    const bool ended = program.waitForFinished(60000);
    const qint64 took = timer.elapsed();
    if (!ended) {
        program.kill();
        program.waitForFinished();
    }
    QVERIFY2(ended, "the program did not end");
    QVERIFY2(took < kBoundMs + kMarginMs, qPrintable(QString::number(took)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    if (!printed.isEmpty()) {
        QCOMPARE(QString::fromUtf8(program.readAllStandardError()), printed);
        QCOMPARE(program.exitCode(), 1);
    }
    QVERIFY(sim().recorded().isEmpty());
    QVERIFY(service->storedItems() == before);
}

void KeychainStallTest::closedWindowEndsTheProgram_data()
{
    QTest::addColumn<QString>("prompt");
    QTest::newRow("prompt never completes") << QStringLiteral("hang");
    QTest::newRow("service ends while prompting") << QStringLiteral("exit");
}

// The window is closed while the read of the stored session waits for the prompt: the
// program ends within a second and a little, and nothing stored changes.
void KeychainStallTest::closedWindowEndsTheProgram()
{
    QFETCH(QString, prompt);
    const std::unique_ptr<SecretServiceFixture> service = lockedService(prompt);
    QVERIFY(service && service->ready());
    const QList<SecretServiceFixture::StoredItem> before = service->storedItems();
    QVERIFY(service->clearCalls());

    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = service->environment();
    environment.insert(QStringLiteral("TOVREN_INSTANCE_NAME"),
                       QStringLiteral("com.kavo5512.tovrencar.stall%1").arg(QCoreApplication::applicationPid()));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TOVREN_CAR_PATH), QStringList());
    QVERIFY(program.waitForStarted());
    const auto end = qScopeGuard([&] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
    // The prompt is up (or the service it ended is gone), and the window is shown.
    QTRY_VERIFY_WITH_TIMEOUT(service->servicePid() == 0 || service->calls().contains(QStringLiteral("Prompt")), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(closeWindowsOf(program.processId()) > 0, 30000);
    QElapsedTimer timer;
    timer.start();
    const bool ended = program.waitForFinished(60000);
    const qint64 took = timer.elapsed();
    QVERIFY2(ended, "the program did not end");
    QVERIFY2(took < 1000 + kMarginMs, qPrintable(QString::number(took)));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QVERIFY(service->storedItems() == before);
}

int main(int argc, char** argv)
{
    if (const std::optional<int> stored = storetest::storeSessionChildMode(argc, argv)) {
        QCoreApplication app(argc, argv);
        return *stored;
    }
    if (argc > 2 && qstrcmp(argv[1], "--store-pin") == 0) {
        QCoreApplication app(argc, argv);
        return saveControlPin(QString::fromLatin1(argv[2])) ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    KeychainStallTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_keychainstall.moc"
