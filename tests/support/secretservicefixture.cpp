#include "support/secretservicefixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>

#include <csignal>

namespace {

const QString kSecretsName = QStringLiteral("org.freedesktop.secrets");
const QString kPrompterName = QStringLiteral("org.gnome.keyring.SystemPrompter");
const QString kStandInPath = QStringLiteral("/org/tovren/StandIn");
const QString kStandInInterface = QStringLiteral("org.tovren.test.SecretStandIn");
// The probe item of a locked keyring that was given none.
const QStringList kProbeAttributes{QStringLiteral("fixture"), QStringLiteral("probe")};

} // namespace

// Later steps depend on earlier ones, so the first failure ends the construction and leaves the
// rest undone. The caller has to look at the outcome before using the service.
SecretServiceFixture::SecretServiceFixture(State state, const QStringList& lockedItem)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    if (!startBus())
        return;
    switch (state) {
    // A working bus on which nobody offers secrets.
    case State::none:
        return;
    case State::working:
        startKeyring(kPassword);
        return;
    case State::frozen:
        // Frozen only once it owns its name: clients then find a service on the bus that does not
        // answer, which differs from finding none.
        if (startKeyring(kPassword))
            freeze();
        return;
    case State::locked:
        // A login keyring with an item in it, then a service that cannot unlock it.
        if (!startKeyring(kPassword))
            return;
        // Storing needs the unlocked service of the first start; the second start below has no
        // password to unlock with.
        if (!storeItem(lockedItem.isEmpty() ? kProbeAttributes : lockedItem, "x")) {
            m_error = QStringLiteral("secret-tool could not store the probe item");
            return;
        }
        stopService();
        // Without this file the second daemon would have no keyring to keep locked, and tests
        // would see an empty service instead of a locked one.
        if (!QFile::exists(m_dir.filePath(QStringLiteral("home/data/keyrings/login.keyring")))) {
            m_error = QStringLiteral("no login keyring was written");
            return;
        }
        startKeyring(QByteArray());
        return;
    case State::standIn:
        startStandIn(false);
        return;
    // Starts just like a working keyring. The prompter is a process of its own, which the test
    // adds with startPrompter().
    case State::prompting:
        startKeyring(kPassword);
        return;
    case State::standInLocked:
        if (!writeStandInItem(lockedItem.isEmpty() ? kProbeAttributes : lockedItem, "x")) {
            m_error = QStringLiteral("cannot write the stand-in's items");
            return;
        }
        startStandIn(true);
        return;
    }
}

// The bus goes last. stopService() asks it whether the name is free, and with the bus gone that
// question would get no answer and use up its whole ten seconds.
SecretServiceFixture::~SecretServiceFixture()
{
    if (m_prompter && m_prompter->state() != QProcess::NotRunning) {
        m_prompter->kill();
        m_prompter->waitForFinished(5000);
    }
    stopService();
    if (m_bus.state() != QProcess::NotRunning) {
        m_bus.kill();
        m_bus.waitForFinished(5000);
    }
}

// A copy of this process's environment with only the bus address replaced, so children keep the
// display and the search path but talk to the private bus.
QProcessEnvironment SecretServiceFixture::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_busAddress);
    return env;
}

// A stopped process keeps its connection and its name, so calls to it hang instead of failing.
// stopService() continues it before ending it.
void SecretServiceFixture::freeze()
{
    if (m_service && m_service->state() == QProcess::Running)
        ::kill(pid_t(m_service->processId()), SIGSTOP);
}

void SecretServiceFixture::stop()
{
    stopService();
}

bool SecretServiceFixture::start()
{
    if (!m_standIn)
        return startKeyring(kPassword);
    // One that ended by a fault may not have been seen to end yet.
    stopService();
    return startStandIn(false);
}

qint64 SecretServiceFixture::servicePid() const
{
    // Zero stands for "not running". QProcess may learn of an end late, so the number can still
    // belong to a process that has just died; serviceAlive() asks the kernel instead.
    return m_service && m_service->state() == QProcess::Running ? m_service->processId() : 0;
}

bool SecretServiceFixture::serviceAlive() const
{
    const qint64 pid = servicePid();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid == 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) S ...": a process that ended and is not yet reaped shows Z.
    const QByteArray line = stat.readAll();
    // The name may hold parentheses itself, so the last one counts: in "42 (a) b) S 1" it is at
    // index 8, and the state letter is at index 10.
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) != 'Z' && line.at(close + 2) != 'X';
}

