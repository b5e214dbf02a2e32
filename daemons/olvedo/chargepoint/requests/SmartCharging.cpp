// The CSMS's smart-charging calls: profiles set and cleared and the composite schedule asked,
// all through the SECC daemon, which holds the profiles of every source.

#include "CChargePointImpl.h"

#include "clients/secc/SccDbusInterface.h"

namespace {

// Zero and one go straight into the answers to the CSMS as status numbers.
constexpr int kProfileAccepted = 0;
constexpr int kProfileRejected = 1;
// Same number as kProfileRejected, but it belongs to the answer of ClearChargingProfile, where 1
// means that no profile was cleared.
constexpr int kClearUnknown = 1;
constexpr int kPurposeTxProfile = 2;

} // namespace

// Returns the profile source's verdict, which OnSetChargingProfileReq turns into the status; the
// current UTC time goes along with the profile.
bool CChargePointImpl::HandOverProfile(const ocpp::type::ChargingProfile& profile)
{
    return m_profileSource.AddProfile(profile, utcNow(), m_pSccIf.data());
}

void CChargePointImpl::OnSetChargingProfileReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                               const ocpp::SetChargingProfile_Req& req)
{
    const ocpp::type::ChargingProfile& profile = req.csChargingProfiles;
    int status = kProfileRejected;
    // The status starts as rejected, so an incomplete profile, a foreign transaction and a refused
    // hand-over all end in the same single answer below.
    if (ocpp16profiles::IsComplete(profile)) {
        bool transactionMatches = true;
        // Only a transaction profile that names a transaction is compared; one without an id
        // passes. With id 7 in the profile, a running id of 9 or no running id at all gives a
        // rejection.
        if (profile.chargingProfilePurpose == kPurposeTxProfile && profile.transactionId.set) {
            const ocpp::type::OptionalInt running = m_parts.connector->Transaction().GetTransactionId();
            transactionMatches = running.set && running.value == profile.transactionId.value;
            if (!transactionMatches)
                qInfo("[CChargePointImpl] invalid transaction Id");
        }
        // The order matters: a profile with the wrong transaction must never reach
        // HandOverProfile, which passes it on to the source.
        if (transactionMatches && HandOverProfile(profile))
            status = kProfileAccepted;
    }
    proxy.SetChargingProfile(dgram.messageId, status);
}

void CChargePointImpl::OnClearChargingProfileReq(ocpp16::ICentralSystemProxy& proxy,
                                                 const ocpp16::COcppDatagram& dgram,
                                                 const ocpp::ClearChargingProfile_Req& req)
{
    proxy.ClearChargingProfile(dgram.messageId,
                               m_profileSource.ClearProfile(req, m_pSccIf.data()) ? kProfileAccepted : kClearUnknown);
}

void CChargePointImpl::OnGetCompositeScheduleReq(ocpp16::ICentralSystemProxy& proxy,
                                                 const ocpp16::COcppDatagram& dgram,
                                                 const ocpp::GetCompositeSchedule_Req& req)
{
    proxy.GetCompositeSchedule(dgram.messageId, ocpp16profiles::AskCompositeSchedule(m_pSccIf.data(), req));
}
