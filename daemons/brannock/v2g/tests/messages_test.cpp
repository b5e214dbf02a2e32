// The vehicle's requests answered by the message handlers on the real stack and codec: the
// captured AC session with external identification end to end, then the set-up, charging-loop,
// certificate and sequence edge cases with requests the codec builds.

#include "MessageStack.h"

#include "core/readers/PeerServices.h"
#include "core/tests/ManualTimers.h"
#include "core/tests/ReaderFakes.h"

#include "ExiJson.h"

#include "vas/buffer/cZQMaxCurrent.h"

#include "norrow/ExiSap.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <map>

#include <gtest/gtest.h>

using namespace v2gtest;
using halvardtest::Bytes;

namespace {

// Each test plays a vehicle against the handlers: a request is built by the codec or taken from
// the capture, goes through Vehicle::send, and comes back as decoded JSON that code() and value()
// read as text. The Vehicle holds the stack, the handlers, their state and a fake host whose clock
// moves with the sleeps asked for, so waits of many seconds take no real time. Requests must
// follow the protocol order, or the stack answers with a sequence error; the helpers that return a
// session id bring a session to a given step. Cases that would disturb one another get a Vehicle
// of their own.
constexpr int evEvseError = 10;
constexpr int evSessionClose = 28;
constexpr int evFallbackToBasicCharging = 33;
constexpr int evPowerDeliveryStart = 39;
constexpr int evSessionPause = 43;
// The two contactor states the tests hand to setICanEVSEState: a start of power delivery waits for
// kC2, a stop for kB2. Setting the awaited state beforehand makes the handler answer without a
// wait.
constexpr int kC2 = 5;
constexpr int kB2 = 3;

// Enumerations as the codec renders them.
const char kFinished[] = "0";
// value() gives text, so these are strings, and the digits repeat across enumerations: "1" is
// Ongoing for EVSEProcessing but StopCharging for EVSENotification. A constant has meaning only
// beside the key it belongs to.
const char kOngoing[] = "1";
const char kWaitingForCustomer[] = "2";
const char kNone[] = "0";
const char kStopCharging[] = "1";
const char kReNegotiation[] = "2";

// GoogleTest makes a new fixture object for every TEST_F, so v starts without a session each time.
// The builders take the session id as a parameter and do not touch v, which lets the table-driven
// tests use them with a Vehicle of their own.
class Messages : public ::testing::Test
{
protected:
    // A ChargeParameterDiscoveryReq of an AC vehicle.
    Bytes discovery(std::uint64_t sid, std::uint32_t mode, Exi_ISO_PhysicalValueType minCurrent,
                    Exi_ISO_PhysicalValueType maxCurrent, std::uint16_t maxEntries = 0)
    {
        // A physical value is multiplier, unit, value: {-1, 3, 4005} reads 4005 × 10^-1 = 400.5 A.
        // The request below only points at these locals and at the by-value parameters, so it has
        // to be encoded before this method returns.
        Exi_ISO_PhysicalValueType amount{0, 6, 20000}, voltage{0, 4, 400};
        Exi_ISO_AC_EVChargeParameterType ac{};
        ac.EAmount = &amount;
        ac.EVMaxVoltage = &voltage;
        ac.EVMaxCurrent = &maxCurrent;
        ac.EVMinCurrent = &minCurrent;
        Exi_ISO_ChargeParameterDiscoveryReqType request{};
        request.RequestedEnergyTransferMode = mode;
        request.EVChargeParameter = &ac;
        request.EVChargeParameterElementId = EXI_ISO_AC_EV_CHARGE_PARAMETER_ID;
        // Zero stands for "not sent": the flag then stays 0 and the codec leaves the element out,
        // which is not the same as sending a limit of 0 entries.
        request.MaxEntriesSAScheduleTuple = maxEntries;
        request.MaxEntriesSAScheduleTupleFlag = maxEntries ? 1 : 0;
        return Vehicle::build(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &request, sid);
    }

    // Turns the ids into the codec's linked list: {1, 61616} becomes two nodes, the first pointing
    // at the second and the second at null. Option 0 is contract payment and option 1 external
    // payment.
    Bytes paymentSelection(std::uint64_t sid, std::uint32_t option, std::vector<std::uint16_t> ids)
    {
        // The vector gets its full size at once because the nodes point at one another; growing it
        // in the loop could move the elements and leave the earlier pointers dangling.
        std::vector<Exi_ISO_SelectedServiceType> services(ids.size());
        for (size_t i = 0; i < ids.size(); ++i) {
            services[i].ServiceID = ids[i];
            services[i].NextSelectedServicePtr = i + 1 < ids.size() ? &services[i + 1] : nullptr;
        }
        Exi_ISO_SelectedServiceListType list{services.data()};
        Exi_ISO_PaymentServiceSelectionReqType request{option, &list};
        return Vehicle::build(EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, &request, sid);
    }

    // One step of the vehicle's charging profile: from start, in seconds, it draws at most power,
    // in watts. There is no end; a step lasts until the next one starts.
    struct Entry
    {
        std::uint32_t start;
        std::int16_t power;
    };
    // Progress 0 starts charging, 1 stops it and 2 asks for a renegotiation. The tuple is the
    // schedule the vehicle claims to have chosen; the station offers tuple 1.
    Bytes powerDelivery(std::uint64_t sid, std::uint32_t progress, std::uint8_t tuple, std::vector<Entry> entries)
    {
        // Two vectors side by side: each profile entry points at its power, and at the entry after
        // it. Both are sized up front so that these addresses hold until the request is encoded.
        std::vector<Exi_ISO_PhysicalValueType> powers(entries.size());
        std::vector<Exi_ISO_ProfileEntryType> profile(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            powers[i] = {0, 5, entries[i].power};
            profile[i].ChargingProfileEntryStart = entries[i].start;
            profile[i].ChargingProfileEntryMaxPower = &powers[i];
            profile[i].NextProfileEntryPtr = i + 1 < entries.size() ? &profile[i + 1] : nullptr;
        }
        Exi_ISO_ChargingProfileType chargingProfile{profile.data()};
        Exi_ISO_PowerDeliveryReqType request{};
        request.ChargeProgress = progress;
        request.SAScheduleTupleID = tuple;
        // Without entries the profile is left out altogether, its flag staying 0 from the
        // initialisation above, rather than sent as an empty list.
        if (!entries.empty()) {
            request.ChargingProfile = &chargingProfile;
            request.ChargingProfileFlag = 1;
        }
        return Vehicle::build(EXI_ISO_POWER_DELIVERY_REQ_ID, &request, sid);
    }

    // Session 0 terminates the session, 1 pauses it. The handler honours a pause only with the
    // current session id; with another id it is a terminate.
    Bytes sessionStop(std::uint64_t sid, std::uint32_t session)
    {
        Exi_ISO_SessionStopReqType request{session};
        return Vehicle::build(EXI_ISO_SESSION_STOP_REQ_ID, &request, sid);
    }

    // A bidirectional buffer session up to its charge parameters, the buffer holding 10 A on L1
    // (0x9064) plus the L2 and L3 bits, which the discovery clears.
    std::uint64_t bufferSession(Vehicle& vehicle)
    {
        // Feature and grid allowance both have to be in place before the payment selection, since
        // that is where buffer mode is switched on. The method works on the Vehicle passed in, not
        // on v, so that a test can run several buffer sessions.
        vehicle.host.features = {cBranding::V2G_VAS_ZQ_BPT};
        GridAllowance allowance;
        allowance.bptAllowed = true;
        vehicle.host.db.setGridAllowance(allowance);
        // A refused limit gives back 0, which is no session id here; callers assert on it before
        // they go on, because the later requests would be pointless without the stored limit.
        if (!cZQMaxCurrent::instance(vehicle.host.db).setLimit(eZQLimitType::Max_Limit_Charging, {10.0, 10.0, 10.0}, false))
            return 0;
        const std::uint64_t sid = vehicle.setUp();
        vehicle.send(vehicle.captured("ServiceDiscoveryReq", sid));
        // Service 1 is charging itself, which has to be in every selection; 61616 is the service
        // that puts the session into buffer mode.
        vehicle.send(paymentSelection(sid, 1, {1, 61616}));
        vehicle.send(vehicle.captured("AuthorizationReq", sid));
        return sid;
    }

    std::uint64_t authorized() { return v.authorized(); }

    // Charge parameters answered Finished (tariff sheriff without a source).
    std::uint64_t discovered()
    {
        const std::uint64_t sid = authorized();
        v.send(v.captured("ChargeParameterDiscoveryReq", sid));
        return sid;
    }

    // Looks at the events of v alone. Tests with a Vehicle of their own compare or count that
    // Vehicle's events themselves.
    int count(int event) const { return int(std::count(v.host.events.begin(), v.host.events.end(), event)); }

    Vehicle v;
};

} // namespace

