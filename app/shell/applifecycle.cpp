/*
 * Derives the active or background phase from the window's visibility and starts the work that
 * belongs to each change. A new window and every visibility signal lead to onVisibilityChanged(),
 * which compares the reading with the stored phase.
 */
#include "shell/applifecycle.h"

#include "shell/account/updatechecker.h"

#include <QCoreApplication>

namespace {

BackgroundLauncher& backgroundLauncher()
{
    static BackgroundLauncher launcher = launchInBackground;
    return launcher;
}

} // namespace

AppLifecycle::AppLifecycle(QObject* parent) : StoreReader(parent) { }

bool AppLifecycle::isActiveVisibility(QWindow::Visibility visibility)
{
    return visibility != QWindow::Hidden && visibility != QWindow::Minimized;
}

void AppLifecycle::setBackgroundLauncher(BackgroundLauncher launcher)
{
    // An empty launcher restores the default.
    backgroundLauncher() = launcher ? std::move(launcher) : BackgroundLauncher(launchInBackground);
}

void AppLifecycle::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    if (m_window)
        connect(m_window, &QWindow::visibilityChanged, this, &AppLifecycle::onVisibilityChanged);
    emit windowChanged();
    // Connecting reports nothing by itself, so the current visibility is read at once; a null
    // window counts as background.
    onVisibilityChanged();
}

void AppLifecycle::onVisibilityChanged()
{
    const bool active = m_window && isActiveVisibility(m_window->visibility());
    const bool first = !m_seen;
    m_seen = true;
    if (active == m_active && !first)
        return;
    const bool changed = active != m_active;
    // Set before the signal, so listeners read the new phase.
    m_active = active;
    if (changed)
        emit activeChanged();
    if (active) {
        if (store())
            store()->checkin()->autoCheckin();
        UpdateChecker::shared().checkIfDue();
    } else if (!first) {
        // A first reading that is already inactive schedules nothing.
        scheduleBackgroundRefresh(QCoreApplication::applicationFilePath(), backgroundLauncher());
    }
}