void SecretServiceFixture::kill()
{
    // The leading colons reach the system call; a plain kill would name this method. SIGKILL gives
    // the service no chance to tidy up, and stopService() then collects the process and waits for
    // the name to be freed.
    if (const qint64 pid = servicePid())
        ::kill(pid_t(pid), SIGKILL);
    stopService();
}

bool SecretServiceFixture::startPrompter()
{
    // A prompter that still runs and owns its name is used again. Otherwise a new one replaces it,
    // and success means that its name is on the private bus, where the keyring will look for it.
    if (m_prompter && m_prompter->state() == QProcess::Running && waitForName(kPrompterName, true))
        return true;
    m_prompter = std::make_unique<QProcess>();
    m_prompter->setProcessEnvironment(environment());
    m_prompter->setStandardOutputFile(QProcess::nullDevice());
    m_prompter->setStandardErrorFile(QProcess::nullDevice());
    m_prompter->start(QStringLiteral("/usr/libexec/gcr-prompter"), {});
    return m_prompter->waitForStarted(5000) && waitForName(kPrompterName, true);
}

bool SecretServiceFixture::promptShown() const
{
    // Its window's class, whatever language its texts are in. A window that goes away
    // while xdotool walks the tree ends it with an X error rather than an answer: such a
    // search is made again.
    for (int search = 0; search < 100; ++search) {
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                               QStringLiteral("--class"), QStringLiteral("gcr-prompter")});
        // A search that hangs or crashes ends the whole attempt; only an X error, checked below,
        // leads to another one.
        if (!tool.waitForFinished(10000) || tool.exitStatus() != QProcess::NormalExit)
            return false;
        if (tool.exitCode() == 0)
            return true;
        // An exit code other than zero without an X error means that no such window is visible,
        // which is a final answer. The error output is left readable for this check.
        if (!tool.readAllStandardError().contains("X Error"))
            return false;
    }
    return false;
}

bool SecretServiceFixture::typeIntoPrompt(const QString& text) const
{
    // The prompt holds the keyboard while it shows: the keys go to it.
    return xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text})
        && xdotool({QStringLiteral("key"), QStringLiteral("Return")});
}

bool SecretServiceFixture::cancelPrompt() const
{
    return xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
}

// True only when xdotool ran to its end within ten seconds with exit code 0. The two callers that
// send keys build on this, and typeIntoPrompt() leaves out the Return key when typing failed.
bool SecretServiceFixture::xdotool(const QStringList& arguments) const
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.setStandardErrorFile(QProcess::nullDevice());
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool SecretServiceFixture::storeItem(const QStringList& attributes, const QByteArray& secret)
{
    QProcess store;
    store.setProcessEnvironment(environment());
    // The attributes follow as separate arguments, names and values in turn: "fixture" "probe"
    // stores an item whose attribute "fixture" is "probe".
    store.start(QStringLiteral("secret-tool"),
                QStringList{QStringLiteral("store"), QStringLiteral("--label=probe")} + attributes);
    // secret-tool takes the secret from its standard input, so it stays off the command line.
    // Closing the channel marks its end.
    store.write(secret);
    store.closeWriteChannel();
    return store.waitForFinished(10000) && store.exitStatus() == QProcess::NormalExit && store.exitCode() == 0;
}

bool SecretServiceFixture::lockCollections()
{
    // dbus-send rather than a bus connection of this process: Qt keeps a connection's
    // objects until the process ends, which the leak checker reports.
    const QString secrets = QStringLiteral("/org/freedesktop/secrets");
    // The printed reply is searched for object paths, which then go back to the service as one
    // comma-separated array in the Lock call.
    const QString collections = busSend(
        {QStringLiteral("--dest=") + kSecretsName, secrets, QStringLiteral("org.freedesktop.DBus.Properties.Get"),
         QStringLiteral("string:org.freedesktop.Secret.Service"), QStringLiteral("string:Collections")});
    QStringList paths;
    static const QRegularExpression objectPath(QStringLiteral("object path \"([^\"]+)\""));
    for (auto match = objectPath.globalMatch(collections); match.hasNext();)
        paths << match.next().captured(1);
    if (paths.isEmpty())
        return false;
    // Answers the objects it locked and a prompt for the rest ("/" when none).
    const QString answer = busSend({QStringLiteral("--dest=") + kSecretsName, secrets,
                                    QStringLiteral("org.freedesktop.Secret.Service.Lock"),
                                    QStringLiteral("array:objpath:") + paths.join(u',')});
    // The prompt path comes last in the reply. "/" means that no prompt is needed and everything
    // was locked; any other path means that something still waits for the user, and the result is
    // false.
    return answer.trimmed().endsWith(QStringLiteral("object path \"/\""));
}

