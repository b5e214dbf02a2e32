/* ISO 15118-2:2013 message set (schema set 3): records, coders, document and fragment dispatch.
 * Records follow the schema: optional members have a flag, repeated children are lists linked
 * through their Next...Ptr, substitution groups hold the member's pointer and element id,
 * enumerations are indices in schema order. Texts are UTF-8 and binaries bytes, held whole;
 * the encoder refuses a value above the schema's maxLength, the decoder reports it (18). */
#ifndef NORROW_EXI_ISO_H
#define NORROW_EXI_ISO_H

#include "norrow/Exi.h"
#include "norrow/ExiXmlSig.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Both bounds are inclusive, so the global range covers 56 ids (112 - 57 + 1). Ids of local
   elements, such as 449 or 528 below, lie outside it and fail a test against this range. */
#define EXI_ISO_FIRST_GLOBAL_ID 57u
#define EXI_ISO_LAST_GLOBAL_ID 112u
#define EXI_ISO_DOCUMENT_CODE_BITS 7u
/* An event code of the document grammar, written in 7 bits (0..127), not an element id. As an id,
   76 would mean DC_EVPowerDeliveryParameter, so the two number spaces must not be mixed. */
#define EXI_ISO_V2G_MESSAGE_CODE 76u
#define EXI_ISO_FRAGMENT_CODE_BITS 8u
/* The code that closes a fragment. In the EXI fragment grammar the end event follows the n element
   codes and one wildcard code, so 244 means n = 243 (codes 0..242, wildcard 243). It needs the 8
   bits above; 7 would stop at 127. */
#define EXI_ISO_FRAGMENT_END 244u

/* Element ids (global elements 57..112, fragment roots among the local ones). */
#define EXI_ISO_AC_EV_CHARGE_PARAMETER_ID 57u
#define EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID 58u
#define EXI_ISO_AC_EVSE_STATUS_ID 59u
#define EXI_ISO_AUTHORIZATION_REQ_ID 60u
#define EXI_ISO_AUTHORIZATION_RES_ID 61u
#define EXI_ISO_BODY_ELEMENT_ID 62u
#define EXI_ISO_CABLE_CHECK_REQ_ID 63u
#define EXI_ISO_CABLE_CHECK_RES_ID 64u
#define EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID 65u
#define EXI_ISO_CERTIFICATE_INSTALLATION_RES_ID 66u
#define EXI_ISO_CERTIFICATE_UPDATE_REQ_ID 67u
#define EXI_ISO_CERTIFICATE_UPDATE_RES_ID 68u
#define EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID 69u
#define EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID 70u
#define EXI_ISO_CHARGING_STATUS_REQ_ID 71u
#define EXI_ISO_CHARGING_STATUS_RES_ID 72u
#define EXI_ISO_CURRENT_DEMAND_REQ_ID 73u
#define EXI_ISO_CURRENT_DEMAND_RES_ID 74u
#define EXI_ISO_DC_EV_CHARGE_PARAMETER_ID 75u
#define EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID 76u
#define EXI_ISO_DC_EVSE_CHARGE_PARAMETER_ID 77u
#define EXI_ISO_DC_EVSE_STATUS_ID 78u
#define EXI_ISO_DC_EV_STATUS_ID 79u
/* Ids 80..84 name the heads of substitution groups. A record that holds such a slot stores the id
   of the concrete member instead: 57 or 75 for EVChargeParameter, 58 or 77 for
   EVSEChargeParameter. */
#define EXI_ISO_EV_CHARGE_PARAMETER_ID 80u
#define EXI_ISO_EV_POWER_DELIVERY_PARAMETER_ID 81u
#define EXI_ISO_EVSE_CHARGE_PARAMETER_ID 82u
#define EXI_ISO_EVSE_STATUS_ID 83u
#define EXI_ISO_EV_STATUS_ID 84u
#define EXI_ISO_ENTRY_ID 85u
#define EXI_ISO_TIME_INTERVAL_ID 86u
#define EXI_ISO_METERING_RECEIPT_REQ_ID 87u
#define EXI_ISO_METERING_RECEIPT_RES_ID 88u
#define EXI_ISO_PMAX_SCHEDULE_ENTRY_ID 89u
#define EXI_ISO_PAYMENT_DETAILS_REQ_ID 90u
#define EXI_ISO_PAYMENT_DETAILS_RES_ID 91u
#define EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID 92u
#define EXI_ISO_PAYMENT_SERVICE_SELECTION_RES_ID 93u
#define EXI_ISO_POWER_DELIVERY_REQ_ID 94u
#define EXI_ISO_POWER_DELIVERY_RES_ID 95u
#define EXI_ISO_PRE_CHARGE_REQ_ID 96u
#define EXI_ISO_PRE_CHARGE_RES_ID 97u
/* Stored in TimeIntervalElementId to tell that the untyped TimeInterval pointer leads to an
   Exi_ISO_RelativeTimeIntervalType. */
#define EXI_ISO_RELATIVE_TIME_INTERVAL_ID 98u
#define EXI_ISO_SA_SCHEDULE_LIST_ID 99u
#define EXI_ISO_SA_SCHEDULES_ID 100u
#define EXI_ISO_SALES_TARIFF_ENTRY_ID 101u
#define EXI_ISO_SERVICE_DETAIL_REQ_ID 102u
#define EXI_ISO_SERVICE_DETAIL_RES_ID 103u
#define EXI_ISO_SERVICE_DISCOVERY_REQ_ID 104u
#define EXI_ISO_SERVICE_DISCOVERY_RES_ID 105u
#define EXI_ISO_SESSION_SETUP_REQ_ID 106u
#define EXI_ISO_SESSION_SETUP_RES_ID 107u
#define EXI_ISO_SESSION_STOP_REQ_ID 108u
#define EXI_ISO_SESSION_STOP_RES_ID 109u
#define EXI_ISO_WELDING_DETECTION_REQ_ID 111u
#define EXI_ISO_WELDING_DETECTION_RES_ID 112u
/* From here on the ids belong to local elements that can stand as the root of a fragment. The two
   certificate chains (449 and 525) share one record type, so the id is what tells them apart. */
#define EXI_ISO_CONTRACT_SIGNATURE_CERT_CHAIN_ID 449u
#define EXI_ISO_CONTRACT_SIGNATURE_ENCRYPTED_PRIVATE_KEY_ID 450u
#define EXI_ISO_DH_PUBLICKEY_ID 452u
#define EXI_ISO_SA_PROVISIONING_CERTIFICATE_CHAIN_ID 525u
#define EXI_ISO_SALES_TARIFF_ID 528u
/* The element name eMAID occurs with two types. 556 goes with the plain Exi_ISO_eMAIDType text,
   557 with the Exi_ISO_EMAIDType record that carries an Id; swapping them would have the record
   read with the wrong layout. */
