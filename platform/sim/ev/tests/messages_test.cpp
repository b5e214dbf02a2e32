// evsim's codec side and session engine without sockets: its requests against the captured
// AC session, the captured responses read back, the discovery and V2GTP parsers, and the
// session's timing driven by a test clock.

#include "EvSession.h"
#include "HalvardTest.h"
#include "SeccDouble.h"
#include "V2gtp.h"

#include "norrow/ExiIso.h"

#include <gtest/gtest.h>


using namespace evsim;
using namespace evsimtest;

namespace {

// The session id in the captured messages. The encoders are given it so that their output can
// match the capture byte for byte, and the decoded responses must carry it too.
const Bytes kCapturedSession = halvardtest::fromHex("0899A6647929A1B0");

// The captured AC session's messages of one direction, in order.
std::vector<std::pair<std::string, Bytes>> captured(const std::string& direction)
{
    // Keeps the order of the vectors file, because the tests below pick messages by position. Each
    // entry pairs the message name with its EXI bytes.
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& v : halvardtest::vectors()["vectors"])
        if (v["capture"] == "ISO-2_AC_DS5366" && v["direction"] == direction)
            out.emplace_back(v["message"].get<std::string>(), halvardtest::fromHex(v["exi_hex"].get<std::string>()));
    return out;
}

// Gives each encoder the values the captured vehicle used and compares the bytes, so a change in
// field order, optional elements or number scaling shows up as a hex difference.
TEST(EvsimMessages, RequestsEncodeAsTheCapturedVehicle)
{
    const auto requests = captured("EV->EVSE");
    // The loop below indexes this list by position, so a wrong count has to end the test here.
    ASSERT_EQ(requests.size(), 10u);
    // Each quantity is a number with a power of ten: {4000, -1} is 400 V, {32000, -3} is 32 A and
    // {6400, 1} is 64000 Wh. The exponent is part of the encoding, so {400, 0} would be the same
    // voltage but different bytes.
    EvChargeParameters capturedParameters;
    capturedParameters.energyWh = {6400, 1};
    capturedParameters.maxVoltage = {4000, -1};
    capturedParameters.maxCurrent = {32000, -3};
    capturedParameters.minCurrent = {0, -3};
    // Must stay in capture order with one entry per captured request. SessionSetupReq takes the
    // vehicle's id rather than the session id, since no session is assigned yet at that point.
    const std::vector<std::pair<std::string, Bytes>> ours = {
        {"supportedAppProtocolReq", {}}, // the capture offers two protocols; checked below
        {"SessionSetupReq", encodeSessionSetupReq(halvardtest::fromHex("644D700102C8"))},
        {"ServiceDiscoveryReq", encodeServiceDiscoveryReq(kCapturedSession)},
        {"PaymentServiceSelectionReq", encodePaymentServiceSelectionReq(kCapturedSession, 1)},
        {"AuthorizationReq", encodeAuthorizationReq(kCapturedSession)},
        {"ChargeParameterDiscoveryReq",
         encodeChargeParameterDiscoveryReq(kCapturedSession, AcThreePhase, capturedParameters)},
        {"PowerDeliveryReq", encodePowerDeliveryReq(kCapturedSession, Start, 1)},
        {"ChargingStatusReq", encodeChargingStatusReq(kCapturedSession)},
        {"PowerDeliveryReq", encodePowerDeliveryReq(kCapturedSession, Stop, 1)},
        {"SessionStopReq", encodeSessionStopReq(kCapturedSession)},
    };
    // Starts at 1 because entry 0 is only a placeholder with no bytes.
    for (size_t i = 1; i < ours.size(); ++i) {
        EXPECT_EQ(requests[i].first, ours[i].first);
        EXPECT_EQ(hex(ours[i].second), hex(requests[i].second)) << ours[i].first;
    }
    Request handshake;
    std::string problem;
    // The true flag selects the handshake's own schema; supportedAppProtocol messages are not part
    // of the schema that the other messages share.
    ASSERT_TRUE(decodeRequest(encodeAppProtocolReq(), true, &handshake, &problem));
    EXPECT_EQ(handshake.text, "supportedAppProtocolReq urn:iso:15118:2:2013:MsgDef:2.0 schema=1 priority=1");
}

