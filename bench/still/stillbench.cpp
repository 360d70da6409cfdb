// Measures what the app's window costs while the owner only looks at it, signed in to
// the fake cloud with the car shown, in a 390 × 844 window drawn by the display's
// software rasteriser (Mesa's llvmpipe under Xvfb):
//   home       the home page with its own animations: the engine ring, the turntable
//              and the breathing dot of the online car;
//   sub-page   the detail page over the home page, with the shell's 3 s refresh and a
//              status that does not change;
//              (online, its dot breathes; offline, nothing moves);
//   profile    the profile page over the home page, the same way (the detail page's
//              yardstick);
//   A/C page   the A/C page over the home page, the A/C off: the cabin with the car
//              inside and nothing moving;
//   at rest    the home page with every animation at rest: the ring stopped, the
//              turntable paused, the car offline (its dot does not breathe);
//   minimised  the window minimised over the home page with its animations;
//   bare       the yardstick: a bare Qt Quick window showing one Chinese text.
// And the time from the shell's `go` to the first frame of the detail page (with the
// status) beside the same for the profile page, opened by turns over the home page.
// For each: frames drawn per second and the process's CPU (every thread, the renderer's
// included) in percent of one core, over a stretch of a few seconds after the page has
// settled, and the process's peak resident memory. Each variant runs in a process of its own (this program with
// "--variant NAME"), in rounds, and the figures are medians over the rounds. Runs inside scripts/session.sh (a display,
// a session bus and a keyring).
#include "core/shellpage.h"
#include "shell/appmodules.h"
#include "support/appwindow.h"

#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/fuelpriceroutes.h"
#include "cloudsim/modelroutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "scene3d/interiorscene.h"
#include "scene3d/scenecarcontroller.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// After the variant is set up, before counting: fades, springs and entrances end.
constexpr int kSettleMs = 2000;

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// The home page's scene once its car has driven in; none before.
SceneCarController* drivenInScene(QQuickWindow* window)
{
    QQuickItem* showcase = ViewHarness::itemInside(window->contentItem(), QStringLiteral("showcase"));
    auto* view = showcase ? showcase->property("sceneView").value<QQuickItem*>() : nullptr;
    auto* scene = view ? view->property("controller").value<SceneCarController*>() : nullptr;
    if (!scene || scene->status() != SceneCarController::Status::Ready || !scene->coordinator())
        return nullptr;
    return scene->coordinator()->motion().isIntroCompleted() ? scene : nullptr;
}

