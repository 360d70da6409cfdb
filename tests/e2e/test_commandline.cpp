/*
 * Feeds argument lists to parseCommandLine and compares the mode and the link it returns with the
 * expected ones. Qt Test calls parse_data first to fill a table, then parse once for each row,
 * which fetches that row's cells by column name. A further case therefore needs just a further
 * row.
 */
#include "TovrenCar/commandline.h"

#include <QTest>

// QTest keeps table cells by their meta-type, so an enum used as a column type is declared as one.
Q_DECLARE_METATYPE(LaunchRequest::Mode)

// What the program's arguments ask for: the headless refresh wherever its option
// stands, else the window with the first link; whatever else is given is passed over.
class CommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void CommandLineTest::parse_data()
{
    using Mode = LaunchRequest::Mode;
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("link");

    // Each list begins with the program's own name, as argv does; the words to be judged start at
    // index 1.
    QTest::newRow("nothing") << QStringList{"TovrenCar"} << Mode::Window << "";
    QTest::newRow("link") << QStringList{"TovrenCar", "tovrencar://Lock"} << Mode::Window << "tovrencar://Lock";
    // The scheme matches in either case, and the link is expected back as typed, not lowered.
    QTest::newRow("scheme in capitals") << QStringList{"TovrenCar", "TOVRENCAR://status"} << Mode::Window
                                        << "TOVRENCAR://status";
    QTest::newRow("after an option") << QStringList{"TovrenCar", "-x", "tovrencar:refresh"} << Mode::Window
                                     << "tovrencar:refresh";
    QTest::newRow("another scheme") << QStringList{"TovrenCar", "https://example.invalid"} << Mode::Window << "";
    QTest::newRow("the first of two") << QStringList{"TovrenCar", "tovrencar://lock", "tovrencar://unlock"}
                                      << Mode::Window << "tovrencar://lock";
    QTest::newRow("after other words") << QStringList{"TovrenCar", "%u", "status", "tovrencar:/x/refresh"}
                                       << Mode::Window << "tovrencar:/x/refresh";
    QTest::newRow("after an unknown option with a value")
        << QStringList{"TovrenCar", "--size=3", "--verbose", "tovrencar://status"} << Mode::Window
        << "tovrencar://status";
    QTest::newRow("after Qt's own options")
        << QStringList{"TovrenCar", "-platform", "xcb", "-reverse", "tovrencar://location"} << Mode::Window
        << "tovrencar://location";
    QTest::newRow("after the end of options")
        << QStringList{"TovrenCar", "--", "tovrencar://lock"} << Mode::Window << "tovrencar://lock";
    // Neither word has the app's scheme: nothing stands before the colon in the first, and the
    // second has no colon.
    QTest::newRow("an empty scheme") << QStringList{"TovrenCar", ":tovrencar", "tovrencar"} << Mode::Window << "";
    // Shaped like a link but at index 0, so it must not be looked at.
    QTest::newRow("the program's name is no link") << QStringList{"tovrencar:x"} << Mode::Window << "";

    QTest::newRow("background refresh") << QStringList{"TovrenCar", "--background-refresh"} << Mode::BackgroundRefresh
                                        << "";
    // The link comes first and still gives way to the option, so the mode cannot be settled at the
    // first word that matches.
    QTest::newRow("background refresh among others")
        << QStringList{"TovrenCar", "tovrencar://lock", "-x", "--background-refresh", "--size=3"}
        << Mode::BackgroundRefresh << "";
    QTest::newRow("background refresh given twice")
        << QStringList{"TovrenCar", "--background-refresh", "--background-refresh"} << Mode::BackgroundRefresh << "";
    QTest::newRow("one dash") << QStringList{"TovrenCar", "-background-refresh", "tovrencar://lock"} << Mode::Window
                              << "tovrencar://lock";
    // Past the "--" the same text is a plain word: neither the option nor a link.
    QTest::newRow("as a word after the end of options")
        << QStringList{"TovrenCar", "--", "--background-refresh"} << Mode::Window << "";
    // What follows "=" does not matter, but the name before it must match whole: a mere prefix
    // test would pass this row and fail the next.
    QTest::newRow("with a value") << QStringList{"TovrenCar", "--background-refresh=1"} << Mode::BackgroundRefresh
                                  << "";
    QTest::newRow("a longer option") << QStringList{"TovrenCar", "--background-refresh-now"} << Mode::Window << "";
}

void CommandLineTest::parse()
{
    // Names and types here must agree with the addColumn calls in parse_data, or the fetch fails
    // at run time.
    QFETCH(QStringList, arguments);
    QFETCH(LaunchRequest::Mode, mode);
    QFETCH(QString, link);
    const LaunchRequest request = parseCommandLine(arguments);
    QCOMPARE(request.mode, mode);
    QCOMPARE(request.link, link);
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"
