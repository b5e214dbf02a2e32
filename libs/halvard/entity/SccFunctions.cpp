// The application interface: getters of the indicated request, setters of the next response
// and the session settings, each with its state condition and failure value.
#include "halvard/VSCCProtocol.h"
#include "halvard/VV2GTPEntity.h"
#include "../slac/EVSEMMEHandler.h"

#include <cstring>
#include <stdexcept>

namespace {

// A missing protocol object matches no state, so a caller that gets past this check can use
// m_protocol without a null test of its own.
bool inState(VSCCProtocol* p, std::initializer_list<int> states)
{
    if (p == nullptr)
        return false;
    for (int s : states)
        if (p->State() == s)
            return true;
    return false;
}

} // namespace

// The id picks the receiver: 102 and up go to the SLAC handler, lower ones to the protocol object.
// The session id is unnamed and not looked at, so a setter that needs it checked must do that
// itself, as SCC_SetSupportedPaymentOptions does.
template <typename T> bool VV2GTPEntity::SetParameter(uint64_t, SCCMsgParameter id, T value, bool present)
{
    // Answered before the protocol is looked at, so SLAC parameters can be set while no protocol
    // object exists.
    if (id >= 102)
        return m_slac && SetSlacParameter(*m_slac, id, value, present);
    // 72 and 73 are the schema version numbers the entity holds itself. They are refused here;
    // SetV2gParameter is the way to set them.
    if (id == 72 || id == 73 || !m_protocol)
        return false;
    // A runtime_error thrown below reaches the application as a plain false. Exceptions of other
    // types pass through to the caller.
    try {
        return m_protocol->SetParameterGeneric(id, value, present);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Reads from the protocol object only: ids from 102 up have a setter path but no getter. On false
// the numeric getters hand out their own failure value, not what may stand in out.
template <typename T> bool VV2GTPEntity::GetParameter(uint64_t, T* out, SCCMsgParameter id, int index)
{
    if (id >= 102 || !m_protocol)
        return false;
    try {
        return m_protocol->GetParameterGeneric(out, id, index);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// The template bodies live in this source file, so other source files can link only against these
// int and double versions. A bool or unsigned argument would be deduced as a new type, which is
// why callers cast to int first or go to m_protocol directly.
template bool VV2GTPEntity::SetParameter<int>(uint64_t, SCCMsgParameter, int, bool);
template bool VV2GTPEntity::SetParameter<double>(uint64_t, SCCMsgParameter, double, bool);
template bool VV2GTPEntity::GetParameter<int>(uint64_t, int*, SCCMsgParameter, int);
template bool VV2GTPEntity::GetParameter<double>(uint64_t, double*, SCCMsgParameter, int);

// The text form shares its ids with the numeric one, and the argument types choose between them:
// id 100 is read both ways in SCC_GetChargingSession.
bool VV2GTPEntity::GetParameter(uint64_t, char* out, size_t capacity, SCCMsgParameter id, int index)
{
    if (id >= 102 || !m_protocol)
        return false;
    try {
        return m_protocol->GetParameter(out, capacity, id, index);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Text goes to the protocol object alone; an id of 102 or more fails here even when a SLAC handler
// exists.
bool VV2GTPEntity::SetParameter(uint64_t, SCCMsgParameter id, const char* text, bool present)
{
    if (id >= 102 || !m_protocol)
        return false;
    try {
        return m_protocol->SetParameter(id, text, present);
    } catch (const std::runtime_error&) {
        return false;
    }
}

// Works without a protocol object because the numbers are entity members. CurrentVersion() hands
// them to the EXI reader and writer, so a change takes effect with the next message, until a
// successful handshake overwrites both.
bool VV2GTPEntity::SetV2gParameter(SCCMsgParameter id, unsigned int value)
{
    if (id == 72)
        m_schemaMajor = value;
    else if (id == 73)
        m_schemaMinor = value;
    else
        return false;
    return true;
}

// Stored in the entity, so it can be set before the first vehicle has connected and a protocol
// object exists.
bool VV2GTPEntity::SCC_SetListenPort(uint16_t port)
{
    m_listenPort = port;
    return true;
}

bool VV2GTPEntity::SCC_SetTransportLayerSecurity(uint8_t security)
{
    m_security = security;
    return true;
}

bool VV2GTPEntity::SCC_SetSchemaToChoose(const char* schemaNamespace, uint32_t major, uint32_t minor)
{
    // The schema can be chosen in state 0 only. Being in another state is a silent false, while a
    // refusal by the protocol object goes through Report.
    if (!inState(m_protocol.get(), {0}))
        return false;
    return m_protocol->SetSchemaToChoose(schemaNamespace, major, minor) || Report("SCC_SetSchemaToChoose");
}

// A number of the indicated request: the failure value without report when the state does
// not match, with report (when a name is given) when the read fails. Without a state condition
// the read is tried at once, so a missing protocol object is a failed read.
template <typename T>
T VV2GTPEntity::ReadOr(SCCMsgParameter id, int index, std::initializer_list<int> states, T failure,
                       const char* reportName)
{
    // An empty list means no condition, as the profile getters below use it. inState would answer
    // false for an empty list, so the size has to be tested first.
    if (states.size() != 0 && !inState(m_protocol.get(), states))
        return failure;
    T value = failure;
    if (GetParameter(0, &value, id, index))
        return value;
    if (reportName != nullptr)
        Report(reportName);
    return failure;
}

bool VV2GTPEntity::SCC_GetServiceDiscoveryReqServiceScope(char* out, size_t capacity)
{
    // Outside state 4 the buffer is left untouched and nothing is reported; a read that fails in
    // state 4 is reported.
    if (!inState(m_protocol.get(), {4}))
        return false;
    return GetParameter(0, out, capacity, 15, 0) || Report("SCC_GetServiceDiscoveryReqServiceScope");
}

bool VV2GTPEntity::SCC_GetServiceDiscoveryReqServiceType(char* out, size_t capacity)
{
    if (!inState(m_protocol.get(), {4}))
        return false;
    return GetParameter(0, out, capacity, 16, 0) || Report("SCC_GetServiceDiscoveryReqServiceType");
}

// Works in state 5 only, like SCC_GetServicePaymentSelectionReqServiceID, which takes an index in
// the same way.
int VV2GTPEntity::SCC_GetServicePaymentSelectionReqParameterSetID(int index)
{
    return ReadOr<int>(19, index, {5}, -1, "SCC_GetServicePaymentSelectionReqParameterSetID");
}

// A result of 0.0 stands for a wrong state, a failed read and a true zero alike. None of them is
// reported, so the caller cannot tell them apart.
double VV2GTPEntity::SCC_GetEVMaxPower()
{
    return ReadOr<double>(21, 0, {7}, 0.0, nullptr);
}

// Fails with -1 and not 0, so a real reading of 0 stays distinct from no reading.
int VV2GTPEntity::SCC_GetFullSOC()
{
    return ReadOr<int>(28, 0, {7}, -1, nullptr);
}

int VV2GTPEntity::SCC_GetBulkSOC()
{
    return ReadOr<int>(29, 0, {7}, -1, nullptr);
}

// The four profile getters pass no states, so they try the read whatever the protocol is doing,
// and each failure is reported.
int VV2GTPEntity::SCC_GetChargingProfileStart(int index)
{
    return ReadOr<int>(32, index, {}, -1, "SCC_GetChargingProfileStart");
}

// Returns -1.0 on failure where SCC_GetEVMaxPower returns 0.0, so a profile entry of 0 can be told
// from a failed read.
double VV2GTPEntity::SCC_GetChargingProfileMaxPower(int index)
{
    return ReadOr<double>(33, index, {}, -1.0, "SCC_GetChargingProfileMaxPower");
}

int VV2GTPEntity::SCC_GetChargingProfileMaxNumberOfPhasesInUse(int index)
{
    return ReadOr<int>(34, index, {}, -1, "SCC_GetChargingProfileMaxNumberOfPhasesInUse");
}

int VV2GTPEntity::SCC_GetChargingProfileSAScheduleTupleID(int index)
{
    return ReadOr<int>(35, index, {}, -1, "SCC_GetChargingProfileSAScheduleTupleID");
}

// Number and text are two separate parameters, 79 and 80. The return value depends on the number
// alone; whether the text read worked is not passed on.
int VV2GTPEntity::SCC_GetEVErrorCode(char* out, size_t capacity)
{
    if (!m_protocol)
        return -1;
    int v = -1;
    // Kept in a flag and not tested at once, so that the text is still fetched when the number is
    // missing.
    const bool number = GetParameter(0, &v, 79, 0);
    GetParameter(0, out, capacity, 80, 0);
    return number ? v : -1;
}

// Uses id 15 like SCC_GetServiceDiscoveryReqServiceScope: the getter reads it from the request,
// the setter puts it into the response.
bool VV2GTPEntity::SCC_SetServiceDiscoveryServiceScope(uint64_t sid, const char* scope, bool present)
{
    if (!inState(m_protocol.get(), {4}))
        return false;
    return SetParameter(sid, 15, scope, present) || Report("SCC_SetServiceDiscoveryServiceScope");
}

bool VV2GTPEntity::SCC_SetServiceDiscoveryFreeService(uint64_t sid, bool free, bool present)
{
    // The bool is cast because SetParameter is built for int and double only; without the cast the
    // call would not link. There is no state check, so a call without a protocol object ends in a
    // report.
    return SetParameter(sid, 17, int(free), present) || Report("SCC_SetServiceDiscoveryFreeService");
}

bool VV2GTPEntity::SCC_SetNotificationMaxDelay(uint64_t sid, int seconds, bool present)
{
    return SetParameter(sid, 87, seconds, present) || Report("SCC_SetNotificationMaxDelay");
}

bool VV2GTPEntity::SCC_SetMeterReading(uint64_t sid, double reading, bool present)
{
    return SetReported("SCC_SetMeterReading", sid, 67, reading, present);
}

// Id 21 is also what SCC_GetEVMaxPower reads: the vehicle's limit on the way in, the station's on
// the way out. Ids 23, 25 and 26 are shared in the same way.
bool VV2GTPEntity::SCC_SetEVSEMaxPower(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEMaxPower", sid, 21, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEMinVoltage(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEMinVoltage", sid, 24, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEMinCurrent(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEMinCurrent", sid, 26, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEPeakCurrentRipple(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEPeakCurrentRipple", sid, 27, v, present);
}

bool VV2GTPEntity::SCC_SetEVSECurrentRegulationTolerance(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSECurrentRegulationTolerance", sid, 61, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEPresentVoltage(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEPresentVoltage", sid, 84, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEPresentCurrent(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEPresentCurrent", sid, 85, v, present);
}

bool VV2GTPEntity::SCC_SetEVSEEnergyToBeDelivered(uint64_t sid, double v, bool present)
{
    return SetReported("SCC_SetEVSEEnergyToBeDelivered", sid, 62, v, present);
}

bool VV2GTPEntity::SCC_EnablePredefinedVAS(bool offered, bool free, uint8_t serviceId)
{
    // The null test is part of the expression, so a missing protocol object and a refusal by it
    // end in the same report.
    return (m_protocol && m_protocol->EnablePredefinedVAS(offered, free, serviceId)) ||
           Report("SCC_EnablePredefinedVAS");
}

bool VV2GTPEntity::SCC_EnablePredefinedParamSet(bool enabled, uint8_t serviceId, uint8_t parameterSetId)
{
    return (m_protocol && m_protocol->EnablePredefinedParamSet(enabled, serviceId, parameterSetId)) ||
           Report("SCC_EnablePredefinedParamSet");
}

bool VV2GTPEntity::SCC_SetServiceListService(uint16_t serviceId, bool offered, bool free, const std::string& name,
                                             const std::string& scope)
{
    // The pointers passed down belong to the caller's strings, so they may dangle once this call
    // has returned.
    return (m_protocol && m_protocol->SetServiceListService(serviceId, offered, free, name.c_str(), scope.c_str())) ||
           Report("SCC_SetServiceListService");
}

bool VV2GTPEntity::SCC_SetServiceListParameterSet(uint16_t serviceId, uint16_t parameterSetId, bool enabled)
{
    return (m_protocol && m_protocol->SetServiceListParameterSet(serviceId, parameterSetId, enabled)) ||
           Report("SCC_SetServiceListParameterSet");
}

bool VV2GTPEntity::SCC_SetServiceListParameterSetParameter(uint16_t serviceId, uint16_t parameterSetId,
                                                           const std::string& name, bool enable,
                                                           const std::string& typeName, double value,
                                                           const std::string& stringValue)
{
    // Number and text are both handed over whatever typeName says, so picking the one that counts
    // is left to the protocol object.
    return (m_protocol && m_protocol->SetServiceListParameterSetParameter(serviceId, parameterSetId, name.c_str(),
                                                                          enable, typeName.c_str(), value,
                                                                          stringValue.c_str())) ||
           Report("SCC_SetServiceListParameterSetParameter");
}

// Returns 1 or 0 instead of a bool, and 0 also when no protocol object exists.
int VV2GTPEntity::SCC_AddSignatureToMessage(uint8_t* buffer, uint16_t length)
{
    if (m_protocol && m_protocol->AddSignatureToMessage(buffer, length))
        return 1;
    Report("SCC_AddSignatureToMessage");
    return 0;
}

int VV2GTPEntity::SCC_GetProtocolState()
{
    // 0 is also a real state, the one in which a schema may be chosen, so a result of 0 does not
    // prove that a protocol object exists.
    return m_protocol ? int(m_protocol->State()) : 0;
}

bool VV2GTPEntity::SCC_GetSupportedAppProtocolReqNamespace(int index, char* out, size_t capacity)
{
    // States 0 and 3 are the condition shared by the getters of handshake and session setup data
    // and by SCC_SetSessionId.
    if (!inState(m_protocol.get(), {0, 3}))
        return false;
    return GetParameter(0, out, capacity, 9, index) || Report("SCC_GetSupportedAppProtocolReqNamespace");
}

namespace {
template <typename F> int64_t readOr(bool ok, F&& read, int64_t failure)
{
    return ok ? read() : failure;
}
} // namespace

// The wide return type keeps -1 apart from every 32-bit version number: 4294967295 comes back as
// itself and not as -1.
int64_t VV2GTPEntity::SCC_GetSupportedAppProtocolReqVersionNrMajor(int index)
{
    if (!inState(m_protocol.get(), {0, 3}))
        return -1;
    unsigned v = 0;
    // Asks m_protocol directly because the entity's own getter is built for int and double, not
    // unsigned. The state check above has already ruled out a null protocol.
    if (!m_protocol->GetParameterGeneric(&v, 10, index))
        return Report("SCC_GetSupportedAppProtocolReqVersionNrMajor"), -1;
    return v;
}

int64_t VV2GTPEntity::SCC_GetSupportedAppProtocolReqVersionNrMinor(int index)
{
    if (!inState(m_protocol.get(), {0, 3}))
        return -1;
    unsigned v = 0;
    if (!m_protocol->GetParameterGeneric(&v, 11, index))
        return Report("SCC_GetSupportedAppProtocolReqVersionNrMinor"), -1;
    return v;
}

int VV2GTPEntity::SCC_GetSupportedAppProtocolReqSchemaID(int index)
{
    int v = -1;
    if (!inState(m_protocol.get(), {0, 3}))
        return -1;
    // The comma expression reports first and then yields -1 as the return value.
    if (!GetParameter(0, &v, 12, index))
        return Report("SCC_GetSupportedAppProtocolReqSchemaID"), -1;
    return v;
}

int VV2GTPEntity::SCC_GetSupportedAppProtocolReqPriority(int index)
{
    int v = -1;
    if (!inState(m_protocol.get(), {0, 3}))
        return -1;
    if (!GetParameter(0, &v, 13, index))
        return Report("SCC_GetSupportedAppProtocolReqPriority"), -1;
    return v;
}

bool VV2GTPEntity::SCC_GetSessionSetupReqEVID(char* out, size_t capacity)
{
    if (!inState(m_protocol.get(), {0, 3}))
        return false;
    return GetParameter(0, out, capacity, 14, 0) || Report("SCC_GetSessionSetupReqEVID");
}

int VV2GTPEntity::SCC_GetServicePaymentSelectionReqServiceID(int index)
{
    int v = -1;
    if (!inState(m_protocol.get(), {5}))
        return -1;
    if (!GetParameter(0, &v, 18, index))
        return Report("SCC_GetServicePaymentSelectionReqServiceID"), -1;
    return v;
}

int VV2GTPEntity::SCC_GetChargingMode(char* out, size_t capacity)
{
    if (!inState(m_protocol.get(), {7}))
        return -1;
    int v = -1;
    const bool number = GetParameter(0, &v, 6, 0);
    GetParameter(0, out, capacity, 7, 0);
    // Tested only after the text read, so the mode text may be in out although -1 is returned.
    // Unlike in SCC_GetEVErrorCode, a missing number is reported.
    if (!number)
        return Report("SCC_GetChargingMode"), -1;
    return v;
}

double VV2GTPEntity::SCC_GetEVMaxVoltage()
{
    double v = 0;
    // The && binds tighter than the conditional, so v is returned only when the state matches and
    // the read worked. Everything else gives 0.0 without a report.
    return inState(m_protocol.get(), {7}) && GetParameter(0, &v, 23, 0) ? v : 0.0;
}

double VV2GTPEntity::SCC_GetEVMaxCurrent()
{
    double v = 0;
    return inState(m_protocol.get(), {7}) && GetParameter(0, &v, 25, 0) ? v : 0.0;
}

double VV2GTPEntity::SCC_GetEVMinCurrent()
{
    double v = 0;
    if (!inState(m_protocol.get(), {7}))
        return 0.0;
    // Unlike for the maximum voltage and current, a failed read of the minimum is reported; only a
    // wrong state stays silent.
    if (!GetParameter(0, &v, 26, 0))
        return Report("SCC_GetEVMinCurrent"), 0.0;
    return v;
}

int VV2GTPEntity::SCC_GetMaxEntriesSaScheduleTuple()
{
    int v = -1;
    return inState(m_protocol.get(), {7}) && GetParameter(0, &v, 31, 0) ? v : -1;
}

int VV2GTPEntity::SCC_GetChargingSession(char* out, size_t capacity)
{
    if (!m_protocol)
        return -1;
    int v = -1;
    // Id 100 carries both a number and a text; the type of the out argument decides which overload
    // runs.
    const bool number = GetParameter(0, &v, 100, 0);
    GetParameter(0, out, capacity, 100, 0);
    return number ? v : -1;
}

bool VV2GTPEntity::SCC_GetMeteringReceiptReqData(uint8_t* meterId, size_t meterIdCapacity, uint8_t* sigMeterReading,
                                                 size_t sigCapacity)
{
    if (!inState(m_protocol.get(), {8}))
        return false;
    // The byte buffers go through the text overload. Both reads run before their results are
    // combined, so one buffer may be filled even when the call fails because of the other.
    const bool a = GetParameter(0, reinterpret_cast<char*>(meterId), meterIdCapacity, 66, 0);
    const bool b = GetParameter(0, reinterpret_cast<char*>(sigMeterReading), sigCapacity, 68, 0);
    return (a && b) || Report("SCC_GetMeteringReceiptReqData");
}

uint64_t VV2GTPEntity::SCC_GetSessionId()
{
    // Gives 0 when there is no protocol object.
    return GetSessionId();
}

bool VV2GTPEntity::SCC_SetResponseCode(uint64_t sid, const char* code, bool present)
{
    return SetParameter(sid, 50, code, present) || Report("SCC_SetResponseCode");
}

bool VV2GTPEntity::SCC_SetEVSENotification(uint64_t sid, const char* text, bool present)
{
    return SetParameter(sid, 86, text, present) || Report("SCC_SetEVSENotification");
}

bool VV2GTPEntity::SCC_SetChargingMode(uint64_t sid, const char* mode, bool present)
{
    // Sets the text under id 7; the number that SCC_GetChargingMode reads under id 6 is not
    // touched here.
    return SetParameter(sid, 7, mode, present) || Report("SCC_SetChargingMode");
}

bool VV2GTPEntity::SCC_SetEVSEMaxCurrent(uint64_t sid, double value, bool present)
{
    return SetParameter(sid, 25, value, present) || Report("SCC_SetEVSEMaxCurrent");
}

bool VV2GTPEntity::SCC_SetEVSEMaxVoltage(uint64_t sid, double value, bool present)
{
    return SetParameter(sid, 23, value, present) || Report("SCC_SetEVSEMaxVoltage");
}

bool VV2GTPEntity::SCC_SetReceiptRequired(uint64_t sid, bool value, bool present)
{
    return SetParameter(sid, 36, int(value), present) || Report("SCC_SetReceiptRequired");
}

bool VV2GTPEntity::SCC_SetRCD(uint64_t sid, bool value, bool present)
{
    return SetParameter(sid, 43, int(value), present) || Report("SCC_SetRCD");
}

bool VV2GTPEntity::SCC_SetMeterID(uint64_t sid, const char* meterId, bool present)
{
    // The meter id is taken in the Charging state only, while the meter reading has no such
    // condition in the integer setter below.
    if (!inState(m_protocol.get(), {Charging}))
        return false;
    return SetParameter(sid, 66, meterId, present) || Report("SCC_SetMeterID");
}

// Stands beside an overload for double. An argument of another type, such as a plain int, converts
// to both and is ambiguous, so callers have to pass one of the exact types.
bool VV2GTPEntity::SCC_SetMeterReading(uint64_t sid, uint64_t reading, bool present)
{
    if (!m_protocol)
        return Report("SCC_SetMeterReading");
    // Goes to the protocol directly so that the reading stays an integer: a double would turn
    // 9007199254740993 into 9007199254740992. The cast fixes the template type on platforms where
    // uint64_t is unsigned long.
    return m_protocol->SetParameterGeneric(67, static_cast<unsigned long long>(reading), present) ||
           Report("SCC_SetMeterReading");
    (void)sid;
}

bool VV2GTPEntity::SCC_SetEVSEProcessing(uint64_t sid, bool ongoing, bool waitingForCustomer, bool present)
{
    // When ongoing is false the result is 0 and waitingForCustomer has no effect. When it is true,
    // waiting for the customer gives 2 and any other wait gives 1.
    const int value = !ongoing ? 0 : waitingForCustomer ? 2 : 1;
    return SetParameter(sid, 81, value, present) || Report("SCC_SetEVSEProcessing");
}

bool VV2GTPEntity::SCC_SetSupportedPaymentOptions(uint64_t sid, bool externalPayment, bool contract)
{
    // The session id is compared here because SetSupportedPaymentOptions does not receive it; a
    // call meant for an earlier session is reported and changes nothing.
    if (!m_protocol || sid != m_protocol->SessionId())
        return Report("SCC_SetSupportedPaymentOptions");
    m_protocol->SetSupportedPaymentOptions(externalPayment, contract);
    return true;
}

bool VV2GTPEntity::SCC_AddPMaxSchedule(uint64_t sid, uint8_t tupleId, uint32_t start, int duration, double pMax)
{
    if (!m_protocol)
        return Report("SCC_AddPMaxSchedule");
    // The session id is handed on, unlike in the setters that go through SetParameter, which drop
    // it.
    return m_protocol->AddPMaxSchedule(sid, tupleId, start, duration, pMax) || Report("SCC_AddPMaxSchedule");
}

bool VV2GTPEntity::SCC_AddSalesTariff(uint64_t sid, uint8_t tupleId, Exi_ISO_SalesTariffType* tariff)
{
    if (!m_protocol)
        return Report("SCC_AddSalesTariff");
    return m_protocol->AddSalesTariff(sid, tupleId, tariff) || Report("SCC_AddSalesTariff");
}

bool VV2GTPEntity::SCC_CertificateChainValidationResult(bool valid)
{
    // A result that arrives after the session is gone has nobody to go to: not an error.
    if (!m_protocol)
        return false;
    m_protocol->CertificateChainValidationResult(valid);
    return true;
}

bool VV2GTPEntity::SCC_SetSessionId(uint64_t sessionId)
{
    // The id can be preset in states 0 and 3 only, and a refusal is silent. SetSessionId has no
    // state condition but reports a missing protocol object.
    if (!inState(m_protocol.get(), {0, 3}))
        return false;
    m_protocol->PresetSessionId(sessionId);
    return true;
}