#define EXI_ISO_EMAID_STRING_ID 556u
#define EXI_ISO_EMAID_WITH_ID_ID 557u

/* Bounds of the schema */
#define EXI_ISO_MAX_SA_SCHEDULE_TUPLES 3u
/* Bounds multiply through the nesting: 3 schedule tuples of 1024 entries give up to 3072 PMax
   entries in one message. The linked lists store no count, so their length is known only by
   walking them. */
#define EXI_ISO_MAX_PMAX_SCHEDULE_ENTRIES 1024u
#define EXI_ISO_MAX_SALES_TARIFF_ENTRIES 1024u
/* With 3 consumption costs of 3 costs each, one tariff entry can hold 9 cost records, and a full
   tariff 1024 * 9 = 9216. */
#define EXI_ISO_MAX_CONSUMPTION_COSTS 3u
#define EXI_ISO_MAX_COSTS 3u
#define EXI_ISO_MAX_PROFILE_ENTRIES 24u
#define EXI_ISO_MAX_SERVICES 8u
/* Up to 255 sets of 16 parameters, or 4080 parameters in one ServiceDetailRes. Decoding such a
   reply needs storage to match. */
#define EXI_ISO_MAX_PARAMETER_SETS 255u
#define EXI_ISO_MAX_PARAMETERS 16u
#define EXI_ISO_MAX_SELECTED_SERVICES 16u
#define EXI_ISO_MAX_SUB_CERTIFICATES 4u
#define EXI_ISO_MAX_ROOT_CERTIFICATE_IDS 20u
/* This bound and the next one size arrays inside records, so changing either changes the record
   layout, and code that uses those records must be rebuilt. The bounds above limit linked lists
   and leave the layout alone. */
#define EXI_ISO_MAX_ENERGY_TRANSFER_MODES 6u
#define EXI_ISO_MAX_PAYMENT_OPTIONS 2u

/* Leaves */
typedef Exi_StringType Exi_ISO_AttributeIdType;   /* xs:ID, unbounded */
typedef Exi_StringType Exi_ISO_AttributeNameType; /* xs:string, unbounded */
/* The text types are aliases of one struct, so the compiler does not tell them apart and the limit
   is not part of the value. The limit comes from the coder that is called: a 37-character EVSE id
   passed to the meterID coder compiles, yet exceeds that coder's 32. */
typedef Exi_StringType Exi_ISO_eMAIDType;         /* at most 15 */
/* Schema lengths of strings count characters, not bytes. In UTF-8 a character takes up to 4 bytes,
   so 37 characters may need 148 bytes of buffer. */
typedef Exi_StringType Exi_ISO_evseIDType;        /* at most 37 */
typedef Exi_StringType Exi_ISO_faultMsgType;      /* at most 64 */
typedef Exi_StringType Exi_ISO_meterIDType;       /* at most 32 */
typedef Exi_StringType Exi_ISO_serviceNameType;   /* at most 32 */
typedef Exi_StringType Exi_ISO_serviceScopeType;  /* at most 64 */
typedef Exi_StringType Exi_ISO_tariffDescriptionType; /* at most 32 */
/* For the binary types the limit counts bytes, so Length can be compared with it directly. */
typedef Exi_BinaryType Exi_ISO_evccIDType;        /* at most 6 */
typedef Exi_BinaryType Exi_ISO_genChallengeType;  /* at most 16 */
typedef Exi_BinaryType Exi_ISO_sessionIDType;     /* at most 8 */
typedef Exi_BinaryType Exi_ISO_sigMeterReadingType; /* at most 64 */

/* A certificate (at most 800 bytes); certificates form lists. Length and Buffer lie as in
 * Exi_BinaryType. */
typedef struct Exi_ISO_certificateType
{
    /* Length and Buffer must stay the first two members, in this order, so that the start of the
       record can be read as an Exi_BinaryType. Add new members after them. */
    uint16_t Length;
    uint8_t* Buffer;
    /* Used where certificates repeat, as in SubCertificates. It follows the Length and Buffer pair
       so as not to disturb the shared layout. */
    struct Exi_ISO_certificateType* NextcertificatePtr;
} Exi_ISO_certificateType;

/* Values with a mandatory Id attribute; Length and Buffer lie as in Exi_BinaryType. */
typedef struct Exi_ISO_ContractSignatureEncryptedPrivateKeyType
{
    /* Id comes first, so here the part that matches Exi_BinaryType starts at Length and not at the
       start of the record. The Id has no flag and must be present. */
    Exi_ISO_AttributeIdType* Id;
    uint16_t Length; /* at most 48 */
    uint8_t* Buffer;
} Exi_ISO_ContractSignatureEncryptedPrivateKeyType;

/* Same struct, different limit: 65 bytes here against 48 for the private key. The compiler accepts
   one for the other, so the coder's name has to fit the content. */
typedef Exi_ISO_ContractSignatureEncryptedPrivateKeyType Exi_ISO_DiffieHellmanPublickeyType; /* at most 65 */
/* Differs from Exi_ISO_eMAIDType only in the case of its first letter, but it is another struct:
   this one has an Id and holds the text in Length and Buffer. */
typedef Exi_ISO_ContractSignatureEncryptedPrivateKeyType Exi_ISO_EMAIDType;                  /* at most 15 characters */

/* Enumerations: indices in schema order */
typedef uint32_t Exi_ISO_DC_EVErrorCodeType;     /* 12 */
/* The number in these comments is the count of values, so valid indices run from 0 to count - 1,
   here 0..11. The type is a plain uint32_t and holds larger numbers without complaint. */
typedef uint32_t Exi_ISO_DC_EVSEStatusCodeType;  /* 12 */
typedef uint32_t Exi_ISO_EVSENotificationType;   /* 3 */
typedef uint32_t Exi_ISO_EVSEProcessingType;     /* 3 */
typedef uint32_t Exi_ISO_EnergyTransferModeType; /* 6 */
typedef uint32_t Exi_ISO_chargeProgressType;     /* 3 */
typedef uint32_t Exi_ISO_chargingSessionType;    /* 2 */
typedef uint32_t Exi_ISO_costKindType;           /* 3 */
typedef uint32_t Exi_ISO_faultCodeType;          /* 3 */
typedef uint32_t Exi_ISO_isolationLevelType;     /* 5 */
typedef uint32_t Exi_ISO_paymentOptionType;      /* 2 */
/* 26 values give indices 0..25. EXI writes an enumeration in the fewest bits that fit, here 5, so
   the bit patterns 26..31 can arrive although they name no response code. */
