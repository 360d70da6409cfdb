// Measures the location and trips pages in the app's own window (Main.qml with every
// module, signed in to the fake cloud, 390 × 844, the display's software rasteriser:
// Mesa's llvmpipe under Xvfb), each variant in a process of its own (this program with
// "--variant NAME ..."):
//   map-frames  the location page's map panned to the east by a few pixels a frame over
//               the fake cloud's generated tiles, every frame drawn at once: the mean
//               time from one frame to the next;
//   page-frames the same page drawn again every frame without moving, for comparison;
//   tiles       the yardstick: a bare Qt Quick window of the same size drawing the same
//               tiles as `Image`s at the same place, the same zoom and size, moved the
//               same way;
//   map-memory  the map panned a tile at a time, each step once its tiles have come,
//               until 400 tiles past the first screen have been decoded: resident
//               memory after the first screen and at the end, the decoded tiles' bytes
//               and the disk cache's size, beside their caps;
//   sheet       the trip sheet opened by turns on a trip of 5,000 track points and on
//               one of 2: the time from the tap's call to the first frame that shows it;
//               the first sheet of a process apart from the later ones.
// Runs inside scripts/session.sh (a display, a session bus and a keyring).
#include "core/shellpage.h"
#include "location/tripspage.h"
#include "map/mapgeometry.h"
#include "map/mapview.h"
#include "map/tileloader.h"
#include "shell/appmodules.h"
#include "support/appwindow.h"
#include "support/processrun.h"

#include "cloudcore/constants.h"
#include "cloudsim/accountroutes.h"
#include "cloudsim/maproutes.h"
#include "cloudsim/simfixture.h"
#include "cloudsim/skyvaneroutes.h"
#include "store/appstore.h"
#include "store/storetestsupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Pixels the view moves to the east each frame while panning.
constexpr double kPanPerFrame = 6;
// Tiles decoded past the first screen before the memory is read.
constexpr int kMemoryTiles = 400;
constexpr int kLongTrack = 5000;

int envInt(const char* name, int fallback)
{
    const int value = qEnvironmentVariableIntValue(name);
    return value > 0 ? value : fallback;
}

// Calls `ready` once `condition` holds, checked every 50 ms; a message and the end of the
// program after two minutes without.
void when(QObject* context, std::function<bool()> condition, std::function<void()> ready, const char* what)
{
    auto* timer = new QTimer(context);
    auto* waited = new QElapsedTimer;
    waited->start();
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        if (waited->elapsed() > 120000) {
            std::printf("failed: %s\n", what);
            std::fflush(stdout);
            QCoreApplication::exit(1);
        } else if (!condition()) {
            return;
        } else {
            ready();
        }
        timer->deleteLater();
        delete waited;
    });
    timer->start(50);
}