// Reads the other direction of the same session. Every response must decode, report its own name
// and count as positive before single fields are looked at by position.
TEST(EvsimMessages, CapturedResponsesReadBack)
{
    const auto responses = captured("EVSE->EV");
    ASSERT_EQ(responses.size(), 10u);
    std::vector<Response> read;
    for (const auto& [name, exi] : responses) {
        Response r;
        std::string error;
        // The name decides which schema decodes the bytes, since the handshake response cannot be
        // read with the one for the rest.
        ASSERT_TRUE(decodeResponse(exi.data(), exi.size(), name == "supportedAppProtocolRes", &r, &error))
            << name << ": " << error;
        EXPECT_EQ(responseName(r.message), name);
        EXPECT_TRUE(r.ok) << name;
        // The handshake comes before any session exists and its response has no session id field.
        if (r.message != Message::AppProtocol) {
            EXPECT_EQ(r.sessionId, kCapturedSession) << name;
        }
        read.push_back(r);
    }
    // Positions follow the session: 0 handshake, 1 SessionSetup, 2 ServiceDiscovery, 4
    // Authorization, 5 ChargeParameterDiscovery, 6 PowerDelivery Start, 7 ChargingStatus.
    EXPECT_EQ(read[0].schemaId, 111);
    EXPECT_EQ(read[1].code, 1u); // OK_NewSessionEstablished
    EXPECT_EQ(read[1].evseId, "ZZ00000");
    EXPECT_EQ(read[2].paymentOptions, std::vector<uint32_t>{ExternalPayment});
    EXPECT_EQ(read[2].energyModes, std::vector<uint32_t>{AcThreePhase});
    EXPECT_EQ(read[2].chargeServiceId, 1);
    EXPECT_EQ(read[4].processing, uint32_t(Finished));
    // This is the tuple id that the captured PowerDeliveryReq names, and the reason the first test
    // encodes it with 1.
    EXPECT_EQ(read[5].tupleIds, std::vector<uint8_t>{1});
    EXPECT_TRUE(read[5].acChargeParameter);
    // With value_or(0) a missing value fails the comparison instead of reading an empty optional.
    EXPECT_DOUBLE_EQ(read[5].evseMaxCurrent.value_or(0), 13.0);
    EXPECT_DOUBLE_EQ(read[5].evseNominalVoltage.value_or(0), 230.0);
    EXPECT_TRUE(read[6].evseStatus);
    EXPECT_EQ(read[7].statusTupleId, 1);
    EXPECT_FALSE(read[7].meter.has_value());
    EXPECT_EQ(read[7].evseId, "ZZ00000");

    // A response of a DC session is no AC response: the session names it unexpected.
    for (const auto& v : halvardtest::vectors()["vectors"]) {
        if (v["message"] != "ServiceDetailRes")
            continue;
        const Bytes exi = halvardtest::fromHex(v["exi_hex"].get<std::string>());
        Response r;
        std::string error;
        // Decoding succeeds because the message is valid EXI. Only its kind is outside what the
        // session handles, so the kind becomes Other and bodyId keeps what it was for the error
        // text.
        ASSERT_TRUE(decodeResponse(exi.data(), exi.size(), false, &r, &error));
        EXPECT_EQ(r.message, Message::Other);
        EXPECT_EQ(r.bodyId, EXI_ISO_SERVICE_DETAIL_RES_ID);
    }
    // A request where a response belongs, and bytes that are no EXI.
    Response r;
    std::string error;
    const Bytes request = encodeAuthorizationReq(kCapturedSession);
    // Requests and responses share one schema, so this decodes as well, and the kind has to tell
    // them apart.
    ASSERT_TRUE(decodeResponse(request.data(), request.size(), false, &r, &error));
    EXPECT_EQ(r.message, Message::Other);
    const Bytes noise{0x80, 0xFF, 0xFF, 0xFF};
    EXPECT_FALSE(decodeResponse(noise.data(), noise.size(), false, &r, &error));
    // Matches only part of the text, so the test does not depend on the codec's status number.
    EXPECT_NE(error.find("EXI decode status"), std::string::npos) << error;
}

