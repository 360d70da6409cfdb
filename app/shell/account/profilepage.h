#pragma once

#include "shell/account/updatechecker.h"

#include "core/sheetentry.h"

#include "store/appstore.h"
#include "store/checkininfo.h"
#include "store/storereader.h"

#include "async/cancellation.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

#include <optional>

// The profile page's texts and actions: the masked account facts, the driver's name
// (a setting), the check-in button and summary, the manual update check with its
// toast and sheet, and the logout. The page binds to it; the store and the update
// checker do the work. Given the shell's navigator, the update sheet is an entry on it
// over the page ("update"), which back and the like close first. Main thread only.
class ProfilePage : public StoreReader {
    Q_OBJECT
    QML_ELEMENT

    // The driver's name as stored (empty by default); the header shows displayName.
    Q_PROPERTY(QString driverName READ driverName WRITE setDriverName NOTIFY driverNameChanged)
    Q_PROPERTY(QString displayName READ displayName NOTIFY driverNameChanged)

    // The account's facts; "-" without a session where the page shows a dash.
    Q_PROPERTY(QString carLine READ carLine NOTIFY accountChanged)
    Q_PROPERTY(QString carName READ carName NOTIFY accountChanged)
    Q_PROPERTY(QString plate READ plate NOTIFY accountChanged)
    Q_PROPERTY(QString maskedVin READ maskedVin NOTIFY accountChanged)
    Q_PROPERTY(QString maskedPhone READ maskedPhone NOTIFY accountChanged)

    // The check-in button's text and symbol (empty while checking: a spinner shows), its
    // colour (signed: success, failed: danger, else neutral), and the line under the
    // header (empty: none).
    Q_PROPERTY(QString checkinLabel READ checkinLabel NOTIFY checkinChanged)
    Q_PROPERTY(QString checkinSymbol READ checkinSymbol NOTIFY checkinChanged)
    Q_PROPERTY(bool checkinSigned READ checkinSigned NOTIFY checkinChanged)
    Q_PROPERTY(bool checkinFailed READ checkinFailed NOTIFY checkinChanged)
    Q_PROPERTY(QString checkinSummary READ checkinSummary NOTIFY checkinChanged)
    Q_PROPERTY(bool checkinSummaryIsFailure READ checkinSummaryIsFailure NOTIFY checkinChanged)

    Q_PROPERTY(QString versionText READ versionText CONSTANT)

    // The toast's text (empty: none) and its generation.
    Q_PROPERTY(QString toast READ toast NOTIFY toastChanged)
    Q_PROPERTY(int toastTick READ toastTick NOTIFY toastChanged)

    // The shell's navigator, where the update sheet opens and closes; none: the sheet's
    // state is the page's own.
    Q_PROPERTY(ShellNavigator* navigator READ navigator WRITE setNavigator NOTIFY navigatorChanged)
    // The update sheet: open while it holds a newer build (and its entry is shown).
    Q_PROPERTY(bool sheetOpen READ sheetOpen NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetNotes READ sheetNotes NOTIFY sheetChanged)
    // The sheet's address may be opened: "去更新" shows.
    Q_PROPERTY(bool canOpenUpdate READ canOpenUpdate NOTIFY sheetChanged)

public:
    // How long a toast shows, from its own start.
    static constexpr int toastHoldMs = 2200;

    explicit ProfilePage(QObject* parent = nullptr);
    ~ProfilePage() override;

    QString driverName() const;
    void setDriverName(const QString& name);
    QString displayName() const;

    QString carLine() const;
    QString carName() const;
    QString plate() const;
    QString maskedVin() const;
    QString maskedPhone() const;

    QString checkinLabel() const;
    QString checkinSymbol() const;
    bool checkinSigned() const { return checkin().phase == CheckinInfo::Phase::Signed; }
    bool checkinFailed() const { return checkin().phase == CheckinInfo::Phase::Failed; }
    QString checkinSummary() const { return summaryOf(checkin()).text; }
    bool checkinSummaryIsFailure() const { return summaryOf(checkin()).failure; }

    QString versionText() const;

    QString toast() const { return m_toast; }
    int toastTick() const { return m_toastTick; }

    ShellNavigator* navigator() const { return m_sheetEntry->navigator(); }
    void setNavigator(ShellNavigator* navigator) { m_sheetEntry->setNavigator(navigator); }
    bool sheetOpen() const { return m_sheet.has_value() && (!navigator() || m_sheetEntry->isOpen()); }
    QString sheetNotes() const { return m_sheet ? m_sheet->notes : QString(); }
    bool canOpenUpdate() const { return m_sheet && isOpenableAddress(m_sheet->url); }
    const std::optional<UpdateChecker::Info>& sheet() const { return m_sheet; }

    // The page appeared: the check-in status is asked for once.
    Q_INVOKABLE void appear();
    // The check-in button: nothing while checking; signed asks for the status again;
    // otherwise checks in.
    Q_INVOKABLE void checkinTapped();
    // The update row: a manual check whose outcome shows as a toast or opens the sheet.
    Q_INVOKABLE void runUpdateCheck();
    // "去更新": closes the sheet and opens its address outside the app.
    Q_INVOKABLE void openUpdate();
    // "暂不更新" and every other dismissal of the sheet.
    Q_INVOKABLE void dismissSheet();
    // The confirmed logout.
    Q_INVOKABLE void logout();
    // Shows a toast for toastHoldMs; a newer toast keeps its full time.
    void showToast(const QString& text);

    // VIN of 9 or more characters: the first 3, eight bullets, the last 4; 1 to 8
    // characters unchanged; empty: "-".
    static QString maskVin(const QString& vin);
    // Exactly 11 characters: the first 3, "****", the last 4; other lengths unchanged;
    // empty: "-".
    static QString maskPhone(const QString& phone);
    struct Summary {
        QString text; // empty: no line
        bool failure = false;
        bool operator==(const Summary&) const = default;
    };
    // A failure's message when there is one; else points and streak, " · " between.
    static Summary summaryOf(const CheckinInfo& checkin);
    // Only an http or https address with a host, read strictly, is opened.
    static bool isOpenableAddress(const QString& text);

signals:
    void driverNameChanged();
    void accountChanged();
    void checkinChanged();
    void toastChanged();
    void sheetChanged();
    void navigatorChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    CheckinInfo checkin() const;
    QCoro::Task<> checkForUpdate();
    QCoro::Task<> holdToast(int tick);
    void setSheet(std::optional<UpdateChecker::Info> info);
    // The sheet's entry opened or closed: closed otherwise than from here (back, a link),
    // the sheet is dismissed.
    void followSheetEntry();

    QString m_toast;
    int m_toastTick = 0;
    std::optional<UpdateChecker::Info> m_sheet;
    SheetEntry* m_sheetEntry;
    CancellationToken m_lifetime;
};
