// ISO 15118-2:2013 message set (MsgDef, MsgHeader, MsgBody, MsgDataTypes with xmldsig): the
// grammar description as tables, one Type per complex type with its particles in schema order.
// Substitution groups list their members by name, the abstract head in its place.

#include "bitstream/Bits.h"
#include "grammar/Describe.h"
#include "grammar/Engine.h"
#include "iso/IsoTypes.h"
#include "norrow/ExiBitStream.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSchemas.h"
#include "xmldsig/XmlSigTypes.h"

#include <stddef.h>

namespace norrow::iso {

using namespace describe;

#define F(T, m) uint16_t(offsetof(T, m))
#define TYPE(var, S, name, mixed, next, id, sid)                                                   \
    constexpr Type var                                                                             \
    {                                                                                              \
        name, var##Particles, countOf(var##Particles), mixed, sizeof(S), next, id, sid,            \
            steps<var##Particles>(), kStrictItemEnds                                               \
    }

static_assert(offsetof(Exi_ISO_certificateType, Length) == offsetof(Exi_BinaryType, Length) &&
                  offsetof(Exi_ISO_certificateType, Buffer) == offsetof(Exi_BinaryType, Buffer),
              "a certificate's value lies as a binary");
static_assert(offsetof(Exi_ISO_EMAIDType, Buffer) - offsetof(Exi_ISO_EMAIDType, Length) ==
                  offsetof(Exi_BinaryType, Buffer),
              "an Id-carrying value lies as a binary");

constexpr uint16_t kNone = EXI_NO_ELEMENT;

// Schema maxLength of the bounded leaves (Id attributes, names and string values have none).
constexpr int32_t kEvseIdMax = 37, kEmaidMax = 15, kMeterIdMax = 32, kServiceNameMax = 32, kServiceScopeMax = 64,
                  kFaultMsgMax = 64, kTariffDescriptionMax = 32, kSessionIdMax = 8, kEvccIdMax = 6,
                  kGenChallengeMax = 16, kPrivateKeyMax = 48, kDhPublicKeyMax = 65, kSigMeterReadingMax = 64,
                  kCertificateMax = 800;

constexpr Particle responseCode(uint16_t field)
{
    return enumeration("ResponseCode", field, kNoField, 5, 26);
}
constexpr Particle evseProcessing(uint16_t field)
{
    return enumeration("EVSEProcessing", field, kNoField, 2, 3);
}
constexpr Particle tupleId(uint16_t field, uint16_t flag = kNoField)
{
    return bounded("SAScheduleTupleID", field, flag, 8, 1, 255);
}

// ---- data types ----

using PV = Exi_ISO_PhysicalValueType;
constexpr Particle kPhysicalValueParticles[] = {
    bounded("Multiplier", F(PV, Multiplier), kNoField, 3, -3, 3),
    enumeration("Unit", F(PV, Unit), kNoField, 3, 7),
    value("Value", Kind::Int16, F(PV, Value)),
};
TYPE(kPhysicalValue, PV, "PhysicalValue", 0, kNoField, kNone, 100);

constexpr Particle pv(const char* name, uint16_t field, uint16_t flag = kNoField)
{
    return child(name, &kPhysicalValue, field, flag);
}

using ACS = Exi_ISO_AC_EVSEStatusType;
constexpr Particle kAC_EVSEStatusParticles[] = {
    value("NotificationMaxDelay", Kind::UInt16, F(ACS, NotificationMaxDelay)),
    enumeration("EVSENotification", F(ACS, EVSENotification), kNoField, 2, 3),
    value("RCD", Kind::Bool, F(ACS, RCD)),
};
TYPE(kAC_EVSEStatus, ACS, "AC_EVSEStatus", 0, kNoField, EXI_ISO_AC_EVSE_STATUS_ID, 101);

using DCS = Exi_ISO_DC_EVSEStatusType;
constexpr Particle kDC_EVSEStatusParticles[] = {
    value("NotificationMaxDelay", Kind::UInt16, F(DCS, NotificationMaxDelay)),
    enumeration("EVSENotification", F(DCS, EVSENotification), kNoField, 2, 3),
    enumeration("EVSEIsolationStatus", F(DCS, EVSEIsolationStatus), F(DCS, EVSEIsolationStatusFlag), 3, 5),
    enumeration("DC_EVSEStatusCode", F(DCS, DC_EVSEStatusCode), kNoField, 4, 12),
};
TYPE(kDC_EVSEStatus, DCS, "DC_EVSEStatus", 0, kNoField, EXI_ISO_DC_EVSE_STATUS_ID, 102);

using DEV = Exi_ISO_DC_EVStatusType;
constexpr Particle kDC_EVStatusParticles[] = {
    value("EVReady", Kind::Bool, F(DEV, EVReady)),
    enumeration("EVErrorCode", F(DEV, EVErrorCode), kNoField, 4, 12),
    bounded("EVRESSSOC", F(DEV, EVRESSSOC), kNoField, 7, 0, 100),
};
TYPE(kDC_EVStatus, DEV, "DC_EVStatus", 0, kNoField, EXI_ISO_DC_EV_STATUS_ID, 103);

using ACP = Exi_ISO_AC_EVChargeParameterType;
constexpr Particle kAC_EVChargeParameterParticles[] = {
    value("DepartureTime", Kind::UInt32, F(ACP, DepartureTime), F(ACP, DepartureTimeFlag)),
    pv("EAmount", F(ACP, EAmount)),
    pv("EVMaxVoltage", F(ACP, EVMaxVoltage)),
    pv("EVMaxCurrent", F(ACP, EVMaxCurrent)),
    pv("EVMinCurrent", F(ACP, EVMinCurrent)),
};
TYPE(kAC_EVChargeParameter, ACP, "AC_EVChargeParameter", 0, kNoField, EXI_ISO_AC_EV_CHARGE_PARAMETER_ID, 104);

using DCP = Exi_ISO_DC_EVChargeParameterType;
constexpr Particle kDC_EVChargeParameterParticles[] = {
    value("DepartureTime", Kind::UInt32, F(DCP, DepartureTime), F(DCP, DepartureTimeFlag)),
    child("DC_EVStatus", &kDC_EVStatus, F(DCP, DC_EVStatus)),
    pv("EVMaximumCurrentLimit", F(DCP, EVMaximumCurrentLimit)),
    pv("EVMaximumPowerLimit", F(DCP, EVMaximumPowerLimit), F(DCP, EVMaximumPowerLimitFlag)),
    pv("EVMaximumVoltageLimit", F(DCP, EVMaximumVoltageLimit)),
    pv("EVEnergyCapacity", F(DCP, EVEnergyCapacity), F(DCP, EVEnergyCapacityFlag)),
    pv("EVEnergyRequest", F(DCP, EVEnergyRequest), F(DCP, EVEnergyRequestFlag)),
    bounded("FullSOC", F(DCP, FullSOC), F(DCP, FullSOCFlag), 7, 0, 100),
    bounded("BulkSOC", F(DCP, BulkSOC), F(DCP, BulkSOCFlag), 7, 0, 100),
};
TYPE(kDC_EVChargeParameter, DCP, "DC_EVChargeParameter", 0, kNoField, EXI_ISO_DC_EV_CHARGE_PARAMETER_ID, 105);

using ACE = Exi_ISO_AC_EVSEChargeParameterType;
constexpr Particle kAC_EVSEChargeParameterParticles[] = {
    child("AC_EVSEStatus", &kAC_EVSEStatus, F(ACE, AC_EVSEStatus)),
    pv("EVSENominalVoltage", F(ACE, EVSENominalVoltage)),
    pv("EVSEMaxCurrent", F(ACE, EVSEMaxCurrent)),
};
TYPE(kAC_EVSEChargeParameter, ACE, "AC_EVSEChargeParameter", 0, kNoField, EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID, 106);

using DCE = Exi_ISO_DC_EVSEChargeParameterType;
constexpr Particle kDC_EVSEChargeParameterParticles[] = {
    child("DC_EVSEStatus", &kDC_EVSEStatus, F(DCE, DC_EVSEStatus)),
    pv("EVSEMaximumCurrentLimit", F(DCE, EVSEMaximumCurrentLimit)),
    pv("EVSEMaximumPowerLimit", F(DCE, EVSEMaximumPowerLimit)),
    pv("EVSEMaximumVoltageLimit", F(DCE, EVSEMaximumVoltageLimit)),
    pv("EVSEMinimumCurrentLimit", F(DCE, EVSEMinimumCurrentLimit)),
    pv("EVSEMinimumVoltageLimit", F(DCE, EVSEMinimumVoltageLimit)),
    pv("EVSECurrentRegulationTolerance", F(DCE, EVSECurrentRegulationTolerance),
       F(DCE, EVSECurrentRegulationToleranceFlag)),
    pv("EVSEPeakCurrentRipple", F(DCE, EVSEPeakCurrentRipple)),
    pv("EVSEEnergyToBeDelivered", F(DCE, EVSEEnergyToBeDelivered), F(DCE, EVSEEnergyToBeDeliveredFlag)),
};
TYPE(kDC_EVSEChargeParameter, DCE, "DC_EVSEChargeParameter", 0, kNoField, EXI_ISO_DC_EVSE_CHARGE_PARAMETER_ID, 107);

using DPD = Exi_ISO_DC_EVPowerDeliveryParameterType;
constexpr Particle kDC_EVPowerDeliveryParameterParticles[] = {
    child("DC_EVStatus", &kDC_EVStatus, F(DPD, DC_EVStatus)),
    value("BulkChargingComplete", Kind::Bool, F(DPD, BulkChargingComplete), F(DPD, BulkChargingCompleteFlag)),
    value("ChargingComplete", Kind::Bool, F(DPD, ChargingComplete)),
};
TYPE(kDC_EVPowerDeliveryParameter, DPD, "DC_EVPowerDeliveryParameter", 0, kNoField,
     EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID, 108);

using MI = Exi_ISO_MeterInfoType;
constexpr Particle kMeterInfoParticles[] = {
    leaf("MeterID", Kind::String, F(MI, MeterID), kNoField, kMeterIdMax),
    value("MeterReading", Kind::UInt64, F(MI, MeterReading), F(MI, MeterReadingFlag)),
    leaf("SigMeterReading", Kind::Binary, F(MI, SigMeterReading), F(MI, SigMeterReadingFlag), kSigMeterReadingMax),
    value("MeterStatus", Kind::Int16, F(MI, MeterStatus), F(MI, MeterStatusFlag)),
    value("TMeter", Kind::Int64, F(MI, TMeter), F(MI, TMeterFlag)),
};
TYPE(kMeterInfo, MI, "MeterInfo", 0, kNoField, kNone, 109);

using NT = Exi_ISO_NotificationType;
constexpr Particle kNotificationParticles[] = {
    enumeration("FaultCode", F(NT, FaultCode), kNoField, 2, 3),
    leaf("FaultMsg", Kind::String, F(NT, FaultMsg), F(NT, FaultMsgFlag), kFaultMsgMax),
};
TYPE(kNotification, NT, "Notification", 0, kNoField, kNone, 110);

using RTI = Exi_ISO_RelativeTimeIntervalType;
constexpr Particle kRelativeTimeIntervalParticles[] = {
    value("start", Kind::UInt32, F(RTI, start)),
    value("duration", Kind::UInt32, F(RTI, duration), F(RTI, durationFlag)),
};
TYPE(kRelativeTimeInterval, RTI, "RelativeTimeInterval", 0, kNoField, EXI_ISO_RELATIVE_TIME_INTERVAL_ID, 111);

// Substitution group TimeInterval.
constexpr Particle kTimeIntervalParticles[] = {
    member("RelativeTimeInterval", &kRelativeTimeInterval, EXI_ISO_RELATIVE_TIME_INTERVAL_ID),
    abstractHead("TimeInterval", EXI_ISO_TIME_INTERVAL_ID),
};
constexpr Type kTimeInterval{"TimeInterval", kTimeIntervalParticles, countOf(kTimeIntervalParticles), 0, 0, kNoField, kNone, 112};

using PSE = Exi_ISO_PMaxScheduleEntryType;
constexpr Particle kPMaxScheduleEntryParticles[] = {
    substitution("TimeInterval", &kTimeInterval, F(PSE, TimeInterval), F(PSE, TimeIntervalElementId)),
    pv("PMax", F(PSE, PMax)),
};
TYPE(kPMaxScheduleEntry, PSE, "PMaxScheduleEntry", 0, F(PSE, NextPMaxScheduleEntryPtr), EXI_ISO_PMAX_SCHEDULE_ENTRY_ID, 113);

constexpr Particle kPMaxScheduleParticles[] = {
    list("PMaxScheduleEntry", &kPMaxScheduleEntry, F(Exi_ISO_PMaxScheduleType, PMaxScheduleEntry), 1,
         EXI_ISO_MAX_PMAX_SCHEDULE_ENTRIES, EXI_ISO_MAX_PMAX_SCHEDULE_ENTRIES),
};
TYPE(kPMaxSchedule, Exi_ISO_PMaxScheduleType, "PMaxSchedule", 0, kNoField, kNone, 114);

using CO = Exi_ISO_CostType;
constexpr Particle kCostParticles[] = {
    enumeration("costKind", F(CO, costKind), kNoField, 2, 3),
    value("amount", Kind::UInt32, F(CO, amount)),
    bounded("amountMultiplier", F(CO, amountMultiplier), F(CO, amountMultiplierFlag), 3, -3, 3),
};
TYPE(kCost, CO, "Cost", 0, F(CO, NextCostPtr), kNone, 115);

using CC = Exi_ISO_ConsumptionCostType;
constexpr Particle kConsumptionCostParticles[] = {
    pv("startValue", F(CC, startValue)),
    list("Cost", &kCost, F(CC, Cost), 1, EXI_ISO_MAX_COSTS, EXI_ISO_MAX_COSTS),
};
TYPE(kConsumptionCost, CC, "ConsumptionCost", 0, F(CC, NextConsumptionCostPtr), kNone, 116);

using STE = Exi_ISO_SalesTariffEntryType;
constexpr Particle kSalesTariffEntryParticles[] = {
    substitution("TimeInterval", &kTimeInterval, F(STE, TimeInterval), F(STE, TimeIntervalElementId)),
    bounded("EPriceLevel", F(STE, EPriceLevel), F(STE, EPriceLevelFlag), 8, 0, 255),
    list("ConsumptionCost", &kConsumptionCost, F(STE, ConsumptionCost), 0, EXI_ISO_MAX_CONSUMPTION_COSTS,
         EXI_ISO_MAX_CONSUMPTION_COSTS, F(STE, ConsumptionCostFlag)),
};
TYPE(kSalesTariffEntry, STE, "SalesTariffEntry", 0, F(STE, NextSalesTariffEntryPtr), EXI_ISO_SALES_TARIFF_ENTRY_ID, 117);

using ST = Exi_ISO_SalesTariffType;
constexpr Particle kSalesTariffParticles[] = {
    attribute("Id", F(ST, Id), F(ST, IdFlag)),
    bounded("SalesTariffID", F(ST, SalesTariffID), kNoField, 8, 1, 255),
    leaf("SalesTariffDescription", Kind::String, F(ST, SalesTariffDescription), F(ST, SalesTariffDescriptionFlag),
         kTariffDescriptionMax),
    bounded("NumEPriceLevels", F(ST, NumEPriceLevels), F(ST, NumEPriceLevelsFlag), 8, 0, 255),
    list("SalesTariffEntry", &kSalesTariffEntry, F(ST, SalesTariffEntry), 1, EXI_ISO_MAX_SALES_TARIFF_ENTRIES,
         EXI_ISO_MAX_SALES_TARIFF_ENTRIES),
};
TYPE(kSalesTariff, ST, "SalesTariff", 0, kNoField, kNone, 118);

using SAT = Exi_ISO_SAScheduleTupleType;
constexpr Particle kSAScheduleTupleParticles[] = {
    tupleId(F(SAT, SAScheduleTupleID)),
    child("PMaxSchedule", &kPMaxSchedule, F(SAT, PMaxSchedule)),
    child("SalesTariff", &kSalesTariff, F(SAT, SalesTariff), F(SAT, SalesTariffFlag)),
};
TYPE(kSAScheduleTuple, SAT, "SAScheduleTuple", 0, F(SAT, NextSAScheduleTuplePtr), kNone, 119);

constexpr Particle kSAScheduleListParticles[] = {
    list("SAScheduleTuple", &kSAScheduleTuple, F(Exi_ISO_SAScheduleListType, SAScheduleTuple), 1,
         EXI_ISO_MAX_SA_SCHEDULE_TUPLES, EXI_ISO_MAX_SA_SCHEDULE_TUPLES),
};
TYPE(kSAScheduleList, Exi_ISO_SAScheduleListType, "SAScheduleList", 0, kNoField, EXI_ISO_SA_SCHEDULE_LIST_ID, 120);

using PE = Exi_ISO_ProfileEntryType;
constexpr Particle kProfileEntryParticles[] = {
    value("ChargingProfileEntryStart", Kind::UInt32, F(PE, ChargingProfileEntryStart)),
    pv("ChargingProfileEntryMaxPower", F(PE, ChargingProfileEntryMaxPower)),
    bounded("ChargingProfileEntryMaxNumberOfPhasesInUse", F(PE, ChargingProfileEntryMaxNumberOfPhasesInUse),
            F(PE, ChargingProfileEntryMaxNumberOfPhasesInUseFlag), 2, 1, 3),
};
TYPE(kProfileEntry, PE, "ProfileEntry", 0, F(PE, NextProfileEntryPtr), kNone, 121);

constexpr Particle kChargingProfileParticles[] = {
    list("ProfileEntry", &kProfileEntry, F(Exi_ISO_ChargingProfileType, ProfileEntry), 1, EXI_ISO_MAX_PROFILE_ENTRIES,
         EXI_ISO_MAX_PROFILE_ENTRIES),
};
TYPE(kChargingProfile, Exi_ISO_ChargingProfileType, "ChargingProfile", 0, kNoField, kNone, 122);

using POL = Exi_ISO_PaymentOptionListType;
constexpr Particle kPaymentOptionListParticles[] = {
    enumArray("PaymentOption", F(POL, PaymentOption), F(POL, PaymentOptionCount), EXI_ISO_MAX_PAYMENT_OPTIONS, 1, 2),
};
TYPE(kPaymentOptionList, POL, "PaymentOptionList", 0, kNoField, kNone, 123);

using SETM = Exi_ISO_SupportedEnergyTransferModeType;
constexpr Particle kSupportedEnergyTransferModeParticles[] = {
    enumArray("EnergyTransferMode", F(SETM, EnergyTransferMode), F(SETM, EnergyTransferModeCount),
              EXI_ISO_MAX_ENERGY_TRANSFER_MODES, 3, 6),
};
TYPE(kSupportedEnergyTransferMode, SETM, "SupportedEnergyTransferMode", 0, kNoField, kNone, 124);

using SV = Exi_ISO_ServiceType;
constexpr Particle kServiceParticles[] = {
    value("ServiceID", Kind::UInt16, F(SV, ServiceID)),
    leaf("ServiceName", Kind::String, F(SV, ServiceName), F(SV, ServiceNameFlag), kServiceNameMax),
    enumeration("ServiceCategory", F(SV, ServiceCategory), kNoField, 2, 4),
    leaf("ServiceScope", Kind::String, F(SV, ServiceScope), F(SV, ServiceScopeFlag), kServiceScopeMax),
    value("FreeService", Kind::Bool, F(SV, FreeService)),
};
TYPE(kService, SV, "Service", 0, F(SV, NextServicePtr), kNone, 125);

using CS = Exi_ISO_ChargeServiceType;
constexpr Particle kChargeServiceParticles[] = {
    value("ServiceID", Kind::UInt16, F(CS, ServiceID)),
    leaf("ServiceName", Kind::String, F(CS, ServiceName), F(CS, ServiceNameFlag), kServiceNameMax),
    enumeration("ServiceCategory", F(CS, ServiceCategory), kNoField, 2, 4),
    leaf("ServiceScope", Kind::String, F(CS, ServiceScope), F(CS, ServiceScopeFlag), kServiceScopeMax),
    value("FreeService", Kind::Bool, F(CS, FreeService)),
    child("SupportedEnergyTransferMode", &kSupportedEnergyTransferMode, F(CS, SupportedEnergyTransferMode)),
};
TYPE(kChargeService, CS, "ChargeService", 0, kNoField, kNone, 126);

constexpr Particle kServiceListParticles[] = {
    list("Service", &kService, F(Exi_ISO_ServiceListType, Service), 1, EXI_ISO_MAX_SERVICES, EXI_ISO_MAX_SERVICES),
};
TYPE(kServiceList, Exi_ISO_ServiceListType, "ServiceList", 0, kNoField, kNone, 127);

using PCH = Exi_ISO_ParameterChoiceType;
constexpr Particle kParameterChoiceParticles[] = {
    inlineAlternative("boolValue", Kind::Bool, F(PCH, boolValue), F(PCH, boolValueFlag)),
    inlineAlternative("byteValue", Kind::NBit, F(PCH, byteValue), F(PCH, byteValueFlag), 8, -128, 127),
    inlineAlternative("shortValue", Kind::Int16, F(PCH, shortValue), F(PCH, shortValueFlag)),
    inlineAlternative("intValue", Kind::Int32, F(PCH, intValue), F(PCH, intValueFlag)),
    alternative("physicalValue", Kind::Complex, F(PCH, physicalValue), F(PCH, physicalValueFlag), &kPhysicalValue),
    alternative("stringValue", Kind::String, F(PCH, stringValue), F(PCH, stringValueFlag)),
};
TYPE(kParameterChoice, PCH, "ParameterChoice", 0, kNoField, kNone, 128);

using PA = Exi_ISO_ParameterType;
constexpr Particle kParameterParticles[] = {
    attribute("Name", F(PA, Name), kNoField),
    choice("ChoiceValue", &kParameterChoice, F(PA, ChoiceValue), 1, 1, 1),
};
TYPE(kParameter, PA, "Parameter", 0, F(PA, NextParameterPtr), kNone, 129);

using PS = Exi_ISO_ParameterSetType;
constexpr Particle kParameterSetParticles[] = {
    value("ParameterSetID", Kind::Int16, F(PS, ParameterSetID)),
    list("Parameter", &kParameter, F(PS, Parameter), 1, EXI_ISO_MAX_PARAMETERS, EXI_ISO_MAX_PARAMETERS),
};
TYPE(kParameterSet, PS, "ParameterSet", 0, F(PS, NextParameterSetPtr), kNone, 130);

constexpr Particle kServiceParameterListParticles[] = {
    list("ParameterSet", &kParameterSet, F(Exi_ISO_ServiceParameterListType, ParameterSet), 1,
         EXI_ISO_MAX_PARAMETER_SETS, EXI_ISO_MAX_PARAMETER_SETS),
};
TYPE(kServiceParameterList, Exi_ISO_ServiceParameterListType, "ServiceParameterList", 0, kNoField, kNone, 131);

using SS = Exi_ISO_SelectedServiceType;
constexpr Particle kSelectedServiceParticles[] = {
    value("ServiceID", Kind::UInt16, F(SS, ServiceID)),
    value("ParameterSetID", Kind::Int16, F(SS, ParameterSetID), F(SS, ParameterSetIDFlag)),
};
TYPE(kSelectedService, SS, "SelectedService", 0, F(SS, NextSelectedServicePtr), kNone, 132);

constexpr Particle kSelectedServiceListParticles[] = {
    list("SelectedService", &kSelectedService, F(Exi_ISO_SelectedServiceListType, SelectedService), 1,
         EXI_ISO_MAX_SELECTED_SERVICES, EXI_ISO_MAX_SELECTED_SERVICES),
};
TYPE(kSelectedServiceList, Exi_ISO_SelectedServiceListType, "SelectedServiceList", 0, kNoField, kNone, 133);

constexpr Particle kcertificateParticles[] = {
    text("text", Kind::Binary, F(Exi_ISO_certificateType, Length), kCertificateMax),
};
TYPE(kcertificate, Exi_ISO_certificateType, "certificate", 0, F(Exi_ISO_certificateType, NextcertificatePtr), kNone, 134);

constexpr Particle kSubCertificatesParticles[] = {
    list("Certificate", &kcertificate, F(Exi_ISO_SubCertificatesType, Certificate), 1, EXI_ISO_MAX_SUB_CERTIFICATES,
         EXI_ISO_MAX_SUB_CERTIFICATES),
};
TYPE(kSubCertificates, Exi_ISO_SubCertificatesType, "SubCertificates", 0, kNoField, kNone, 135);

using CCH = Exi_ISO_CertificateChainType;
constexpr Particle kCertificateChainParticles[] = {
    attribute("Id", F(CCH, Id), F(CCH, IdFlag)),
    child("Certificate", &kcertificate, F(CCH, Certificate)),
    child("SubCertificates", &kSubCertificates, F(CCH, SubCertificates), F(CCH, SubCertificatesFlag)),
};
TYPE(kCertificateChain, CCH, "CertificateChain", 0, kNoField, kNone, 136);

constexpr Particle kListOfRootCertificateIDsParticles[] = {
    list("RootCertificateID", &xmldsig::kX509IssuerSerial, F(Exi_ISO_ListOfRootCertificateIDsType, RootCertificateID),
         1, EXI_ISO_MAX_ROOT_CERTIFICATE_IDS, EXI_ISO_MAX_ROOT_CERTIFICATE_IDS),
};
TYPE(kListOfRootCertificateIDs, Exi_ISO_ListOfRootCertificateIDsType, "ListOfRootCertificateIDs", 0, kNoField, kNone, 137);

using IDV = Exi_ISO_ContractSignatureEncryptedPrivateKeyType;
// The values with an Id attribute take no escape on their first code.
#define ID_VALUE(var, name, sid)                                                                   \
    const Type var                                                                                 \
    {                                                                                              \
        name, var##Particles, countOf(var##Particles), 0, sizeof(IDV), kNoField, kNone, sid,       \
            steps<var##Particles>(), kStrictFirstCode                                              \
    }
constexpr Particle kContractSignatureEncryptedPrivateKeyParticles[] = {
    attribute("Id", F(IDV, Id), kNoField),
    text("text", Kind::Binary, F(IDV, Length), kPrivateKeyMax),
};
ID_VALUE(kContractSignatureEncryptedPrivateKey, "ContractSignatureEncryptedPrivateKey", 138);
constexpr Particle kDiffieHellmanPublickeyParticles[] = {
    attribute("Id", F(IDV, Id), kNoField),
    text("text", Kind::Binary, F(IDV, Length), kDhPublicKeyMax),
};
ID_VALUE(kDiffieHellmanPublickey, "DiffieHellmanPublickey", 139);
constexpr Particle kEMAIDParticles[] = {
    attribute("Id", F(IDV, Id), kNoField),
    text("text", Kind::String, F(IDV, Length), kEmaidMax),
};
ID_VALUE(kEMAID, "EMAID", 140);

// ---- messages ----

using SSQ = Exi_ISO_SessionSetupReqType;
constexpr Particle kSessionSetupReqParticles[] = {
    leaf("EVCCID", Kind::Binary, F(SSQ, EVCCID), kNoField, kEvccIdMax),
};
TYPE(kSessionSetupReq, SSQ, "SessionSetupReq", 0, kNoField, EXI_ISO_SESSION_SETUP_REQ_ID, 141);

using SSR = Exi_ISO_SessionSetupResType;
constexpr Particle kSessionSetupResParticles[] = {
    responseCode(F(SSR, ResponseCode)),
    leaf("EVSEID", Kind::String, F(SSR, EVSEID), kNoField, kEvseIdMax),
    value("EVSETimeStamp", Kind::Int64, F(SSR, EVSETimeStamp), F(SSR, EVSETimeStampFlag)),
};
TYPE(kSessionSetupRes, SSR, "SessionSetupRes", 0, kNoField, EXI_ISO_SESSION_SETUP_RES_ID, 142);

using SDQ = Exi_ISO_ServiceDiscoveryReqType;
constexpr Particle kServiceDiscoveryReqParticles[] = {
    leaf("ServiceScope", Kind::String, F(SDQ, ServiceScope), F(SDQ, ServiceScopeFlag), kServiceScopeMax),
    enumeration("ServiceCategory", F(SDQ, ServiceCategory), F(SDQ, ServiceCategoryFlag), 2, 4),
};
TYPE(kServiceDiscoveryReq, SDQ, "ServiceDiscoveryReq", 0, kNoField, EXI_ISO_SERVICE_DISCOVERY_REQ_ID, 143);

using SDR = Exi_ISO_ServiceDiscoveryResType;
constexpr Particle kServiceDiscoveryResParticles[] = {
    responseCode(F(SDR, ResponseCode)),
    child("PaymentOptionList", &kPaymentOptionList, F(SDR, PaymentOptionList)),
    child("ChargeService", &kChargeService, F(SDR, ChargeService)),
    child("ServiceList", &kServiceList, F(SDR, ServiceList), F(SDR, ServiceListFlag)),
};
TYPE(kServiceDiscoveryRes, SDR, "ServiceDiscoveryRes", 0, kNoField, EXI_ISO_SERVICE_DISCOVERY_RES_ID, 144);

constexpr Particle kServiceDetailReqParticles[] = {
    value("ServiceID", Kind::UInt16, F(Exi_ISO_ServiceDetailReqType, ServiceID)),
};
TYPE(kServiceDetailReq, Exi_ISO_ServiceDetailReqType, "ServiceDetailReq", 0, kNoField, EXI_ISO_SERVICE_DETAIL_REQ_ID, 145);

using SDT = Exi_ISO_ServiceDetailResType;
constexpr Particle kServiceDetailResParticles[] = {
    responseCode(F(SDT, ResponseCode)),
    value("ServiceID", Kind::UInt16, F(SDT, ServiceID)),
    child("ServiceParameterList", &kServiceParameterList, F(SDT, ServiceParameterList), F(SDT, ServiceParameterListFlag)),
};
TYPE(kServiceDetailRes, SDT, "ServiceDetailRes", 0, kNoField, EXI_ISO_SERVICE_DETAIL_RES_ID, 146);

using PSQ = Exi_ISO_PaymentServiceSelectionReqType;
constexpr Particle kPaymentServiceSelectionReqParticles[] = {
    enumeration("SelectedPaymentOption", F(PSQ, SelectedPaymentOption), kNoField, 1, 2),
    child("SelectedServiceList", &kSelectedServiceList, F(PSQ, SelectedServiceList)),
};
TYPE(kPaymentServiceSelectionReq, PSQ, "PaymentServiceSelectionReq", 0, kNoField,
     EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, 147);

constexpr Particle kPaymentServiceSelectionResParticles[] = {
    responseCode(F(Exi_ISO_PaymentServiceSelectionResType, ResponseCode)),
};
TYPE(kPaymentServiceSelectionRes, Exi_ISO_PaymentServiceSelectionResType, "PaymentServiceSelectionRes", 0, kNoField,
     EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID, 148);

using PDQ = Exi_ISO_PaymentDetailsReqType;
constexpr Particle kPaymentDetailsReqParticles[] = {
    leaf("eMAID", Kind::String, F(PDQ, eMAID), kNoField, kEmaidMax),
    child("ContractSignatureCertChain", &kCertificateChain, F(PDQ, ContractSignatureCertChain)),
};
TYPE(kPaymentDetailsReq, PDQ, "PaymentDetailsReq", 0, kNoField, EXI_ISO_PAYMENT_DETAILS_REQ_ID, 149);

using PDR = Exi_ISO_PaymentDetailsResType;
constexpr Particle kPaymentDetailsResParticles[] = {
    responseCode(F(PDR, ResponseCode)),
    leaf("GenChallenge", Kind::Binary, F(PDR, GenChallenge), kNoField, kGenChallengeMax),
    value("EVSETimeStamp", Kind::Int64, F(PDR, EVSETimeStamp)),
};
TYPE(kPaymentDetailsRes, PDR, "PaymentDetailsRes", 0, kNoField, EXI_ISO_PAYMENT_DETAILS_RES_ID, 150);

using AQ = Exi_ISO_AuthorizationReqType;
constexpr Particle kAuthorizationReqParticles[] = {
    attribute("Id", F(AQ, Id), F(AQ, IdFlag)),
    leaf("GenChallenge", Kind::Binary, F(AQ, GenChallenge), F(AQ, GenChallengeFlag), kGenChallengeMax),
};
TYPE(kAuthorizationReq, AQ, "AuthorizationReq", 0, kNoField, EXI_ISO_AUTHORIZATION_REQ_ID, 151);

using AR = Exi_ISO_AuthorizationResType;
constexpr Particle kAuthorizationResParticles[] = {
    responseCode(F(AR, ResponseCode)),
    evseProcessing(F(AR, EVSEProcessing)),
};
TYPE(kAuthorizationRes, AR, "AuthorizationRes", 0, kNoField, EXI_ISO_AUTHORIZATION_RES_ID, 152);

constexpr Particle kEVChargeParameterParticles[] = {
    member("AC_EVChargeParameter", &kAC_EVChargeParameter, EXI_ISO_AC_EV_CHARGE_PARAMETER_ID),
    member("DC_EVChargeParameter", &kDC_EVChargeParameter, EXI_ISO_DC_EV_CHARGE_PARAMETER_ID),
    abstractHead("EVChargeParameter", EXI_ISO_EV_CHARGE_PARAMETER_ID),
};
constexpr Type kEVChargeParameter{"EVChargeParameter", kEVChargeParameterParticles, countOf(kEVChargeParameterParticles), 0, 0, kNoField, kNone, 153};

using CPQ = Exi_ISO_ChargeParameterDiscoveryReqType;
constexpr Particle kChargeParameterDiscoveryReqParticles[] = {
    value("MaxEntriesSAScheduleTuple", Kind::UInt16, F(CPQ, MaxEntriesSAScheduleTuple), F(CPQ, MaxEntriesSAScheduleTupleFlag)),
    enumeration("RequestedEnergyTransferMode", F(CPQ, RequestedEnergyTransferMode), kNoField, 3, 6),
    substitution("EVChargeParameter", &kEVChargeParameter, F(CPQ, EVChargeParameter), F(CPQ, EVChargeParameterElementId)),
};
TYPE(kChargeParameterDiscoveryReq, CPQ, "ChargeParameterDiscoveryReq", 0, kNoField,
     EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, 154);

constexpr Particle kSASchedulesParticles[] = {
    member("SAScheduleList", &kSAScheduleList, EXI_ISO_SA_SCHEDULE_LIST_ID),
    abstractHead("SASchedules", EXI_ISO_SA_SCHEDULES_ID),
};
constexpr Type kSASchedules{"SASchedules", kSASchedulesParticles, countOf(kSASchedulesParticles), 0, 0, kNoField, kNone, 155};

constexpr Particle kEVSEChargeParameterParticles[] = {
    member("AC_EVSEChargeParameter", &kAC_EVSEChargeParameter, EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID),
    member("DC_EVSEChargeParameter", &kDC_EVSEChargeParameter, EXI_ISO_DC_EVSE_CHARGE_PARAMETER_ID),
    abstractHead("EVSEChargeParameter", EXI_ISO_EVSE_CHARGE_PARAMETER_ID),
};
constexpr Type kEVSEChargeParameter{"EVSEChargeParameter", kEVSEChargeParameterParticles, countOf(kEVSEChargeParameterParticles), 0, 0, kNoField, kNone, 156};

using CPR = Exi_ISO_ChargeParameterDiscoveryResType;
constexpr Particle kChargeParameterDiscoveryResParticles[] = {
    responseCode(F(CPR, ResponseCode)),
    evseProcessing(F(CPR, EVSEProcessing)),
    substitution("SASchedules", &kSASchedules, F(CPR, SASchedules), F(CPR, SASchedulesElementId), F(CPR, SASchedulesFlag)),
    substitution("EVSEChargeParameter", &kEVSEChargeParameter, F(CPR, EVSEChargeParameter),
                 F(CPR, EVSEChargeParameterElementId)),
};
TYPE(kChargeParameterDiscoveryRes, CPR, "ChargeParameterDiscoveryRes", 0, kNoField,
     EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID, 157);

constexpr Particle kEVPowerDeliveryParameterParticles[] = {
    member("DC_EVPowerDeliveryParameter", &kDC_EVPowerDeliveryParameter, EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID),
    abstractHead("EVPowerDeliveryParameter", EXI_ISO_EV_POWER_DELIVERY_PARAMETER_ID),
};
constexpr Type kEVPowerDeliveryParameter{"EVPowerDeliveryParameter", kEVPowerDeliveryParameterParticles, countOf(kEVPowerDeliveryParameterParticles), 0, 0, kNoField, kNone, 158};

using PWQ = Exi_ISO_PowerDeliveryReqType;
constexpr Particle kPowerDeliveryReqParticles[] = {
    enumeration("ChargeProgress", F(PWQ, ChargeProgress), kNoField, 2, 3),
    tupleId(F(PWQ, SAScheduleTupleID)),
    child("ChargingProfile", &kChargingProfile, F(PWQ, ChargingProfile), F(PWQ, ChargingProfileFlag)),
    substitution("EVPowerDeliveryParameter", &kEVPowerDeliveryParameter, F(PWQ, EVPowerDeliveryParameter),
                 F(PWQ, EVPowerDeliveryParameterElementId), F(PWQ, EVPowerDeliveryParameterFlag)),
};
TYPE(kPowerDeliveryReq, PWQ, "PowerDeliveryReq", 0, kNoField, EXI_ISO_POWER_DELIVERY_REQ_ID, 159);

constexpr Particle kEVSEStatusParticles[] = {
    member("AC_EVSEStatus", &kAC_EVSEStatus, EXI_ISO_AC_EVSE_STATUS_ID),
    member("DC_EVSEStatus", &kDC_EVSEStatus, EXI_ISO_DC_EVSE_STATUS_ID),
    abstractHead("EVSEStatus", EXI_ISO_EVSE_STATUS_ID),
};
constexpr Type kEVSEStatus{"EVSEStatus", kEVSEStatusParticles, countOf(kEVSEStatusParticles), 0, 0, kNoField, kNone, 160};

using ESR = Exi_ISO_PowerDeliveryResType;
constexpr Particle kPowerDeliveryResParticles[] = {
    responseCode(F(ESR, ResponseCode)),
    substitution("EVSEStatus", &kEVSEStatus, F(ESR, EVSEStatus), F(ESR, EVSEStatusElementId)),
};
TYPE(kPowerDeliveryRes, ESR, "PowerDeliveryRes", 0, kNoField, EXI_ISO_POWER_DELIVERY_RES_ID, 161);
constexpr Particle kMeteringReceiptResParticles[] = {
    responseCode(F(ESR, ResponseCode)),
    substitution("EVSEStatus", &kEVSEStatus, F(ESR, EVSEStatus), F(ESR, EVSEStatusElementId)),
};
TYPE(kMeteringReceiptRes, ESR, "MeteringReceiptRes", 0, kNoField, EXI_ISO_METERING_RECEIPT_RES_ID, 162);

using MRQ = Exi_ISO_MeteringReceiptReqType;
constexpr Particle kMeteringReceiptReqParticles[] = {
    attribute("Id", F(MRQ, Id), F(MRQ, IdFlag)),
    leaf("SessionID", Kind::Binary, F(MRQ, SessionID), kNoField, kSessionIdMax),
    tupleId(F(MRQ, SAScheduleTupleID), F(MRQ, SAScheduleTupleIDFlag)),
    child("MeterInfo", &kMeterInfo, F(MRQ, MeterInfo)),
};
TYPE(kMeteringReceiptReq, MRQ, "MeteringReceiptReq", 0, kNoField, EXI_ISO_METERING_RECEIPT_REQ_ID, 163);

constexpr Particle kSessionStopReqParticles[] = {
    enumeration("ChargingSession", F(Exi_ISO_SessionStopReqType, ChargingSession), kNoField, 1, 2),
};
TYPE(kSessionStopReq, Exi_ISO_SessionStopReqType, "SessionStopReq", 0, kNoField, EXI_ISO_SESSION_STOP_REQ_ID, 164);

constexpr Particle kSessionStopResParticles[] = {
    responseCode(F(Exi_ISO_SessionStopResType, ResponseCode)),
};
TYPE(kSessionStopRes, Exi_ISO_SessionStopResType, "SessionStopRes", 0, kNoField, EXI_ISO_SESSION_STOP_RES_ID, 165);

using CUQ = Exi_ISO_CertificateUpdateReqType;
constexpr Particle kCertificateUpdateReqParticles[] = {
    attribute("Id", F(CUQ, Id), kNoField),
    child("ContractSignatureCertChain", &kCertificateChain, F(CUQ, ContractSignatureCertChain)),
    leaf("eMAID", Kind::String, F(CUQ, eMAID), kNoField, kEmaidMax),
    child("ListOfRootCertificateIDs", &kListOfRootCertificateIDs, F(CUQ, ListOfRootCertificateIDs)),
};
TYPE(kCertificateUpdateReq, CUQ, "CertificateUpdateReq", 0, kNoField, EXI_ISO_CERTIFICATE_UPDATE_REQ_ID, 166);

using CUR = Exi_ISO_CertificateUpdateResType;
constexpr Particle kCertificateUpdateResParticles[] = {
    responseCode(F(CUR, ResponseCode)),
    child("SAProvisioningCertificateChain", &kCertificateChain, F(CUR, SAProvisioningCertificateChain)),
    child("ContractSignatureCertChain", &kCertificateChain, F(CUR, ContractSignatureCertChain)),
    child("ContractSignatureEncryptedPrivateKey", &kContractSignatureEncryptedPrivateKey,
          F(CUR, ContractSignatureEncryptedPrivateKey)),
    child("DHpublickey", &kDiffieHellmanPublickey, F(CUR, DHpublickey)),
    child("eMAID", &kEMAID, F(CUR, eMAID)),
    value("RetryCounter", Kind::Int16, F(CUR, RetryCounter), F(CUR, RetryCounterFlag)),
};
TYPE(kCertificateUpdateRes, CUR, "CertificateUpdateRes", 0, kNoField, EXI_ISO_CERTIFICATE_UPDATE_RES_ID, 167);

using CIQ = Exi_ISO_CertificateInstallationReqType;
constexpr Particle kCertificateInstallationReqParticles[] = {
    attribute("Id", F(CIQ, Id), kNoField),
    child("OEMProvisioningCert", &kcertificate, F(CIQ, OEMProvisioningCert)),
    child("ListOfRootCertificateIDs", &kListOfRootCertificateIDs, F(CIQ, ListOfRootCertificateIDs)),
};
TYPE(kCertificateInstallationReq, CIQ, "CertificateInstallationReq", 0, kNoField,
     EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, 168);

using CIR = Exi_ISO_CertificateInstallationResType;
constexpr Particle kCertificateInstallationResParticles[] = {
    responseCode(F(CIR, ResponseCode)),
    child("SAProvisioningCertificateChain", &kCertificateChain, F(CIR, SAProvisioningCertificateChain)),
    child("ContractSignatureCertChain", &kCertificateChain, F(CIR, ContractSignatureCertChain)),
    child("ContractSignatureEncryptedPrivateKey", &kContractSignatureEncryptedPrivateKey,
          F(CIR, ContractSignatureEncryptedPrivateKey)),
    child("DHpublickey", &kDiffieHellmanPublickey, F(CIR, DHpublickey)),
    child("eMAID", &kEMAID, F(CIR, eMAID)),
};
TYPE(kCertificateInstallationRes, CIR, "CertificateInstallationRes", 0, kNoField,
     EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID, 169);

// ChargingStatusReq has empty content and no record.
constexpr Type kChargingStatusReq{"ChargingStatusReq", nullptr, 0, 0, 0, kNoField, EXI_ISO_CHARGING_STATUS_REQ_ID, 170,
                                   kEmptySteps};

using CSR = Exi_ISO_ChargingStatusResType;
constexpr Particle kChargingStatusResParticles[] = {
    responseCode(F(CSR, ResponseCode)),
    leaf("EVSEID", Kind::String, F(CSR, EVSEID), kNoField, kEvseIdMax),
    tupleId(F(CSR, SAScheduleTupleID)),
    pv("EVSEMaxCurrent", F(CSR, EVSEMaxCurrent), F(CSR, EVSEMaxCurrentFlag)),
    child("MeterInfo", &kMeterInfo, F(CSR, MeterInfo), F(CSR, MeterInfoFlag)),
    value("ReceiptRequired", Kind::Bool, F(CSR, ReceiptRequired), F(CSR, ReceiptRequiredFlag)),
    child("AC_EVSEStatus", &kAC_EVSEStatus, F(CSR, AC_EVSEStatus)),
};
TYPE(kChargingStatusRes, CSR, "ChargingStatusRes", 0, kNoField, EXI_ISO_CHARGING_STATUS_RES_ID, 171);

constexpr Particle kCableCheckReqParticles[] = {
    child("DC_EVStatus", &kDC_EVStatus, F(Exi_ISO_CableCheckReqType, DC_EVStatus)),
};
TYPE(kCableCheckReq, Exi_ISO_CableCheckReqType, "CableCheckReq", 0, kNoField, EXI_ISO_CABLE_CHECK_REQ_ID, 172);
constexpr Particle kWeldingDetectionReqParticles[] = {
    child("DC_EVStatus", &kDC_EVStatus, F(Exi_ISO_WeldingDetectionReqType, DC_EVStatus)),
};
TYPE(kWeldingDetectionReq, Exi_ISO_WeldingDetectionReqType, "WeldingDetectionReq", 0, kNoField,
     EXI_ISO_WELDING_DETECTION_REQ_ID, 173);

using CKR = Exi_ISO_CableCheckResType;
constexpr Particle kCableCheckResParticles[] = {
    responseCode(F(CKR, ResponseCode)),
    child("DC_EVSEStatus", &kDC_EVSEStatus, F(CKR, DC_EVSEStatus)),
    evseProcessing(F(CKR, EVSEProcessing)),
};
TYPE(kCableCheckRes, CKR, "CableCheckRes", 0, kNoField, EXI_ISO_CABLE_CHECK_RES_ID, 174);

using PCQ = Exi_ISO_PreChargeReqType;
constexpr Particle kPreChargeReqParticles[] = {
    child("DC_EVStatus", &kDC_EVStatus, F(PCQ, DC_EVStatus)),
    pv("EVTargetVoltage", F(PCQ, EVTargetVoltage)),
    pv("EVTargetCurrent", F(PCQ, EVTargetCurrent)),
};
TYPE(kPreChargeReq, PCQ, "PreChargeReq", 0, kNoField, EXI_ISO_PRE_CHARGE_REQ_ID, 175);

using PVR = Exi_ISO_PreChargeResType;
constexpr Particle kPreChargeResParticles[] = {
    responseCode(F(PVR, ResponseCode)),
    child("DC_EVSEStatus", &kDC_EVSEStatus, F(PVR, DC_EVSEStatus)),
    pv("EVSEPresentVoltage", F(PVR, EVSEPresentVoltage)),
};
TYPE(kPreChargeRes, PVR, "PreChargeRes", 0, kNoField, EXI_ISO_PRE_CHARGE_RES_ID, 176);
constexpr Particle kWeldingDetectionResParticles[] = {
    responseCode(F(PVR, ResponseCode)),
    child("DC_EVSEStatus", &kDC_EVSEStatus, F(PVR, DC_EVSEStatus)),
    pv("EVSEPresentVoltage", F(PVR, EVSEPresentVoltage)),
};
TYPE(kWeldingDetectionRes, PVR, "WeldingDetectionRes", 0, kNoField, EXI_ISO_WELDING_DETECTION_RES_ID, 177);

using CDQ = Exi_ISO_CurrentDemandReqType;
constexpr Particle kCurrentDemandReqParticles[] = {
    child("DC_EVStatus", &kDC_EVStatus, F(CDQ, DC_EVStatus)),
    pv("EVTargetCurrent", F(CDQ, EVTargetCurrent)),
    pv("EVMaximumVoltageLimit", F(CDQ, EVMaximumVoltageLimit), F(CDQ, EVMaximumVoltageLimitFlag)),
    pv("EVMaximumCurrentLimit", F(CDQ, EVMaximumCurrentLimit), F(CDQ, EVMaximumCurrentLimitFlag)),
    pv("EVMaximumPowerLimit", F(CDQ, EVMaximumPowerLimit), F(CDQ, EVMaximumPowerLimitFlag)),
    value("BulkChargingComplete", Kind::Bool, F(CDQ, BulkChargingComplete), F(CDQ, BulkChargingCompleteFlag)),
    value("ChargingComplete", Kind::Bool, F(CDQ, ChargingComplete)),
    pv("RemainingTimeToFullSoC", F(CDQ, RemainingTimeToFullSoC), F(CDQ, RemainingTimeToFullSoCFlag)),
    pv("RemainingTimeToBulkSoC", F(CDQ, RemainingTimeToBulkSoC), F(CDQ, RemainingTimeToBulkSoCFlag)),
    pv("EVTargetVoltage", F(CDQ, EVTargetVoltage)),
};
TYPE(kCurrentDemandReq, CDQ, "CurrentDemandReq", 0, kNoField, EXI_ISO_CURRENT_DEMAND_REQ_ID, 178);

using CDR = Exi_ISO_CurrentDemandResType;
constexpr Particle kCurrentDemandResParticles[] = {
    responseCode(F(CDR, ResponseCode)),
    child("DC_EVSEStatus", &kDC_EVSEStatus, F(CDR, DC_EVSEStatus)),
    pv("EVSEPresentVoltage", F(CDR, EVSEPresentVoltage)),
    pv("EVSEPresentCurrent", F(CDR, EVSEPresentCurrent)),
    value("EVSECurrentLimitAchieved", Kind::Bool, F(CDR, EVSECurrentLimitAchieved)),
    value("EVSEVoltageLimitAchieved", Kind::Bool, F(CDR, EVSEVoltageLimitAchieved)),
    value("EVSEPowerLimitAchieved", Kind::Bool, F(CDR, EVSEPowerLimitAchieved)),
    pv("EVSEMaximumVoltageLimit", F(CDR, EVSEMaximumVoltageLimit), F(CDR, EVSEMaximumVoltageLimitFlag)),
    pv("EVSEMaximumCurrentLimit", F(CDR, EVSEMaximumCurrentLimit), F(CDR, EVSEMaximumCurrentLimitFlag)),
    pv("EVSEMaximumPowerLimit", F(CDR, EVSEMaximumPowerLimit), F(CDR, EVSEMaximumPowerLimitFlag)),
    leaf("EVSEID", Kind::String, F(CDR, EVSEID), kNoField, kEvseIdMax),
    tupleId(F(CDR, SAScheduleTupleID)),
    child("MeterInfo", &kMeterInfo, F(CDR, MeterInfo), F(CDR, MeterInfoFlag)),
    value("ReceiptRequired", Kind::Bool, F(CDR, ReceiptRequired), F(CDR, ReceiptRequiredFlag)),
};
TYPE(kCurrentDemandRes, CDR, "CurrentDemandRes", 0, kNoField, EXI_ISO_CURRENT_DEMAND_RES_ID, 179);

// ---- envelope ----

// Substitution group BodyElement: the messages in name order, the abstract head in its place.
constexpr Particle kBodyElementParticles[] = {
    member("AuthorizationReq", &kAuthorizationReq, EXI_ISO_AUTHORIZATION_REQ_ID),
    member("AuthorizationRes", &kAuthorizationRes, EXI_ISO_AUTHORIZATION_RES_ID),
    abstractHead("BodyElement", EXI_ISO_BODY_ELEMENT_ID),
    member("CableCheckReq", &kCableCheckReq, EXI_ISO_CABLE_CHECK_REQ_ID),
    member("CableCheckRes", &kCableCheckRes, EXI_ISO_CABLE_CHECK_RES_ID),
    member("CertificateInstallationReq", &kCertificateInstallationReq, EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID),
    member("CertificateInstallationRes", &kCertificateInstallationRes, EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID),
    member("CertificateUpdateReq", &kCertificateUpdateReq, EXI_ISO_CERTIFICATE_UPDATE_REQ_ID),
    member("CertificateUpdateRes", &kCertificateUpdateRes, EXI_ISO_CERTIFICATE_UPDATE_RES_ID),
    member("ChargeParameterDiscoveryReq", &kChargeParameterDiscoveryReq, EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID),
    member("ChargeParameterDiscoveryRes", &kChargeParameterDiscoveryRes, EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID),
    member("ChargingStatusReq", &kChargingStatusReq, EXI_ISO_CHARGING_STATUS_REQ_ID),
    member("ChargingStatusRes", &kChargingStatusRes, EXI_ISO_CHARGING_STATUS_RES_ID),
    member("CurrentDemandReq", &kCurrentDemandReq, EXI_ISO_CURRENT_DEMAND_REQ_ID),
    member("CurrentDemandRes", &kCurrentDemandRes, EXI_ISO_CURRENT_DEMAND_RES_ID),
    member("MeteringReceiptReq", &kMeteringReceiptReq, EXI_ISO_METERING_RECEIPT_REQ_ID),
    member("MeteringReceiptRes", &kMeteringReceiptRes, EXI_ISO_METERING_RECEIPT_RES_ID),
    member("PaymentDetailsReq", &kPaymentDetailsReq, EXI_ISO_PAYMENT_DETAILS_REQ_ID),
    member("PaymentDetailsRes", &kPaymentDetailsRes, EXI_ISO_PAYMENT_DETAILS_RES_ID),
    member("PaymentServiceSelectionReq", &kPaymentServiceSelectionReq, EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID),
    member("PaymentServiceSelectionRes", &kPaymentServiceSelectionRes, EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID),
    member("PowerDeliveryReq", &kPowerDeliveryReq, EXI_ISO_POWER_DELIVERY_REQ_ID),
    member("PowerDeliveryRes", &kPowerDeliveryRes, EXI_ISO_POWER_DELIVERY_RES_ID),
    member("PreChargeReq", &kPreChargeReq, EXI_ISO_PRE_CHARGE_REQ_ID),
    member("PreChargeRes", &kPreChargeRes, EXI_ISO_PRE_CHARGE_RES_ID),
    member("ServiceDetailReq", &kServiceDetailReq, EXI_ISO_SERVICE_DETAIL_REQ_ID),
    member("ServiceDetailRes", &kServiceDetailRes, EXI_ISO_SERVICE_DETAIL_RES_ID),
    member("ServiceDiscoveryReq", &kServiceDiscoveryReq, EXI_ISO_SERVICE_DISCOVERY_REQ_ID),
    member("ServiceDiscoveryRes", &kServiceDiscoveryRes, EXI_ISO_SERVICE_DISCOVERY_RES_ID),
    member("SessionSetupReq", &kSessionSetupReq, EXI_ISO_SESSION_SETUP_REQ_ID),
    member("SessionSetupRes", &kSessionSetupRes, EXI_ISO_SESSION_SETUP_RES_ID),
    member("SessionStopReq", &kSessionStopReq, EXI_ISO_SESSION_STOP_REQ_ID),
    member("SessionStopRes", &kSessionStopRes, EXI_ISO_SESSION_STOP_RES_ID),
    member("WeldingDetectionReq", &kWeldingDetectionReq, EXI_ISO_WELDING_DETECTION_REQ_ID),
    member("WeldingDetectionRes", &kWeldingDetectionRes, EXI_ISO_WELDING_DETECTION_RES_ID),
};
constexpr Type kBodyElement{"BodyElement", kBodyElementParticles, countOf(kBodyElementParticles), 0, 0, kNoField, kNone, 180};

using BD = Exi_ISO_BodyType;
constexpr Particle kBodyParticles[] = {
    substitution("BodyElement", &kBodyElement, F(BD, BodyElement), F(BD, BodyElementElementId), F(BD, BodyElementFlag)),
};
TYPE(kBody, BD, "Body", 0, kNoField, kNone, 181);

using MH = Exi_ISO_MessageHeaderType;
constexpr Particle kMessageHeaderParticles[] = {
    leaf("SessionID", Kind::Binary, F(MH, SessionID), kNoField, kSessionIdMax),
    child("Notification", &kNotification, F(MH, Notification), F(MH, NotificationFlag)),
    child("Signature", &xmldsig::kSignature, F(MH, Signature), F(MH, SignatureFlag)),
};
TYPE(kMessageHeader, MH, "MessageHeader", 0, kNoField, kNone, 182);

using VM = Exi_ISO_V2G_MessageType;
constexpr Particle kV2G_MessageParticles[] = {
    child("Header", &kMessageHeader, F(VM, Header)),
    child("Body", &kBody, F(VM, Body)),
};
TYPE(kV2G_Message, VM, "V2G_Message", 0, kNoField, EXI_ISO_V2G_MESSAGE_ID, 183);

#undef TYPE
#undef ID_VALUE
#undef F

} // namespace norrow::iso

