/*
 * Asks programs outside this one to open URLs or the notification settings, and finds out
 * beforehand whether one is available. A replacement function held in opener() or settingsOpener()
 * takes precedence whenever something is to be opened. Without one, openUrlOutsideChecked has
 * openersFor turn the URL into commands, and runOpeners works through them on QProcess signals, so
 * its answer needs a running event loop. openUrlOutside and openNotificationSettings return their
 * result directly, while canOpenScheme blocks on a child process and does not consult the
 * replacement.
 */
#include "openurl/openurl.h"

#include <QDesktopServices>
#include <QProcess>
#include <QPromise>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

namespace {

// Holds the replacement for the process's lifetime. It starts out empty, which callers read as
// "not replaced", and it is returned by reference so that setUrlOpener can assign to it.
UrlOpener& opener()
{
    static UrlOpener current;
    return current;
}

SettingsOpener& settingsOpener()
{
    static SettingsOpener current;
    return current;
}

struct SettingsTool {
    const char* program;
    const char* page;
};

// GNOME's, then KDE's.
constexpr SettingsTool kSettingsTools[] = {
    {"gnome-control-center", "notifications"},
    {"systemsettings", "kcm_notifications"},
};

// The first tool on PATH, with its full path; nothing when none is installed.
std::optional<std::pair<QString, QString>> installedTool()
{
    for (const SettingsTool& tool : kSettingsTools) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(tool.program));
        if (!path.isEmpty())
            return std::pair(path, QString::fromLatin1(tool.page));
    }
    return std::nullopt;
}

struct OpenerCommand {
    QString program;
    QStringList arguments;
};

// What opens an address, in the order to try.
QList<OpenerCommand> openersFor(const QUrl& url)
{
    const QString address = url.toString(QUrl::FullyEncoded);
    QList<OpenerCommand> commands;
    const QString browsers = qEnvironmentVariable("BROWSER");
    const bool web = url.scheme() == u"http" || url.scheme() == u"https";
    if (web && !browsers.trimmed().isEmpty()) {
        // xdg-open would try a failing BROWSER twice over: the list is run here, once.
        for (const QString& entry : browsers.split(u':', Qt::SkipEmptyParts)) {
            // The entry is split before the address is put in, so the address stays within one
            // argument whatever it holds. For example, "firefox --new-tab %s" becomes the program
            // firefox with the arguments "--new-tab" and the address.
            QStringList words = QProcess::splitCommand(entry);
            if (words.isEmpty())
                continue;
            bool placed = false;
            for (QString& word : words) {
                if (word.contains(QLatin1String("%s"))) {
                    word.replace(QLatin1String("%s"), address);
                    placed = true;
                }
            }
            if (!placed)
                words.append(address);
            const QString program = words.takeFirst();
            commands.append({program, words});
        }
        return commands;
    }
    commands.append({QStringLiteral("xdg-open"), {address}});
    return commands;
}

// Runs the commands in order until one opens the address; finish(false) when none does.
void runOpeners(QList<OpenerCommand> commands, std::function<void(bool)> finish)
{
    // The recursion ends here: each failure calls runOpeners again with one command fewer.
    if (commands.isEmpty()) {
        finish(false);
        return;
    }
    const OpenerCommand command = commands.takeFirst();
    // Without a parent: one still running when the program ends is left to run.
    auto* process = new QProcess;
    process->setProgram(command.program);
    process->setArguments(command.arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // As a child of the process object, the timer is deleted with it and cannot fire afterwards.
    auto* settle = new QTimer(process);
    settle->setSingleShot(true);
    // Shared by the handlers below; whichever sets it first settles this command. Without it, a
    // browser closed with an error after the timeout would start the next command and call finish
    // a second time.
    auto decided = std::make_shared<bool>(false);
    auto failed = [decided, commands, finish] {
        if (std::exchange(*decided, true))
            return;
        runOpeners(commands, finish);
    };
    // A program that fails to start emits no finished signal, so that case has to be handled here.
    // Other errors, such as a crash, are left to the finished handler.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return; // the end follows
        failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
                     [process, decided, failed, finish](int code, QProcess::ExitStatus status) {
                         if (status == QProcess::NormalExit && code == 0) {
                             if (!std::exchange(*decided, true))
                                 finish(true);
                         } else {
                             failed();
                         }
                         // Deletion is deferred because this runs inside a signal of the process
                         // itself.
                         process->deleteLater();
                     });
    // The process object is kept here, since destroying a QProcess kills its running program. The
    // finished handler deletes it once the program ends.
    QObject::connect(settle, &QTimer::timeout, process, [decided, finish] {
        if (!std::exchange(*decided, true))
            finish(true);
    });
    settle->start(openerSettleMs);
    // Comes after the connections, so that a failure reported during start() is not missed.
    process->start();
}

} // namespace

QFuture<bool> openUrlOutsideChecked(const QUrl& url)
{
    // QPromise can only be moved, while std::function needs a copyable callable, hence the shared
    // pointer. If the last copy went away without finish being called, the future would end up
    // cancelled with no result.
    auto promise = std::make_shared<QPromise<bool>>();
    promise->start();
    QFuture<bool> future = promise->future();
    const auto finish = [promise](bool opened) {
        promise->addResult(opened);
        promise->finish();
    };
    if (const UrlOpener& replaced = opener())
        finish(replaced(url));
    else
        runOpeners(openersFor(url), finish);
    return future;
}

// Goes through QDesktopServices rather than the commands of openersFor, and does not wait to see
// how the opened program fares.
bool openUrlOutside(const QUrl& url)
{
    if (const UrlOpener& replaced = opener())
        return replaced(url);
    return QDesktopServices::openUrl(url);
}

void setUrlOpener(UrlOpener replacement)
{
    opener() = std::move(replacement);
}

bool canOpenScheme(const QString& scheme)
{
    // A plain scheme only ("maps", "iosamap"): letters, then letters, digits, + . -.
    // Checked by hand: this runs on worker threads that may outlive static objects.
    const auto plainChar = [](QChar c, bool first) {
        return (c >= u'a' && c <= u'z')
            || (!first && ((c >= u'0' && c <= u'9') || c == u'+' || c == u'.' || c == u'-'));
    };
    if (scheme.isEmpty())
        return false;
    // "iosamap" passes, while "Maps" (upper case) and "3d" (a digit first) are refused before any
    // process is started.
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        if (!plainChar(scheme.at(i), i == 0))
            return false;
    }
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // Slow is not missing: only a tool that hangs counts as failed.
    if (!query.waitForFinished(10000)) {
        // Also reached at once when xdg-mime could not be started. The short second wait lets a
        // killed tool be collected before query is destroyed.
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    // The exit code means nothing after a crash, so the exit status is checked first.
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    // A successful run that prints nothing, or just a newline, means that no application is set
    // for the scheme.
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool canOpenNotificationSettings()
{
    return settingsOpener() || installedTool().has_value();
}

bool openNotificationSettings()
{
    if (const SettingsOpener& replaced = settingsOpener())
        return replaced();
    const auto tool = installedTool();
    // True means that the tool was started, not that its page appeared.
    return tool && QProcess::startDetached(tool->first, {tool->second});
}

void setNotificationSettingsOpener(SettingsOpener replacement)
{
    settingsOpener() = std::move(replacement);
}
