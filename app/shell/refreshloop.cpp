/*
 * Refreshes the store in a detached coroutine. A change of store or of the active flag goes
 * through restart(), which cancels the current loop and starts another only when active with a
 * store.
 */
#include "shell/refreshloop.h"

#include "async/clock.h"
#include "async/detached.h"

#include <chrono>

RefreshLoop::RefreshLoop(QObject* parent) : StoreReader(parent) { }

RefreshLoop::~RefreshLoop()
{
    m_stop.cancel();
}

void RefreshLoop::storeSwitched(AppStore*, AppStore*)
{
    restart();
}

void RefreshLoop::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    emit activeChanged();
    restart();
}

void RefreshLoop::restart()
{
    m_stop.cancel();
    // A fresh token, because the stopped loop keeps its copy of the cancelled one.
    m_stop = CancellationToken();
    if (m_active && store())
        startDetached(run(store(), m_stop), "refresh loop");
}

QCoro::Task<> RefreshLoop::run(QPointer<AppStore> store, CancellationToken stop)
{
    if (!store || !store->hasSession())
        co_return;
    co_await store->refresh(true);
    while (!stop.isCancelled() && store) {
        co_await Clock::current().sleep(std::chrono::seconds(3), stop);
        if (stop.isCancelled() || !store)
            co_return;
        // The next sleep starts only when this ends: a refresh of 2 s puts the starts 5 s apart.
        co_await store->refresh(true);
    }
}