// ---- document and fragment grammar ----

namespace norrow::iso {

const RootElement kRoots[] = {
    {"V2G_Message", EXI_ISO_V2G_MESSAGE_ID, EXI_ISO_V2G_MESSAGE_CODE, &kV2G_Message},
};

// The elements hashed on their own, with their codes among the 243 element names of the set.
const RootElement kFragments[] = {
    {"AuthorizationReq", EXI_ISO_AUTHORIZATION_REQ_ID, 4, &kAuthorizationReq},
    {"CertificateInstallationReq", EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, 15, &kCertificateInstallationReq},
    {"CertificateUpdateReq", EXI_ISO_CERTIFICATE_UPDATE_REQ_ID, 17, &kCertificateUpdateReq},
    {"ContractSignatureCertChain", EXI_ISO_CONTRACT_SIGNATURE_CERT_CHAIN_ID, 33, &kCertificateChain},
    {"ContractSignatureEncryptedPrivateKey", EXI_ISO_CONTRACT_SIGNATURE_ENCRYPTED_PRIVATE_KEY_ID, 34,
     &kContractSignatureEncryptedPrivateKey},
    {"DHpublickey", EXI_ISO_DH_PUBLICKEY_ID, 45, &kDiffieHellmanPublickey},
    {"MeteringReceiptReq", EXI_ISO_METERING_RECEIPT_REQ_ID, 121, &kMeteringReceiptReq},
    {"SAProvisioningCertificateChain", EXI_ISO_SA_PROVISIONING_CERTIFICATE_CHAIN_ID, 166, &kCertificateChain},
    {"SalesTariff", EXI_ISO_SALES_TARIFF_ID, 174, &kSalesTariff},
    {"eMAID", EXI_ISO_EMAID_STRING_ID, 236, nullptr},
    {"eMAID", EXI_ISO_EMAID_WITH_ID_ID, 236, nullptr},
};

constexpr uint8_t kSidRoot = 105;
constexpr uint8_t kSidValue = 184;
constexpr uint16_t kElementFragmentCharacters = 256; // CH in the first state of eMAID's element-fragment grammar
constexpr uint16_t kElementFragmentId = 4;           // AT(Id) in that state
constexpr uint8_t kElementFragmentBits = 9;

struct EnumLeaf
{
    uint8_t bits;
    uint32_t count;
};

#define ENUM_LEAF(T, b, n) constexpr EnumLeaf kEnum_##T{b, n};
ENUM_LEAF(DC_EVErrorCode, 4, 12)
ENUM_LEAF(DC_EVSEStatusCode, 4, 12)
ENUM_LEAF(EVSENotification, 2, 3)
ENUM_LEAF(EVSEProcessing, 2, 3)
ENUM_LEAF(EnergyTransferMode, 3, 6)
ENUM_LEAF(chargeProgress, 2, 3)
ENUM_LEAF(chargingSession, 1, 2)
ENUM_LEAF(costKind, 2, 3)
ENUM_LEAF(faultCode, 2, 3)
ENUM_LEAF(isolationLevel, 3, 5)
ENUM_LEAF(paymentOption, 1, 2)
ENUM_LEAF(responseCode, 5, 26)
ENUM_LEAF(serviceCategory, 2, 4)
ENUM_LEAF(unitSymbol, 3, 7)
#undef ENUM_LEAF

struct ValueLeaf
{
    Kind kind;
    int32_t maxLength;
    bool characters; // an element's value (an attribute's value has no characters code)
};

constexpr ValueLeaf kValue_AttributeId{Kind::String, 0, false};
constexpr ValueLeaf kValue_AttributeName{Kind::String, 0, false};
constexpr ValueLeaf kValue_eMAID{Kind::String, kEmaidMax, true};
constexpr ValueLeaf kValue_evccID{Kind::Binary, kEvccIdMax, true};
constexpr ValueLeaf kValue_evseID{Kind::String, kEvseIdMax, true};
constexpr ValueLeaf kValue_faultMsg{Kind::String, kFaultMsgMax, true};
constexpr ValueLeaf kValue_genChallenge{Kind::Binary, kGenChallengeMax, true};
constexpr ValueLeaf kValue_meterID{Kind::String, kMeterIdMax, true};
constexpr ValueLeaf kValue_serviceName{Kind::String, kServiceNameMax, true};
constexpr ValueLeaf kValue_serviceScope{Kind::String, kServiceScopeMax, true};
constexpr ValueLeaf kValue_sessionID{Kind::Binary, kSessionIdMax, true};
constexpr ValueLeaf kValue_sigMeterReading{Kind::Binary, kSigMeterReadingMax, true};
constexpr ValueLeaf kValue_tariffDescription{Kind::String, kTariffDescriptionMax, true};

bool started(Exi_EncodeWorkspaceType* ws, const void* value)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return false;
    if (value == nullptr) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, kSidValue,
                                   EXI_E_PARAM_POINTER);
        return false;
    }
    return true;
}

