/*
 * Runs the built widget program as a separate process and checks it from outside: by its pictures,
 * exit codes, messages, X11 windows, D-Bus traffic and the requests that reach a fake cloud.
 * initTestCase prepares a bus, a keyring and a settings folder, and start gives them to each
 * process through m_environment. init puts storage back to a known snapshot before each test.
 * cleanup ends the processes and waits until the program's bus name is free, because a start that
 * finds a running instance hands its arguments over and ends.
 */
#include "TovrenCarWidgets/widgetplacements.h"

#include "cloudcore/constants.h"
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "support/secretservicefixture.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetconfig/widgetsettings.h"

#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace widgetclienttest;

namespace {

const QString kProgram = QStringLiteral(TOVREN_WIDGETS_PATH);
const QString kWatcherName = QStringLiteral("org.kde.StatusNotifierWatcher");

// One entry of an exported menu: its id, its properties ("label",
// "toggle-state"...) and the entries below it.
struct MenuEntry {
    int id = 0;
    QVariantMap properties;
    QList<MenuEntry> children;

    QString label() const { return properties.value(QStringLiteral("label")).toString(); }
    // Looks at direct children only and returns null when none has the text. The pointer goes into
    // this entry's list, so it must not be used after the entry is replaced or destroyed.
    const MenuEntry* find(const QString& text) const
    {
        for (const MenuEntry& child : children) {
            if (child.label() == text)
                return &child;
        }
        return nullptr;
    }
};

// Reads one node of a menu layout: a structure of id, property map and array of children.
// QDBusArgument is read like a stream, so the calls must follow that order, and each begin needs
// its matching end.
MenuEntry readMenuEntry(const QDBusArgument& argument)
{
    MenuEntry entry;
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        // Each child comes wrapped in a variant whose content is still an unread QDBusArgument,
        // which the recursive call takes apart in the same way.
        QDBusVariant child;
        argument >> child;
        entry.children << readMenuEntry(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    return entry;
}

// A window of the X server: its id, name, size and the process that made it.
struct XWindow {
    QString id;
    QString name;
    QSize size;
    qint64 pid = 0;
};

// Returns the standard output of a command, or what has arrived after 10 s. A tool that is missing
// or fails gives an empty or partial text and no error, so callers simply find no match.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The patterns in shownWindows look for English words, and the window titles are Chinese: this
    // locale keeps the tools' messages untranslated and their output in UTF-8.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The windows on the screen (mapped) that process `pid` made.
QList<XWindow> shownWindows(qint64 pid)
{
    QList<XWindow> windows;
    // Takes the lines that begin with blanks and a hexadecimal id, one for each direct child of
    // the root window. The lines about the root and its parent begin with words and do not match.
    static const QRegularExpression idPattern(QStringLiteral("^\\s+(0x[0-9a-f]+)"));
    for (const QString& line :
         run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")}).split(u'\n')) {
        const QRegularExpressionMatch match = idPattern.match(line);
        if (!match.hasMatch())
            continue;
        const QString id = match.captured(1);
        const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
        // Skips windows that are not mapped, and also one that went away after the list was made,
        // since its description is then missing.
        if (!info.contains(QLatin1String("IsViewable")))
            continue;
        const QString props =
            run(QStringLiteral("xprop"),
                {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID"), QStringLiteral("_NET_WM_NAME")});
        static const QRegularExpression pidPattern(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
        static const QRegularExpression namePattern(QStringLiteral("_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\""));
        static const QRegularExpression widthPattern(QStringLiteral("Width: (\\d+)"));
        static const QRegularExpression heightPattern(QStringLiteral("Height: (\\d+)"));
        // A property that is not set leaves an empty capture: the name is then empty and the pid
        // 0, which is not the id of a running program.
        XWindow window{
            id, namePattern.match(props).captured(1),
            QSize(widthPattern.match(info).captured(1).toInt(), heightPattern.match(info).captured(1).toInt()),
            pidPattern.match(props).captured(1).toLongLong()};
        if (window.pid == pid)
            windows << window;
    }
    return windows;
}

bool isClear(QRgb pixel)
{
    return qAlpha(pixel) == 0;
}

bool isOpaque(QRgb pixel)
{
    return qAlpha(pixel) == 255;
}

bool isWhite(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) > 220 && qGreen(pixel) > 220 && qBlue(pixel) > 220;
}

bool isDark(QRgb pixel)
{
    return qAlpha(pixel) > 200 && qRed(pixel) < 100 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
}

// The success colour (30, 158, 90) and the failure colour (239, 166, 60), as drawn.
bool isMint(QRgb pixel)
{
    // The success colour passes: green 158 is above 120, above 30 + 60 = 90 and above 90 + 30 =
    // 120. White and grey fail, because their green does not stand out from red.
    return qAlpha(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) > qRed(pixel) + 60
        && qGreen(pixel) > qBlue(pixel) + 30;
}

bool isAmber(QRgb pixel)
{
    // The failure colour passes with red 239, green 166 and blue 60. The bound on blue keeps white
    // out, and the upper bound on green keeps out bright yellow.
    return qAlpha(pixel) > 200 && qRed(pixel) > 200 && qGreen(pixel) > 120 && qGreen(pixel) < 200 && qBlue(pixel) < 110;
}

int countPixels(const QImage& image, const QRect& region, bool (*test)(QRgb))
{
    int count = 0;
    // QRect's bottom and right are the last row and column inside it, hence <=: a height of 170
    // from 0 ends at 169. The region must lie within the image.
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x)
            count += test(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

} // namespace

// The tray's host: the StatusNotifierWatcher of a desktop that shows tray
// items.
class FakeWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    // True from the start, so a program that asks finds a tray with a host ready to show its item.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return registered; }

    // Each item as registered: the name or path given, and its sender.
    QStringList registered;
    // Filled together with `registered`, so the same index in both lists belongs to the same item.
    QStringList senders;

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service)
    {
        registered << service;
        // message() is valid only while a call from the bus is being handled. It gives the
        // caller's bus name, which trayMenu needs when the item registered a path alone.
        senders << message().service();
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) { }
};

// Drives the real program through one bus, one fake cloud and one settings folder that all tests
// share. Qt Test calls init and cleanup around each data row as well, so every row of render
// starts from the same storage and leaves no process behind.
class WidgetsProgramTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void render_data();
    void render();
    void renderFailures_data();
    void renderFailures();
    void laterStartHandsOver();
    void handedOverWidgetsAreBounded();
    void trayMenu();
    void withoutTray();

private:
    // Returns at once, without waiting for the program to come up. The process belongs to
    // m_programs, so the pointer is valid until cleanup clears that list.
    QProcess* start(const QStringList& arguments);
    // Runs the program to its end: its exit code, -1 when it did not end in time.
    int runToEnd(const QStringList& arguments, QByteArray* error = nullptr, int limitMs = 30000);
    bool waitForName(const QString& name, bool owned, int limitMs = 15000);
    void storeSnapshot(const QString& doorLock);
    bool registerWatcher();
    void unregisterWatcher();
    MenuEntry menuLayout(const QString& service, const QString& menuPath);

    // Declared first and therefore destroyed last, so the bus outlives the processes and the
    // watcher that use it.
    std::unique_ptr<SecretServiceFixture> m_service;
    QTemporaryDir m_root;
    std::unique_ptr<Cloud> m_cloud;
    QProcessEnvironment m_environment;
    // Holds pointers, so that a process returned by start stays where it is when a later start
    // makes the vector grow, as in laterStartHandsOver.
    std::vector<std::unique_ptr<QProcess>> m_programs;
    std::unique_ptr<FakeWatcher> m_watcher;
};

void WidgetsProgramTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // The test's own bus and keyring: the tray's host and the notification server
    // below are names that only one process on a bus may hold.
    m_service = std::make_unique<SecretServiceFixture>(SecretServiceFixture::State::working);
    QVERIFY2(m_service->ready(), qPrintable(m_service->error()));
    // Must come before the first use of sessionBus() in this process: Qt connects once to the
    // address it finds then and keeps that connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_service->busAddress().toUtf8());
    QVERIFY(QDBusConnection::sessionBus().isConnected());

