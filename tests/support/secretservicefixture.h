#pragma once

#include <QProcess>
#include <QProcessEnvironment>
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
//   frozen   an unlocked gnome-keyring stopped with SIGSTOP.
// Child processes given environment() use it; everything ends with the fixture.
class SecretServiceFixture {
public:
    enum class State { working, none, locked, frozen };

    explicit SecretServiceFixture(State state, const QStringList& lockedItem = {});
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
    // with the keyrings it kept, unlocked.
    void stop();
    bool start();
    // The Secret Service's process, 0 when none runs: a child program given it can stop
    // the service itself at the moment it chooses.
    qint64 servicePid() const;
    // Stores an item in the default collection of a running, unlocked service: its
    // attributes (names and values in turn) and its secret.
    bool storeItem(const QStringList& attributes, const QByteArray& secret);
    // Locks every collection with the Secret Service's Lock, as a screen lock or the
    // owner's keyring applet does; with no prompter nothing unlocks them again.
    bool lockCollections();

private:
    bool startBus();
    bool waitForName(const QString& name, bool owned) const;
    // What dbus-send prints of the answer to a call on the fixture's bus.
    QString busSend(const QStringList& arguments) const;
    bool startKeyring(const QByteArray& password);
    void stopKeyring();

    QTemporaryDir m_dir;
    QProcess m_bus;
    QString m_busAddress;
    std::unique_ptr<QProcess> m_keyring;
    QString m_error;
};

// Runs this test program again with `arguments` in `environment` and answers its exit
// code; -1 when it did not end normally within `timeoutMs`. Its output goes to ours.
int runThisProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs = 60000);
