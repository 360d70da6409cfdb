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
