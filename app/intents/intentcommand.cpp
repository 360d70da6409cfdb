/*
 * Reads the words after "intent", then either prints rows taken from CarActions or runs one action
 * to its end. A run goes through runOne, which waits for the coroutine performed; that turns every
 * std::exception into an Outcome, from which runOne picks the stream and the exit status. A signal
 * travels from the handler through the pipe to a notifier, which cancels the token the running
 * command holds. The pipe is global, so only one SignalCancel may live at a time.
 */
#include "intents/intentcommand.h"

#include "intents/appintents.h"
#include "intents/carcontrolexecutor.h"

#include "async/waitfortask.h"
#include "plaintext/plaintext.h"
#include "widgetreload/widgetreload.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kUsageStatus = 2;

// One line of text a row, its fields apart by tabs, each field printed as plain text: a
// server's message cannot move the cursor, rewrite a line or add one of its own.
void printRows(std::FILE* stream, const QList<QStringList>& rows)
{
    QString out;
    for (const QStringList& row : rows) {
        QStringList fields;
        for (const QString& field : row)
            fields << plainText(field);
        // Tabs and the line end are added after plainText has run, so it cannot alter them.
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    std::fputs(out.toUtf8().constData(), stream);
    // Flushed here so that the text is out before runOne sends its notification.
    std::fflush(stream);
}

QList<QStringList> usage()
{
    QStringList ids;
    for (const CarAction* action : CarActions::intents())
        ids << action->key;
    return {{QStringLiteral("用法：TovrenCar intent ID [--notify]")},
            {QStringLiteral("      TovrenCar intent --list | --shortcuts")},
            {QStringLiteral("ID：") + ids.join(QStringLiteral(" "))}};
}

// A signal's number written to a pipe, read on the event loop.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    // A handler may interrupt any code, so it only calls write, which is allowed there, and leaves
    // the cancelling to the notifier. SIGINT (2) and SIGTERM (15) fit in one byte.
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Cancels `cancel` on SIGTERM or SIGINT while it lives; remembers which came.
class SignalCancel {
public:
    explicit SignalCancel(CancellationToken cancel)
    {
        // Non-blocking, so a full pipe cannot hang the handler; close-on-exec, so programs started
        // later do not inherit the ends. Without a pipe no handler is installed.
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier.emplace(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, [this, cancel]() mutable {
            char byte = 0;
            // The read stands first so that the byte is drained even when a signal is already
            // remembered; left in the pipe, it would wake the notifier again. The first signal
            // wins: SIGINT followed by SIGTERM keeps 2.
            if (::read(signalPipe[0], &byte, 1) == 1 && !m_signal)
                m_signal = int(byte);
            cancel.cancel();
        });
        // Installed last, when the pipe and its reader exist. SA_RESTART lets an interrupted
        // system call resume where it can instead of failing with EINTR.
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : {SIGTERM, SIGINT})
            sigaction(number, &action, nullptr);
    }

    ~SignalCancel()
    {
        // The order matters: the handlers go first, so that none writes to a closed descriptor,
        // then the notifier, before the descriptor it watches is closed.
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        for (const int number : {SIGTERM, SIGINT})
            sigaction(number, &action, nullptr);
        m_notifier.reset();
        for (int& end : signalPipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }

    std::optional<int> signal() const { return m_signal; }

private:
    std::optional<QSocketNotifier> m_notifier;
    std::optional<int> m_signal;
};

struct Outcome {
    bool succeeded = false;
    bool cancelled = false;
    QString text;
};

// Holds the action by reference, so the action must outlive the wait.
QCoro::Task<Outcome> performed(const CarAction& action, CancellationToken cancel)
{
    Outcome outcome;
    try {
        outcome.text = co_await AppIntents::perform(action, cancel);
        outcome.succeeded = true;
    } catch (const std::exception& e) {
        // Both must hold: a cancellation error while the token has not fired is an ordinary
        // failure, and its message is printed.
        outcome.cancelled = isCancellation(e) && cancel.isCancelled();
        outcome.text = errorMessage(e);
    }
    co_return outcome;
}

int runOne(const CarAction& action, bool notify)
{
    CancellationToken cancel;
    SignalCancel interrupt(cancel);
    const Outcome outcome = waitForTask(performed(action, cancel));
    // A signal counts even if the command still finished: its text is dropped and the status is
    // 130 for SIGINT or 143 for SIGTERM.
    if (outcome.cancelled || interrupt.signal())
        return 128 + interrupt.signal().value_or(SIGTERM);
    printRows(outcome.succeeded ? stdout : stderr, {{outcome.text}});
    if (notify)
        widgetreload::sendNotification(action.intent.title, outcome.text);
    return outcome.succeeded ? 0 : 1;
}

} // namespace

IntentCommand parseIntentCommand(const QStringList& words)
{
    IntentCommand command;
    // Returned untouched for a bad word, so the caller never sees a half-filled ID or notify flag.
    const IntentCommand usageCommand;
    if (words == QStringList{QStringLiteral("--list")}) {
        command.kind = IntentCommand::Kind::list;
        return command;
    }
    if (words == QStringList{QStringLiteral("--shortcuts")}) {
        command.kind = IntentCommand::Kind::shortcuts;
        return command;
    }
    for (const QString& word : words) {
        // The flag may stand before or after the ID. A repeated flag fails this test, and a second
        // ID fails the isEmpty test below.
        if (word == u"--notify" && !command.notify) {
            command.notify = true;
        } else if (command.id.isEmpty() && CarActions::intent(word)) {
            command.id = word;
        } else {
            return usageCommand;
        }
    }
    if (command.id.isEmpty())
        return usageCommand;
    command.kind = IntentCommand::Kind::run;
    return command;
}

int runIntentCommand(const IntentCommand& command)
{
    switch (command.kind) {
    case IntentCommand::Kind::list: {
        QList<QStringList> rows;
        for (const CarAction* action : CarActions::intents())
            rows.append({action->key, action->intent.title});
        printRows(stdout, rows);
        return 0;
    }
    case IntentCommand::Kind::shortcuts: {
        QList<QStringList> rows;
        for (const CarAction* action : CarActions::intents()) {
            const CarAction::Intent& offer = action->intent;
            if (offer.hasShortcut())
                rows.append({offer.phrase(), offer.shortTitle, action->key});
        }
        printRows(stdout, rows);
        return 0;
    }
    case IntentCommand::Kind::run:
        // The command carries only the ID, so the action is looked up again; an ID that matches
        // nothing falls through to the usage.
        if (const CarAction* action = CarActions::intent(command.id))
            return runOne(*action, command.notify);
        break;
    case IntentCommand::Kind::usage:
        break;
    }
    printRows(stderr, usage());
    return kUsageStatus;
}
