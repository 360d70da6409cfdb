#pragma once

#include "store/storereader.h"

#include <QObject>
#include <QQmlEngine>
#include <QString>

#include <QCoroTask>

// The credential sheets: the plate, car-name and map-key sheets' placeholders and notes
// (from the signed-in session and the cloud profile), and the control PIN's sheet, which
// saves and clears the PIN through the store's saved-PIN owner (AppStore::savedPin(),
// which the command gate reads too) and never shows it. The stored texts themselves are
// the `Settings` singleton's, which the sheets write. Without a store nothing is saved.
// Main thread only.
class CredentialSheets : public StoreReader {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings page owns its sheets.")

    // The placeholders and the car-name note, from the signed-in session.
    Q_PROPERTY(QString platePlaceholder READ platePlaceholder NOTIFY sessionTextsChanged)
    Q_PROPERTY(QString carNamePlaceholder READ carNamePlaceholder NOTIFY sessionTextsChanged)
    Q_PROPERTY(QString carNameNote READ carNameNote NOTIFY sessionTextsChanged)
    // The map provider's key console (empty when the profile names none), and the same
    // without its scheme, as the map-key sheet shows it.
    Q_PROPERTY(QString amapConsoleURL READ amapConsoleURL CONSTANT)
    Q_PROPERTY(QString amapConsoleText READ amapConsoleText CONSTANT)

    // A PIN is saved, as the store last found or left it (one the keychain could not
    // hand over is none: the sheet offers to save one).
    Q_PROPERTY(bool pinSaved READ pinSaved NOTIFY pinSavedChanged)
    // What is typed (never stored until 保存), the last message of a PIN action (empty:
    // the standing note shows), and whether a save or clear is running.
    Q_PROPERTY(QString pinInput READ pinInput WRITE setPinInput NOTIFY pinInputChanged)
    Q_PROPERTY(QString pinNote READ pinNote NOTIFY pinNoteChanged)
    Q_PROPERTY(bool pinBusy READ pinBusy NOTIFY pinBusyChanged)
    // The note the sheet shows: the last action's message, else the standing note.
    Q_PROPERTY(QString pinNoteShown READ pinNoteShown NOTIFY pinNoteChanged)

public:
    explicit CredentialSheets(QObject* parent = nullptr);

    QString platePlaceholder() const;
    QString carNamePlaceholder() const;
    QString carNameNote() const;
    QString amapConsoleURL() const;
    QString amapConsoleText() const;
    // The key console's link, handed to the desktop.
    Q_INVOKABLE static void openLink(const QString& address);

    bool pinSaved() const;
    QString pinNoteShown() const;
    QString pinInput() const { return m_pinInput; }
    void setPinInput(const QString& text);
    QString pinNote() const { return m_pinNote; }
    bool pinBusy() const { return m_pinBusy; }
    // Reads whether a PIN is saved; the sheet and the row follow once it answered.
    QCoro::Task<> load();
    // 保存: a well-formed PIN is saved on the owner's keychain lane (a locked keyring asks
    // to be unlocked); the sheet changes when the keychain has answered. Anything else is
    // refused at once with a note.
    Q_INVOKABLE void savePin();
    // 清除: removes the saved PIN on the owner's keychain lane.
    Q_INVOKABLE void clearPin();

    // The texts the PIN sheet shows.
    static QString pinStandingNote();
    static QString pinFormatNote();

signals:
    void sessionTextsChanged();
    void pinSavedChanged();
    void pinInputChanged();
    void pinNoteChanged();
    void pinBusyChanged();

protected:
    void storeSwitched(AppStore* previous, AppStore* next) override;

private:
    // Runs a save or a removal of the PIN, busy meanwhile; when it ends the typed text
    // goes if it succeeded, and the note says how it went.
    void runPinAction(QCoro::Task<bool> action, const QString& done, const QString& failed);
    void setPinNote(const QString& note);
    void setPinBusy(bool busy);

    QString m_pinInput;
    QString m_pinNote;
    bool m_pinBusy = false;
};
