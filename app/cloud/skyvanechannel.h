#pragma once

#include "cloud/carchannel.h"

// The skyvane channel: requests in the skyvane envelope, no control token. A command
// answers a seq whose result is asked for 2 s later and then every 2 s, at most ten
// times; the status is 0 once the car carried it out.
class SkyvaneChannel final : public CarChannel {
public:
    explicit SkyvaneChannel(Session session, LockPolling lockPolling = LockPolling::untilDone);

    ChannelCapabilities capabilities() const override { return {.seatOrderCarriesClimate = true}; }
    QCoro::Task<QJsonObject> fetchStatus(CancellationToken cancel = {}) override;
    QCoro::Task<QList<QJsonObject>> fetchTripItems(QString day, CancellationToken cancel = {}) override;
    QCoro::Task<CommandOutcome> command(CarCall call, std::optional<QString> controlToken,
                                        CancellationToken cancel = {}) override;
    QCoro::Task<CommandOutcome> climate(AirOrder order, std::optional<QString> controlToken,
                                        CancellationToken cancel = {}) override;

private:
    LockPolling m_lockPolling;
};
