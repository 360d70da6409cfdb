#pragma once

#include "settings/sheetkind.h"

#include "core/notificationpermission.h"
#include "store/storereader.h"

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

// The settings page's state and texts: the rows' and tiles' values, which sheet is
// open, and what the page reads each time it is shown (the saved PIN, the result
// notification switch, the widget selections, the notification permission). The
// settings themselves are the `Settings` singleton's; this only reads them and follows
// their change signals. The keychain is read on its worker: the page keeps drawing
// meanwhile. Main thread only.
class SettingsPage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The open sheet, a SheetKind::Kind; -1 for none.
    Q_PROPERTY(int activeSheet READ activeSheet WRITE setActiveSheet NOTIFY activeSheetChanged)
    Q_PROPERTY(QString activeSheetTitle READ activeSheetTitle NOTIFY activeSheetChanged)

    Q_PROPERTY(bool pinSaved READ pinSaved NOTIFY pinSavedChanged)
    Q_PROPERTY(bool notifyEnabled READ notifyEnabled NOTIFY notifyEnabledChanged)
    Q_PROPERTY(QStringList widgetButtonIDs READ widgetButtonIDs NOTIFY widgetButtonIDsChanged)
    Q_PROPERTY(QStringList widgetDataIDs READ widgetDataIDs NOTIFY widgetDataIDsChanged)
    Q_PROPERTY(NotificationPermission::Status authStatus READ authStatus NOTIFY authStatusChanged)
    // Turns true once the first loading after creation has answered.
    Q_PROPERTY(bool loaded READ loaded NOTIFY loadedChanged)

    // The PIN sheet: what is typed (never stored until 保存), the last message of a PIN
    // action (empty: the standing note shows), and whether a save or clear is running.
    Q_PROPERTY(QString pinInput READ pinInput WRITE setPinInput NOTIFY pinInputChanged)
    Q_PROPERTY(QString pinNote READ pinNote NOTIFY pinNoteChanged)
    Q_PROPERTY(bool pinBusy READ pinBusy NOTIFY pinBusyChanged)

    // The text sheets' placeholders and the car-name note, from the signed-in session.
    Q_PROPERTY(QString platePlaceholder READ platePlaceholder NOTIFY sessionTextsChanged)
    Q_PROPERTY(QString carNamePlaceholder READ carNamePlaceholder NOTIFY sessionTextsChanged)
    Q_PROPERTY(QString carNameNote READ carNameNote NOTIFY sessionTextsChanged)
    // The map provider's key console (empty when the profile names none), and the same
    // without its scheme, as the map-key sheet shows it.
    Q_PROPERTY(QString amapConsoleURL READ amapConsoleURL CONSTANT)
    Q_PROPERTY(QString amapConsoleText READ amapConsoleText CONSTANT)

    // The notification sheet's permission row: the state's text, and its button ("开启"
    // while never asked; "去设置开启" when refused and the desktop's notification settings
    // can be opened; otherwise empty: no button).
    Q_PROPERTY(QString permissionText READ permissionText NOTIFY authStatusChanged)
    Q_PROPERTY(QString permissionAction READ permissionAction NOTIFY authStatusChanged)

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
    // The background is the custom colour.
    Q_PROPERTY(bool backgroundIsCustom READ backgroundIsCustom NOTIFY rowsChanged)

    // The model section's tiles.
    Q_PROPERTY(QString scaleTileValue READ scaleTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString paintTileValue READ paintTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString interiorTileValue READ interiorTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString ambientTileValue READ ambientTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString rimTileValue READ rimTileValue NOTIFY tilesChanged)
    Q_PROPERTY(QString lightTileValue READ lightTileValue NOTIFY tilesChanged)

    // The model-cache sheet: the model's name, its phase (a ModelStore::Phase), the
    // progress of a download (0 to 1) and the phase's text with the expected size.
    Q_PROPERTY(QString modelTitle READ modelTitle CONSTANT)
    Q_PROPERTY(int modelPhase READ modelPhase NOTIFY rowsChanged)
    Q_PROPERTY(double modelProgress READ modelProgress NOTIFY rowsChanged)
    Q_PROPERTY(QString modelPhaseText READ modelPhaseText NOTIFY rowsChanged)

    // The credit of the model in use, as the cloud profile gives it; empty texts are
    // lines the sheet leaves out.
    Q_PROPERTY(QString creditSummary READ creditSummary CONSTANT)
    Q_PROPERTY(QString creditIntro READ creditIntro CONSTANT)
    Q_PROPERTY(QString creditTitle READ creditTitle CONSTANT)
    Q_PROPERTY(QString creditAuthor READ creditAuthor CONSTANT)
    Q_PROPERTY(QString creditSourceText READ creditSourceText CONSTANT)
    Q_PROPERTY(QString creditSourceURL READ creditSourceURL CONSTANT)
    Q_PROPERTY(QString creditLicenseName READ creditLicenseName CONSTANT)
    Q_PROPERTY(QString creditLicenseURL READ creditLicenseURL CONSTANT)
    Q_PROPERTY(QString creditChanges READ creditChanges CONSTANT)