typedef uint32_t Exi_ISO_responseCodeType;       /* 26 */
typedef uint32_t Exi_ISO_serviceCategoryType;    /* 4 */
typedef uint32_t Exi_ISO_unitSymbolType;         /* 7 */

/* The quantity is Value * 10^Multiplier in Unit: Value 325 with Multiplier -1 is 32.5. Value ends
   at 32767, so 60000 has to be scaled, for example as 6000 with Multiplier 1. */
typedef struct Exi_ISO_PhysicalValueType
{
    /* The bounded range has 7 values, which EXI writes as an offset from -3 in 3 bits: -3 becomes
       0, 0 becomes 3 and 3 becomes 6. An int8_t can hold more, so keep to the range when filling
       the record. */
    int8_t Multiplier; /* -3..3 */
    Exi_ISO_unitSymbolType Unit;
    int16_t Value;
} Exi_ISO_PhysicalValueType;

typedef struct Exi_ISO_AC_EVSEStatusType
{
    uint16_t NotificationMaxDelay;
    Exi_ISO_EVSENotificationType EVSENotification;
    uint8_t RCD;
} Exi_ISO_AC_EVSEStatusType;

typedef struct Exi_ISO_DC_EVSEStatusType
{
    uint16_t NotificationMaxDelay;
    Exi_ISO_EVSENotificationType EVSENotification;
    Exi_ISO_isolationLevelType EVSEIsolationStatus;
    Exi_ISO_DC_EVSEStatusCodeType DC_EVSEStatusCode;
    /* Index 0 is a valid isolation level, so absence shows in this flag and not in the value. */
    uint8_t EVSEIsolationStatusFlag;
} Exi_ISO_DC_EVSEStatusType;

typedef struct Exi_ISO_DC_EVStatusType
{
    uint8_t EVReady;
    Exi_ISO_DC_EVErrorCodeType EVErrorCode;
    /* A percentage. The 101 values need 7 bits, which leaves the patterns 101..127 outside the
       range. */
    uint8_t EVRESSSOC; /* 0..100 */
} Exi_ISO_DC_EVStatusType;

/* Stored behind EVChargeParameter with element id 57. The four physical values have no flag, so
   their pointers must be set before encoding; DepartureTime alone is optional. */
typedef struct Exi_ISO_AC_EVChargeParameterType
{
    uint32_t DepartureTime;
    Exi_ISO_PhysicalValueType* EAmount;
    Exi_ISO_PhysicalValueType* EVMaxVoltage;
    Exi_ISO_PhysicalValueType* EVMaxCurrent;
    Exi_ISO_PhysicalValueType* EVMinCurrent;
    uint8_t DepartureTimeFlag;
} Exi_ISO_AC_EVChargeParameterType;

/* Stored behind EVChargeParameter with element id 75. The current and voltage limits are
   mandatory, while the power limit, the two energies, the two SOC values and DepartureTime count
   only when their flag is set. */
typedef struct Exi_ISO_DC_EVChargeParameterType
{
    uint32_t DepartureTime;
    Exi_ISO_DC_EVStatusType* DC_EVStatus;
    Exi_ISO_PhysicalValueType* EVMaximumCurrentLimit;
    Exi_ISO_PhysicalValueType* EVMaximumPowerLimit;
    Exi_ISO_PhysicalValueType* EVMaximumVoltageLimit;
    Exi_ISO_PhysicalValueType* EVEnergyCapacity;
    Exi_ISO_PhysicalValueType* EVEnergyRequest;
    uint8_t FullSOC;
    uint8_t BulkSOC;
    uint8_t DepartureTimeFlag;
    uint8_t EVMaximumPowerLimitFlag;
    uint8_t EVEnergyCapacityFlag;
    uint8_t EVEnergyRequestFlag;
    /* A state of charge of 0 is a real value, so the flag must be set along with FullSOC; filling
       the number alone leaves the member marked as absent. */
    uint8_t FullSOCFlag;
    uint8_t BulkSOCFlag;
} Exi_ISO_DC_EVChargeParameterType;

typedef struct Exi_ISO_AC_EVSEChargeParameterType
{
    Exi_ISO_AC_EVSEStatusType* AC_EVSEStatus;
    Exi_ISO_PhysicalValueType* EVSENominalVoltage;
    Exi_ISO_PhysicalValueType* EVSEMaxCurrent;
} Exi_ISO_AC_EVSEChargeParameterType;

/* Stored behind EVSEChargeParameter with element id 77. Seven of the nine pointers are mandatory;
   the regulation tolerance and the energy to be delivered depend on their flags. */
typedef struct Exi_ISO_DC_EVSEChargeParameterType
{
    Exi_ISO_DC_EVSEStatusType* DC_EVSEStatus;
    Exi_ISO_PhysicalValueType* EVSEMaximumCurrentLimit;
    Exi_ISO_PhysicalValueType* EVSEMaximumPowerLimit;
    Exi_ISO_PhysicalValueType* EVSEMaximumVoltageLimit;
    Exi_ISO_PhysicalValueType* EVSEMinimumCurrentLimit;
    Exi_ISO_PhysicalValueType* EVSEMinimumVoltageLimit;
    Exi_ISO_PhysicalValueType* EVSECurrentRegulationTolerance;
    Exi_ISO_PhysicalValueType* EVSEPeakCurrentRipple;
    Exi_ISO_PhysicalValueType* EVSEEnergyToBeDelivered;
    uint8_t EVSECurrentRegulationToleranceFlag;
    uint8_t EVSEEnergyToBeDeliveredFlag;
} Exi_ISO_DC_EVSEChargeParameterType;

typedef struct Exi_ISO_DC_EVPowerDeliveryParameterType
{
    Exi_ISO_DC_EVStatusType* DC_EVStatus;
    uint8_t BulkChargingComplete;
    uint8_t ChargingComplete;
    /* Covers BulkChargingComplete alone. ChargingComplete has no flag and is part of the element
       whenever the record is coded. */
    uint8_t BulkChargingCompleteFlag;
} Exi_ISO_DC_EVPowerDeliveryParameterType;

/* Shared by MeteringReceiptReq, ChargingStatusRes and CurrentDemandRes. MeterID is the one
   mandatory member; the other four have flags. */
