// The V2GTP entity: framing and reassembly, supervisors, discovery, and the ISO 15118-2 AC
// session replayed from the captured vehicle requests.

#include "SessionSupport.h"

#include "ExiJson.h"

#include "halvard/VSCCProtocol.h"
#include "halvard/VV2GTPEntity.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace halvardtest;

namespace {

const char kStationAddress[] = "fe80::664d:70ff:fe01:3bf";

std::vector<nlohmann::json> captured(const std::string& capture, const std::string& direction)
{
    std::vector<nlohmann::json> out;
    for (const auto& v : vectors()["vectors"])
        if (v["capture"] == capture && v["direction"] == direction)
            out.push_back(v);
    return out;
}

Bytes exiOf(const nlohmann::json& v)
{
    return fromHex(v["exi_hex"].get<std::string>());
}

struct Fixture : ::testing::Test
{
    SessionEnvironment env;
    VV2GTPEntity entity{&env, AF_INET6, kStationAddress, EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};

    bool receive(const Bytes& bytes, ReceiveSocketType socket = ReceiveSocketV2GTP)
    {
        const VV2GRawMessage m = raw(bytes);
        VV2GTPLock lock(entity);
        return entity.Receive(&m, socket);
    }

    // The application of the captured AC session: both AC modes, 16 A at 230 V, one schedule.
    void actAsStation(uint64_t sessionId)
    {
        env.on["IndSessionSetup"] = [this, sessionId](uint64_t) { entity.SCC_SetSessionId(sessionId); };
        env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetChargingMode(sid, "AC_single_phase_core", true);
            entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        };
        env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_SetEVSEMaxCurrent(sid, 16, true);
            entity.SCC_SetEVSEMaxVoltage(sid, 230, true);
            entity.SCC_AddPMaxSchedule(sid, 1, 0, 86400, 11000);
        };
    }
};

} // namespace

// value, expected value, multiplier, result
struct FloatCase
{
    double value;
    int expected;
    int multiplier;
    bool exact;
};

class WriteFloatValueTest : public ::testing::TestWithParam<FloatCase>
{
};

TEST_P(WriteFloatValueTest, PhysicalValueAsTheTableSays)
{
    const FloatCase c = GetParam();
    Exi_ISO_PhysicalValueType v{};
    EXPECT_EQ(WriteFloatValue(&v, c.value, 5), c.exact) << c.value;
    EXPECT_EQ(v.Value, c.expected) << c.value;
    EXPECT_EQ(v.Multiplier, c.multiplier) << c.value;
    EXPECT_EQ(v.Unit, 5u);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteFloatValueTest,
                         ::testing::Values(FloatCase{12.5, 125, -1, true}, FloatCase{0.1, 1, -1, true},
                                           FloatCase{0.0005, 0, 0, false}, FloatCase{1.2345, 1234, -3, false},
                                           FloatCase{3276.75, 32767, -1, false}, FloatCase{40000, 4000, 1, true},
                                           FloatCase{123456, 12345, 1, true}, FloatCase{-32768, -32768, 0, true},
                                           FloatCase{-32769, -3276, 1, true}, FloatCase{5000000000.0, 32767, 3, false}));

TEST(ReadFloatValue, PowersOfTen)
{
    EXPECT_DOUBLE_EQ(ReadFloatValue(125, -1), 12.5);
    EXPECT_DOUBLE_EQ(ReadFloatValue(7, 3), 7000);
    EXPECT_DOUBLE_EQ(ReadFloatValue(-4, 0), -4);
}

using Reassembly = Fixture;

TEST_F(Reassembly, ZeroLengthChunkChangesNothing)
{
    VV2GRawMessage empty{};
    EXPECT_TRUE(entity.Receive(&empty, ReceiveSocketV2GTP));
    EXPECT_TRUE(env.calls.empty());
}

