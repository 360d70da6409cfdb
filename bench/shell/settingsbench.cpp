// Measures the settings page in the app's window (Main.qml with every module), signed in
// to the fake cloud, 390 × 844 on the display's software rasteriser, in one process and
// one run, each figure beside a yardstick of the same run:
//   opening  the time from the page switch (`go`) to the first frame drawn after it, the
//            settings page against the profile page, as the median of the ratios of
//            paired runs (the order within a pair alternates);
//   memory   resident memory after opening and closing every sheet of the page, round
//            after round, after the last round against after the first; both as they
//            stand and once the QML engine has collected its garbage and the allocator
//            has handed free pages back (TOVREN_BENCH_SHEET_KINDS=1 adds each sheet
//            opened and closed alone as often; TOVREN_BENCH_SHEETS names the sheets
//            of a round, by their raw values, where not all; TOVREN_BENCH_SMAPS=1
//            prints the change of each mapping's resident memory between the two,
//            and what the allocator holds allocated after each;
//            TOVREN_BENCH_STOP_AFTER_ROUNDS=1 ends the process after the rounds,
//            everything still live, for a heap profiler);
//   car pose resident memory before and after the first opening of the car-pose sheet
//            (in the first round), back on the home page after the page has gone,
//            and after visits of the page that open that sheet once each, after the
//            last visit against after the first (TOVREN_BENCH_VISITS, 10);
//   drag     the 95th-percentile time between frames while a row of the widget-button
//            sheet is dragged across its ten rows, against the same figure while the
//            page itself is scrolled by a finger over the same distance and time;
//   tapped visits
//            resident memory back on the home page after each of ten visits made with
//            the mouse and keys as the owner makes them (the gear tapped, the page
//            scrolled to its end by a finger, the sheet's row tapped, the sheet left
//            standing, Escape, Escape, the home page's car turning again), each
//            opening the car-pose sheet until its preview has drawn the car, beside
//            the same visits opening the model-cache sheet: the growth per visit from
//            the second visit to the last of each (the slope of the readings), and
//            in all, as it stands and once garbage is collected and free pages
//            given back after each visit, and the car-pose sheet's first opening, on the
//            page and back home (TOVREN_BENCH_TAPPED_VISITS, 10;
//            TOVREN_BENCH_ONLY=visits measures these alone; TOVREN_BENCH_SMAPS=1
//            prints where resident memory changed over each kind's first visit and
//            from its second to its last, by mapping;
//            TOVREN_BENCH_STOP_AFTER_VISITS=1 ends the process after them, everything
//            still live, for a heap profiler).
// The tapped visits come first, with the home page as its owner sees it (the car
// turning). Then the home page stands at rest under the pages (the engine ring
// stopped, the car's scene paused), so that every frame counted is one the page
// asked for. The app's widget picture worker and pose preview worker run, as in the
// program.
// TOVREN_BENCH_PAIRS (9) and TOVREN_BENCH_SHEET_ROUNDS (20) shorten a run. Runs inside
// scripts/session.sh (a display, a session bus and a keyring).
#include "core/shellpage.h"
#include "scene3d/widgetrender/widgetrenderworker.h"
#include "scene3d/widgetrender/widgetscene.h"
#include "settings/sheetkind.h"

#include "cloudsim/modelroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"
#include "support/appwindow.h"
#include "support/carturns.h"
#include "support/processmemory.h"
#include "support/processrun.h"
#include "viewtest/viewharness.h"
#include "widgetconfig/widgetconfig.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace {

// Runs the event loop until `done` holds or `ms` pass; answers whether it held.
bool spinUntil(const std::function<bool()>& done, int ms = 30000)
{
    return QTest::qWaitFor(done, ms);
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const auto at = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[at];
}

double megabytes(qint64 bytes)
{
    return double(bytes) / (1024.0 * 1024.0);
}

class SettingsBench {
public:
    explicit SettingsBench(QQuickWindow* window) : m_window(window)
    {
        QObject::connect(window, &QQuickWindow::frameSwapped, window,
                         [this] { m_frames.push_back(m_clock.nsecsElapsed() / 1e6); });
        m_clock.start();
    }

