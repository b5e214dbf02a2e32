#include "PayloadRegistry.h"

#include "messages/Authorization.h"
#include "messages/Certificates.h"
#include "messages/EmptyPayloads.h"
#include "messages/SmartCharging.h"
#include "messages/Transactions.h"

#include <map>
#include <stdexcept>

namespace ocpp2test {

namespace {

using nlohmann::json;
using Rewriter = json (*)(const json&);

template <typename T>
json rewriteAs(const json& input)
{
    T value{};
    from_json(input, value);
    json written;
    to_json(written, value);
    T back{};
    from_json(written, back);
    if (!(back == value))
        throw std::runtime_error("the written text reads back to a different record");
    return written;
}

#define OCPP2_ACTION(Action) {#Action "Request", &rewriteAs<Action##Request>}, {#Action "Response", &rewriteAs<Action##Response>},

const std::map<std::string, Rewriter>& registry()
{
    using namespace ocpp2::message;
    static const std::map<std::string, Rewriter> table{
        // Certificates and security events
        OCPP2_ACTION(CertificateSigned) OCPP2_ACTION(SignCertificate) OCPP2_ACTION(InstallCertificate)
        OCPP2_ACTION(DeleteCertificate) OCPP2_ACTION(GetInstalledCertificateIds) OCPP2_ACTION(GetCertificateStatus)
        OCPP2_ACTION(Get15118EVCertificate) OCPP2_ACTION(SecurityEventNotification)
        // Authorization
        OCPP2_ACTION(Authorize) OCPP2_ACTION(ClearCache) OCPP2_ACTION(SendLocalList) OCPP2_ACTION(GetLocalListVersion)
        // Smart charging
        OCPP2_ACTION(SetChargingProfile) OCPP2_ACTION(GetChargingProfiles) OCPP2_ACTION(ClearChargingProfile)
        OCPP2_ACTION(GetCompositeSchedule) OCPP2_ACTION(ReportChargingProfiles) OCPP2_ACTION(NotifyChargingLimit)
        OCPP2_ACTION(ClearedChargingLimit) OCPP2_ACTION(NotifyEVChargingNeeds) OCPP2_ACTION(NotifyEVChargingSchedule)
        // Transactions, metering, reservations and cost
        OCPP2_ACTION(TransactionEvent) OCPP2_ACTION(MeterValues) OCPP2_ACTION(ReservationStatusUpdate)
        OCPP2_ACTION(RequestStartTransaction) OCPP2_ACTION(RequestStopTransaction) OCPP2_ACTION(ReserveNow)
        OCPP2_ACTION(CancelReservation) OCPP2_ACTION(GetTransactionStatus) OCPP2_ACTION(CostUpdated)
    };
    return table;
}

} // namespace

json rewrite(const std::string& payload, const json& input)
{
    const auto it = registry().find(payload);
    if (it == registry().end())
        throw std::invalid_argument("unknown payload " + payload);
    return it->second(input);
}

std::string rewriteError(const std::string& payload, const json& input, json* output)
{
    try {
        json written = rewrite(payload, input);
        if (output)
            *output = std::move(written);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

std::vector<std::string> payloadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : registry())
        names.push_back(entry.first);
    return names;
}

} // namespace ocpp2test
