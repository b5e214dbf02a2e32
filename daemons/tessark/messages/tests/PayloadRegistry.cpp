/*
 * Maps payload names to functions that read, write and reread the matching record, so tests can
 * pick a C++ type by a string. A macro fills the table with a request and a response entry per
 * action, each pointing at its own instance of one template. rewrite looks the name up and runs
 * the function; rewriteError wraps that call and turns exceptions into text. The table is built on
 * first use and is constant afterwards.
 */
#include "PayloadRegistry.h"

#include "messages/Authorization.h"
#include "messages/Certificates.h"
#include "messages/DeviceModel.h"
#include "messages/DisplayMessages.h"
#include "messages/EmptyPayloads.h"
#include "messages/Firmware.h"
#include "messages/Monitoring.h"
#include "messages/Provisioning.h"
#include "messages/SmartCharging.h"
#include "messages/Transactions.h"

#include <map>
#include <stdexcept>

namespace ocpp2test {

namespace {

using nlohmann::json;
using Rewriter = json (*)(const json&);

// Starts both records from value-initialised state, so a member that a reader leaves alone when
// its key is absent has the same default on both sides of the comparison.
template <typename T>
json rewriteAs(const json& input)
{
    T value{};
    // Stays outside the try block so that the reader's own exception reaches the caller unchanged;
    // the test tables compare its exact text.
    from_json(input, value);
    json written;
    T back{};
    try {
        to_json(written, value);
        from_json(written, back);
    } catch (const std::exception& e) {
        throw RewriteMismatch(std::string("what was read does not write and read back: ") + e.what());
    }
    // Catches a key that the writer drops or spells differently from the reader: the member then
    // comes back as its default and the records differ.
    if (!(back == value))
        throw RewriteMismatch("the written text reads back to a different record");
    // Returns the written text and not the input, so normalisation is visible to the caller, such
    // as iso14443 turning into ISO14443.
    return written;
}

// OCPP2_ACTION(Reset) yields the entries "ResetRequest" and "ResetResponse", each with its
// function. The trailing comma is part of the macro, which is why the uses below stand side by
// side without separators.
#define OCPP2_ACTION(Action) {#Action "Request", &rewriteAs<Action##Request>}, {#Action "Response", &rewriteAs<Action##Response>},

const std::map<std::string, Rewriter>& registry()
{
    using namespace ocpp2::message;
    // A payload can be reached by name once its action is listed here, and both of its types must
    // exist for the macro to compile.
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
        // Provisioning, availability and remote control
        OCPP2_ACTION(BootNotification) OCPP2_ACTION(Heartbeat) OCPP2_ACTION(StatusNotification) OCPP2_ACTION(Reset)
        OCPP2_ACTION(ChangeAvailability) OCPP2_ACTION(SetNetworkProfile) OCPP2_ACTION(TriggerMessage)
        OCPP2_ACTION(UnlockConnector) OCPP2_ACTION(DataTransfer)
        // Device model
        OCPP2_ACTION(GetVariables) OCPP2_ACTION(SetVariables) OCPP2_ACTION(GetBaseReport) OCPP2_ACTION(GetReport)
        OCPP2_ACTION(NotifyReport)
        // Monitoring and events
        OCPP2_ACTION(SetVariableMonitoring) OCPP2_ACTION(SetMonitoringBase) OCPP2_ACTION(SetMonitoringLevel)
        OCPP2_ACTION(ClearVariableMonitoring) OCPP2_ACTION(GetMonitoringReport) OCPP2_ACTION(NotifyMonitoringReport)
        OCPP2_ACTION(NotifyEvent)
        // Firmware, logs and customer information
        OCPP2_ACTION(UpdateFirmware) OCPP2_ACTION(FirmwareStatusNotification) OCPP2_ACTION(PublishFirmware)
        OCPP2_ACTION(PublishFirmwareStatusNotification) OCPP2_ACTION(UnpublishFirmware) OCPP2_ACTION(GetLog)
        OCPP2_ACTION(LogStatusNotification) OCPP2_ACTION(CustomerInformation) OCPP2_ACTION(NotifyCustomerInformation)
        // Display messages
        OCPP2_ACTION(SetDisplayMessage) OCPP2_ACTION(GetDisplayMessages) OCPP2_ACTION(ClearDisplayMessage)
        OCPP2_ACTION(NotifyDisplayMessages)
    };
    return table;
}

} // namespace

json rewrite(const std::string& payload, const json& input)
{
    const auto it = registry().find(payload);
    // The exception is a std::exception too, so through rewriteError a misspelled name in a test
    // row shows up as "unknown payload ..." and fails that row.
    if (it == registry().end())
        throw std::invalid_argument("unknown payload " + payload);
    return it->second(input);
}

std::string rewriteError(const std::string& payload, const json& input, json* output)
{
    try {
        // Held in a local first, so output is left untouched when rewrite throws.
        json written = rewrite(payload, input);
        if (output)
            *output = std::move(written);
    } catch (const std::exception& e) {
        return e.what();
    }
    return std::string();
}

// Names come out in the map's sorted order, so AuthorizeRequest precedes AuthorizeResponse,
// whatever the grouping in the table.
std::vector<std::string> payloadNames()
{
    std::vector<std::string> names;
    for (const auto& entry : registry())
        names.push_back(entry.first);
    return names;
}

} // namespace ocpp2test