// Checks discovery requests byte for byte, then takes the captured response, damages one field at
// a time and expects the exact reason for each refusal.
TEST(EvsimMessages, DiscoveryDatagrams)
{
    Bytes capturedResponse;
    for (const auto& f : halvardtest::vectors()["sdp_frames"]) {
        if (f["capture"] != "ISO-2_AC_DS5366")
            continue;
        if (f["kind"] == "SDP request")
            EXPECT_EQ(hex(sdpRequest(false)), f["v2gtp_hex"].get<std::string>());
        else
            capturedResponse = halvardtest::fromHex(f["v2gtp_hex"].get<std::string>());
    }
    // An 8-byte header (version 01, its inverse FE, type 9000, length 2) and two payload bytes:
    // security 00 for TLS and transport 00 for TCP.
    EXPECT_EQ(hex(sdpRequest(true)), "01FE9000000000020000");
    // 28 bytes are the 8-byte header and 20 of payload: address at 8 to 23, port at 24 and 25,
    // security at 26, transport at 27. The offsets in the cases below rely on this layout.
    ASSERT_EQ(capturedResponse.size(), 28u);
    SdpAnswer answer;
    std::string why;
    ASSERT_TRUE(parseSdpResponse(capturedResponse.data(), capturedResponse.size(), &answer, &why)) << why;
    EXPECT_EQ(hex(Bytes(answer.address.begin(), answer.address.end())), "FE80000000000000664D70FFFE0103BF");
    // The port is in network byte order: bytes D7 4E give 55118.
    EXPECT_EQ(answer.port, 0xD74E);
    EXPECT_EQ(answer.security, kSecurityNone);

    struct Case
    {
        const char* name;
        size_t at;
        uint8_t value;
        const char* why;
    };
    // Each case overwrites one byte of a valid response, so no other check can be the one that
    // fails. Length 19 is refused because 8 + 19 is 27, not the 28 bytes received.
    const Case cases[] = {
        {"version", 0, 0x02, "V2GTP version 02/FE"},
        {"inverse version", 1, 0xFF, "V2GTP version 01/FF"},
        {"request type", 3, 0x00, "payload type 0x9000"},
        {"length", 7, 19, "payload length 19 in a datagram of 28 bytes"},
        {"security", 26, 0x05, "security 5"},
        {"transport UDP", 27, 0x10, "transport protocol 16"},
        {"port 0", 24, 0x00, "port 0"},
    };
    for (const Case& c : cases) {
        Bytes bad = capturedResponse;
        bad[c.at] = c.value;
        // The port is zero only when both of its bytes are; clearing the high byte alone would
        // leave 0x004E, a valid port.
        if (c.at == 24)
            bad[25] = 0;
        EXPECT_FALSE(parseSdpResponse(bad.data(), bad.size(), &answer, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    Bytes longer = capturedResponse;
    // The length field still says 20 while 21 payload bytes follow. A datagram must hold exactly
    // one message, with nothing after it.
    longer.push_back(0);
    EXPECT_FALSE(parseSdpResponse(longer.data(), longer.size(), &answer, &why));
    // One byte short of a header, so it must be refused before any header field is read.
    EXPECT_FALSE(parseSdpResponse(capturedResponse.data(), 7, &answer, &why));
    EXPECT_EQ(why, "datagram of 7 bytes");
}

// TCP gives no message boundaries, so the reader has to keep partial input between calls and
// return whole messages only.
TEST(EvsimMessages, V2gtpReassembly)
{
    // The frames are 11 and 10 bytes long. The splits from 0 to 21 therefore cut inside each
    // header, inside each payload and exactly between the messages, and the two outer ones feed an
    // empty read.
    const Bytes one = frame(kPayloadExi, {0x80, 0x98, 0x02});
    const Bytes two = frame(kPayloadExi, {0x80, 0x40});
    Bytes both = one;
    both.insert(both.end(), two.begin(), two.end());

    // Every split of two messages into two reads gives the same two messages.
    for (size_t split = 0; split <= both.size(); ++split) {
        CV2gtpReader reader;
        std::vector<V2gtpMessage> out;
        std::string why;
        ASSERT_TRUE(reader.feed(both.data(), split, &out, &why));
        ASSERT_TRUE(reader.feed(both.data() + split, both.size() - split, &out, &why));
        // Both calls append to the same list, so it holds two messages whichever call completed
        // them.
        ASSERT_EQ(out.size(), 2u) << split;
        EXPECT_EQ(out[0].payload, (Bytes{0x80, 0x98, 0x02}));
        EXPECT_EQ(out[1].payload, (Bytes{0x80, 0x40}));
        EXPECT_EQ(out[1].payloadType, kPayloadExi);
        // Nothing may be left over, or it would be taken as the start of the next header.
        EXPECT_EQ(reader.buffered(), 0u);
    }

    struct Case
    {
        const char* name;
        Bytes bytes;
        const char* why;
    };
    // Each input is a header alone, so the refusal must come from its fields without waiting for
    // payload. Length bytes 00 01 00 00 are 65536. For FF FF FF FF, adding the 8-byte header in 32
    // bits would wrap round to 7, so the size must be judged before such a sum.
    const Case broken[] = {
        {"version", {0x02, 0xFD, 0x80, 0x01, 0, 0, 0, 0}, "V2GTP version 02/FD"},
        {"inverse", {0x01, 0xFF, 0x80, 0x01, 0, 0, 0, 0}, "V2GTP version 01/FF"},
        {"too long", {0x01, 0xFE, 0x80, 0x01, 0, 1, 0, 0}, "V2GTP payload of 65536 bytes"},
        {"huge", {0x01, 0xFE, 0x80, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}, "V2GTP payload of 4294967295 bytes"},
    };
    for (const Case& c : broken) {
        CV2gtpReader reader;
        std::vector<V2gtpMessage> out;
        std::string why;
        EXPECT_FALSE(reader.feed(c.bytes.data(), c.bytes.size(), &out, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        // Broken for good: a valid message after it is not read.
        EXPECT_FALSE(reader.feed(one.data(), one.size(), &out, &why)) << c.name;
        EXPECT_TRUE(out.empty()) << c.name;
    }
    // An empty payload is a message; a type other than EXI is handed on for the caller to judge.
    CV2gtpReader reader;
    std::vector<V2gtpMessage> out;
    std::string why;
    const Bytes other = frame(0x9001, {});
    ASSERT_TRUE(reader.feed(other.data(), other.size(), &out, &why));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].payloadType, 0x9001);
}

// ---- the session engine on a test clock ----

Answer withCode(uint32_t code)
{
    // The other fields keep their defaults: processing Finished, no notification and no meter
    // reading.
    Answer a;
    a.code = code;
    return a;
}

// The same eight bytes as CSeccDouble::kSessionId, most significant first. The session learns this
// id from SessionSetupRes and expects it in later responses.
const Bytes kSession{0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81};

// Plays the station and the clock for one CEvSession. Time moves only when a test changes now, so
// timeouts are checked to the millisecond without waiting. Each output passes through take(),
// which logs it and confirms pilot changes; answer() then replies to the latest request.
class Engine : public ::testing::Test
{
protected:
    Engine() : session(config()) {}

    // Static, because the constructor calls it while initialising the session, and because some
    // tests build sessions of their own from it.
    static EvConfig config(int chargeSeconds = 3)
    {
        EvConfig c;
        c.evccId = Bytes{2, 0, 0, 0, 0, 1};
        c.chargeSeconds = chargeSeconds;
        return c;
    }

    // Answers the request just sent; a pilot change is done at once.
    Output answer(const Answer& a = {}, int64_t delay = 5)
    {
        EXPECT_FALSE(last.send.empty()) << "nothing to answer";
        // The clock moves before the response is delivered, so delay is the station's answering
        // time.
        now += delay;
        const Bytes exi = response(last.sent, kSession, a);
        return take(session.received(exi.data(), exi.size(), now));
    }

    Output take(Output out)
    {
        lines.insert(lines.end(), out.lines.begin(), out.lines.end());
        // Recorded before pilotDone() is called, so that a request sent along with the pilot
        // change stays ahead of one that follows from it.
        record(out);
        if (out.pilot != 0) {
            pilots += out.pilot;
            Output after = session.pilotDone(true, "", now);
            lines.insert(lines.end(), after.lines.begin(), after.lines.end());
            record(after);
            // The request may come with the pilot change or only after its confirmation. The later
            // output is returned if it sends something or the first did not; otherwise the first
            // is kept so that its request is not lost.
            if (!after.send.empty() || out.send.empty())
                out = after;
        }
        return out;
    }
    void record(const Output& out)
    {
        // An output without a request leaves last alone, so last is the latest request sent,
        // whether or not it has been answered.
        if (out.send.empty())
            return;
        sent.push_back(std::string(requestName(out.sent)) + "@" + std::to_string(now));
        last = out;
    }

    Output tickAt(int64_t t)
    {
        now = t;
        return take(session.tick(now));
    }

    // From the handshake to the first ChargingStatusReq.
    void runToCharging()
    {
        take(session.start(now));
        answer();                 // handshake
        answer(withCode(1));              // SessionSetupRes OK_NewSessionEstablished
        for (int i = 0; i < 4; ++i) // ServiceDiscovery, PaymentServiceSelection, Authorization, ChargeParameterDiscovery
            answer();
        answer(); // PowerDelivery Start: S2 closes, the first status request goes out
        ASSERT_EQ(last.sent, Message::ChargingStatus);
        ASSERT_EQ(pilots, "C");
    }

    CEvSession session;
    Output last;
    // Starting away from zero exposes a deadline that was computed without the current time.
    int64_t now = 100000;
    std::vector<std::string> lines;
    std::vector<std::string> sent;
    std::string pilots;
};

// With chargeSeconds 3, status requests go out at 0, 1000 and 2000 ms, and the stop takes the
// place of the one due at 3000.
TEST_F(Engine, ChargingStatusOncePerSecondThenStopAfterTheChargeTime)
{
    runToCharging();
    const int64_t start = now;
    // Drops the requests made on the way here, so index 0 is the first one after charging began.
    sent.clear();
    // Answers take 300 ms; requests still go out a second apart.
    for (int i = 0; i < 3; ++i) {
        Answer a;
        a.meterWh = 1000 + i;
        // The answer comes at 300 ms, but the next request has to wait for the full second counted
        // from the previous request. Counting from the answer would put it at 1300.
        ASSERT_TRUE(answer(a, 300).send.empty());
        ASSERT_TRUE(session.deadline().has_value());
        tickAt(*session.deadline());
    }
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0], "ChargingStatusReq@" + std::to_string(start + 1000));
    EXPECT_EQ(sent[1], "ChargingStatusReq@" + std::to_string(start + 2000));
    EXPECT_EQ(sent[2], "PowerDeliveryReq@" + std::to_string(start + 3000));
    answer();
    // C was logged when S2 closed and B when it opened again for the stop.
    EXPECT_EQ(pilots, "CB");
    EXPECT_EQ(last.sent, Message::SessionStop);
    answer();
    EXPECT_TRUE(session.succeeded());
    // 1001 is the reading of the second answer (1000 + 1). The 16 A comes from the encoded
    // response, as Answer has no field for it.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ChargingStatusRes OK meter_wh=1001 evse_max_a=16 notification=None"),
              lines.end());
    EXPECT_EQ(lines.back(), "session complete");
}

