#pragma once

#include "openurl/openurl.h"

#include <QList>
#include <QUrl>

// While it lives, the addresses the program hands to the desktop are recorded here
// instead of opened. One at a time; main thread only.
struct UrlRecorder {
    QList<QUrl> opened;

    UrlRecorder()
    {
        setUrlOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
    }
    ~UrlRecorder() { setUrlOpener({}); }
    UrlRecorder(const UrlRecorder&) = delete;
    UrlRecorder& operator=(const UrlRecorder&) = delete;
};
