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
    std::fputs(terminalText(text).toUtf8().constData(), stream);
    std::fflush(stream);
}

constexpr char16_t kEscape = 0x1b;

bool within(char16_t c, char16_t low, char16_t high)
{
    return c >= low && c <= high;
}

// The end of a CSI sequence whose parameters start at `from`: parameter bytes,
// intermediate bytes, then one final byte. A character outside them ends it early.
qsizetype csiEnd(const QString& text, qsizetype from)
{
    qsizetype i = from;
    while (i < text.size() && within(text.at(i).unicode(), 0x30, 0x3f))
        ++i;
    while (i < text.size() && within(text.at(i).unicode(), 0x20, 0x2f))
        ++i;
    if (i < text.size() && within(text.at(i).unicode(), 0x40, 0x7e))
        ++i;
    return i;
}

// The end of a control string whose body starts at `from`: past its terminator (BEL,
// ST as U+009C or as ESC and a backslash), or before an escape that starts something else.
qsizetype controlStringEnd(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c == 0x07 || c == 0x9c)
            return i + 1;
        if (c == kEscape)
            return i + 1 < text.size() && text.at(i + 1) == u'\\' ? i + 2 : i;
    }
    return text.size();
}

bool opensControlString(char16_t c)
{
    return c == u']' || c == u'P' || c == u'X' || c == u'^' || c == u'_';
}

// The end of the escape sequence at `at` (an ESC).
qsizetype escapeEnd(const QString& text, qsizetype at)
{
    if (at + 1 >= text.size())
        return at + 1;
    const char16_t next = text.at(at + 1).unicode();
    if (next == u'[')
        return csiEnd(text, at + 2);
    if (opensControlString(next))
        return controlStringEnd(text, at + 2);
    if (within(next, 0x20, 0x2f)) { // intermediates, then one final byte
        qsizetype i = at + 1;
        while (i < text.size() && within(text.at(i).unicode(), 0x20, 0x2f))
            ++i;
        return i < text.size() && within(text.at(i).unicode(), 0x30, 0x7e) ? i + 1 : i;
    }
    if (within(next, 0x30, 0x7e))
        return at + 2;
    return at + 1;
}

QString usage()
{
    QString text = QStringLiteral("用法：TovrenCar intent ID [--notify]\n"
                                  "      TovrenCar intent --list | --shortcuts\n"
                                  "ID：");
    QStringList ids;
    for (const CarAction* action : CarActions::intents())
        ids << action->key;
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

QCoro::Task<Outcome> performed(const CarAction& action, CancellationToken cancel)
{
    Outcome outcome;
    try {
        outcome.text = co_await AppIntents::perform(action, cancel);
        outcome.succeeded = true;
    } catch (const std::exception& e) {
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
    if (outcome.cancelled || interrupt.signal())
        return 128 + interrupt.signal().value_or(SIGTERM);
    print(outcome.succeeded ? stdout : stderr, outcome.text + QLatin1Char('\n'));
    if (notify)
        widgetreload::sendNotification(action.intent.title, outcome.text);
    return outcome.succeeded ? 0 : 1;
}

} // namespace

QString terminalText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text.at(i).unicode();
        if (c == kEscape) {
            i = escapeEnd(text, i);
        } else if (c == 0x9b) {
            i = csiEnd(text, i + 1);
        } else if (c == 0x90 || c == 0x98 || c == 0x9d || c == 0x9e || c == 0x9f) {
            i = controlStringEnd(text, i + 1);
        } else {
            // The bidirectional embeddings, overrides and isolates reorder what
            // follows them: a text could show backwards or move a part elsewhere.
            const bool control = (c < 0x20 && c != u'\n' && c != u'\t') || within(c, 0x7f, 0x9f)
                || within(c, 0x202a, 0x202e) || within(c, 0x2066, 0x2069);
            if (!control)
                out.append(text.at(i));
            ++i;
        }
    }
    return out;
}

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
        QString text;
        for (const CarAction* action : CarActions::intents())
            text += action->key + QLatin1Char('\t') + action->intent.title + QLatin1Char('\n');
        print(stdout, text);
        return 0;
    }
    case IntentCommand::Kind::shortcuts: {
        QString text;
        for (const CarAction* action : CarActions::intents()) {
            const CarAction::Intent& offer = action->intent;
            if (offer.hasShortcut())
                text += offer.phrase() + QLatin1Char('\t') + offer.shortTitle + QLatin1Char('\t') + action->key
                    + QLatin1Char('\n');
        }
        print(stdout, text);
        return 0;
    }
    case IntentCommand::Kind::run:
        if (const CarAction* action = CarActions::intent(command.id))
            return runOne(*action, command.notify);
        break;
    case IntentCommand::Kind::usage:
        break;
    }
    print(stderr, usage());
    return kUsageStatus;
}
