/*
 * Turns raw bytes from the vehicle into protocol calls and encodes the answers into framed
 * messages. Receive gathers bytes until a message is whole; discovery requests go to the discovery
 * handler, V2G payloads through the EXI reader to the protocol object, which the handshake
 * creates. Answers leave through SendSCCMessage and SendFramed, possibly inside the same call, so
 * a refused send is passed to the receive path in a member flag. Ethernet frames go separately to
 * the SLAC handler. MainFunction drives the countdown supervisors, whose handlers may change the
 * list while it is being walked.
 */
#include "halvard/VV2GTPEntity.h"

#include "VChargePointDiscoveryHandler.h"
#include "../slac/EVSEMMEHandler.h"
#include "halvard/VSCCProtocol.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

const char kEntityNamespaceIso[] = "urn:iso:15118:2:2013:MsgDef";
const char kEntityNamespaceCustom[] = "custom:namespace:2014";

constexpr uint16_t kPayloadV2G = 0x8001;
constexpr uint16_t kPayloadSdpRequest = 0x9000;

// Version byte, its bitwise inverse, then type and length with the high byte first. A V2G payload
// of 300 bytes gives 01 FE 80 01 00 00 01 2C.
void writeHeader(uint8_t* out, uint16_t payloadType, uint32_t length)
{
    out[0] = 0x01;
    out[1] = 0xFE;
    out[2] = uint8_t(payloadType >> 8);
    out[3] = uint8_t(payloadType);
    out[4] = uint8_t(length >> 24);
    out[5] = uint8_t(length >> 16);
    out[6] = uint8_t(length >> 8);
    out[7] = uint8_t(length);
}

// A running countdown; the tick in which it was (re)started does not count.
class VSupervisorImpl : public VV2GTPEntity::TimeSupervisor
{
public:
    // The started callback is kept by reference, so one the entity gets later is used too, and the
    // entity must outlive its supervisors.
    VSupervisorImpl(long eventNumber, uint32_t period, VV2GTPEntity::ISupervisorSink& sink,
                    const std::function<void()>& started)
        : m_event(eventNumber), m_period(period), m_sink(&sink), m_remaining(period), m_justStarted(true),
          m_started(started)
    {
    }
    void Start() override
    {
        m_remaining = m_period;
        m_justStarted = true;
        Started();
    }
    // The period survives a stop, so Start can run the full countdown again.
    void Stop() override { m_remaining = 0; }
    void Restart(uint32_t ms) override
    {
        // Restart replaces the period for later starts as well. With 0 the supervisor becomes
        // inactive and Started stays quiet.
        m_period = m_remaining = ms;
        m_justStarted = true;
        Started();
    }
    bool IsActive() override { return m_remaining != 0; }
    // With a period of 50 and ticks of 10, the first tick only clears the start mark, the next
    // four bring the rest down to 10, and the sixth fires the event.
    void Tick(uint32_t elapsedMs) override
    {
        if (m_justStarted) {
            m_justStarted = false;
        } else if (elapsedMs < m_remaining) {
            m_remaining -= elapsedMs;
        } else if (m_remaining != 0) {
            // Cleared before the event, so the handler sees an inactive supervisor and can start
            // it again without the new time being overwritten.
            m_remaining = 0;
            m_sink->OnTimerEvent(m_event); // may delete this supervisor: nothing after it
        }
    }
    // A fresh supervisor is due at once, because its first tick is spent on the start mark and the
    // countdown begins only after it.
    uint32_t DueMs() const { return m_remaining == 0 ? VV2GTPEntity::kNoSupervisorDue : m_justStarted ? 0 : m_remaining; }
    void Started() const
    {
        if (m_remaining != 0 && m_started)
            m_started();
    }

private:
    long m_event;
    uint32_t m_period;
    VV2GTPEntity::ISupervisorSink* m_sink;
    uint32_t m_remaining;
    bool m_justStarted;
    const std::function<void()>& m_started;
};

// A supervisor of another kind tells nothing of its time: stepped at the classic cycle.
constexpr uint32_t kForeignSupervisorStepMs = 10;

// Stands in for a supervisor with period 0, so callers can use the pointer without a special case;
// it does not fire, even after Restart.
class VSupervisorInactiveImpl : public VV2GTPEntity::TimeSupervisor
{
public:
    void Start() override {}
    void Stop() override {}
    void Restart(uint32_t) override {}
    bool IsActive() override { return false; }
    void Tick(uint32_t) override {}
};

} // namespace