bool SecretServiceFixture::setFault(const QString& method, const QString& action)
{
    bool answered = false;
    standInSend(QStringLiteral("SetFault"), {QStringLiteral("string:") + method, QStringLiteral("string:") + action},
                &answered);
    return answered;
}

bool SecretServiceFixture::setPromptAnswer(const QString& answer)
{
    bool answered = false;
    standInSend(QStringLiteral("SetPromptAnswer"), {QStringLiteral("string:") + answer}, &answered);
    return answered;
}

bool SecretServiceFixture::answerPrompts(const QString& answer)
{
    bool answered = false;
    standInSend(QStringLiteral("AnswerPrompts"), {QStringLiteral("string:") + answer}, &answered);
    return answered;
}

bool SecretServiceFixture::setNoDefault(bool none)
{
    bool answered = false;
    standInSend(QStringLiteral("SetNoDefault"), {QStringLiteral("boolean:") + QLatin1String(none ? "true" : "false")},
                &answered);
    return answered;
}

bool SecretServiceFixture::setLocked(bool locked)
{
    bool answered = false;
    standInSend(QStringLiteral("SetLocked"), {QStringLiteral("boolean:") + QLatin1String(locked ? "true" : "false")},
                &answered);
    return answered;
}

std::unique_ptr<SecretServiceFixture> SecretServiceFixture::forThisProcess(State state)
{
    // Has to run before this process first uses its session bus: Qt reads the address when it
    // connects and then keeps that connection. The variable stays untouched when the fixture did
    // not come up.
    auto fixture = std::make_unique<SecretServiceFixture>(state);
    if (fixture->ready())
        qputenv("DBUS_SESSION_BUS_ADDRESS", fixture->busAddress().toUtf8());
    return fixture;
}

QList<SecretServiceFixture::StoredItem> SecretServiceFixture::storedItems(const QString& scope) const
{
    QList<StoredItem> items = storedItems();
    // Compares the item's "scope" attribute, so items stored under another scope are left out.
    items.removeIf([&](const StoredItem& item) { return item.attributes.value(QStringLiteral("scope")) != scope; });
    return items;
}

namespace {

// A call of the stand-in's control interface on this process's session bus; what
// dbus-send printed, and whether it was answered.
QString tellStandInFromHere(const QString& member, const QStringList& arguments, bool* answered)
{
    // With --session, dbus-send takes the address from this process's environment. That makes the
    // call usable in a child program that was merely started with the fixture's environment.
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                           QStringLiteral("--dest=") + kSecretsName, kStandInPath,
                           kStandInInterface + QLatin1Char('.') + member}
                   + arguments);
    *answered = send.waitForFinished(10000) && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
    return QString::fromUtf8(send.readAllStandardOutput());
}

// Collects the quoted texts of dbus-send's output in their printed order: a line such as `string
// "Unlock"` gives Unlock. An empty string is kept as an empty entry.
QStringList stringsOf(const QString& printed)
{
    QStringList strings;
    static const QRegularExpression string(QStringLiteral("string \"([^\"]*)\""));
    for (auto match = string.globalMatch(printed); match.hasNext();)
        strings << match.next().captured(1);
    return strings;
}

} // namespace

bool SecretServiceFixture::lockStandInFromHere(const QString& answer)
{
    bool answered = false;
    tellStandInFromHere(QStringLiteral("SetPromptAnswer"), {QStringLiteral("string:") + answer}, &answered);
    if (answered)
        tellStandInFromHere(QStringLiteral("SetLocked"), {QStringLiteral("boolean:true")}, &answered);
    return answered;
}

bool SecretServiceFixture::answerStandInPromptsFromHere(const QString& answer)
{
    bool answered = false;
    tellStandInFromHere(QStringLiteral("AnswerPrompts"), {QStringLiteral("string:") + answer}, &answered);
    return answered;
}

QStringList SecretServiceFixture::standInCallsFromHere()
{
    bool answered = false;
    const QString printed = tellStandInFromHere(QStringLiteral("Calls"), {}, &answered);
    return answered ? stringsOf(printed) : QStringList();
}

QStringList SecretServiceFixture::calls() const
{
    return standInStrings(QStringLiteral("Calls"));
}

QStringList SecretServiceFixture::callLog() const
{
    return standInStrings(QStringLiteral("CallLog"));
}

