#include "cloudcore/constants.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "core/shellpage.h"
#include "scene3d/animation/frameclock.h"
#include "scene3d/scenecarcontroller.h"
#include "support/storedsettings.h"

#include "store/storetestsupport.h"
#include "viewtest/framecount.h"
#include "viewtest/viewharness.h"

#include <QEasingCurve>
#include <QElapsedTimer>
#include <QQmlApplicationEngine>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QSet>
#include <QTest>
#include <QVector3D>

#include <algorithm>
#include <cmath>

namespace {

// The stretch over which frames are counted.
constexpr int kCountMs = 1500;
// Sizes of the halo enough to tell a glide from a few steps a breath.
constexpr int kGlidingSizes = 12;

// Waits until what was asked for before has been drawn, however slow the renderer: until
// half a second passes without a frame, or 5 s. It judges nothing: a window that keeps
// drawing fails the count that follows.
void settle(QQuickWindow* window)
{
    FrameCount swapped(window);
    QElapsedTimer total;
    QElapsedTimer quiet;
    total.start();
    quiet.start();
    while (total.elapsed() < 5000 && quiet.elapsed() < 500) {
        QTest::qWait(50);
        if (swapped.take() > 0)
            quiet.restart();
    }
}

// The frames the window draws over ms of its own accord. Other tests' windows share the
// display: a stretch in which the display asked for the window to be drawn again is
// counted afresh once that has been drawn, up to five times.
int framesOver(QQuickWindow* window, int ms)
{
    for (int stretch = 1;; ++stretch) {
        FrameCount swapped(window);
        QTest::qWait(ms);
        if (swapped.exposures() == 0 || stretch == 5)
            return swapped.take();
        settle(window);
    }
}

} // namespace

// A window where nothing moves draws nothing: the real window under Xvfb, signed in to
// the fake cloud with the car shown, its frames counted over a stretch. The home page's
// own animations (the engine ring, the turntable, the breathing dot) run while it shows;
// with them at rest, under a sub-page, or in a hidden window nothing draws or moves.
class StillWindowTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void homeAtRestDrawsNothing();
    void subPageOverHomeDrawsNothing_data();
    void subPageOverHomeDrawsNothing();
    void onlineDetailPageDrawsOnlyItsDot();
    void hiddenWindowMovesNothing_data();
    void hiddenWindowMovesNothing();
    void loopsMoveOnlyWhileSeen_data();
    void loopsMoveOnlyWhileSeen();

private:
    CloudSim& sim() { return m_cloud.sim(); }
    // Opens the signed-in window with the car online or not, and waits until the car
    // has driven in and turns.
    void openWithCar(bool online);
    QQuickItem* item(const QString& name) const;
    SceneCarController* scene() const;
    void go(int page);
    // Waits until the window has drawn what was asked for, then answers how many frames
    // it draws over the counting stretch.
    int framesWhenSettled();

    storetest::DemoCloud m_cloud;
    ViewHarness m_view;
};

void StillWindowTest::initTestCase()
{
    QVERIFY(m_cloud.root.isValid());
    m_cloud.start(QStringLiteral("test-stillwindow"));
    addModelRoutes(sim());
    ViewHarness::prepareProcess(QStringLiteral("still"));
}

void StillWindowTest::cleanupTestCase()
{
    clearStoredSession(Keychain::Prompt::never);
    m_cloud.fixture.reset();
}

void StillWindowTest::init()
{
    sim().clearScripts();
    clearStoredSession(Keychain::Prompt::never);
    storedsettings::clear();
    m_cloud.car.reset();
}

void StillWindowTest::cleanup()
{
    m_view.close();
}