// A station may answer Ongoing repeatedly. The vehicle asks again after a fixed pause, but the
// total time is limited from the first request and repeats do not restart it.
TEST_F(Engine, OngoingRepeatsUntilTheStandardsTimeout)
{
    take(session.start(now));
    answer();
    answer(withCode(1));
    answer();
    answer(); // PaymentServiceSelectionRes: the first AuthorizationReq goes out
    const int64_t first = now;
    int requests = 1;
    Answer ongoing;
    ongoing.processing = Ongoing;
    while (!session.finished()) {
        // No delay, so time advances by the repeat pause alone and the sums at the end are exact.
        answer(ongoing, 0);
        // The answer itself can end the session, and then there is no next deadline to check.
        if (session.finished())
            break;
        ASSERT_EQ(session.deadline(), now + CEvSession::kOngoingRepeatMs);
        tickAt(now + CEvSession::kOngoingRepeatMs);
        ASSERT_EQ(last.sent, Message::Authorization);
        ++requests;
    }
    EXPECT_EQ(now - first, CEvSession::kOngoingTimeoutMs);
    // One first request, plus one for each repeat pause that fits into the timeout.
    EXPECT_EQ(requests, int(CEvSession::kOngoingTimeoutMs / CEvSession::kOngoingRepeatMs) + 1);
    EXPECT_EQ(lines.back(), "FAILED AuthorizationRes: EVSEProcessing still Ongoing after 60 s");
    // S2 was never closed, so the failure has no pilot state to undo.
    EXPECT_EQ(pilots, "");
}

