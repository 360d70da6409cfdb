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
// call runs on the keychain's worker, one after another in the order asked, so the
// main thread never waits for the keychain; `saved` and `unreadable` publish what the
// last of them found or left behind: nothing saved until the first read; a read the
// keychain could not answer (a locked keyring, no Secret Service, no answer in time)
// is unreadable, not "none"; a save or removal it refused leaves both as they were.
// Part of AppStore; main thread only.
class StoreSavedPin : public QObject {
    Q_OBJECT

    // A PIN is saved, as far as the keychain last told.
    Q_PROPERTY(bool saved READ isSaved NOTIFY savedChanged)
    // The keychain could not tell whether one is saved.
    Q_PROPERTY(bool unreadable READ isUnreadable NOTIFY savedChanged)

public:
    // What the keychain told of the PIN: saved, none, or it could not tell.
    enum class Known { saved, none, unreadable };

    bool isSaved() const { return m_known == Known::saved; }
    bool isUnreadable() const { return m_known == Known::unreadable; }

    // The work starts when called and runs on by itself if nobody awaits it; each ends
    // after `saved` tells what it found or left.
    // The saved PIN, or none, or a keychain that could not be read.
    QCoro::Task<Keychain::Read<QString>> load();
    // Reads whether a PIN is saved, without handing it out.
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
    // Awaits a keychain job; once it answered, the state takes what `knownAfter` makes of
    // its result (nothing: unchanged), unless this part is gone.
    template <typename Result>
    QCoro::Task<Result> awaitJob(QFuture<Result> job, std::optional<Known> (*knownAfter)(const Result&));
    void setKnown(Known known);

    Known m_known = Known::none;
};
