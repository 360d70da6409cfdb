#pragma once

#include <QString>
#include <QStringList>

// "TovrenCar intent ID [--notify]": one command run headless from the stored session
// and the saved PIN. Its dialog goes to standard output (exit 0), a failure's message
// to standard error (exit 1); an unknown ID or argument prints the usage (exit 2,
// nothing sent). "--list" prints every ID with its title, "--shortcuts" the ten
// shortcuts (phrase, short title, ID). With "--notify" the dialog or the error is also
// shown as a desktop notification titled with the intent's title. SIGTERM or SIGINT
// ends a running command at once, silently, with 128 + the signal's number.
struct IntentCommand {
    enum class Kind { run, list, shortcuts, usage };
    Kind kind = Kind::usage;
    QString id;
    bool notify = false;

    bool operator==(const IntentCommand&) const = default;
};

// `words`: the arguments after "intent".
IntentCommand parseIntentCommand(const QStringList& words);

// Runs the command; a QCoreApplication exists. Returns the exit status.
int runIntentCommand(const IntentCommand& command);
