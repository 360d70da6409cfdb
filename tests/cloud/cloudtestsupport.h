#pragma once

#include "async/waitfortask.h"
#include "cloudsim/cloudsim.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// Pieces the cloud client's tests share: running an operation to its end, the one
// request it sent, and the refusal it ended with.
namespace cloudtest {

template <typename T>
T run(QCoro::Task<T> task)
{
    return waitForTask(std::move(task));
}

// Runs call, which must succeed (an APIError fails the test with its message), and
// answers the one POST the fake cloud received on route. Nothing, with the test
// failed, when the call failed or the route saw no or several requests, or another
// method.
std::optional<SimRequest> soleRequest(CloudSim& sim, const QString& route, const std::function<void()>& call);

// What an APIError carried.
struct Refusal {
    QString message;
    QString code;
    QString step;
};

// Runs call; the APIError it ended with, or nothing when it succeeded.
std::optional<Refusal> refusalOf(const std::function<void()>& call);

} // namespace cloudtest
