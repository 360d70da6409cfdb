/*
 * Tests the shell's page stack through a small text language: a stack and an operation are written
 * as strings, turned into navigator calls, and the stack that results is written back as a string
 * and compared. Most of the tables go through checkOperation(), which also counts the change
 * signals against the properties before and after. Further tests read what a page has opened,
 * split links into keys, drive the navigator from QML and follow a SheetEntry as the stack
 * changes. Home is the root in every stack, and the command PIN sheet is an entry of its own kind,
 * written with "+pin".
 */
#include "core/sheetentry.h"
#include "core/shellnavigator.h"

#include <QMetaEnum>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QSignalSpy>
#include <QTest>

#include <memory>

// Needed for the QML test alone: with a static plugin, the import of Tovren.Core may not be
// resolved unless the plugin's class is named here.
Q_IMPORT_QML_PLUGIN(Tovren_CorePlugin)

namespace {

// Stacks are written from the root up: "Home > Settings > Settings(notify)"; the
// command PIN sheet as its page with "+pin": "Home > Home+pin".
QString describe(const QList<ShellNavigator::Entry>& entries)
{
    // The page names come from the enum's meta data, so the strings in the tables have to spell
    // the enum's cases exactly.
    const QMetaEnum pages = QMetaEnum::fromType<ShellPage::Page>();
    QStringList parts;
    for (const ShellNavigator::Entry& entry : entries) {
        QString part = QString::fromLatin1(pages.valueToKey(entry.page));
        // An invalid QVariant means that the entry has no argument, and then no parentheses are
        // written. An argument is written through toString(), so the tables use plain strings.
        if (entry.argument.isValid())
            part += u'(' + entry.argument.toString() + u')';
        if (entry.pinSheet)
            part += QLatin1String("+pin");
        parts << part;
    }
    // build() splits at this same separator, which lets a stack be built from a string and
    // compared with it again.
    return parts.join(QLatin1String(" > "));
}

// A page by its name, or by a number for values that are no page.
ShellPage::Page pageNamed(const QString& name)
{
    // "8" or "-1" is cast to a page without a check on purpose of the tables' rows for numbers
    // that are no page; it is the navigator that has to refuse them.
    bool number = false;
    const int value = name.toInt(&number);
    if (number)
        return ShellPage::Page(value);
    bool ok = false;
    const int page = QMetaEnum::fromType<ShellPage::Page>().keyToValue(name.toLatin1(), &ok);
    // A name that is neither a number nor a page is a mistake in a table, so the run stops instead
    // of testing some other page.
    if (!ok)
        qFatal("no page %s", qPrintable(name));
    return ShellPage::Page(page);
}

// Builds a stack by pushing its entries over the root; the PIN sheet is presented.
void build(ShellNavigator& navigator, const QString& stack)
{
    // The first part is skipped because a new navigator already has Home at its root; "Home >
    // Trips" therefore makes one push.
    const QStringList parts = stack.split(QLatin1String(" > "));
    for (const QString& part : parts.mid(1)) {
        if (part.endsWith(QLatin1String("+pin"))) {
            // The page written before "+pin" is not passed on: the navigator gives the entry its
            // page. A wrong page in the string shows up when the built stack is described and
            // compared.
            navigator.push(ShellNavigator::PinSheet{});
            continue;
        }
        // For "Settings(notify)" the parenthesis is at index 8: left(8) gives "Settings", mid(9)
        // gives "notify)" and chopped(1) takes the closing parenthesis off.
        const qsizetype open = part.indexOf(u'(');
        if (open < 0)
            navigator.push(pageNamed(part));
        else
            navigator.push(pageNamed(part.left(open)), part.mid(open + 1).chopped(1));
    }
}

// "go Profile", "push Trips trip-7", "replace Settings license", "open Settings pin"
// (a page opens over itself), "back", "close", "link URL", "present" and "withdraw"
// (the store opens and closes the PIN sheet).
void apply(ShellNavigator& navigator, const QString& operation)
{
    // Words are separated by single spaces, so an argument cannot contain one. "push Trips trip-7"
    // gives the verb, the page and the argument.
    const QStringList words = operation.split(u' ');
    const QString& verb = words.first();
    // With fewer than three words the argument is an invalid QVariant, the same as passing none,
    // so "push Trips" and "push Trips trip-7" can share one branch.
    const QVariant argument = words.size() > 2 ? QVariant(words.at(2)) : QVariant();
    if (verb == u"go")
        navigator.go(pageNamed(words.at(1)));
    else if (verb == u"push")
        navigator.push(pageNamed(words.at(1)), argument);
    else if (verb == u"replace")
        navigator.replace(pageNamed(words.at(1)), argument);
    else if (verb == u"open")
        navigator.openOver(pageNamed(words.at(1)), argument);
    else if (verb == u"back")
        navigator.back();
    else if (verb == u"close")
        navigator.closeOpened();
    else if (verb == u"link")
        navigator.openLink(words.at(1));
    else if (verb == u"present")
        navigator.push(ShellNavigator::PinSheet{});
    else if (verb == u"withdraw")
        navigator.withdrawPinSheet();
    else
        qFatal("no operation %s", qPrintable(verb));
}

// Applies the operation to the start stack and checks that it leaves the result, that
// the properties follow the top entry, and that each change signal comes once when its
// property changed and never otherwise (a page QML builds afresh on every page change
// must not be rebuilt by a sheet). Answers how often the PIN sheet was dismissed.
int checkOperation(const QString& start, const QString& operation, const QString& result)
{
    ShellNavigator navigator;
    build(navigator, start);
    // The operation would start from a stack other than the one in the table, and its result would
    // prove nothing, so this ends the run.
    if (describe(navigator.entries()) != start)
        qFatal("cannot build %s", qPrintable(start));
    // The state is taken after the stack is built, because the signals below are judged by the
    // difference between this state and the one after the operation.
    const ShellPage::Page pageBefore = navigator.page();
    const QVariant argumentBefore = navigator.argument();
    const int depthBefore = navigator.depth();
    const bool pinSheetBefore = navigator.pinSheetOpen();
    // The spies are created after build(), so the signals of its pushes are not counted.
    QSignalSpy pageChanged(&navigator, &ShellNavigator::pageChanged);
    QSignalSpy argumentChanged(&navigator, &ShellNavigator::argumentChanged);
    QSignalSpy depthChanged(&navigator, &ShellNavigator::depthChanged);
    QSignalSpy pinSheetChanged(&navigator, &ShellNavigator::pinSheetOpenChanged);
    QSignalSpy entriesChanged(&navigator, &ShellNavigator::entriesChanged);
    QSignalSpy dismissed(&navigator, &ShellNavigator::pinSheetDismissed);

    apply(navigator, operation);

    const QList<ShellNavigator::Entry> entries = navigator.entries();
    // On a failure QCOMPARE leaves the function it stands in with a plain return, which a function
    // returning int does not allow. Inside this lambda it ends the checks, and the failure is
    // still recorded for the running test.
    [&] {
        QCOMPARE(describe(entries), result);
        QCOMPARE(navigator.page(), entries.last().page);
        QCOMPARE(navigator.argument(), entries.last().argument);
        QCOMPARE(navigator.depth(), entries.size());
        QCOMPARE(navigator.canGoBack(), entries.size() > 1);
        // The PIN sheet counts as open wherever it lies: "Home > Detail > Detail+pin > Detail(x)"
        // has it beneath the top entry and still expects true.
        QCOMPARE(navigator.pinSheetOpen(), result.contains(QLatin1String("+pin")));
        // For "push Settings license" over another settings sheet the page stays Settings, so no
        // page signal may come, while argument and depth each give one.
        QCOMPARE(pageChanged.size(), navigator.page() != pageBefore ? 1 : 0);
        QCOMPARE(argumentChanged.size(), navigator.argument() != argumentBefore ? 1 : 0);
        QCOMPARE(depthChanged.size(), navigator.depth() != depthBefore ? 1 : 0);
        QCOMPARE(pinSheetChanged.size(), navigator.pinSheetOpen() != pinSheetBefore ? 1 : 0);
        // One operation gives one signal however many entries it takes away: "close" over two
        // sheets removes both and still expects a single entriesChanged.
        QCOMPARE(entriesChanged.size(), result != start ? 1 : 0);
        QVERIFY(dismissed.size() <= 1);
    }();
    // The count goes back to the caller, since a dismissal cannot be read from the two stacks:
    // "back" and "withdraw" can leave the same result.
    return int(dismissed.size());
}

} // namespace

