/*
 * Tests the saved list of placed widgets and the autostart entry, both kept below the user's
 * config folder. initTestCase points XDG_CONFIG_HOME at a temporary folder, and init removes that
 * folder before each test and data row, so both files start out missing. Damaged lists are written
 * straight to the path that WidgetPlacements names and then loaded. The entry is read back as text
 * and also checked with desktop-file-validate, which has to be installed.
 */
#include "TovrenCarWidgets/widgetplacements.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The placed widgets' file and the autostart entry, in a config folder of the test's own.
class WidgetPlacementsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void roundTrip();
    void unreadableFiles_data();
    void unreadableFiles();
    void fileIsPrivate();
    void autostartEntry_data();
    void autostartEntry();
    void autostartKeptAndRemoved();

private:
    QTemporaryDir m_root;
};

void WidgetPlacementsTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    // Has to come before the first call that asks for a path, or the tests would touch the user's
    // own files.
    qputenv("XDG_CONFIG_HOME", m_root.filePath(QStringLiteral("config")).toUtf8());
}

void WidgetPlacementsTest::init()
{
    // Removes the folder itself and not just the files, so save and keep have to create what they
    // need.
    QDir(m_root.filePath(QStringLiteral("config"))).removeRecursively();
}

void WidgetPlacementsTest::roundTrip()
{
    // A missing file reads as an empty list.
    QCOMPARE(WidgetPlacements::load(), QList<PlacedWidget>{});
    // Covers a negative coordinate, a widget without a position and the same family twice. The
    // order has to survive as well.
    const QList<PlacedWidget> placed{{QStringLiteral("small"), QPoint(10, -20)},
                                     {QStringLiteral("large"), std::nullopt},
                                     {QStringLiteral("small"), QPoint(300, 40)}};
    QVERIFY(WidgetPlacements::save(placed));
    QCOMPARE(WidgetPlacements::filePath(), m_root.filePath(QStringLiteral("config/TovrenCarWidgets/placements.json")));
    QCOMPARE(WidgetPlacements::load(), placed);
    QVERIFY(WidgetPlacements::save({}));
    QCOMPARE(WidgetPlacements::load(), QList<PlacedWidget>{});
}

void WidgetPlacementsTest::unreadableFiles_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QStringList>("families");
    QTest::newRow("not JSON") << QByteArray("widgets: small") << QStringList{};
    QTest::newRow("no list") << QByteArray(R"({"widgets": "small"})") << QStringList{};
    // The unknown family and the bare 7 are dropped one by one; the good entry between them is
    // kept.
    QTest::newRow("unknown family dropped")
        << QByteArray(R"({"widgets": [{"family": "huge"}, {"family": "medium", "x": 5, "y": 6}, 7]})")
        << QStringList{"medium"};
    // A file of 300 reads as the first that may be placed at once.
    QByteArray many = R"({"widgets": [{"family": "large"})";
    QStringList first{"large"};
    for (int i = 1; i < 300; ++i) {
        many += R"(, {"family": "small", "x": 1, "y": 2})";
        // The expected list stops growing at maxWidgets while the file goes on to 300. The one
        // large widget in front shows that the first entries are kept, not the last.
        if (first.size() < WidgetPlacements::maxWidgets)
            first << "small";
    }
    QTest::newRow("300 widgets") << many + "]}" << first;
}

void WidgetPlacementsTest::unreadableFiles()
{
    QFETCH(QByteArray, stored);
    QFETCH(QStringList, families);
    // init has removed the folder, and QFile does not create one.
    QVERIFY(QDir().mkpath(QFileInfo(WidgetPlacements::filePath()).path()));
    QFile file(WidgetPlacements::filePath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(stored);
    // Closing flushes the bytes, so load sees the whole file.
    file.close();
    QStringList loaded;
    for (const PlacedWidget& widget : WidgetPlacements::load())
        loaded << widget.family;
    QCOMPARE(loaded, families);
}

void WidgetPlacementsTest::fileIsPrivate()
{
    QVERIFY(WidgetPlacements::save({{QStringLiteral("small"), std::nullopt}}));
    const QFileInfo folder(QFileInfo(WidgetPlacements::filePath()).path());
    // Checks the folder and not the file: with none of these bits set, other users can neither
    // list it nor enter it to reach the file.
    QCOMPARE(folder.permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeGroup | QFile::ExeOther),
             QFile::Permissions());
}

void WidgetPlacementsTest::autostartEntry_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("exec");
    QTest::newRow("plain") << "/usr/bin/TovrenCarWidgets"
                           << "/usr/bin/TovrenCarWidgets --autostart";
    // A space puts the path in double quotes; the option stays outside them.
    QTest::newRow("space") << "/home/a b/TovrenCarWidgets"
                           << "\"/home/a b/TovrenCarWidgets\" --autostart";
    // Inside the quotes $ and " each need a backslash, and the entry's string format doubles that
    // backslash, so $x becomes \\$x in the file.
    QTest::newRow("reserved") << "/home/$x\"y/W"
                              << R"("/home/\\$x\\"y/W" --autostart)";
    // A single % would start a field code in an Exec line, so it is doubled.
    QTest::newRow("percent") << "/opt/100%/W"
                             << "/opt/100%%/W --autostart";
}

// Each entry passes desktop-file-validate and starts the program as given, as at login.
void WidgetPlacementsTest::autostartEntry()
{
    QFETCH(QString, executable);
    QFETCH(QString, exec);
    QVERIFY(WidgetsAutostart::keep(executable));
    QFile file(WidgetsAutostart::entryPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("Exec=") + exec));
    QVERIFY(lines.contains(QStringLiteral("Name=澄途驭控小组件")));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {WidgetsAutostart::entryPath()});
    // Also fails when the tool cannot be started.
    QVERIFY(validate.waitForFinished(10000));
    QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());
}

void WidgetPlacementsTest::autostartKeptAndRemoved()
{
    const QString path = WidgetsAutostart::entryPath();
    QCOMPARE(path, m_root.filePath(QStringLiteral("config/autostart/tovrencar-widgets.desktop")));
    QVERIFY(WidgetsAutostart::remove()); // nothing there
    QVERIFY(WidgetsAutostart::keep(QStringLiteral("/a/W")));
    const QDateTime written = QFileInfo(path).lastModified();
    // Moves the clock on, so that a rewrite by the second keep would show in the file's time.
    QTest::qWait(20);
    QVERIFY(WidgetsAutostart::keep(QStringLiteral("/a/W")));
    QCOMPARE(QFileInfo(path).lastModified(), written); // left as it was
    QVERIFY(WidgetsAutostart::keep(QStringLiteral("/b/W")));
    // A file that cannot be opened gives empty bytes and so fails the comparison.
    QCOMPARE(WidgetsAutostart::entryText(QStringLiteral("/b/W")), [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }());
    // A line break in the path would split the Exec line, so such a path is refused.
    QVERIFY(!WidgetsAutostart::keep(QStringLiteral("/a\nb/W")));
    QVERIFY(WidgetsAutostart::remove());
    QVERIFY(!QFileInfo::exists(path));
}

QTEST_GUILESS_MAIN(WidgetPlacementsTest)
#include "test_widgetplacements.moc"
