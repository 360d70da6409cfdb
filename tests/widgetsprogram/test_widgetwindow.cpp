/*
 * Drives a WidgetWindow with synthesized mouse input and checks its size, its window manager
 * hints, its removal menu and how presses are split between dragging the window and clicking its
 * content. The engine and the QML file are made once and shared, while init() and cleanup() give
 * each test, and each data row of a test, its own window. The content counts what reaches it in
 * `taps` and `clicks`, which the tests read back through root() to learn where a press ended up.
 */
#include "TovrenCarWidgets/widgetwindow.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A widget's stand-in: a tap area over all of it, a control button and a button of
// its own.
const char kContent[] = R"(
import QtQuick
import QtQuick.Controls.Basic
Rectangle {
    property string family
    property int taps: 0
    property int clicks: 0
    color: "#3366cc"
    radius: 20
    MouseArea { anchors.fill: parent; onClicked: parent.taps++ }
    Button { x: 10; y: 10; width: 60; height: 40; text: "B"; onClicked: parent.clicks++ }
    Rectangle {
        x: 110; y: 10; width: 60; height: 40
        MouseArea { anchors.fill: parent; onClicked: parent.parent.clicks++ }
    }
}
)";

} // namespace

// A widget's window under the test display (an X server without a window manager).
class WidgetWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds these three by name: initTestCase() runs once before all tests, init() and
    // cleanup() around each test or data row.
    void initTestCase();
    void init();
    void cleanup();

    void familySizes_data();
    void familySizes();
    void keptBelowAsAToolWindow();
    void rightClickRemoves();
    void dragOutsideButtonsMoves();
    void buttonPressesDoNotMove_data();
    void buttonPressesDoNotMove();

private:
    QQuickItem* root() const { return m_window->rootObject(); }
    void show(const QString& family);

    // Members are destroyed in reverse order: the window goes before the engine it was given as a
    // raw pointer, and the directory with the QML file goes last.
    QTemporaryDir m_dir;
    QUrl m_content;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WidgetWindow> m_window;
};

void WidgetWindowTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == QLatin1String("xcb"), "run inside scripts/session.sh");
    QVERIFY(m_dir.isValid());
    QFile file(m_dir.filePath(QStringLiteral("Content.qml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The write may stay in the file's buffer until `file` is closed at the end of this function,
    // which is before init() loads the content for the first window.
    file.write(kContent);
    m_content = QUrl::fromLocalFile(file.fileName());
    m_engine = std::make_unique<QQmlEngine>();
}

void WidgetWindowTest::init()
{
    show(QStringLiteral("medium"));
}

void WidgetWindowTest::cleanup()
{
    m_window.reset();
}

// Replaces a window that is already there, so a test can call it again after init() to get another
// family.
void WidgetWindowTest::show(const QString& family)
{
    m_window = std::make_unique<WidgetWindow>(m_engine.get(), family, m_content,
                                              QVariantMap{{QStringLiteral("family"), family}});
    m_window->setPosition(100, 100);
    m_window->show();
    // The later mouse events and the xprop query need a window that is really on the display. The
    // root item is checked next because the tests use root() without a null check.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), 30000));
    QVERIFY(root());
}

void WidgetWindowTest::familySizes_data()
{
    QTest::addColumn<QString>("family");
    QTest::addColumn<QSize>("size");
    QTest::newRow("small") << "small" << QSize(170, 170);
    QTest::newRow("medium") << "medium" << QSize(364, 170);
    QTest::newRow("large") << "large" << QSize(364, 382);
}

void WidgetWindowTest::familySizes()
{
    QFETCH(QString, family);
    QFETCH(QSize, size);
    QCOMPARE(WidgetWindow::familySize(family), size);
    // Takes the place of the medium window from init(). The size is then checked on the window and
    // on the root item, so the content has to fill the window exactly.
    show(family);
    QCOMPARE(m_window->size(), size);
    QCOMPARE(root()->size(), QSizeF(size));
    QCOMPARE(root()->property("family").toString(), family);
    QCOMPARE(m_window->family(), family);
    QVERIFY(WidgetWindow::familySize(QStringLiteral("huge")).isEmpty());
}

// What the window asks of a window manager, read back from the X server.
void WidgetWindowTest::keptBelowAsAToolWindow()
{
    const Qt::WindowFlags flags = m_window->flags();
    QVERIFY(flags.testFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint));
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"),
                {QStringLiteral("-id"), QString::number(m_window->winId()), QStringLiteral("_NET_WM_STATE"),
                 QStringLiteral("_NET_WM_WINDOW_TYPE")});
    // This also fails when xprop could not be started at all, so a missing tool does not pass for
    // missing window properties.
    QVERIFY(xprop.waitForFinished(10000));
    const QByteArray said = xprop.readAllStandardOutput();
    QVERIFY2(said.contains("_NET_WM_STATE_BELOW"), said.constData());
    QVERIFY2(said.contains("_NET_WM_WINDOW_TYPE_UTILITY"), said.constData());
    QVERIFY2(!said.contains("_NET_WM_STATE_ABOVE"), said.constData());
}