    QQuickItem* item(const QString& name) const { return ViewHarness::itemInside(m_window->contentItem(), name); }
    QObject* page() const { return m_window->findChild<QObject*>(QStringLiteral("settingsPage")); }

    // Waits until no frame has come for 400 ms.
    void settle()
    {
        spinUntil([this] { return !m_frames.empty() && m_clock.nsecsElapsed() / 1e6 - m_frames.back() > 400; }, 10000);
    }

    // Milliseconds from the switch to `page` to the first frame after it.
    double open(ShellPage::Page target)
    {
        settle();
        const size_t before = m_frames.size();
        const double start = m_clock.nsecsElapsed() / 1e6;
        QMetaObject::invokeMethod(shell(), "go", Q_ARG(int, int(target)));
        spinUntil([&] { return m_frames.size() > before; });
        const double first = m_frames.size() > before ? m_frames[before] - start : -1;
        QMetaObject::invokeMethod(shell(), "go", Q_ARG(int, int(ShellPage::Home)));
        return first;
    }

    // To the settings page, made afresh, once it has loaded what it shows.
    void goSettings()
    {
        const QPointer<QObject> before = page();
        QMetaObject::invokeMethod(shell(), "go", Q_ARG(int, int(ShellPage::Settings)));
        spinUntil([&] { return page() && page() != before && page()->property("loaded").toBool(); });
        settle();
    }

    // Back to the home page, once the page over it has faded out.
    void goHome()
    {
        QMetaObject::invokeMethod(shell(), "go", Q_ARG(int, int(ShellPage::Home)));
        spinUntil([this] { return !item(QStringLiteral("pageContainer"))->isVisible(); });
        settle();
    }

    // Opens a sheet and waits until it stands; closes it and waits until it has gone.
    void showSheet(int kind)
    {
        QQuickItem* sheet = item(QStringLiteral("settingsSheet"));
        page()->setProperty("activeSheet", kind);
        spinUntil([sheet] { return sheet->isVisible(); });
        settle();
    }
    void hideSheet()
    {
        QQuickItem* sheet = item(QStringLiteral("settingsSheet"));
        page()->setProperty("activeSheet", -1);
        spinUntil([sheet] { return !sheet->isVisible(); });
    }

    // A finger pressed at `from`, held for `holdMs`, then moved to `to` in steps of
    // 4 points every 8 ms, and lifted. Answers the times between the frames drawn while
    // it moved.
    std::vector<double> fingerDrag(QPointF from, QPointF to, int holdMs)
    {
        settle();
        QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from.toPoint());
        QTest::qWait(holdMs);
        const size_t before = m_frames.size();
        const int steps = int(std::max(1.0, std::abs(to.y() - from.y()) / 4.0));
        for (int step = 1; step <= steps; ++step) {
            QTest::mouseMove(m_window, (from + (to - from) * double(step) / steps).toPoint());
            QTest::qWait(8);
        }
        std::vector<double> gaps;
        for (size_t i = before + 1; i < m_frames.size(); ++i)
            gaps.push_back(m_frames[i] - m_frames[i - 1]);
        QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to.toPoint());
        settle();
        return gaps;
    }

    // Until `count` frames more have been drawn, each asked for.
    bool framesDrawn(int count)
    {
        for (int drawn = 0; drawn < count; ++drawn) {
            const size_t before = m_frames.size();
            m_window->update();
            if (!spinUntil([&] { return m_frames.size() > before; }, 60000))
                return false;
        }
        return true;
    }

    // Until `value` reads the same before and after two frames: what moves it has come
    // to rest.
    bool waitStill(const std::function<QVariant()>& value)
    {
        for (int tries = 0; tries < 900; ++tries) {
            const QVariant before = value();
            if (!framesDrawn(2))
                return false;
            if (value() == before)
                return true;
        }
        return false;
    }

    // A tap on the centre of `target` once it shows, inside the window, and stands still.
    bool tap(QQuickItem* target)
    {
        if (!target || !spinUntil([target] { return target->isVisible(); }))
            return false;
        const auto centre = [target] { return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)); };
        if (!waitStill([&centre] { return centre(); }) || !QRectF(QPointF(0, 0), m_window->size()).contains(centre()))
            return false;
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre().toPoint());
        return true;
    }

    // A finger moved up the page from near its bottom, lifted, until the page stands at
    // its end.
    bool fingerScrollToEnd(QQuickItem* flickable)
    {
        for (int strokes = 0; strokes < 20; ++strokes) {
            if (!waitStill([flickable] { return flickable->property("contentY"); }))
                return false;
            if (flickable->property("atYEnd").toBool())
                return true;
            const QPoint from(200, 760);
            const QPoint to(200, 260);
            QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, from);
            for (int step = 1; step <= 25; ++step)
                QTest::mouseMove(m_window, from + (to - from) * step / 25, 8);
            QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, to, 8);
        }
        return false;
    }

