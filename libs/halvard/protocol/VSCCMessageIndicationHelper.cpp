#include "halvard/VSCCMessageIndicationHelper.h"

#include "halvard/VEnvironment.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace {

constexpr int kNoUnit = -1;

const Exi_ISO_BodyType* bodyOf(const SCCExiElement& element)
{
    if (element.rootElementId != EXI_ISO_V2G_MESSAGE_ID || element.record == nullptr)
        return nullptr;
    const auto* message = static_cast<const Exi_ISO_V2G_MessageType*>(element.record);
    const Exi_ISO_BodyType* body = message->Body;
    return body != nullptr && body->BodyElementFlag ? body : nullptr;
}

template <typename T>
const T* bodyRecord(const Exi_ISO_BodyType* body)
{
    return static_cast<const T*>(body->BodyElement);
}

uint64_t bigEndian(const Exi_BinaryType* value)
{
    uint64_t number = 0;
    if (value == nullptr || value->Buffer == nullptr)
        return 0;
    for (uint16_t i = 0; i < value->Length && i < 8; ++i)
        number = (number << 8) | value->Buffer[i];
    return number;
}

double physical(const Exi_ISO_PhysicalValueType* value)
{
    return value != nullptr ? value->Value * std::pow(10.0, value->Multiplier) : 0.0;
}

int unitOf(const Exi_ISO_PhysicalValueType* value)
{
    return value != nullptr ? int(value->Unit) : kNoUnit;
}

bool headerSigned(const Exi_ISO_V2G_MessageType* message)
{
    return message->Header != nullptr && message->Header->SignatureFlag && message->Header->Signature != nullptr;
}

void indicateChargeParameterDiscovery(VEnvironment& app, uint64_t sessionId,
                                      const Exi_ISO_ChargeParameterDiscoveryReqType* request, bool dc)
{
    if (!dc) {
        const auto* ac = request != nullptr && request->EVChargeParameterElementId == EXI_ISO_AC_EV_CHARGE_PARAMETER_ID
                             ? static_cast<const Exi_ISO_AC_EVChargeParameterType*>(request->EVChargeParameter)
                             : nullptr;
        if (ac == nullptr) {
            app.IndChargeParameterDiscoveryAC(sessionId, 0, 0, kNoUnit);
            return;
        }
        app.IndChargeParameterDiscoveryAC(sessionId, physical(ac->EAmount), ac->DepartureTimeFlag ? ac->DepartureTime : 0,
                                          unitOf(ac->EAmount));
        return;
    }
    const auto* parameter = request != nullptr && request->EVChargeParameterElementId == EXI_ISO_DC_EV_CHARGE_PARAMETER_ID
                                ? static_cast<const Exi_ISO_DC_EVChargeParameterType*>(request->EVChargeParameter)
                                : nullptr;
    uint8_t status[2] = {0, 0};
    if (parameter == nullptr) {
        app.IndChargeParameterDiscoveryDC(sessionId, 0, 0, 0, status, kNoUnit, kNoUnit);
        return;
    }
    if (parameter->DC_EVStatus != nullptr) {
        status[0] = parameter->DC_EVStatus->EVReady;
        status[1] = parameter->DC_EVStatus->EVRESSSOC;
    }
    const Exi_ISO_PhysicalValueType* capacity = parameter->EVEnergyCapacityFlag ? parameter->EVEnergyCapacity : nullptr;
    const Exi_ISO_PhysicalValueType* energyRequest = parameter->EVEnergyRequestFlag ? parameter->EVEnergyRequest : nullptr;
    app.IndChargeParameterDiscoveryDC(sessionId, physical(capacity), physical(energyRequest),
                                      parameter->DepartureTimeFlag ? parameter->DepartureTime : 0, status,
                                      unitOf(capacity), unitOf(energyRequest));
}

} // namespace

bool VSCCMessageIndicationHelper::IsDcMessage(const SCCExiElement& element)
{
    const Exi_ISO_BodyType* body = bodyOf(element);
    if (body == nullptr)
        return false;
    switch (body->BodyElementElementId) {
    case EXI_ISO_CABLE_CHECK_REQ_ID:
    case EXI_ISO_CABLE_CHECK_RES_ID:
    case EXI_ISO_CURRENT_DEMAND_REQ_ID:
    case EXI_ISO_CURRENT_DEMAND_RES_ID:
    case EXI_ISO_PRE_CHARGE_REQ_ID:
    case EXI_ISO_PRE_CHARGE_RES_ID:
    case EXI_ISO_WELDING_DETECTION_REQ_ID:
    case EXI_ISO_WELDING_DETECTION_RES_ID:
        return true;
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID: {
        const auto* request = bodyRecord<Exi_ISO_ChargeParameterDiscoveryReqType>(body);
        return request != nullptr && request->EVChargeParameterElementId == EXI_ISO_DC_EV_CHARGE_PARAMETER_ID;
    }
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID: {
        const auto* response = bodyRecord<Exi_ISO_ChargeParameterDiscoveryResType>(body);
        return response != nullptr && response->EVSEChargeParameterElementId == EXI_ISO_DC_EVSE_CHARGE_PARAMETER_ID;
    }
    case EXI_ISO_POWER_DELIVERY_REQ_ID: {
        const auto* request = bodyRecord<Exi_ISO_PowerDeliveryReqType>(body);
        return request != nullptr && request->EVPowerDeliveryParameterFlag &&
               request->EVPowerDeliveryParameterElementId == EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID;
    }
    case EXI_ISO_POWER_DELIVERY_RES_ID: {
        const auto* response = bodyRecord<Exi_ISO_PowerDeliveryResType>(body);
        return response != nullptr && response->EVSEStatusElementId == EXI_ISO_DC_EVSE_STATUS_ID;
    }
    default:
        return false;
    }
}