// Counts the frames drawn over `seconds` from now while `eachFrame` runs after each of
// them, prints "frames <mean ms>" and ends the program.
void frameTimeAndQuit(QQuickWindow* window, int seconds, std::function<void()> eachFrame)
{
    auto* frames = new int(0);
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [frames, eachFrame] {
        ++*frames;
        eachFrame();
    });
    auto* clock = new QElapsedTimer;
    clock->start();
    eachFrame();
    QTimer::singleShot(seconds * 1000, window, [frames, clock] {
        std::printf("frames %.3f\n", *frames > 0 ? clock->nsecsElapsed() / 1e6 / *frames : -1.0);
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

// Where the location page's map shows its tiles, for the yardstick to draw them alike.
struct TileLayout {
    QRectF area; // the map in window points
    int z = 0;
    double tilePixels = 0; // a tile's side on screen
    int column = 0, row = 0; // the tile at the map's top left corner
    double offsetX = 0, offsetY = 0; // where that tile's corner lies, from the map's

    QStringList arguments() const
    {
        QStringList list;
        for (double v : {area.x(), area.y(), area.width(), area.height(), double(z), tilePixels, double(column),
                         double(row), offsetX, offsetY})
            list << QString::number(v, 'g', 17);
        return list;
    }
    static TileLayout of(const MapView& map)
    {
        TileLayout layout;
        layout.area = map.mapRectToScene(QRectF(0, 0, map.width(), map.height()));
        const double scale = map.pointsPerPixel();
        layout.z = MapGeometry::tileZoom(scale);
        const double tileSize = MapGeometry::worldSize / double(1 << layout.z);
        layout.tilePixels = tileSize / scale;
        const QRectF visible = map.visibleMapRect();
        layout.column = int(std::floor(visible.left() / tileSize));
        layout.row = int(std::floor(visible.top() / tileSize));
        layout.offsetX = (layout.column * tileSize - visible.left()) / scale;
        layout.offsetY = (layout.row * tileSize - visible.top()) / scale;
        return layout;
    }
};

// The location page's map once its first screen of tiles has come.
void openMap(BenchAppWindow& app, std::function<void(MapView&)> ready)
{
    when(
        app.window(), [&app] { return app.store().status().hasData() && app.item(QStringLiteral("pageLayer")); },
        [&app, ready] {
            app.go(ShellPage::Location);
            auto* settled = new QElapsedTimer;
            when(
                app.window(),
                [&app, settled] {
                    auto* map = qobject_cast<MapView*>(app.item(QStringLiteral("liveMap")));
                    const bool loaded = map && map->tiles().decodedBytes() > 0 && map->tiles().inFlight() == 0;
                    if (!loaded)
                        settled->invalidate();
                    else if (!settled->isValid())
                        settled->start();
                    // The page's framing and fade ended, nothing more on its way.
                    return loaded && settled->elapsed() > 1500;
                },
                [&app, ready, settled] {
                    delete settled;
                    ready(*qobject_cast<MapView*>(app.item(QStringLiteral("liveMap"))));
                },
                "no map tiles");
        },
        "no status");
}

// The page panned, or with `still` drawn again every frame as it stands (what its
// frame costs without the map's moving).
int runMapFrames(BenchAppWindow& app, int seconds, bool still)
{
    openMap(app, [&app, seconds, still](MapView& map) {
        std::printf("layout %s\n", qPrintable(TileLayout::of(map).arguments().join(u' ')));
        QQuickWindow* window = app.window();
        frameTimeAndQuit(window, seconds, [&map, window, still] {
            if (still)
                window->update();
            else
                map.panBy(QPointF(-kPanPerFrame, 0));
        });
    });
    return QGuiApplication::exec();
}

qint64 folderBytes(const QString& path)
{
    qint64 bytes = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

int runMapMemory(BenchAppWindow& app)
{
    openMap(app, [&app](MapView& map) {
        const double first = residentMegabytes();
        auto* decoded = new int(0);
        QObject::connect(&map.tiles(), &TileLoader::tileReady, &map, [decoded] { ++*decoded; });
        auto* drawn = new bool(true); // the first screen is on it
        QObject::connect(app.window(), &QQuickWindow::frameSwapped, &map, [drawn] { *drawn = true; });
        // A step a tile to the east once the last step's tiles have come and been drawn.
        auto* stepper = new QTimer(&map);
        const double tilePixels = TileLayout::of(map).tilePixels;
        QObject::connect(stepper, &QTimer::timeout, &map, [&map, stepper, decoded, drawn, first, tilePixels] {
            if (map.tiles().inFlight() > 0 || !*drawn)
                return;
            if (*decoded < kMemoryTiles) {
                *drawn = false;
                map.panBy(QPointF(-tilePixels, 0));
                return;
            }
            stepper->stop();
            QTimer::singleShot(1000, &map, [&map, decoded, first] {
                std::printf("memory %.1f %.1f %.1f %.1f %.2f %.1f %d\n", first, residentMegabytes(),
                            map.tiles().decodedBytes() / 1048576.0, TileLoader::defaultDecodedBytes / 1048576.0,
                            folderBytes(TileLoader::defaultDiskCacheDirectory()) / 1048576.0,
                            TileLoader::defaultDiskBytes / 1048576.0, *decoded);
                std::fflush(stdout);
                QCoreApplication::quit();
            });
        });
        stepper->start(10);
    });
    return QGuiApplication::exec();
}

// Opens the trip sheet on the trips' rows by turns, `count` times each, the row given
// first: "sheet <track points> <seconds to its first frame>" for each, closed between.
void openSheets(TripsPage& page, FirstFrameTimer& timer, int first, int count, int opening = 0)
{
    if (opening == 2 * count) {
        QCoreApplication::quit();
        return;
    }
    const int row = opening % 2 == 0 ? first : 1 - first;
    const qsizetype points = page.tripList()->trips().at(row).points.size();
    auto* made = new double(0);
    timer.arm([&page, &timer, first, count, opening, points, made](double seconds) {
        std::printf("sheet %lld %.4f %.4f\n", static_cast<long long>(points), page.tripOpen() ? seconds : -1.0,
                    *made);
        delete made;
        std::fflush(stdout);
        QTimer::singleShot(1500, &page, [&page, &timer, first, count, opening] {
            page.closeTrip();
            QTimer::singleShot(1500, &page, [&page, &timer, first, count, opening] {
                openSheets(page, timer, first, count, opening + 1);
            });
        });
    });
    QElapsedTimer clock;
    clock.start();
    page.openTrip(row);
    *made = clock.nsecsElapsed() / 1e9;
}

int runSheets(BenchAppWindow& app, int first)
{
    auto trips = [&app]() -> TripsPage* {
        QQuickItem* view = app.item(QStringLiteral("tripsView"));
        return view ? view->findChild<TripsPage*>(QStringLiteral("tripsModel")) : nullptr;
    };
    when(
        app.window(), [&app] { return app.store().status().hasData() && app.item(QStringLiteral("pageLayer")); },
        [&app, trips, first] {
            app.go(ShellPage::Trips);
            when(
                app.window(), [trips] { return trips() && trips()->tripList()->rowCount() == 2; },
                [&app, trips, first] {
                    auto* timer = new FirstFrameTimer(app.window());
                    QTimer::singleShot(2000, app.window(), [trips, timer, first] {
                        openSheets(*trips(), *timer, first, envInt("TOVREN_BENCH_OPENINGS", 4));
                    });
                },
                "no trips");
        },
        "no status");
    return QGuiApplication::exec();
}

// The yardstick: the tiles of `layout` as Images in a bare window, moved as the map.
int runTiles(int argc, char* argv[], const QStringList& arguments, int seconds)
{
    QGuiApplication app(argc, argv);
    QList<double> v;
    for (const QString& a : arguments)
        v << a.toDouble();
    if (v.size() != 10)
        return 1;
    const double tilePixels = v[5];
    const int columns = int(std::ceil(v[2] / tilePixels)) + 2;
    const int rows = int(std::ceil((v[3] - v[9]) / tilePixels)) + 1;
    QString urlTemplate = constants::mapTileTemplate();
    urlTemplate.replace(QLatin1String("{z}"), QString::number(int(v[4])));
    const QString qml = QStringLiteral(R"(import QtQuick
Window {
    id: root
    width: 390; height: 844; visible: true; color: "#F2F2F7"
    property real pan: 0
    Item {
        id: area
        x: %1; y: %2; width: %3; height: %4; clip: true
        readonly property real shift: root.pan - (%9)
        readonly property int firstColumn: Math.floor(shift / %5)
        Rectangle { anchors.fill: parent; color: "#E4E4E2" }
        Repeater {
            model: %11 * %12
            Image {
                required property int index
                readonly property int column: area.firstColumn + index %% %11
                readonly property int row: Math.floor(index / %11)
                x: column * %5 - area.shift
                y: (%10) + row * %5
                width: %5; height: %5
                asynchronous: true
                source: "%6".replace("{x}", %7 + column).replace("{y}", %8 + row)
            }
        }
    }
})")
                            .replace(QLatin1String("%%"), QLatin1String("%"))
                            .replace(QLatin1String("%11"), QString::number(columns))
                            .replace(QLatin1String("%12"), QString::number(rows))
                            .replace(QLatin1String("%10"), arguments[9])
                            .replace(QLatin1String("%1"), arguments[0])
                            .replace(QLatin1String("%2"), arguments[1])
                            .replace(QLatin1String("%3"), arguments[2])
                            .replace(QLatin1String("%4"), arguments[3])
                            .replace(QLatin1String("%5"), arguments[5])
                            .replace(QLatin1String("%6"), urlTemplate)
                            .replace(QLatin1String("%7"), arguments[6])
                            .replace(QLatin1String("%8"), arguments[7])
                            .replace(QLatin1String("%9"), arguments[8]);
    QQmlApplicationEngine engine;
    engine.loadData(qml.toUtf8());
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    // The first screen's tiles, then the pan.
    QTimer::singleShot(3000, window, [window, seconds] {
        frameTimeAndQuit(window, seconds,
                         [window] { window->setProperty("pan", window->property("pan").toDouble() + kPanPerFrame); });
    });
    return QGuiApplication::exec();
}

int runVariant(int argc, char* argv[], const QStringList& arguments)
{
    const int seconds = envInt("TOVREN_BENCH_PAN_SECONDS", 10);
    const QString variant = arguments.value(0);
    if (variant == QLatin1String("tiles"))
        return runTiles(argc, argv, arguments.mid(1), seconds);
    QGuiApplication app(argc, argv);
    QGuiApplication::setFont(QFont(QStringLiteral("Noto Sans CJK SC")));
    BenchAppWindow appWindow;
    if (!appWindow.window())
        return 1;
    if (variant == QLatin1String("map-frames") || variant == QLatin1String("page-frames"))
        return runMapFrames(appWindow, seconds, variant == QLatin1String("page-frames"));
    if (variant == QLatin1String("map-memory"))
        return runMapMemory(appWindow);
    if (variant == QLatin1String("sheet"))
        return runSheets(appWindow, arguments.value(1).toInt());
    return 1;
}

// Runs a variant and answers its output's lines as words.
std::vector<QList<QByteArray>> run(const QStringList& arguments)
{
    QProcess process;
    if (qEnvironmentVariableIntValue("TOVREN_BENCH_STDERR") == 0)
        process.setStandardErrorFile(QProcess::nullDevice());
    else
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--variant")} + arguments);
    std::vector<QList<QByteArray>> lines;
    while (process.waitForReadyRead(300000) || process.canReadLine()) {
        while (process.canReadLine()) {
            lines.push_back(process.readLine().trimmed().split(' '));
            if (lines.back().first() == "failed")
                std::printf("%s: %s\n", qPrintable(arguments.first()), lines.back().join(' ').constData());
        }
        if (process.state() == QProcess::NotRunning)
            break;
    }
    process.waitForFinished(10000);
    return lines;
}

QJsonObject trip(const QString& id, const QString& start, const QString& end, int points)
{
    using namespace constants;
    QJsonArray track;
    // A winding way north-east through the city, about 10 m between points.
    for (int i = 0; i < points; ++i) {
        const double t = points > 1 ? double(i) / (points - 1) : 0;
        track.append(QJsonObject{
            {latitudeKey(), QString::number(31.20 + 0.06 * t + 0.004 * std::sin(t * 40), 'f', 6)},
            {longitudeKey(), QString::number(121.44 + 0.05 * t + 0.004 * std::cos(t * 31), 'f', 6)}});
    }
    return QJsonObject{{tripIdKey(), id},          {tripStartKey(), start}, {tripEndKey(), end},
                       {tripMileageKey(), "12.4"}, {tripFuelKey(), "1.05"}, {tripAvgSpeedKey(), "36"},
                       {tripMaxSpeedKey(), "72"},  {tripPointsKey(), track}};
}

void measurePan(int rounds)
{
    std::vector<double> map, tiles, still;
    for (int round = 0; round < rounds; ++round) {
        for (const QList<QByteArray>& words : run({QStringLiteral("page-frames")}))
            if (words.first() == "frames" && words.size() == 2)
                still.push_back(words[1].toDouble());
        QStringList layout;
        for (const QList<QByteArray>& words : run({QStringLiteral("map-frames")})) {
            if (words.first() == "layout")
                for (const QByteArray& w : words.mid(1))
                    layout << QString::fromLatin1(w);
            else if (words.first() == "frames" && words.size() == 2)
                map.push_back(words[1].toDouble());
        }
        if (layout.size() != 10)
            continue;
        for (const QList<QByteArray>& words : run(QStringList{QStringLiteral("tiles")} + layout))
            if (words.first() == "frames" && words.size() == 2)
                tiles.push_back(words[1].toDouble());
    }
    const double m = median(map), t = median(tiles);
    std::printf("panning, %g px a frame, medians of %zu and %zu runs: location page %.2f ms a frame, bare window of "
                "Images %.2f ms, ratio %.2f (goal at most 1.3)\n",
                kPanPerFrame, map.size(), tiles.size(), m, t, t > 0 ? m / t : -1.0);
    std::printf("  the location page drawn again every frame without moving: %.2f ms a frame (%zu runs)\n",
                median(still), still.size());
}

void measureMemory()
{
    for (const QList<QByteArray>& words : run({QStringLiteral("map-memory")})) {
        if (words.first() != "memory" || words.size() != 8)
            continue;
        const double first = words[1].toDouble(), last = words[2].toDouble();
        std::printf("memory, %s tiles decoded past the first screen: resident %.1f MB after the first screen, %.1f MB "
                    "after the pan, +%.1f MB (goal at most the decoded cap %s MB + 10 MB); decoded tiles %s MB; disk "
                    "cache %s MB of its %s MB cap\n",
                    words[7].constData(), first, last, last - first, words[4].constData(), words[3].constData(),
                    words[5].constData(), words[6].constData());
    }
}

// The sheet opened on the long and the short trip by turns, a process a round, the trip
// opened first changing from round to round, after a warm-up. The first sheet of a
// process (whichever trip it shows) is kept apart: it alone pays for loading what
// llvmpipe draws a sheet with from Mesa's shader cache.
void measureSheets(int rounds)
{
    // [long, short][first sheet of its process, later]: the times to the first frame,
    // and of the tap's own call.
    std::vector<double> shown[2][2], made[2][2];
    // A warm-up: the run's cache folder starts empty, and the first process to draw a
    // sheet fills Mesa's shader cache in it (a first sheet then takes about 200 ms,
    // whichever trip it shows), as a first start after an install.
    run({QStringLiteral("sheet"), QStringLiteral("0")});
    for (int round = 0; round < rounds; ++round) {
        int later = 0;
        for (const QList<QByteArray>& words : run({QStringLiteral("sheet"), QString::number(round % 2)})) {
            if (words.first() != "sheet" || words.size() != 4)
                continue;
            if (qEnvironmentVariableIntValue("TOVREN_BENCH_STDERR") != 0)
                std::printf("  round %d: %s\n", round + 1, words.join(' ').constData());
            const double seconds = words[2].toDouble();
            if (seconds < 0) {
                std::printf("a sheet did not open\n");
                continue;
            }
            const int trip = words[1].toInt() == kLongTrack ? 0 : 1;
            shown[trip][later].push_back(seconds);
            made[trip][later].push_back(words[3].toDouble());
            later = 1;
        }
    }
    std::printf("trip sheet, from the tap to its first frame (of which the tap's own call, the sheet's bindings), "
                "medians over %d processes:\n",
                rounds);
    for (int later = 0; later < 2; ++later) {
        const double l = median(shown[0][later]), s = median(shown[1][later]);
        std::printf("  %-24s %d points %7.1f ms (%.1f ms), 2 points %7.1f ms (%.1f ms), ratio %.2f (%zu and %zu "
                    "openings)\n",
                    later ? "later sheets" : "first sheet of a process", kLongTrack, 1000 * l,
                    1000 * median(made[0][later]), 1000 * s, 1000 * median(made[1][later]), s > 0 ? l / s : -1.0,
                    shown[0][later].size(), shown[1][later].size());
    }
    std::printf("goal: the long track at most 1.5 x the short one\n");
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "--variant") == 0) {
        QStringList arguments;
        for (int i = 2; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        return runVariant(argc, argv, arguments);
    }

    QCoreApplication app(argc, argv);
    const int rounds = envInt("TOVREN_BENCH_ROUNDS", 4);
    // A cache folder of this run's own: the disk cache starts empty.
    QTemporaryDir cache;
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache.path()));

    // The fake cloud with its tiles, a signed-in account, and today's two trips.
    SimFixture fixture;
    SimAccount account;
    SimCar car;
    addAccountRoutes(fixture.sim(), account);
    addSkyvaneRoutes(fixture.sim(), account, car);
    addMapRoutes(fixture.sim());
    const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
    {
        QMutexLocker lock(&car.mutex);
        car.tripsByDay.insert(today, QJsonArray{trip(QStringLiteral("long"), today + " 08:03:00",
                                                     today + " 08:47:10", kLongTrack),
                                                trip(QStringLiteral("short"), today + " 18:00:00",
                                                     today + " 18:20:00", 2)});
    }
    saveSession(storetest::demoSession(account, ControlChannel::skyvane), Keychain::Prompt::never);

    const QByteArray only = qgetenv("TOVREN_BENCH_ONLY");
    if (only.isEmpty() || only == "pan")
        measurePan(rounds);
    if (only.isEmpty() || only == "memory")
        measureMemory();
    if (only.isEmpty() || only == "sheet")
        measureSheets(rounds);
    clearStoredSession(Keychain::Prompt::never);
    return 0;
}