// The shell's stack of pages: every operation from the stacks it meets, the page, its
// argument and the depth QML binds, each told exactly when it changes; the links.
class ShellNavigatorTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs each slot ending in _data first and then calls the slot of the plain name once
    // for every row it added, so the column names of the two have to match.
    void operations_data();
    void operations();
    void pinSheet_data();
    void pinSheet();
    void opened_data();
    void opened();
    void openOver_data();
    void openOver();
    void linkKey_data();
    void linkKey();
    void linkPages_data();
    void linkPages();
    void seenFromQml();
    void sheetEntry_data();
    void sheetEntry();
};

// Each row is a start stack, an operation and the stack expected after it. Rows whose result
// equals their start also prove silence, because checkOperation() then expects none of the change
// signals.
void ShellNavigatorTest::operations_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");

    // The page switch, which the home page, the pages and the tests use.
    QTest::newRow("go from home") << "Home"
                                  << "go Settings"
                                  << "Home > Settings";
    QTest::newRow("go from a page to another") << "Home > Settings"
                                               << "go Profile"
                                               << "Home > Profile";
    // go() unwinds to the root before it shows the page, so both settings entries disappear and
    // the depth falls from 3 to 2.
    QTest::newRow("go from a sheet to another page") << "Home > Settings > Settings(notify)"
                                                     << "go Profile"
                                                     << "Home > Profile";
    // The page is already shown with nothing over it, so going to it must not be told as a change.
    QTest::newRow("go to the page shown") << "Home > Detail"
                                          << "go Detail"
                                          << "Home > Detail";
    // The page was Trips before and after, so only the argument, the depth and the entries change;
    // a page signal here would make QML build the page again.
    QTest::newRow("go to the page under a trip") << "Home > Trips > Trips(trip-7)"
                                                 << "go Trips"
                                                 << "Home > Trips";
    // Home is not laid over itself: going there leaves the root alone, at depth 1.
    QTest::newRow("go home from a sheet") << "Home > Settings > Settings(notify)"
                                          << "go Home"
                                          << "Home";
    QTest::newRow("go home at home") << "Home"
                                     << "go Home"
                                     << "Home";
    // The number reaches go() as a page value outside the enum, and the stack must stay as it is
    // rather than be unwound first.
    QTest::newRow("go to no page") << "Home > Settings"
                                   << "go 8"
                                   << "Home > Settings";
    QTest::newRow("go to a negative page") << "Home"
                                           << "go -1"
                                           << "Home";

    QTest::newRow("push over home") << "Home"
                                    << "push Trips"
                                    << "Home > Trips";
    // The same page may lie over itself when the upper entry carries an argument: the depth grows
    // from 2 to 3 while the page stays Trips.
    QTest::newRow("push a trip over trips") << "Home > Trips"
                                            << "push Trips trip-7"
                                            << "Home > Trips > Trips(trip-7)";
    // push() keeps the sheet beneath, where replace() would take its place, so "back" can return
    // to modelCache afterwards.
    QTest::newRow("push a sheet over a sheet") << "Home > Settings > Settings(modelCache)"
                                               << "push Settings license"
                                               << "Home > Settings > Settings(modelCache) > Settings(license)";
    // Home belongs at the root, so a push of it is refused and does not act like "go Home".
    QTest::newRow("push home") << "Home > Settings"
                               << "push Home"
                               << "Home > Settings";
    QTest::newRow("push no page") << "Home > Settings"
                                  << "push 42 x"
                                  << "Home > Settings";

    QTest::newRow("back from a page") << "Home > Profile"
                                      << "back"
                                      << "Home";
    QTest::newRow("back closes a sheet") << "Home > Settings > Settings(notify)"
                                         << "back"
                                         << "Home > Settings";
    // back() takes off a single entry, whereas "close" on the same stack takes both sheets away.
    QTest::newRow("back closes one sheet") << "Home > Settings > Settings(modelCache) > Settings(license)"
                                           << "back"
                                           << "Home > Settings > Settings(modelCache)";
    // The root cannot be closed. The stack therefore keeps at least one entry, which the reading
    // of the last entry in checkOperation() depends on.
    QTest::newRow("back at the root") << "Home"
                                      << "back"
                                      << "Home";

    // The depth stays 3 and the page stays Settings, so the argument is the one property that
    // changes.
    QTest::newRow("replace a sheet") << "Home > Settings > Settings(modelCache)"
                                     << "replace Settings license"
                                     << "Home > Settings > Settings(license)";
    QTest::newRow("replace a page") << "Home > Settings"
                                    << "replace Profile"
                                    << "Home > Profile";
    // The root itself is not replaced: the page is laid over it, and the depth grows from 1 to 2
    // as with a push.
    QTest::newRow("replace at the root") << "Home"
                                         << "replace Trips"
                                         << "Home > Trips";
    // Home cannot take the place of another entry, so the trip stays open.
    QTest::newRow("replace with home") << "Home > Trips > Trips(trip-7)"
                                       << "replace Home"
                                       << "Home > Trips > Trips(trip-7)";

    // A page that closed what it had opened keeps only itself.
    QTest::newRow("close a sheet") << "Home > Settings > Settings(notify)"
                                   << "close"
                                   << "Home > Settings";
    // Closing goes down to the page's own entry, past every sheet it opened, so the depth falls
    // from 4 to 2 in one step.
    QTest::newRow("close a sheet over a sheet") << "Home > Settings > Settings(modelCache) > Settings(license)"
                                                << "close"
                                                << "Home > Settings";
    // Here the page and its sheet share one entry. Closing clears the argument and keeps the
    // entry, so the depth stays 2.
    QTest::newRow("close a sheet opened with its page") << "Home > Settings(pin)"
                                                        << "close"
                                                        << "Home > Settings";
    QTest::newRow("close a trip") << "Home > Trips > Trips(trip-7)"
                                  << "close"
                                  << "Home > Trips";
    QTest::newRow("close with nothing open") << "Home > Settings"
                                             << "close"
                                             << "Home > Settings";
    QTest::newRow("close at the root") << "Home"
                                       << "close"
                                       << "Home";

    // A link unwinds whatever is open and shows its page.
    QTest::newRow("status from home") << "Home"
                                      << "link tovrencar://status"
                                      << "Home > Detail";
    QTest::newRow("location over a page") << "Home > Settings"
                                          << "link tovrencar://location"
                                          << "Home > Location";
    // The whole stack above the root goes, not just the trip, before the link's page is laid over
    // Home.
    QTest::newRow("status over a trip") << "Home > Trips > Trips(trip-7)"
                                        << "link tovrencar://status"
                                        << "Home > Detail";
    // The links for lock and unlock lead to Home, so nothing is left over the root.
    QTest::newRow("lock over a sheet") << "Home > Settings > Settings(notify)"
                                       << "link tovrencar://lock"
                                       << "Home";
    QTest::newRow("unlock over a page") << "Home > Profile"
                                        << "link tovrencar://unlock"
                                        << "Home";
    // This link has no host, so its key is the last part of the path, "refresh", and it is handled
    // like the form with a host.
    QTest::newRow("refresh by path") << "Home > Detail"
                                     << "link tovrencar:/widgets/refresh"
                                     << "Home";
    // The page stays Location, but what it had opened is closed, as with "go" to the page shown.
    QTest::newRow("the link's page under its own entry") << "Home > Location > Location(apps)"
                                                         << "link tovrencar://location"
                                                         << "Home > Location";
    // The key is looked up before anything is unwound, so a link that is not known leaves even the
    // open sheet in place.
    QTest::newRow("unknown link over a sheet") << "Home > Settings > Settings(notify)"
                                               << "link tovrencar://open"
                                               << "Home > Settings > Settings(notify)";
    // Keys are compared with their case, so "Lock" is not the known key "lock" and the page stays.
    QTest::newRow("link whose case differs") << "Home > Detail"
                                             << "link tovrencar://Lock"
                                             << "Home > Detail";
}