    // The program's settings and app group below the test's folder.
    const QString config = m_root.filePath(QStringLiteral("config"));
    const QString data = m_root.filePath(QStringLiteral("data"));
    // Both sides must use the same folders: this process is told them here, the program learns
    // them from the XDG variables set below.
    Defaults::setLocations(config, data);
    m_cloud = std::make_unique<Cloud>();
    storeRecord(demoRecord(m_cloud->account, QStringLiteral("skyvane")));
    Defaults::suite(QString::fromLatin1(kAppGroup))->setValue(QString::fromLatin1(kNotifyEnabledKey), true);

    m_environment = m_service->environment();
    m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    m_environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
    // Without these two variables Qt chooses the platform by itself and is not led to Wayland or
    // to a platform without a screen. shownWindows can see only windows of the X server.
    m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QDir().mkpath(QStringLiteral(TOVREN_ARTIFACT_DIR));
}

void WidgetsProgramTest::cleanupTestCase()
{
    // The programs go before the cloud they send their requests to.
    m_programs.clear();
    m_cloud.reset();
}

void WidgetsProgramTest::init()
{
    m_cloud->reset();
    // The value "1" is the unlocked state, which trayMenu expects to find as "未锁车" before it
    // clicks the entry.
    storeSnapshot(QStringLiteral("1"));
    // A start without arguments restores the widgets placed earlier, and withoutTray depends on
    // there being none. The autostart entry would likewise outlast the test that made it.
    QFile::remove(m_root.filePath(QStringLiteral("config/TovrenCarWidgets/placements.json")));
    QFile::remove(m_root.filePath(QStringLiteral("config/autostart/tovrencar-widgets.desktop")));
}

