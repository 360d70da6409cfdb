/*
 * Tests parseWidgetsCommand, which turns the arguments of a start into either a command or an
 * error text. One table feeds one test function: a valid row states the families, the controls
 * flag and the render request expected in the command, while a refused row states a piece of the
 * error text and leaves the other columns blank. Whether a start comes from login or restores the
 * placed widgets has no column; parse works that out from the arguments.
 */
#include "TovrenCarWidgets/widgetscommand.h"

#include <QTest>

// The arguments of a start, as the program and a hand-over read them.
class WidgetsCommandTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
};

void WidgetsCommandTest::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<bool>("controls");
    QTest::addColumn<QString>("renderKind"); // empty: no render
    QTest::addColumn<QString>("phase");
    QTest::addColumn<QString>("error"); // a part of it

    // No arguments at all is a valid start, with no families and no controls.
    QTest::newRow("nothing restores") << QStringList{} << true << QStringList{} << false << ""
                                      << ""
                                      << "";
    QTest::newRow("one family") << QStringList{"--family", "medium"} << true << QStringList{"medium"} << false << ""
                                << ""
                                << "";
    QTest::newRow("family with =") << QStringList{"--family=large"} << true << QStringList{"large"} << false << ""
                                   << ""
                                   << "";
    // Options can be mixed, and the families keep the order in which they were given.
    QTest::newRow("two families and controls") << QStringList{"--family", "small", "--controls", "--family", "large"}
                                               << true << QStringList{"small", "large"} << true << ""
                                               << ""
                                               << "";
    QTest::newRow("controls") << QStringList{"--controls"} << true << QStringList{} << true << ""
                              << ""
                              << "";
    QTest::newRow("unknown family") << QStringList{"--family", "huge"} << false << QStringList{} << false << ""
                                    << ""
                                    << "huge";
    // Family names are matched by case, so "Small" is not "small".
    QTest::newRow("family in capitals") << QStringList{"--family", "Small"} << false << QStringList{} << false << ""
                                        << ""
                                        << "Small";
    // With the value missing, the error has to name the option instead.
    QTest::newRow("family without value") << QStringList{"--family"} << false << QStringList{} << false << ""
                                          << ""
                                          << "family";
    QTest::newRow("unknown option") << QStringList{"--loud"} << false << QStringList{} << false << ""
                                    << ""
                                    << "loud";
    // A family name without its option is refused; the valid rows have a bare argument only as the
    // output file of --render.
    QTest::newRow("stray argument") << QStringList{"medium"} << false << QStringList{} << false << ""
                                    << ""
                                    << "medium";
    // The kind is the option's value and the file a bare argument. With no --phase given, the
    // phase is "executing".
    QTest::newRow("render") << QStringList{"--render", "large", "/tmp/a.png"} << true << QStringList{} << false
                            << "large"
                            << "executing"
                            << "";
    // Besides the family names, --render takes kinds such as "banner", which --phase can show in
    // another state.
    QTest::newRow("render a phase") << QStringList{"--render", "banner", "/tmp/a.png", "--phase", "failed"} << true
                                    << QStringList{} << false << "banner"
                                    << "failed"
                                    << "";
    QTest::newRow("render unknown kind") << QStringList{"--render", "huge", "/tmp/a.png"} << false << QStringList{}
                                         << false << ""
                                         << ""
                                         << "huge";
    QTest::newRow("render unknown phase")
        << QStringList{"--render", "minimal", "/tmp/a.png", "--phase", "done"} << false << QStringList{} << false << ""
        << ""
        << "done";
    // The error names the missing argument by its placeholder.
    QTest::newRow("render without file") << QStringList{"--render", "small"} << false << QStringList{} << false << ""
                                         << ""
                                         << "OUT.png";
    // Rendering cannot be combined with placing a widget, although each part would be valid alone.
    QTest::newRow("render with a family")
        << QStringList{"--render", "small", "/tmp/a.png", "--family", "small"} << false << QStringList{} << false << ""
        << ""
        << "--render";
    QTest::newRow("at login") << QStringList{"--autostart"} << true << QStringList{} << false << ""
                              << ""
                              << "";
    // --autostart has to stand alone: neither a family nor a second --autostart, as in the next
    // row, may follow it.
    QTest::newRow("at login with a family")
        << QStringList{"--autostart", "--family", "small"} << false << QStringList{} << false << ""
        << ""
        << "--autostart";
    QTest::newRow("at login twice") << QStringList{"--autostart", "--autostart"} << false << QStringList{} << false
                                    << ""
                                    << ""
                                    << "--autostart";
    // A phase has a meaning only together with --render.
    QTest::newRow("phase alone") << QStringList{"--phase", "failed"} << false << QStringList{} << false << ""
                                 << ""
                                 << "--phase";
}

void WidgetsCommandTest::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QStringList, families);
    QFETCH(bool, controls);
    QFETCH(QString, renderKind);
    QFETCH(QString, phase);
    QFETCH(QString, error);

    // The first entry of the list is the program's own name, as in QCoreApplication::arguments(),
    // so the rows leave it out and it is put in front here.
    const ParsedWidgetsCommand parsed =
        parseWidgetsCommand(QStringList{QStringLiteral("TovrenCarWidgets")} + arguments);
    QCOMPARE(parsed.command.has_value(), valid);
    // A refused row ends in this branch, since there is no command to dereference below.
    if (!valid) {
        QVERIFY2(parsed.error.contains(error), qPrintable(parsed.error));
        // The message has to fit on one line.
        QVERIFY(!parsed.error.contains(u'\n'));
        return;
    }
    QCOMPARE(parsed.command->families, families);
    QCOMPARE(parsed.command->controls, controls);
    // Exactly this one argument, which agrees with the rows that refuse --autostart next to
    // anything else.
    const bool atLogin = arguments == QStringList{QStringLiteral("--autostart")};
    QCOMPARE(parsed.command->atLogin, atLogin);
    // True for an empty start and for one at login. "--controls" alone has no families either, yet
    // it must not restore.
    QCOMPARE(parsed.command->restores(), arguments.isEmpty() || atLogin);
    // An empty renderKind means that no render request may be present, so a stray one fails too.
    QCOMPARE(parsed.command->render.has_value(), !renderKind.isEmpty());
    if (parsed.command->render) {
        QCOMPARE(parsed.command->render->kind, renderKind);
        QCOMPARE(parsed.command->render->phase, phase);
        // A fixed path will do, as the valid render rows all use this file.
        QCOMPARE(parsed.command->render->output, QStringLiteral("/tmp/a.png"));
    }
}

QTEST_GUILESS_MAIN(WidgetsCommandTest)
#include "test_widgetscommand.moc"