// The steps build on one another in a single session, so a failure early on usually brings the
// later ones down with it; the first failing expectation is the one to look at.
TEST_F(Messages, CapturedAcSessionWithExternalIdentificationRunsEndToEnd)
{
    // With state 0 the first ChargeParameterDiscoveryReq makes the handler ask the tariff sheriff
    // and answer Ongoing. Tests that leave the state as it is get Finished to their first request.
    v.host.tariff.state = 0;
    nlohmann::json answer = v.send(v.captured("supportedAppProtocolReq", 0));
    EXPECT_EQ(code(answer), "OK_SuccessfulNegotiation") << answer;

    answer = v.send(v.captured("SessionSetupReq", 0));
    EXPECT_EQ(code(answer), "OK_NewSessionEstablished") << answer;
    const std::uint64_t sid = v.host.id;
    // The id handed out is the stored counter, which then moves on: 7 goes to the vehicle and 8 is
    // kept for the next session. On the wire the id is eight bytes, rendered as 16 hex digits.
    EXPECT_EQ(sid, 7u);
    EXPECT_EQ(v.host.persistedNext, 8u);
    EXPECT_EQ(value(answer, "SessionID"), "0000000000000007");
    EXPECT_EQ(v.host.mac, QStringLiteral("64:4D:70:01:02:C8"));

    answer = v.send(v.captured("ServiceDiscoveryReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "EnergyTransferMode"), "[1]") << "three-phase: " << answer;
    EXPECT_EQ(value(answer, "PaymentOption"), "[1]") << "no contract payment without TLS: " << answer;

    answer = v.send(v.captured("PaymentServiceSelectionReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    // Type 2 is stored for external payment; a contract selection stores 3.
    EXPECT_EQ(v.host.db.getSeccAuthorizationType(), 2);

    // Not yet authorized: Ongoing with customer interaction, one second apart.
    v.host.db.setChargingAllowed(false);
    answer = v.send(v.captured("AuthorizationReq", sid));
    EXPECT_EQ(value(answer, "EVSEProcessing"), kWaitingForCustomer) << answer;
    // The host records the waits the handler asks for instead of sleeping them, so the list proves
    // that this one answer cost exactly one wait of 1000 ms.
    EXPECT_EQ(v.host.sleeps, std::vector<int>{1000});
    v.host.db.setChargingAllowed(true);
    answer = v.send(v.captured("AuthorizationReq", sid));
    EXPECT_EQ(code(answer), "OK");
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << answer;

    // The tariff sheriff is asked first; the repeated request finishes with the PMax schedule.
    answer = v.send(v.captured("ChargeParameterDiscoveryReq", sid));
    EXPECT_EQ(value(answer, "EVSEProcessing"), kOngoing) << answer;
    EXPECT_EQ(v.host.tariff.calls.front(), "request");
    answer = v.send(v.captured("ChargeParameterDiscoveryReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << answer;
    EXPECT_EQ(value(answer, "SAScheduleTupleID"), "1") << answer;
    ASSERT_NE(halvardtest::findKey(answer, "PMax"), nullptr) << answer;
    EXPECT_NE(answer.dump().find("11040"), std::string::npos) << answer;
    // The same power that went out to the vehicle is handed to the sheriff to keep; were the two
    // to differ, the station would check later against a limit the vehicle was not told.
    EXPECT_EQ(v.host.tariff.kept, 11040u);
    EXPECT_FALSE(v.host.db.getEVChargingNeeds().isEmpty());

    // Power delivery waits for C2 before it answers.
    v.host.db.setICanEVSEState(kB2);
    // The request does not return until the handler has answered, so the contactors have to change
    // from inside the wait. The first sleep turns B2 into C2, and the next look at the state ends
    // the waiting.
    v.host.onSleep = [this](qint64) { v.host.db.setICanEVSEState(kC2); };
    answer = v.send(v.captured("PowerDeliveryReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(count(evPowerDeliveryStart), 1);
    // The contactor wait polls in steps of 50 ms, unlike the authorization's single second.
    EXPECT_EQ(v.host.sleeps.back(), 50);

    // 13.5 A has no whole-number value, so it goes out as 135 with multiplier -1; the text search
    // for "135" below relies on that.
    v.host.db.setConsolidatedMaxCurrentLimit(13.5);
    for (int i = 0; i < 3; ++i) {
        answer = v.send(v.captured("ChargingStatusReq", sid));
        EXPECT_EQ(code(answer), "OK") << answer;
        EXPECT_EQ(value(answer, "EVSENotification"), kNone) << answer;
        EXPECT_NE(value(answer, "ReceiptRequired"), "true") << answer;
    }
    EXPECT_NE(answer.dump().find("135"), std::string::npos) << "13.5 A: " << answer;

    // From here on a sleep opens the contactors, the reverse of the start, because the stop waits
    // for B2 before it answers.
    v.host.onSleep = [this](qint64) { v.host.db.setICanEVSEState(kB2); };
    // The third argument picks the second PowerDeliveryReq of the capture, the one that ends
    // charging; the default would send the start again.
    answer = v.send(v.captured("PowerDeliveryReq", sid, 2));
    EXPECT_EQ(code(answer), "OK") << answer;

    answer = v.send(v.captured("SessionStopReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(count(evSessionClose), 1);
    // A terminate writes 0 as the stored pause flag. The fake holds -1 as long as nothing was
    // written, so 0 shows that the write took place.
    EXPECT_EQ(v.host.persistedPause, 0);
    EXPECT_TRUE(v.host.raised.empty());
    EXPECT_FALSE(v.host.readyForHlc);
}

// Builds a supportedAppProtocolReq from pairs of namespace and minor version; the major version is
// 2 throughout. Offer i gets priority i + 1 and schema id 10 + i, so the schema id in the answer
// tells which offer was chosen.
Bytes handshake(const std::vector<std::pair<std::string, std::uint32_t>>& offers)
{
    // The codec wants writable text, hence the copies. All names are in place before the first
    // pointer into them is taken, since another push_back could move the strings.
    std::vector<std::string> names;
    for (const auto& o : offers)
        names.push_back(o.first);
    std::vector<Exi_StringType> texts(offers.size());
    std::vector<Exi_SAP_AppProtocolType> entries(offers.size());
    for (size_t i = 0; i < offers.size(); ++i) {
        texts[i] = Exi_StringType{std::uint16_t(names[i].size()), reinterpret_cast<std::uint8_t*>(&names[i][0])};
        entries[i] = Exi_SAP_AppProtocolType{i + 1 < offers.size() ? &entries[i + 1] : nullptr, &texts[i], 2,
                                             offers[i].second, std::uint8_t(i + 1), std::uint8_t(10 + i)};
    }
    Exi_SAP_supportedAppProtocolReqType request{entries.data()};
    return halvardtest::encodeExi(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &request);
}

// Both the namespace and version 2.0 have to match in full: one letter missing or minor version 1
// is enough for a refusal.
TEST(MessageHandshake, OnlyTheExactNamespaceWithVersionTwoZeroIsChosen)
{
    const std::string iso = "urn:iso:15118:2:2013:MsgDef";
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::uint32_t>> offers;
        bool accepted;
        const char* schemaId;
    };
    // The second case expects schema id 11, that of offer 1 (10 + 1): the station has to answer
    // with the id of the offer it chose, not with that of the first one listed.
    const Case cases[] = {
        {"iso 2.0", {{iso, 0}}, true, "10"},
        {"listed second", {{"urn:din:70121:2012:MsgDef", 0}, {iso, 0}}, true, "11"},
        {"minor 1 only", {{iso, 1}}, false, ""},
        {"namespace cut short", {{"urn:iso:15118:2:2013:MsgDe", 0}}, false, ""},
    };
    for (const Case& c : cases) {
        Vehicle v;
        const nlohmann::json answer = v.send(handshake(c.offers));
        if (c.accepted) {
            EXPECT_EQ(code(answer), "OK_SuccessfulNegotiation") << c.name << answer;
            EXPECT_EQ(value(answer, "SchemaID"), c.schemaId) << c.name;
            EXPECT_TRUE(v.host.raised.empty()) << c.name;
        } else {
            // Without a common protocol there is no session to go on with, so the station raises
            // one error and falls back to basic charging, each exactly once.
            EXPECT_EQ(v.host.raised, std::vector<int>{29}) << c.name;
            EXPECT_EQ(v.host.events, std::vector<int>{evFallbackToBasicCharging}) << c.name;
            EXPECT_TRUE(v.host.finished || !v.host.readyForHlc) << c.name;
        }
    }
}

// The stored counter starts at 7, so 6 is the id handed out last. Joining the old session takes
// both conditions, the pause and that id; in every other case the vehicle gets 7 as a new session.
TEST_F(Messages, SessionSetupResumesOnlyAPausedSessionWithTheIdHandedOutLast)
{
    struct Case
    {
        const char* name;
        bool paused;
        std::uint64_t requestId;
        const char* code;
        std::uint64_t id;
    };
    const Case cases[] = {
        {"paused, last id", true, 6, "OK_OldSessionJoined", 6},
        {"paused, id 0", true, 0, "OK_NewSessionEstablished", 7},
        {"paused, older id", true, 5, "OK_NewSessionEstablished", 7},
        {"not paused, last id", false, 6, "OK_NewSessionEstablished", 7},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.paused = c.paused;
        fresh.send(fresh.captured("supportedAppProtocolReq", 0));
        const nlohmann::json answer = fresh.send(fresh.captured("SessionSetupReq", c.requestId));
        EXPECT_EQ(code(answer), c.code) << c.name << answer;
        EXPECT_EQ(fresh.host.id, c.id) << c.name;
        // A joined session uses up no id and leaves the counter at 7, while a new one moves it to
        // 8.
        EXPECT_EQ(fresh.host.persistedNext, c.id == 7 ? 8u : 7u) << c.name;
        // Any SessionSetup clears the pause; a paused one lets authorization pass without a wait.
        EXPECT_FALSE(fresh.host.paused) << c.name;
        EXPECT_EQ(fresh.state.resumedAfterPause, c.paused) << c.name;
        // The stored pause flag is cleared to 0 only when there was a pause; otherwise it keeps
        // the fake's -1, meaning that nothing was written.
        EXPECT_EQ(fresh.host.persistedPause, c.paused ? 0 : -1) << c.name;
    }
}

// Charging is not allowed here, which would make a new session wait with Ongoing answers. The
// pause alone carries the earlier authorization over, so the answer is Finished and no sleep is
// asked for.
TEST_F(Messages, ResumedSessionIsAuthorizedWithoutWaiting)
{
    v.host.paused = true;
    v.host.db.setChargingAllowed(false);
    v.send(v.captured("supportedAppProtocolReq", 0));
    EXPECT_EQ(code(v.send(v.captured("SessionSetupReq", 6))), "OK_OldSessionJoined");
    v.send(v.captured("ServiceDiscoveryReq", 6));
    v.send(v.captured("PaymentServiceSelectionReq", 6));
    const nlohmann::json answer = v.send(v.captured("AuthorizationReq", 6));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << answer;
    EXPECT_TRUE(v.host.sleeps.empty());
}

// Both cases have the same features and flags, so TLS is the one difference: it adds service 60918
// and contract payment, option 0. Service 61616 is listed with and without it.
TEST_F(Messages, ServiceListFollowsFeaturesTlsAndTheEnabledFlag)
{
    struct Case
    {
        const char* name;
        bool tls;
        std::vector<std::string> listed;
        std::vector<std::string> absent;
        const char* payment;
    };
    const Case cases[] = {
        {"TLS", true, {"60918", "61616"}, {"60928", "60911"}, "[0,1]"},
        {"TCP", false, {"61616"}, {"60918"}, "[1]"},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.tls = c.tls;
        fresh.host.features = {cBranding::V2G_VAS_ANNOUNCE, cBranding::V2G_VAS_Tavo_ILF, cBranding::V2G_VAS_ZQ_BPT};
        fresh.host.db.setVASEnabled(true);
        fresh.host.db.setIcanPhaseDetectedL2(true);
        const std::uint64_t sid = fresh.setUp();
        const nlohmann::json decoded = fresh.send(fresh.captured("ServiceDiscoveryReq", sid));
        const std::string answer = decoded.dump();
        // The codec renders the list of options as text: "[0,1]" is contract and external payment,
        // "[1]" external payment alone.
        EXPECT_EQ(value(decoded, "PaymentOption"), c.payment) << c.name;
        for (const auto& text : c.listed)
            EXPECT_NE(answer.find(text), std::string::npos) << c.name << " " << text << answer;
        for (const auto& text : c.absent)
            EXPECT_EQ(answer.find(text), std::string::npos) << c.name << " " << text;
        EXPECT_EQ(value(decoded, "EnergyTransferMode"), "[1]") << c.name;
    }
}

// The details can be asked for after the discovery, which fixes what this session offers. 60918 is
// on that list; 60928 is not, although the value-added services are enabled.
TEST_F(Messages, ServiceDetailOfAGroupServiceCarriesItsParameterSetAndUnofferedIdsFail)
{
    v.host.tls = true;
    v.host.features = {cBranding::V2G_VAS, cBranding::V2G_VAS_ANNOUNCE, cBranding::V2G_VAS_Tavo_ILF};
    v.host.db.setVASEnabled(true);
    const std::uint64_t sid = v.setUp();
    v.send(v.captured("ServiceDiscoveryReq", sid));
    Exi_ISO_ServiceDetailReqType detail{60918};
    nlohmann::json answer = v.send(Vehicle::build(EXI_ISO_SERVICE_DETAIL_REQ_ID, &detail, sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    const std::string text = answer.dump();
    EXPECT_NE(text.find("tavo-v2gext"), std::string::npos) << answer;
    EXPECT_NE(text.find("Protocol"), std::string::npos) << answer;
    EXPECT_TRUE(v.host.resets.count(16));

    Exi_ISO_ServiceDetailReqType unknown{60928};
    answer = v.send(Vehicle::build(EXI_ISO_SERVICE_DETAIL_REQ_ID, &unknown, sid));
    EXPECT_EQ(code(answer), "FAILED_ServiceIDInvalid") << answer;
}

// Two checks run one after the other: first the option, which is refused for a contract without
// TLS, then the services, which must include service 1 and contain none that was not offered.
TEST_F(Messages, PaymentSelectionChecksTheOptionAndTheSelectedServices)
{
    struct Case
    {
        const char* name;
        bool tls;
        std::uint32_t option; // 0 Contract, 1 ExternalPayment
        std::vector<std::uint16_t> services;
        const char* code;
        int authorizationType;
    };
    // The last column shows how far the handler got. A refused option leaves the type at 0, while
    // refused services come after the type was stored, so it is 2 although the answer is FAILED.
    const Case cases[] = {
        {"external", false, 1, {1}, "OK", 2},
        {"contract with TLS", true, 0, {1, 2}, "OK", 3},
        {"contract without TLS", false, 0, {1}, "FAILED_PaymentSelectionInvalid", 0},
        {"certificate service only", false, 1, {2}, "FAILED_NoChargeServiceSelected", 2},
        {"unknown service", false, 1, {1, 3}, "FAILED_ServiceSelectionInvalid", 2},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.tls = c.tls;
        const std::uint64_t sid = fresh.setUp();
        fresh.send(fresh.captured("ServiceDiscoveryReq", sid));
        const nlohmann::json answer = fresh.send(paymentSelection(sid, c.option, c.services));
        EXPECT_EQ(code(answer), c.code) << c.name << answer;
        EXPECT_EQ(fresh.host.db.getSeccAuthorizationType(), c.authorizationType) << c.name;
    }
}

TEST_F(Messages, PaymentSelectionWithoutServicesFailsWithoutTheChargeServiceLine)
{
    // The schema asks for one service at least; a stack that hands on none still ends the session.
    const std::uint64_t sid = v.setUp();
    // The discovery comes first because a selection is measured against what was offered in it.
    v.send(v.captured("ServiceDiscoveryReq", sid));
    stationtest::LogCapture log;
    // Called on the handler itself, since the codec would need at least one service to build such
    // a request. The payment option is valid, so only the empty selection can be the cause of the
    // error.
    v.handlers.paymentSelection(v.entity, sid, "ExternalPayment", 0);
    EXPECT_EQ(v.host.raised, std::vector<int>{12});
    EXPECT_TRUE(log.contains("[SCC] Selected services, count 0"));
    EXPECT_FALSE(log.contains("Charging Service (1) is not included"));
    // The option was accepted before the services were looked at, so the type for external payment
    // is stored all the same.
    EXPECT_EQ(v.host.db.getSeccAuthorizationType(), 2);
}

// A server that does not come up costs time but not the session: after the last wait the selection
// is still answered OK.
TEST_F(Messages, SelectedGroupServiceWaitsUpToFifteenTimes100msForItsServer)
{
    // With 3 the server is there at the third wait and the list holds three entries of 100 ms.
    // With 100 it is not ready in time and the handler gives up after 15 waits, 1.5 s in all;
    // min(readyAfter, 15) covers both.
    for (int readyAfter : {3, 100}) {
        Vehicle fresh;
        fresh.host.tls = true;
        fresh.host.features = {cBranding::V2G_VAS_ANNOUNCE, cBranding::V2G_VAS_Tavo_ILF};
        fresh.host.db.setVASEnabled(true);
        // The current sleep is already in the list when the callback runs, so size() == 3 means
        // the third wait and not the one after it.
        fresh.host.onSleep = [&fresh, readyAfter](qint64) {
            if (int(fresh.host.sleeps.size()) == readyAfter)
                fresh.host.db.setVasAvailable(true);
        };
        const std::uint64_t sid = fresh.setUp();
        fresh.send(fresh.captured("ServiceDiscoveryReq", sid));
        EXPECT_EQ(code(fresh.send(paymentSelection(sid, 0, {1, 60918}))), "OK");
        EXPECT_EQ(fresh.host.sleeps, std::vector<int>(std::min(readyAfter, 15), 100)) << readyAfter;
    }
}

// The selection is accepted with and without the allowance. What differs is the mode of the
// session, which has to agree in the handler's state and in the store.
TEST_F(Messages, BufferModeOnlyWithTheGridAllowancesThirdFlag)
{
    for (bool bptAllowed : {false, true}) {
        Vehicle fresh;
        fresh.host.features = {cBranding::V2G_VAS_ZQ_BPT};
        GridAllowance allowance;
        allowance.bptAllowed = bptAllowed;
        fresh.host.db.setGridAllowance(allowance);
        const std::uint64_t sid = fresh.setUp();
        fresh.send(fresh.captured("ServiceDiscoveryReq", sid));
        EXPECT_EQ(code(fresh.send(paymentSelection(sid, 1, {1, 61616}))), "OK");
        EXPECT_EQ(fresh.state.bufferMode, bptAllowed);
        EXPECT_EQ(fresh.host.db.getZQBPTSessionActive(), bptAllowed);
    }
}

// Every Ongoing answer moves the fake clock on by its one-second wait, so repeated requests walk
// through the whole authorization window without real time passing.
TEST_F(Messages, AuthorizationWaitsFiftyFiveSecondsThenFails)
{
    v.host.db.setChargingAllowed(false);
    const std::uint64_t sid = v.setUp();
    v.send(v.captured("ServiceDiscoveryReq", sid));
    v.send(v.captured("PaymentServiceSelectionReq", sid));
    nlohmann::json answer;
    // The vehicle repeats the request; each Ongoing answer sleeps one second.
    while (v.host.now <= 54000) {
        answer = v.send(v.captured("AuthorizationReq", sid));
        ASSERT_EQ(value(answer, "EVSEProcessing"), kWaitingForCustomer) << v.host.now;
    }
    // The loop may leave the clock past the edge, so it is set by hand to one millisecond before
    // 55 s. This request is still answered Ongoing, its wait takes the clock to 55999, and the
    // next request is over the limit.
    v.host.now = 54999;
    answer = v.send(v.captured("AuthorizationReq", sid));
    EXPECT_EQ(value(answer, "EVSEProcessing"), kWaitingForCustomer);
    answer = v.send(v.captured("AuthorizationReq", sid));
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished);
    // Running out of time reports the station error event, not the fall-back to basic charging,
    // and this one event is all that is reported in the session.
    EXPECT_EQ(v.host.events, std::vector<int>{evEvseError});
    EXPECT_TRUE(v.host.db.getSeccAuthorizationTimeExceeded());
    EXPECT_TRUE(v.host.finished);
    EXPECT_EQ(v.host.carWrites, 1);
}

// The handler is called without the stack, with the verifier's result set in the fake host,
// because such certificate chains would be hard to produce for each outcome.
TEST_F(Messages, PaymentDetailsAnswerFollowsTheVerifiersResult)
{
    struct Case
    {
        V2G::ContractChain chain;
        int error;
    };
    // All three outcomes refuse the contract. In the last one the first two flags are good and the
    // third alone turns it down; the accepted chain below differs from it in just that flag.
    const Case cases[] = {{{false, false, false}, 11}, {{true, false, false}, 2}, {{true, true, true}, 0}};
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.tls = true;
        fresh.host.chain = c.chain;
        // The session id has to match the one passed to the handler below, or the request would be
        // refused for its id before the chain matters.
        fresh.host.id = 7;
        fresh.handlers.paymentDetails(fresh.entity, 7, "DEABCC1234567");
        // The last case expects the number 0 to be raised. That is a list with one entry and not
        // the empty list of the accepted chain.
        EXPECT_EQ(fresh.host.raised, std::vector<int>{c.error});
        EXPECT_FALSE(fresh.state.contractAccepted);
        // Recorded for a refused contract too: the flag says that the details came, not that they
        // were good.
        EXPECT_TRUE(fresh.state.paymentDetailsReceived);
    }
    Vehicle accepted;
    accepted.host.chain = {true, true, false};
    accepted.host.id = 7;
    accepted.handlers.paymentDetails(accepted.entity, 7, "DEABCC1234567");
    EXPECT_TRUE(accepted.host.raised.empty());
    EXPECT_TRUE(accepted.state.contractAccepted);
    // An accepted contract also resets error 11, the one a failed chain raises in the first case,
    // so that an earlier refusal does not stay behind.
    EXPECT_TRUE(accepted.host.resets.count(11));
}

// Covers both ends of the current range, its floor and the energy mode. The upper limit is
// inclusive: 400 A passes and 400.5 A fails.
TEST_F(Messages, ChargeParameterRangesFloorAndEnergyMode)
{
    struct Case
    {
        const char* name;
        std::uint32_t mode;
        Exi_ISO_PhysicalValueType minCurrent, maxCurrent;
        const char* code;
        const char* minSent; // EVSEMinCurrent value, or null
    };
    // In the first case {-1, 3, 1} is 0.1 A. It is raised to 0.3 A, which goes out as value 3 with
    // multiplier -1, so minSent is "3"; the second case sends 6 A unchanged as "6".
    const Case cases[] = {
        {"0.1 A raised to 0.3 A", 1, {-1, 3, 1}, {0, 3, 16}, "OK", "3"},
        {"400 A passes", 1, {0, 3, 6}, {0, 3, 400}, "OK", "6"},
        {"400.5 A", 1, {0, 3, 6}, {-1, 3, 4005}, "FAILED_WrongChargeParameter", nullptr},
        {"negative minimum", 1, {0, 3, -6}, {0, 3, 16}, "FAILED_WrongChargeParameter", nullptr},
        {"DC extended", 3, {0, 3, 6}, {0, 3, 16}, "FAILED", nullptr},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        // With state 0 this first request also writes the charging needs to the store, which are
        // read below.
        fresh.host.tariff.state = 0;
        const std::uint64_t sid = fresh.authorized();
        const nlohmann::json answer = fresh.send(discovery(sid, c.mode, c.minCurrent, c.maxCurrent));
        EXPECT_EQ(code(answer), c.code) << c.name << answer;
        // minSent doubles as the mark of a good case: "3" stands for 0.3 A and "6" for 6 A, while
        // null means a refused request, which must have raised an error.
        if (c.minSent) {
            // The floor reaches the charging needs and the current-limit sheriff.
            EXPECT_DOUBLE_EQ(fresh.host.vehicleCurrents.first, c.minSent == std::string("3") ? 0.3 : 6.0) << c.name;
            EXPECT_DOUBLE_EQ(fresh.host.db.getEVChargingNeeds().value(QStringLiteral("minCurrent")).toDouble(),
                             c.minSent == std::string("3") ? 0.3 : 6.0)
                << c.name;
        } else {
            EXPECT_FALSE(fresh.host.raised.empty()) << c.name;
        }
    }
}

// What the energy manager gets has to be the vehicle's own figures. A vehicle that names no limit
// for schedule entries is entered with 12, one that sends 5 with 5.
TEST_F(Messages, ChargingNeedsCarryTheVehiclesOwnLimits)
{
    struct Case
    {
        std::uint16_t maxEntries; // 0: not sent
        int needsEntries;
    };
    const Case cases[] = {{0, 12}, {5, 5}};
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.tariff.state = 0;
        const std::uint64_t sid = fresh.authorized();
        const nlohmann::json answer = fresh.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}, c.maxEntries));
        ASSERT_EQ(code(answer), "OK") << c.maxEntries << answer;
        const QJsonObject needs = fresh.host.db.getEVChargingNeeds();
        EXPECT_EQ(needs.value(QStringLiteral("maxEntries")).toInt(), c.needsEntries) << c.maxEntries;
        // The vehicle's maximum voltage, not the grid's.
        EXPECT_DOUBLE_EQ(needs.value(QStringLiteral("maxVoltage")).toDouble(), 400) << c.maxEntries;
        EXPECT_DOUBLE_EQ(needs.value(QStringLiteral("maxCurrent")).toDouble(), 16) << c.maxEntries;
        // These two keys must be missing altogether and not merely be false or 0. In a buffer
        // session the second one is present.
        EXPECT_FALSE(needs.contains(QStringLiteral("EVMaxPower"))) << c.maxEntries;
        EXPECT_FALSE(needs.contains(QStringLiteral("EVSymmetricCurrentsOnly"))) << c.maxEntries;
    }
}

// The currents are the good ones of the other tests, so the energy mode alone brings the session
// down; the vehicle is also told to stop charging in the same answer.
TEST_F(Messages, WrongEnergyModeAbortsWithStopCharging)
{
    const std::uint64_t sid = v.authorized();
    const nlohmann::json answer = v.send(discovery(sid, 3, {0, 3, 6}, {0, 3, 16}));
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_EQ(value(answer, "EVSENotification"), kStopCharging) << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{22});
}

// In buffer mode the maximum current field carries a packed word instead of amperes. 0x9064 is
// 36964, which as a signed 16-bit number is 36964 - 65536 = -28572, the figure looked for in the
// log and in the answer.
TEST_F(Messages, BufferModeSendsTheEncodedWordWithL2AndL3Cleared)
{
    const std::uint64_t sid = bufferSession(v);
    ASSERT_NE(sid, 0u);
    v.host.tariff.state = 0; // the first request writes the charging needs
    stationtest::LogCapture log;
    const nlohmann::json answer = v.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}));
    EXPECT_EQ(code(answer), "OK") << answer;
    // The buffer's current line also carries the measured voltages.
    const QStringList current = log.lines().filter(QStringLiteral("MaxCurrent (in Darro format):"));
    // Exactly one line: logging the word a second time would be as wrong as not logging it.
    ASSERT_EQ(current.size(), 1) << qPrintable(log.dump());
    EXPECT_TRUE(current.first().contains(QStringLiteral("-28572")) && current.first().contains(QStringLiteral("ActVoltage L1:  231 V"))
                && current.first().contains(QStringLiteral("ActVoltage L3: ")))
        << qPrintable(current.first());
    // Texts are written as they are, not as quoted strings.
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] =========== Current restriction type: Max_Limit_Charging  ===========")))
        << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] Valid for following phase(s): L1"))) << qPrintable(log.dump());
    // The buffer takes currents per phase: its needs never ask for symmetric ones, also
    // without the value-added services' charge parameters.
    EXPECT_EQ(v.host.db.getEVChargingNeeds().value(QStringLiteral("EVSymmetricCurrentsOnly")), QJsonValue(false));
    const nlohmann::json* max = halvardtest::findKey(answer, "EVSEMaxCurrent");
    ASSERT_NE(max, nullptr) << answer;
    // -28572 as the codec writes it: a value with its multiplier.
    const int multiplier = (*max)["Multiplier"].get<int>();
    // Value and multiplier are put together again because the codec chooses the multiplier;
    // comparing the bare value would tie the test to that choice.
    const double sent = (*max)["Value"].get<int>() * std::pow(10.0, multiplier);
    // The tolerance is one step of the multiplier, since digits below it are lost on the wire:
    // with multiplier 1 the answer could at best say -2857, that is -28570.
    EXPECT_NEAR(sent, -28572, std::pow(10.0, multiplier)) << *max;
}