// Negative powers divide instead of multiplying by 0.1, which has no exact binary form: value 2305
// with multiplier -1 gives 230.5.
double ReadFloatValue(int value, int multiplier)
{
    if (multiplier == 0)
        return value;
    if (multiplier < 0)
        return value / std::pow(10.0, -multiplier);
    return value * std::pow(10.0, multiplier);
}

// Finds a 16-bit value and a power of ten between -3 and 3. The output is filled on every path;
// false tells that the number was shortened or capped, not that out is unusable.
bool WriteFloatValue(Exi_ISO_PhysicalValueType* out, double value, int unit)
{
    out->Unit = Exi_ISO_unitSymbolType(unit);
    const double t = std::trunc(value);
    if (t >= -32768 && t <= 32767) {
        if (t == value) {
            out->Value = int16_t(t);
            out->Multiplier = 0;
            return true;
        }
        double previous = t;
        int previousMultiplier = 0;
        double u = 0;
        // Tries up to three decimals and stops at the first exact one: 230.5 becomes 2305 with
        // multiplier -1.
        for (int k = 1; k <= 3; ++k) {
            const double scaled = value * std::pow(10.0, k);
            u = std::trunc(scaled);
            // The next digit no longer fits, so the previous step is kept: 1000.123 gives 10001 at
            // -1, then 100012 is too large, and 1000.1 is sent with false.
            if (u < -32768 || u > 32767) {
                out->Value = int16_t(previous);
                out->Multiplier = int8_t(previousMultiplier);
                return false;
            }
            if (u == scaled) {
                out->Value = int16_t(u);
                out->Multiplier = int8_t(-k);
                return true;
            }
            previous = u;
            previousMultiplier = -k;
        }
        out->Value = int16_t(u);
        // Reached when three decimals are not enough: a third becomes 333 at -3. If nothing is
        // left, as with 0.0001, a plain zero is written.
        out->Multiplier = int8_t(u == 0 ? 0 : -3);
        return false;
    }
    double m = std::fabs(t);
    // The negative side reaches one further: -327680 becomes -32768 with multiplier 1.
    const double limit = value < 0 ? 32768 : 32767;
    int multiplier = 0;
    bool result = t == value;
    // Drops one digit per step: 150000 becomes 15000 with multiplier 1. A number still too large
    // at multiplier 3, such as 100000000, is capped at 32767 with that multiplier and gives false.
    while (m > limit) {
        if (multiplier == 3) {
            m = 32767;
            result = false;
            break;
        }
        m = std::trunc(m / 10);
        ++multiplier;
    }
    out->Value = int16_t(value < 0 ? -m : m);
    out->Multiplier = int8_t(multiplier);
    return result;
}

bool CopyBytes(const uint8_t* src, uint32_t srcOffset, uint32_t srcSize, uint8_t* dst, uint32_t dstOffset,
               uint32_t dstSize, uint32_t count)
{
    // Added in 64 bits, since a 32-bit sum of offset and count could wrap round and pass the test.
    if (uint64_t(srcOffset) + count > srcSize || uint64_t(dstOffset) + count > dstSize)
        return false;
    // A count of zero succeeds without touching the pointers, which an empty payload relies on.
    // memmove also allows overlapping ranges.
    if (count != 0)
        std::memmove(dst + dstOffset, src + srcOffset, count);
    return true;
}

VV2GTPEntity::VV2GTPEntity(VEnvironment* app, int addressFamily, std::string ipAddress, EvseIdType evseIds,
                           const std::vector<uint8_t>& mac)
    : m_addressFamily(addressFamily), m_app(app), m_ipAddress(std::move(ipAddress)), m_evseIds(std::move(evseIds)),
      m_mac(mac), m_reader(new SCCEXIReader), m_writer(new SCCEXIWriter), m_datagram(new Reassembly),
      m_stream(new Reassembly), m_encodeBuffer(new uint8_t[kReceiveBufferSize]), m_sendMessage(new VV2GRawMessage)
{
    m_supervisors.reserve(16);
    // Created in the body, after the members above are set up, because the handler receives a
    // reference to this entity.
    m_slac.reset(VMMEMessageHandler::Create(*this, *m_app, mac));
    m_slac->Start();
}

