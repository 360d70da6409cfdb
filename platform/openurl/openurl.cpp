#include "openurl/openurl.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <optional>
#include <utility>

namespace {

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

} // namespace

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
    for (qsizetype i = 0; i < scheme.size(); ++i) {
        if (!plainChar(scheme.at(i), i == 0))
            return false;
    }
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/") + scheme});
    // Slow is not missing: only a tool that hangs counts as failed.
    if (!query.waitForFinished(10000)) {
        query.kill();
        query.waitForFinished(500);
        return false;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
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
    return tool && QProcess::startDetached(tool->first, {tool->second});
}

void setNotificationSettingsOpener(SettingsOpener replacement)
{
    settingsOpener() = std::move(replacement);
}