TEST_F(Engine, EachRequestTimesOutAfterItsLimit)
{
    // Steps answered before the silent one, and that one's limit.
    struct Case
    {
        Message silent;
        int answered;
        int64_t limit;
    };
    // The number answered is also the silent request's position in the sequence. PowerDelivery is
    // allowed 5000 ms, the others 2000.
    const Case cases[] = {
        {Message::AppProtocol, 0, 2000},     {Message::SessionSetup, 1, 2000},
        {Message::ServiceDiscovery, 2, 2000}, {Message::PaymentServiceSelection, 3, 2000},
        {Message::Authorization, 4, 2000},   {Message::ChargeParameterDiscovery, 5, 2000},
        {Message::PowerDelivery, 6, 5000},   {Message::ChargingStatus, 7, 2000},
    };
    for (const Case& c : cases) {
        // A new session for each case, since a timeout finishes it. Everything happens at time 0,
        // so the deadline equals the limit itself.
        CEvSession s(config());
        now = 0;
        Output out = s.start(now);
        for (int i = 0; i < c.answered; ++i) {
            const Bytes exi = response(out.sent, kSession, withCode(out.sent == Message::SessionSetup ? 1u : 0u));
            out = s.received(exi.data(), exi.size(), now);
            // Done by hand because take() works on the fixture's session, not on this one.
            if (out.pilot) {
                const Output after = s.pilotDone(true, "", now);
                if (!after.send.empty())
                    out = after;
            }
        }
        // Makes sure the steps led to the intended request before its limit is judged.
        ASSERT_EQ(out.sent, c.silent) << requestName(c.silent);
        EXPECT_EQ(s.deadline(), c.limit);
        // Nothing may happen one millisecond early; the failure comes exactly at the limit.
        EXPECT_TRUE(s.tick(c.limit - 1).lines.empty());
        const Output late = s.tick(c.limit);
        ASSERT_EQ(late.lines.size(), 1u);
        EXPECT_EQ(late.lines[0], std::string("FAILED ") + responseName(c.silent) + ": no response within " +
                                     std::to_string(c.limit) + " ms");
        // Once S2 is closed (as PowerDelivery Start goes out), a failure opens it again.
        const bool closed = c.silent == Message::ChargingStatus || c.silent == Message::PowerDelivery;
        EXPECT_EQ(late.pilot, closed ? 'B' : 0) << requestName(c.silent);
        EXPECT_TRUE(s.finished());
        EXPECT_FALSE(s.succeeded());
    }
}