// A bidirectional session takes a negative minimum as discharging, with one blank per piece.
TEST_F(Messages, BufferModeDischargingFollowsTheSignOfTheMinimum)
{
    struct Case
    {
        Exi_ISO_PhysicalValueType minCurrent;
        int chargeMode;
        const char* line;
    };
    // Mode 1 is charging only, mode 2 includes discharging. The -6 A that switches to mode 2 here
    // is refused as a wrong charge parameter in an ordinary session.
    const Case cases[] = {
        {{0, 3, 6}, 1, "[SCC] BPT discharging is not supported"},
        {{0, 3, -6}, 2, "[SCC] BPT discharging is supported"},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        const std::uint64_t sid = bufferSession(fresh);
        ASSERT_NE(sid, 0u);
        // Without an active buffer session the negative minimum would be judged by the ordinary
        // rules and the case would fail for another reason.
        ASSERT_TRUE(fresh.host.db.getZQBPTSessionActive());
        fresh.host.tariff.state = 0;
        stationtest::LogCapture log;
        EXPECT_EQ(code(fresh.send(discovery(sid, 1, c.minCurrent, {0, 3, 16}))), "OK");
        EXPECT_EQ(fresh.host.db.getEvChargeMode(), c.chargeMode) << c.line;
        // Compares whole lines, not parts of them, so a doubled or missing blank in the text is
        // noticed.
        EXPECT_TRUE(log.lines().contains(QString::fromLatin1(c.line))) << qPrintable(log.dump());
    }
}