bool VSCCMessageIndicationHelper::IndicateRequestMessage(VEnvironment& app, const SCCExiElement& request,
                                                         V2GVersion version, ChargingMode mode)
{
    const bool dc = mode == FromMessage ? IsDcMessage(request) : mode == DC;
    if (request.rootElementId == EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID) {
        int count = 0;
        const auto* handshake = static_cast<const Exi_SAP_supportedAppProtocolReqType*>(request.record);
        for (const Exi_SAP_AppProtocolType* protocol = handshake != nullptr ? handshake->AppProtocol : nullptr;
             protocol != nullptr; protocol = protocol->NextAppProtocolPtr)
            ++count;
        app.IndSupportedAppProtocol(count);
        return dc;
    }
    const Exi_ISO_BodyType* body = bodyOf(request);
    if (!version.IsUsable() || body == nullptr)
        return dc;
    const auto* message = static_cast<const Exi_ISO_V2G_MessageType*>(request.record);
    const uint64_t sessionId = message->Header != nullptr ? bigEndian(message->Header->SessionID) : 0;

    switch (body->BodyElementElementId) {
    case EXI_ISO_SESSION_SETUP_REQ_ID: {
        const auto* setup = bodyRecord<Exi_ISO_SessionSetupReqType>(body);
        char evccId[24];
        std::snprintf(evccId, sizeof(evccId), "%llu",
                      static_cast<unsigned long long>(bigEndian(setup != nullptr ? setup->EVCCID : nullptr)));
        app.IndSessionSetup(sessionId, evccId);
        break;
    }
    case EXI_ISO_SERVICE_DISCOVERY_REQ_ID: {
        const auto* discovery = bodyRecord<Exi_ISO_ServiceDiscoveryReqType>(body);
        app.IndServiceDiscovery(sessionId, discovery != nullptr && discovery->ServiceScopeFlag,
                                discovery != nullptr && discovery->ServiceCategoryFlag);
        break;
    }
    case EXI_ISO_SERVICE_DETAIL_REQ_ID: {
        const auto* detail = bodyRecord<Exi_ISO_ServiceDetailReqType>(body);
        app.IndServiceDetail(sessionId, detail != nullptr ? detail->ServiceID : 0);
        break;
    }
    case EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID: {
        const auto* selection = bodyRecord<Exi_ISO_PaymentServiceSelectionReqType>(body);
        int count = 0;
        const char* option = "";
        if (selection != nullptr) {
            option = selection->SelectedPaymentOption == 0   ? "Contract"
                     : selection->SelectedPaymentOption == 1 ? "ExternalPayment"
                                                             : "";
            for (const Exi_ISO_SelectedServiceType* service =
                     selection->SelectedServiceList != nullptr ? selection->SelectedServiceList->SelectedService
                                                               : nullptr;
                 service != nullptr; service = service->NextSelectedServicePtr)
                ++count;
        }
        app.IndServicePaymentSelection(sessionId, option, count);
        break;
    }
    case EXI_ISO_PAYMENT_DETAILS_REQ_ID: {
        const auto* details = bodyRecord<Exi_ISO_PaymentDetailsReqType>(body);
        std::string eMAID;
        if (details != nullptr && details->eMAID != nullptr && details->eMAID->Buffer != nullptr)
            eMAID.assign(reinterpret_cast<const char*>(details->eMAID->Buffer), details->eMAID->Length);
        app.IndPaymentDetails(sessionId, eMAID.c_str());
        break;
    }
    case EXI_ISO_AUTHORIZATION_REQ_ID:
        app.IndContractAuthentication(sessionId, headerSigned(message));
        break;
    case EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID:
        indicateChargeParameterDiscovery(app, sessionId, bodyRecord<Exi_ISO_ChargeParameterDiscoveryReqType>(body),
                                         dc);
        break;
    case EXI_ISO_POWER_DELIVERY_REQ_ID: {
        if (dc)
            break;
        const auto* delivery = bodyRecord<Exi_ISO_PowerDeliveryReqType>(body);
        if (delivery == nullptr)
            break;
        int entries = 0;
        if (delivery->ChargingProfileFlag && delivery->ChargingProfile != nullptr)
            for (const Exi_ISO_ProfileEntryType* entry = delivery->ChargingProfile->ProfileEntry; entry != nullptr;
                 entry = entry->NextProfileEntryPtr)
                ++entries;
        app.IndPowerDeliveryAC(sessionId, entries, int(delivery->ChargeProgress), delivery->SAScheduleTupleID);
        break;
    }
    case EXI_ISO_METERING_RECEIPT_REQ_ID: {
        const auto* receipt = bodyRecord<Exi_ISO_MeteringReceiptReqType>(body);
        app.IndMeteringReceipt(sessionId,
                               receipt != nullptr && receipt->SAScheduleTupleIDFlag ? int(receipt->SAScheduleTupleID) : -1,
                               headerSigned(message));
        break;
    }
    case EXI_ISO_CHARGING_STATUS_REQ_ID:
        app.IndChargingStatus(sessionId);
        break;
    case EXI_ISO_SESSION_STOP_REQ_ID:
        app.IndSessionStop(sessionId);
        break;
    default:
        break;
    }
    return dc;
}
