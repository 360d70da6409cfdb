#pragma once

#include <QList>
#include <QSystemTrayIcon>

#include <memory>

class QAction;
class QMenu;
class WidgetControls;

// The ten car controls in the desktop's tray: the app's icon with a menu of the
// controls in their order (a toggle as a checkable entry labelled for its value and
// checked while it is on, a button as a plain entry, each disabled while its command
// runs), then the controls window, the app and the end of the widgets.
//
// The menu follows the model: its values are read again whenever the menu is about
// to show and whenever the model changes (the model follows the reload signals).
// Choosing a control runs it through the model. Where the desktop has a
// StatusNotifierItem host, Qt exports the icon and its menu over D-Bus; otherwise the
// XEmbed tray shows them. Needs a QApplication.
class WidgetTray : public QSystemTrayIcon {
    Q_OBJECT

public:
    // The menu's entries, in order, by what they do.
    enum class Entry { ControlsWindow, OpenApp, Quit };

    // controls must outlive the tray.
    explicit WidgetTray(WidgetControls* controls, QObject* parent = nullptr);
    ~WidgetTray() override;

    QMenu* menu() const { return m_menu.get(); }
    // The entry of the control in `row`.
    QAction* controlAction(int row) const { return m_controlActions.value(row); }
    QAction* entryAction(Entry entry) const;

signals:
    void openAppRequested();
    void controlsWindowRequested();
    void quitRequested();

private:
    // Brings the entries of the rows to the model's state.
    void syncRows(int first, int last);

    WidgetControls* m_controls;
    std::unique_ptr<QMenu> m_menu;
    QList<QAction*> m_controlActions;
    QAction* m_controlsWindow = nullptr;
    QAction* m_openApp = nullptr;
    QAction* m_quit = nullptr;
};