// Counts frames and CPU over `seconds` from now, prints "figures <frames/s> <cpu %> <peak
// resident MB>" and ends the program.
void countAndQuit(QQuickWindow* window, int seconds)
{
    auto* frames = new int(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames] { ++*frames; });
    auto* clock = new QElapsedTimer;
    clock->start();
    const double cpuBefore = cpuSeconds();
    QTimer::singleShot(seconds * 1000, window, [frames, clock, cpuBefore] {
        const double wall = clock->nsecsElapsed() / 1e9;
        std::printf("figures %.2f %.3f %.1f\n", *frames / wall, 100.0 * (cpuSeconds() - cpuBefore) / wall,
                    peakResidentMegabytes());
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

int runBare(int argc, char* argv[], int seconds)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 390; height: 844; visible: true; color: \"#292732\"\n"
                    "Text { anchors.centerIn: parent; text: \"澄途驭控\"; color: \"white\"; font.pixelSize: 24 } }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QTimer::singleShot(kSettleMs, window, [window, seconds] { countAndQuit(window, seconds); });
    return QGuiApplication::exec();
}

// Opens the detail page and the profile page by turns, `count` times each, the first
// page given first: for each opening, the time from the shell's `go` to the first frame
// that shows the page (for the detail page, with the status: its first figure is made),
// printed as "opened <page> <seconds>"; back to the home page between openings, which
// then shows again with its car turning.
void openByTurns(BenchAppWindow& app, FirstFrameTimer& timer, int first, int count, int opening = 0)
{
    if (opening == 2 * count) {
        QCoreApplication::quit();
        return;
    }
    const int second = first == ShellPage::Detail ? ShellPage::Profile : ShellPage::Detail;
    const int page = opening % 2 == 0 ? first : second;
    timer.arm([&app, &timer, first, count, opening, page](double seconds) {
        const bool withStatus = page != ShellPage::Detail || app.item(QStringLiteral("metric0"));
        std::printf("opened %s %.4f\n", page == ShellPage::Detail ? "detail" : "profile", withStatus ? seconds : -1.0);
        std::fflush(stdout);
        // A second to settle, back, and the home page's fade and car.
        QTimer::singleShot(1000, app.window(), [&app, &timer, first, count, opening] {
            app.back();
            QTimer::singleShot(1500, app.window(), [&app, &timer, first, count, opening] {
                openByTurns(app, timer, first, count, opening + 1);
            });
        });
    });
    app.go(page);
}

// The app's window, signed in; once the car has driven in, `setUp` puts the variant in
// place, and after it has settled the figures are counted.
int runApp(int argc, char* argv[], int seconds, const QString& variant)
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    BenchAppWindow appWindow;
    QQuickWindow* window = appWindow.window();
    if (!window)
        return 1;

    QTimer waiting;
    QElapsedTimer waited;
    waited.start();
    waiting.setInterval(100);
    QObject::connect(&waiting, &QTimer::timeout, window, [&] {
        if (waited.elapsed() > 120000) {
            std::printf("failed: no car\n");
            QCoreApplication::exit(1);
            return;
        }
        if (!appWindow.store().status().hasData() || !drivenInScene(window))
            return;
        waiting.stop();
        if (variant.startsWith(QLatin1String("open-"))) {
            const int first = variant == QLatin1String("open-detail") ? ShellPage::Detail : ShellPage::Profile;
            const int count = envInt("TOVREN_BENCH_OPENINGS", 5);
            auto* timer = new FirstFrameTimer(window);
            QTimer::singleShot(kSettleMs, window,
                               [&appWindow, timer, first, count] { openByTurns(appWindow, *timer, first, count); });
            return;
        }
        if (variant == QLatin1String("ac")) {
            // Counted once the cabin shows the car.
            appWindow.go(ShellPage::Ac);
            auto* cabinWait = new QTimer(window);
            QObject::connect(cabinWait, &QTimer::timeout, window, [&appWindow, window, cabinWait, seconds] {
                QQuickItem* slot = appWindow.item(QStringLiteral("cabin"));
                auto* cabin = slot ? slot->property("item").value<QQuickItem*>() : nullptr;
                auto* scene = cabin ? cabin->property("scene").value<InteriorScene*>() : nullptr;
                if (!scene || !scene->hasCar())
                    return;
                cabinWait->stop();
                QTimer::singleShot(kSettleMs, window, [window, seconds] { countAndQuit(window, seconds); });
            });
            cabinWait->start(100);
            return;
        }
        if (variant == QLatin1String("subpage") || variant == QLatin1String("profile")) {
            appWindow.go(variant == QLatin1String("profile") ? ShellPage::Profile : ShellPage::Detail);
        } else if (variant == QLatin1String("rest")) {
            appWindow.item(QStringLiteral("engineRing"))->setProperty("running", false);
            appWindow.item(QStringLiteral("showcase"))->setProperty("isActive", false);
        } else if (variant == QLatin1String("minimised")) {
            window->showMinimized();
        }
        QTimer::singleShot(kSettleMs, window, [window, seconds] { countAndQuit(window, seconds); });
    });
    waiting.start();
    return QGuiApplication::exec();
}

struct Figures {
    double framesPerSecond = -1;
    double cpuPercent = -1;
    double peakMegabytes = -1;
    // The opening variants': each page's openings in order.
    std::vector<double> detailOpenings;
    std::vector<double> profileOpenings;
};