typedef struct Exi_ISO_MeterInfoType
{
    Exi_ISO_meterIDType* MeterID;
    uint64_t MeterReading;
    Exi_ISO_sigMeterReadingType* SigMeterReading;
    int16_t MeterStatus;
    int64_t TMeter;
    /* Tells a meter that reads 0 from a message without a reading. */
    uint8_t MeterReadingFlag;
    uint8_t SigMeterReadingFlag;
    uint8_t MeterStatusFlag;
    uint8_t TMeterFlag;
} Exi_ISO_MeterInfoType;

typedef struct Exi_ISO_NotificationType
{
    Exi_ISO_faultCodeType FaultCode;
    Exi_ISO_faultMsgType* FaultMsg;
    uint8_t FaultMsgFlag;
} Exi_ISO_NotificationType;

typedef struct Exi_ISO_RelativeTimeIntervalType
{
    uint32_t start;
    uint32_t duration;
    /* Without the flag the interval has just a start. A duration of 0 with the flag set is a
       different statement from no duration. */
    uint8_t durationFlag;
} Exi_ISO_RelativeTimeIntervalType;

typedef struct Exi_ISO_PMaxScheduleEntryType
{
    /* The pointer has no type of its own, so it must be set together with the id below. An id that
       does not fit the record makes a coder read the memory with the wrong layout. */
    void* TimeInterval; /* Exi_ISO_RelativeTimeIntervalType for id 98 */
    uint16_t TimeIntervalElementId;
    Exi_ISO_PhysicalValueType* PMax;
    struct Exi_ISO_PMaxScheduleEntryType* NextPMaxScheduleEntryPtr;
} Exi_ISO_PMaxScheduleEntryType;

typedef struct Exi_ISO_PMaxScheduleType
{
    Exi_ISO_PMaxScheduleEntryType* PMaxScheduleEntry;
} Exi_ISO_PMaxScheduleType;

/* The price is amount * 10^amountMultiplier: amount 25 with multiplier -2 stands for 0.25. Without
   the multiplier flag, amount is taken unscaled. */
typedef struct Exi_ISO_CostType
{
    Exi_ISO_costKindType costKind;
    uint32_t amount;
    int8_t amountMultiplier; /* -3..3 */
    struct Exi_ISO_CostType* NextCostPtr;
    uint8_t amountMultiplierFlag;
} Exi_ISO_CostType;

/* A list inside a list: up to 3 of these per tariff entry, each with its own chain of up to 3 Cost
   records. Cost is the head of the inner chain, NextConsumptionCostPtr the link of the outer one. */
typedef struct Exi_ISO_ConsumptionCostType
{
    Exi_ISO_PhysicalValueType* startValue;
    Exi_ISO_CostType* Cost;
    struct Exi_ISO_ConsumptionCostType* NextConsumptionCostPtr;
} Exi_ISO_ConsumptionCostType;

typedef struct Exi_ISO_SalesTariffEntryType
{
    void* TimeInterval;
    uint16_t TimeIntervalElementId;
    uint8_t EPriceLevel;
    Exi_ISO_ConsumptionCostType* ConsumptionCost;
    struct Exi_ISO_SalesTariffEntryType* NextSalesTariffEntryPtr;
    uint8_t EPriceLevelFlag;
    uint8_t ConsumptionCostFlag;
} Exi_ISO_SalesTariffEntryType;

typedef struct Exi_ISO_SalesTariffType
{
    /* Optional in the schema, but an XML signature refers to a signed element by its Id. A tariff
       that is to be signed as fragment 528 therefore needs Id and IdFlag set. */
    Exi_ISO_AttributeIdType* Id;
    /* 0 fits the uint8_t but lies outside the schema range. EXI writes the offset from 1, so id 1
       goes out as 0 and id 255 as 254. */
    uint8_t SalesTariffID; /* 1..255 */
    Exi_ISO_tariffDescriptionType* SalesTariffDescription;
    uint8_t NumEPriceLevels;
    Exi_ISO_SalesTariffEntryType* SalesTariffEntry;
    uint8_t IdFlag;
    uint8_t SalesTariffDescriptionFlag;
    uint8_t NumEPriceLevelsFlag;
} Exi_ISO_SalesTariffType;

/* One schedule on offer: the power limits are mandatory, the tariff optional. Up to 3 of these are
   chained in an SAScheduleList. */
typedef struct Exi_ISO_SAScheduleTupleType
{
    uint8_t SAScheduleTupleID; /* 1..255 */
    Exi_ISO_PMaxScheduleType* PMaxSchedule;
    Exi_ISO_SalesTariffType* SalesTariff;
    struct Exi_ISO_SAScheduleTupleType* NextSAScheduleTuplePtr;
    uint8_t SalesTariffFlag;
} Exi_ISO_SAScheduleTupleType;

typedef struct Exi_ISO_SAScheduleListType
{
    Exi_ISO_SAScheduleTupleType* SAScheduleTuple;
} Exi_ISO_SAScheduleListType;

typedef struct Exi_ISO_ProfileEntryType
{
    uint32_t ChargingProfileEntryStart;
    Exi_ISO_PhysicalValueType* ChargingProfileEntryMaxPower;
    /* Written as an offset from 1 in 2 bits, so 1..3 become 0..2. The value 0 is out of range and
       does not mean absent; that is what the flag is for. */
    int8_t ChargingProfileEntryMaxNumberOfPhasesInUse; /* 1..3 */
    struct Exi_ISO_ProfileEntryType* NextProfileEntryPtr;
    uint8_t ChargingProfileEntryMaxNumberOfPhasesInUseFlag;
} Exi_ISO_ProfileEntryType;

typedef struct Exi_ISO_ChargingProfileType
{
    Exi_ISO_ProfileEntryType* ProfileEntry;
} Exi_ISO_ChargingProfileType;

typedef struct Exi_ISO_PaymentOptionListType
{
    /* An inline array instead of a list: just the first PaymentOptionCount entries count. Index 0
       is a valid option, so unused slots cannot be recognised by their content, and the count must
       not exceed 2. */
    Exi_ISO_paymentOptionType PaymentOption[EXI_ISO_MAX_PAYMENT_OPTIONS];
    uint8_t PaymentOptionCount;
} Exi_ISO_PaymentOptionListType;

typedef struct Exi_ISO_SupportedEnergyTransferModeType
{
    Exi_ISO_EnergyTransferModeType EnergyTransferMode[EXI_ISO_MAX_ENERGY_TRANSFER_MODES];
    /* Must stay within 0..6, the size of the array above, or a loop over the modes would run past
       it. */
    uint8_t EnergyTransferModeCount;
} Exi_ISO_SupportedEnergyTransferModeType;