// Every operation leaves the stack of the table and tells what changed; none of these
// has a PIN sheet to dismiss.
void ShellNavigatorTest::operations()
{
    QFETCH(QString, start);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QCOMPARE(checkOperation(start, operation, result), 0);
}

// Adds to the operations whether the sheet was dismissed. Taking the entry away with "withdraw"
// does not count as a dismissal; closing it with "back" does.
void ShellNavigatorTest::pinSheet_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("dismissed");

    // The store presents the sheet over whatever is shown, and closes it wherever it lies.
    QTest::newRow("presented at home") << "Home"
                                       << "present"
                                       << "Home > Home+pin" << false;
    QTest::newRow("presented over a page") << "Home > Detail"
                                           << "present"
                                           << "Home > Detail > Detail+pin" << false;
    // The PIN entry takes the page on top but not its argument, hence "Settings+pin". The page
    // stays the same, while the argument changes from "notify" to none.
    QTest::newRow("presented over a sheet") << "Home > Settings > Settings(notify)"
                                            << "present"
                                            << "Home > Settings > Settings(notify) > Settings+pin" << false;
    QTest::newRow("presented over a trip") << "Home > Trips > Trips(trip-7)"
                                           << "present"
                                           << "Home > Trips > Trips(trip-7) > Trips+pin" << false;
    // A second request adds no second entry, and nothing is told as changed.
    QTest::newRow("presented again") << "Home > Detail > Detail+pin"
                                     << "present"
                                     << "Home > Detail > Detail+pin" << false;
    QTest::newRow("withdrawn at home") << "Home > Home+pin"
                                       << "withdraw"
                                       << "Home" << false;
    QTest::newRow("withdrawn over a sheet") << "Home > Settings > Settings(notify) > Settings+pin"
                                            << "withdraw"
                                            << "Home > Settings > Settings(notify)" << false;
    // The entry is taken out of the middle of the stack. The top entry stays, so page and argument
    // are silent while the depth falls from 4 to 3.
    QTest::newRow("withdrawn under an entry") << "Home > Detail > Detail+pin > Detail(x)"
                                              << "withdraw"
                                              << "Home > Detail > Detail(x)" << false;
    // Withdrawing a sheet that is not there is allowed and does nothing.
    QTest::newRow("withdrawn when not there") << "Home > Detail"
                                              << "withdraw"
                                              << "Home > Detail" << false;

    // Closing the sheet itself is a dismissal: the top entry closes first.
    QTest::newRow("back at home") << "Home > Home+pin"
                                  << "back"
                                  << "Home" << true;
    QTest::newRow("back over a trip") << "Home > Trips > Trips(trip-7) > Trips+pin"
                                      << "back"
                                      << "Home > Trips > Trips(trip-7)" << true;
    // Only the entry on top closes. The PIN sheet beneath it becomes the top again and has not
    // been dismissed; a second "back" would be needed for that.
    QTest::newRow("back under another entry") << "Home > Detail > Detail+pin > Detail(x)"
                                              << "back"
                                              << "Home > Detail > Detail+pin" << false;
    // Everything else changes the stack under the sheet, which stays on top until the
    // store closes it: the waiting command is kept.
    QTest::newRow("page switch") << "Home > Detail > Detail+pin"
                                 << "go Settings"
                                 << "Home > Settings > Settings+pin" << false;
    // The stack under the sheet is already what "go" would make of it, so no signal may come.
    QTest::newRow("page switch to the page shown") << "Home > Detail > Detail+pin"
                                                   << "go Detail"
                                                   << "Home > Detail > Detail+pin" << false;
    // The entry above the PIN sheet goes with its page, and the sheet is laid on top of the new
    // one. Its own page follows too, from Detail to Location.
    QTest::newRow("page switch under another entry") << "Home > Detail > Detail+pin > Detail(x)"
                                                     << "go Location"
                                                     << "Home > Location > Location+pin" << false;
    QTest::newRow("home") << "Home > Home+pin"
                          << "go Home"
                          << "Home > Home+pin" << false;
    // The sheet stays while the page under it goes: the depth falls from 3 to 2 and the sheet's
    // page becomes Home.
    QTest::newRow("home from a page") << "Home > Detail > Detail+pin"
                                      << "go Home"
                                      << "Home > Home+pin" << false;
    // The two kinds of "pin" differ: "Settings(pin)" is a sheet the settings page opened and is
    // closed by the link, while "+pin" is the command PIN sheet and stays.
    QTest::newRow("link over a sheet") << "Home > Settings > Settings(pin) > Settings+pin"
                                       << "link tovrencar://lock"
                                       << "Home > Home+pin" << false;
    QTest::newRow("link to a page") << "Home > Home+pin"
                                    << "link tovrencar://status"
                                    << "Home > Detail > Detail+pin" << false;
    QTest::newRow("link over a trip") << "Home > Trips > Trips(trip-7) > Trips+pin"
                                      << "link tovrencar://location"
                                      << "Home > Location > Location+pin" << false;
    QTest::newRow("unknown link") << "Home > Home+pin"
                                  << "link tovrencar://open"
                                  << "Home > Home+pin" << false;
    // The change happens beneath the top entry, so page, argument and depth all stay the same and
    // entriesChanged is the one signal expected.
    QTest::newRow("replace under the sheet") << "Home > Settings > Settings(notify) > Settings+pin"
                                             << "replace Settings license"
                                             << "Home > Settings > Settings(license) > Settings+pin" << false;
    // "close" skips the PIN sheet and closes what the page beneath has opened; the sheet itself
    // stays open.
    QTest::newRow("the page closes its sheet") << "Home > Settings > Settings(notify) > Settings+pin"
                                               << "close"
                                               << "Home > Settings > Settings+pin" << false;
    QTest::newRow("close at home") << "Home > Home+pin"
                                   << "close"
                                   << "Home > Home+pin" << false;
}

