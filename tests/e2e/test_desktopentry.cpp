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

// Whether the drawn part of a pixel row or column (`step` walks it) breaks into at least
// two strokes with clear space between.
bool crossesStrokes(const QImage& image, QPoint from, QPoint step, int length)
{
    int strokes = 0;
    bool inStroke = false;
    for (int i = 0; i < length; ++i) {
        const bool drawn = qAlpha(image.pixel(from + i * step)) > 128;
        strokes += drawn && !inStroke ? 1 : 0;
        inStroke = drawn;
    }
    return strokes >= 2;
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
    void windowsActionsShowAWindow();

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

// The icons of 关闭车窗 and 打开车窗, drawn at build time from their symbol, show a
// window: a frame about as tall as it is wide around clear panes, not a flat bar.
void DesktopEntryTest::windowsActionsShowAWindow()
{
    const auto groups = desktopGroups(QStringLiteral(TOVREN_BINARY_DIR "/bin/tovrencar.desktop"));
    for (const char* id : {"closeWindows", "openWindows"}) {
        const QString path =
            groups.value(QStringLiteral("Desktop Action ") + QLatin1String(id)).value(QStringLiteral("Icon"));
        const QImage icon(path);
        QVERIFY2(!icon.isNull(), qPrintable(path));
        QRect ink;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                if (qAlpha(icon.pixel(x, y)) > 128)
                    ink |= QRect(x, y, 1, 1);
            }
        }
        const QString where = QStringLiteral("%1: ink %2 x %3 at %4, %5")
                                  .arg(QLatin1String(id))
                                  .arg(ink.width())
                                  .arg(ink.height())
                                  .arg(ink.x())
                                  .arg(ink.y());
        QVERIFY2(ink.width() >= icon.width() / 2, qPrintable(where));
        QVERIFY2(ink.height() * 4 >= ink.width() * 3, qPrintable(where));
        // Across its upper third and its left third: the frame, a clear pane, the frame
        // or a bar.
        QVERIFY2(crossesStrokes(icon, QPoint(ink.left(), ink.top() + ink.height() / 3), QPoint(1, 0), ink.width()),
                 qPrintable(where));
        QVERIFY2(crossesStrokes(icon, QPoint(ink.left() + ink.width() / 3, ink.top()), QPoint(0, 1), ink.height()),
                 qPrintable(where));
    }
}

QTEST_GUILESS_MAIN(DesktopEntryTest)
#include "test_desktopentry.moc"