public:
    explicit SettingsPage(QObject* parent = nullptr);
    ~SettingsPage() override;

    int activeSheet() const { return m_activeSheet; }
    // A number that is no kind closes the sheet.
    void setActiveSheet(int kind);
    QString activeSheetTitle() const;
    // Opens the sheet whose kind has this raw value ("pin"); anything else changes
    // nothing.
    Q_INVOKABLE void openSheetNamed(const QVariant& rawValue);

    bool pinSaved() const { return m_pinSaved; }
    bool notifyEnabled() const { return m_notifyEnabled; }
    QStringList widgetButtonIDs() const { return m_widgetButtonIDs; }
    QStringList widgetDataIDs() const { return m_widgetDataIDs; }
    NotificationPermission::Status authStatus() const { return m_authStatus; }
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
    bool backgroundIsCustom() const;

    QString scaleTileValue() const;
    QString paintTileValue() const;
    QString interiorTileValue() const;
    QString ambientTileValue() const;
    QString rimTileValue() const;
    QString lightTileValue() const;
    // The 灯光设置 tile's tap: one light more, after 5 back to 1.
    Q_INVOKABLE void cycleLightCount();

    QString modelTitle() const;
    int modelPhase() const;
    double modelProgress() const;
    QString modelPhaseText() const;
    // 下载 and 重试: starts a download unless one runs. 清除: cancels it and deletes the file.
    Q_INVOKABLE void startModelDownload();
    Q_INVOKABLE void deleteModel();

    QString creditSummary() const;
    QString creditIntro() const;
    QString creditTitle() const;
    QString creditAuthor() const;
    QString creditSourceText() const;
    QString creditSourceURL() const;
    QString creditLicenseName() const;
    QString creditLicenseURL() const;
    QString creditChanges() const;

    // The swatches of a picker sheet (Paint, Interior, Ambient, Rim or Background), in
    // case order: {index: the case, title, color, darkCheck: whether the checkmark on it
    // is drawn dark}. The background's are the sixteen presets.
    Q_INVOKABLE static QVariantList swatches(int kind);
    // The size slider's value at a fraction of its track: 0.85 to 1.25 in steps of 0.05.
    Q_INVOKABLE static double scaleAt(double fraction);
    // The picker's custom colour: a stored hex as a colour, white when it does not read
    // as one. Reading writes nothing.
    Q_INVOKABLE static QColor customColorOf(const QString& hex);
    // An accepted custom colour: stores its hex ("#RRGGBB"), then selects custom.
    Q_INVOKABLE static void acceptCustomColor(const QColor& color);

    // Hands an address to the desktop (openUrlOutside).
    Q_INVOKABLE static void openLink(const QString& address);

    QString pinInput() const { return m_pinInput; }
    void setPinInput(const QString& text);
    QString pinNote() const { return m_pinNote; }
    bool pinBusy() const { return m_pinBusy; }
    // 保存: a well-formed PIN is saved on the keychain's worker; the sheet changes when
    // the keychain has answered. Anything else is refused at once with a note.
    Q_INVOKABLE void savePin();
    // 清除: removes the saved PIN on the keychain's worker.
    Q_INVOKABLE void clearPin();

    QString permissionText() const;
    QString permissionAction() const;
    // The switch: the page shows the new value at once; the suite's Boolean and then
    // the keychain's "1" or "0" are written on the keychain's worker.
    Q_INVOKABLE void setNotifyEnabled(bool on);
    // The permission row's button: asks when never asked, then reads the state again;
    // refused, opens the desktop's notification settings.
    Q_INVOKABLE void permissionButton();

    // The widget sheets. A catalogue as {id, name, icon} in its own order (kind
    // WidgetButtons or WidgetData). A tap on a catalogue row removes the id's first
    // entry, or adds it at the end; a reordering commits the whole list. Either way the
    // page shows the new list at once and saves it on the keychain's worker, one save
    // after another in the order made, so that a drag never waits for the keychain.
    Q_INVOKABLE static QVariantList catalogue(int kind);
    Q_INVOKABLE void toggleWidgetButton(const QString& id);
    Q_INVOKABLE void toggleWidgetData(const QString& id);
    Q_INVOKABLE void commitWidgetButtons(const QStringList& ids);
    Q_INVOKABLE void commitWidgetData(const QStringList& ids);

    // The shortcuts sheet's cards: {id, name, icon, pending}, in order.
    Q_INVOKABLE static QVariantList shortcutCards();

    QString platePlaceholder() const;
    QString carNamePlaceholder() const;
    QString carNameNote() const;
    QString amapConsoleURL() const;
    QString amapConsoleText() const;

    // The texts the PIN sheet shows.
    Q_INVOKABLE static QString pinStandingNote();
    static QString pinFormatNote();

    // Run each time the page is shown: reads the saved PIN, the notification switch and
    // the widget selections on the keychain's worker and takes them when they arrive,
    // then reads the notification permission.
    Q_INVOKABLE void loadOnAppear();
    // Reads the notification permission again.
    Q_INVOKABLE void refreshAuthStatus();

    Q_INVOKABLE static QString sheetTitle(int kind);

