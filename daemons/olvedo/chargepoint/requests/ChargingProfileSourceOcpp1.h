#pragma once
// The CSMS's OCPP 1.6 charging profiles on their way to the SECC daemon, which stacks the
// profiles of all its sources: converted into the smart-charging library's records and sent
// with the CSMS's source number. The charge point keeps no profile of its own.

#include "messages/Payloads.h"
#include "messages/Received.h"
#include "messages/Types.h"
#include "smartcharge/ChargingProfileSource.h"

class ChargingProfileSourceOcpp1
    : public libsmartcharge::ChargingProfileSource<ocpp::type::ChargingProfile, ocpp::ClearChargingProfile_Req>
{
public:
    ChargingProfileSourceOcpp1();

    // False for a kind, purpose or unit the library does not know, or an id or stack level
    // of -1; callers pass profiles that passed the acceptance checks.
    bool ConvertProfile(const ocpp::type::ChargingProfile& profile, libsmartcharge::ChargingProfile& out) override;
    // The criteria: id, purpose and stack level, each -1 when the request leaves it open.
    bool ConvertClearRequest(const ocpp::ClearChargingProfile_Req& request,
                             libsmartcharge::ChargingProfile& filter) override;
    int GetSourceNumber() const override { return m_sourceId; }
    bool AcceptsProfile(const ocpp::type::ChargingProfile&) const override { return true; }

private:
    int m_sourceId;
};

namespace ocpp16profiles {

// The acceptance checks of a CSMS profile: id and stack level present, purpose, kind and
// unit set, at least one period.
bool IsComplete(const ocpp::type::ChargingProfile& profile);

// The GetCompositeSchedule answer from the SECC daemon's schedule text (empty when it gave
// none): Accepted only with the request's connectorId and duration and a readable text.
ocpp::GetCompositeSchedule_Conf CompositeScheduleAnswer(const ocpp::GetCompositeSchedule_Req& request,
                                                        const QString& text);
// The SECC daemon asked (when it is there) and its schedule turned into the answer.
ocpp::GetCompositeSchedule_Conf AskCompositeSchedule(SccDbusInterface* secc,
                                                     const ocpp::GetCompositeSchedule_Req& request);

} // namespace ocpp16profiles