// The PIN sheet's entry appears and goes with the store's sheet, and stays on top while
// the stack changes under it; closing it as the top entry is told as a dismissal, once.
void ShellNavigatorTest::pinSheet()
{
    QFETCH(QString, start);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(bool, dismissed);
    QCOMPARE(checkOperation(start, operation, result), dismissed ? 1 : 0);
}

// Each row asks for one page what it has opened in the given stack. The page is an int column and
// is cast back in the test.
void ShellNavigatorTest::opened_data()
{
    QTest::addColumn<QString>("stack");
    QTest::addColumn<int>("page");
    QTest::addColumn<QVariant>("argument");
    // An invalid QVariant stands for nothing opened, which keeps it apart from an empty argument.
    const QVariant none;
    QTest::newRow("a sheet") << "Home > Settings > Settings(notify)" << int(ShellPage::Settings)
                             << QVariant(QStringLiteral("notify"));
    // With two sheets over the page the answer is the upper one.
    QTest::newRow("the sheet on top") << "Home > Settings > Settings(modelCache) > Settings(license)"
                                      << int(ShellPage::Settings) << QVariant(QStringLiteral("license"));
    QTest::newRow("nothing open") << "Home > Settings" << int(ShellPage::Settings) << none;
    // An argument the page was opened with counts as something it has opened, though there is no
    // entry over the page.
    QTest::newRow("opened with the page")
        << "Home > Settings(pin)" << int(ShellPage::Settings) << QVariant(QStringLiteral("pin"));
    // The PIN sheet is looked through: the settings page still has "notify" open beneath it.
    QTest::newRow("under the PIN sheet") << "Home > Settings > Settings(notify) > Settings+pin"
                                         << int(ShellPage::Settings) << QVariant(QStringLiteral("notify"));
    QTest::newRow("a trip") << "Home > Trips > Trips(trip-7)" << int(ShellPage::Trips)
                            << QVariant(QStringLiteral("trip-7"));
    QTest::newRow("another page's") << "Home > Trips > Trips(trip-7)" << int(ShellPage::Settings) << none;
    // Settings still has its sheet in the stack, but Profile covers it, and a page that is covered
    // by another has nothing opened.
    QTest::newRow("under another page") << "Home > Settings > Settings(notify) > Profile" << int(ShellPage::Settings)
                                        << none;
    QTest::newRow("home") << "Home" << int(ShellPage::Home) << none;
    // The PIN sheet's entry has Home as its page, yet it must not be taken for something that Home
    // has opened.
    QTest::newRow("home under the PIN sheet") << "Home > Home+pin" << int(ShellPage::Home) << none;
}

