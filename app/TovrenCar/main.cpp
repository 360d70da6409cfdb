#include "TovrenCar/appentry.h"
#include "TovrenCar/commandline.h"
#include "intents/intentcommand.h"
#include "buildinfo/buildinfo.h"

#include <QCoreApplication>

#include <cstdio>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

int runIntent(int argc, char* argv[], const QStringList& arguments)
{
    QCoreApplication app(argc, argv);
    return runIntentCommand(parseIntentCommand(arguments));
}

// The folder of the running program, with its trailing slash; empty when unknown.
std::string programFolder()
{
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0)
        return {};
    path.resize(size_t(length));
    return path.substr(0, path.rfind('/') + 1);
}

// The library with the window and the store, beside the program (the build) or under
// the library directory (installed). Loaded once, never unloaded.
void* loadAppLibrary()
{
    const std::string folder = programFolder();
    std::string failure;
    for (const std::string& candidate : {folder + kAppLibraryName, folder + TOVREN_APP_LIBRARY_FROM_BIN + kAppLibraryName}) {
        if (void* library = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL))
            return library;
        if (access(candidate.c_str(), F_OK) == 0 && failure.empty())
            failure = dlerror();
    }
    std::fprintf(stderr, "TovrenCar: 程序文件不完整（无法载入 %s），请重新安装。%s\n", kAppLibraryName, failure.c_str());
    return nullptr;
}

template <typename Entry>
Entry appEntry(const char* name)
{
    void* library = loadAppLibrary();
    return library ? reinterpret_cast<Entry>(dlsym(library, name)) : nullptr;
}

} // namespace

// Each mode makes its own application object. Only the intents are linked into the
// program itself; the window and the background run come from the app library.
int main(int argc, char* argv[])
{
    // In every mode; requests name the program with it.
    BuildInfo::nameProgram(QStringLiteral("TovrenCar"));
    const LaunchRequest request = parseCommandLine(commandLineArguments(argc, argv));
    switch (request.mode) {
    case LaunchRequest::Mode::Intent:
        return runIntent(argc, argv, request.intentArguments);
    case LaunchRequest::Mode::BackgroundRefresh:
        if (const auto run = appEntry<TovrenRunBackground>(kRunBackgroundSymbol))
            return run(argc, argv);
        return 1;
    case LaunchRequest::Mode::Window:
        if (const auto run = appEntry<TovrenRunWindow>(kRunWindowSymbol))
            return run(argc, argv, request.link.toUtf8().constData());
        return 1;
    }
    return 1;
}