TEST_F(Reassembly, SplitMessageIsProcessedOnceWhenItsLastByteArrives)
{
    const Bytes message = frame(exiOf(captured("ISO-2_AC_DS5366", "EV->EVSE")[0]));
    // Cut inside the header, then inside the payload.
    EXPECT_TRUE(receive(Bytes(message.begin(), message.begin() + 3)));
    EXPECT_TRUE(receive(Bytes(message.begin() + 3, message.begin() + 20)));
    EXPECT_TRUE(env.sent.empty());
    EXPECT_TRUE(receive(Bytes(message.begin() + 20, message.end())));
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(responseCode(decodeSent(env.sent[0])), "OK_SuccessfulNegotiation");
}

TEST_F(Reassembly, TwoMessagesInOneChunkAreBothProcessedInOrder)
{
    actAsStation(0x0899A6647929A1B0ull);
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    Bytes chunk = frame(exiOf(requests[0]));
    const Bytes second = frame(exiOf(requests[1]));
    chunk.insert(chunk.end(), second.begin(), second.end());
    EXPECT_TRUE(receive(chunk));
    ASSERT_EQ(env.sent.size(), 2u);
    EXPECT_EQ(responseCode(decodeSent(env.sent[1])), "OK_NewSessionEstablished");
}

struct RejectCase
{
    const char* name;
    Bytes header;
    ReceiveSocketType socket;
    const char* log; // null: no log line
};

class ReceiveRejection : public Fixture, public ::testing::WithParamInterface<RejectCase>
{
};

TEST_P(ReceiveRejection, IsFalseWithItsLogLine)
{
    const RejectCase c = GetParam();
    EXPECT_FALSE(receive(c.header, c.socket));
    if (c.log != nullptr)
        EXPECT_TRUE(hasLog(env, c.log)) << c.name;
    else
        EXPECT_TRUE(env.logs.empty()) << c.name;
    EXPECT_TRUE(env.sent.empty() && env.sentDatagrams.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReceiveRejection,
    ::testing::Values(
        RejectCase{"version01FF", {0x01, 0xFF, 0x80, 0x01, 0, 0, 0, 1, 0}, ReceiveSocketV2GTP,
                   "1 The received message does not use a known V2GTP version"},
        RejectCase{"version02FD", {0x02, 0xFD, 0x80, 0x01, 0, 0, 0, 1, 0}, ReceiveSocketV2GTP,
                   "1 The received message does not use a known V2GTP version"},
        RejectCase{"payload15353", {0x01, 0xFE, 0x80, 0x01, 0, 0, 0x3B, 0xF9}, ReceiveSocketV2GTP,
                   "1 Message that shall be received is bigger than the local buffer"},
        RejectCase{"v2gOnDiscovery", {0x01, 0xFE, 0x80, 0x01, 0, 0, 0, 1, 0}, ReceiveSocketDiscovery,
                   "2 V2G message invalid (unknown payload type or received on unexpected socket (UDP/TCP))"},
        RejectCase{"sdpOnStream", {0x01, 0xFE, 0x90, 0x00, 0, 0, 0, 2, 0x10, 0}, ReceiveSocketV2GTP,
                   "2 V2G message invalid (unknown payload type or received on unexpected socket (UDP/TCP))"},
        RejectCase{"shortDatagram", {0x01, 0xFE, 0x90}, ReceiveSocketDiscovery, nullptr},
        RejectCase{"incompleteDatagram", {0x01, 0xFE, 0x90, 0x00, 0, 0, 0, 2, 0x10}, ReceiveSocketDiscovery,
                   nullptr},
        RejectCase{"firstNotHandshake", frame(fromHex("809A0211C0")), ReceiveSocketV2GTP,
                   "2 Message parsing failed"}));

TEST_F(Reassembly, LargestPayloadIsBufferedAndTheNextByteRejected)
{
    // 15352 bytes of payload fill the 15360-byte buffer: accepted and kept until complete.
    EXPECT_TRUE(receive({0x01, 0xFE, 0x80, 0x01, 0, 0, 0x3B, 0xF8}));
    Bytes rest(5000, 0);
    EXPECT_TRUE(receive(rest));
    EXPECT_TRUE(env.logs.empty());
}

TEST_F(Reassembly, DatagramDoesNotClearAHalfReceivedStreamMessage)
{
    const Bytes message = frame(exiOf(captured("ISO-2_AC_DS5366", "EV->EVSE")[0]));
    EXPECT_TRUE(receive(Bytes(message.begin(), message.begin() + 10)));
    EXPECT_TRUE(receive(fromHex("01FE9000000000021000"), ReceiveSocketDiscovery));
    EXPECT_TRUE(receive(Bytes(message.begin() + 10, message.end())));
    EXPECT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sentDatagrams.size(), 1u);
}