void WidgetsProgramTest::cleanup()
{
    for (auto& program : m_programs) {
        if (program->state() != QProcess::NotRunning) {
            // Asks the program to end, and after 5 s forces it to, so a program that hangs delays
            // the next test but does not stay.
            program->terminate();
            if (!program->waitForFinished(5000)) {
                program->kill();
                program->waitForFinished(5000);
            }
        }
    }
    m_programs.clear();
    unregisterWatcher();
    // If the name were still held, the next test's first start would hand its arguments to the old
    // instance instead of running by itself. The result is not checked: after 15 s the run goes
    // on.
    waitForName(QStringLiteral("com.kavo5512.tovrencar.widgets"), false);
}

QProcess* WidgetsProgramTest::start(const QStringList& arguments)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->start(kProgram, arguments);
    m_programs.push_back(std::move(process));
    return m_programs.back().get();
}

int WidgetsProgramTest::runToEnd(const QStringList& arguments, QByteArray* error, int limitMs)
{
    QProcess* process = start(arguments);
    // The program may call this process (the tray's host, the notification
    // server): answer meanwhile.
    QElapsedTimer timer;
    timer.start();
    // qWait runs the event loop, through which calls from the program to the objects of this
    // process are answered. A blocking waitForFinished would leave the program waiting for those
    // answers.
    while (process->state() != QProcess::NotRunning && timer.elapsed() < limitMs)
        QTest::qWait(20);
    // Read before the time limit is judged, so the caller also gets what a program that did not
    // end has written so far. Such a program stays in m_programs for cleanup to end.
    if (error)
        *error = process->readAllStandardError();
    if (process->state() != QProcess::NotRunning)
        return -1;
    // A crash counts as -1 too, so that it cannot be taken for an exit code the program chose.
    return process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
}

// Asks the bus every 50 ms until the name is owned, or with `owned` false until nobody owns it.
// Returns false when the limit passes first.
bool WidgetsProgramTest::waitForName(const QString& name, bool owned, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < limitMs) {
        if (QDBusConnection::sessionBus().interface()->isServiceRegistered(name).value() == owned)
            return true;
        QTest::qWait(50);
    }
    return false;
}

// A stored snapshot with the door lock's value; what the pictures and the tray
// show.
void WidgetsProgramTest::storeSnapshot(const QString& doorLock)
{
    const QJsonObject snapshot{{"carName", "小蓝"},
                               {"plate", "沪A12345"},
                               {"oilSurplus", "45"},
                               {"mileageSurplus", "420"},
                               {"odometer", "12345"},
                               {"airState", "1"},
                               {"doorLock", doorLock},
                               {"engineState", "0"},
                               {"windowsClosed", true},
                               {"online", true},
                               {"updatedAt", double(QDateTime::currentSecsSinceEpoch())}};
    const QByteArray json = QJsonDocument(snapshot).toJson(QJsonDocument::Compact);
    // The same bytes go to the app group's settings and to the shared keychain, so a reader of
    // either place gets the same snapshot.
    Defaults::suite(QString::fromLatin1(kAppGroup))->setValue(QString::fromLatin1(kSnapshotKey), json);
    sharedKeychainSet(json, QString::fromLatin1(kSnapshotKeychainKey));
}