// Only one request may be open at a time, so a stop cannot send anything until the pending answer
// has arrived. It then skips the rest of the one-second pause.
TEST_F(Engine, StopDuringChargingWaitsForTheOpenRequestOnly)
{
    runToCharging();
    // The stop comes while a status request is open: PowerDelivery Stop follows its answer at once.
    const Output stop = take(session.stop("SIGTERM", now));
    EXPECT_EQ(stop.lines, std::vector<std::string>{"stop requested (SIGTERM)"});
    EXPECT_TRUE(stop.send.empty());
    answer();
    EXPECT_EQ(last.sent, Message::PowerDelivery);
    // The time is that of the answer, not of the next second.
    EXPECT_EQ(sent.back(), "PowerDeliveryReq@" + std::to_string(now));
    // A second signal ends it without waiting; S2 opened as the stop went out.
    EXPECT_EQ(pilots, "CB");
    const Output again = session.stop("SIGINT", now);
    EXPECT_EQ(again.lines.back(), "FAILED stop: SIGINT again while stopping");
    // No pilot change is asked for, because S2 is already open.
    EXPECT_EQ(again.pilot, 0);
    EXPECT_TRUE(session.finished());
    EXPECT_FALSE(session.succeeded());
}

// With no charging to end, the stop does not wait for the open SessionSetupReq and fails the
// session at once.
TEST_F(Engine, StopBeforeChargingFails)
{
    take(session.start(now));
    answer();
    const Output out = take(session.stop("SIGTERM", now));
    EXPECT_EQ(out.lines.back(), "FAILED stop: interrupted before charging");
    EXPECT_TRUE(session.finished());
    EXPECT_EQ(pilots, "");
}

