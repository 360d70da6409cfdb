/*
 * Builds one menu entry per model row and keeps each entry in step with its row. A chosen entry
 * goes to the model by row number, and the model's changes come back as dataChanged or modelReset,
 * both of which end in syncRows. Entries and rows are matched by position alone, so
 * m_controlActions is filled once, in row order, and keeps that order. The entries after the
 * separator only emit signals for the tray's owner.
 */
#include "controls/widgettray.h"

#include "controls/widgetcontrols.h"

#include <QAction>
#include <QIcon>
#include <QMenu>

namespace {

// The icon the app installs, else the app's own picture.
QIcon appIcon()
{
    return QIcon::fromTheme(QStringLiteral("tovrencar"),
                            QIcon(QStringLiteral(":/qt/qml/Tovren/Widgets/Controls/images/AppIcon.svg")));
}

} // namespace

WidgetTray::WidgetTray(WidgetControls* controls, QObject* parent)
    : QSystemTrayIcon(appIcon(), parent), m_controls(controls), m_menu(std::make_unique<QMenu>())
{
    setToolTip(QStringLiteral("澄途驭控"));
    const int rows = m_controls->rowCount();
    for (int row = 0; row < rows; ++row) {
        QAction* action = m_menu->addAction(QString());
        // Whether an entry can be checked is settled here once, so the static table and the
        // model's rows must share one order.
        action->setCheckable(WidgetControls::all().at(row).isToggle());
        connect(action, &QAction::triggered, this, [this, row] {
            m_controls->trigger(row);
            // A checkable entry flips itself when chosen; it shows the model's value
            // until a reload says otherwise.
            syncRows(row, row);
        });
        m_controlActions << action;
    }
    m_menu->addSeparator();
    m_controlsWindow = m_menu->addAction(QStringLiteral("车控面板"), this, &WidgetTray::controlsWindowRequested);
    m_openApp = m_menu->addAction(QStringLiteral("打开澄途驭控"), this, &WidgetTray::openAppRequested);
    m_quit = m_menu->addAction(QStringLiteral("退出小组件"), this, &WidgetTray::quitRequested);

    // Whatever the refresh changes reaches the entries through the two connections below.
    connect(m_menu.get(), &QMenu::aboutToShow, m_controls, &WidgetControls::refresh);
    connect(m_controls, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                syncRows(topLeft.row(), bottomRight.row());
            });
    connect(m_controls, &QAbstractItemModel::modelReset, this,
            [this] { syncRows(0, int(m_controlActions.size()) - 1); });
    // The entries were added with empty texts and need one pass before any signal arrives.
    syncRows(0, int(m_controlActions.size()) - 1);
    setContextMenu(m_menu.get());
}

// m_menu is destroyed before the QSystemTrayIcon base, so the base has to let go of the menu here.
WidgetTray::~WidgetTray()
{
    // The platform's tray keeps the menu until it is told otherwise.
    setContextMenu(nullptr);
}

QAction* WidgetTray::entryAction(Entry entry) const
{
    switch (entry) {
    case Entry::ControlsWindow:
        return m_controlsWindow;
    case Entry::OpenApp:
        return m_openApp;
    case Entry::Quit:
        return m_quit;
    }
    return nullptr;
}

void WidgetTray::syncRows(int first, int last)
{
    // Rows outside the list are clipped; with no entries, last is -1 and the loop does not run.
    for (int row = qMax(first, 0); row <= last && row < m_controlActions.size(); ++row) {
        QAction* action = m_controlActions.at(row);
        const QModelIndex at = m_controls->index(row);
        action->setText(at.data(WidgetControls::LabelRole).toString());
        // A plain entry stays unchecked even when its value reads true.
        action->setChecked(action->isCheckable() && at.data(WidgetControls::ValueRole).toBool());
        action->setEnabled(!at.data(WidgetControls::RunningRole).toBool());
    }
}