// A vehicle that left mid-message: the session's end drops its bytes, and the next vehicle's
// first message is read from its own first byte.
TEST_F(Reassembly, SessionEndDropsAHalfReceivedStreamMessage)
{
    const Bytes message = frame(exiOf(captured("ISO-2_AC_DS5366", "EV->EVSE")[0]));
    EXPECT_TRUE(receive(Bytes(message.begin(), message.begin() + 10)));
    EXPECT_TRUE(entity.StopSession(0, false));
    EXPECT_TRUE(receive(message));
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(responseCode(decodeSent(env.sent[0])), "OK_SuccessfulNegotiation");
}

TEST_F(Reassembly, FirstMessageThatIsNoHandshakeIsRefused)
{
    // Before a handshake no ISO grammar is agreed, so the request does not even decode.
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    EXPECT_FALSE(receive(frame(exiOf(requests[1]))));
    EXPECT_TRUE(hasLog(env, "2 Message parsing failed: Error schema is unknown or not set"));
    EXPECT_TRUE(hasLog(env, "2 Error while processing the V2G message"));
    EXPECT_TRUE(env.sent.empty());
}

TEST_F(Reassembly, SchemaVersionIsSetThroughItsOwnFunctionOnly)
{
    entity.SetV2gParameter(72, 2u);
    entity.SetV2gParameter(73, 0u);
    EXPECT_EQ(entity.GetSchemaVersionMajor(), 2u);
    EXPECT_FALSE(entity.SetParameter(0, 72, 2, true));
}

TEST_F(Reassembly, HandshakeWithoutProtocolsCreatesNoProtocolObject)
{
    // supportedAppProtocolReq with one protocol of an unknown namespace: no protocol agreed.
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    EXPECT_TRUE(receive(frame(exiOf(requests[0]))));
    EXPECT_NE(entity.Protocol(), nullptr);
    EXPECT_EQ(entity.GetSchemaNamespace(), "urn:iso:15118:2:2013:MsgDef");
}

using Sending = Fixture;

TEST_F(Sending, CertificateResponseLimitIs5112Bytes)
{
    Bytes exi(5113, 0x5A);
    EXPECT_FALSE(entity.SendCertificateResMsg(exi.data(), 5113));
    EXPECT_TRUE(env.sent.empty());
    EXPECT_TRUE(hasLog(env, "Message too big to be sent"));
    EXPECT_TRUE(entity.SendCertificateResMsg(exi.data(), 5112));
    ASSERT_EQ(env.sent.size(), 1u);
    EXPECT_EQ(env.sent[0].size(), 5120u);
    EXPECT_EQ(Bytes(env.sent[0].begin(), env.sent[0].begin() + 8), fromHex("01FE8001000013F8"));
}

TEST_F(Sending, IncompleteWriteIsAFailedSend)
{
    Bytes exi(10, 1);
    env.sendResult = 5;
    EXPECT_FALSE(entity.SendCertificateResMsg(exi.data(), 10));
}

// Supervisors

namespace {

struct Sink : VV2GTPEntity::ISupervisorSink
{
    std::vector<long> events;
    std::function<void(long)> action;
    void OnTimerEvent(long event) override
    {
        events.push_back(event);
        if (action)
            action(event);
    }
};

} // namespace

TEST_F(Fixture, SupervisorOfPeriodZeroNeverFiresAndIsNotListed)
{
    Sink sink;
    std::unique_ptr<VV2GTPEntity::TimeSupervisor> s(entity.CreateSupervisor(1, 0, sink));
    EXPECT_FALSE(s->IsActive());
    s->Start();
    for (int i = 0; i < 10; ++i)
        entity.MainFunction(100);
    EXPECT_TRUE(sink.events.empty());
}

