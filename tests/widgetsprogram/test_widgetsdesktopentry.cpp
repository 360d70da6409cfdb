/*
 * Checks the widget program's desktop entry in two places: in the build's bin directory, and below
 * a temporary prefix after installing the "desktop" component. Each test gives verifyEntry the
 * file's path and the Exec value that belongs there, a full path in the build and the bare program
 * name when installed. verifyEntry runs the validator first, then reads the file into groups and
 * follows the Actions list to each action's own group. The tests share no state and can run in
 * either order.
 */
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The groups of a desktop entry, each a map of its keys.
QHash<QString, QHash<QString, QString>> desktopGroups(const QString& path)
{
    QHash<QString, QHash<QString, QString>> groups;
    QFile file(path);
    // An unreadable file gives an empty map, so the comparisons in verifyEntry then fail on empty
    // values.
    if (!file.open(QIODevice::ReadOnly))
        return groups;
    QString group;
    for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        // "[Desktop Entry]" has 15 characters, so mid(1, 13) leaves "Desktop Entry". Other lines
        // split at their first equals sign, which keeps later ones in the value.
        if (line.startsWith(u'[') && line.endsWith(u']'))
            group = line.mid(1, line.size() - 2);
        else if (const qsizetype equals = line.indexOf(u'='); equals > 0)
            groups[group].insert(line.left(equals), line.mid(equals + 1));
    }
    return groups;
}

} // namespace

// The widget program's desktop entry: beside the built program and installed,
// each valid, with the three sizes and the controls window as its actions.
class WidgetsDesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    void builtEntry();
    void installedEntry();

private:
    void verifyEntry(const QString& path, const QString& exec);
};

void WidgetsDesktopEntryTest::verifyEntry(const QString& path, const QString& exec)
{
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), {path});
    // Also fails when the validator is not installed, since a process that did not start never
    // finishes.
    QVERIFY(validate.waitForFinished(10000));
    QVERIFY2(validate.exitCode() == 0, validate.readAllStandardOutput().constData());

    const auto groups = desktopGroups(path);
    const auto entry = groups.value(QStringLiteral("Desktop Entry"));
    QCOMPARE(entry.value(QStringLiteral("Name")), QStringLiteral("澄途驭控小组件"));
    QCOMPARE(entry.value(QStringLiteral("Comment")), QStringLiteral("车辆状态与快捷控制"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), exec);
    QCOMPARE(entry.value(QStringLiteral("Icon")), QStringLiteral("tovrencar"));
    const QStringList actions = entry.value(QStringLiteral("Actions")).split(u';', Qt::SkipEmptyParts);
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("添加小号小组件"), QStringLiteral(" --family small")},
        {QStringLiteral("添加中号小组件"), QStringLiteral(" --family medium")},
        {QStringLiteral("添加大号小组件"), QStringLiteral(" --family large")},
        {QStringLiteral("车控面板"), QStringLiteral(" --controls")}};
    // Must hold before the loop, which indexes `expected` by the action's position; the entry's
    // order therefore counts too.
    QCOMPARE(actions.size(), expected.size());
    for (int i = 0; i < actions.size(); ++i) {
        const auto action = groups.value(QStringLiteral("Desktop Action ") + actions.at(i));
        QCOMPARE(action.value(QStringLiteral("Name")), expected.at(i).first);
        QCOMPARE(action.value(QStringLiteral("Exec")), exec + expected.at(i).second);
    }
}

void WidgetsDesktopEntryTest::builtEntry()
{
    const QString bin = QStringLiteral(TOVREN_BINARY_DIR "/bin/");
    verifyEntry(bin + QStringLiteral("tovrencar-widgets.desktop"), bin + QStringLiteral("TovrenCarWidgets"));
    // The icon it names is beside it, where the run script registers the app's.
    QVERIFY(QFileInfo::exists(bin + QStringLiteral("tovrencar.svg")));
}

void WidgetsDesktopEntryTest::installedEntry()
{
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    QProcess install;
    // Merged, so that the failure message below includes what CMake writes to standard error.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral(TOVREN_CMAKE_COMMAND),
                  {QStringLiteral("--install"), QStringLiteral(TOVREN_BINARY_DIR), QStringLiteral("--prefix"),
                   prefix.path(), QStringLiteral("--component"), QStringLiteral("desktop")});
    QVERIFY(install.waitForFinished(30000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());
    verifyEntry(prefix.filePath(QStringLiteral("share/applications/tovrencar-widgets.desktop")),
                QStringLiteral("TovrenCarWidgets"));
    QVERIFY(QFileInfo::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/tovrencar.svg"))));
}

QTEST_GUILESS_MAIN(WidgetsDesktopEntryTest)
#include "test_widgetsdesktopentry.moc"