// The power limit has two sources: the sheriff first, then the local profile. With neither, the
// station must not send a schedule, so it ends the session; with the local one alone the session
// goes on.
TEST_F(Messages, NoPMaxFromTheSheriffNorTheLocalProfileAborts)
{
    v.host.tariff.computes = false;
    const std::uint64_t sid = authorized();
    nlohmann::json answer = v.send(v.captured("ChargeParameterDiscoveryReq", sid));
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_EQ(value(answer, "EVSENotification"), kStopCharging);

    // A new Vehicle, since the session of v has just ended with the FAILED answer.
    Vehicle local;
    local.host.tariff.computes = false;
    local.host.localLimit = 10;
    const std::uint64_t id = local.authorized();
    answer = local.send(local.captured("ChargeParameterDiscoveryReq", id));
    EXPECT_EQ(code(answer), "OK") << answer;
    // 10 A on L1 plus 10 A on each of L2 and L3 (phase L2 detected) at 230 V.
    EXPECT_EQ(local.host.tariff.kept, 6900u);
}

TEST_F(Messages, PowerTableEntriesCarryDurationsOnlyAtTheVehiclesLimitAndAtTheEnd)
{
    // The stack sends no more entries than the vehicle takes; the handler gives a duration to
    // the entry at the vehicle's limit and to the table's last one.
    struct Case
    {
        std::uint16_t maxEntries;
        std::map<int, int> durations; // by PMax; -1: none
    };
    // With room for two entries the 7000 W slot is the last one sent and carries its 1800 s. With
    // room for three it loses the duration, and the 3000 W slot carries 900 s instead.
    const Case cases[] = {{2, {{11000, -1}, {7000, 1800}}}, {3, {{11000, -1}, {7000, -1}, {3000, 900}}}};
    for (const Case& c : cases) {
        Vehicle fresh;
        // State 2 means the sheriff has its tables ready, so the first request is answered
        // Finished with them.
        fresh.host.tariff.state = 2;
        // The rows are uneven on purpose: the third has no start time and the fourth no power.
        fresh.host.tariff.powerTable = QJsonArray{
            QJsonObject{{"Max", 11000.0}, {"slotID", 0}, {"startTime", 0}, {"duration", 3600}},
            QJsonObject{{"Max", 7000.0}, {"slotID", 1}, {"startTime", 3600}, {"duration", 1800}},
            QJsonObject{{"Max", 3000.0}, {"slotID", 2}, {"duration", 900}},
            QJsonObject{{"startTime", 9000}, {"duration", 900}},
        };
        const std::uint64_t sid = fresh.authorized();
        const nlohmann::json answer = fresh.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}, c.maxEntries));
        EXPECT_EQ(code(answer), "OK") << answer;
        EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished);
        const nlohmann::json* entries = halvardtest::findKey(answer, "PMaxScheduleEntry");
        ASSERT_NE(entries, nullptr) << answer;
        ASSERT_EQ(entries->size(), c.durations.size()) << *entries;
        for (const auto& entry : *entries) {
            const int power = entry["PMax"]["Value"].get<int>();
            // Checked before at() below, which would throw on a power that the case does not list.
            ASSERT_EQ(c.durations.count(power), 1u) << c.maxEntries << " " << *entries;
            const nlohmann::json& interval = entry["TimeInterval"]["RelativeTimeInterval"];
            if (c.durations.at(power) < 0)
                EXPECT_FALSE(interval.contains("duration")) << c.maxEntries << " " << *entries;
            else
                EXPECT_EQ(interval["duration"], c.durations.at(power)) << c.maxEntries << " " << *entries;
            // The entry without a start begins at 0.
            if (power == 3000) {
                EXPECT_EQ(interval["start"], 0);
            }
        }
        EXPECT_EQ(fresh.host.tariff.calls.back(), "reset(true)");
    }
}

