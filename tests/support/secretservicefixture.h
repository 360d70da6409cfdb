#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

// A Secret Service in a chosen state, on a session bus of the fixture's own that has
// no service files, so that nothing is started on demand:
//   working  an unlocked gnome-keyring;
//   none     the bus alone: nobody answers for the Secret Service;
//   locked   gnome-keyring with a login keyring that stays locked, with no prompter
//            to unlock it; it holds one item with the attributes of lockedItem (names
//            and values in turn), or a probe of the fixture's own;
//   frozen   an unlocked gnome-keyring stopped with SIGSTOP;
//   standIn  the stand-in Secret Service (support/secretstandin), unlocked: its faults
//            are the test's to set and its calls the test's to read (below);
//   standInLocked  the stand-in with its one collection locked, holding one item with
//            the attributes of lockedItem, or a probe of the fixture's own;
//   prompting  an unlocked gnome-keyring (password kPassword) whose prompts go to gcr's
//            prompter on the test's display ($DISPLAY): the test locks it
//            (lockCollections) and answers the prompt as the owner would, by typing
//            into it.
// Child processes given environment() use it; everything ends with the fixture.
class SecretServiceFixture {
public:
    enum class State { working, none, locked, frozen, standIn, standInLocked, prompting };

    // The keyring's password in the states made with gnome-keyring.
    static constexpr char kPassword[] = "tovren-test";

    explicit SecretServiceFixture(State state, const QStringList& lockedItem = {});
    // One whose bus this process's own keychain calls use from now on: made before the
    // process's first keychain call, since libsecret keeps the bus it took first.
    static std::unique_ptr<SecretServiceFixture> forThisProcess(State state);
    ~SecretServiceFixture();
    SecretServiceFixture(const SecretServiceFixture&) = delete;
    SecretServiceFixture& operator=(const SecretServiceFixture&) = delete;

    // False when the state could not be set up (the reason is in error()).
    bool ready() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }
    QString busAddress() const { return m_busAddress; }
    // This process's environment with the session bus replaced by the fixture's.
    QProcessEnvironment environment() const;
    // Stops a running Secret Service (SIGSTOP) from now on.
    void freeze();
    // Ends the Secret Service, as a crash or a logout would; start() brings it back
    // with the keyrings (the stand-in: the items) it kept, unlocked, without faults.
    void stop();
    bool start();
    // The Secret Service's process, 0 when none runs: a child program given it can stop
    // the service itself at the moment it chooses.
    qint64 servicePid() const;
    // The process is there and has not ended (neither exited nor aborted), whatever
    // this process has seen of it.
    bool serviceAlive() const;
    // Ends the Secret Service at once (SIGKILL), as a crash would.
    void kill();

    // The prompter (state prompting): it ends by itself after a while without prompts,
    // so the test starts it before the act that asks; true once it is on the bus.
    bool startPrompter();
    // Whether a window of the prompter shows, and typing into it as the owner: the text
    // and Enter.
    bool promptShown() const;
    bool typeIntoPrompt(const QString& text) const;
    // The owner's Cancel: Escape in the prompt.
    bool cancelPrompt() const;
    // Stores an item in the default collection of a running, unlocked service: its
    // attributes (names and values in turn) and its secret.
    bool storeItem(const QStringList& attributes, const QByteArray& secret);
    // Locks every collection with the Secret Service's Lock, as a screen lock or the
    // owner's keyring applet does; with no prompter nothing unlocks them again.
    bool lockCollections();

    // The stand-in's controls; each answers false (or nothing) in the other states, and
    // true once the stand-in has taken the change.
    //
    // What a call of the Secret Service member `method` (OpenSession, SearchItems,
    // GetSecrets, GetSecret, Unlock, CreateItem, Delete, Prompt, Dismiss, ReadAlias,
    // GetAll, ...) gets from now on: "" its answer, "hang" none ever, "exit" the service
    // ends as the call arrives, "error" org.freedesktop.DBus.Error.Failed. "prompt", for
    // CreateItem and Delete: while the collection is locked they answer with a prompt;
    // without it they refuse with IsLocked, as gnome-keyring does.
    bool setFault(const QString& method, const QString& action);
    // What a prompt does when it is shown: "dismiss" (as when nobody is there to
    // unlock), "accept" (unlocks, then does what waited for it), "hang" (never
    // completes, nor answers Dismiss), "exit" (the service ends without answering).
    bool setPromptAnswer(const QString& answer);
    // Answers the prompts shown and not answered yet: "accept" or "dismiss".
    bool answerPrompts(const QString& answer);
    // Without a default collection (nothing stored yet): one is made, through a prompt,
    // when a program asks for it.
    bool setNoDefault(bool none);
    bool setLocked(bool locked);
    // The same two from a child program given environment(), on its own session bus:
    // locks the stand-in's collection with prompts that do `answer` from now on.
    static bool lockStandInFromHere(const QString& answer);
    // Answers its prompts shown so far, and the members it was called on, from here too.
    static bool answerStandInPromptsFromHere(const QString& answer);
    static QStringList standInCallsFromHere();
    // The Secret Service members the stand-in was called on, in order, since it started
    // or since clearCalls().
    QStringList calls() const;
    // The same, each with the accounts of the items the call named: "SearchItems
    // control-pin", "CreateItem widget.snapshot.v1", "GetSecrets tovren.session.v1".
    QStringList callLog() const;
    bool clearCalls();

    // An item as the stand-in keeps it.
    struct StoredItem {
        QMap<QString, QString> attributes;
        QString label;
        QByteArray secret;
        bool operator==(const StoredItem&) const = default;
    };
    // The stand-in's items, in the order they were added, read from the file it keeps
    // them in; none in the other states.
    QList<StoredItem> storedItems() const;
    // Those whose attribute "scope" is `scope`.
    QList<StoredItem> storedItems(const QString& scope) const;

private:
    bool startBus();
    bool waitForName(const QString& name, bool owned) const;
    // What dbus-send prints of the answer to a call on the fixture's bus; `answered`
    // tells whether the call was answered without an error.
    QString busSend(const QStringList& arguments, bool* answered = nullptr) const;
    // A call of the stand-in's control interface, and what dbus-send prints of its answer.
    QString standInSend(const QString& member, const QStringList& arguments, bool* answered) const;
    QStringList standInStrings(const QString& member) const;
    // What xdotool does on the test's display; whether it succeeded.
    bool xdotool(const QStringList& arguments) const;
    bool startKeyring(const QByteArray& password);
    bool startStandIn(bool locked);
    bool writeStandInItem(const QStringList& attributes, const QByteArray& secret);
    QString standInState() const;
    void stopService();

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;
    std::unique_ptr<QProcess> m_service;
    std::unique_ptr<QProcess> m_prompter;
    bool m_standIn = false;
    QString m_error;
};

// Runs this test program again with `arguments` in `environment` and answers its exit
// code; -1 when it did not end normally within `timeoutMs`. Its output goes to ours.
int runThisProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs = 60000);

// A guard that kills `program` when it goes out of scope, should it still run then: a
// test that fails midway leaves no program of its own behind.
[[nodiscard]] inline auto killedAtEnd(QProcess& program)
{
    return qScopeGuard([&program] {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
        }
    });
}
