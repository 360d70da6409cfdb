#include "openurl/openurl.h"

#include <QDesktopServices>

#include <utility>

namespace {

UrlOpener& opener()
{
    static UrlOpener current;
    return current;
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