// Brings a session to a given step with good answers, then sends one response that decodes but
// must be refused. The refusal has to end the session with a line naming the expected response and
// the reason, and send nothing more.
TEST_F(Engine, ResponsesTheVehicleRefuses)
{
    struct Case
    {
        const char* name;
        int answered;        // steps answered normally first
        SeccValues values;   // the station's values
        Bytes sessionId;     // of the refused response
        Message kind;        // the refused response's kind (Other: the expected one)
        const char* line;
    };
    SeccValues contractOnly;
    contractOnly.paymentOptions = {Contract};
    SeccValues dcOnly;
    // Mode 2 is the one printed as DC_core in the expected line below.
    dcOnly.energyModes = {2};
    // Three answered steps leave PaymentServiceSelectionReq open, two ServiceDiscoveryReq and one
    // SessionSetupReq. A session id of eight zero bytes counts as none assigned.
    const Case cases[] = {
        {"another session", 3, {}, Bytes(8, 0x77), Message::Other,
         "FAILED PaymentServiceSelectionRes: session id 7777777777777777, expected 1A2B3C4D5E6F7081"},
        {"another response", 3, {}, kSession, Message::Authorization,
         "FAILED PaymentServiceSelectionRes: received AuthorizationRes"},
        {"no session assigned", 1, {}, Bytes(8, 0), Message::Other, "FAILED SessionSetupRes: no session id assigned"},
        {"contract only", 2, contractOnly, kSession, Message::Other,
         "FAILED ServiceDiscoveryRes: no ExternalPayment offered, payment=Contract "
         "modes=AC_single_phase_core,AC_three_phase_core"},
        {"DC only", 2, dcOnly, kSession, Message::Other,
         "FAILED ServiceDiscoveryRes: no AC energy transfer mode offered, payment=ExternalPayment modes=DC_core"},
    };
    for (const Case& c : cases) {
        CEvSession s(config());
        Output out = s.start(0);
        for (int i = 0; i < c.answered; ++i) {
            const Bytes exi = response(out.sent, kSession, withCode(out.sent == Message::SessionSetup ? 1u : 0u));
            out = s.received(exi.data(), exi.size(), 0);
        }
        // For the wrong-kind case the response is built as AuthorizationRes while
        // PaymentServiceSelectionRes is due; the other cases use the kind that fits the open
        // request.
        const Message kind = c.kind == Message::Other ? out.sent : c.kind;
        // The code stays a positive one, so the refusal can only come from the session id, the
        // kind or the offered values.
        const Bytes exi = response(kind, c.sessionId, withCode(kind == Message::SessionSetup ? 1u : 0u), c.values);
        const Output refused = s.received(exi.data(), exi.size(), 0);
        ASSERT_FALSE(refused.lines.empty()) << c.name;
        EXPECT_EQ(refused.lines.back(), c.line) << c.name;
        EXPECT_TRUE(refused.send.empty()) << c.name;
        EXPECT_TRUE(s.finished()) << c.name;
    }
}

} // namespace