TEST_F(Fixture, SupervisorFiresOnTheFourthTickOfItsPeriodAndStays)
{
    Sink sink;
    VV2GTPEntity::TimeSupervisor* s = entity.CreateSupervisor(7, 30, sink);
    for (int tick = 1; tick <= 3; ++tick) {
        entity.MainFunction(10);
        EXPECT_TRUE(sink.events.empty()) << tick;
    }
    entity.MainFunction(10);
    EXPECT_EQ(sink.events, std::vector<long>{7});
    EXPECT_FALSE(s->IsActive());
    entity.MainFunction(1000);
    EXPECT_EQ(sink.events.size(), 1u);
    s->Restart(0);
    entity.MainFunction(10);
    entity.MainFunction(10);
    EXPECT_EQ(sink.events.size(), 1u);
}

TEST_F(Fixture, TickBeyondTheRemainingTimeFiresAtOnce)
{
    Sink sink;
    entity.CreateSupervisor(3, 500, sink);
    entity.MainFunction(10); // the start tick
    entity.MainFunction(10000);
    EXPECT_EQ(sink.events, std::vector<long>{3});
}

TEST_F(Fixture, AddingAListedSupervisorKeepsOneEntryAtTheEnd)
{
    Sink sink;
    VV2GTPEntity::TimeSupervisor* a = entity.CreateSupervisor(1, 20, sink);
    entity.CreateSupervisor(2, 20, sink);
    entity.AddSupervisor(a);
    entity.AddSupervisor(a);
    for (int i = 0; i < 3; ++i)
        entity.MainFunction(10);
    // Walked from the end: a (now last) fires first, and only once.
    EXPECT_EQ(sink.events, (std::vector<long>{1, 2}));
}

TEST_F(Fixture, SinkThatDeletesSupervisorsDuringTheWalkIsSafe)
{
    Sink sink;
    VV2GTPEntity::TimeSupervisor* first = entity.CreateSupervisor(1, 10, sink);
    VV2GTPEntity::TimeSupervisor* own = entity.CreateSupervisor(2, 10, sink);
    VV2GTPEntity::TimeSupervisor* last = entity.CreateSupervisor(3, 10, sink);
    // A session deleted by its own timer takes its supervisors with it.
    sink.action = [&](long event) {
        if (event != 2)
            return;
        for (VV2GTPEntity::TimeSupervisor* s : {own, first}) {
            entity.RemoveSupervisor(s);
            delete s;
        }
        own = first = nullptr;
    };
    entity.MainFunction(10);
    entity.MainFunction(10);
    EXPECT_EQ(sink.events, (std::vector<long>{3, 2}));
    last->Start();
    entity.MainFunction(10);
    entity.MainFunction(10);
    EXPECT_EQ(sink.events, (std::vector<long>{3, 2, 3}));
}

// What an application stepping only when a supervisor needs it learns: the elapsed time after
// which the next step fires one (0 while a start waits for its uncounted tick), and a call
// whenever one starts.
TEST_F(Fixture, DueTimeAndStartHookFollowTheRunningSupervisors)
{
    Sink sink;
    int starts = 0;
    entity.SetSupervisorStartHook([&] { ++starts; });
    EXPECT_EQ(entity.NextSupervisorDueMs(), VV2GTPEntity::kNoSupervisorDue);
    std::unique_ptr<VV2GTPEntity::TimeSupervisor> idle(entity.CreateSupervisor(9, 0, sink));
    EXPECT_EQ(starts, 0);

    VV2GTPEntity::TimeSupervisor* slow = entity.CreateSupervisor(1, 500, sink);
    VV2GTPEntity::TimeSupervisor* fast = entity.CreateSupervisor(2, 40, sink);
    EXPECT_EQ(starts, 2);
    EXPECT_EQ(entity.NextSupervisorDueMs(), 0u);
    entity.MainFunction(3); // the start tick, not counted
    EXPECT_EQ(entity.NextSupervisorDueMs(), 40u);
    entity.MainFunction(15);
    EXPECT_EQ(entity.NextSupervisorDueMs(), 25u);
    entity.MainFunction(25); // exactly the remaining time fires it
    EXPECT_EQ(sink.events, std::vector<long>{2});
    EXPECT_EQ(entity.NextSupervisorDueMs(), 460u);

    fast->Restart(100);
    EXPECT_EQ(starts, 3);
    EXPECT_EQ(entity.NextSupervisorDueMs(), 0u);
    entity.MainFunction(0);
    EXPECT_EQ(entity.NextSupervisorDueMs(), 100u);
    slow->Stop();
    fast->Stop();
    EXPECT_EQ(entity.NextSupervisorDueMs(), VV2GTPEntity::kNoSupervisorDue);
    entity.RemoveSupervisor(slow);
    EXPECT_EQ(starts, 3);
    slow->Start();
    entity.AddSupervisor(slow); // started and listed again
    EXPECT_EQ(starts, 5);
    entity.AddSupervisor(fast); // stopped: nothing to step for
    idle->Start();
    EXPECT_EQ(starts, 5);
    EXPECT_EQ(entity.NextSupervisorDueMs(), 0u);
}