// What a page has opened over itself, as the page reads it.
void ShellNavigatorTest::opened()
{
    QFETCH(QString, stack);
    QFETCH(int, page);
    QFETCH(QVariant, argument);
    ShellNavigator navigator;
    build(navigator, stack);
    // Makes sure that the stack asked about is the one in the table, since build() does not check
    // it.
    QCOMPARE(describe(navigator.entries()), stack);
    QCOMPARE(navigator.opened(ShellPage::Page(page)), argument);
}

// The operations here all use "open", and the last column is what openOver() returns. True means
// that the argument is what the page has open afterwards, whether or not the stack changed.
void ShellNavigatorTest::openOver_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");
    // What openOver() answers.
    QTest::addColumn<bool>("opens");
    QTest::newRow("over its page") << "Home > Settings"
                                   << "open Settings pin"
                                   << "Home > Settings > Settings(pin)" << true;
    // The old trip goes and the new one takes its entry, so the depth stays 3 and "back" leads to
    // the list of trips.
    QTest::newRow("in place of what it opened") << "Home > Trips > Trips(trip-7)"
                                                << "open Trips trip-8"
                                                << "Home > Trips > Trips(trip-8)" << true;
    // Opening what is already open succeeds without a change: the answer is true, and
    // checkOperation() expects no signals.
    QTest::newRow("the one it opened") << "Home > Settings > Settings(pin)"
                                       << "open Settings pin"
                                       << "Home > Settings > Settings(pin)" << true;
    // Just the top sheet is replaced; modelCache beneath it stays and shows again after "back".
    QTest::newRow("in place of the one on top") << "Home > Settings > Settings(modelCache) > Settings(license)"
                                                << "open Settings pin"
                                                << "Home > Settings > Settings(modelCache) > Settings(pin)" << true;
    // The page's own entry holds the sheet, so its argument is exchanged in place and the depth
    // stays 2.
    QTest::newRow("over a page opened with an argument") << "Home > Settings(pin)"
                                                         << "open Settings notify"
                                                         << "Home > Settings(notify)" << true;
    QTest::newRow("not over another page") << "Home > Profile"
                                           << "open Settings pin"
                                           << "Home > Profile" << false;
    // Settings is in the stack but Profile is on top. A late call from the covered page must not
    // put a sheet over the page now shown.
    QTest::newRow("not from a page beneath") << "Home > Settings > Settings(notify) > Profile"
                                             << "open Settings pin"
                                             << "Home > Settings > Settings(notify) > Profile" << false;
    // The PIN sheet's entry has Settings as its page too, so comparing the top page alone would
    // not be enough to refuse this.
    QTest::newRow("not under the PIN sheet") << "Home > Settings > Settings+pin"
                                             << "open Settings pin"
                                             << "Home > Settings > Settings+pin" << false;
    QTest::newRow("nothing replaced under the PIN sheet") << "Home > Trips > Trips(trip-7) > Trips+pin"
                                                          << "open Trips trip-8"
                                                          << "Home > Trips > Trips(trip-7) > Trips+pin" << false;
    // Without an argument there is nothing to open: the entry would be the bare page once more.
    QTest::newRow("not without an argument") << "Home > Settings"
                                             << "open Settings"
                                             << "Home > Settings" << false;
    // Home is refused even when it is shown and an argument is given.
    QTest::newRow("not over home") << "Home"
                                   << "open Home pin"
                                   << "Home" << false;
    QTest::newRow("not over a number that is no page") << "Home"
                                                       << "open 42 pin"
                                                       << "Home" << false;
}