// Shared by calls() and callLog(), which differ only in the member they ask for. As with the
// static version, a failed call looks like an empty list.
QStringList SecretServiceFixture::standInStrings(const QString& member) const
{
    bool answered = false;
    const QString answer = standInSend(member, {}, &answered);
    return answered ? stringsOf(answer) : QStringList();
}

bool SecretServiceFixture::clearCalls()
{
    bool answered = false;
    standInSend(QStringLiteral("ClearCalls"), {}, &answered);
    return answered;
}

QList<SecretServiceFixture::StoredItem> SecretServiceFixture::storedItems() const
{
    QFile file(standInState());
    if (!m_standIn || !file.open(QIODevice::ReadOnly))
        return {};
    QList<StoredItem> items;
    const QJsonArray stored = QJsonDocument::fromJson(file.readAll()).object().value(QLatin1String("items")).toArray();
    for (const QJsonValue& entry : stored) {
        const QJsonObject item = entry.toObject();
        StoredItem out;
        const QJsonObject attributes = item.value(QLatin1String("attributes")).toObject();
        for (auto it = attributes.begin(); it != attributes.end(); ++it)
            out.attributes.insert(it.key(), it.value().toString());
        out.label = item.value(QLatin1String("label")).toString();
        // The file holds secrets in base64, because a JSON string cannot carry arbitrary bytes.
        out.secret = QByteArray::fromBase64(item.value(QLatin1String("secret")).toString().toLatin1());
        items << out;
    }
    return items;
}

// The address goes on the command line, so the environment of this process plays no part. A caller
// that passes no `answered` sees a failure only through the missing text in the output.
QString SecretServiceFixture::busSend(const QStringList& arguments, bool* answered) const
{
    QProcess send;
    send.start(QStringLiteral("dbus-send"),
               QStringList{QStringLiteral("--bus=") + m_busAddress, QStringLiteral("--print-reply")} + arguments);
    const bool finished = send.waitForFinished(10000);
    if (answered)
        *answered = finished && send.exitStatus() == QProcess::NormalExit && send.exitCode() == 0;
    return QString::fromUtf8(send.readAllStandardOutput());
}

QString SecretServiceFixture::standInSend(const QString& member, const QStringList& arguments, bool* answered) const
{
    *answered = false;
    // `answered` is already false here, so callers report a failure without a call being made.
    // Unlike in busSend(), the pointer must not be null.
    if (!m_standIn)
        return {};
    return busSend(QStringList{QStringLiteral("--dest=") + kSecretsName, kStandInPath,
                               kStandInInterface + QLatin1Char('.') + member}
                       + arguments,
                   answered);
}

bool SecretServiceFixture::startBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return false;
    }
    // The daemon makes its socket inside this folder, which therefore has to exist before it
    // starts.
    QDir().mkpath(m_dir.filePath(QStringLiteral("bus")));
    file.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
               + m_dir.filePath(QStringLiteral("bus")).toUtf8()
               + "</listen>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing flushes the text to disk, so the daemon does not read an incomplete configuration.
    file.close();
    // Without forking, the daemon stays a direct child that the destructor can kill. It prints its
    // address on standard output, where the next lines read it.
    m_bus.start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (m_bus.waitForReadyRead(5000))
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
    // Covers a daemon that could not be started as well as one that printed nothing within five
    // seconds.
    if (m_busAddress.isEmpty()) {
        m_error = QStringLiteral("the private bus did not start");
        return false;
    }
    return true;
}