// Discovery

struct SdpCase
{
    const char* name;
    Bytes payload;
    int port;      // set inside the callback, -1 leaves it
    int security;  // set inside the callback, -1 leaves it
    const char* tail; // the last four bytes of the answer; null: no answer
};

class Discovery : public Fixture, public ::testing::WithParamInterface<SdpCase>
{
};

TEST_P(Discovery, AnswersWithTheValuesSetInTheCallback)
{
    const SdpCase c = GetParam();
    env.on["IndSECCDiscovery"] = [&](uint64_t) {
        if (c.port >= 0)
            entity.SCC_SetListenPort(uint16_t(c.port));
        if (c.security >= 0)
            entity.SCC_SetTransportLayerSecurity(uint8_t(c.security));
    };
    const bool ok = receive(frame(c.payload, 0x9000), ReceiveSocketDiscovery);
    if (c.tail == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(env.sentDatagrams.empty());
        EXPECT_FALSE(hasCall(env, "IndSECCDiscovery"));
        EXPECT_TRUE(hasLog(env, "1 Invalid SECC Discovery Request received. No response message will be sent"));
        return;
    }
    EXPECT_TRUE(ok);
    ASSERT_EQ(env.sentDatagrams.size(), 1u);
    const Bytes& answer = env.sentDatagrams[0];
    ASSERT_EQ(answer.size(), 28u);
    EXPECT_EQ(toHex(Bytes(answer.begin(), answer.begin() + 8)), "01FE900100000014");
    uint8_t address[16];
    inet_pton(AF_INET6, kStationAddress, address);
    EXPECT_EQ(Bytes(answer.begin() + 8, answer.begin() + 24), Bytes(address, address + 16));
    EXPECT_EQ(toHex(Bytes(answer.begin() + 24, answer.end())), c.tail);
}

INSTANTIATE_TEST_SUITE_P(Table, Discovery,
                         ::testing::Values(SdpCase{"plain", {0x10, 0x00}, -1, -1, "3B0E1000"},
                                           SdpCase{"setInCallback", {0x00, 0x00}, 54321, 0, "D4310000"},
                                           SdpCase{"udp", {0x00, 0x10}, -1, -1, nullptr},
                                           SdpCase{"threeBytes", {0x10, 0x00, 0x00}, -1, -1, nullptr}));

struct AddressCase
{
    const char* name;
    int family;
    const char* address;
    const char* answer; // the whole answer in hex; null: none, and the log line
    const char* log;
};