VV2GTPEntity::~VV2GTPEntity()
{
    m_schemaNamespace.clear();
    m_reader.reset();
    m_writer.reset();
    m_discovery.reset();
    // Protocol and SLAC handler go before the supervisors. Whatever is still in the list
    // afterwards is deleted here, so a supervisor deleted elsewhere must have been taken out of
    // the list first.
    m_protocol.reset();
    m_slac.reset();
    for (TimeSupervisor* s : m_supervisors)
        delete s;
    m_supervisors.clear();
}

void VV2GTPEntity::errorInCallBackApi(const std::string&) {}

VV2GTPConfig VV2GTPEntity::Config() const
{
    return VV2GTPConfig{m_schemaNamespace, m_schemaMajor, m_schemaMinor, m_addressFamily};
}

// Built anew on each call, so reader and writer see a changed schema with the next message.
V2GVersion VV2GTPEntity::CurrentVersion() const
{
    V2GVersion v;
    v.kind = V2GVersion::KindOfNamespace(m_schemaNamespace.data(), m_schemaNamespace.size());
    v.major = m_schemaMajor;
    v.minor = m_schemaMinor;
    return v;
}

// Drops the bytes collected so far. The callers return its false at once, so the rest of the
// current chunk is dropped as well.
bool VV2GTPEntity::Reject(Reassembly& state, int level, const char* text)
{
    m_app->LogMessage2(level, text, nullptr, nullptr);
    errorInCallBackApi("Receive");
    state.count = 0;
    return false;
}

bool VV2GTPEntity::Receive(const VV2GRawMessage* message, ReceiveSocketType socket)
{
    if (message == nullptr || message->count == 0)
        return true;
    if (socket != ReceiveSocketDiscovery && socket != ReceiveSocketV2GTP)
        return Report("Receive");
    // The count comes from outside and is capped at what the message buffer can hold.
    const uint32_t length = message->count > VV2GRawMessage::kCapacity ? VV2GRawMessage::kCapacity : message->count;
    Reassembly& state = socket == ReceiveSocketDiscovery ? *m_datagram : *m_stream;
    if (socket == ReceiveSocketDiscovery)
        state.count = 0; // a datagram is a message of its own
    return ReceiveChunk(state, message->data, length, socket);
}

// Handles a message split over several chunks and several messages in one chunk. For a 28-byte
// message, a chunk of 5 is kept; a following chunk of 40 gives 3 header and 20 payload bytes, and
// the remaining 17 begin the next message.
bool VV2GTPEntity::ReceiveChunk(Reassembly& state, const uint8_t* data, uint32_t n, ReceiveSocketType socket)
{
    bool result = true;
    uint32_t consumed = 0;
    while (consumed < n) {
        if (state.count < kHeaderSize) {
            const uint32_t take = std::min(n - consumed, kHeaderSize - state.count);
            if (!CopyBytes(data, consumed, n, state.buffer, state.count, kReceiveBufferSize, take))
                return Reject(state, 1, "Could not copy the received header data to the local buffer");
            consumed += take;
            state.count += take;
            if (state.count < kHeaderSize) {
                // A stream may deliver the rest later, so what is there is kept. A datagram has no
                // continuation, so a short one is discarded.
                if (socket == ReceiveSocketV2GTP)
                    return result;
                state.count = 0;
                return false;
            }
        }
        const uint8_t* h = state.buffer;
        if (h[0] != 0x01 || h[1] != 0xFE)
            return Reject(state, 1, "The received message does not use a known V2GTP version or is of a different type");
        const uint32_t payloadLength = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
        const uint16_t payloadType = uint16_t(h[2] << 8 | h[3]);
        // The sum is taken in 64 bits: a claimed length of 0xFFFFFFFF plus 8 would wrap to 7 in 32
        // bits and pass.
        if (uint64_t(payloadLength) + kHeaderSize > kReceiveBufferSize)
            return Reject(state, 1, "Message that shall be received is bigger than the local buffer, message will be discard");
        // May be 0, when the header ended the chunk or the payload is empty.
        const uint32_t take = std::min(n - consumed, payloadLength + kHeaderSize - state.count);
        if (!CopyBytes(data, consumed, n, state.buffer, state.count, kReceiveBufferSize, take))
            return Reject(state, 1, "Could not copy the received payload data to the local buffer");
        consumed += take;
        state.count += take;
        if (state.count < payloadLength + kHeaderSize) {
            if (socket == ReceiveSocketV2GTP)
                return result;
            state.count = 0;
            return false;
        }
        uint8_t* payload = state.buffer + kHeaderSize;
        if (payloadType == kPayloadSdpRequest && socket == ReceiveSocketDiscovery) {
            // Created on the first request with the configuration of that moment, then reused.
            if (!m_discovery)
                m_discovery.reset(VChargePointDiscoveryHandler::Create(this, Config()));
            result = m_discovery->OnSDPRequest(payload, payloadLength);
        } else if (payloadType == kPayloadV2G && socket == ReceiveSocketV2GTP) {
            result = ProcessV2GMessage(payload, payloadLength);
            if (!result)
                m_app->LogMessage2(2, "Error while processing the V2G message", nullptr, nullptr);
        } else {
            return Reject(state, 2, "V2G message invalid (unknown payload type or received on unexpected socket (UDP/TCP))");
        }
        // Released only after processing, because payload points into this buffer.
        state.count = 0;
        if (socket == ReceiveSocketDiscovery)
            return result;
    }
    return result;
}

