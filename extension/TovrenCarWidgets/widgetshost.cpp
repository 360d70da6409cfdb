/*
 * Owns the windows of the widget program and keeps the stored placements in step with them. The
 * timeline's entry is copied into one shared WidgetEntry, which every widget window binds, so a
 * single update reaches them all. start() sets up the timeline, activity host and tray; perform()
 * then carries out a command, from this process's start, a later one or the choices window.
 * Adding, removing and moving widgets lead to savePlacements, and when a removal or a hidden panel
 * leaves nothing to show, checkIdle emits idle.
 */
#include "TovrenCarWidgets/widgetshost.h"
#include "TovrenCarWidgets/widgetsmodules.h"
#include "TovrenCarWidgets/widgetwindow.h"

#include "activity/activitywindows.h"
#include "activity/widgetactivityhost.h"
#include "controls/widgetchoices.h"
#include "controls/widgetcontrols.h"
#include "controls/widgettray.h"
#include "widgetdata/widgettimeline.h"
#include "widgets/applauncher.h"
#include "widgets/widgetentry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickView>
#include <QSystemTrayIcon>

namespace {

const QUrl kWidgetView(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/WidgetView.qml"));
const QUrl kControlsPanel(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Controls/ControlsPanel.qml"));
const QUrl kChoicesPanel(QStringLiteral("qrc:/qt/qml/Tovren/Widgets/Controls/ChoicesPanel.qml"));

void bringForward(QWindow* window)
{
    window->show();
    window->raise();
    window->requestActivate();
}

// Positions are only the program's to choose on X11; elsewhere the windows go where
// the compositor puts them.
bool placesWindows()
{
    // With this false, saved positions are not applied and savePlacements stores none.
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace

WidgetsHost::WidgetsHost(QObject* parent)
    : QObject(parent), m_engine(std::make_unique<QQmlEngine>()), m_timeline(std::make_unique<WidgetTimeline>()),
      m_entry(std::make_unique<WidgetEntry>()), m_controls(std::make_unique<WidgetControls>()),
      m_activityHost(std::make_unique<WidgetActivityHost>())
{
    m_engine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    m_entry->setEntry(m_timeline->entry());
    connect(m_timeline.get(), &WidgetTimeline::entryChanged, this, [this] { m_entry->setEntry(m_timeline->entry()); });
    // Each move restarts the single-shot timer, so a drag with many position changes is written
    // once, 500 ms after the last of them.
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(500);
    connect(&m_saveTimer, &QTimer::timeout, this, &WidgetsHost::savePlacements);
}

WidgetsHost::~WidgetsHost()
{
    // Cleared only while it is still this host's, so that another host set since then stays
    // current.
    if (ActivityHost::current() == m_activityHost.get())
        ActivityHost::setCurrent(nullptr);
    // Windows go before the members they use: the activity windows were made with the activity
    // host and the engine, and the widget windows bind m_entry.
    m_activityWindows.reset();
    qDeleteAll(m_windows);
    // Removed ones not yet gone: before the engine they draw with.
    for (const QPointer<WidgetWindow>& window : std::as_const(m_leaving))
        delete window.data();
    m_controlsWindow.reset();
    m_choicesWindow.reset();
}

void WidgetsHost::start()
{
    m_timeline->listen();
    m_timeline->reload();
    ActivityHost::setCurrent(m_activityHost.get());
    m_activityWindows = std::make_unique<ActivityWindows>(m_activityHost.get(), m_engine.get());
    // Looked for once, here. With a tray isShowing() stays true, so idle is not emitted and
    // closing the last window does not end the program; quitRequested is the way out.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = std::make_unique<WidgetTray>(m_controls.get());
        connect(m_tray.get(), &WidgetTray::controlsWindowRequested, this, &WidgetsHost::showControls);
        connect(m_tray.get(), &WidgetTray::openAppRequested, this, [] { AppLauncher::startApp(); });
        connect(m_tray.get(), &WidgetTray::quitRequested, this, &WidgetsHost::quitRequested);
        m_tray->show();
    }
}

void WidgetsHost::perform(const WidgetsCommand& command)
{
    if (command.restores()) {
        restore();
        // Started by hand with nothing to show, where no tray offers anything: what can
        // be shown. At login it stays quiet, and the program ends.
        if (!command.atLogin && !isShowing())
            showChoices();
        return;
    }
    for (const QString& family : command.families)
        addWidget({family, std::nullopt});
    // Saved once after the whole list was added, and without waiting for the move timer.
    if (!command.families.isEmpty())
        savePlacements();
    if (command.controls)
        showControls();
}

bool WidgetsHost::isShowing() const
{
    return !m_windows.isEmpty() || m_tray || (m_controlsWindow && m_controlsWindow->isVisible())
        || (m_choicesWindow && m_choicesWindow->isVisible());
}

QList<WidgetWindow*> WidgetsHost::widgetWindows() const
{
    return m_windows;
}

void WidgetsHost::restore()
{
    // Once: a later start without arguments finds them shown.
    if (m_restored)
        return;
    m_restored = true;
    for (const PlacedWidget& placed : WidgetPlacements::load())
        addWidget(placed);
    // Brings the file and the autostart entry in line with what was really added: if nothing was
    // loaded, the entry is removed.
    savePlacements();
}

void WidgetsHost::addWidget(const PlacedWidget& placed)
{
    // From the first added widget on, the file is written from m_windows. A later restore() would
    // load those same widgets and show each of them twice.
    m_restored = true;
    if (m_windows.size() >= WidgetPlacements::maxWidgets)
        return;
    auto* window = new WidgetWindow(
        m_engine.get(), placed.family, kWidgetView,
        {{QStringLiteral("family"), placed.family}, {QStringLiteral("entry"), QVariant::fromValue(m_entry.get())}});
    // Set before show(), so that the window opens in its place and does not jump there.
    if (placed.position && placesWindows())
        window->setPosition(*placed.position);
    m_windows << window;
    connect(window, &WidgetWindow::removeRequested, this, [this, window] { removeWidget(window); });
    connect(window, &WidgetWindow::moved, &m_saveTimer, qOverload<>(&QTimer::start));
    window->show();
}

void WidgetsHost::removeWidget(WidgetWindow* window)
{
    // A window already taken out is passed over, so a second request for it neither deletes nor
    // saves again.
    if (!m_windows.removeOne(window))
        return;
    window->hide();
    m_leaving << window;
    // The request comes from the window itself, so it must not be deleted inside its own signal.
    // Until the event loop deletes it, m_leaving lets the destructor find it; the QPointer turns
    // null afterwards.
    window->deleteLater();
    savePlacements();
    // Widget windows have no visibleChanged connection to checkIdle as the panels do, so the check
    // is made here.
    checkIdle();
}

void WidgetsHost::savePlacements()
{
    // This write covers a pending move as well, so the waiting one is dropped.
    m_saveTimer.stop();
    QList<PlacedWidget> placed;
    for (WidgetWindow* window : std::as_const(m_windows)) {
        std::optional<QPoint> position;
        if (window->isVisible() && placesWindows())
            position = window->position();
        placed << PlacedWidget{window->family(), position};
    }
    WidgetPlacements::save(placed);
    if (placed.isEmpty())
        WidgetsAutostart::remove();
    else
        WidgetsAutostart::keep(QCoreApplication::applicationFilePath());
}

std::unique_ptr<QQuickView> WidgetsHost::makePanelWindow(const QString& title, const QUrl& content,
                                                         const QVariantMap& properties)
{
    auto window = std::make_unique<QQuickView>(m_engine.get(), nullptr);
    window->setTitle(title);
    window->setResizeMode(QQuickView::SizeViewToRootObject);
    // Must come before setSource(), which creates the root object with these properties.
    window->setInitialProperties(properties);
    window->setSource(content);
    // Hiding a panel may leave nothing to show. The window itself is kept and shown again on the
    // next request.
    connect(window.get(), &QWindow::visibleChanged, this, &WidgetsHost::checkIdle);
    return window;
}

void WidgetsHost::showControls()
{
    if (!m_controlsWindow)
        m_controlsWindow = makePanelWindow(QStringLiteral("车控面板"), kControlsPanel,
                                           {{QStringLiteral("controls"), QVariant::fromValue(m_controls.get())}});
    // Done on each request, since the window and its controls object outlive a closing.
    m_controls->refresh();
    bringForward(m_controlsWindow.get());
}

void WidgetsHost::showChoices()
{
    if (!m_choicesWindow) {
        m_choices = std::make_unique<WidgetChoices>();
        connect(m_choices.get(), &WidgetChoices::chosen, this, [this](const QStringList& arguments) {
            // The parser skips the first argument as the program's name, so an empty one stands in
            // its place: {"--controls"} becomes {"", "--controls"}.
            const ParsedWidgetsCommand chosen = parseWidgetsCommand(QStringList{QString()} + arguments);
            if (chosen.command)
                perform(*chosen.command);
            // Once what was chosen shows, so that the program does not end in between.
            m_choicesWindow->hide();
        });
        m_choicesWindow = makePanelWindow(WidgetChoices::title(), kChoicesPanel,
                                          {{QStringLiteral("choices"), QVariant::fromValue(m_choices.get())}});
    }
    bringForward(m_choicesWindow.get());
}

void WidgetsHost::checkIdle()
{
    if (!isShowing())
        emit idle();
}