typedef struct Exi_ISO_ServiceType
{
    uint16_t ServiceID;
    Exi_ISO_serviceNameType* ServiceName;
    Exi_ISO_serviceCategoryType ServiceCategory;
    Exi_ISO_serviceScopeType* ServiceScope;
    uint8_t FreeService;
    struct Exi_ISO_ServiceType* NextServicePtr;
    uint8_t ServiceNameFlag;
    uint8_t ServiceScopeFlag;
} Exi_ISO_ServiceType;

/* Resembles Exi_ISO_ServiceType but is no substitute for it. After FreeService this record has the
   transfer modes where the other has its list link, so a cast between them would take one pointer
   for the other. */
typedef struct Exi_ISO_ChargeServiceType
{
    uint16_t ServiceID;
    Exi_ISO_serviceNameType* ServiceName;
    Exi_ISO_serviceCategoryType ServiceCategory;
    Exi_ISO_serviceScopeType* ServiceScope;
    uint8_t FreeService;
    Exi_ISO_SupportedEnergyTransferModeType* SupportedEnergyTransferMode;
    uint8_t ServiceNameFlag;
    uint8_t ServiceScopeFlag;
} Exi_ISO_ChargeServiceType;

typedef struct Exi_ISO_ServiceListType
{
    Exi_ISO_ServiceType* Service;
} Exi_ISO_ServiceListType;

/* The schema allows one of the six values, yet each has storage and a flag of its own. Set exactly
   one flag: for a short 300, shortValue = 300 and shortValueFlag = 1, the rest 0. The same 300 as
   intValue is a different element on the wire. */
typedef struct Exi_ISO_ParameterChoiceType
{
    uint8_t boolValue;
    int8_t byteValue;
    int16_t shortValue;
    int32_t intValue;
    Exi_ISO_PhysicalValueType* physicalValue;
    Exi_StringType* stringValue;
    uint8_t boolValueFlag;
    uint8_t byteValueFlag;
    uint8_t shortValueFlag;
    uint8_t intValueFlag;
    uint8_t physicalValueFlag;
    uint8_t stringValueFlag;
} Exi_ISO_ParameterChoiceType;

typedef struct Exi_ISO_ParameterType
{
    Exi_ISO_AttributeNameType* Name;
    Exi_ISO_ParameterChoiceType* ChoiceValue;
    struct Exi_ISO_ParameterType* NextParameterPtr;
} Exi_ISO_ParameterType;

/* Middle level of three: ServiceParameterList heads a chain of sets, and each set heads a chain of
   parameters. ParameterSetID is the number a SelectedService repeats to pick the set. */
typedef struct Exi_ISO_ParameterSetType
{
    int16_t ParameterSetID;
    Exi_ISO_ParameterType* Parameter;
    struct Exi_ISO_ParameterSetType* NextParameterSetPtr;
} Exi_ISO_ParameterSetType;

typedef struct Exi_ISO_ServiceParameterListType
{
    Exi_ISO_ParameterSetType* ParameterSet;
} Exi_ISO_ServiceParameterListType;

typedef struct Exi_ISO_SelectedServiceType
{
    uint16_t ServiceID;
    int16_t ParameterSetID;
    struct Exi_ISO_SelectedServiceType* NextSelectedServicePtr;
    /* 0 is a possible ParameterSetID, so a service chosen without a parameter set is marked by
       this flag. */
    uint8_t ParameterSetIDFlag;
} Exi_ISO_SelectedServiceType;

typedef struct Exi_ISO_SelectedServiceListType
{
    Exi_ISO_SelectedServiceType* SelectedService;
} Exi_ISO_SelectedServiceListType;

typedef struct Exi_ISO_SubCertificatesType
{
    Exi_ISO_certificateType* Certificate;
} Exi_ISO_SubCertificatesType;

typedef struct Exi_ISO_CertificateChainType
{
    Exi_ISO_AttributeIdType* Id;
    /* Holds the single certificate that leads the chain; further ones hang below SubCertificates,
       at most 4. With 800 bytes each, a full chain carries up to 4000 bytes of certificate data. */
    Exi_ISO_certificateType* Certificate;
    Exi_ISO_SubCertificatesType* SubCertificates;
    uint8_t IdFlag;
    uint8_t SubCertificatesFlag;
} Exi_ISO_CertificateChainType;

typedef struct Exi_ISO_ListOfRootCertificateIDsType
{
    /* Head of a list of at most 20 issuer and serial pairs. The items are records of the XML
       signature schema, not of this message set. */
    Exi_XMLSIG_X509IssuerSerialType* RootCertificateID;
} Exi_ISO_ListOfRootCertificateIDsType;

/* Messages */
typedef struct Exi_ISO_MessageHeaderType
{
    Exi_ISO_sessionIDType* SessionID;
    Exi_ISO_NotificationType* Notification;
    /* Sits in the header but refers to signed elements elsewhere by their Id, which is why several
       body records carry an Id attribute. */
    Exi_XMLSIG_SignatureType* Signature;
    uint8_t NotificationFlag;
    uint8_t SignatureFlag;
} Exi_ISO_MessageHeaderType;

typedef struct Exi_ISO_BodyType
{
    /* A null pointer does not mean an empty body. For ChargingStatusReq, BodyElementFlag is 1, the
       id is 71 and the pointer is null; an empty body is one with the flag 0. Test the flag first,
       then the id, and then use the pointer. */
    void* BodyElement; /* record of the member; null for ChargingStatusReq */
    uint16_t BodyElementElementId;
    uint8_t BodyElementFlag;
} Exi_ISO_BodyType;

typedef struct Exi_ISO_V2G_MessageType
{
    Exi_ISO_MessageHeaderType* Header;
    Exi_ISO_BodyType* Body;
} Exi_ISO_V2G_MessageType;

typedef struct Exi_ISO_SessionSetupReqType
{
    Exi_ISO_evccIDType* EVCCID;
} Exi_ISO_SessionSetupReqType;

typedef struct Exi_ISO_SessionSetupResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_evseIDType* EVSEID;
    int64_t EVSETimeStamp;
    /* Optional in this reply, whereas PaymentDetailsRes has the same member without a flag. */
    uint8_t EVSETimeStampFlag;
} Exi_ISO_SessionSetupResType;

typedef struct Exi_ISO_ServiceDiscoveryReqType
{
    Exi_ISO_serviceScopeType* ServiceScope;
    Exi_ISO_serviceCategoryType ServiceCategory;
    uint8_t ServiceScopeFlag;
    uint8_t ServiceCategoryFlag;
} Exi_ISO_ServiceDiscoveryReqType;