// The one way a page opens something over itself: its entry over the page or in place
// of what the page opened, only while the page is shown without the PIN sheet over it.
void ShellNavigatorTest::openOver()
{
    QFETCH(QString, start);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(bool, opens);
    // apply() drops the answer of openOver(), so this call checks the stack and the signals, and
    // the call on a second navigator below checks the answer.
    QCOMPARE(checkOperation(start, operation, result), 0);

    ShellNavigator navigator;
    build(navigator, start);
    const QStringList words = operation.split(u' ');
    const QVariant argument = words.size() > 2 ? QVariant(words.at(2)) : QVariant();
    QCOMPARE(navigator.openOver(pageNamed(words.at(1)), argument), opens);
}

// The key is the host if there is one, and otherwise the last part of the path. It is returned as
// found, whether or not a page belongs to it.
void ShellNavigatorTest::linkKey_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("key");
    QTest::newRow("host") << "tovrencar://lock"
                          << "lock";
    // QUrl gives hosts back in lower case, so a key read that way would turn "Lock" into "lock"
    // and make it a known link.
    QTest::newRow("host keeps its case") << "tovrencar://Lock"
                                         << "Lock";
    // A host wins over the path: neither "extra" nor the query becomes part of the key.
    QTest::newRow("host with path") << "tovrencar://status/extra?x=1"
                                    << "status";
    // The port is cut off, so the key is "refresh" and not "refresh:80".
    QTest::newRow("host with port") << "tovrencar://refresh:80"
                                    << "refresh";
    QTest::newRow("no host: last path component") << "tovrencar:/widgets/refresh"
                                                  << "refresh";
    QTest::newRow("no host, plain path") << "tovrencar:location"
                                         << "location";
    // Three slashes leave the host empty, which is treated like no host: of "/a/unlock" the last
    // part is taken.
    QTest::newRow("empty host") << "tovrencar:///a/unlock"
                                << "unlock";
    // Neither host nor path gives an empty key, not an error.
    QTest::newRow("nothing") << "tovrencar://"
                             << "";
}

