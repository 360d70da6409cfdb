#include "async/detached.h"

#include <cstdio>
#include <utility>

namespace {

DetachedEscapeHandler& escapeHandler()
{
    static DetachedEscapeHandler handler;
    return handler;
}

void reportEscape(const char* what, std::exception_ptr error)
{
    if (const DetachedEscapeHandler& handler = escapeHandler()) {
        handler(what, std::move(error));
        return;
    }
    const char* message = "unknown exception";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        message = e.what();
    } catch (...) {
    }
    std::fprintf(stderr, "TovrenCar: unexpected failure in %s: %s\n", what, message);
}

QCoro::Task<> guarded(QCoro::Task<> task, const char* what)
{
    try {
        co_await std::move(task);
    } catch (...) {
        reportEscape(what, std::current_exception());
    }
}

} // namespace

void startDetached(QCoro::Task<> task, const char* what)
{
    // The guard runs eagerly up to the task's first suspension and then lives in its
    // own coroutine frame, which frees itself when it ends.
    QCoro::Task<> running = guarded(std::move(task), what);
    Q_UNUSED(running)
}

void setDetachedEscapeHandler(DetachedEscapeHandler handler)
{
    escapeHandler() = std::move(handler);
}