bool VV2GTPEntity::ProcessV2GMessage(uint8_t* payload, uint32_t length)
{
    SCCExiElement element;
    if (m_reader->Read(element, payload, uint16_t(length), CurrentVersion())) {
        // SendFramed raises this flag when an answer is too long, possibly deep inside the
        // dispatch. It is cleared before, read after and cleared again, so an older refusal does
        // not fail this message.
        m_sendRefused = false;
        const bool dispatched = DispatchV2GMessage(element, payload, uint16_t(length));
        const bool refused = m_sendRefused;
        m_sendRefused = false;
        return dispatched && !refused;
    }
    const char* name = m_reader->GetMessageText();
    if (name != nullptr && name[0] != '\0')
        m_app->LogMessage2(2, "Message parsing failed: %s: %s", m_reader->GetErrorText(), name);
    else
        m_app->LogMessage2(2, "Message parsing failed: %s", m_reader->GetErrorText(), nullptr);
    // Cleared only after both texts have been logged, so that the next message starts without an
    // old error.
    m_reader->ClearError();
    errorInCallBackApi("ProcessV2GMessage");
    return false;
}

// Handshake messages may create the protocol object; everything else needs it to exist already.
// The result of OnSCCMessage decides whether the session goes on, ends or needs the application
// for a certificate.
bool VV2GTPEntity::DispatchV2GMessage(SCCExiElement& element, uint8_t* payload, uint16_t length)
{
    if (element.rootElementId == EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID ||
        element.rootElementId == EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID) {
        if (!OnHandshake(element))
            return false;
        // Taken over only after the handshake succeeded, so an answer encoded during OnHandshake
        // still uses the earlier schema.
        const V2GVersion& v = m_protocol->Version();
        m_schemaNamespace = v.kind == V2GVersion::Iso ? kEntityNamespaceIso : v.kind == V2GVersion::Custom ? kEntityNamespaceCustom : "";
        m_schemaMajor = v.major;
        m_schemaMinor = v.minor;
        return true;
    }
    if (!m_protocol) {
        m_app->LogMessage(1, "Unexpected SCC message received or wrong state, aborting protocol", 0);
        errorInCallBackApi("DispatchV2GMessage");
        return false;
    }
    switch (m_protocol->OnSCCMessage(element)) {
    case 0:
        return true;
    case 1:
        // The abort flag tells OnProtocolFinished how to reset SLAC, so it is cleared only
        // afterwards.
        OnProtocolFinished(m_protocol->SessionId(), true, m_protocol->AbortFlag());
        m_protocol->ClearAbortFlag();
        return true;
    case 2:
        // The application gets the undecoded payload, and its encoded answer can go out through
        // SendCertificateResMsg. The bytes lie in the reassembly buffer and are overwritten by
        // later messages.
        m_app->IndCertificateInstallation(m_protocol->SessionId(), payload, length);
        return true;
    case 3:
        m_app->IndCertificateUpdate(m_protocol->SessionId(), payload, length);
        return true;
    default:
        return false;
    }
}

bool VV2GTPEntity::OnHandshake(SCCExiElement& element)
{
    if (!m_protocol) {
        // Only a request that offers at least one protocol may create the object, so a malformed
        // first message leaves no session behind.
        if (element.rootElementId != EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID || element.record == nullptr ||
            static_cast<Exi_SAP_supportedAppProtocolReqType*>(element.record)->AppProtocol == nullptr)
            return false;
        m_protocol.reset(VSCCProtocol::Create(this, m_app, m_evseIds));
        if (!m_protocol)
            return false;
    }
    return m_protocol->OnSCCMessage(element) == 0;
}