// The profile is checked entry by entry against what the station offered. The limit itself is
// allowed, 11040 W, and one watt more is refused.
TEST_F(Messages, PowerDeliveryProfileIsHeldAgainstTupleOneAndPMax)
{
    struct Case
    {
        const char* name;
        std::uint8_t tuple;
        std::vector<Entry> entries;
        const char* code;
        const char* notification;
        int error;
    };
    // PMax 11040 W from the sheriff.
    const Case cases[] = {
        {"within PMax", 1, {{0, 11040}, {600, 7000}}, "OK", kNone, 0},
        {"PMax + 1 W", 1, {{0, 11041}}, "FAILED_ChargingProfileInvalid", kStopCharging, 5},
        {"tuple 2", 2, {{0, 7000}}, "FAILED_TariffSelectionInvalid", kStopCharging, 19},
        // A refused entry ends the session: the contactors are not closed after the FAILED answer.
        {"entry without power", 1, {{0, 7000}, {600, -1}}, "FAILED_TariffSelectionInvalid", kNone, 19},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        // The contactors are already closed, so a good profile is answered without a wait and a
        // refused one cannot be mistaken for a contactor error.
        fresh.host.db.setICanEVSEState(kC2);
        const std::uint64_t sid = fresh.authorized();
        fresh.send(fresh.captured("ChargeParameterDiscoveryReq", sid));
        const nlohmann::json answer = fresh.send(powerDelivery(sid, 0, c.tuple, c.entries));
        EXPECT_EQ(code(answer), c.code) << c.name << answer;
        EXPECT_EQ(value(answer, "EVSENotification"), c.notification) << c.name << answer;
        if (c.error) {
            EXPECT_EQ(fresh.host.raised, std::vector<int>{c.error}) << c.name;
            EXPECT_TRUE(fresh.host.finished) << c.name;
            // A refused profile must not announce the start of power delivery, although the
            // contactors stand ready.
            EXPECT_EQ(std::count(fresh.host.events.begin(), fresh.host.events.end(), evPowerDeliveryStart), 0);
        } else {
            EXPECT_EQ(fresh.host.events, std::vector<int>{evPowerDeliveryStart}) << c.name;
            // The plan begins with {"start": 0}; the last slot lasts a day without a departure time.
            const QJsonArray plan = fresh.host.db.getACPowerPlan();
            // The leading element plus the two entries make three. The first entry lasts until the
            // second starts, 600 - 0 = 600 s; the second has no successor and gets 86400 s, one
            // day.
            ASSERT_EQ(plan.size(), 3) << c.name;
            EXPECT_EQ(plan.at(1).toObject().value(QStringLiteral("duration")).toInt(), 600);
            EXPECT_EQ(plan.at(2).toObject().value(QStringLiteral("duration")).toInt(), 86400);
            // The vehicle's schedule as the store keeps it.
            const auto schedule = fresh.host.db.getEVChargingSchedule();
            // Unlike the plan, the schedule has no leading element: two entries, two periods.
            ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2u) << c.name;
            EXPECT_EQ(schedule.chargingSchedulePeriod[1].startPeriod, 600);
            EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[1].limit, 7000);
        }
    }
}

// Three price slots of the energy manager (relative prices 10, 20 and 30 %) and its power table.
const char kTariffTable[] = R"([
    {"startTime":0,"endTime":600,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":10,"scale":0}]}]},
    {"startTime":600,"endTime":1800,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":20,"scale":0}]}]},
    {"startTime":1800,"endTime":3600,"tiers":[{"boundary":0,"scale":0,"boundaryUnit":"W","values":[{"type":"relativeCost","value":30,"scale":0}]}]}])";

// Sets up a sheriff that has finished, with a tariff table passed in as JSON and a fixed power
// table: 12000 W for the first hour, then 7000 W for the second. It has to run before the
// discovery, which is where the tables are read.
void offerTables(Vehicle& vehicle, const char* tariff)
{
    vehicle.host.tariff.state = 2;
    vehicle.host.tariff.source = 1; // HEMS
    vehicle.host.tariff.tariffTable = QJsonDocument::fromJson(tariff).array();
    vehicle.host.tariff.powerTable = QJsonArray{
        QJsonObject{{"Max", 12000.0}, {"slotID", 0}, {"startTime", 0}, {"duration", 3600}},
        QJsonObject{{"Max", 7000.0}, {"slotID", 1}, {"startTime", 3600}, {"duration", 3600}},
    };
}

// Prices and power limits are independent of each other: an empty or unusable tariff leaves out
// the SalesTariff, while the PMax schedule still comes with both slots of the power table.
TEST_F(Messages, AvailableTariffIsSentConvertedOnTupleOne)
{
    struct Case
    {
        const char* name;
        const char* tariff;
        std::vector<int> starts; // of the SalesTariff entries; empty: no SalesTariff
    };
    const Case cases[] = {
        {"three slots", kTariffTable, {0, 600, 1800}},
        {"no tariff", "[]", {}},
        {"no price tiers", R"([{"startTime":0,"tiers":[]}])", {}},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        offerTables(fresh, c.tariff);
        const std::uint64_t sid = fresh.authorized();
        const nlohmann::json answer = fresh.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}));
        EXPECT_EQ(code(answer), "OK") << c.name << answer;
        EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << c.name << answer;
        // The power table gives the PMax schedule either way.
        const nlohmann::json* pmax = halvardtest::findKey(answer, "PMaxScheduleEntry");
        ASSERT_NE(pmax, nullptr) << c.name << answer;
        EXPECT_EQ(pmax->size(), 2u) << c.name << *pmax;
        const nlohmann::json* tariff = halvardtest::findKey(answer, "SalesTariff");
        // The flag follows the tariff, not the power table. It decides later whether the vehicle's
        // profile is held against the table or against the single PMax.
        EXPECT_EQ(fresh.host.db.getEvChargingWithTables(), !c.starts.empty()) << c.name;
        if (c.starts.empty()) {
            EXPECT_EQ(tariff, nullptr) << c.name << answer;
            continue;
        }
        ASSERT_NE(tariff, nullptr) << c.name << answer;
        EXPECT_EQ((*tariff)["SalesTariffID"], 1) << *tariff;
        const nlohmann::json& entries = (*tariff)["SalesTariffEntry"];
        ASSERT_EQ(entries.size(), c.starts.size()) << *tariff;
        for (size_t i = 0; i < entries.size(); ++i) {
            const nlohmann::json& interval = entries[i]["TimeInterval"]["RelativeTimeInterval"];
            // The intervals are told by their starts alone, 0, 600 and 1800; a slot ends where the
            // next begins, so a duration is needed only where nothing follows.
            EXPECT_EQ(interval["start"], c.starts[i]) << *tariff;
            // Only the last entry keeps its duration.
            EXPECT_EQ(interval.contains("duration"), i + 1 == entries.size()) << *tariff;
            const nlohmann::json* amount = halvardtest::findKey(entries[i], "amount");
            ASSERT_NE(amount, nullptr) << entries[i];
            // The relative prices keep the order of the slots: entry 0 has 10, entry 1 has 20 and
            // entry 2 has 30.
            EXPECT_EQ(*amount, 10 * int(i + 1)) << entries[i];
        }
    }
}

// With tables the limit depends on the time. 11500 W is above the sheriff's 11040 W yet fine in
// the first hour; 9000 W is below it but too much from 3600 s on, where 7000 W apply.
TEST_F(Messages, WithTablesTheProfileIsHeldAgainstThePowerTableInsteadOfPMax)
{
    struct Case
    {
        const char* name;
        std::vector<Entry> entries;
        const char* code;
        int error;
    };
    // PMax 11040 W from the sheriff; the table allows 12000 W for an hour, then 7000 W.
    const Case cases[] = {
        {"above PMax, within the table", {{0, 11500}, {3600, 7000}}, "OK", 0},
        {"above the second slot", {{0, 11000}, {3600, 9000}}, "FAILED_ChargingProfileInvalid", 5},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        offerTables(fresh, kTariffTable);
        fresh.host.db.setICanEVSEState(kC2);
        const std::uint64_t sid = fresh.authorized();
        fresh.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}));
        // Makes sure the table rule is in force; otherwise the second case could be refused or
        // accepted by the plain PMax check and prove nothing.
        ASSERT_TRUE(fresh.host.db.getEvChargingWithTables()) << c.name;
        const nlohmann::json answer = fresh.send(powerDelivery(sid, 0, 1, c.entries));
        EXPECT_EQ(code(answer), c.code) << c.name << answer;
        if (c.error) {
            EXPECT_EQ(value(answer, "EVSENotification"), kStopCharging) << c.name << answer;
            EXPECT_EQ(fresh.host.raised, std::vector<int>{c.error}) << c.name;
            EXPECT_TRUE(fresh.host.finished) << c.name;
            continue;
        }
        EXPECT_EQ(value(answer, "EVSENotification"), kNone) << c.name << answer;
        EXPECT_TRUE(fresh.host.raised.empty()) << c.name;
        // The merged plan: the first slot up to the vehicle's second entry, the last a day long.
        const QJsonArray plan = fresh.host.db.getACPowerPlan();
        ASSERT_EQ(plan.size(), 3) << c.name;
        EXPECT_EQ(plan.at(1).toObject().value(QStringLiteral("duration")).toInt(), 3600);
        // The vehicle's 11500 W goes into the plan, not the 12000 W that the table would allow.
        EXPECT_EQ(plan.at(1).toObject().value(QStringLiteral("value")).toInt(), 11500);
        EXPECT_EQ(plan.at(2).toObject().value(QStringLiteral("duration")).toInt(), 86400);
        const auto schedule = fresh.host.db.getEVChargingSchedule();
        EXPECT_EQ(schedule.id, 1);
        ASSERT_EQ(schedule.chargingSchedulePeriod.size(), 2u) << c.name;
        EXPECT_DOUBLE_EQ(schedule.chargingSchedulePeriod[1].limit, 7000);
    }
}

