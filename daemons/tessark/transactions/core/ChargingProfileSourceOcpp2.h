#pragma once
// Charging profiles of the CSMS on their way to the SECC daemon: checked, converted into the
// library's records, and sent with the CSO's source number.

#include "smartcharge/ChargingProfileSource.h"
#include "messages/SmartCharging.h"

#include <functional>

class ChargingProfileSourceOcpp2
    : public libsmartcharge::ChargingProfileSource<ocpp2::type::ChargingProfile, ocpp2::message::ClearChargingProfileRequest>
{
public:
    // The wall clock in UTC unless a test fixes the time.
    using Clock = std::function<QDateTime()>;

    explicit ChargingProfileSourceOcpp2(QObject* parent = nullptr, Clock clock = Clock());

    bool ConvertProfile(const ocpp2::type::ChargingProfile& profile, libsmartcharge::ChargingProfile& out) override;
    bool ConvertClearRequest(const ocpp2::message::ClearChargingProfileRequest& request,
                             libsmartcharge::ChargingProfile& filter) override;
    int GetSourceNumber() const override;
    bool AcceptsProfile(const ocpp2::type::ChargingProfile& profile) const override;

private:
    int m_sourceNumber;
    Clock m_clock;
};
