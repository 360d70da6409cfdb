#pragma once

#include "keychain/keychain.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// The control PIN saved in the keychain, and the one way the app reads, saves and
// deletes it: the command gate reads it, the verification that finds it refused and
// logout delete it, the settings page's PIN sheet saves and clears it. Every keychain
// call runs on a keychain lane, so the main thread never waits for the keychain: the
// owner's acts on the owner's lane, where they may ask to unlock the keyring, the
// settings page's look on the other, which never asks. `saved` publishes what the last
// of them found or left behind: nothing saved until the first read, and nothing saved
// when the keychain could not be read (the owner then types the PIN, as with none); a
// save or removal it refused leaves it as it was. Part of AppStore; main thread only.
class StoreSavedPin : public QObject {
    Q_OBJECT

    // A PIN is saved, as far as the keychain last told.
    Q_PROPERTY(bool saved READ isSaved NOTIFY savedChanged)

public:
    bool isSaved() const { return m_saved; }

    // The work starts when called and runs on by itself if nobody awaits it; each ends
    // after `saved` tells what it found or left.
    // The saved PIN, for a command: the owner's, so a locked keyring asks.
    QCoro::Task<Keychain::Read<QString>> load();
    // Reads whether a PIN is saved, without handing it out and without asking; a save or
    // removal started meanwhile has the last word.
    QCoro::Task<> refresh();
    // Replaces the saved PIN (its form is the caller's to check); true when the
    // keychain took it.
    QCoro::Task<bool> save(QString pin);
    // Removes the saved PIN; true when none is left.
    QCoro::Task<bool> remove();

signals:
    void savedChanged();

private:
    friend class AppStore;
    explicit StoreSavedPin(QObject* parent);
    void setSaved(bool saved);

    bool m_saved = false;
    // Saves and removals started so far: a look started before one of them is stale.
    quint64 m_writes = 0;
};
