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
//            page itself is scrolled by a finger over the same distance and time.
// The home page stands at rest under the pages (the engine ring stopped, the car's
// scene paused), so that every frame counted is one the page asked for.
// TOVREN_BENCH_PAIRS (9) and TOVREN_BENCH_SHEET_ROUNDS (20) shorten a run. Runs inside
// scripts/session.sh (a display, a session bus and a keyring).
#include "core/shellpage.h"
#include "settings/sheetkind.h"

#include "cloudsim/modelroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"
#include "support/appwindow.h"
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
    saveSession(storetest::demoSession(cloud.account, ControlChannel::skyvane));
    // Every button chosen: the drag crosses ten rows.
    QStringList everyButton;
    for (const WidgetCatalogueItem& button : WidgetButtonsConfig::all())
        everyButton << button.id;
    WidgetButtonsConfig::save(everyButton);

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
    QTest::qWait(5000);
    bench.item(QStringLiteral("engineRing"))->setProperty("running", false);
    bench.item(QStringLiteral("showcase"))->setProperty("isActive", false);
    bench.settle();

    std::printf("load average at the start: %s", qPrintable(QString::fromLatin1([] {
                    QFile file(QStringLiteral("/proc/loadavg"));
                    return file.open(QIODevice::ReadOnly) ? file.readLine() : QByteArray("?\n");
                }())));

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
        qmlEngine(window)->collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        return std::pair(asItStands, ProcessMemory::resident());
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
    clearStoredSession();
    return 0;
}
