#include "location/navigation.h"

#include "async/waitfortask.h"
#include "openurl/openurl.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <optional>

// The navigation hand-off through the desktop's own opener (xdg-open), which needs the
// display's platform: the offscreen one opens nothing.
class DesktopHandoffTest : public QObject {
    Q_OBJECT

private slots:
    void openThroughTheDesktop_data();
    void openThroughTheDesktop();
};

// The desktop's own opener hands an address to xdg-open, which gives what no
// application handles to the browser; a web address goes to $BROWSER itself. The link
// goes out only when its scheme has an application, else the fallback does, and the
// fallback also when the application fails; each is handed over once, and the outcome
// is known once the opener has ended.
void DesktopHandoffTest::openThroughTheDesktop_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<bool>("appInstalled");
    QTest::addColumn<bool>("appFails");
    QTest::addColumn<bool>("browserFails");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QString>("handlerGot"); // "link" for the row's link
    QTest::addColumn<QString>("browserGot"); // "fallback" for the row's fallback
    QTest::newRow("scheme with an application") << 1 << true << false << false << true << "link"
                                                << "";
    QTest::newRow("scheme without one, with a fallback") << 0 << false << false << false << true << ""
                                                         << "fallback";
    QTest::newRow("scheme without one, no fallback") << 2 << false << false << false << false << ""
                                                     << "";
    QTest::newRow("scheme without one, the browser fails") << 0 << false << false << true << false << ""
                                                           << "fallback";
    QTest::newRow("the application fails, with a fallback") << 0 << true << true << false << true << "link"
                                                            << "fallback";
    QTest::newRow("the application and the browser fail") << 0 << true << true << true << false << "link"
                                                          << "fallback";
    QTest::newRow("the application fails, no fallback") << 1 << true << true << false << false << "link"
                                                        << "";
}

void DesktopHandoffTest::openThroughTheDesktop()
{
    QFETCH(int, row);
    QFETCH(bool, appInstalled);
    QFETCH(bool, appFails);
    QFETCH(bool, browserFails);
    QFETCH(bool, opened);
    QFETCH(QString, handlerGot);
    QFETCH(QString, browserGot);

    const NavOption option =
        Navigation::allOptions(QStringLiteral("x"), 31.2304, 121.4737, QStringLiteral("maps.example")).at(row);
    const QByteArray scheme = QUrl(option.url).scheme().toUtf8();

    // A desktop whose only map application takes the row's scheme (or none), and a
    // browser; both write down what they were given, and end as the row says.
    QTemporaryDir desk;
    QVERIFY(desk.isValid());
    const QString applications = desk.filePath(QStringLiteral("data/applications"));
    QVERIFY(QDir().mkpath(applications));
    QVERIFY(QDir().mkpath(desk.filePath(QStringLiteral("config"))));
    auto writeFile = [](const QString& path, const QByteArray& text, bool executable) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        if (executable)
            QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    };
    const QString handlerLog = desk.filePath(QStringLiteral("handler.log"));
    const QString browserLog = desk.filePath(QStringLiteral("browser.log"));
    const QString handler = desk.filePath(QStringLiteral("handler.sh"));
    const QString browser = desk.filePath(QStringLiteral("browser.sh"));
    writeFile(handler,
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + handlerLog.toUtf8() + "'\nexit " + (appFails ? "3" : "0")
                  + "\n",
              true);
    writeFile(browser,
              "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + browserLog.toUtf8() + "'\nexit " + (browserFails ? "3" : "0")
                  + "\n",
              true);
    if (appInstalled) {
        writeFile(applications + QStringLiteral("/fake-maps.desktop"),
                  "[Desktop Entry]\nType=Application\nName=Fake Maps\nExec=" + handler.toUtf8()
                      + " %u\nMimeType=x-scheme-handler/" + scheme + ";\n",
                  false);
        writeFile(desk.filePath(QStringLiteral("config/mimeapps.list")),
                  "[Default Applications]\nx-scheme-handler/" + scheme + "=fake-maps.desktop\n", false);
    }

    // xdg-open on a plain desktop (the test display's): it asks for the scheme's
    // handler and falls back to $BROWSER.
    const QList<QByteArray> names{"XDG_DATA_HOME",   "XDG_DATA_DIRS",    "XDG_CONFIG_HOME",
                                  "XDG_CONFIG_DIRS", "BROWSER",          "XDG_CURRENT_DESKTOP",
                                  "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"};
    QHash<QByteArray, std::optional<QByteArray>> saved;
    for (const QByteArray& name : names)
        saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
    auto restore = qScopeGuard([&] {
        for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key(), *it.value());
            else
                qunsetenv(it.key());
        }
    });
    qputenv("XDG_DATA_HOME", QFile::encodeName(desk.filePath(QStringLiteral("data"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(desk.filePath(QStringLiteral("none"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(desk.filePath(QStringLiteral("config"))));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(desk.filePath(QStringLiteral("none"))));
    qputenv("BROWSER", QFile::encodeName(browser));
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
        qunsetenv(name);

    setUrlOpener({});
    QCOMPARE(waitForTask(Navigation::open(option)), opened);

    // The outcome came once the openers had ended: whoever was meant to get something
    // got it once, and nobody else got anything.
    auto lines = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts)
                                              : QStringList();
    };
    const QString expectedHandler = handlerGot == u"link" ? option.url : QString();
    const QString expectedBrowser = browserGot == u"fallback" ? option.fallback : QString();
    QCOMPARE(lines(handlerLog), expectedHandler.isEmpty() ? QStringList() : QStringList{expectedHandler});
    QCOMPARE(lines(browserLog), expectedBrowser.isEmpty() ? QStringList() : QStringList{expectedBrowser});
}

QTEST_MAIN(DesktopHandoffTest)
#include "test_desktophandoff.moc"