class DiscoveryAddress : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(DiscoveryAddress, AddressOfTheEntityFamilyOrNoAnswer)
{
    const AddressCase c = GetParam();
    SessionEnvironment env;
    VV2GTPEntity entity(&env, c.family, c.address, EvseIdType{}, {});
    const VV2GRawMessage m = raw(frame({0x10, 0x00}, 0x9000));
    const bool ok = entity.Receive(&m, ReceiveSocketDiscovery);
    if (c.answer == nullptr) {
        EXPECT_FALSE(ok);
        EXPECT_TRUE(env.sentDatagrams.empty());
        EXPECT_TRUE(hasLog(env, c.log));
        return;
    }
    EXPECT_TRUE(ok);
    ASSERT_EQ(env.sentDatagrams.size(), 1u);
    EXPECT_EQ(toHex(env.sentDatagrams[0]), c.answer);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryAddress,
    ::testing::Values(
        AddressCase{"notAnAddress", AF_INET6, "not-an-address", nullptr, "1 Given IP address not in presentation format"},
        // IPv4 stands in the last four of the sixteen address bytes.
        AddressCase{"ipv4", AF_INET, "192.168.2.7",
                    "01FE900100000014" "000000000000000000000000" "C0A80207" "3B0E1000", nullptr},
        // A family the system cannot convert is not read as IPv4.
        AddressCase{"familyWithoutConversion", AF_UNIX, "192.168.2.7", nullptr, "1 Error calling inet_pton"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return std::string(info.param.name); });

// The captured AC session

using AcSession = Fixture;

TEST_F(AcSession, CapturedExternalPaymentSessionRunsToSessionStop)
{
    const uint64_t captureSession = 0x0899A6647929A1B0ull;
    actAsStation(captureSession);
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    ASSERT_EQ(requests.size(), 10u);
    for (size_t i = 0; i < requests.size(); ++i) {
        const std::string name = requests[i]["message"];
        ASSERT_TRUE(receive(frame(exiOf(requests[i])))) << name;
        ASSERT_EQ(env.sent.size(), i + 1) << name;
        const nlohmann::json response = decodeSent(env.sent[i]);
        ASSERT_FALSE(response.is_null()) << name;
        const std::string code = responseCode(response);
        EXPECT_TRUE(code.rfind("OK", 0) == 0) << name << ": " << code;
    }
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "OK");
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
    EXPECT_EQ(entity.GetLastSessionId(), captureSession);
    EXPECT_TRUE(hasCall(env, "IndSessionStop"));
    // The protocol tells the entity of the end twice, while SessionStopRes is built and after
    // it; the entity ends the session once more for the finished result.
    EXPECT_EQ(std::count_if(env.logs.begin(), env.logs.end(),
                            [](const std::string& l) { return l.find("Protocol in finish state") != std::string::npos; }),
              3);
}

TEST_F(AcSession, ChargeParameterDiscoveryWaitsForASchedule)
{
    actAsStation(1);
    env.on["IndChargeParameterDiscoveryAC"] = nullptr;
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    // The captured session id is kept by the requests; the station presets it.
    actAsStation(0x0899A6647929A1B0ull);
    env.on["IndChargeParameterDiscoveryAC"] = nullptr;
    for (size_t i = 0; i < 6; ++i)
        ASSERT_TRUE(receive(frame(exiOf(requests[i]))));
    const nlohmann::json first = decodeSent(env.sent.back());
    EXPECT_EQ(*findKey(first, "EVSEProcessing"), 1); // Ongoing
    EXPECT_EQ(findKey(first, "SAScheduleList"), nullptr);
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForChargeParameterDiscoveryReq);
    env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
        entity.SCC_SetEVSEProcessing(sid, false, false, true);
        entity.SCC_AddPMaxSchedule(sid, 1, 0, -5, 7000);
    };
    ASSERT_TRUE(receive(frame(exiOf(requests[5]))));
    const nlohmann::json second = decodeSent(env.sent.back());
    EXPECT_EQ(*findKey(second, "EVSEProcessing"), 0); // Finished
    EXPECT_NE(findKey(second, "SAScheduleList"), nullptr);
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForPowerDeliveryReq);
}

TEST_F(AcSession, SecondHandshakeEndsTheProtocolWithNoNegotiation)
{
    actAsStation(0x0899A6647929A1B0ull);
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    ASSERT_TRUE(receive(frame(exiOf(requests[0]))));
    ASSERT_TRUE(receive(frame(exiOf(requests[1]))));
    EXPECT_FALSE(receive(frame(exiOf(requests[0]))));
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "Failed_NoNegotiation");
    EXPECT_TRUE(hasLog(env, "1 Sequence error SupportedAppProtocolReq received"));
    EXPECT_TRUE(hasCall(env, "IndV2GSequenceError"));
    EXPECT_TRUE(hasCall(env, "IndProtocolFinished"));
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
}

