#pragma once

#include <QFuture>
#include <QUrl>

#include <functional>

// Hands an address to whatever the desktop opens it with (a browser, another app). The
// app never opens addresses itself: every one goes through here, so that tests can
// replace the opener and record what would have been opened.
using UrlOpener = std::function<bool(const QUrl& url)>;

// True when the opener took the address.
bool openUrlOutside(const QUrl& url);

// Hands an address over and tells whether it was opened, once that is known (the
// future finishes on the calling thread's event loop; main thread only). A replaced
// opener answers at once. Otherwise a web address goes to the browsers named in
// BROWSER when it is set (colon-separated commands, "%s" standing for the address,
// else the address follows; each tried once, in order, until one succeeds), any other
// address, or a web one without BROWSER, to xdg-open. An opener that ends well has
// opened it; one that fails or cannot start has not; one still running after
// openerSettleMs (a browser started in the foreground) counts as having opened it, and
// runs on, also after this program ends.
QFuture<bool> openUrlOutsideChecked(const QUrl& url);
inline constexpr int openerSettleMs = 20000;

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