bool WidgetsProgramTest::registerWatcher()
{
    m_watcher = std::make_unique<FakeWatcher>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The object comes before the name: once the name appears on the bus, programs may call the
    // watcher at once. If the object cannot be registered, the name is not taken.
    return bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), m_watcher.get(),
                              QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties)
        && bus.registerService(kWatcherName);
}

void WidgetsProgramTest::unregisterWatcher()
{
    // cleanup calls this after every test, but only trayMenu registers a watcher.
    if (!m_watcher)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The name is given up first, so that nobody finds a watcher without its object, and the
    // object leaves the bus before it is destroyed.
    bus.unregisterService(kWatcherName);
    bus.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
    m_watcher.reset();
}

MenuEntry WidgetsProgramTest::menuLayout(const QString& service, const QString& menuPath)
{
    QDBusMessage call = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                       QStringLiteral("GetLayout"));
    // Asks from the root entry, 0, to full depth, -1; the empty list of names stands for all
    // properties.
    call << 0 << -1 << QStringList();
    const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    // The layout is the reply's second value, after a revision number. An error or a short reply
    // gives an empty entry in which find returns null, so trayMenu's repeated tries simply go on.
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() < 2)
        return {};
    return readMenuEntry(answer.arguments().at(1).value<QDBusArgument>());
}

void WidgetsProgramTest::render_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("phase"); // empty: none given
    QTest::addColumn<QSize>("size"); // empty: any
    QTest::newRow("small") << "small"
                           << "" << QSize(170, 170);
    QTest::newRow("medium") << "medium"
                            << "" << QSize(364, 170);
    QTest::newRow("large") << "large"
                           << "" << QSize(364, 382);
    QTest::newRow("noData") << "noData"
                            << "" << QSize(364, 170);
    // A default QSize is -1 x -1 and counts as empty. That skips the size comparison in render and
    // takes the row past the checks for widgets.
    QTest::newRow("controls") << "controls"
                              << "" << QSize();
    // Five forms in three phases make fifteen rows, named like "banner executing".
    for (const char* kind : {"banner", "expanded", "compactLeading", "compactTrailing", "minimal"}) {
        for (const char* phase : {"executing", "succeeded", "failed"})
            QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(kind, phase))) << kind << phase << QSize();
    }
}