signals:
    void activeSheetChanged();
    void pinSavedChanged();
    void notifyEnabledChanged();
    void widgetButtonIDsChanged();
    void widgetDataIDsChanged();
    void authStatusChanged();
    void loadedChanged();
    void rowsChanged();
    void pinInputChanged();
    void pinNoteChanged();
    void pinBusyChanged();
    void sessionTextsChanged();
    void tilesChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;
    void setPinNote(const QString& note);
    void setPinBusy(bool busy);
    void setPinSaved(bool saved);
    void setNotifyEnabledState(bool on);
    void setWidgetButtonIDsState(const QStringList& ids);
    void setWidgetDataIDsState(const QStringList& ids);

private:
    // Reads the saved PIN, the notification switch and the widget selections on the
    // keychain's worker and takes them when they arrive.
    void takeStored();
    // After a save of the switch or a widget selection: one the file did not take is
    // told to the owner (Settings::reportUnsaved()), and the page shows what is stored.
    void afterSave(bool saved);

    int m_activeSheet = -1;
    bool m_pinSaved = false;
    bool m_notifyEnabled = true;
    QStringList m_widgetButtonIDs;
    QStringList m_widgetDataIDs;
    NotificationPermission::Status m_authStatus = NotificationPermission::NotDetermined;
    bool m_loaded = false;
    QString m_pinInput;
    QString m_pinNote;
    bool m_pinBusy = false;
};