void StillWindowTest::openWithCar(bool online)
{
    {
        QMutexLocker lock(&m_cloud.car.mutex);
        m_cloud.car.status.insert(constants::onlineKey(), online ? QStringLiteral("1") : QStringLiteral("0"));
    }
    saveSession(storetest::demoSession(m_cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    m_view.open();
    QTRY_VERIFY(m_view.store()->status().hasData());
    // The first run downloads the model file from the fake cloud.
    QTRY_VERIFY_WITH_TIMEOUT(scene() && scene()->coordinator() && scene()->coordinator()->motion().isIntroCompleted(),
                             30000);
    QVERIFY(scene()->coordinator()->motion().isSpinning());
}

QQuickItem* StillWindowTest::item(const QString& name) const
{
    return m_view.window() ? ViewHarness::itemInside(m_view.window()->contentItem(), name) : nullptr;
}

SceneCarController* StillWindowTest::scene() const
{
    QQuickItem* showcase = item(QStringLiteral("showcase"));
    auto* view = showcase ? showcase->property("sceneView").value<QQuickItem*>() : nullptr;
    auto* controller = view ? view->property("controller").value<SceneCarController*>() : nullptr;
    return controller && controller->status() == SceneCarController::Status::Ready ? controller : nullptr;
}

void StillWindowTest::go(int page)
{
    QQuickItem* shell = item(QStringLiteral("pageLayer"))->parentItem();
    QVERIFY(QMetaObject::invokeMethod(shell, "go", Q_ARG(int, page)));
}

int StillWindowTest::framesWhenSettled()
{
    settle(m_view.window());
    return framesOver(m_view.window(), kCountMs);
}

// The home page with its own animations at rest (the ring stopped, the turntable
// paused, the car offline so that its dot does not breathe) draws no frame: no hidden
// spinner turns, no layer over the car is drawn again, the 3D view draws nothing while
// its scene stands.
void StillWindowTest::homeAtRestDrawsNothing()
{
    openWithCar(false);
    QVERIFY(framesOver(m_view.window(), 300) > 0); // the ring and the car move
    QQuickItem* ring = item(QStringLiteral("engineRing"));
    QVERIFY(ring);
    ring->setProperty("running", false);
    item(QStringLiteral("showcase"))->setProperty("isActive", false);
    QCOMPARE(framesWhenSettled(), 0);

    // A tap raises the layer: the cards move, then all stands again.
    m_view.tapAt(QPointF(195, 300));
    QTRY_COMPARE(item(QStringLiteral("homePage"))->property("shownProgress").toDouble(), 1.0);
    QCOMPARE(framesWhenSettled(), 0);
}

void StillWindowTest::subPageOverHomeDrawsNothing_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("online");
    // The detail page's own online dot breathes while the car is online.
    QTest::newRow("the detail page") << int(ShellPage::Detail) << false;
    QTest::newRow("the profile") << int(ShellPage::Profile) << true;
    QTest::newRow("the settings") << int(ShellPage::Settings) << true;
}

// A sub-page over the home page draws nothing of the page under it: the ring, the
// turntable and the breathing dot stand while covered, and go on when it shows again.
// The sub-page itself, at rest, draws nothing either.
void StillWindowTest::subPageOverHomeDrawsNothing()
{
    QFETCH(int, page);
    QFETCH(bool, online);
    openWithCar(online);
    go(page);
    QQuickItem* container = item(QStringLiteral("pageContainer"));
    QTRY_COMPARE(container->opacity(), 1.0);
    QCOMPARE(framesWhenSettled(), 0);

    go(ShellPage::Home);
    QTRY_COMPARE(container->opacity(), 0.0);
    QVERIFY(framesOver(m_view.window(), 300) > 0);
}

// The detail page of an online car, left alone, draws only its dot's breathing: the
// halo glides, frame by frame, growing from 0.7 to 1.5 of its size as it fades from 0.35
// to nothing (ease-out, 1.6 s a breath, each breath starting small again), and with the
// dot stilled nothing else on the page draws.
void StillWindowTest::onlineDetailPageDrawsOnlyItsDot()
{
    openWithCar(true);
    go(ShellPage::Detail);
    QQuickItem* container = item(QStringLiteral("pageContainer"));
    QTRY_COMPARE(container->opacity(), 1.0);
    QQuickItem* dot = ViewHarness::itemInside(container, QStringLiteral("onlineDot"));
    QQuickItem* halo = dot ? ViewHarness::itemInside(dot, QStringLiteral("halo")) : nullptr;
    QVERIFY(halo);
    QObject* breathing = dot->findChild<QObject*>(QStringLiteral("breathing"));
    QVERIFY(breathing);
    QCOMPARE(breathing->property("duration").toInt(), 1600);
    QCOMPARE(breathing->property("easing").value<QEasingCurve>().type(), QEasingCurve::OutQuad);
    QCOMPARE(breathing->property("loops").toInt(), -1); // for ever, each time from the start

    // The halo as each frame leaves it: its size, and its fade, which follows the size.
    QSet<int> sizes;
    double worstFade = 0;
    bool outside = false;
    const QMetaObject::Connection sampling =
        connect(m_view.window(), &QQuickWindow::afterAnimating, this, [&] {
            const double grown = (halo->scale() - 0.7) / 0.8;
            outside = outside || grown < -0.001 || grown > 1.001;
            worstFade = std::max(worstFade, std::abs(halo->opacity() - 0.35 * (1 - grown)));
            sizes.insert(qRound(halo->scale() * 1000));
        });
    const auto stopSampling = qScopeGuard([&] { disconnect(sampling); });
    QTRY_VERIFY_WITH_TIMEOUT(sizes.size() >= kGlidingSizes, 20000);
    QVERIFY2(worstFade < 0.005, qPrintable(QString::number(worstFade)));
    QVERIFY(!outside);
    disconnect(sampling);

    // Stilled, the dot stands small and faint, and the page draws nothing.
    dot->setProperty("pulse", false);
    QTRY_COMPARE(halo->scale(), 0.7);
    QCOMPARE(halo->opacity(), 0.35);
    QCOMPARE(framesWhenSettled(), 0);
}

void StillWindowTest::hiddenWindowMovesNothing_data()
{
    QTest::addColumn<bool>("minimised");
    QTest::newRow("hidden") << false;
    QTest::newRow("minimised") << true;
}

// A hidden or minimised window moves nothing: the ring and the car stand and the
// scene's frame clock stops; hidden, it draws nothing. (Without a window manager a
// minimised window stays mapped, and the display may have it drawn again: its frames are
// not counted.) Shown again, all moves on.
void StillWindowTest::hiddenWindowMovesNothing()
{
    QFETCH(bool, minimised);
    openWithCar(true);
    QQuickWindow* window = m_view.window();
    QQuickItem* ring = item(QStringLiteral("engineRingTurning"));
    QVERIFY(ring);
    QQuick3DObject* car = scene()->coordinator()->carPivot();
    const auto yaw = [car] { return car->property("eulerRotation").value<QVector3D>().y(); };

    if (minimised)
        window->showMinimized();
    else
        window->hide();
    QTRY_COMPARE(window->visibility(), minimised ? QWindow::Minimized : QWindow::Hidden);
    settle(window);
    const double ringAngle = ring->rotation();
    const float carYaw = yaw();
    const int frames = framesOver(window, kCountMs);
    if (!minimised)
        QCOMPARE(frames, 0);
    QCOMPARE(ring->rotation(), ringAngle);
    QCOMPARE(yaw(), carYaw);
    QCOMPARE(FrameClock::shared().subscriberCount(), 0);

    window->showNormal();
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QTRY_VERIFY(ring->rotation() != ringAngle);
    QTRY_VERIFY(yaw() != carYaw);
}

void StillWindowTest::loopsMoveOnlyWhileSeen_data()
{
    QTest::addColumn<QString>("component"); // named "loop"
    QTest::newRow("breathing dot") << R"(BreathingDot { objectName: "loop"; active: true })";
    QTest::newRow("spinner") << R"(Spinner { objectName: "loop" })";
}

// The components that loop for ever (the breathing dot, the spinner) move and draw only
// while they can be seen: not while hidden themselves or inside a hidden item, nor in a
// hidden or minimised window; seen again, they move on.
void StillWindowTest::loopsMoveOnlyWhileSeen()
{
    QFETCH(QString, component);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.loadData(QStringLiteral("import QtQuick\nimport Tovren.Components\n"
                                   "Window { width: 200; height: 200; visible: true; color: \"black\"\n"
                                   "  Item { objectName: \"holder\"; anchors.fill: parent\n    %1 } }")
                        .arg(component)
                        .toUtf8());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    QVERIFY(window);
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    QQuickItem* holder = window->findChild<QQuickItem*>(QStringLiteral("holder"));
    QQuickItem* loop = window->findChild<QQuickItem*>(QStringLiteral("loop"));
    QVERIFY(holder && loop);
    // What moves: the dot's halo (its first child) grows; the spinner turns on the
    // render thread, which tells its item only when it stops, so its own flag tells.
    QQuickItem* halo = loop->childItems().value(0);
    const bool isSpinner = loop->property("running").isValid();

    // After `change`, with `seen` the loop moves and the window draws, else neither. A
    // loop that steps a few times a second may take a while on a busy machine: what is
    // seen is waited for, what is not is watched over a stretch.
    const auto after = [&](const char* change, bool seen) {
        settle(window);
        const double scale = halo->scale();
        const auto moved = [&] { return isSpinner ? loop->property("running").toBool() : halo->scale() != scale; };
        if (seen) {
            FrameCount swapped(window);
            QVERIFY2(QTest::qWaitFor([&] { return moved() && swapped.count() > 0; }, 10000), change);
            return;
        }
        const int frames = framesOver(window, 400);
        QVERIFY2(!moved(), change);
        QVERIFY2(frames == 0, change);
    };
    QVERIFY(QTest::qWaitFor([&] { return framesOver(window, 100) > 0; }));
    loop->setVisible(false);
    after("hidden", false);
    loop->setVisible(true);
    after("shown", true);
    holder->setVisible(false);
    after("parent hidden", false);
    holder->setVisible(true);
    after("parent shown", true);
    window->showMinimized();
    after("window minimised", false);
    window->showNormal();
    after("window restored", true);
    window->hide();
    after("window hidden", false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window, 30000));
    after("window shown", true);
}

QTEST_MAIN(StillWindowTest)
#include "test_stillwindow.moc"