// Each kind drawn from storage alone, probed where its look shows: the widgets with
// clear corners on their white ground, the controls' tiles, and each activity form
// with its phase's colour.
void WidgetsProgramTest::render()
{
    QFETCH(QString, kind);
    QFETCH(QString, phase);
    QFETCH(QSize, size);
    const QString file = QStringLiteral(TOVREN_ARTIFACT_DIR "/widgetsprogram-%1%2.png")
                             .arg(kind, phase.isEmpty() ? QString() : QStringLiteral("-") + phase);
    // Otherwise a picture left by an earlier run could pass for one that this run failed to write.
    QFile::remove(file);
    QStringList arguments{QStringLiteral("--render"), kind, file};
    if (!phase.isEmpty())
        arguments << QStringLiteral("--phase") << phase;
    QByteArray error;
    QCOMPARE(runToEnd(arguments, &error), 0);
    // Even a warning on standard error fails the row, although the exit code is 0.
    QVERIFY2(error.isEmpty(), error.constData());
    QCOMPARE(m_cloud->sim().recorded(QStringLiteral("skyvane.status")).size(),
             0); // storage alone
    const QImage image(file);
    QVERIFY2(!image.isNull(), qPrintable(file));
    if (!size.isEmpty())
        QCOMPARE(image.size(), size);
    // The small forms lose 4 pixels at each edge below, so a side of 17 still leaves 9 to count
    // in.
    QVERIFY(image.width() > 16 && image.height() > 16);
    const QRect whole = image.rect();

    if (!size.isEmpty()) {
        // A widget: its rounded corners clear, its white ground along the top edge.
        QVERIFY(isClear(image.pixel(0, 0)));
        QVERIFY(isClear(image.pixel(image.width() - 1, image.height() - 1)));
        // The middle of the top edge is far from the rounded corners: for 364 x 170 the probe is
        // at (182, 3).
        QVERIFY(isWhite(image.pixel(image.width() / 2, 3)));
        QVERIFY(countPixels(image, whole, isDark) > 100); // its texts
        return;
    }
    if (kind == QLatin1String("controls")) {
        QVERIFY(countPixels(image, whole, isOpaque) > image.width() * image.height() / 4);
        QVERIFY(countPixels(image, whole, isDark) > 500); // ten symbols and labels
        return;
    }
    // An activity form: the phase's indicator at the right of the banner and the
    // expanded form, the whole picture in the small ones; inside the island's mint
    // keyline.
    const bool wide = kind == QLatin1String("banner") || kind == QLatin1String("expanded");
    if (wide)
        QVERIFY(isDark(image.pixel(image.width() / 2, image.height() / 2))); // the graphite card
    // A banner of 360 x 84, for example, gives the right third from x = 240, 120 wide; cut by 4 on
    // each side it starts at (244, 4) and measures 112 x 76. The cut leaves the keyline out of the
    // count.
    const QRect indicator =
        (wide ? QRect(image.width() * 2 / 3, 0, image.width() / 3, image.height()) : whole).adjusted(4, 4, -4, -4);
    const int mint = countPixels(image, indicator, isMint);
    const int amber = countPixels(image, indicator, isAmber);
    const int white = countPixels(image, indicator, isWhite);
    const QString counts = QStringLiteral("white %1, mint %2, amber %3").arg(white).arg(mint).arg(amber);
    // The symbol, or the ring and the symbol, white; an outcome's disc in its colour.
    // A few pixels of either colour are the edges of glyphs and of the island's keyline.
    const int few = 50;
    // Counts from 50 to 120 satisfy neither outcome. With 300 mint and 12 amber pixels a picture
    // passes as succeeded and fails as failed.
    const int disc = 120;
    // The leading form shows its white symbol in all three phases, so its succeeded and failed
    // rows are held to the same counts as an executing one.
    if (kind == QLatin1String("compactLeading") || phase == QLatin1String("executing"))
        QVERIFY2(white > 20 && mint < few && amber < few, qPrintable(counts));
    else if (phase == QLatin1String("succeeded"))
        QVERIFY2(mint > disc && amber < few, qPrintable(counts));
    else
        QVERIFY2(amber > disc && mint < few, qPrintable(counts));
}

void WidgetsProgramTest::renderFailures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("said"); // a part of the message
    // Each row pairs one wrong argument with the text that the message must repeat, so that the
    // user can see which argument was refused.
    QTest::newRow("unknown kind") << QStringList{"--render", "huge", m_root.filePath("a.png")} << "huge";
    QTest::newRow("unknown phase") << QStringList{"--render", "banner", m_root.filePath("a.png"), "--phase", "late"}
                                   << "late";
    // The folder does not exist, so the kind is valid and only the writing can fail.
    QTest::newRow("unwritable path") << QStringList{"--render", "small", m_root.filePath("missing/folder/a.png")}
                                     << "missing/folder/a.png";
    QTest::newRow("unknown family") << QStringList{"--family", "huge"} << "huge";
}

void WidgetsProgramTest::renderFailures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, said);
    QByteArray error;
    const int status = runToEnd(arguments, &error);
    // Positive only: runToEnd gives -1 for a crash or a program that did not end, and neither
    // counts as a refusal.
    QVERIFY(status > 0);
    const QString message = QString::fromUtf8(error).trimmed();
    QVERIFY2(message.contains(said), qPrintable(message));
    QVERIFY2(!message.contains(u'\n'), qPrintable(message)); // one line
    // The rows with an unknown kind or phase name this file; a refused start must not leave a
    // picture there.
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("a.png"))));
}