typedef struct Exi_ISO_ServiceDiscoveryResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_PaymentOptionListType* PaymentOptionList;
    Exi_ISO_ChargeServiceType* ChargeService;
    Exi_ISO_ServiceListType* ServiceList;
    uint8_t ServiceListFlag;
} Exi_ISO_ServiceDiscoveryResType;

typedef struct Exi_ISO_ServiceDetailReqType
{
    uint16_t ServiceID;
} Exi_ISO_ServiceDetailReqType;

typedef struct Exi_ISO_ServiceDetailResType
{
    Exi_ISO_responseCodeType ResponseCode;
    uint16_t ServiceID;
    Exi_ISO_ServiceParameterListType* ServiceParameterList;
    uint8_t ServiceParameterListFlag;
} Exi_ISO_ServiceDetailResType;

typedef struct Exi_ISO_PaymentServiceSelectionReqType
{
    Exi_ISO_paymentOptionType SelectedPaymentOption;
    Exi_ISO_SelectedServiceListType* SelectedServiceList;
} Exi_ISO_PaymentServiceSelectionReqType;

/* One struct under two names. The coder macros build the type name from the message name, so each
   message needs its own typedef even where the content is equal. */
typedef struct Exi_ISO_ResponseOnlyType
{
    Exi_ISO_responseCodeType ResponseCode;
} Exi_ISO_PaymentServiceSelectionResType, Exi_ISO_SessionStopResType;

typedef struct Exi_ISO_SessionStopReqType
{
    Exi_ISO_chargingSessionType ChargingSession;
} Exi_ISO_SessionStopReqType;

typedef struct Exi_ISO_PaymentDetailsReqType
{
    /* The plain text form without an Id, unlike eMAID in the certificate installation and update
       replies, which is the record with an Id. */
    Exi_ISO_eMAIDType* eMAID;
    Exi_ISO_CertificateChainType* ContractSignatureCertChain;
} Exi_ISO_PaymentDetailsReqType;

typedef struct Exi_ISO_PaymentDetailsResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_genChallengeType* GenChallenge;
    int64_t EVSETimeStamp;
} Exi_ISO_PaymentDetailsResType;

/* Both members are optional, so a request with both flags 0 is complete and has no content. */
typedef struct Exi_ISO_AuthorizationReqType
{
    Exi_ISO_AttributeIdType* Id;
    Exi_ISO_genChallengeType* GenChallenge;
    uint8_t IdFlag;
    uint8_t GenChallengeFlag;
} Exi_ISO_AuthorizationReqType;

typedef struct Exi_ISO_AuthorizationResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_EVSEProcessingType EVSEProcessing;
} Exi_ISO_AuthorizationResType;

typedef struct Exi_ISO_CertificateInstallationReqType
{
    Exi_ISO_AttributeIdType* Id;
    Exi_ISO_certificateType* OEMProvisioningCert;
    Exi_ISO_ListOfRootCertificateIDsType* ListOfRootCertificateIDs;
} Exi_ISO_CertificateInstallationReqType;

/* The two chains have the same C type and can be swapped without a compiler message. They are
   different elements, with fragment ids 525 and 449. */
typedef struct Exi_ISO_CertificateInstallationResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_CertificateChainType* SAProvisioningCertificateChain;
    Exi_ISO_CertificateChainType* ContractSignatureCertChain;
    Exi_ISO_ContractSignatureEncryptedPrivateKeyType* ContractSignatureEncryptedPrivateKey;
    Exi_ISO_DiffieHellmanPublickeyType* DHpublickey;
    Exi_ISO_EMAIDType* eMAID;
} Exi_ISO_CertificateInstallationResType;

typedef struct Exi_ISO_CertificateUpdateReqType
{
    Exi_ISO_AttributeIdType* Id;
    Exi_ISO_CertificateChainType* ContractSignatureCertChain;
    Exi_ISO_eMAIDType* eMAID;
    Exi_ISO_ListOfRootCertificateIDsType* ListOfRootCertificateIDs;
} Exi_ISO_CertificateUpdateReqType;

typedef struct Exi_ISO_CertificateUpdateResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_CertificateChainType* SAProvisioningCertificateChain;
    Exi_ISO_CertificateChainType* ContractSignatureCertChain;
    Exi_ISO_ContractSignatureEncryptedPrivateKeyType* ContractSignatureEncryptedPrivateKey;
    Exi_ISO_DiffieHellmanPublickeyType* DHpublickey;
    Exi_ISO_EMAIDType* eMAID;
    int16_t RetryCounter;
    /* RetryCounter is signed and may be 0, so no value of it can mark absence. */
    uint8_t RetryCounterFlag;
} Exi_ISO_CertificateUpdateResType;

typedef struct Exi_ISO_ChargeParameterDiscoveryReqType
{
    uint16_t MaxEntriesSAScheduleTuple;
    Exi_ISO_EnergyTransferModeType RequestedEnergyTransferMode;
    /* Mandatory, so pointer and id must both be set. The id decides whether the pointer is read as
       the AC (57) or the DC (75) record. */
    void* EVChargeParameter; /* 57 AC or 75 DC */
    uint16_t EVChargeParameterElementId;
    uint8_t MaxEntriesSAScheduleTupleFlag;
} Exi_ISO_ChargeParameterDiscoveryReqType;

typedef struct Exi_ISO_ChargeParameterDiscoveryResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_EVSEProcessingType EVSEProcessing;
    void* SASchedules; /* 99 SAScheduleList */
    uint16_t SASchedulesElementId;
    void* EVSEChargeParameter; /* 58 AC or 77 DC */
    uint16_t EVSEChargeParameterElementId;
    /* Covers SASchedules with its id. EVSEChargeParameter has no flag and must be set in each
       reply. */
    uint8_t SASchedulesFlag;
} Exi_ISO_ChargeParameterDiscoveryResType;

typedef struct Exi_ISO_PowerDeliveryReqType
{
    Exi_ISO_chargeProgressType ChargeProgress;
    /* Repeats the id of one of the tuples offered in ChargeParameterDiscoveryRes, so it has the
       same range of 1..255. */
    uint8_t SAScheduleTupleID;
    Exi_ISO_ChargingProfileType* ChargingProfile;
    void* EVPowerDeliveryParameter; /* 76 DC_EVPowerDeliveryParameter */
    uint16_t EVPowerDeliveryParameterElementId;
    uint8_t ChargingProfileFlag;
    uint8_t EVPowerDeliveryParameterFlag;
} Exi_ISO_PowerDeliveryReqType;