// Uses one message buffer for all sends, so the content holds only until the next send. While the
// application sends, the slot points to that message; afterwards it is null again.
bool VV2GTPEntity::SendFramed(const uint8_t* payload, uint32_t length, VV2GRawMessage** scratch)
{
    if (length > kMaxSendPayload) {
        // Logged and reported to the receive path, so that the application ends the session.
        m_app->LogMessage(1, "Message too big to be sent, length %i", int(length));
        m_sendRefused = true;
        return false;
    }
    VV2GRawMessage* message = m_sendMessage.get();
    writeHeader(message->data, kPayloadV2G, length);
    std::memcpy(message->data + kHeaderSize, payload, length);
    message->count = length + kHeaderSize;
    VV2GRawMessage** slot = scratch != nullptr ? scratch : &m_scratch;
    *slot = message;
    const int written = m_app->SendV2GMessage(message, true);
    *slot = nullptr;
    // A partial write counts as a failure: the application must have taken header and payload in
    // full.
    return written == int(message->count);
}

bool VV2GTPEntity::SendSCCMessage(SCCExiElement& response, VV2GRawMessage** scratch)
{
    uint16_t written = 0;
    // Encodes with the schema in force now, the same one ProcessV2GMessage decodes with.
    if (!m_writer->Write(response, m_encodeBuffer.get(), uint16_t(kReceiveBufferSize), written, CurrentVersion())) {
        const char* name = m_writer->GetMessageText();
        if (name != nullptr && name[0] != '\0')
            m_app->LogMessage2(2, "Message creation failed: %s in element %s", m_writer->GetErrorText(), name);
        else
            m_app->LogMessage2(2, "Message creation failed: %s", m_writer->GetErrorText(), nullptr);
        m_writer->ClearError();
        return false;
    }
    return SendFramed(m_encodeBuffer.get(), written, scratch);
}

// Takes a payload that is already EXI encoded and only frames it. A null pointer is accepted with
// length 0 alone.
bool VV2GTPEntity::SendCertificateResMsg(uint8_t* exi, uint16_t length)
{
    if (exi == nullptr && length != 0)
        return false;
    return SendFramed(exi, length, nullptr);
}

void VV2GTPEntity::ReceiveEthernet(unsigned length, const uint8_t* frame)
{
    if (!m_slac) {
        m_app->LogMessage(2, "SLAC: MME message handler was not created yet. Received message is discard.", 0);
        return;
    }
    // Parsed on the stack: a vehicle's sounds arrive every few milliseconds.
    MMEFrame::MMType type;
    uint16_t count = 0;
    // The length is compared first, because the unsigned subtraction would otherwise wrap for a
    // frame shorter than its header.
    if (frame && length >= MMEFrame::kEthernetHeader
        && MMEFrame::ReadTypeAndCount(frame + MMEFrame::kEthernetHeader, length - MMEFrame::kEthernetHeader, type, count)) {
        const MMELayoutFrame mme(type, frame + MMEFrame::kEthernetHeader, length - MMEFrame::kEthernetHeader, count);
        if (mme.IsValid()) {
            m_slac->SetSlacProcessingActive(true);
            // An Ethernet frame starts with the destination address and has the source at byte 6;
            // the handler takes the source first.
            m_slac->OnMMEMessage(mme, frame + 6, frame);
            m_slac->SetSlacProcessingActive(false);
            return;
        }
    }
    m_app->LogMessage(2, "SLAC: Message was not decoded successfully. Reason could be the message length or the MME Type", 0);
}

void VV2GTPEntity::OnSequenceError(uint64_t sessionId, unsigned exiMessageId)
{
    m_app->LogMessage(4, "Sequence error occurred", 0);
    m_app->IndV2GSequenceError(sessionId, exiMessageId);
}

void VV2GTPEntity::OnProtocolFinished(uint64_t sessionId, bool indicate, bool resetSlac)
{
    m_app->LogMessage(4, "Protocol in finish state", 0);
    if (indicate)
        m_app->IndProtocolFinished(sessionId);
    // SLAC is reset after the indication, so the application is told while the SLAC state still
    // stands.
    if (m_slac)
        m_slac->Reset(resetSlac);
}

