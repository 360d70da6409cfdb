// bench-widgets-reload MODE [ROUNDS]: from the widgets' reload signal on the session bus
// to the swap of the first frame that shows what it brought, ROUNDS times (20 unless
// given) after two rounds to warm up; prints "rounds <ms> <ms> …", and "changed <ms> …",
// the part of each until the change was in place (before the frame). With
// TOVREN_BENCH_PICTURES=DIR it saves the window as the last round left it there, as
// bench-reload-MODE.png.
//   widget  a window showing the large WidgetView bound to a WidgetTimeline that follows
//           the reload signals; each round stores a new snapshot (fresh, so no status is
//           fetched), then sends ReloadAllTimelines, and times the frame after the entry
//           changed.
//   bare    the yardstick: a bare window of the same size whose one text the signal
//           changes.
// Each mode in a process of its own, on storage of its own; exits 2 when the mode is
// not built in.
#include "TovrenCarWidgets/widgetscommand.h"
#include "harness.h"
#include "support/frametimer.h"
#include "support/processrun.h"
#include "widgetreload/widgetreload.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#ifdef TOVREN_BENCH_WIDGETVIEW
#include "cloudcore/sharedstore.h"
#include "defaults/defaults.h"
#include "widgetclient/widgetclienttestsupport.h"
#include "widgetdata/widgettimeline.h"
#include "widgets/widgetentry.h"
#include "widgetsnapshot/widgetsnapshot.h"

#include <QDateTime>
#include <QQmlExtensionPlugin>
#include <QTemporaryDir>

Q_IMPORT_QML_PLUGIN(Tovren_WidgetsPlugin)
Q_IMPORT_QML_PLUGIN(Tovren_ComponentsPlugin)
#endif

namespace {
const QSize kLarge(364, 382);

// The yardstick's window: one text, which the signal changes.
const char* const kBareWindow = R"(
    import QtQuick
    Window {
        id: window
        property string label: "澄途驭控"
        visible: true
        color: "#292732"
        Text {
            anchors.centerIn: parent
            text: window.label
            color: "#F2F2F4"
            font.pixelSize: 26
        }
    }
)";

#ifdef TOVREN_BENCH_WIDGETVIEW
// The widget's window: the large family of the entry.
const char* const kWidgetWindow = R"(
    import QtQuick
    import Tovren.Widgets
    Window {
        id: window
        required property WidgetEntry entry
        visible: true
        color: "#292732"
        WidgetView {
            anchors.centerIn: parent
            family: "large"
            entry: window.entry
        }
    }
)";
#endif
} // namespace

// What a round changes and how it tells that the change is in place.
class Subject {
public:
    virtual ~Subject() = default;
    virtual QQuickWindow* window() const = 0;
    // Readies the round's change before its signal goes out.
    virtual void prepare(int round) { Q_UNUSED(round); }
    // Runs once the change the signal brought is in place (GUI thread).
    std::function<void()> changed;
};

QQuickWindow* createWindow(QQmlEngine& engine, const QByteArray& qml, const QVariantMap& properties)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench/ReloadWindow.qml")));
    QObject* object = component.createWithInitialProperties(properties);
    if (!object)
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
    return qobject_cast<QQuickWindow*>(object);
}

// The yardstick: the signal sets a new text.
class BareSubject : public QObject, public Subject {
    Q_OBJECT

public:
    explicit BareSubject(QQmlEngine& engine)
        : m_window(createWindow(engine, kBareWindow, {{QStringLiteral("width"), kLarge.width()}, {QStringLiteral("height"), kLarge.height()}}))
    {
        QDBusConnection::sessionBus().connect(QString(), QString::fromLatin1(widgetreload::objectPath),
                                              QString::fromLatin1(widgetreload::interfaceName),
                                              QString::fromLatin1(widgetreload::reloadAllTimelinesSignal), this,
                                              SLOT(onReload()));
    }
    ~BareSubject() override { delete m_window; }

    QQuickWindow* window() const override { return m_window; }

private slots:
    void onReload()
    {
        m_window->setProperty("label", QStringLiteral("澄途驭控 %1").arg(++m_count));
        if (changed)
            changed();
    }

private:
    QQuickWindow* m_window;
    int m_count = 0;
};