/* Shared by PowerDeliveryRes and MeteringReceiptRes. EVSEStatus is mandatory, and its id selects
   between two structs of different size and layout. */
typedef struct Exi_ISO_EVSEStatusResType
{
    Exi_ISO_responseCodeType ResponseCode;
    void* EVSEStatus; /* 59 AC or 78 DC */
    uint16_t EVSEStatusElementId;
} Exi_ISO_PowerDeliveryResType, Exi_ISO_MeteringReceiptResType;

typedef struct Exi_ISO_MeteringReceiptReqType
{
    Exi_ISO_AttributeIdType* Id;
    Exi_ISO_sessionIDType* SessionID;
    uint8_t SAScheduleTupleID;
    Exi_ISO_MeterInfoType* MeterInfo;
    uint8_t IdFlag;
    /* Optional here, while ChargingStatusRes and CurrentDemandRes carry the tuple id without a
       flag. */
    uint8_t SAScheduleTupleIDFlag;
} Exi_ISO_MeteringReceiptReqType;

typedef struct Exi_ISO_ChargingStatusResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_evseIDType* EVSEID;
    uint8_t SAScheduleTupleID;
    Exi_ISO_PhysicalValueType* EVSEMaxCurrent;
    Exi_ISO_MeterInfoType* MeterInfo;
    uint8_t ReceiptRequired;
    Exi_ISO_AC_EVSEStatusType* AC_EVSEStatus;
    uint8_t EVSEMaxCurrentFlag;
    uint8_t MeterInfoFlag;
    uint8_t ReceiptRequiredFlag;
} Exi_ISO_ChargingStatusResType;

/* CableCheckReq and WeldingDetectionReq have the same content, so the record itself does not show
   which message it is. That is told by BodyElementElementId, 63 or 111. */
typedef struct Exi_ISO_DC_EVStatusReqType
{
    Exi_ISO_DC_EVStatusType* DC_EVStatus;
} Exi_ISO_CableCheckReqType, Exi_ISO_WeldingDetectionReqType;

typedef struct Exi_ISO_CableCheckResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_DC_EVSEStatusType* DC_EVSEStatus;
    Exi_ISO_EVSEProcessingType EVSEProcessing;
} Exi_ISO_CableCheckResType;

typedef struct Exi_ISO_PreChargeReqType
{
    Exi_ISO_DC_EVStatusType* DC_EVStatus;
    /* Voltage comes before current here, while CurrentDemandReq starts with the current and ends
       with the voltage. Both have the same pointer type, so assign by name and not by position. */
    Exi_ISO_PhysicalValueType* EVTargetVoltage;
    Exi_ISO_PhysicalValueType* EVTargetCurrent;
} Exi_ISO_PreChargeReqType;

typedef struct Exi_ISO_DC_PresentVoltageResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_DC_EVSEStatusType* DC_EVSEStatus;
    Exi_ISO_PhysicalValueType* EVSEPresentVoltage;
} Exi_ISO_PreChargeResType, Exi_ISO_WeldingDetectionResType;

typedef struct Exi_ISO_CurrentDemandReqType
{
    Exi_ISO_DC_EVStatusType* DC_EVStatus;
    Exi_ISO_PhysicalValueType* EVTargetCurrent;
    /* The three limits are optional in this request, although the current and voltage limits are
       mandatory in DC_EVChargeParameter. Set the flag along with the pointer. */
    Exi_ISO_PhysicalValueType* EVMaximumVoltageLimit;
    Exi_ISO_PhysicalValueType* EVMaximumCurrentLimit;
    Exi_ISO_PhysicalValueType* EVMaximumPowerLimit;
    uint8_t BulkChargingComplete;
    uint8_t ChargingComplete;
    Exi_ISO_PhysicalValueType* RemainingTimeToFullSoC;
    Exi_ISO_PhysicalValueType* RemainingTimeToBulkSoC;
    Exi_ISO_PhysicalValueType* EVTargetVoltage;
    uint8_t EVMaximumVoltageLimitFlag;
    uint8_t EVMaximumCurrentLimitFlag;
    uint8_t EVMaximumPowerLimitFlag;
    uint8_t BulkChargingCompleteFlag;
    uint8_t RemainingTimeToFullSoCFlag;
    uint8_t RemainingTimeToBulkSoCFlag;
} Exi_ISO_CurrentDemandReqType;

typedef struct Exi_ISO_CurrentDemandResType
{
    Exi_ISO_responseCodeType ResponseCode;
    Exi_ISO_DC_EVSEStatusType* DC_EVSEStatus;
    Exi_ISO_PhysicalValueType* EVSEPresentVoltage;
    Exi_ISO_PhysicalValueType* EVSEPresentCurrent;
    /* The three achieved indications are mandatory booleans and independent of the optional limits
       below: a limit can be reported as reached without its value being sent. */
    uint8_t EVSECurrentLimitAchieved;
    uint8_t EVSEVoltageLimitAchieved;
    uint8_t EVSEPowerLimitAchieved;
    Exi_ISO_PhysicalValueType* EVSEMaximumVoltageLimit;
    Exi_ISO_PhysicalValueType* EVSEMaximumCurrentLimit;
    Exi_ISO_PhysicalValueType* EVSEMaximumPowerLimit;
    Exi_ISO_evseIDType* EVSEID;
    uint8_t SAScheduleTupleID;
    Exi_ISO_MeterInfoType* MeterInfo;
    uint8_t ReceiptRequired;
    uint8_t EVSEMaximumVoltageLimitFlag;
    uint8_t EVSEMaximumCurrentLimitFlag;
    uint8_t EVSEMaximumPowerLimitFlag;
    uint8_t MeterInfoFlag;
    uint8_t ReceiptRequiredFlag;
} Exi_ISO_CurrentDemandResType;

/* Coders. Record coders: Exi_Encode_ISO_<T>(ws, const record*) and Exi_Decode_ISO_<T>(ws, record**)
 * where the decoder stores the new record's address. Leaf coders of enumerations take the index;
 * of strings and binaries the value record. */
