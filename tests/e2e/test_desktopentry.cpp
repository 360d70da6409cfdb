#include "support/desktopentries.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The members of a desktop entry's [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString& path)
{
    return desktopGroups(path).value(QStringLiteral("Desktop Entry"));
}

// The icon file drawn at 64 × 64; a null image when it is not an image.
QImage drawn(const QString& path)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(64, 64));
    return reader.read();
}

} // namespace

// What the desktop finds of the app: the entry an installation puts in place and the one
// beside the built program (which the run script registers), each naming an icon that
// is in place beside it.
class DesktopEntryTest : public QObject {
    Q_OBJECT

private slots:
    void installedEntryNamesAnInstalledIcon();
    void builtEntryHasItsIconBeside();

private:
    void verifyIcon(const QString& path);
};

void DesktopEntryTest::verifyIcon(const QString& path)
{
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    const QImage icon = drawn(path);
    QVERIFY2(!icon.isNull(), "the icon is not an image Qt reads");
    QCOMPARE(icon.size(), QSize(64, 64));
    // A rounded square: the corners are clear, the middle is drawn.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(32, 32)), 255);
}

void DesktopEntryTest::installedEntryNamesAnInstalledIcon()
{
    QTemporaryDir prefix;
    QByteArray output;
    QVERIFY2(prefix.isValid() && installDesktopComponent(prefix.path(), &output), output.constData());

    const auto entry = desktopEntry(prefix.filePath(QStringLiteral("share/applications/tovrencar.desktop")));
    QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), QStringLiteral("TovrenCar %u"));
    QCOMPARE(entry.value(QStringLiteral("MimeType")), QStringLiteral("x-scheme-handler/tovrencar;"));
    // Desktops list the app's notifications under it.
    QCOMPARE(entry.value(QStringLiteral("X-GNOME-UsesNotifications")), QStringLiteral("true"));
    const QString icon = entry.value(QStringLiteral("Icon"));
    QCOMPARE(icon, QStringLiteral("tovrencar")); // a name the icon theme looks up, not a path
    verifyIcon(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon)));
}

void DesktopEntryTest::builtEntryHasItsIconBeside()
{
    const QString bin = QStringLiteral(TOVREN_BINARY_DIR "/bin/");
    const auto entry = desktopEntry(bin + QStringLiteral("tovrencar.desktop"));
    QCOMPARE(entry.value(QStringLiteral("Exec")), bin + QStringLiteral("TovrenCar %u"));
    verifyIcon(bin + entry.value(QStringLiteral("Icon")) + QStringLiteral(".svg"));
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "test_desktopentry.moc"