private:
    QQuickItem* shell() const { return item(QStringLiteral("pageLayer"))->parentItem(); }

    QQuickWindow* m_window;
    QElapsedTimer m_clock;
    std::vector<double> m_frames;
};

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// The settings page on show (a page left stands in the window until the next replaces
// it), and its sheet, which lies in the window's content.
QObject* shownSettingsPage(QQuickWindow* window)
{
    for (QObject* page : window->findChildren<QObject*>(QStringLiteral("settingsPage")))
        if (page->property("shown").toBool())
            return page;
    return nullptr;
}
QQuickItem* sheetOf(QQuickWindow* window, QObject* page)
{
    for (QQuickItem* child : window->contentItem()->childItems())
        if (child->objectName() == QStringLiteral("settingsSheet") && child->property("page").value<QObject*>() == page)
            return child;
    return nullptr;
}

// Whether some pixel of `area` (window points) of the window as drawn now is not white.
bool drawnOtherThanWhite(QQuickWindow* window, const QRectF& area)
{
    const QImage shot = window->grabWindow();
    const double scale = double(shot.width()) / window->width();
    const QRect pixels = QRectF(area.topLeft() * scale, area.size() * scale).toRect() & shot.rect();
    for (int y = pixels.top(); y <= pixels.bottom(); y += 2)
        for (int x = pixels.left(); x <= pixels.right(); x += 2)
            if (!ViewHarness::pixelNear(shot.pixel(x, y), Qt::white, 24))
                return true;
    return false;
}

// Resident memory once the QML engine has collected its garbage and the allocator has
// handed its free pages back.
qint64 residentGivenBack(QQuickWindow* window)
{
    qmlEngine(window)->collectGarbage();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    malloc_trim(0);
    return ProcessMemory::resident();
}

struct TappedVisit {
    qint64 onSheet = -1; // resident bytes while the sheet shows what it was opened for
    qint64 home = -1; // back on the home page, its car turning again
    qint64 homeTrimmed = -1; // the same once garbage is collected and free pages given back
};

// One visit of the settings page as the owner makes it: the gear tapped, the page
// scrolled to its end by a finger, `row` tapped, the sheet standing until `shows` (which
// waits) says it shows its content, Escape (the sheet closes), Escape (back home), and
// the home page's car turning again for 60 frames once the program's picture workers
// are at rest. None, with the step that failed printed, when a step does not come.
std::optional<TappedVisit> tappedVisit(SettingsBench& bench, QQuickWindow* window, const QString& row,
                                       const std::function<bool(QQuickItem* sheet)>& shows)
{
    const auto failed = [](const char* step) {
        std::printf("failed: %s\n", step);
        return std::optional<TappedVisit>();
    };
    if (!bench.tap(bench.item(QStringLiteral("settingsButton"))))
        return failed("no gear to tap on the home page");
    QPointer<QObject> page;
    if (!spinUntil([&] { return (page = shownSettingsPage(window)) && page->property("loaded").toBool(); }))
        return failed("the gear did not show the settings page");
    auto* view = qobject_cast<QQuickItem*>(page->parent());
    QQuickItem* scroll = ViewHarness::itemInside(view, QStringLiteral("settingsScroll"));
    if (!scroll || !bench.fingerScrollToEnd(scroll))
        return failed("the settings page did not scroll to its end");
    if (!bench.tap(ViewHarness::itemInside(view, row)))
        return failed("no row to tap at the page's end");
    QQuickItem* sheet = sheetOf(window, page);
    QQuickItem* panel = ViewHarness::itemInside(sheet, QStringLiteral("sheetPanel"));
    if (!panel || !spinUntil([sheet] { return sheet->isVisible(); })
        || !bench.waitStill([panel] { return panel->y(); }))
        return failed("the sheet did not open");
    if (!shows(sheet))
        return failed("the sheet did not show its content");
    TappedVisit visit;
    visit.onSheet = ProcessMemory::resident();
    QTest::keyClick(window, Qt::Key_Escape);
    if (!spinUntil([sheet] { return !sheet->isVisible(); }))
        return failed("Escape left the sheet open");
    QTest::keyClick(window, Qt::Key_Escape);
    if (!spinUntil(
            [&] {
                return !bench.item(QStringLiteral("pageContainer"))->isVisible() && !shownSettingsPage(window)
                    && carTurns(window);
            },
            60000))
        return failed("Escape did not go back to the home page's turning car");
    // The program's picture workers at rest (what they were told to end, ended), then
    // the home page's frames.
    const auto resting = [](const WidgetRenderWorker* worker) { return !worker || !worker->isRunning(); };
    if (!spinUntil([&] { return resting(WidgetRenderWorker::instance()) && resting(WidgetRenderWorker::previews()); },
                   60000))
        return failed("the picture workers did not come to rest");
    if (!bench.framesDrawn(60))
        return failed("the home page drew no frames");
    visit.home = ProcessMemory::resident();
    visit.homeTrimmed = residentGivenBack(window);
    return visit;
}

