#pragma once

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <type_traits>
#include <utility>

// Calls `done` on `context`'s thread with the future's result once it has finished,
// unless `context` is gone by then: the watcher is its child and goes with it.
// (QFuture::then with a context object asserts in Qt 6.4 when the context is destroyed
// before the future finishes.)
template <typename T, typename F>
void whenFinished(const QFuture<T>& future, QObject* context, F done)
{
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)]() mutable {
        watcher->deleteLater();
        if constexpr (std::is_void_v<T>)
            done();
        else
            done(watcher->result());
    });
    watcher->setFuture(future);
}
