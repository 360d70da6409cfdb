#include "cloud/cloudtestsupport.h"

#include "cloudcore/apierror.h"

#include <QTest>

namespace cloudtest {

std::optional<SimRequest> soleRequest(CloudSim& sim, const QString& route, const std::function<void()>& call)
{
    try {
        call();
    } catch (const APIError& error) {
        QTest::qFail(qPrintable(error.message()), __FILE__, __LINE__);
        return std::nullopt;
    }
    const QList<SimRequest> requests = sim.recorded(route);
    if (!QTest::qCompare(requests.size(), qsizetype(1), "requests.size()", "1", __FILE__, __LINE__))
        return std::nullopt;
    if (!QTest::qCompare(requests.first().method, QStringLiteral("POST"), "request.method", "\"POST\"", __FILE__,
                         __LINE__))
        return std::nullopt;
    return requests.first();
}

std::optional<Refusal> refusalOf(const std::function<void()>& call)
{
    try {
        call();
    } catch (const APIError& error) {
        return Refusal{error.message(), error.code(), error.step()};
    }
    return std::nullopt;
}

} // namespace cloudtest