// A second start with --family hands its arguments to the running program and
// ends; the running one shows a second widget, kept below as a tool window, and
// keeps the autostart entry while widgets are placed. No Qt Quick 3D is loaded.
void WidgetsProgramTest::laterStartHandsOver()
{
    QProcess* first = start({QStringLiteral("--family"), QStringLiteral("small")});
    // The second start finds the first by this name. Started earlier, it could become the running
    // instance itself and never end.
    QVERIFY(waitForName(QStringLiteral("com.kavo5512.tovrencar.widgets"), true));
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows(first->processId()).size(), 1, 15000);

    QElapsedTimer timer;
    timer.start();
    QCOMPARE(runToEnd({QStringLiteral("--family"), QStringLiteral("medium")}), 0);
    QVERIFY(timer.elapsed() < 10000);
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows(first->processId()).size(), 2, 15000);
    QList<QSize> sizes;
    for (const XWindow& window : shownWindows(first->processId())) {
        sizes << window.size;
        QCOMPARE(window.name, QStringLiteral("澄途驭控小组件"));
        const QString props = run(
            QStringLiteral("xprop"),
            {QStringLiteral("-id"), window.id, QStringLiteral("_NET_WM_STATE"), QStringLiteral("_NET_WM_WINDOW_TYPE")});
        QVERIFY2(props.contains(QLatin1String("_NET_WM_STATE_BELOW")), qPrintable(props));
        QVERIFY2(props.contains(QLatin1String("_NET_WM_WINDOW_TYPE_UTILITY")), qPrintable(props));
    }
    // The X server lists windows in stacking order, not in the order they were placed, so the
    // sizes are looked up and not compared by position.
    QVERIFY(sizes.contains(QSize(170, 170)));
    QVERIFY(sizes.contains(QSize(364, 170)));

    QFile autostart(m_root.filePath(QStringLiteral("config/autostart/tovrencar-widgets.desktop")));
    QVERIFY(autostart.open(QIODevice::ReadOnly));
    // The line breaks on both sides make this the whole line, with nothing after --autostart.
    QVERIFY(autostart.readAll().contains("\nExec=" + kProgram.toUtf8() + " --autostart\n"));

    QFile maps(QStringLiteral("/proc/%1/maps").arg(first->processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    // Shows that the map was read and belongs to a process with Qt Quick loaded; without it, the
    // absence of Quick3D below would prove nothing.
    QVERIFY(mapped.contains("libQt6Quick.so"));
    QVERIFY(!mapped.contains("Quick3D"));
}

// One call over the session bus asking for 100 widgets places no more than the bound.
void WidgetsProgramTest::handedOverWidgetsAreBounded()
{
    QProcess* first = start({QStringLiteral("--family"), QStringLiteral("small")});
    QVERIFY(waitForName(QStringLiteral("com.kavo5512.tovrencar.widgets"), true));
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows(first->processId()).size(), 1, 15000);

    QStringList arguments;
    // 100 pairs make 200 strings, and one widget is already placed before the call.
    for (int i = 0; i < 100; ++i)
        arguments << QStringLiteral("--family") << QStringLiteral("small");
    QDBusMessage open = QDBusMessage::createMethodCall(
        QStringLiteral("com.kavo5512.tovrencar.widgets"), QStringLiteral("/com/kavo5512/tovrencar/widgets/Instance"),
        QStringLiteral("com.kavo5512.tovrencar.widgets.Instance"), QStringLiteral("Open"));
    open << arguments;
    const QDBusMessage answer = QDBusConnection::sessionBus().call(open, QDBus::Block, 60000);
    QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
    // The call returns once the widgets are placed and the file written.
    QFile placements(m_root.filePath(QStringLiteral("config/TovrenCarWidgets/placements.json")));
    QVERIFY(placements.open(QIODevice::ReadOnly));
    QCOMPARE(QJsonDocument::fromJson(placements.readAll()).object().value(QStringLiteral("widgets")).toArray().size(),
             WidgetPlacements::maxWidgets);
    // The file is complete when the call returns, but the windows are mapped later, so their
    // number is polled.
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows(first->processId()).size(), WidgetPlacements::maxWidgets, 30000);
}