bool started(Exi_DecodeWorkspaceType* ws, const void* target)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return false;
    if (target == nullptr) {
        Exi_VBSDecodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, kSidValue,
                                   EXI_E_PARAM_POINTER);
        return false;
    }
    return true;
}

void encodeEnum(Exi_EncodeWorkspaceType* ws, const uint32_t* value, const EnumLeaf& e)
{
    if (!started(ws, value))
        return;
    bits::writeBits(ws, 0, 1);
    if (*value >= e.count) {
        bits::fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
        return;
    }
    bits::writeBits(ws, *value, e.bits);
}

void decodeEnum(Exi_DecodeWorkspaceType* ws, uint32_t* value, const EnumLeaf& e)
{
    if (!started(ws, value))
        return;
    // An enumeration's characters code has no second level.
    if (bits::readN(ws, 1) != 0) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    const uint32_t index = bits::readN(ws, e.bits);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (index >= e.count) {
        bits::fail(ws, EXI_STATUS_ENUM_OUT_OF_RANGE);
        return;
    }
    *value = index;
}

void encodeValue(Exi_EncodeWorkspaceType* ws, const Exi_StringType* value, const ValueLeaf& v)
{
    if (!started(ws, value))
        return;
    if (v.characters)
        bits::writeBits(ws, 0, 1);
    if (v.kind == Kind::String)
        encodeString(ws, value, v.maxLength, kSidValue);
    else
        encodeBinary(ws, value, v.maxLength, kSidValue);
}

