#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// The cloud profile: the configuration that names the carmaker's services. It holds
// the two 8-byte descrambler tables and every protected constant in scrambled form
// (Base64 of the scrambled bytes). File format (JSON):
//
//   { "tableA": "<16 hex digits>", "tableB": "<16 hex digits>",
//     "constants": { "<name>": "<Base64 of the scrambled bytes>", ... } }
//
// A plain profile, the input of the scramble tool, has the same tables and a member
// "plain" mapping each name to its clear text instead of "constants".
class CloudProfile {
public:
    // Reads and validates a scrambled profile: both tables present, every required
    // constant present and valid Base64. Answers the profile or a message naming what
    // is wrong.
    static std::variant<CloudProfile, QString> load(const QString& path);
    // The same for a profile's bytes; `path` only names it in messages.
    static std::variant<CloudProfile, QString> parse(const QByteArray& json, const QString& path);

    // Where the active profile comes from: $TOVREN_CLOUD_PROFILE when set, else
    // "TovrenCar/cloud-profile.json" in the user's config folder when it exists, else
    // "cloud-profile.json" beside the running executable.
    static QString activePath();

    // The process-wide profile, loaded from activePath() on first use. A missing or
    // invalid profile stops the program with a message on standard error.
    static const CloudProfile& active();

    // Every name the program requires of a profile.
    static const QStringList& requiredNames();
    // The names a profile may give or lack; a missing one reads as empty text.
    static const QStringList& optionalNames();

    // Scrambles a plain profile (see above) into the stored form. Answers the JSON
    // text of the scrambled profile, or a message naming what is wrong.
    static std::variant<QByteArray, QString> scramblePlain(const QByteArray& plainJson);

    // Builds the stored form from tables and clear texts.
    static QByteArray scrambledJson(const QByteArray& tableA, const QByteArray& tableB,
                                    const QHash<QString, QString>& plain);

    // The scrambled bytes of one constant; nullopt when the profile lacks it.
    std::optional<QByteArray> scrambled(const QString& name) const;

    // out[i] = bytes[i] ^ A[i % 8] ^ B[i % 8], read as UTF-8 (invalid sequences
    // become U+FFFD). Scrambling is the same operation on the UTF-8 bytes.
    QString descramble(const QByteArray& bytes) const;
    QByteArray scramble(const QString& text) const;

private:
    QByteArray m_tableA;
    QByteArray m_tableB;
    QHash<QString, QByteArray> m_constants;
};