#ifdef TOVREN_BENCH_WIDGETVIEW
// The widget: each round a new snapshot, stored just now, which the timeline reads from
// storage on the signal without fetching.
class WidgetSubject : public Subject {
public:
    explicit WidgetSubject(QQmlEngine& engine)
    {
        widgetclienttest::useLocalSettings(m_root.path(),
                                           QStringLiteral("bench-widgets-reload-%1").arg(QCoreApplication::applicationPid()));
        prepare(0);
        m_timeline.listen();
        m_window = createWindow(engine, kWidgetWindow,
                                {{QStringLiteral("width"), kLarge.width()},
                                 {QStringLiteral("height"), kLarge.height()},
                                 {QStringLiteral("entry"), QVariant::fromValue(&m_entry)}});
        QObject::connect(&m_timeline, &WidgetTimeline::entryChanged, &m_timeline, [this] {
            m_entry.setEntry(m_timeline.entry());
            if (changed)
                changed();
        });
    }
    ~WidgetSubject() override
    {
        delete m_window;
        sharedKeychainDelete(QString::fromLatin1(kSnapshotKeychainKey), Keychain::Prompt::never);
    }

    QQuickWindow* window() const override { return m_window; }

    void prepare(int round) override
    {
        WidgetSnapshot snapshot;
        snapshot.carName = QStringLiteral("小蓝 %1").arg(round);
        snapshot.plate = QStringLiteral("沪A12345");
        snapshot.oilSurplus = QString::number(20 + round % 60);
        snapshot.mileageSurplus = QString::number(200 + round);
        snapshot.odometer = QString::number(12345 + round);
        snapshot.airState = QStringLiteral("1");
        snapshot.doorLock = QString::number(round % 2);
        snapshot.engineState = QStringLiteral("0");
        snapshot.windowsClosed = true;
        snapshot.online = true;
        snapshot.updatedAt = QDateTime::currentMSecsSinceEpoch() / 1000.0;
        snapshot.write(Defaults::suite(QString::fromLatin1(kAppGroup)), WidgetSnapshot::NoValue::Dash);
    }

private:
    QTemporaryDir m_root;
    WidgetTimeline m_timeline;
    WidgetEntry m_entry;
    QQuickWindow* m_window = nullptr;
};
#endif

int main(int argc, char* argv[])
{
    // The subject draws as the widget program does.
    if (argc > 1 && qstrcmp(argv[1], "widget") == 0)
        chooseWidgetsRenderLoop();
    QGuiApplication app(argc, argv);
    const auto [mode, rounds] = harnessArguments(20);
    QQmlEngine engine;
    prepareHarness(engine);
    std::unique_ptr<Subject> subject;
    if (mode == QLatin1String("bare"))
        subject = std::make_unique<BareSubject>(engine);
#ifdef TOVREN_BENCH_WIDGETVIEW
    else if (mode == QLatin1String("widget"))
        subject = std::make_unique<WidgetSubject>(engine);
#endif
    if (!subject) {
        std::printf("mode %s is not built in\n", qPrintable(mode));
        return 2;
    }
    QQuickWindow* window = subject->window();
    if (!window)
        return 1;
    waitWithEvents(1500); // shown, first frames drawn, the first timeline made

    FirstFrameTimer frame(window);
    std::vector<double> times, changes;
    for (int round = 1; round <= rounds + 2; ++round) {
        subject->prepare(round);
        QEventLoop loop;
        QElapsedTimer clock;
        double seconds = -1;
        double changedAfter = -1;
        subject->changed = [&] {
            changedAfter = clock.nsecsElapsed() / 1e6;
            frame.arm(clock, [&](double s) {
                seconds = s;
                loop.quit();
            });
        };
        QTimer::singleShot(3000, &loop, &QEventLoop::quit);
        clock.start();
        reloadAllWidgetTimelines();
        loop.exec();
        subject->changed = nullptr;
        if (seconds < 0) {
            std::printf("round %d: no frame within 3 s of the signal\n", round);
            return 1;
        }
        if (round > 2) {
            times.push_back(seconds * 1000);
            changes.push_back(changedAfter);
        }
        waitWithEvents(150);
    }
    for (const auto& [name, values] : {std::pair{"rounds", &times}, std::pair{"changed", &changes}}) {
        std::printf("%s", name);
        for (double ms : *values)
            std::printf(" %.3f", ms);
        std::printf("\n");
    }
    if (const QString folder = qEnvironmentVariable("TOVREN_BENCH_PICTURES"); !folder.isEmpty())
        window->grabWindow().save(folder + QStringLiteral("/bench-reload-%1.png").arg(mode));
    return 0;
}

#include "reloadbench.moc"