void decodeValue(Exi_DecodeWorkspaceType* ws, Exi_StringType** target, const ValueLeaf& v)
{
    if (!started(ws, target))
        return;
    if (v.characters && !decodeCharacters(ws, false))
        return;
    auto* value = static_cast<Exi_StringType*>(Exi_VBSDecodeCheckAndAllocateBuffer(ws, sizeof(Exi_StringType), 1));
    if (value == nullptr)
        return;
    if ((v.kind == Kind::String ? decodeString(ws, value, v.maxLength) : decodeBinary(ws, value, v.maxLength)) !=
        nullptr)
        *target = value;
}

// eMAID in the element-fragment grammar: [AT(Id) 4/9, Id], CH 256/9, the value, EE 244/8.
void encodeEmaidFragment(Exi_EncodeWorkspaceType* ws, const Exi_StringType* id, const Exi_StringType& value)
{
    uint32_t count = 0;
    if (!bits::countCodePoints(value.Buffer, value.Length, &count) || count > uint32_t(kEmaidMax)) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, kSidValue,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    if (id != nullptr) {
        bits::writeBits(ws, kElementFragmentId, kElementFragmentBits);
        encodeString(ws, id, 0, kSidValue);
    }
    bits::writeBits(ws, kElementFragmentCharacters, kElementFragmentBits);
    encodeString(ws, &value, kEmaidMax, kSidValue);
    bits::writeBits(ws, EXI_ISO_FRAGMENT_END, EXI_ISO_FRAGMENT_CODE_BITS);
}

} // namespace norrow::iso

