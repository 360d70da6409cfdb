#pragma once

#include "settings/appearancesheets.h"
#include "settings/credentialsheets.h"
#include "settings/modelsheets.h"
#include "settings/notificationsheet.h"
#include "settings/widgetlistsheets.h"

#include "core/shellnavigator.h"
#include "store/storereader.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

// The settings page: its rows' and tiles' values, which of its sheets is open, and
// what it reads each time it is shown. The sheets' own state and actions are their
// families' (appearance, credentials, model, widgetLists, notifications), which the
// page owns and the sheets bind to. Which sheet is open is the shell navigator's: a
// sheet opened from a row is an entry over the settings page, and closing the sheet
// closes the entry. The settings themselves are the `Settings` singleton's; this only
// reads them and follows their change signals. Main thread only.
class SettingsPage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The shell's navigator, where the sheets open and close.
    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    // The open sheet, a SheetKind::Kind, as the navigator's entry names it; -1 for none.
    // Writing it opens a sheet (in place of the one open) or, with -1, closes it.
    Q_PROPERTY(int activeSheet READ activeSheet WRITE setActiveSheet NOTIFY activeSheetChanged)
    Q_PROPERTY(QString activeSheetTitle READ activeSheetTitle NOTIFY activeSheetChanged)
    // Whether the navigator shows the page (with a sheet over it or not). The view
    // stays a while after it has gone (it fades out, and stands until another page
    // replaces it); what it holds for the page alone is given back when this turns false.
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

    Q_PROPERTY(AppearanceSheets* appearance READ appearance CONSTANT)
    Q_PROPERTY(CredentialSheets* credentials READ credentials CONSTANT)
    Q_PROPERTY(ModelSheets* model READ model CONSTANT)
    Q_PROPERTY(WidgetListSheets* widgetLists READ widgetLists CONSTANT)
    Q_PROPERTY(NotificationSheet* notifications READ notifications CONSTANT)

    // Turns true once the first loading after creation has answered.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

    // The twelve rows' values (控制确认 is a switch and has none).
    Q_PROPERTY(QString plateRowValue READ plateRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString carNameRowValue READ carNameRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString pinRowValue READ pinRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString backgroundRowValue READ backgroundRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString amapRowValue READ amapRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString notifyRowValue READ notifyRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString shortcutsRowValue READ shortcutsRowValue CONSTANT)
    Q_PROPERTY(QString widgetButtonsRowValue READ widgetButtonsRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString widgetDataRowValue READ widgetDataRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString carPoseRowValue READ carPoseRowValue NOTIFY rowsChanged)
    Q_PROPERTY(QString modelCacheRowValue READ modelCacheRowValue NOTIFY rowsChanged)

    // The model section's tiles.
    Q_PROPERTY(QString scaleTileValue READ scaleTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString paintTileValue READ paintTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString interiorTileValue READ interiorTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString ambientTileValue READ ambientTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString rimTileValue READ rimTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString lightTileValue READ lightTileValue NOTIFY tilesChanged)

public:
    explicit SettingsPage(QObject* parent = nullptr);
    ~SettingsPage() override;

    ShellNavigator* navigator() const { return m_navigator; }
    void setNavigator(ShellNavigator* navigator);

    int activeSheet() const { return m_shownSheet; }
    // While the navigator shows the settings page: a kind opens its sheet over the
    // page, in place of the sheet open, unless the command PIN sheet lies over the page;
    // a number that is no kind closes the sheet.
    void setActiveSheet(int kind);
    QString activeSheetTitle() const;
    bool shown() const { return m_shown; }
    Q_INVOKABLE static QString sheetTitle(int kind);

    AppearanceSheets* appearance() const { return m_appearance; }
    CredentialSheets* credentials() const { return m_credentials; }
    ModelSheets* model() const { return m_model; }
    WidgetListSheets* widgetLists() const { return m_widgetLists; }
    NotificationSheet* notifications() const { return m_notifications; }

    bool loaded() const { return m_loaded; }

    QString plateRowValue() const;
    QString carNameRowValue() const;
    QString pinRowValue() const;
    QString backgroundRowValue() const;
    QString amapRowValue() const;
    QString notifyRowValue() const;
    QString shortcutsRowValue() const;
    QString widgetButtonsRowValue() const;
    QString widgetDataRowValue() const;
    QString carPoseRowValue() const;
    QString modelCacheRowValue() const;

    QString scaleTileValue() const;
    QString paintTileValue() const;
    QString interiorTileValue() const;
    QString ambientTileValue() const;
    QString rimTileValue() const;
    QString lightTileValue() const;
    // The 灯光设置 tile's tap: one light more, after 5 back to 1.
    Q_INVOKABLE void cycleLightCount();

    // Run each time the page is shown: reads the saved PIN, the notification switch and
    // the widget selections on the keychain's background lane, never asking to unlock the
    // keyring, and takes them when they arrive,
    // then reads the notification permission.
    Q_INVOKABLE void loadOnAppear();
    // Reads the notification permission again.
    Q_INVOKABLE void refreshAuthStatus();

signals:
    void navigatorChanged();
    void activeSheetChanged();
    void shownChanged();
    void loadedChanged();
    void rowsChanged();
    void tilesChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    // Takes the sheet the navigator's entry over the page names, and whether it shows
    // the page.
    void followNavigator();
    // One of the loads of loadOnAppear() answered.
    void loadAnswered();

    QPointer<ShellNavigator> m_navigator;
    // The kind last read from the navigator, to tell when it changes.
    int m_shownSheet = -1;
    bool m_shown = false;
    AppearanceSheets* m_appearance;
    CredentialSheets* m_credentials;
    ModelSheets* m_model;
    WidgetListSheets* m_widgetLists;
    NotificationSheet* m_notifications;
    int m_loadsWaiting = 0;
    bool m_loaded = false;
};