void WidgetWindowTest::rightClickRemoves()
{
    QSignalSpy removed(m_window.get(), &WidgetWindow::removeRequested);
    // (200, 100) is clear of both buttons, which cover x 10 to 70 and 110 to 170 at y 10 to 50.
    QTest::mouseClick(m_window.get(), Qt::RightButton, {}, QPoint(200, 100));
    QTRY_VERIFY(m_window->openMenu());
    const QList<QAction*> actions = m_window->openMenu()->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->text(), QStringLiteral("移除小组件"));
    QCOMPARE(root()->property("taps").toInt(), 0);
    // Stands in for the user choosing the menu entry. The spy was set up before the click so that
    // no earlier signal is missed.
    actions.first()->trigger();
    QTRY_COMPARE(removed.size(), 1);
}

void WidgetWindowTest::dragOutsideButtonsMoves()
{
    QSignalSpy moved(m_window.get(), &WidgetWindow::moved);
    const QPoint start = m_window->position();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, QPoint(200, 100));
    QTest::mouseMove(m_window.get(), QPoint(240, 130));
    QTRY_COMPARE(m_window->position(), start + QPoint(40, 30));
    QTRY_VERIFY(!moved.isEmpty());
    // Mouse positions are relative to the window. Once it has moved by (40, 30), the pointer that
    // was at (240, 130) is over (200, 100) again.
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, QPoint(200, 100));
    // A drag is no tap.
    QTest::qWait(50);
    // The wait gives a late tap time to arrive; without it, a count of 0 could merely be read too
    // early.
    QCOMPARE(root()->property("taps").toInt(), 0);
    // A tap without a drag still reaches the content.
    QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, QPoint(200, 100));
    QTRY_COMPARE(root()->property("taps").toInt(), 1);
}

void WidgetWindowTest::buttonPressesDoNotMove_data()
{
    QTest::addColumn<QPoint>("at");
    // Each point lies inside one of the content's two buttons: x 10 to 70 for the control, x 110
    // to 170 for the other.
    QTest::newRow("control") << QPoint(30, 30);
    QTest::newRow("own") << QPoint(130, 30);
}

void WidgetWindowTest::buttonPressesDoNotMove()
{
    QFETCH(QPoint, at);
    const QPoint start = m_window->position();
    QTest::mousePress(m_window.get(), Qt::LeftButton, {}, at);
    // The pointer wanders but stays on the button, for "control" from (30, 30) to (60, 40) and
    // back to (50, 35), so the release still completes a click.
    QTest::mouseMove(m_window.get(), at + QPoint(30, 10));
    QTest::mouseMove(m_window.get(), at + QPoint(20, 5));
    QTest::mouseRelease(m_window.get(), Qt::LeftButton, {}, at + QPoint(20, 5));
    // Waiting for the click first shows that the press was handled; only then does an unchanged
    // position mean anything.
    QTRY_COMPARE(root()->property("clicks").toInt(), 1);
    QTest::qWait(50);
    QCOMPARE(m_window->position(), start);
    QCOMPARE(root()->property("taps").toInt(), 0);
}

// The removal menu is a QMenu, which needs a QApplication; QTEST_MAIN makes one when Qt Widgets is
// linked.
QTEST_MAIN(WidgetWindowTest)
#include "test_widgetwindow.moc"