namespace norrow {
const SchemaSet kIsoSchema{"ISO", EXI_ISO_DOCUMENT_CODE_BITS, iso::kRoots, 1, EXI_ISO_FRAGMENT_CODE_BITS,
                           EXI_ISO_FRAGMENT_END, iso::kFragments, 11};
}

using namespace norrow;
namespace i = norrow::iso;

extern "C" {

// Of the record decoders only the message, the first element of every ISO stream, needs the
// workspace's schema set; the others read their content whatever it holds.
#define EXI_ISO_DEFINE_RECORD(T)                                                                   \
    void Exi_Encode_ISO_##T(Exi_EncodeWorkspaceType* ws, const Exi_ISO_##T##Type* record)          \
    {                                                                                              \
        encodeElement(ws, i::k##T, record);                                                        \
    }                                                                                              \
    void Exi_Decode_ISO_##T(Exi_DecodeWorkspaceType* ws, Exi_ISO_##T##Type** target)               \
    {                                                                                              \
        decodeElement(ws, i::k##T, reinterpret_cast<void**>(target), &i::k##T == &i::kV2G_Message); \
    }
#define EXI_ISO_DEFINE_ENUM(T)                                                                     \
    void Exi_Encode_ISO_##T(Exi_EncodeWorkspaceType* ws, const Exi_ISO_##T##Type* value)           \
    {                                                                                              \
        i::encodeEnum(ws, value, i::kEnum_##T);                                                    \
    }                                                                                              \
    void Exi_Decode_ISO_##T(Exi_DecodeWorkspaceType* ws, Exi_ISO_##T##Type* value)                 \
    {                                                                                              \
        i::decodeEnum(ws, value, i::kEnum_##T);                                                    \
    }
#define EXI_ISO_DEFINE_VALUE(N, T)                                                                 \
    void Exi_Encode_ISO_##N(Exi_EncodeWorkspaceType* ws, const T* value)                           \
    {                                                                                              \
        i::encodeValue(ws, value, i::kValue_##N);                                                  \
    }                                                                                              \
    void Exi_Decode_ISO_##N(Exi_DecodeWorkspaceType* ws, T** target)                              \
    {                                                                                              \
        i::decodeValue(ws, target, i::kValue_##N);                                                 \
    }

EXI_ISO_RECORD_CODERS(EXI_ISO_DEFINE_RECORD)
EXI_ISO_ENUM_CODERS(EXI_ISO_DEFINE_ENUM)
EXI_ISO_VALUE_CODERS(EXI_ISO_DEFINE_VALUE)

void Exi_Encode_ISO_eMAID_ElementFragment(Exi_EncodeWorkspaceType* ws, const Exi_ISO_eMAIDType* value)
{
    if (i::started(ws, value))
        i::encodeEmaidFragment(ws, nullptr, *value);
}

void Exi_Encode_ISO_EMAID_ElementFragment(Exi_EncodeWorkspaceType* ws, const Exi_ISO_EMAIDType* value)
{
    if (!i::started(ws, value) || !i::started(ws, value->Id))
        return;
    const Exi_StringType text{value->Length, value->Buffer};
    i::encodeEmaidFragment(ws, value->Id, text);
}

void Exi_Encode_ISO_SchemaRoot(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    if (ws->RootElementId != EXI_ISO_V2G_MESSAGE_ID) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    encodeRooted(ws, i::kV2G_Message, ws->InputData, EXI_ISO_V2G_MESSAGE_CODE, EXI_ISO_DOCUMENT_CODE_BITS);
}

void Exi_Encode_ISO_SchemaFragment(Exi_EncodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK)
        return;
    const uint16_t id = ws->RootElementId;
    if (id > EXI_NO_ELEMENT) {
        Exi_VBSEncodeSetStatusCode(ws, EXI_STATUS_INVALID_ARGUMENT, EXI_STATUS_SET_REPORT, i::kSidRoot,
                                   EXI_E_INVALID_PARAM);
        return;
    }
    const RootElement* root = findRoot(kIsoSchema, id, true);
    if (root == nullptr) {
        bits::fail(ws, EXI_STATUS_UNSUPPORTED_FRAGMENT);
        return;
    }
    if (root->type != nullptr) {
        encodeRooted(ws, *root->type, ws->InputData, root->code, EXI_ISO_FRAGMENT_CODE_BITS);
    } else {
        bits::writeBits(ws, root->code, EXI_ISO_FRAGMENT_CODE_BITS);
        if (id == EXI_ISO_EMAID_STRING_ID)
            Exi_Encode_ISO_eMAID_ElementFragment(ws, static_cast<const Exi_ISO_eMAIDType*>(ws->InputData));
        else
            Exi_Encode_ISO_EMAID_ElementFragment(ws, static_cast<const Exi_ISO_EMAIDType*>(ws->InputData));
    }
    bits::writeBits(ws, EXI_ISO_FRAGMENT_END, EXI_ISO_FRAGMENT_CODE_BITS);
}

void Exi_Decode_SchemaSet_ISO(Exi_DecodeWorkspaceType* ws)
{
    if (ws == nullptr || ws->StatusCode != EXI_STATUS_OK || !checkSchemaSet(ws, i::kSidRoot))
        return;
    const uint32_t code = bits::readN(ws, EXI_ISO_DOCUMENT_CODE_BITS);
    if (ws->StatusCode != EXI_STATUS_OK)
        return;
    if (code != EXI_ISO_V2G_MESSAGE_CODE) {
        bits::fail(ws, EXI_STATUS_UNEXPECTED_EVENT);
        return;
    }
    decodeRoot(ws, i::kV2G_Message, EXI_ISO_V2G_MESSAGE_ID);
}

} // extern "C"