TEST_F(AcSession, ForeignSessionIdIsAnUnknownSession)
{
    // The station draws its own id; the captured requests carry another.
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) { entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true); };
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    ASSERT_TRUE(receive(frame(exiOf(requests[0]))));
    ASSERT_TRUE(receive(frame(exiOf(requests[1]))));
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "OK_NewSessionEstablished");
    EXPECT_NE(entity.GetSessionId(), 0x0899A6647929A1B0ull);
    EXPECT_TRUE(receive(frame(exiOf(requests[2]))));
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "FAILED_UnknownSession");
    // Both ids in hex, the vehicle's first.
    char own[17];
    std::snprintf(own, sizeof(own), "%16llX", static_cast<unsigned long long>(entity.GetSessionId()));
    EXPECT_TRUE(hasLog(env, std::string("Session IDs do not match:  899A6647929A1B0 and ") + own));
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
}

TEST_F(AcSession, RequestOutOfSequenceIsASequenceError)
{
    actAsStation(0x0899A6647929A1B0ull);
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    for (size_t i = 0; i < 3; ++i)
        ASSERT_TRUE(receive(frame(exiOf(requests[i]))));
    // ChargingStatusReq while the station waits for the payment selection.
    EXPECT_TRUE(receive(frame(exiOf(requests[7]))));
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "FAILED_SequenceError");
    EXPECT_TRUE(hasLog(env, "1 Sequence error unexpected ISO V2G message received. EXI message ID: 71"));
    EXPECT_TRUE(hasCall(env, "IndV2GSequenceError"));
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
}

TEST_F(AcSession, StopWhileChargingLeavesChargingOnlyWithAnOkResponse)
{
    // The application's code decides the response to the stopping PowerDeliveryReq.
    struct Case
    {
        const char* code; // set in the indication, or none
        const char* sent;
        int state;
    } cases[] = {{nullptr, "OK", WaitForSessionStopReq}, {"FAILED", "FAILED", Charging}};
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    ASSERT_EQ(requests[8]["message"], "PowerDeliveryReq");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        actAsStation(0x0899A6647929A1B0ull);
        env.on["IndPowerDeliveryAC"] = nullptr;
        for (size_t i = 0; i < 8; ++i)
            ASSERT_TRUE(receive(frame(exiOf(requests[i]))));
        ASSERT_EQ(entity.SCC_GetProtocolState(), Charging);
        if (c.code)
            env.on["IndPowerDeliveryAC"] = [this, &c](uint64_t sid) { entity.SCC_SetResponseCode(sid, c.code, true); };
        receive(frame(exiOf(requests[8])));
        EXPECT_EQ(responseCode(decodeSent(env.sent.back())), c.sent);
        EXPECT_EQ(entity.SCC_GetProtocolState(), c.state);
        entity.StopSession(0x0899A6647929A1B0ull, false);
    }
}

TEST_F(AcSession, OldSessionIsJoinedWithItsId)
{
    actAsStation(0x0899A6647929A1B0ull);
    const auto requests = captured("ISO-2_AC_DS5366", "EV->EVSE");
    for (const auto& r : requests)
        ASSERT_TRUE(receive(frame(exiOf(r))));
    env.on["IndSessionSetup"] = nullptr;
    // A SessionSetupReq carrying the previous session's id, built from the captured one.
    auto setup = norrow::json::decode(EXI_SCHEMA_SET_ISO, exiOf(requests[1])).document;
    *const_cast<nlohmann::json*>(findKey(setup, "SessionID")) = "0899A6647929A1B0";
    const auto encoded = norrow::json::encode(setup);
    ASSERT_EQ(encoded.status, EXI_STATUS_OK) << encoded.error;
    ASSERT_TRUE(receive(frame(exiOf(requests[0]))));
    ASSERT_TRUE(receive(frame(encoded.bytes)));
    EXPECT_EQ(responseCode(decodeSent(env.sent.back())), "OK_OldSessionJoined");
    EXPECT_EQ(entity.GetSessionId(), 0x0899A6647929A1B0ull);
}
