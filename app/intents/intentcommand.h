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

// `text` made safe to print to a terminal: a cloud's message may hold control
// characters that move the cursor, rewrite a line or clear the screen, or reorder it.
// Removed: the C0 controls but line feed and tab, DEL, the C1 controls, the
// bidirectional embeddings, overrides and isolates (U+202A to U+202E, U+2066 to
// U+2069), and escape sequences whole (CSI, the control strings OSC, DCS, SOS, PM and
// APC to their terminator, the two-character escapes), also when cut off at the end.
QString terminalText(const QString& text);

// `words`: the arguments after "intent".
IntentCommand parseIntentCommand(const QStringList& words);

// Runs the command; a QCoreApplication exists. Returns the exit status.
int runIntentCommand(const IntentCommand& command);