// Resets SLAC before the application hears of the end; OnProtocolFinished then resets it once more
// after the indication.
void VV2GTPEntity::OnProtocolReset(uint64_t sessionId, bool indicate)
{
    if (m_slac)
        m_slac->Reset(false);
    OnProtocolFinished(sessionId, indicate, false);
}

void VV2GTPEntity::DelayNextMessage()
{
    if (m_protocol)
        m_protocol->DelayNextMessage();
}

void VV2GTPEntity::TriggerDelayedMessage()
{
    if (m_protocol)
        m_protocol->TriggerDelayedMessage();
}

bool VV2GTPEntity::StopSession(uint64_t, bool resetSlac)
{
    // The next bytes come on a new connection: a message the vehicle left unfinished must not
    // become the head of the next vehicle's first one.
    m_stream->count = 0;
    if (m_protocol) {
        // With a protocol object the SLAC choice is handed to Abort; SLAC is reset directly only
        // when there is none.
        m_protocol->Abort(resetSlac);
        return true;
    }
    if (m_slac)
        return m_slac->Reset(resetSlac);
    return Report("StopSession");
}

bool VV2GTPEntity::SetSessionId(uint64_t sessionId)
{
    if (!m_protocol)
        return Report("SetSessionId");
    m_protocol->PresetSessionId(sessionId);
    return true;
}

uint64_t VV2GTPEntity::GetSessionId()
{
    if (!m_protocol) {
        errorInCallBackApi("GetSessionId");
        return 0;
    }
    return m_protocol->SessionId();
}

// An active supervisor is registered and from then on ticked by MainFunction. The one for period 0
// stays out of the list, so the entity's destructor does not delete it.
VV2GTPEntity::TimeSupervisor* VV2GTPEntity::CreateSupervisor(long eventNumber, uint32_t periodMs,
                                                            ISupervisorSink& sink)
{
    if (periodMs == 0)
        return new VSupervisorInactiveImpl;
    auto* s = new VSupervisorImpl(eventNumber, periodMs, sink, m_supervisorStarted);
    m_supervisors.push_back(s);
    s->Started();
    return s;
}

void VV2GTPEntity::AddSupervisor(TimeSupervisor* supervisor)
{
    // Taken out first, so that a supervisor added twice is not ticked twice per cycle.
    RemoveSupervisor(supervisor);
    m_supervisors.push_back(supervisor);
    if (auto* own = dynamic_cast<VSupervisorImpl*>(supervisor))
        own->Started();
    else if (supervisor->IsActive() && m_supervisorStarted)
        m_supervisorStarted();
}

// Only removes the entry and deletes nothing; the supervisor is then the caller's to delete.
void VV2GTPEntity::RemoveSupervisor(TimeSupervisor* supervisor)
{
    for (size_t i = m_supervisors.size(); i-- > 0;) {
        if (m_supervisors[i] != supervisor)
            continue;
        m_supervisors.erase(m_supervisors.begin() + long(i));
        // An entry removed in front of the walk's position moves the position with it.
        if (m_walking && i < m_walk)
            --m_walk;
    }
}

// Gives the shortest wait until a tick is needed: 0 means at once, kNoSupervisorDue that nothing
// is running.
uint32_t VV2GTPEntity::NextSupervisorDueMs()
{
    uint32_t due = kNoSupervisorDue;
    for (TimeSupervisor* s : m_supervisors) {
        if (!s->IsActive())
            continue;
        const auto* own = dynamic_cast<const VSupervisorImpl*>(s);
        due = std::min(due, own ? own->DueMs() : kForeignSupervisorStepMs);
    }
    return due;
}

void VV2GTPEntity::MainFunction(uint16_t elapsedMs)
{
    // A timer handler that calls back into MainFunction returns here, so a walk is not nested in
    // another.
    if (m_supervisors.empty() || m_walking)
        return;
    m_walking = true;
    // Walks from the end to the front. Supervisors added by a handler go behind the position and
    // wait for the next call, and one that removes itself does not shift those still to come.
    m_walk = m_supervisors.size();
    while (m_walk > 0) {
        if (m_walk > m_supervisors.size())
            m_walk = m_supervisors.size();
        if (m_walk == 0)
            break;
        --m_walk;
        TimeSupervisor* s = m_supervisors[m_walk];
        if (s->IsActive())
            s->Tick(elapsedMs);
    }
    m_walking = false;
}