// Polls the bus until the name is owned, or until it is free when `owned` is false. A failed call
// prints neither "boolean true" nor "boolean false", so it counts as "not yet" and is tried again
// until ten seconds have passed.
bool SecretServiceFixture::waitForName(const QString& name, bool owned) const
{
    const QLatin1StringView answer(owned ? "boolean true" : "boolean false");
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 10000) {
        if (busSend({QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"), QStringLiteral("string:") + name})
                .contains(answer))
            return true;
        QThread::msleep(50);
    }
    return false;
}

// gnome-keyring keeping its keyrings below the fixture's folder. Unlocked with the
// password when there is one; without one, an existing login keyring stays locked
// and no prompt can be shown.
bool SecretServiceFixture::startKeyring(const QByteArray& password)
{
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QProcessEnvironment env = environment();
    // Left in place, this variable could lead the new daemon to a keyring that already runs in the
    // user's own session.
    env.remove(QStringLiteral("GNOME_KEYRING_CONTROL"));
    env.insert(QStringLiteral("HOME"), home);
    // Puts the keyrings under home/data/keyrings, the place where the locked case looks for
    // login.keyring. The user's own folders are not used.
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/run"));
    QDir().mkpath(home + QStringLiteral("/run"));
    // Runtime folders are expected to be open to their owner only, whatever the umask allows.
    QFile::setPermissions(home + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    m_service = std::make_unique<QProcess>();
    m_service->setProcessEnvironment(env);
    m_service->setStandardOutputFile(QProcess::nullDevice());
    m_service->setStandardErrorFile(QProcess::nullDevice());
    QStringList args{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
    // With --unlock the daemon reads the password from its standard input, so the option and the
    // write below belong together.
    if (!password.isEmpty())
        args << QStringLiteral("--unlock");
    m_service->start(QStringLiteral("gnome-keyring-daemon"), args);
    m_service->waitForStarted(5000);
    // The password ends with the end of its input.
    m_service->write(password);
    m_service->waitForBytesWritten(5000);
    m_service->closeWriteChannel();
    // A started process is not yet a usable service; owning the name is the sign that clients can
    // reach it.
    if (!waitForName(kSecretsName, true)) {
        m_error = QStringLiteral("gnome-keyring did not take the Secret Service's name");
        return false;
    }
    return true;
}

// The stand-in keeps its items in the fixture's folder, where a later start finds them.
// What it says on its error output (that it could not start) goes to ours.
bool SecretServiceFixture::startStandIn(bool locked)
{
    m_standIn = true;
    waitForName(kSecretsName, false);
    QStringList args{QStringLiteral(TOVREN_SECRET_STANDIN), QStringLiteral("--state"), standInState()};
    if (locked)
        args << QStringLiteral("--locked");
    m_service = std::make_unique<QProcess>();
    m_service->setProcessEnvironment(environment());
    m_service->setStandardOutputFile(QProcess::nullDevice());
    m_service->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_service->start(QStringLiteral("/usr/bin/python3"), args);
    // Both waits are needed: Python may start and the script still fail before it takes the name.
    if (!m_service->waitForStarted(5000) || !waitForName(kSecretsName, true)) {
        m_error = QStringLiteral("the stand-in did not take the Secret Service's name");
        return false;
    }
    return true;
}

// An item laid into the stand-in's file before it starts, as it stores one.
bool SecretServiceFixture::writeStandInItem(const QStringList& attributes, const QByteArray& secret)
{
    QJsonObject names;
    // Takes the list in pairs: {"fixture", "probe"} becomes the one member "fixture": "probe". A
    // last name without a value is dropped.
    for (qsizetype i = 0; i + 1 < attributes.size(); i += 2)
        names.insert(attributes.at(i), attributes.at(i + 1));
    // The member names have to match those that storedItems() reads back from the same file.
    const QJsonObject item{{QStringLiteral("id"), 1},
                           {QStringLiteral("attributes"), names},
                           {QStringLiteral("label"), QStringLiteral("probe")},
                           {QStringLiteral("contentType"), QStringLiteral("text/plain")},
                           {QStringLiteral("secret"), QString::fromLatin1(secret.toBase64())}};
    QFile file(standInState());
    return file.open(QIODevice::WriteOnly)
        && file.write(QJsonDocument(QJsonObject{{QStringLiteral("items"), QJsonArray{item}}}).toJson()) > 0;
}

QString SecretServiceFixture::standInState() const
{
    return m_dir.filePath(QStringLiteral("standin-items.json"));
}

void SecretServiceFixture::stopService()
{
    // Makes repeated calls harmless: start(), kill() and the destructor can call this whether or
    // not the service still runs.
    if (!m_service || m_service->state() == QProcess::NotRunning)
        return;
    ::kill(pid_t(m_service->processId()), SIGCONT);
    m_service->kill();
    // Collects the ended process, after which servicePid() gives 0.
    m_service->waitForFinished(5000);
    // The name goes with the process; the next daemon must not find it taken.
    waitForName(kSecretsName, false);
}

// Runs the test program again as a child with other arguments or another environment, its output
// mixed into ours. Returns the child's exit code, or -1 when it did not start, crashed or ran out
// of time.
int runThisProgram(const QStringList& arguments, const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), arguments);
    if (!child.waitForFinished(timeoutMs) || child.exitStatus() != QProcess::NormalExit) {
        // After a timeout the child still runs and has to be ended here, or it would outlive the
        // call. For one that crashed this changes nothing.
        child.kill();
        child.waitForFinished(5000);
        return -1;
    }
    return child.exitCode();
}
