#pragma once

#include <QUrl>

#include <functional>

// Hands an address to whatever the desktop opens it with (a browser, another app). The
// app never opens addresses itself: every one goes through here, so that tests can
// replace the opener and record what would have been opened.
using UrlOpener = std::function<bool(const QUrl& url)>;

// True when the opener took the address.
bool openUrlOutside(const QUrl& url);

// Replaces the opener; an empty function restores the desktop's. Main thread only.
void setUrlOpener(UrlOpener opener);

// Whether the desktop has an application for addresses of a scheme ("maps"): the
// answer of `xdg-mime query default x-scheme-handler/<scheme>` names one. False when
// the tool is missing or fails, or hangs for more than ten seconds. Waits for the
// tool, which can take seconds on a busy machine: call it off the GUI thread.
bool canOpenScheme(const QString& scheme);

// Opens the desktop's notification settings: GNOME's or KDE's settings tool at its
// notifications page, whichever is installed. Like addresses, every request goes
// through here, and tests replace the opener.
using SettingsOpener = std::function<bool()>;

// Whether a way to the notification settings is known: a replaced opener, or one of
// the tools on PATH.
bool canOpenNotificationSettings();
// True when the settings were opened; false when no way is known.
bool openNotificationSettings();
// Replaces the opener; an empty function restores the desktop's. Main thread only.
void setNotificationSettingsOpener(SettingsOpener opener);