// The price in force is found from the time that has passed since the tariff went out, so the test
// only moves the clock and repeats the same request.
TEST_F(Messages, ChargingStatusWritesThePriceInForceSinceTheTariffWasSent)
{
    offerTables(v, kTariffTable);
    v.host.db.setICanEVSEState(kC2);
    const std::uint64_t sid = authorized();
    v.send(discovery(sid, 1, {0, 3, 6}, {0, 3, 16}));
    // The discovery answer carries the tariff, so its time is the zero point for the slots; the
    // offsets below count from here.
    const qint64 sent = v.host.now;
    // The start writes the first price already.
    nlohmann::json answer = v.send(powerDelivery(sid, 0, 1, {}));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(v.host.db.getCurrentTariffPrice(), QStringLiteral(R"([{"boundary":0,"value":10}])"));

    // Offsets in seconds: 100 lies in the slot from 0 to 600, 900 in the one from 600 to 1800.
    // 5000 is past the end of the table at 3600, where the last price stays in force.
    const std::pair<qint64, const char*> steps[] = {
        {0, R"([{"boundary":0,"value":10}])"}, // not blanked within the first second
        {100, R"([{"boundary":0,"value":10}])"},
        {900, R"([{"boundary":0,"value":20}])"},
        {5000, R"([{"boundary":0,"value":30}])"},
    };
    for (const auto& step : steps) {
        v.host.now = sent + step.first * 1000;
        // A new capture for each step, so that the two time lines counted below come from this
        // request alone.
        stationtest::LogCapture log;
        answer = v.send(v.captured("ChargingStatusReq", sid));
        EXPECT_EQ(code(answer), "OK") << answer;
        EXPECT_EQ(v.host.db.getCurrentTariffPrice(), QString::fromLatin1(step.second)) << step.first;
        // The times of day and the price stand bare in their lines.
        const QString price = QStringLiteral("[SCC] Currently used tariff:  ") + QString::fromLatin1(step.second);
        EXPECT_TRUE(log.contains(price)) << qPrintable(log.dump());
        const QStringList times = log.lines().filter(QRegularExpression(QStringLiteral(
            R"(^\[SCC\] (Charging Time|Elapsed Time since HLC-C Session started):  \d\d:\d\d:\d\d$)")));
        EXPECT_EQ(times.size(), 2) << qPrintable(log.dump());
    }
}

// Nothing changes the state during the wait, so the handler polls until its time is up. The start
// event is reported before the wait and stays in the list, followed by the fall-back.
TEST_F(Messages, ContactorsThatNeverCloseFailTheStartAfter4500ms)
{
    const std::uint64_t sid = discovered();
    v.host.db.setICanEVSEState(kB2);
    const nlohmann::json answer = v.send(powerDelivery(sid, 0, 1, {}));
    EXPECT_EQ(code(answer), "FAILED_ContactorError") << answer;
    EXPECT_EQ(v.host.events, (std::vector<int>{evPowerDeliveryStart, evFallbackToBasicCharging}));
    EXPECT_GE(v.host.now, 4500);
    // The upper bound leaves room for the poll that crosses the limit and shows that the handler
    // does not wait much longer.
    EXPECT_LE(v.host.now, 4600);
    EXPECT_TRUE(v.host.finished);
}

// The daemon stops while PowerDelivery waits for the contactors: its sleeps return at once
// then, and the wait ends at the stop instead of spinning to its 4500 ms, without failing the
// session (no contactor error, no fall-back, no close).
TEST_F(Messages, ADaemonStopEndsTheContactorWaitWithoutFailingTheSession)
{
    const struct
    {
        const char* name;
        int progress;
        int evse;
        std::vector<int> events;
    } cases[] = {
        {"start, the contactors not closing", 0, kB2, {evPowerDeliveryStart}},
        {"stop, the contactors not opening", 1, kC2, {}},
    };
    // One session: its start, then its stop.
    const std::uint64_t sid = discovered();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The session goes on from case to case, because a stop has to follow a start. The events
        // and the stop flag are therefore put back, or the second case would see those of the
        // first.
        v.host.events.clear();
        v.host.stopped = false;
        v.host.db.setICanEVSEState(c.evse);
        // The stop comes in the middle of the first sleep, so the wait is under way when the
        // daemon is told to end; the check after the sleep has to notice it.
        v.host.onSleep = [&](qint64) { v.host.stopped = true; };
        const qint64 before = v.host.now;
        v.send(powerDelivery(sid, c.progress, 1, {}));
        v.host.onSleep = nullptr;
        // Far below the 4500 ms of a full wait: it ended because of the stop and not because its
        // time ran out.
        EXPECT_LT(v.host.now - before, 500);
        EXPECT_EQ(v.host.events, c.events);
        EXPECT_FALSE(v.host.finished);
    }
}

// Progress 2 makes sense only when charging has started once. Here the schedule is agreed but no
// start was sent, so the request raises error 30.
TEST_F(Messages, RenegotiationBeforeAnyStartFails)
{
    const std::uint64_t sid = discovered();
    const nlohmann::json answer = v.send(powerDelivery(sid, 2, 1, {}));
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{30});
}

// Both wishes are pending, but an answer has room for one notification. The renegotiation goes
// first, then the stop, then None: each is sent once and not repeated.
TEST_F(Messages, ChargingStatusSendsRenegotiationBeforeAPendingStop)
{
    const std::uint64_t sid = discovered();
    v.host.db.setICanEVSEState(kC2);
    v.send(powerDelivery(sid, 0, 1, {}));
    // Set in the handlers' state directly, in place of the events that would raise these requests
    // while charging.
    v.state.renegotiationRequested = true;
    v.state.stopChargingRequested = true;
    nlohmann::json answer = v.send(v.captured("ChargingStatusReq", sid));
    EXPECT_EQ(value(answer, "EVSENotification"), kReNegotiation) << answer;
    // The vehicle did not renegotiate: the request is dropped and the stop goes out next.
    answer = v.send(v.captured("ChargingStatusReq", sid));
    EXPECT_EQ(value(answer, "EVSENotification"), kStopCharging) << answer;
    EXPECT_EQ(v.host.tariff.calls.back(), "reset(true)");
    answer = v.send(v.captured("ChargingStatusReq", sid));
    EXPECT_EQ(value(answer, "EVSENotification"), kNone) << answer;

    // A wrong id answers FAILED_UnknownSession and starts the wait for the socket to close.
    answer = v.send(v.captured("ChargingStatusReq", sid + 1));
    EXPECT_EQ(code(answer), "FAILED_UnknownSession") << answer;
    EXPECT_EQ(v.host.socketCloseWaits, 1);
}

// A limit of zero or below goes out as 0.01 A, so the vehicle is not sent a zero or negative
// current; anything above is passed on as it is, such as 7.5 A.
TEST_F(Messages, ChargingStatusSendsAtLeastTenMilliampere)
{
    const std::uint64_t sid = discovered();
    v.host.db.setICanEVSEState(kC2);
    v.send(powerDelivery(sid, 0, 1, {}));
    struct Case
    {
        double limit;
        double sent;
    };
    for (const Case& c : {Case{0.0, 0.01}, Case{-3.0, 0.01}, Case{7.5, 7.5}}) {
        v.host.db.setConsolidatedMaxCurrentLimit(c.limit);
        const nlohmann::json answer = v.send(v.captured("ChargingStatusReq", sid));
        const nlohmann::json* max = halvardtest::findKey(answer, "EVSEMaxCurrent");
        ASSERT_NE(max, nullptr) << answer;
        const double value = (*max)["Value"].get<int>() * std::pow(10.0, (*max)["Multiplier"].get<int>());
        // The small tolerance is for the floating-point power of ten, not for the codec: 1 × 10^-2
        // has to come out as 0.01 A.
        EXPECT_NEAR(value, c.sent, 1e-9) << c.limit << " " << *max;
    }
}

// First an orderly stop through the stack, which closes the session without a fall-back, then
// three premature ones in a row.
TEST_F(Messages, ThirdPrematureTerminateFallsBackToBasicCharging)
{
    const std::uint64_t sid = v.stopped();
    EXPECT_EQ(code(v.send(sessionStop(sid, 0))), "OK");
    EXPECT_EQ(v.host.events, (std::vector<int>{evPowerDeliveryStart, evSessionClose}));
    // The stack lets no SessionStop come before a PowerDelivery; the handler is called as such
    // a stop would call it, with a stale id, which makes any stop a Terminate.
    v.host.events.clear();
    // The first two stops only close the session, so the vehicle may try again. The third falls
    // back to basic charging and sets the counter to 0, so a later series gets its full number of
    // tries.
    for (int i = 0; i < 3; ++i)
        v.handlers.sessionStop(v.entity, sid + 1);
    EXPECT_EQ(v.host.events, (std::vector<int>{evSessionClose, evSessionClose, evFallbackToBasicCharging}));
    EXPECT_EQ(v.state.prematureSessionStopRetries, 0);
    EXPECT_EQ(v.host.persistedPause, 0);
}

// A pause keeps the session for a later resume and stores 1 as the pause flag. The LED state shown
// at that moment is written down as an override, but only when a colour is set.
TEST_F(Messages, PauseKeepsTheSessionAndWritesTheLedOverride)
{
    struct Case
    {
        int colour;
        const char* state;
        const char* override;
    };
    // Colour 255 stands for no colour here and gives an empty override without a log line. The
    // other text is compared to the letter, including its four-blank indent and the line break at
    // the end.
    const Case cases[] = {
        {255, "", ""},
        {3, "blink", "{\n    \"LedColour\": 3,\n    \"LedState\": \"blink\"\n}\n"},
    };
    for (const Case& c : cases) {
        Vehicle fresh;
        fresh.host.db.setBapLEDColour(c.colour);
        fresh.host.db.setBapLEDState(QString::fromLatin1(c.state));
        const std::uint64_t sid = fresh.stopped();
        stationtest::LogCapture log;
        EXPECT_EQ(code(fresh.send(sessionStop(sid, 1))), "OK");
        EXPECT_EQ(log.contains(QStringLiteral("BAP Led colour: 3 BAP Led state: blink")), c.colour == 3)
            << qPrintable(log.dump());
        EXPECT_EQ(fresh.host.events.back(), evSessionPause);
        EXPECT_TRUE(fresh.host.paused);
        EXPECT_EQ(fresh.host.persistedPause, 1);
        EXPECT_EQ(fresh.host.db.getBapLEDColourCodeOverride(), QString::fromLatin1(c.override));
    }
    // A pause with a wrong id is a terminate.
    Vehicle wrong;
    const std::uint64_t sid = wrong.stopped();
    wrong.send(sessionStop(sid + 5, 1));
    EXPECT_FALSE(wrong.host.paused);
    EXPECT_EQ(wrong.host.persistedPause, 0);
    EXPECT_EQ(wrong.host.events.back(), evSessionClose);
}

// Two ways to the same error 15: a request the stack finds out of order, and a metering receipt,
// which the handler refuses whenever it comes.
TEST_F(Messages, MeteringReceiptAndOutOfSequenceRequestsEndTheSession)
{
    const std::uint64_t sid = authorized();
    // ChargingStatus before any charge parameters: the stack's sequence error.
    const nlohmann::json answer = v.send(v.captured("ChargingStatusReq", sid));
    EXPECT_EQ(code(answer), "FAILED_SequenceError") << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{15});
    EXPECT_EQ(v.host.events, std::vector<int>{evFallbackToBasicCharging});

    Vehicle receipt;
    // The session id matches, so the receipt is refused for what it is and not for a wrong id.
    receipt.host.id = 9;
    receipt.handlers.meteringReceipt(9);
    EXPECT_EQ(receipt.host.raised, std::vector<int>{15});
    EXPECT_TRUE(receipt.host.finished);
}

