// The vehicle's side of the ISO 15118-2 AC message set over the EXI codec: requests encoded
// from a few values, responses decoded into the values the session acts on. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace evsim {

using Bytes = std::vector<uint8_t>;

// The responses the vehicle expects, in session order.
enum class Message {
    AppProtocol,
    SessionSetup,
    ServiceDiscovery,
    PaymentServiceSelection,
    Authorization,
    ChargeParameterDiscovery,
    PowerDelivery,
    ChargingStatus,
    MeteringReceipt,
    SessionStop,
    Other,
};

const char* requestName(Message m);
const char* responseName(Message m);

// Enumerations as the schema orders them.
enum EnergyTransferMode : uint32_t { AcSinglePhase = 0, AcThreePhase = 1 };
enum PaymentOption : uint32_t { Contract = 0, ExternalPayment = 1 };
enum ChargeProgress : uint32_t { Start = 0, Stop = 1, Renegotiate = 2 };
enum EvseProcessing : uint32_t { Finished = 0, Ongoing = 1, OngoingWaitingForCustomer = 2 };
enum EvseNotification : uint32_t { NoNotification = 0, StopCharging = 1, ReNegotiation = 2 };

const char* responseCodeName(uint32_t code); // ISO responseCodeType
const char* appProtocolCodeName(uint32_t code);
const char* energyModeName(uint32_t mode);
const char* paymentOptionName(uint32_t option);
const char* processingName(uint32_t processing);
const char* notificationName(uint32_t notification);

// A value as the schema carries it: value * 10^multiplier.
struct Physical
{
    int16_t value = 0;
    int8_t multiplier = 0;
};

struct EvChargeParameters
{
    Physical energyWh{2000, 1}; // 20 kWh
    Physical maxVoltage{400, 0};
    Physical maxCurrent{32, 0};
    Physical minCurrent{6, 0};
};

// What a MeteringReceiptReq echoes back.
struct MeterInfo
{
    std::string meterId;
    std::optional<uint64_t> readingWh;
    std::optional<Bytes> signature;
    std::optional<int16_t> status;
    std::optional<int64_t> timestamp;
};

constexpr uint8_t kSchemaId = 1;
constexpr char kIsoNamespace[] = "urn:iso:15118:2:2013:MsgDef";

// Requests; empty on an encoding failure (which only values beyond the schema's bounds cause).
Bytes encodeAppProtocolReq();
Bytes encodeSessionSetupReq(const Bytes& evccId);
Bytes encodeServiceDiscoveryReq(const Bytes& sessionId);
Bytes encodePaymentServiceSelectionReq(const Bytes& sessionId, uint16_t chargeServiceId);
Bytes encodeAuthorizationReq(const Bytes& sessionId);
Bytes encodeChargeParameterDiscoveryReq(const Bytes& sessionId, EnergyTransferMode mode,
                                        const EvChargeParameters& parameters);
Bytes encodePowerDeliveryReq(const Bytes& sessionId, ChargeProgress progress, uint8_t tupleId);
Bytes encodeChargingStatusReq(const Bytes& sessionId);
Bytes encodeMeteringReceiptReq(const Bytes& sessionId, uint8_t tupleId, const MeterInfo& meter);
Bytes encodeSessionStopReq(const Bytes& sessionId);

// A decoded response: which one, its code and the values the vehicle reads from it.
struct Response
{
    Message message = Message::Other;
    uint16_t bodyId = 0; // the body element's id
    uint32_t code = 0;
    bool ok = false; // an OK code (any of the OK_ variants)
    Bytes sessionId;
    std::optional<uint8_t> schemaId; // handshake
    std::string evseId;
    // ServiceDiscoveryRes
    std::vector<uint32_t> paymentOptions;
    std::vector<uint32_t> energyModes;
    uint16_t chargeServiceId = 0;
    // AuthorizationRes, ChargeParameterDiscoveryRes
    uint32_t processing = Finished;
    std::vector<uint8_t> tupleIds;
    bool acChargeParameter = false;
    std::optional<double> evseMaxCurrent;
    std::optional<double> evseNominalVoltage;
    // AC_EVSEStatus of PowerDeliveryRes, ChargingStatusRes, ChargeParameterDiscoveryRes
    bool evseStatus = false;
    uint32_t notification = NoNotification;
    uint16_t notificationMaxDelay = 0;
    // ChargingStatusRes
    std::optional<uint8_t> statusTupleId;
    std::optional<MeterInfo> meter;
    bool receiptRequired = false;
};

// Decodes a handshake response (appProtocol true) or a V2G_Message response. False with the
// reason when the stream does not decode or holds no response body.
bool decodeResponse(const uint8_t* exi, size_t length, bool appProtocol, Response* out, std::string* error);

std::string hex(const Bytes& bytes);
// A peer's text as one word of a report line: blanks and control bytes become '_'; "-" when empty.
std::string printable(const std::string& text);
double toDouble(const Physical& p);

} // namespace evsim