#define EXI_ISO_RECORD_CODERS(X)                                                                   \
    X(AC_EVChargeParameter) X(AC_EVSEChargeParameter) X(AC_EVSEStatus) X(AuthorizationReq)         \
    X(AuthorizationRes) X(Body) X(CableCheckReq) X(CableCheckRes) X(CertificateChain)               \
    X(CertificateInstallationReq) X(CertificateInstallationRes) X(CertificateUpdateReq)            \
    X(CertificateUpdateRes) X(ChargeParameterDiscoveryReq) X(ChargeParameterDiscoveryRes)          \
    X(ChargeService) X(ChargingProfile) X(ChargingStatusRes) X(ConsumptionCost)                    \
    X(ContractSignatureEncryptedPrivateKey) X(Cost) X(CurrentDemandReq) X(CurrentDemandRes)        \
    X(DC_EVChargeParameter) X(DC_EVPowerDeliveryParameter) X(DC_EVSEChargeParameter)               \
    X(DC_EVSEStatus) X(DC_EVStatus) X(DiffieHellmanPublickey) X(EMAID) X(ListOfRootCertificateIDs) \
    X(MessageHeader) X(MeterInfo) X(MeteringReceiptReq) X(MeteringReceiptRes) X(Notification)      \
    X(PMaxSchedule) X(PMaxScheduleEntry) X(Parameter) X(ParameterSet) X(PaymentDetailsReq)         \
    X(PaymentDetailsRes) X(PaymentOptionList) X(PaymentServiceSelectionReq)                        \
    X(PaymentServiceSelectionRes) X(PhysicalValue) X(PowerDeliveryReq) X(PowerDeliveryRes)         \
    X(PreChargeReq) X(PreChargeRes) X(ProfileEntry) X(RelativeTimeInterval) X(SAScheduleList)      \
    X(SAScheduleTuple) X(SalesTariff) X(SalesTariffEntry) X(SelectedService) X(SelectedServiceList) \
    X(Service) X(ServiceDetailReq) X(ServiceDetailRes) X(ServiceDiscoveryReq)                      \
    X(ServiceDiscoveryRes) X(ServiceList) X(ServiceParameterList) X(SessionSetupReq)               \
    X(SessionSetupRes) X(SessionStopReq) X(SessionStopRes) X(SubCertificates)                      \
    X(SupportedEnergyTransferMode) X(V2G_Message) X(WeldingDetectionReq) X(WeldingDetectionRes)    \
    X(certificate)

/* Each name needs a typedef Exi_ISO_<name>Type above, since the declaring macro pastes the type
   from it. The names in the record list follow the same rule. */
#define EXI_ISO_ENUM_CODERS(X)                                                                     \
    X(DC_EVErrorCode) X(DC_EVSEStatusCode) X(EVSENotification) X(EVSEProcessing)                   \
    X(EnergyTransferMode) X(chargeProgress) X(chargingSession) X(costKind) X(faultCode)             \
    X(isolationLevel) X(paymentOption) X(responseCode) X(serviceCategory) X(unitSymbol)

/* Takes the value type as a second argument. eMAID here and EMAID in the record list yield
   functions that differ only in case: Exi_Encode_ISO_eMAID takes the plain text,
   Exi_Encode_ISO_EMAID the record with an Id. */
#define EXI_ISO_VALUE_CODERS(X)                                                                    \
    X(AttributeId, Exi_ISO_AttributeIdType) X(AttributeName, Exi_ISO_AttributeNameType)            \
    X(eMAID, Exi_ISO_eMAIDType) X(evccID, Exi_ISO_evccIDType) X(evseID, Exi_ISO_evseIDType)         \
    X(faultMsg, Exi_ISO_faultMsgType) X(genChallenge, Exi_ISO_genChallengeType)                    \
    X(meterID, Exi_ISO_meterIDType) X(serviceName, Exi_ISO_serviceNameType)                        \
    X(serviceScope, Exi_ISO_serviceScopeType) X(sessionID, Exi_ISO_sessionIDType)                  \
    X(sigMeterReading, Exi_ISO_sigMeterReadingType) X(tariffDescription, Exi_ISO_tariffDescriptionType)

/* X(Cost), for example, declares Exi_Encode_ISO_Cost(ws, const Exi_ISO_CostType*) and
   Exi_Decode_ISO_Cost(ws, Exi_ISO_CostType**). The functions return void, so a caller learns of a
   failure through the workspace and not from the call. */
#define EXI_ISO_DECLARE_RECORD(T)                                                                  \
    void Exi_Encode_ISO_##T(Exi_EncodeWorkspaceType* ws, const Exi_ISO_##T##Type* record);         \
    void Exi_Decode_ISO_##T(Exi_DecodeWorkspaceType* ws, Exi_ISO_##T##Type** target);
/* The decoder takes a single pointer, unlike those of records and texts: it writes the index into
   a variable of the caller, such as the ResponseCode member of a reply, and hands out no record. */
#define EXI_ISO_DECLARE_ENUM(T)                                                                    \
    void Exi_Encode_ISO_##T(Exi_EncodeWorkspaceType* ws, const Exi_ISO_##T##Type* value);          \
    void Exi_Decode_ISO_##T(Exi_DecodeWorkspaceType* ws, Exi_ISO_##T##Type* value);
#define EXI_ISO_DECLARE_VALUE(N, T)                                                                \
    void Exi_Encode_ISO_##N(Exi_EncodeWorkspaceType* ws, const T* value);                          \
    void Exi_Decode_ISO_##N(Exi_DecodeWorkspaceType* ws, T** target);

/* The same lists can be expanded with another macro, for instance to build a table. A name added
   to a list is declared here at once and needs a definition as soon as it is called. */
EXI_ISO_RECORD_CODERS(EXI_ISO_DECLARE_RECORD)
EXI_ISO_ENUM_CODERS(EXI_ISO_DECLARE_ENUM)
EXI_ISO_VALUE_CODERS(EXI_ISO_DECLARE_VALUE)

/* The eMAID fragments use the element-fragment grammar (the name has two types). */
void Exi_Encode_ISO_eMAID_ElementFragment(Exi_EncodeWorkspaceType* ws, const Exi_ISO_eMAIDType* value);
/* For element 557, the record with an Id; the function above serves element 556. Calling the wrong
   one compiles with a warning at best in C, as the names differ only in case. */
void Exi_Encode_ISO_EMAID_ElementFragment(Exi_EncodeWorkspaceType* ws, const Exi_ISO_EMAIDType* value);

/* Takes no record, so the element to write and its id must already be in the workspace when this
   is called. The same holds for the fragment coder below. */
void Exi_Encode_ISO_SchemaRoot(Exi_EncodeWorkspaceType* ws);
void Exi_Encode_ISO_SchemaFragment(Exi_EncodeWorkspaceType* ws);
/* Entry point for decoding schema set 3. With no target parameter, the decoded record and its
   element id can be handed back only through the workspace. */
void Exi_Decode_SchemaSet_ISO(Exi_DecodeWorkspaceType* ws);

#ifdef __cplusplus
}
#endif

#endif