// The vehicle's id is a decimal number whose 48 bits are the MAC address: 110339513159112 is
// 0x645A6B7C8DC8, and a small number is filled up with zeros in front. Text that is no number
// gives an empty address.
TEST(MessageHelpers, EvccIdAndBufferWords)
{
    EXPECT_EQ(V2G::MessageHandlers::evccIdToMac("1"), QStringLiteral("00:00:00:00:00:01"));
    EXPECT_EQ(V2G::MessageHandlers::evccIdToMac("110339513159112"), QStringLiteral("64:5A:6B:7C:8D:C8"));
    EXPECT_TRUE(V2G::MessageHandlers::evccIdToMac("x").isEmpty());
    // Both words end in 0x64, which is 100 tenths of an ampere; the bits above give the direction
    // and the phases. 0x7000 sets three phase bits, of which 0x9064 has only the one for L1.
    EXPECT_DOUBLE_EQ(V2G::MessageHandlers::decodeBufferCurrent(0x9064), 10.0);
    EXPECT_EQ(V2G::MessageHandlers::bufferPhaseText(0x9064), QStringLiteral("L1"));
    EXPECT_DOUBLE_EQ(V2G::MessageHandlers::decodeBufferCurrent(0x0464), -10.0);
    EXPECT_EQ(V2G::MessageHandlers::bufferPhaseText(0x7000), QStringLiteral("L1 & L2 & L3"));
}

namespace {

// The roots a vehicle trusts: one V2G root by issuer and serial number.
struct TrustedRoots
{
    TrustedRoots()
    {
        serial.Length = 1;
        serial.Value[11] = 0x01;
    }
    // The members point at one another, so a copy would still refer to the strings and the root of
    // the object it was made from.
    TrustedRoots(const TrustedRoots&) = delete;
    TrustedRoots& operator=(const TrustedRoots&) = delete;

    // The order of these members matters: they are initialised from top to bottom, and name takes
    // its length and address from issuer, which must exist by then.
    std::string issuer = "CN=V2G Root CA,O=eMobility Provider,C=DE";
    Exi_StringType name{std::uint16_t(issuer.size()), reinterpret_cast<std::uint8_t*>(issuer.data())};
    Exi_BigIntType serial{};
    Exi_XMLSIG_X509IssuerSerialType root{nullptr, &name, &serial};
    Exi_ISO_ListOfRootCertificateIDsType list{&root};
};

// A CertificateInstallationReq carrying the OEM provisioning certificate.
Bytes installationRequest(const Bytes& oemDer, std::uint64_t sid)
{
    // Kept in a local for the whole method, since the request points into it until build has
    // encoded it.
    TrustedRoots roots;
    std::uint8_t idText[] = {'I', 'D', '1'};
    Exi_StringType id{3, idText};
    // The codec's structure takes a pointer to writable bytes, which the const parameter cannot
    // give.
    Bytes der = oemDer;
    Exi_ISO_certificateType cert{std::uint16_t(der.size()), der.data(), nullptr};
    Exi_ISO_CertificateInstallationReqType request{&id, &cert, &roots.list};
    return Vehicle::build(EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, &request, sid);
}

// The backend's answer: the built-in installation response with a code and the session id.
QString backendAnswer(int code, std::uint64_t sid)
{
    // Starts from a response that is known to be complete, changes three fields in its JSON form
    // and encodes it again. This way only the code, the contract id and the session id differ from
    // the built-in answer.
    const QByteArray builtIn = cEVCertInstaller::builtInResponse(false);
    auto document =
        norrow::json::decode(EXI_SCHEMA_SET_ISO, std::vector<std::uint8_t>(builtIn.begin(), builtIn.end())).document;
    document["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["ResponseCode"] = code;
    // Two characters longer than the id in the test contract, so finding it in the vehicle's
    // answer proves that the text came from this backend response.
    document["value"]["Body"]["BodyElement"]["CertificateInstallationRes"]["eMAID"]["text"] = "DEABCC1234567X9";
    // Room for 16 hex digits and the closing zero; the session id 7 becomes 0000000000000007.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(sid));
    document["value"]["Header"]["SessionID"] = hex;
    const auto bytes = norrow::json::encode(document).bytes;
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())).toBase64());
}

// Adds real keys and certificates to the vehicle. They are made once for the suite and shared by
// its tests, which only read them, while v is still new for each test.
class Certificates : public Messages
{
protected:
    static void SetUpTestSuite()
    {
        // This runs before the first fixture object is built, so the manual timers are in place
        // before a Vehicle creates the installer that uses them.
        ManualTimerFactory::installed();
        dir = new halvardtest::TempDir;
        // The names matter: OEMPCID0001 is what the handler logs as the provisioning id, and
        // DEABCC1234567 is the contract id that the payment details send along with this
        // certificate.
        oem = new halvardtest::TestKey(halvardtest::makeKey(*dir, "OEMPCID0001"));
        contract = new halvardtest::TestKey(halvardtest::makeKey(*dir, "DEABCC1234567"));
    }
    static void TearDownTestSuite()
    {
        // Deleted in the reverse order of creation: the keys were made in the directory, which
        // goes last.
        delete contract;
        delete oem;
        delete dir;
    }

    // A contract session up to the installation request.
    std::uint64_t contractSession()
    {
        // TLS has to be set before the session starts, because the discovery offers contract
        // payment only with it, and option 0 below would be refused.
        v.host.tls = true;
        const std::uint64_t sid = v.setUp();
        v.send(v.captured("ServiceDiscoveryReq", sid));
        v.send(paymentSelection(sid, 0, {1, 2}));
        return sid;
    }

    // The contract chain of the test key; the GenChallenge the station answered with.
    Bytes paymentDetails(std::uint64_t sid, nlohmann::json& answer)
    {
        // The same contract id as in the certificate made for the suite, so the id and the
        // certificate belong together.
        std::string emaidText = "DEABCC1234567";
        Exi_StringType emaid{std::uint16_t(emaidText.size()), reinterpret_cast<std::uint8_t*>(emaidText.data())};
        Bytes der = contract->certificateDer;
        Exi_ISO_certificateType certificate{std::uint16_t(der.size()), der.data(), nullptr};
        Exi_ISO_CertificateChainType chain{};
        chain.Certificate = &certificate;
        Exi_ISO_PaymentDetailsReqType details{&emaid, &chain};
        // Hands the decoded answer back through the reference as well, so that the caller can
        // check the response code.
        answer = v.send(Vehicle::build(EXI_ISO_PAYMENT_DETAILS_REQ_ID, &details, sid));
        const nlohmann::json* challenge = halvardtest::findKey(answer, "GenChallenge");
        // An answer without a challenge gives empty bytes instead of a crash; the caller notices
        // by the length.
        return challenge && challenge->is_string() ? halvardtest::fromHex(challenge->get<std::string>()) : Bytes();
    }

    // Writes the id with its highest byte first: i = 0 shifts by 56 and i = 7 by 0, so 7 becomes
    // seven zero bytes and a 7.
    static Bytes sessionBytes(std::uint64_t sid)
    {
        Bytes bytes(8);
        for (int i = 0; i < 8; ++i)
            bytes[size_t(i)] = std::uint8_t(sid >> (56 - 8 * i));
        return bytes;
    }

    // Signed with the contract key over the station's challenge.
    Bytes signedAuthorization(std::uint64_t sid, Bytes challenge)
    {
        // The same id is set in the request body and passed to signedRequest, because the
        // signature refers to the signed element by its id.
        std::string id = "ID1";
        Exi_StringType idText{std::uint16_t(id.size()), reinterpret_cast<std::uint8_t*>(id.data())};
        Exi_BinaryType genChallenge{std::uint16_t(challenge.size()), challenge.data()};
        Exi_ISO_AuthorizationReqType request{&idText, &genChallenge, 1, 1};
        return halvardtest::signedRequest(&request, EXI_ISO_AUTHORIZATION_REQ_ID, id, sessionBytes(sid),
                                          contract->privateKey);
    }

    Bytes signedMeteringReceipt(std::uint64_t sid)
    {
        std::string meterText = "METER01", id = "receipt1";
        Exi_StringType meterId{std::uint16_t(meterText.size()), reinterpret_cast<std::uint8_t*>(meterText.data())};
        Exi_StringType idText{std::uint16_t(id.size()), reinterpret_cast<std::uint8_t*>(id.data())};
        // Used twice, in the body of the receipt and as the session id of its header, so the two
        // cannot disagree. It has to stay alive until the signed request is encoded.
        Bytes session = sessionBytes(sid);
        Exi_BinaryType sessionId{std::uint16_t(session.size()), session.data()};
        Exi_ISO_MeterInfoType meter{};
        meter.MeterID = &meterId;
        meter.MeterReading = 123456;
        meter.MeterReadingFlag = 1;
        Exi_ISO_MeteringReceiptReqType receipt{};
        receipt.Id = &idText;
        receipt.IdFlag = 1;
        receipt.SessionID = &sessionId;
        receipt.SAScheduleTupleID = 1;
        receipt.SAScheduleTupleIDFlag = 1;
        receipt.MeterInfo = &meter;
        return halvardtest::signedRequest(&receipt, EXI_ISO_METERING_RECEIPT_REQ_ID, id, session, contract->privateKey);
    }

    static halvardtest::TempDir* dir;
    static halvardtest::TestKey* oem;
    static halvardtest::TestKey* contract;
};

// Null until SetUpTestSuite fills them; GoogleTest runs that before the first test of the suite.
halvardtest::TempDir* Certificates::dir = nullptr;
halvardtest::TestKey* Certificates::oem = nullptr;
halvardtest::TestKey* Certificates::contract = nullptr;

} // namespace