// The car-pose sheet shows what it is opened for once its preview has a frame of the
// car and the window has drawn it: the picture area holds more than white.
bool poseShowsCar(SettingsBench& bench, QQuickWindow* window, QQuickItem* sheet)
{
    const auto drawn = [sheet] {
        QQuickItem* preview = ViewHarness::itemInside(sheet, QStringLiteral("posePreview"));
        return preview && preview->property("drawn").toBool();
    };
    QQuickItem* area = ViewHarness::itemInside(sheet, QStringLiteral("poseArea"));
    return area && spinUntil(drawn, 120000) && bench.framesDrawn(2)
        && drawnOtherThanWhite(window, ViewHarness::sceneRect(area).adjusted(8, 8, -8, -8));
}

// The model-cache sheet shows what it is opened for once its phase's line is drawn.
bool modelCacheShown(SettingsBench& bench, QQuickItem* sheet)
{
    QQuickItem* phase = ViewHarness::itemInside(sheet, QStringLiteral("modelPhaseText"));
    return phase && spinUntil([phase] { return phase->isVisible(); }) && bench.framesDrawn(2);
}

// Ten visits (TOVREN_BENCH_TAPPED_VISITS) opening the model-cache sheet, then as many
// opening the car-pose sheet, and their figures; false when a visit failed.
bool tappedVisits(SettingsBench& bench, QQuickWindow* window)
{
    const int visits = std::max(3, envInt("TOVREN_BENCH_TAPPED_VISITS", 10));
    struct Kind {
        const char* name;
        QString row;
        std::function<bool(QQuickItem*)> shows;
        std::vector<TappedVisit> readings = {};
        std::map<QString, long> mappingsBeforeFirst = {};
        std::map<QString, long> mappingsAfterFirst = {};
        std::map<QString, long> mappingsAfterSecond = {};
    };
    Kind kinds[] = {
        {.name = "model cache",
         .row = QStringLiteral("modelCacheRow"),
         .shows = [&](QQuickItem* sheet) { return modelCacheShown(bench, sheet); }},
        {.name = "car pose",
         .row = QStringLiteral("carPoseRow"),
         .shows = [&](QQuickItem* sheet) { return poseShowsCar(bench, window, sheet); }},
    };
    const bool smaps = qEnvironmentVariableIntValue("TOVREN_BENCH_SMAPS") > 0;
    const qint64 beforeVisits = ProcessMemory::resident();
    const auto printChanges = [](const char* what, const std::map<QString, long>& before,
                                 const std::map<QString, long>& after) {
        std::printf("  %s:\n", what);
        for (const QString& line : mappingChanges(before, after))
            std::printf("    %s\n", qPrintable(line));
    };
    for (Kind& kind : kinds) {
        if (smaps)
            kind.mappingsBeforeFirst = residentKiBByMapping();
        for (int visit = 0; visit < visits; ++visit) {
            const std::optional<TappedVisit> reading = tappedVisit(bench, window, kind.row, kind.shows);
            if (!reading) {
                std::printf("  (%s, visit %d)\n", kind.name, visit + 1);
                return false;
            }
            kind.readings.push_back(*reading);
            if (smaps && visit == 0)
                kind.mappingsAfterFirst = residentKiBByMapping();
            if (smaps && visit == 1)
                kind.mappingsAfterSecond = residentKiBByMapping();
        }
        if (smaps) {
            std::printf("  %s, where it changed\n", kind.name);
            printChanges("over the first visit", kind.mappingsBeforeFirst, kind.mappingsAfterFirst);
            printChanges("from the second visit to the last", kind.mappingsAfterSecond, residentKiBByMapping());
        }
    }
    std::printf("tapped visits, resident memory back on the home page after each (MB; %.1f MB before the first):\n",
                megabytes(beforeVisits));
    const auto printReadings = [&kinds](qint64 TappedVisit::*field) {
        for (const Kind& kind : kinds) {
            QString line;
            for (const TappedVisit& reading : kind.readings)
                line += QStringLiteral(" %1").arg(megabytes(reading.*field), 0, 'f', 1);
            std::printf("  %-11s%s\n", kind.name, qPrintable(line));
        }
    };
    printReadings(&TappedVisit::home);
    std::printf("the same, each once the QML engine had collected its garbage and the allocator had given back its "
                "free pages (the next visit starting from there):\n");
    printReadings(&TappedVisit::homeTrimmed);
    // A single reading moves by a megabyte or two from one visit to the next (the
    // allocator's free pages, the JavaScript heap's collections), so the growth per
    // visit is the slope of the line that fits the readings from the second visit to
    // the last, and the growth in all that slope over as many visits; the last reading
    // less the second is printed beside it.
    const auto slope = [](const Kind& kind, qint64 TappedVisit::*field = &TappedVisit::home) {
        const std::vector<TappedVisit> from(kind.readings.begin() + 1, kind.readings.end());
        double meanX = 0;
        double meanY = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            meanX += double(i) / double(from.size());
            meanY += megabytes(from[i].*field) / double(from.size());
        }
        double covariance = 0;
        double variance = 0;
        for (size_t i = 0; i < from.size(); ++i) {
            covariance += (double(i) - meanX) * (megabytes(from[i].*field) - meanY);
            variance += (double(i) - meanX) * (double(i) - meanX);
        }
        return covariance / variance;
    };
    const auto lastLessSecond = [](const Kind& kind, qint64 TappedVisit::*field = &TappedVisit::home) {
        return megabytes(kind.readings.back().*field - kind.readings[1].*field);
    };
    const Kind& control = kinds[0];
    const Kind& pose = kinds[1];
    std::printf("tapped visits, growth from the second visit to visit %d, per visit (fitted) and in all: car pose "
                "%+.2f MB, %+.1f MB (goal at most 2 MB in all; the last less the second %+.1f MB); model cache %+.2f "
                "MB, %+.1f MB (%+.1f MB)\n",
                visits, slope(pose), slope(pose) * (visits - 2), lastLessSecond(pose), slope(control),
                slope(control) * (visits - 2), lastLessSecond(control));
    const auto trimmed = &TappedVisit::homeTrimmed;
    std::printf("the same once given back: car pose %+.2f MB, %+.1f MB (%+.1f MB); model cache %+.2f MB, %+.1f MB "
                "(%+.1f MB)\n",
                slope(pose, trimmed), slope(pose, trimmed) * (visits - 2), lastLessSecond(pose, trimmed),
                slope(control, trimmed), slope(control, trimmed) * (visits - 2), lastLessSecond(control, trimmed));
    const qint64 beforePose = control.readings.back().home;
    const TappedVisit& firstPose = pose.readings.front();
    std::printf(
        "car pose, first opening (after the model cache's visits): %.1f MB back home before it; %.1f MB with the "
        "preview showing the car (%+.1f MB); %.1f MB back home after it: %+.1f MB kept, %.1f MB given back; once "
        "garbage was collected and free pages given back, %+.1f MB kept\n",
        megabytes(beforePose), megabytes(firstPose.onSheet), megabytes(firstPose.onSheet - beforePose),
        megabytes(firstPose.home), megabytes(firstPose.home - beforePose),
        megabytes(firstPose.onSheet - firstPose.home),
        megabytes(firstPose.homeTrimmed - control.readings.back().homeTrimmed));
    return true;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return QString::fromLatin1(file.open(QIODevice::ReadOnly) ? file.readLine() : QByteArray("?\n"));
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    const int pairs = envInt("TOVREN_BENCH_PAIRS", 9);
    const int rounds = envInt("TOVREN_BENCH_SHEET_ROUNDS", 20);

    // The fake cloud, signed in, with settings and keychain items of this run's own.
    storetest::DemoCloud cloud;
    cloud.start(QStringLiteral("bench-settings"));
    addModelRoutes(cloud.sim());
    saveSession(storetest::demoSession(cloud.account, ControlChannel::skyvane), Keychain::Prompt::never);
    // Every button chosen: the drag crosses ten rows.
    QStringList everyButton;
    for (const WidgetCatalogueItem& button : WidgetButtonsConfig::all())
        everyButton << button.id;
    WidgetButtonsConfig::save(everyButton);

    // The program's widget picture worker, which the home page's car feeds, and its
    // pose preview worker.
    WidgetRenderWorker widgetPictures(WidgetScenePainter::factory());
    WidgetRenderWorker::setInstance(&widgetPictures);
    WidgetPreviewWorker posePreviews;
    WidgetRenderWorker::setPreviews(&posePreviews);
    const auto noWorkers = qScopeGuard([] {
        WidgetRenderWorker::setInstance(nullptr);
        WidgetRenderWorker::setPreviews(nullptr);
    });
    BenchAppWindow appWindow;
    AppStore& store = appWindow.store();
    QQuickWindow* window = appWindow.window();
    if (!window)
        return 1;
    SettingsBench bench(window);

    // Signed in, the splash tapped away, the home page at rest.
    QQuickItem* splash = nullptr;
    if (!spinUntil([&] { return (splash = bench.item(QStringLiteral("splash"))) && store.hasSession(); })) {
        std::printf("failed: not signed in\n");
        return 1;
    }
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, QPoint(195, 700));
    spinUntil([&] { return !splash->isVisible() && bench.item(QStringLiteral("engineRing")); });
    // The car's file downloaded and shown (the first run downloads it).
    spinUntil([&] { return store.status().hasData(); });
    // The car driven in and turning, and its first widget picture made.
    if (!spinUntil([&] { return carTurns(window) && widgetPictures.jobsTaken() > 0 && !widgetPictures.isRunning(); },
                   180000)) {
        std::printf("failed: the home page's car did not turn, or no widget picture was made\n");
        return 1;
    }
    std::printf("load average at the start: %s", qPrintable(loadAverage()));
    if (!tappedVisits(bench, window))
        return 1;
    // TOVREN_BENCH_STOP_AFTER_VISITS=1 ends the process here without tearing anything
    // down, so that a heap profiler counts what the visits left live as not freed.
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_STOP_AFTER_VISITS") > 0) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    if (qEnvironmentVariable("TOVREN_BENCH_ONLY") == QStringLiteral("visits")) {
        WidgetButtonsConfig::save(WidgetButtonsConfig::defaultIDs());
        clearStoredSession(Keychain::Prompt::never);
        return 0;
    }
    bench.item(QStringLiteral("engineRing"))->setProperty("running", false);
    bench.item(QStringLiteral("showcase"))->setProperty("isActive", false);
    bench.settle();

    std::printf("load average after the visits: %s", qPrintable(loadAverage()));

    // Opening: paired runs, the order alternating.
    std::vector<double> settingsMs, profileMs, ratios;
    bench.open(ShellPage::Settings); // warm-up: the modules' types are made once
    bench.open(ShellPage::Profile);
    for (int pair = 0; pair < pairs; ++pair) {
        double settings = 0;
        double profile = 0;
        if (pair % 2 == 0) {
            settings = bench.open(ShellPage::Settings);
            profile = bench.open(ShellPage::Profile);
        } else {
            profile = bench.open(ShellPage::Profile);
            settings = bench.open(ShellPage::Settings);
        }
        settingsMs.push_back(settings);
        profileMs.push_back(profile);
        ratios.push_back(settings / profile);
        std::printf("  pair %d: settings %.1f ms, profile %.1f ms\n", pair + 1, settings, profile);
    }
    std::printf("opening, go to the first frame, %d pairs: settings %.1f ms, profile %.1f ms (medians); "
                "ratio %.2f (median of the pairs' ratios; goal at most 1.3)\n",
                pairs, percentile(settingsMs, 0.5), percentile(profileMs, 0.5), percentile(ratios, 0.5));

    // Memory: every sheet opened and closed, round after round.
    // Each reading as it stands, then once the QML engine has collected its garbage and
    // the allocator has handed free pages back.
    const auto residentBoth = [window] {
        const qint64 asItStands = ProcessMemory::resident();
        return std::pair(asItStands, residentGivenBack(window));
    };
    // TOVREN_BENCH_SHEETS=carPose,modelCache makes a round of those sheets alone.
    std::vector<int> roundKinds;
    for (const QString& name : qEnvironmentVariable("TOVREN_BENCH_SHEETS").split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (const std::optional<SheetKind::Kind> kind = SheetKind::fromRawValue(name))
            roundKinds.push_back(*kind);
    if (roundKinds.empty())
        for (int kind = 0; kind < SheetKind::count; ++kind)
            roundKinds.push_back(kind);
    bench.goSettings();
    std::pair<qint64, qint64> afterFirst;
    std::map<QString, long> mappingsAfterFirst;
    size_t heapInUseAfterFirst = 0;
    qint64 beforeFirstPose = 0;
    qint64 afterFirstPose = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const int kind : roundKinds) {
            const bool firstPose = round == 0 && kind == SheetKind::CarPose;
            if (firstPose)
                beforeFirstPose = ProcessMemory::resident();
            bench.showSheet(kind);
            bench.hideSheet();
            if (firstPose) {
                bench.settle();
                afterFirstPose = ProcessMemory::resident();
            }
        }
        bench.settle();
        if (round == 0) {
            afterFirst = residentBoth();
            mappingsAfterFirst = residentKiBByMapping();
            heapInUseAfterFirst = mallinfo2().uordblks;
        }
    }
    const std::pair<qint64, qint64> afterLast = residentBoth();
    // TOVREN_BENCH_SMAPS=1: where it grew, by mapping (after trimming, both times).
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_SMAPS") > 0) {
        for (const QString& line : mappingChanges(mappingsAfterFirst, residentKiBByMapping()))
            std::printf("  %s\n", qPrintable(line));
        // What the allocator's live blocks hold (every arena), against what its pages hold.
        std::printf("  allocated and not freed: %.1f MB after the first round, %.1f MB after the last\n",
                    megabytes(qint64(heapInUseAfterFirst)), megabytes(qint64(mallinfo2().uordblks)));
    }
    std::printf("memory, %s opened and closed: %.1f MB after the first round, %.1f MB after round %d; "
                "ratio %.3f (goal at most 1.02); after collecting garbage and trimming: %.1f MB, %.1f MB, ratio "
                "%.3f\n",
                roundKinds.size() == size_t(SheetKind::count) ? "every sheet"
                                                              : qPrintable(qEnvironmentVariable("TOVREN_BENCH_SHEETS")),
                megabytes(afterFirst.first), megabytes(afterLast.first), rounds,
                double(afterLast.first) / double(afterFirst.first), megabytes(afterFirst.second),
                megabytes(afterLast.second), double(afterLast.second) / double(afterFirst.second));
    // TOVREN_BENCH_STOP_AFTER_ROUNDS=1 ends the process here without tearing anything
    // down, so that a heap profiler counts what the rounds left live as not freed.
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_STOP_AFTER_ROUNDS") > 0) {
        std::fflush(stdout);
        std::_Exit(0);
    }
    // Where it grows: each sheet alone, opened and closed as often.
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_SHEET_KINDS") > 0) {
        for (int kind = 0; kind < SheetKind::count; ++kind) {
            const qint64 before = ProcessMemory::resident();
            for (int round = 0; round < rounds; ++round) {
                bench.showSheet(kind);
                bench.hideSheet();
            }
            bench.settle();
            std::printf("  %-14s %+.2f MB\n", qPrintable(SheetKind::rawValue(SheetKind::Kind(kind))),
                        megabytes(ProcessMemory::resident() - before));
        }
    }

    // Drag: the first of the ten rows down across the list, against scrolling the page.
    constexpr double rowStep = 52;
    const double distance = rowStep * 9 + 20;
    bench.showSheet(SheetKind::WidgetButtons);
    QQuickItem* sheet = bench.item(QStringLiteral("settingsSheet"));
    sheet->setProperty("large", true);
    QQuickItem* handle = ViewHarness::itemInside(ViewHarness::itemInside(sheet, QStringLiteral("reorderRow-lock")),
                                                 QStringLiteral("handle"));
    const auto gripAt = [&handle] { return handle->mapToScene(QPointF(handle->width() / 2, handle->height() / 2)); };
    // The whole drag inside the window: the sheet at its large height.
    if (!handle || !spinUntil([&] { return gripAt().y() + distance < 800; }, 5000)) {
        std::printf("failed: no row to drag, or the sheet stayed low (large %d)\n",
                    int(sheet->property("large").toBool()));
        return 1;
    }
    bench.settle();
    const QPointF grip = gripAt();
    const std::vector<double> dragGaps = bench.fingerDrag(grip, grip + QPointF(0, distance), 300);
    const QStringList moved = bench.page()->property("widgetButtonIDs").toStringList();
    bench.hideSheet();
    bench.settle();
    // The page scrolled by a finger from near the bottom upwards, as far and as long.
    const std::vector<double> scrollGaps = bench.fingerDrag(QPointF(200, 800), QPointF(200, 800 - distance), 0);
    const double drag95 = percentile(dragGaps, 0.95);
    const double scroll95 = percentile(scrollGaps, 0.95);
    std::printf("drag across ten rows (the row ended at %lld): 95th-percentile frame %.1f ms over %zu frames; "
                "the page scrolled: %.1f ms over %zu frames; ratio %.2f (goal at most 1.5)\n",
                qlonglong(moved.indexOf(QStringLiteral("lock"))), drag95, dragGaps.size(), scroll95, scrollGaps.size(),
                drag95 / scroll95);

    // The car-pose sheet's preview after the page: back on the home page, and over
    // visits of the page that open the sheet once each.
    bench.goHome();
    const std::pair<qint64, qint64> home = residentBoth();
    if (afterFirstPose > 0)
        std::printf("car pose, first opening: %.1f MB before, %.1f MB after (%+.1f MB); back on the home page: "
                    "%.1f MB (%+.1f MB over before the opening), %.1f MB after collecting garbage and trimming\n",
                    megabytes(beforeFirstPose), megabytes(afterFirstPose), megabytes(afterFirstPose - beforeFirstPose),
                    megabytes(home.first), megabytes(home.first - beforeFirstPose), megabytes(home.second));
    const int visits = envInt("TOVREN_BENCH_VISITS", 10);
    std::pair<qint64, qint64> afterFirstVisit;
    for (int visit = 0; visit < visits; ++visit) {
        bench.goSettings();
        bench.showSheet(SheetKind::CarPose);
        bench.hideSheet();
        bench.goHome();
        if (visit == 0)
            afterFirstVisit = residentBoth();
    }
    const std::pair<qint64, qint64> afterLastVisit = residentBoth();
    std::printf("car pose, %d visits of the page opening the sheet, back on the home page: %.1f MB after the first, "
                "%.1f MB after the last; ratio %.3f (goal at most 1.02); after collecting garbage and trimming: "
                "%.1f MB, %.1f MB, ratio %.3f\n",
                visits, megabytes(afterFirstVisit.first), megabytes(afterLastVisit.first),
                double(afterLastVisit.first) / double(afterFirstVisit.first), megabytes(afterFirstVisit.second),
                megabytes(afterLastVisit.second), double(afterLastVisit.second) / double(afterFirstVisit.second));

    WidgetButtonsConfig::save(WidgetButtonsConfig::defaultIDs());
    clearStoredSession(Keychain::Prompt::never);
    return 0;
}