void ShellNavigatorTest::linkKey()
{
    QFETCH(QString, link);
    QFETCH(QString, key);
    QCOMPARE(ShellNavigator::linkKey(link), key);
}

// For links that are not known the expected page is Profile, the page on which the test starts.
void ShellNavigatorTest::linkPages_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("page");
    QTest::newRow("unlock") << "tovrencar://unlock" << true << int(ShellPage::Home);
    QTest::newRow("lock") << "tovrencar://lock" << true << int(ShellPage::Home);
    QTest::newRow("status") << "tovrencar://status" << true << int(ShellPage::Detail);
    QTest::newRow("location") << "tovrencar://location" << true << int(ShellPage::Location);
    QTest::newRow("refresh") << "tovrencar://refresh" << true << int(ShellPage::Home);
    QTest::newRow("case differs") << "tovrencar://Status" << false << int(ShellPage::Profile);
    // Links have their own keys: the name of a page is not enough to reach it.
    QTest::newRow("a page's name") << "tovrencar://settings" << false << int(ShellPage::Profile);
    QTest::newRow("empty") << "" << false << int(ShellPage::Profile);
}

// Whether a link is known, and the page it shows; an unknown one leaves the page shown.
void ShellNavigatorTest::linkPages()
{
    QFETCH(QString, link);
    QFETCH(bool, known);
    QFETCH(int, page);
    ShellNavigator navigator;
    // None of the known links in the table leads to Profile, so staying here can be told apart
    // from following a link.
    navigator.go(ShellPage::Profile);
    QCOMPARE(navigator.openLink(link), known);
    QCOMPARE(int(navigator.page()), page);
}

// QML hands pages over as numbers and arguments as its own values; a number that is no
// page does nothing.
void ShellNavigatorTest::seenFromQml()
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    // The navigator is itself the root object, so its properties and functions are used without a
    // prefix. An argument that is not set reads as undefined in QML. The push of page 12 comes
    // last on purpose: if it were accepted, the depth would be 4 and the trip's id would be gone.
    component.setData(R"(
        import QtQml
        import Tovren.Core
        ShellNavigator {
            property bool onTrips: page === ShellPage.Trips
            property bool backPossible: canGoBack
            property int shownDepth: depth
            property string trip: argument === undefined ? "" : argument.id
            function openTrip() {
                go(ShellPage.Trips);
                push(ShellPage.Trips, { id: "trip-7" });
                push(12, "nothing");
            }
        })",
                      QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    // The cast gives the same object that the unique_ptr owns, so this pointer is not deleted
    // separately.
    auto* navigator = qobject_cast<ShellNavigator*>(object.get());
    QVERIFY(navigator);
    QCOMPARE(object->property("backPossible").toBool(), false);

    QVERIFY(QMetaObject::invokeMethod(object.get(), "openTrip"));
    QCOMPARE(object->property("onTrips").toBool(), true);
    QCOMPARE(object->property("backPossible").toBool(), true);
    // Home, the list of trips and the trip make 3; the refused push adds nothing.
    QCOMPARE(object->property("shownDepth").toInt(), 3);
    // The argument is a JavaScript object here, and its id can still be read after it has passed
    // through the navigator.
    QCOMPARE(object->property("trip").toString(), QStringLiteral("trip-7"));

    // Called from C++, so the bindings must follow by signals alone: the argument becomes
    // undefined and the trip an empty string.
    navigator->back();
    QCOMPARE(object->property("trip").toString(), QString());
    QCOMPARE(object->property("shownDepth").toInt(), 2);
}