// With a tray host on the bus the program shows the controls as a tray menu:
// the labels and toggle states follow storage, a click on the lock entry runs
// the command against the fake cloud, and the menu follows the reload that
// comes after it.
void WidgetsProgramTest::trayMenu()
{
    NotificationServer notifications;
    QVERIFY(notifications.start());
    // The watcher and the notification server must be on the bus before the program starts, since
    // it looks for a tray when it comes up.
    QVERIFY(registerWatcher());
    QProcess* program = start({});
    QTRY_COMPARE_WITH_TIMEOUT(m_watcher->registered.size(), 1, 15000);
    QString service = m_watcher->registered.first();
    QString path = QStringLiteral("/StatusNotifierItem");
    // An item may register a bus name, and is then found at the usual path, or only a path. With
    // "/Item" from sender ":1.7" the path becomes "/Item" and the service ":1.7".
    if (service.startsWith(u'/')) {
        path = service;
        service = m_watcher->senders.first();
    }
    QDBusMessage get = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierItem") << QStringLiteral("Menu");
    const QDBusMessage menuAnswer = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
    QCOMPARE(menuAnswer.type(), QDBusMessage::ReplyMessage);
    const QString menuPath =
        qvariant_cast<QDBusObjectPath>(menuAnswer.arguments().first().value<QDBusVariant>().variant()).path();
    QVERIFY(!menuPath.isEmpty());

    MenuEntry layout;
    // Each try fetches the menu anew and replaces `layout`, so a pointer into it may be taken only
    // after the wait has ended.
    QTRY_VERIFY_WITH_TIMEOUT((layout = menuLayout(service, menuPath)).find(QStringLiteral("未锁车")), 10000);
    // Points into `layout` and is used up to the click; the next wait replaces `layout`, after
    // which the entry has to be found again.
    const MenuEntry* lock = layout.find(QStringLiteral("未锁车"));
    QCOMPARE(lock->properties.value(QStringLiteral("toggle-state")).toInt(), 0);
    // Some of these labels follow from the stored snapshot: airState "1" gives "空调关", engineState
    // "0" "发动机已熄火" and windowsClosed "车窗已关闭".
    for (const char* label : {"空调关", "发动机已熄火", "寻车", "车窗已关闭", "车窗通风", "天窗已关闭", "天窗翘起",
                              "解锁后备箱", "座椅加热关", "车控面板", "打开澄途驭控", "退出小组件"})
        QVERIFY2(layout.find(QString::fromUtf8(label)), label);

    QDBusMessage click = QDBusMessage::createMethodCall(service, menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                                        QStringLiteral("Event"));
    // The values are the entry's id, the event, its data and a timestamp. The types must match the
    // method's signature, hence the wrapped variant and the unsigned 0u.
    click << lock->id << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
    // The reply says only that the click arrived. The command runs afterwards, so the cloud's
    // record is polled.
    QCOMPARE(QDBusConnection::sessionBus().call(click, QDBus::Block, 5000).type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(m_cloud->sim().recorded(QStringLiteral("skyvane.lock")).size(), 1, 20000);
    QCOMPARE(m_cloud->sim().recorded(QStringLiteral("skyvane.lock")).constFirst().header(QStringLiteral("User-Agent")),
             QStringLiteral("TovrenCarWidgets/" TOVREN_EXPECTED_VERSION));
    QTRY_VERIFY_WITH_TIMEOUT((layout = menuLayout(service, menuPath)).find(QStringLiteral("已锁车")), 20000);
    QCOMPARE(layout.find(QStringLiteral("已锁车"))->properties.value(QStringLiteral("toggle-state")).toInt(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(!notifications.received.isEmpty(), 10000);
    QCOMPARE(notifications.received.first().body.isEmpty(), false);
    notifications.stop();
    QCOMPARE(program->state(), QProcess::Running);
}

// Without a tray host there is no tray. With nothing placed, the start at login has
// nothing to show and ends; a start from the launcher shows what can be shown, and a
// later start's --controls opens the controls window beside it.
void WidgetsProgramTest::withoutTray()
{
    // This start must have ended before the next one, which would otherwise hand over to it and
    // show no window of its own.
    QCOMPARE(runToEnd({QStringLiteral("--autostart")}), 0);
    QProcess* program = start({});
    QList<XWindow> windows;
    QTRY_VERIFY_WITH_TIMEOUT(!(windows = shownWindows(program->processId())).isEmpty(), 15000);
    QCOMPARE(windows.size(), 1);
    QCOMPARE(windows.first().name, QStringLiteral("澄途驭控小组件"));
    // Exit code 0 comes from the later start, which ends after handing over; the second window
    // belongs to the program already running.
    QCOMPARE(runToEnd({QStringLiteral("--controls")}), 0);
    QTRY_VERIFY_WITH_TIMEOUT((windows = shownWindows(program->processId())).size() == 2, 15000);
    QVERIFY(windows.first().name == QStringLiteral("车控面板") || windows.last().name == QStringLiteral("车控面板"));
    QVERIFY(!QFile::exists(m_root.filePath(QStringLiteral("config/autostart/tovrencar-widgets.desktop"))));
}

// The test itself opens no windows and so needs no GUI application: QImage reads the pictures, and
// the X tools look at the program's windows.
QTEST_GUILESS_MAIN(WidgetsProgramTest)
#include "test_widgetsprogram.moc"
