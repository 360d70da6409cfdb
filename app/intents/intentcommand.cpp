#include "intents/intentcommand.h"

#include "intents/appintents.h"
#include "intents/carcontrolexecutor.h"

#include "async/waitfortask.h"
#include "widgetreload/widgetreload.h"

#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kUsageStatus = 2;

void print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}

QString usage()
{
    QString text = QStringLiteral("用法：TovrenCar intent ID [--notify]\n"
                                  "      TovrenCar intent --list | --shortcuts\n"
                                  "ID：");
    QStringList ids;
    for (const AppIntent& intent : AppIntents::all())
        ids << intent.id();
    return text + ids.join(QStringLiteral(" ")) + QLatin1Char('\n');
}

// A signal's number written to a pipe, read on the event loop.
int signalPipe[2] = {-1, -1};

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// Cancels `cancel` on SIGTERM or SIGINT while it lives; remembers which came.
class SignalCancel {
public:
    explicit SignalCancel(CancellationToken cancel)
    {
        if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        m_notifier.emplace(signalPipe[0], QSocketNotifier::Read);
        QObject::connect(&*m_notifier, &QSocketNotifier::activated, [this, cancel]() mutable {
            char byte = 0;
            if (::read(signalPipe[0], &byte, 1) == 1 && !m_signal)
                m_signal = int(byte);
            cancel.cancel();
        });
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : {SIGTERM, SIGINT})
            sigaction(number, &action, nullptr);
    }

    ~SignalCancel()
    {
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

QCoro::Task<Outcome> performed(const AppIntent& intent, CancellationToken cancel)
{
    Outcome outcome;
    try {
        outcome.text = co_await AppIntents::perform(intent, cancel);
        outcome.succeeded = true;
    } catch (const std::exception& e) {
        outcome.cancelled = CarControlExecutor::isCancellation(e) && cancel.isCancelled();
        outcome.text = errorMessage(e);
    }
    co_return outcome;
}

int runOne(const AppIntent& intent, bool notify)
{
    CancellationToken cancel;
    SignalCancel interrupt(cancel);
    const Outcome outcome = waitForTask(performed(intent, cancel));
    if (outcome.cancelled || interrupt.signal())
        return 128 + interrupt.signal().value_or(SIGTERM);
    print(outcome.succeeded ? stdout : stderr, outcome.text + QLatin1Char('\n'));
    if (notify)
        widgetreload::sendNotification(intent.offer().title, outcome.text);
    return outcome.succeeded ? 0 : 1;
}

} // namespace

IntentCommand parseIntentCommand(const QStringList& words)
{
    IntentCommand command;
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
        if (word == u"--notify" && !command.notify) {
            command.notify = true;
        } else if (command.id.isEmpty() && AppIntents::find(word)) {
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
        QString text;
        for (const AppIntent& intent : AppIntents::all())
            text += intent.id() + QLatin1Char('\t') + intent.offer().title + QLatin1Char('\n');
        print(stdout, text);
        return 0;
    }
    case IntentCommand::Kind::shortcuts: {
        QString text;
        for (const AppIntent& intent : AppIntents::all()) {
            if (intent.offer().hasShortcut())
                text += intent.offer().phrase() + QLatin1Char('\t') + intent.offer().shortTitle + QLatin1Char('\t')
                    + intent.id() + QLatin1Char('\n');
        }
        print(stdout, text);
        return 0;
    }
    case IntentCommand::Kind::run:
        if (const AppIntent* intent = AppIntents::find(command.id))
            return runOne(*intent, command.notify);
        break;
    case IntentCommand::Kind::usage:
        break;
    }
    print(stderr, usage());
    return kUsageStatus;
}