// The last column tells whether the "province" entry is open after the operation. Whether
// openChanged is expected follows from comparing it with the state before.
void ShellNavigatorTest::sheetEntry_data()
{
    QTest::addColumn<QString>("start");
    // "show", "close" (the entry's own), or an operation of the navigator.
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("open");
    // The entry is the detail page's "province".
    QTest::newRow("shown over its page") << "Home > Detail"
                                         << "show"
                                         << "Home > Detail > Detail(province)" << true;
    // show() follows the rules of openOver(): the page's other sheet is replaced and the depth
    // stays 3.
    QTest::newRow("shown in place of another of the page's") << "Home > Detail > Detail(other)"
                                                             << "show"
                                                             << "Home > Detail > Detail(province)" << true;
    // Showing an entry that is already open adds no entry and gives no openChanged.
    QTest::newRow("shown once") << "Home > Detail > Detail(province)"
                                << "show"
                                << "Home > Detail > Detail(province)" << true;
    QTest::newRow("not shown over another page") << "Home > Profile"
                                                 << "show"
                                                 << "Home > Profile" << false;
    QTest::newRow("not shown under the PIN sheet") << "Home > Detail > Detail+pin"
                                                   << "show"
                                                   << "Home > Detail > Detail+pin" << false;
    // The entry counts as open beneath the PIN sheet already, so taking that sheet away must not
    // be told as opening.
    QTest::newRow("open under the PIN sheet") << "Home > Detail > Detail(province) > Detail+pin"
                                              << "withdraw"
                                              << "Home > Detail > Detail(province)" << true;
    QTest::newRow("closed by itself") << "Home > Detail > Detail(province)"
                                      << "close"
                                      << "Home > Detail" << false;
    QTest::newRow("closed by back") << "Home > Detail > Detail(province)"
                                    << "back"
                                    << "Home > Detail" << false;
    // The navigator closes the entry here without a call to the entry itself, which has to notice
    // the change and tell it.
    QTest::newRow("closed with its page by a link") << "Home > Detail > Detail(province)"
                                                    << "link tovrencar://location"
                                                    << "Home > Location" << false;
    // An entry that is not open must not close the sheet that another entry of the same page has
    // open.
    QTest::newRow("another's closes nothing of it") << "Home > Detail > Detail(other)"
                                                    << "close"
                                                    << "Home > Detail > Detail(other)" << false;
    // The argument matches but the page does not: an entry is recognised by both, so the settings
    // page's "province" is left alone.
    QTest::newRow("another of the same page's name") << "Home > Settings > Settings(province)"
                                                     << "close"
                                                     << "Home > Settings > Settings(province)" << false;
}

// A sheet a page opens over itself: its entry named by the sheet, open while the page
// shows it, told once on each change.
void ShellNavigatorTest::sheetEntry()
{
    QFETCH(QString, start);
    QFETCH(QString, operation);
    QFETCH(QString, result);
    QFETCH(bool, open);
    ShellNavigator navigator;
    build(navigator, start);
    // Created after the stack is built, so the entry has to take its state from the navigator it
    // is given and not from signals it has seen. As it is declared after the navigator, it is also
    // destroyed before it.
    SheetEntry entry(ShellPage::Detail, QStringLiteral("province"));
    entry.setNavigator(&navigator);
    const bool before = entry.isOpen();
    // The spy starts after setNavigator(), so a signal for finding the sheet already open is not
    // counted.
    QSignalSpy changed(&entry, &SheetEntry::openChanged);
    // "show" and "close" go to the entry and are caught before apply(), whose own "close" would
    // close whatever the page has opened, including another entry's sheet.
    if (operation == u"show")
        entry.show();
    else if (operation == u"close")
        entry.close();
    else
        apply(navigator, operation);
    QCOMPARE(describe(navigator.entries()), result);
    QCOMPARE(entry.isOpen(), open);
    // One signal for a real change and none otherwise, even when the stack changed without
    // touching this entry.
    QCOMPARE(changed.size(), open != before ? 1 : 0);
}

QTEST_GUILESS_MAIN(ShellNavigatorTest)
#include "test_shellnavigator.moc"
