#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// The control PIN saved in the keychain, and the one way the app reads, saves and
// deletes it: the command gate reads it, the verification that finds it refused and
// logout delete it, the settings page's PIN sheet saves and clears it. Every keychain
// call runs on the keychain's worker, one after another in the order asked, so the
// main thread never waits for the keychain; `saved` publishes what the last of them
// found or left behind: false until the first read, and a read the keychain could not
// answer counts as nothing saved, while a save or removal it refused leaves `saved` as
// it was. Part of AppStore; main thread only.
class StoreSavedPin : public QObject {
    Q_OBJECT

    Q_PROPERTY(bool saved READ isSaved NOTIFY savedChanged)

public:
    bool isSaved() const { return m_saved; }

    // The work starts when called and runs on by itself if nobody awaits it; each ends
    // after `saved` tells what it found or left.
    // The saved PIN; nothing when none is saved or the keychain did not answer.
    QCoro::Task<std::optional<QString>> load();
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
    // Awaits a keychain job; once it answered, `saved` takes what `savedAfter` makes of
    // its result (nothing: unchanged), unless this part is gone.
    template <typename Result>
    QCoro::Task<Result> awaitJob(QFuture<Result> job, std::optional<bool> (*savedAfter)(const Result&));
    void setSaved(bool saved);

    bool m_saved = false;
};
