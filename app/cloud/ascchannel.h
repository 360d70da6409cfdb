#pragma once

#include "cloud/carchannel.h"

#include "cloudcore/requestutils.h"

#include <memory>

// The memo of the asc vehicle registration: the service is told the car's ICCID and
// unit serial number once per channel, before its first status read or watched
// command. Lives and is used on one thread.
class AscRegistration {
public:
    // Ends a registration still in flight.
    ~AscRegistration();

    // Nothing for a car not on asc, for the VIN registered already, or without ICCID
    // or serial number; otherwise the VIN is remembered and the registration is sent
    // in the background, its answer and any error dropped. Returns at once.
    void registerIfNeeded(const Session& session);
    std::optional<QString> lastVin() const { return m_vin; }
    // Ends once the last registration started has ended (at once when there is
    // none); `cancel` ends that registration. Awaited once, by a run that must not
    // end before its request does.
    QCoro::Task<> settled(CancellationToken cancel = {});

private:
    std::optional<QString> m_vin;
    std::optional<QCoro::Task<>> m_sending;
    CancellationToken m_lifetime;
};

// The asc channel: signed requests with the control token. Lock, engine, windows and
// sunroof watch the car's status until it shows the command (the cloud client's asc
// operations); the car is registered before the first status read or watched command.
class AscChannel final : public CarChannel {
public:
    explicit AscChannel(Session session);

    ChannelCapabilities capabilities() const override;
    QCoro::Task<QJsonObject> fetchStatus(CancellationToken cancel = {}) override;
    QCoro::Task<QList<QJsonObject>> fetchTripItems(QString day, CancellationToken cancel = {}) override;
    QCoro::Task<CommandOutcome> command(CarCall call, std::optional<QString> controlToken,
                                        CancellationToken cancel = {}) override;
    QCoro::Task<CommandOutcome> climate(AirOrder order, std::optional<QString> controlToken,
                                        CancellationToken cancel = {}) override;
    // The registration's end.
    QCoro::Task<> settled(CancellationToken cancel = {}) override;

    // The VIN the channel registered, if it did.
    std::optional<QString> registeredVin() const { return m_registration->lastVin(); }

private:
    std::shared_ptr<AscRegistration> m_registration;
};