Figures measure(const QString& variant)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--variant"), variant});
    Figures figures;
    while (process.waitForReadyRead(180000) || process.canReadLine()) {
        while (process.canReadLine()) {
            const QList<QByteArray> words = process.readLine().trimmed().split(' ');
            if (words.first() == "figures" && words.size() == 4) {
                figures.framesPerSecond = words[1].toDouble();
                figures.cpuPercent = words[2].toDouble();
                figures.peakMegabytes = words[3].toDouble();
            } else if (words.first() == "opened" && words.size() == 3) {
                const double seconds = words[2].toDouble();
                if (seconds < 0)
                    std::printf("the %s page opened without the status\n", words[1].constData());
                else
                    (words[1] == "detail" ? figures.detailOpenings : figures.profileOpenings).push_back(seconds);
            }
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(10000);
    return figures;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void setOnline(SimCar& car, bool online)
{
    QMutexLocker lock(&car.mutex);
    car.status.insert(constants::onlineKey(), online ? QStringLiteral("1") : QStringLiteral("0"));
}

// The still variants, each in a process of its own, `rounds` times by turns.
void measureStill(SimCar& car, int rounds, int seconds)
{
    struct Variant {
        QString name;
        const char* title;
        bool online;
        std::vector<double> fps, cpu, memory;
    };
    std::vector<Variant> variants{
        {QStringLiteral("home"), "home page, its animations running", true, {}, {}, {}},
        {QStringLiteral("subpage"), "the detail page over the home page", true, {}, {}, {}},
        {QStringLiteral("subpage"), "the same, the car offline", false, {}, {}, {}},
        {QStringLiteral("profile"), "the profile page over the home page", true, {}, {}, {}},
        {QStringLiteral("ac"), "the A/C page (cabin, A/C off) over it", true, {}, {}, {}},
        {QStringLiteral("rest"), "home page, every animation at rest", false, {}, {}, {}},
        {QStringLiteral("minimised"), "window minimised over the home page", true, {}, {}, {}},
        {QStringLiteral("bare"), "bare window with one text (yardstick)", true, {}, {}, {}},
    };
    // TOVREN_BENCH_STILL_ONLY: the variants of that name alone (such as "subpage").
    const QString only = qEnvironmentVariable("TOVREN_BENCH_STILL_ONLY");
    if (!only.isEmpty())
        std::erase_if(variants, [&only](const Variant& v) { return v.name != only; });
    for (int round = 0; round < rounds; ++round) {
        for (Variant& v : variants) {
            setOnline(car, v.online);
            const Figures f = measure(v.name);
            if (f.framesPerSecond < 0)
                std::printf("%s: no figures in round %d\n", v.title, round + 1);
            v.fps.push_back(f.framesPerSecond);
            v.cpu.push_back(f.cpuPercent);
            v.memory.push_back(f.peakMegabytes);
        }
    }
    std::printf("still window, %d s counted after %d s settling, medians of %d rounds:\n", seconds, kSettleMs / 1000,
                rounds);
    for (const Variant& v : variants)
        std::printf("  %-40s %7.2f frames/s %8.3f %% of one core %8.1f MB peak\n", v.title, median(v.fps),
                    median(v.cpu), median(v.memory));
    std::printf("goals: no frames at rest; a sub-page at most 0.5 %% of one core; the detail page within 1.2 x the "
                "profile page's CPU and 10 MB of its peak memory; the A/C page within 1.2 x the profile page's CPU and "
                "80 MB above the home page's peak memory\n");
}

// Opening the detail page and the profile page by turns, a process a round (an even
// number of them), the page opened first changing from round to round. The first opening of each page in a
// process makes its QML types; the later ones find them made.
void measureOpenings(SimCar& car, int rounds)
{
    setOnline(car, true);
    std::vector<double> detailFirst, profileFirst, detailLater, profileLater;
    // As many processes start with the one page as with the other.
    const int processes = 2 * ((rounds + 1) / 2);
    for (int round = 0; round < processes; ++round) {
        const Figures f = measure(round % 2 == 0 ? QStringLiteral("open-detail") : QStringLiteral("open-profile"));
        const auto sort = [](const std::vector<double>& openings, std::vector<double>& first,
                             std::vector<double>& later) {
            for (std::size_t i = 0; i < openings.size(); ++i)
                (i == 0 ? first : later).push_back(openings[i]);
        };
        sort(f.detailOpenings, detailFirst, detailLater);
        sort(f.profileOpenings, profileFirst, profileLater);
    }
    const auto line = [](const char* title, const std::vector<double>& detail, const std::vector<double>& profile) {
        const double d = median(detail), p = median(profile);
        std::printf("  %-34s detail %7.1f ms  profile %7.1f ms  ratio %.2f  (%zu and %zu openings)\n", title,
                    1000 * d, 1000 * p, p > 0 ? d / p : -1.0, detail.size(), profile.size());
    };
    std::printf("opening a sub-page over the home page, from go to its first frame (with the status), medians of "
                "%d processes:\n",
                processes);
    line("first opening in a process", detailFirst, profileFirst);
    line("later openings", detailLater, profileLater);
    std::printf("goal: the detail page at most 1.5 x the profile page\n");
}

} // namespace

int main(int argc, char* argv[])
{
    const int seconds = envInt("TOVREN_BENCH_STILL_SECONDS", 10);
    if (argc == 3 && std::strcmp(argv[1], "--variant") == 0) {
        const QString variant = QString::fromLatin1(argv[2]);
        return variant == QLatin1String("bare") ? runBare(argc, argv, seconds) : runApp(argc, argv, seconds, variant);
    }

    QCoreApplication app(argc, argv);
    const int rounds = envInt("TOVREN_BENCH_ROUNDS", 3);

    // The fake cloud and a signed-in account, as the app finds them.
    SimFixture fixture;
    SimAccount account;
    SimCar car;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    addModelRoutes(fixture.sim()); // the warm-up downloads the car; the measured runs find it
    addFuelPriceRoutes(fixture.sim());
    saveSession(storetest::demoSession(account, ControlChannel::skyvane), Keychain::Prompt::never);

    measure(QStringLiteral("home")); // warm-up: downloads the model file
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_OPENING_ONLY") == 0)
        measureStill(car, rounds, seconds);
    measureOpenings(car, rounds);
    clearStoredSession(Keychain::Prompt::never);
    return 0;
}