// Plug and charge on TLS: the contract chain accepted, the signed authorization over the
// station's challenge, the receipt not asked for; a signed receipt the vehicle sends anyway is
// out of sequence for the stack and ends the session with error 15 and the fall-back.
TEST_F(Certificates, ContractSessionAuthorizesASignedRequestAndAnUnaskedReceiptEndsIt)
{
    v.host.chain = {true, true, false};
    const std::uint64_t sid = contractSession();
    nlohmann::json answer;
    const Bytes challenge = paymentDetails(sid, answer);
    EXPECT_EQ(code(answer), "OK") << answer;
    // The signature below covers this challenge, so without its 16 bytes the rest of the session
    // could not be judged.
    ASSERT_EQ(challenge.size(), 16u) << answer;
    EXPECT_TRUE(v.state.contractAccepted);

    // The challenge is the one just received; a signed request is tied to this session by it.
    answer = v.send(signedAuthorization(sid, challenge));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << answer;

    answer = v.send(v.captured("ChargeParameterDiscoveryReq", sid));
    EXPECT_EQ(value(answer, "EVSEProcessing"), kFinished) << answer;
    v.host.db.setICanEVSEState(kB2);
    v.host.onSleep = [this](qint64) { v.host.db.setICanEVSEState(kC2); };
    answer = v.send(v.captured("PowerDeliveryReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    answer = v.send(v.captured("ChargingStatusReq", sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    // With a contract the flag is sent, and it is false.
    EXPECT_EQ(value(answer, "ReceiptRequired"), "false") << answer;
    // Checked before the receipt goes out, so that error 15 below can come from nothing else.
    EXPECT_TRUE(v.host.raised.empty());

    answer = v.send(signedMeteringReceipt(sid));
    EXPECT_EQ(code(answer), "FAILED_SequenceError") << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{15}) << answer;
    EXPECT_EQ(count(evFallbackToBasicCharging), 1);
}

TEST_F(Certificates, BackendAnswerAfterTwoSecondsReachesTheVehicleAndTheSessionGoesOn)
{
    const std::uint64_t sid = contractSession();
    const QString backend = backendAnswer(0, sid);
    ASSERT_FALSE(backend.isEmpty());
    // The callback gets the clock after the sleep: 900, 1800, 2700. The third is the first at or
    // past 2000, so the answer is there after exactly three waits.
    v.host.onSleep = [this, backend](qint64 now) {
        if (now >= 2000)
            v.host.db.setContractCertificateResFromOCPP(backend);
    };
    const nlohmann::json answer = v.send(installationRequest(oem->certificateDer, sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "SessionID"), "0000000000000007");
    EXPECT_NE(answer.dump().find("DEABCC1234567X9"), std::string::npos) << answer;
    EXPECT_EQ(v.host.sleeps, (std::vector<int>{900, 900, 900}));
    EXPECT_FALSE(v.host.finished);
    // Once the answer has been passed on, the installer is free again for another request.
    EXPECT_EQ(v.host.installerObject.status(), OCPP_IDLE);
}

// The whole way on the bus: the OCPP 1.6 daemon (the peer fakes) answers the request two seconds
// after it came, through the store's OCPP reader, while the handler waits.
TEST_F(Certificates, OcppDaemonAnsweringAfterTwoSecondsReachesTheVehicle)
{
    standin::StandinClient& fakes = readerFakes();
    const QString ocpp16 = brannock::peers::ocpp16Service;
    // Another test in the same process may have registered the service already, so it is done only
    // when nobody owns the name.
    if (!stationtest::busNameOwned(ocpp16)) {
        ASSERT_TRUE(fakes.setServiceRegistered(ocpp16, true)) << qPrintable(fakes.lastError());
    }
    const std::uint64_t sid = contractSession();
    const QString backend = backendAnswer(0, sid);
    // What the fake sends when its time has come: the signal with the prepared answer as its one
    // argument, just as the handler's store expects it.
    const QJsonObject emission{{"interface", ocpp16},
                               {"signal", "sigGet15118EVCertificateResponse"},
                               {"args", QJsonArray{backend}}};
    // The emission hangs on the call itself, so the two seconds count from the moment the
    // station's request arrives and not from the loading of the scenario.
    const QJsonObject scenario{
        {"onCall", QJsonObject{{ocpp16, QJsonObject{{"triggerGetIso15118EVCertificateRequest",
                                                     QJsonArray{QJsonObject{{"afterMs", 2000}, {"emit", emission}}}}}}}}};
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("ocpp-answers-later.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(scenario).toJson());
    // Closed before it is loaded, so that the whole text is on disk when the fakes read the file.
    file.close();
    ASSERT_TRUE(fakes.loadScenario(file.fileName())) << qPrintable(fakes.lastError());

    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("brannock-v2g-messages-test"));
    // Begun before the readers start, or the line waited for below could be written before anyone
    // listens.
    stationtest::LogCapture log;
    v.host.db.startReaders(&bus);
    // The signal is not repeated: sent before the reader has subscribed, it would be lost and the
    // request would time out.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("[cDatabase] OCPP monitoring set up")); },
                                     5000));
    // Each of the handler's waits lasts until the installer holds the answer, at most its 900 ms:
    // the store tells the installer by a queued signal, which may come well after the store has it.
    v.host.onSleep = [this](qint64) {
        // Here time really passes, unlike in the other tests, because the answer comes over the
        // bus from the fakes. The wait also lets queued signals be delivered to the installer.
        stationtest::waitFor([&] { return v.host.installerObject.status() != OCPP_ONGOING; }, 900);
    };
    const nlohmann::json answer = v.send(installationRequest(oem->certificateDer, sid));
    EXPECT_EQ(code(answer), "OK") << answer;
    EXPECT_EQ(value(answer, "SessionID"), "0000000000000007");
    EXPECT_NE(answer.dump().find("DEABCC1234567X9"), std::string::npos) << answer;
    // Not before the third wait; a loaded machine may deliver it a wait later.
    EXPECT_GE(v.host.sleeps.size(), 3u);
    // One request on the bus for one request of the vehicle, however often the handler has to
    // wait.
    EXPECT_EQ(fakes.calls(ocpp16, "triggerGetIso15118EVCertificateRequest").size(), 1);
    EXPECT_FALSE(v.host.finished);
}

// Five waits of 900 ms, 4.5 s in all, then the vehicle gets FAILED and the session ends. No error
// is raised, and the installer stays in its waiting state because the backend has not answered
// yet.
TEST_F(Certificates, SilentBackendGetsFailedAfterFiveWaitsAndTheInstallerKeepsWaiting)
{
    const std::uint64_t sid = contractSession();
    stationtest::LogCapture log;
    const nlohmann::json answer = v.send(installationRequest(oem->certificateDer, sid));
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_TRUE(log.contains(QStringLiteral("Provisioning Certificate ID: OEMPCID0001"))) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] ERROR: ISO15118-2 Certificate Installation Response timeout reached out")))
        << qPrintable(log.dump());
    EXPECT_EQ(v.host.sleeps, std::vector<int>(5, 900));
    EXPECT_TRUE(v.host.finished);
    EXPECT_TRUE(v.host.raised.empty());
    EXPECT_EQ(v.host.installerObject.status(), OCPP_ONGOING);
}

TEST_F(Certificates, BackendFailureIsSentAsItIsAndEndsTheSession)
{
    const std::uint64_t sid = contractSession();
    // The answer is there after the first wait, so the FAILED code below comes from the backend
    // and not from a timeout. Code 12 is rendered as FAILED_NoCertificateAvailable.
    v.host.onSleep = [this, sid](qint64) { v.host.db.setContractCertificateResFromOCPP(backendAnswer(12, sid)); };
    stationtest::LogCapture log;
    const nlohmann::json answer = v.send(installationRequest(oem->certificateDer, sid));
    EXPECT_EQ(code(answer), "FAILED_NoCertificateAvailable") << answer;
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] ERROR: Install Certificate Response unsucessful"))) << qPrintable(log.dump());
    EXPECT_TRUE(v.host.finished);
    // A refusal is an answer too: the installer returns to idle, unlike with a silent backend.
    EXPECT_EQ(v.host.installerObject.status(), OCPP_IDLE);
}

// A backend answer no response can be built from: the vehicle still gets the built-in FAILED
// answer, never silence, and the session ends.
TEST_F(Certificates, UnusableBackendAnswerSendsTheBuiltInFailedResponse)
{
    const std::uint64_t sid = contractSession();
    v.host.onSleep = [this](qint64) { v.host.db.setContractCertificateResFromOCPP(QStringLiteral("not base64 !")); };
    const nlohmann::json answer = v.send(installationRequest(oem->certificateDer, sid));
    // The kind of message counts as much as its code: the vehicle waits for a
    // CertificateInstallationRes and gets one, though the backend's text could not be decoded.
    EXPECT_TRUE(answer["value"]["Body"]["BodyElement"].contains("CertificateInstallationRes")) << answer;
    EXPECT_EQ(code(answer), "FAILED") << answer;
    EXPECT_TRUE(v.host.finished);
}

// Certificate updates are not served: the handler sends one finished answer with a sequence error,
// raises error 15 and falls back to basic charging.
TEST_F(Certificates, UpdateIsAnsweredWithSequenceErrorAndFallsBack)
{
    const std::uint64_t sid = contractSession();
    // The handler is called without send(), so its answer is found as the one frame added to the
    // list of sent ones.
    const size_t before = v.sent.size();
    v.handlers.certificateUpdate(v.entity, sid);
    ASSERT_EQ(v.sent.size(), before + 1);
    const nlohmann::json answer = halvardtest::decodeSent(v.sent.back());
    EXPECT_TRUE(answer["value"]["Body"]["BodyElement"].contains("CertificateUpdateRes")) << answer;
    EXPECT_EQ(code(answer), "FAILED_SequenceError") << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{15});
    EXPECT_EQ(v.host.events, std::vector<int>{evFallbackToBasicCharging});
}

// The same answer to an update request the codec builds, sent through the stack.
TEST_F(Certificates, UpdateRequestFromTheVehicleGetsTheBuiltInSequenceError)
{
    const std::uint64_t sid = contractSession();
    std::string emaidText = "DEABCC1234567";
    Exi_StringType emaid{std::uint16_t(emaidText.size()), reinterpret_cast<std::uint8_t*>(emaidText.data())};
    std::uint8_t idText[] = {'I', 'D', '2'};
    Exi_StringType id{3, idText};
    Bytes der = contract->certificateDer;
    Exi_ISO_certificateType certificate{std::uint16_t(der.size()), der.data(), nullptr};
    Exi_ISO_CertificateChainType chain{};
    chain.Certificate = &certificate;
    // The roots, like the id and the chain above, are only pointed at by the request and have to
    // outlive the build below.
    TrustedRoots roots;
    Exi_ISO_CertificateUpdateReqType request{&id, &chain, &emaid, &roots.list};
    const nlohmann::json answer = v.send(Vehicle::build(EXI_ISO_CERTIFICATE_UPDATE_REQ_ID, &request, sid));
    EXPECT_TRUE(answer["value"]["Body"]["BodyElement"].contains("CertificateUpdateRes")) << answer;
    EXPECT_EQ(code(answer), "FAILED_SequenceError") << answer;
    EXPECT_EQ(v.host.raised, std::vector<int>{15});
    EXPECT_EQ(v.host.events, std::vector<int>{evFallbackToBasicCharging});
}
