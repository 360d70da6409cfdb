#include "store/backgroundrefresh.h"

#include <QCoreApplication>
#include <QStringList>

#include <chrono>
#include <cstdio>

namespace {

// The time a background run may take before it is cancelled;
// $TOVREN_BACKGROUND_LIMIT_MS overrides it (tests).
std::chrono::milliseconds backgroundLimit()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("TOVREN_BACKGROUND_LIMIT_MS", &ok);
    if (ok && fromEnvironment > 0)
        return std::chrono::milliseconds(fromEnvironment);
    return std::chrono::seconds(30);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (!app.arguments().contains(QString::fromLatin1(kBackgroundRefreshArgument))) {
        std::fputs("TovrenCar: 窗口尚未提供，目前只支持 TovrenCar --background-refresh\n", stderr);
        return 2;
    }
    return runBackgroundRefresh(QCoreApplication::applicationFilePath(), backgroundLimit()) ? 0 : 1;
}
