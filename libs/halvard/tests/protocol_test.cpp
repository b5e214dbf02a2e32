// The protocol object's rules one by one: handshake selection, parameters, schedules,
// services, the application functions' conditions, delayed responses and aborts.

#include "SessionSupport.h"

#include "ExiJson.h"
#include "halvard/VSCCProtocol.h"
#include "halvard/VV2GTPEntity.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace halvardtest;

namespace {

// The same eight bytes as the SessionID in the captured requests, most significant byte first:
// serviceDetail() spells them out as 0899A6647929A1B0. The SetUp handler gives this number to the
// entity, so the id it works with is the one the replayed requests carry. Changing it here alone
// would break every test that goes past SessionSetupReq.
const uint64_t kProtocolSession = 0x0899A6647929A1B0ull;

// Records the names of the interface functions that could not be served.
class ReportingEntity : public VV2GTPEntity
{
public:
    using VV2GTPEntity::VV2GTPEntity;
    // Names in the order of the calls, collected over the whole test. Some checks look at back(),
    // some at the size before and after a call, and one compares the complete list, so an extra
    // report in between can fail a test too.
    std::vector<std::string> reports;
    void errorInCallBackApi(const std::string& name) override { reports.push_back(name); }
};

// One entry of a supportedAppProtocolReq. A smaller priority number is the stronger wish. The
// schema id comes before the priority here, while Exi_SAP_AppProtocolType takes the priority
// first; handshake() swaps them.
struct Offer
{
    const char* ns;
    uint32_t major, minor;
    uint8_t schemaId, priority;
};

// Encodes a handshake request whose entries form a linked list in the order of the offers. Nothing
// is allocated per entry: the list points into the local vectors, which live until encodeExi has
// returned. An empty offer list gives a request with a null first entry.
Bytes handshake(const std::vector<Offer>& offers)
{
    std::vector<std::string> names;
    // All names are stored before the next loop takes their addresses. A push_back may move the
    // strings, and with them the characters of short ones, so doing both in one loop would leave
    // texts pointing at freed memory. The other two vectors get their full size at once for the
    // same reason.
    for (const Offer& o : offers)
        names.push_back(o.ns);
    std::vector<Exi_StringType> texts(offers.size());
    std::vector<Exi_SAP_AppProtocolType> entries(offers.size());
    for (size_t i = 0; i < offers.size(); ++i) {
        texts[i] = Exi_StringType{uint16_t(names[i].size()), reinterpret_cast<uint8_t*>(&names[i][0])};
        // The last entry ends the list with a null pointer. The offer {kIso, 2, 0, 10, 3} becomes
        // version 2.0 with priority 3 and schema id 10.
        entries[i] = Exi_SAP_AppProtocolType{i + 1 < offers.size() ? &entries[i + 1] : nullptr, &texts[i],
                                             offers[i].major, offers[i].minor, offers[i].priority, offers[i].schemaId};
    }
    Exi_SAP_supportedAppProtocolReqType request{entries.empty() ? nullptr : entries.data()};
    return encodeExi(EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID, &request);
}

const char kIso[] = "urn:iso:15118:2:2013:MsgDef";
const char kCustom[] = "custom:namespace:2014";
const char kDin[] = "urn:din:70121:2012:MsgDef";

class Protocol : public ::testing::Test
{
protected:
    // Declared before the entity because the entity is constructed with its address: members are
    // initialised in this order and destroyed in reverse, so the environment outlives the entity.
    SessionEnvironment env;
    ReportingEntity entity{&env, AF_INET6, "fe80::1", EvseIdType{"", "ZZ00000"}, {0, 1, 2, 3, 4, 5}};

    // Installs the least an application must do for the captured session to run through. A test
    // that assigns its own handler under one of these names replaces the default completely, so it
    // has to set the session id, enable the mode or add the schedule itself if the session is to
    // go on.
    void SetUp() override
    {
        env.on["IndSessionSetup"] = [this](uint64_t) { entity.SCC_SetSessionId(kProtocolSession); };
        // Three-phase AC is the mode the captured ChargeParameterDiscoveryReq asks for. Without an
        // enabled mode the ServiceDiscoveryRes cannot be encoded at all.
        env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
            entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        };
        env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
            entity.SCC_AddPMaxSchedule(sid, 1, 0, 3600, 11000);
        };
    }

    // Gives the response code as text, or "none" when the request led to no response.
    std::string send(const Bytes& exi) { return exchange(entity, env, exi); }

    // Decodes the newest message sent, so at least one must have gone out. After a request
    // answered with "none" this is still the response to an earlier one.
    nlohmann::json last() { return decodeSent(env.sent.back()); }

    Bytes captured(const std::string& message, int occurrence = 1)
    {
        // The occurrence is a field of the vectors, 1 for the first message of a name, and is not
        // counted here. If nothing matches, the result is an empty message, not a test failure.
        for (const auto& v : vectors()["vectors"])
            if (v["capture"] == "ISO-2_AC_DS5366" && v["message"] == message && v["occurrence"] == occurrence)
                return fromHex(v["exi_hex"].get<std::string>());
        return {};
    }

    // The captured session up to the request of that name, not included.
    void runTo(const std::string& message)
    {
        // Replays from the first request of the capture on every call, so a second call in a test
        // begins with a new handshake. It stops at the first request with the given name; a name
        // that never occurs replays the whole session.
        for (const auto& v : vectors()["vectors"]) {
            if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE")
                continue;
            if (v["message"] == message)
                return;
            // Comparing just the beginning lets through the longer positive codes, such as
            // OK_SuccessfulNegotiation. The assertion ends runTo() alone: the calling test carries
            // on after a failure and may then report follow-up errors.
            ASSERT_EQ(send(fromHex(v["exi_hex"].get<std::string>())).rfind("OK", 0), 0u) << v["message"];
        }
    }

    // A ServiceDetailReq of the captured session.
    static Bytes serviceDetail(uint16_t serviceId)
    {
        // The header points to sid and sid points to these bytes, so they have to stay alive until
        // the message is encoded.
        Bytes session = fromHex("0899A6647929A1B0");
        Exi_BinaryType sid{8, session.data()};
        Exi_ISO_MessageHeaderType header{};
        header.SessionID = &sid;
        Exi_ISO_ServiceDetailReqType detail{serviceId};
        Exi_ISO_BodyType body{&detail, EXI_ISO_SERVICE_DETAIL_REQ_ID, 1};
        Exi_ISO_V2G_MessageType message{&header, &body};
        return encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message);
    }

    // A captured request with one field of its decoded form changed.
    Bytes changed(const Bytes& exi, const std::string& key, const nlohmann::json& value)
    {
        auto document = norrow::json::decode(EXI_SCHEMA_SET_ISO, exi).document;
        // findKey returns a pointer into the document it searched. The document is a local,
        // non-const object, so casting the const away and writing through the pointer is well
        // defined. The field changed is the one findKey returns for the key; a key that is absent
        // is not added but gives an empty message.
        nlohmann::json* field = const_cast<nlohmann::json*>(findKey(document, key));
        if (field == nullptr)
            return {};
        *field = value;
        return norrow::json::encode(document).bytes;
    }
};

} // namespace

// The mode numbers are those of the EnergyTransferMode list; every other text is one past it.
TEST(EnergyTransferModeText, NumbersTheListIgnoringCase)
{
    // Ten names numbered 0 to 9, so 10 stands for no match. The near misses show that the whole
    // text is compared: one letter short or one trailing blank is already another text. Empty and
    // null texts end up there too.
    const struct
    {
        const char* text;
        int number;
    } cases[] = {
        {"AC_single_phase_core", 0},
        {"ac_three_phase_core", 1},
        {"DC_CORE", 2},
        {"DC_extended", 3},
        {"DC_combo_core", 4},
        {"DC_dual", 5},
        {"AC_core1p_DC_extended", 6},
        {"AC_single_DC_core", 7},
        {"AC_single_phase_three_phase_core_DC_extended", 8},
        {"AC_core3p_DC_extended", 9},
        {"AC_three_phase_cor", 10},
        {"AC_three_phase_core ", 10},
        {"DC_unique", 10},
        {"", 10},
        {nullptr, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(energyTransferModeFromString(c.text), c.number) << (c.text ? c.text : "(null)");
}

// A request, an optional preference of the application, and the expected outcome. The expected
// schemaId is the id the vehicle gave to the winning offer, not its position in the list.
struct SelectionCase
{
    const char* name;
    std::vector<Offer> offers;
    const char* preferred; // namespace given to SCC_SetSchemaToChoose inside the indication, or null
    const char* code;
    int schemaId; // -1: none
};

class HandshakeSelection : public Protocol, public ::testing::WithParamInterface<SelectionCase>
{
};

TEST_P(HandshakeSelection, ChoosesAsTheRulesSay)
{
    const SelectionCase c = GetParam();
    // The preference has to be set inside the indication, after the request has arrived and before
    // the choice is made. It names version 2.0 for the ISO namespace and 1.0 for the custom one.
    if (c.preferred != nullptr)
        env.on["IndSupportedAppProtocol"] = [&](uint64_t) {
            EXPECT_TRUE(entity.SCC_SetSchemaToChoose(c.preferred, std::strcmp(c.preferred, kIso) == 0 ? 2 : 1, 0));
        };
    EXPECT_EQ(send(handshake(c.offers)), c.code) << c.name;
    // Kept in a local because findKey returns a pointer into it. A pointer taken from last()
    // directly would be dangling in the next statement; elsewhere last() is passed straight to
    // findKey when the result is used within the same expression.
    const nlohmann::json response = last();
    const nlohmann::json* schema = findKey(response, "SchemaID");
    if (c.schemaId < 0)
        EXPECT_TRUE(schema == nullptr || schema->is_null()) << c.name;
    else
        ASSERT_TRUE(schema != nullptr && *schema == c.schemaId) << c.name << " " << response.dump();
}

// Equal priorities, 2 and 2, keep the first offer, id 10. An exact version beats a deviating one
// whatever the priorities: ISO 2.1 at priority 1 loses to custom 1.0 at 5. A deviating minor
// version is taken when no exact match exists, with its own response code. The application's
// preference beats priority, custom at 9 against ISO at 1, but not exactness: custom 1.2 loses to
// ISO 2.0 even when preferred. Another major version, ISO 3.0, does not match at all.
INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeSelection,
    ::testing::Values(
        SelectionCase{"lowestPriority", {{kIso, 2, 0, 10, 3}, {kCustom, 1, 0, 20, 1}}, nullptr,
                      "OK_SuccessfulNegotiation", 20},
        SelectionCase{"tieKeepsFirst", {{kIso, 2, 0, 10, 2}, {kCustom, 1, 0, 20, 2}}, nullptr,
                      "OK_SuccessfulNegotiation", 10},
        SelectionCase{"exactBeforeMinorDeviation", {{kIso, 2, 1, 10, 1}, {kCustom, 1, 0, 20, 5}}, nullptr,
                      "OK_SuccessfulNegotiation", 20},
        SelectionCase{"minorDeviationOnly", {{kIso, 2, 3, 10, 1}, {kDin, 2, 0, 30, 1}}, nullptr,
                      "OK_SuccessfulNegotiationWithMinorDeviation", 10},
        SelectionCase{"preferredKindWins", {{kIso, 2, 0, 10, 1}, {kCustom, 1, 0, 20, 9}}, kCustom,
                      "OK_SuccessfulNegotiation", 20},
        SelectionCase{"preferredButOnlyDeviating", {{kIso, 2, 0, 10, 9}, {kCustom, 1, 2, 20, 1}}, kCustom,
                      "OK_SuccessfulNegotiation", 10},
        SelectionCase{"nothingSupported", {{kDin, 2, 0, 30, 1}, {kIso, 3, 0, 10, 1}}, nullptr,
                      "Failed_NoNegotiation", -1}));

// The custom namespace is the sole offer, so no ISO entry can win by priority. The getters then
// report what was negotiated: the namespace and major version 1.
TEST_F(Protocol, CustomNamespaceSelectsTheCustomGrammarAfterwards)
{
    EXPECT_EQ(send(handshake({{kCustom, 1, 0, 7, 1}})), "OK_SuccessfulNegotiation");
    EXPECT_EQ(entity.GetSchemaNamespace(), kCustom);
    EXPECT_EQ(entity.GetSchemaVersionMajor(), 1u);
}

TEST_F(Protocol, DcRequestIsASequenceErrorAnsweredWithoutBody)
{
    runTo("ChargeParameterDiscoveryReq");
    // The captured AC request turned into a DC one: a CableCheckReq does the same, more simply.
    Exi_ISO_DC_EVStatusType status{1, 0, 50};
    Exi_ISO_CableCheckReqType check{&status};
    Bytes session = fromHex("0899A6647929A1B0");
    Exi_BinaryType sid{8, session.data()};
    Exi_ISO_MessageHeaderType header{};
    header.SessionID = &sid;
    Exi_ISO_BodyType body{&check, EXI_ISO_CABLE_CHECK_REQ_ID, 1};
    Exi_ISO_V2G_MessageType message{&header, &body};
    // The return value of send() is not checked because a response without a body has no response
    // code. The count of sent messages shows instead that exactly one answer went out.
    const size_t before = env.sent.size();
    send(encodeExi(EXI_ISO_V2G_MESSAGE_ID, &message));
    ASSERT_EQ(env.sent.size(), before + 1);
    EXPECT_EQ(findKey(last(), "BodyElement"), nullptr);
    EXPECT_TRUE(hasLog(env, "Unknown message - cannot reply"));
    EXPECT_TRUE(hasLog(env, "EXI message ID: 63"));
    EXPECT_TRUE(hasCall(env, "IndV2GSequenceError"));
    // State 0 is also what the entity reports after an aborted session: the sequence error has
    // ended this one.
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
}

TEST_F(Protocol, ResponseCodeParameterOnlyWhileARequestIsCurrent)
{
    // While the request is being served, the code's text is matched regardless of case:
    // "failed_sequenceerror" goes out as FAILED_SequenceError. The unknown name after it is
    // refused and leaves the code set before in place.
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
        entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        EXPECT_TRUE(entity.SCC_SetResponseCode(sid, "failed_sequenceerror", true));
        EXPECT_FALSE(entity.SCC_SetResponseCode(sid, "NoSuchCode", true));
    };
    runTo("ServiceDiscoveryReq");
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "FAILED_SequenceError");
    EXPECT_TRUE(hasLog(env, "Invalid enum value \"NoSuchCode\" for enum \"ISO ResponseCode\", value not set!"));
    // Cleared so that the next log check can be met only by the call made between messages. With
    // no request current there is no response type to look the text up in: even "OK" is refused,
    // the log names the plain "ResponseCode" enum, and the failure is reported to the application.
    env.logs.clear();
    EXPECT_FALSE(entity.SCC_SetResponseCode(kProtocolSession, "OK", true));
    EXPECT_TRUE(hasLog(env, "for enum \"ResponseCode\""));
    EXPECT_EQ(entity.reports.back(), "SCC_SetResponseCode");
}

TEST_F(Protocol, InvalidEnumTextIsLoggedBounded)
{
    runTo("ServiceDiscoveryReq");
    // The text is cut in the log line, not dropped: 500 characters go in, the complete line stays
    // below 110, and it still starts with the beginning of the text.
    const std::string longText(500, 'x');
    EXPECT_FALSE(entity.SCC_SetEVSENotification(kProtocolSession, longText.c_str(), true));
    ASSERT_FALSE(env.logs.empty());
    EXPECT_LT(env.logs.back().size(), 110u);
    EXPECT_EQ(env.logs.back().rfind("1 Invalid enum value \"xxx", 0), 0u);
}

TEST_F(Protocol, EnergyTransferModesAndDelete)
{
    runTo("ServiceDiscoveryReq");
    // The keyword that removes a mode is case-sensitive, unlike the mode names: "Delete" counts as
    // an unknown mode and is refused.
    EXPECT_FALSE(entity.SCC_SetChargingMode(kProtocolSession, "Delete", true));
    EXPECT_TRUE(entity.SCC_SetChargingMode(kProtocolSession, "delete", true));
    // The default handler would enable the mode again during the indication and hide the effect of
    // the deletion.
    env.on["IndServiceDiscovery"] = nullptr;
    // No mode left: the schema needs one, so the response cannot be encoded.
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "none");
    EXPECT_TRUE(hasLog(env, "Message creation failed"));
}

TEST_F(Protocol, EvseProcessingKeepsWaitingForCustomerOnlyInsideAnIndication)
{
    int inside = -1;
    // The same three flags give different results depending on when they are set: 2 goes out when
    // they are set inside the indication, 1 when they are set between messages. Both keep the
    // vehicle repeating its AuthorizationReq, which is why the same captured request can be sent
    // three times here.
    env.on["IndContractAuthentication"] = [&](uint64_t sid) {
        EXPECT_TRUE(entity.SCC_SetEVSEProcessing(sid, true, true, true));
        int v = -1;
        entity.GetParameter(sid, &v, 81, 0); // not readable: the value shows in the response
        inside = v;
    };
    runTo("AuthorizationReq");
    EXPECT_EQ(send(captured("AuthorizationReq")), "OK");
    EXPECT_EQ(*findKey(last(), "EVSEProcessing"), 2); // Ongoing_WaitingForCustomerInteraction
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForAuthorizationReq);
    // The failed read left v untouched at -1, so parameter 81 can be set but not read back.
    EXPECT_EQ(inside, -1);
    // Between messages the same call means Ongoing.
    EXPECT_TRUE(entity.SCC_SetEVSEProcessing(kProtocolSession, true, true, true));
    // Without the handler nothing overwrites the value set between the messages, so the next
    // response shows exactly that value.
    env.on["IndContractAuthentication"] = nullptr;
    EXPECT_EQ(send(captured("AuthorizationReq")), "OK");
    EXPECT_EQ(*findKey(last(), "EVSEProcessing"), 1);
    // With the first flag false the processing counts as finished, and the state moves on to
    // ChargeParameterDiscovery whatever the other two flags say.
    EXPECT_TRUE(entity.SCC_SetEVSEProcessing(kProtocolSession, false, true, true));
    EXPECT_EQ(send(captured("AuthorizationReq")), "OK");
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForChargeParameterDiscoveryReq);
}

// The getters work while their own request is being handled, so the handlers copy the values out
// and the checks follow after the replay.
TEST_F(Protocol, RequestParametersInsideTheirIndications)
{
    std::string evcc, ns;
    int service0 = 0, service1 = 0;
    double maxCurrent = 0, minCurrent = 0;
    env.on["IndSupportedAppProtocol"] = [&](uint64_t) {
        char text[128];
        EXPECT_TRUE(entity.SCC_GetSupportedAppProtocolReqNamespace(0, text, sizeof(text)));
        ns = text;
        // The namespace has 27 characters and needs 28 bytes with its terminator. A buffer that is
        // too small makes the getter fail.
        char small[8];
        EXPECT_FALSE(entity.SCC_GetSupportedAppProtocolReqNamespace(0, small, sizeof(small)));
        // Entries are counted from 0, so this is the second offer of the captured handshake. An
        // index past the end, such as 5 below, gives -1.
        EXPECT_EQ(entity.SCC_GetSupportedAppProtocolReqVersionNrMajor(1), 2);
        EXPECT_EQ(entity.SCC_GetSupportedAppProtocolReqSchemaID(1), 222);
        EXPECT_EQ(entity.SCC_GetSupportedAppProtocolReqPriority(5), -1);
    };
    env.on["IndSessionSetup"] = [&](uint64_t) {
        char text[32];
        EXPECT_TRUE(entity.SCC_GetSessionSetupReqEVID(text, sizeof(text)));
        evcc = text;
        entity.SCC_SetSessionId(kProtocolSession);
    };
    env.on["IndServicePaymentSelection"] = [&](uint64_t) {
        service0 = entity.SCC_GetServicePaymentSelectionReqServiceID(0);
        service1 = entity.SCC_GetServicePaymentSelectionReqServiceID(1);
    };
    env.on["IndChargeParameterDiscoveryAC"] = [&](uint64_t sid) {
        maxCurrent = entity.SCC_GetEVMaxCurrent();
        minCurrent = entity.SCC_GetEVMinCurrent();
        char mode[32];
        EXPECT_EQ(entity.SCC_GetChargingMode(mode, sizeof(mode)), 0);
        EXPECT_STREQ(mode, "AC_three_phase_core");
        entity.SCC_AddPMaxSchedule(sid, 1, 0, 3600, 11000);
    };
    runTo("PowerDeliveryReq");
    EXPECT_EQ(ns, kIso);
    // The six bytes of the EVCCID come back as one decimal number, most significant byte first: 64
    // 4D 70 01 02 C8 reads 110283754373832.
    EXPECT_EQ(evcc, std::to_string(0x644D700102C8ull));
    EXPECT_EQ(service0, 1);
    // The vehicle selected a single service, so the second index already gives -1.
    EXPECT_EQ(service1, -1);
    EXPECT_GT(maxCurrent, 0);
    EXPECT_GE(minCurrent, 0);
    EXPECT_EQ(std::count(entity.reports.begin(), entity.reports.end(), "SCC_GetEVMinCurrent"), 0);
    // Outside its indication: failure value, no report.
    const size_t reports = entity.reports.size();
    EXPECT_EQ(entity.SCC_GetEVMaxCurrent(), 0.0);
    EXPECT_EQ(entity.reports.size(), reports);
}

TEST_F(Protocol, ApplicationFunctionsBeforeTheFirstHandshake)
{
    // No handshake has created a protocol object yet. These three setters fail without a report,
    // which the check for an empty list further down confirms for them and for the two current
    // getters together.
    EXPECT_FALSE(entity.SCC_SetSessionId(1));
    EXPECT_FALSE(entity.SCC_SetSchemaToChoose(kIso, 2, 0));
    EXPECT_FALSE(entity.SCC_CertificateChainValidationResult(true));
    // A getter bound to a state fails silently outside it.
    EXPECT_EQ(entity.SCC_GetEVMaxCurrent(), 0.0);
    EXPECT_EQ(entity.SCC_GetEVMinCurrent(), 0.0);
    EXPECT_TRUE(entity.reports.empty());
    EXPECT_FALSE(entity.SCC_SetResponseCode(0, "OK", true));
    EXPECT_EQ(entity.SCC_GetSessionId(), 0u);
    // The profile getters have no state condition: their read fails and is reported.
    EXPECT_EQ(entity.SCC_GetChargingProfileStart(0), -1);
    EXPECT_EQ(entity.SCC_GetChargingProfileMaxPower(0), -1.0);
    EXPECT_EQ(entity.SCC_GetChargingProfileMaxNumberOfPhasesInUse(0), -1);
    EXPECT_EQ(entity.SCC_GetChargingProfileSAScheduleTupleID(0), -1);
    // The error code getter reports nothing.
    EXPECT_EQ(entity.SCC_GetEVErrorCode(nullptr, 0), -1);
    // Without a protocol object the session stop resets the SLAC handler, which always exists.
    EXPECT_TRUE(entity.StopSession(0, false));
    // The complete list in call order, so a report from any other call above would fail the test.
    // The session id getter reports itself without the SCC_ prefix.
    EXPECT_EQ(entity.reports,
              (std::vector<std::string>{"SCC_SetResponseCode", "GetSessionId", "SCC_GetChargingProfileStart",
                                        "SCC_GetChargingProfileMaxPower",
                                        "SCC_GetChargingProfileMaxNumberOfPhasesInUse",
                                        "SCC_GetChargingProfileSAScheduleTupleID"}));
    // The schema version belongs to the entity and can be set before any protocol object exists.
    // Parameter 74 is not one of the settable ones.
    EXPECT_TRUE(entity.SetV2gParameter(72, 2u));
    EXPECT_EQ(entity.GetSchemaVersionMajor(), 2u);
    EXPECT_FALSE(entity.SetV2gParameter(74, 2u));
}

TEST_F(Protocol, ConditionsOfTheSetters)
{
    runTo("ServiceDiscoveryReq");
    EXPECT_FALSE(entity.SCC_SetMeterID(kProtocolSession, "M1", true)); // not charging: silent
    EXPECT_TRUE(entity.reports.empty());
    // A wrong session id is refused with a report, while a call in the wrong state, as above,
    // fails silently. The same call with the right id then succeeds, so the id was the sole reason
    // for the refusal.
    EXPECT_FALSE(entity.SCC_SetSupportedPaymentOptions(kProtocolSession + 1, true, true));
    EXPECT_EQ(entity.reports.back(), "SCC_SetSupportedPaymentOptions");
    EXPECT_TRUE(entity.SCC_SetSupportedPaymentOptions(kProtocolSession, true, true));
}

TEST_F(Protocol, MeterIdLongerThanItsFieldIsRefused)
{
    // The limit is 32 characters: 33 are refused and logged, 32 are accepted and go out complete.
    // The reading has to be non-zero, because a reading of zero drops the whole MeterInfo and the
    // MeterID with it.
    env.on["IndChargingStatus"] = [this](uint64_t sid) {
        EXPECT_FALSE(entity.SCC_SetMeterID(sid, std::string(33, 'M').c_str(), true));
        EXPECT_TRUE(entity.SCC_SetMeterID(sid, std::string(32, 'M').c_str(), true));
        entity.SCC_SetMeterReading(sid, uint64_t(500), true);
    };
    runTo("ChargingStatusReq");
    EXPECT_EQ(send(captured("ChargingStatusReq")), "OK");
    const nlohmann::json response = last();
    const nlohmann::json* meter = findKey(response, "MeterID");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(meter->get<std::string>().size(), 32u);
    EXPECT_TRUE(hasLog(env, "MeterID longer than the schema allows"));
}

TEST_F(Protocol, ServiceScopeLongerThanItsFieldIsRefused)
{
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
        entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        EXPECT_TRUE(entity.SCC_SetServiceDiscoveryServiceScope(sid, std::string(64, 'S').c_str(), true));
        // One character over the limit of 64. The different letter shows afterwards which of the
        // two texts was sent.
        EXPECT_FALSE(entity.SCC_SetServiceDiscoveryServiceScope(sid, std::string(65, 'L').c_str(), true));
    };
    runTo("ServiceDiscoveryReq");
    // The scope set before stays, and the response still encodes.
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "OK");
    const nlohmann::json response = last();
    const nlohmann::json* scope = findKey(response, "ServiceScope");
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(scope->get<std::string>(), std::string(64, 'S'));
    EXPECT_TRUE(hasLog(env, "ServiceScope longer than the schema allows"));
}

// The fraction is cut off, not rounded: 1234.9 goes out as 1234. The setter accepts negative, NaN
// and zero readings as well, but the response then has no MeterInfo. The meter id is set in each
// round, so the reading alone decides whether the element appears.
TEST_F(Protocol, MeterReadingFromADouble)
{
    runTo("ChargingStatusReq");
    const struct
    {
        double reading;
        long long sent; // -1: no MeterInfo
    } cases[] = {{1234.9, 1234}, {-5.0, -1}, {std::nan(""), -1}, {0.0, -1}};
    for (const auto& c : cases) {
        env.on["IndChargingStatus"] = [this, &c](uint64_t sid) {
            entity.SCC_SetMeterID(sid, "M1", true);
            EXPECT_TRUE(entity.SCC_SetMeterReading(sid, c.reading, true));
        };
        EXPECT_EQ(send(captured("ChargingStatusReq")), "OK") << c.reading;
        const nlohmann::json response = last();
        const nlohmann::json* reading = findKey(response, "MeterReading");
        if (c.sent < 0) {
            EXPECT_EQ(findKey(response, "MeterInfo"), nullptr) << c.reading;
        } else {
            ASSERT_NE(reading, nullptr) << c.reading;
            EXPECT_EQ(reading->get<long long>(), c.sent);
        }
    }
}

// The number is compared with zero, not converted to an integer first: 0.5 and -0.25 would both
// become 0 that way, but they count as set. NaN is unequal to zero and so counts as set too.
TEST_F(Protocol, FlagFromADoubleIsItsValueAgainstZero)
{
    runTo("ChargingStatusReq");
    const struct
    {
        double value;
        int rcd;
    } cases[] = {{0.0, 0}, {0.5, 1}, {-0.25, 1}, {std::nan(""), 1}, {2.0, 1}};
    for (const auto& c : cases) {
        env.on["IndChargingStatus"] = [this, &c](uint64_t sid) {
            EXPECT_TRUE(entity.SetParameter(sid, 43, c.value, true)) << c.value;
        };
        EXPECT_EQ(send(captured("ChargingStatusReq")), "OK") << c.value;
        const nlohmann::json response = last();
        const nlohmann::json* rcd = findKey(response, "RCD");
        ASSERT_NE(rcd, nullptr) << c.value;
        // Comparing the dumped text also demands a JSON boolean; a number 1 or 0 would not pass.
        EXPECT_EQ(rcd->dump(), c.rcd ? "true" : "false") << c.value;
    }
}

// No handler sets a reading here, so it keeps its initial zero and the element is left out.
TEST_F(Protocol, MeterReadingZeroSendsNoMeterInfo)
{
    runTo("ChargingStatusReq");
    EXPECT_EQ(send(captured("ChargingStatusReq")), "OK");
    EXPECT_EQ(findKey(last(), "MeterInfo"), nullptr);
}

// A schedule list holds at most three tuples, while a tuple that already exists still takes
// entries after the third one was created. A refused call leaves the earlier entries alone, so the
// response is still sent.
TEST_F(Protocol, ScheduleTableLimits)
{
    env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 1, 0, 100, 1000));
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 2, 0, 100, 1000));
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 3, 0, 100, 1000));
        EXPECT_FALSE(entity.SCC_AddPMaxSchedule(sid, 4, 0, 100, 1000)); // a fourth tuple
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 1, 50, -7, 2000));   // existing tuple
        // ISO 15118 carries a power as a 16-bit number with a power of ten up to 3, hence the
        // limits -32768 * 1000 and 32767 * 1000. This value is one above the upper limit; the one
        // below is exactly the lower limit and is accepted.
        EXPECT_FALSE(entity.SCC_AddPMaxSchedule(sid, 1, 0, 100, 32767001));
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 1, 10, 100, -32768000));
    };
    runTo("ChargeParameterDiscoveryReq");
    EXPECT_EQ(send(captured("ChargeParameterDiscoveryReq")), "OK");
    EXPECT_TRUE(hasLog(env, "1 Error: Absolute value of PMax too big. For ISO it must be in range of "
                            "-32768000...+32767000, current value 32767001"));
    const nlohmann::json response = last();
    const std::string text = response.dump();
    // Three tuples; tuple 1 ordered by start (0, 10, 50), the last without duration.
    EXPECT_EQ(findKey(response, "SAScheduleList") != nullptr, true);
    EXPECT_NE(text.find("\"SAScheduleTupleID\":3"), std::string::npos);
    EXPECT_EQ(text.find("\"SAScheduleTupleID\":4"), std::string::npos);
    // The entry starting at 10 was added after the one starting at 50 but is sent before it:
    // entries are sorted by start, not by the order of the calls.
    EXPECT_LT(text.find("\"start\":10"), text.find("\"start\":50"));
}

// The vehicle's limit from its request and the expected answers of three SCC_AddPMaxSchedule
// calls, in call order.
struct EntryLimitCase
{
    int maxEntries; // the EV's MaxEntriesSAScheduleTuple
    std::vector<bool> accepted; // of three entries for tuple 1, starts 0, 100, 200
};

class EvThatLimitsEntriesPerTuple : public Protocol, public ::testing::WithParamInterface<EntryLimitCase>
{
};

TEST_P(EvThatLimitsEntriesPerTuple, FurtherEntriesAreRefused)
{
    const EntryLimitCase c = GetParam();
    std::vector<bool> accepted;
    env.on["IndChargeParameterDiscoveryAC"] = [this, &accepted](uint64_t sid) {
        for (uint32_t start : {0u, 100u, 200u})
            accepted.push_back(entity.SCC_AddPMaxSchedule(sid, 1, start, 100, 1000));
    };
    runTo("ChargeParameterDiscoveryReq");
    const Bytes request = changed(captured("ChargeParameterDiscoveryReq"), "RequestedEnergyTransferMode", 1);
    auto document = norrow::json::decode(EXI_SCHEMA_SET_ISO, request).document;
    // The limit is written by its full path because operator[] creates a missing key, whereas
    // changed() can only alter a field that the captured request already has.
    auto& body = document["value"]["Body"]["BodyElement"]["ChargeParameterDiscoveryReq"];
    body["MaxEntriesSAScheduleTuple"] = c.maxEntries;
    const auto encoded = norrow::json::encode(document);
    ASSERT_EQ(encoded.status, 0) << encoded.error;
    EXPECT_EQ(send(encoded.bytes), "OK");
    EXPECT_EQ(accepted, c.accepted);
    // A new tuple always takes its first entry, so the schedule goes out.
    EXPECT_NE(findKey(last(), "SAScheduleList"), nullptr);
}

// With a limit of 2 the entries at 0 and 100 fit and the one at 200 is refused. Even a limit of 0
// lets the first entry in, as a tuple without entries would be of no use in the schedule.
INSTANTIATE_TEST_SUITE_P(Table, EvThatLimitsEntriesPerTuple,
                         ::testing::Values(EntryLimitCase{2, {true, true, false}},
                                           EntryLimitCase{0, {true, false, false}}));

TEST_F(Protocol, ServiceDetailOfTheChargeServiceAndOfACustomService)
{
    runTo("PaymentServiceSelectionReq");
    // Service 1, the charge service, has no details to ask for. The refusal leaves the state as it
    // was, so another ServiceDetailReq can follow in the same session.
    EXPECT_EQ(send(serviceDetail(1)), "FAILED_ServiceIDInvalid");
    EXPECT_TRUE(hasLog(env, "Service not found"));
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForPaymentServiceSelectionReq);

    // Fetched after the replay, because the handshake has to come first for a protocol object to
    // exist. A service must be added before its parameter set, and the set before its parameters.
    VSCCProtocol& p = *entity.Protocol();
    EXPECT_FALSE(p.SetServiceListService(4, true, false, "Four", ""));
    EXPECT_TRUE(p.SetServiceListService(20, true, false, "Parking", "lot"));
    EXPECT_TRUE(p.SetServiceListParameterSet(20, 7, true));
    // A name of nine characters is refused; the shorter names that follow are accepted into the
    // same set.
    EXPECT_FALSE(p.SetServiceListParameterSetParameter(20, 7, "ninechars", true, "intValue", 1, nullptr));
    EXPECT_TRUE(p.SetServiceListParameterSetParameter(20, 7, "Level", true, "intValue", 3, nullptr));
    EXPECT_TRUE(p.SetServiceListParameterSetParameter(20, 7, "Name", true, "stringValue", 0, "North"));
    EXPECT_EQ(send(serviceDetail(20)), "OK");
    const std::string text = last().dump();
    EXPECT_NE(text.find("\"ParameterSetID\":7"), std::string::npos) << text;
    EXPECT_NE(text.find("North"), std::string::npos);
    EXPECT_NE(text.find("Level"), std::string::npos);
}

TEST_F(Protocol, ContractWhileOnlyExternalPaymentIsOffered)
{
    runTo("PaymentServiceSelectionReq");
    // Payment option 0 is Contract, while the service discovery offered just ExternalPayment,
    // option 1.
    EXPECT_EQ(send(changed(captured("PaymentServiceSelectionReq"), "SelectedPaymentOption", 0)),
              "FAILED_PaymentSelectionInvalid");
    EXPECT_TRUE(hasLog(env, "Selected payment option not found in service list"));
}

TEST_F(Protocol, DelayedResponseIsSentWhenTriggered)
{
    // The delay is asked for while the request is being handled. The response is prepared but held
    // back, so send() sees none and the count of sent messages does not change.
    env.on["IndContractAuthentication"] = [this](uint64_t) { entity.DelayNextMessage(); };
    runTo("AuthorizationReq");
    const size_t before = env.sent.size();
    EXPECT_EQ(send(captured("AuthorizationReq")), "none");
    EXPECT_EQ(env.sent.size(), before);
    {
        // The trigger comes from outside any indication, so the entity's lock is taken for it, as
        // it is for the direct Receive call in the test of the message size. The block releases it
        // before the checks.
        VV2GTPLock lock(entity);
        entity.TriggerDelayedMessage();
    }
    ASSERT_EQ(env.sent.size(), before + 1);
    EXPECT_EQ(responseCode(last()), "OK");
    EXPECT_EQ(entity.SCC_GetProtocolState(), WaitForChargeParameterDiscoveryReq);
}

TEST_F(Protocol, AbortWhileBusyEndsAfterTheRequestWithoutResponse)
{
    // StopSession is called from within the handling of a request. It returns true at once, but
    // the session ends when that handling is over, and the response to the request is dropped.
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
        entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true);
        EXPECT_TRUE(entity.StopSession(sid, true));
    };
    runTo("ServiceDiscoveryReq");
    // Cleared so that the IndProtocolFinished found below can only come from this abort.
    env.calls.clear();
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "none");
    EXPECT_TRUE(hasCall(env, "IndProtocolFinished"));
    EXPECT_EQ(entity.SCC_GetProtocolState(), 0);
    // Not busy: at once.
    runTo("SessionSetupReq");
    env.calls.clear();
    EXPECT_TRUE(entity.StopSession(kProtocolSession, false));
    EXPECT_TRUE(hasCall(env, "IndProtocolFinished"));
}

TEST_F(Protocol, SequenceErrorCodeKeepsServiceDiscoveryWithinTheSchema)
{
    // This handler enables no mode and switches off both payment options, yet the schema needs at
    // least one entry in each list. With the sequence error code the response fills them in
    // itself, mode 0 and payment option 1, instead of failing to encode as it does with the code
    // OK.
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) {
        entity.SCC_SetResponseCode(sid, "FAILED_SequenceError", true);
        entity.SCC_SetSupportedPaymentOptions(sid, false, false);
    };
    runTo("ServiceDiscoveryReq");
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "FAILED_SequenceError");
    const std::string text = last().dump();
    EXPECT_NE(text.find("\"EnergyTransferMode\":[0]"), std::string::npos) << text;
    EXPECT_NE(text.find("\"PaymentOption\":[1]"), std::string::npos) << text;
}

TEST_F(Protocol, TimeStampOnlyWithASynchronizedClock)
{
    // Both rounds use the same entity. Stopping the session at the end of each one lets the next
    // start with a handshake of its own.
    for (int sync : {1, 0}) {
        env.timeSync = sync;
        EXPECT_EQ(send(captured("supportedAppProtocolReq")), "OK_SuccessfulNegotiation");
        EXPECT_EQ(send(captured("SessionSetupReq")).rfind("OK", 0), 0u);
        const nlohmann::json response = last();
        EXPECT_EQ(findKey(response, "EVSETimeStamp") != nullptr, sync == 1) << response.dump();
        EXPECT_TRUE(entity.StopSession(kProtocolSession, false));
    }
}

TEST_F(Protocol, ResponseAbove5112BytesFailsTheReceive)
{
    // A sales tariff of the schema's 1024 entries makes ChargeParameterDiscoveryRes too big.
    std::vector<Exi_ISO_RelativeTimeIntervalType> intervals(1024);
    std::vector<Exi_ISO_SalesTariffEntryType> entries(1024);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Large numbers are chosen to make the message long: EXI writes seven bits of an unsigned
        // integer per byte, so 99999 takes three. The durations alone give 1024 * 3 = 3072 bytes
        // and the starts, from the second entry on, at least 1023 * 3 = 3069 more, well above
        // 5112. The largest start, 102300000, still fits into 32 bits.
        intervals[i] = Exi_ISO_RelativeTimeIntervalType{uint32_t(i * 100000), 99999, 1};
        entries[i].TimeInterval = &intervals[i];
        entries[i].TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
        entries[i].EPriceLevel = uint8_t(i);
        entries[i].EPriceLevelFlag = 1;
        // The entries are linked by pointer and the last one ends the list. Both vectors have
        // their final size from the start, so the addresses stay valid until the test ends.
        entries[i].NextSalesTariffEntryPtr = i + 1 < entries.size() ? &entries[i + 1] : nullptr;
    }
    Exi_ISO_SalesTariffType tariff{};
    tariff.SalesTariffID = 1;
    tariff.SalesTariffEntry = entries.data();
    env.on["IndChargeParameterDiscoveryAC"] = [&](uint64_t sid) {
        entity.SCC_AddPMaxSchedule(sid, 1, 0, 3600, 11000);
        EXPECT_TRUE(entity.SCC_AddSalesTariff(sid, 1, &tariff));
    };
    runTo("ChargeParameterDiscoveryReq");
    const VV2GRawMessage m = raw(frame(captured("ChargeParameterDiscoveryReq")));
    const size_t before = env.sent.size();
    // Receive is called directly, and therefore under the lock, because its return value is what
    // matters: send() would only tell that there was no response.
    VV2GTPLock lock(entity);
    EXPECT_FALSE(entity.Receive(&m, ReceiveSocketV2GTP));
    EXPECT_EQ(env.sent.size(), before);
    EXPECT_TRUE(hasLog(env, "1 Message too big to be sent, length"));
}

struct ModeCase
{
    int requested; // RequestedEnergyTransferMode
    const char* code;
    bool unknownLogged;
};

class ChargingModeCheck : public Protocol, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(ChargingModeCheck, RequestedModeMustBeEnabled)
{
    const ModeCase c = GetParam();
    runTo("ChargeParameterDiscoveryReq"); // only the three-phase mode is enabled
    EXPECT_EQ(send(changed(captured("ChargeParameterDiscoveryReq"), "RequestedEnergyTransferMode", c.requested)),
              c.code);
    EXPECT_EQ(hasLog(env, "1 Unknown energy transfer type"), c.unknownLogged);
}

// Mode 0 is an AC mode that was not enabled, so it is refused without a log entry. Mode 2 is a DC
// mode and is logged as unknown as well, though the vehicle gets the same code for both.
INSTANTIATE_TEST_SUITE_P(Table, ChargingModeCheck,
                         ::testing::Values(ModeCase{1, "OK", false},
                                           ModeCase{0, "FAILED_WrongEnergyTransferMode", false},
                                           ModeCase{2, "FAILED_WrongEnergyTransferMode", true}));

TEST_F(Protocol, ClearedParameterSetSendsNoParameters)
{
    runTo("PaymentServiceSelectionReq");
    VSCCProtocol& p = *entity.Protocol();
    ASSERT_TRUE(p.SetServiceListService(20, true, false, "Parking", "lot"));
    ASSERT_TRUE(p.SetServiceListParameterSet(20, 7, true));
    ASSERT_TRUE(p.SetServiceListParameterSetParameter(20, 7, "Level", true, "intValue", 3, nullptr));
    EXPECT_FALSE(p.ClearServiceListParameterSetParameters(4, 1)); // predefined services are refused
    EXPECT_FALSE(p.ClearServiceListParameterSetParameters(20, 8)); // no such set, none created
    EXPECT_TRUE(p.ClearServiceListParameterSetParameters(20, 7));
    // Clearing removes the parameters but neither the set nor the service: the request for service
    // 20 is still answered with OK.
    EXPECT_EQ(send(serviceDetail(20)), "OK");
    EXPECT_EQ(last().dump().find("Level"), std::string::npos) << last().dump();
}

TEST_F(Protocol, LoadConfigWritesTheDefaultsAgain)
{
    runTo("ServiceDiscoveryReq");
    VSCCProtocol& p = *entity.Protocol();
    ASSERT_TRUE(p.SetServiceListService(20, true, false, "Parking", "lot"));
    p.SetSupportedPaymentOptions(false, true);
    // Discards what was configured at run time. The two changes above are each checked below: the
    // service by trying to add a set to it, the payment options by the list in the next response.
    p.LoadConfig();
    EXPECT_FALSE(p.SetServiceListParameterSet(20, 1, true)); // the custom service is gone
    env.on["IndServiceDiscovery"] = [this](uint64_t sid) { entity.SCC_SetChargingMode(sid, "AC_three_phase_core", true); };
    EXPECT_EQ(send(captured("ServiceDiscoveryReq")), "OK");
    const std::string text = last().dump();
    EXPECT_NE(text.find("\"PaymentOption\":[1]"), std::string::npos) << text; // ExternalPayment only
}

TEST_F(Protocol, TimeoutEventEndsTheSessionTimerEventsDoNothing)
{
    runTo("ServiceDiscoveryReq");
    VSCCProtocol& p = *entity.Protocol();
    // No timer event may end the session; the check comes before the timeout because calls are
    // recorded for the whole test and could not be told apart afterwards.
    p.OnTimerEvent(3);
    EXPECT_FALSE(hasCall(env, "IndProtocolFinished"));
    p.OnTimeoutEvent();
    EXPECT_TRUE(hasCall(env, "IndProtocolFinished"));
}

TEST(V2gParameter, OnlyTheUnsignedSchemaVersionsAreSet)
{
    SessionEnvironment env;
    VV2GTPEntity entity{&env, AF_INET6, "fe80::1", EvseIdType{}, {0, 1, 2, 3, 4, 5}};
    // Both versions start at 0, so any refused call that had still stored its value would show
    // here.
    const auto unchanged = [&] { return entity.GetSchemaVersionMajor() == 0 && entity.GetSchemaVersionMinor() == 0; };
    struct Case
    {
        const char* form;
        std::function<bool()> call;
    };
    // The type of the argument selects the overload: 2, 2ll, 2ull, 2.0 and "2" each reach a
    // different one, and each refuses. The getter cases return true if the call succeeded or if it
    // touched the variable, so a false result proves both that it failed and that the 7 is still
    // there.
    const Case refused[] = {
        {"int 72", [&] { return entity.SetV2gParameter(72, 2); }},
        {"long long 72", [&] { return entity.SetV2gParameter(72, 2ll); }},
        {"unsigned long long 73", [&] { return entity.SetV2gParameter(73, 2ull); }},
        {"double 72", [&] { return entity.SetV2gParameter(72, 2.0); }},
        {"text 72", [&] { return entity.SetV2gParameter(72, "2"); }},
        {"unsigned 74", [&] { return entity.SetV2gParameter(74, 2u); }},
        {"get int 72", [&] { int v = 7; return entity.GetV2gParameter(72, &v) || v != 7; }},
        {"get unsigned 72", [&] { unsigned v = 7; return entity.GetV2gParameter(72, &v) || v != 7; }},
        {"get long long 73", [&] { long long v = 7; return entity.GetV2gParameter(73, &v) || v != 7; }},
        {"get unsigned long long 73", [&] { unsigned long long v = 7; return entity.GetV2gParameter(73, &v) || v != 7; }},
        {"get double 72", [&] { double v = 7; return entity.GetV2gParameter(72, &v) || v != 7; }},
        {"get text 9", [&] { char t[8] = "x"; return entity.GetV2gParameter(9, t, sizeof t) || t[0] != 'x'; }},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(c.call()) << c.form;
        EXPECT_TRUE(unchanged()) << c.form;
    }
    // The same numbers as above, now as unsigned int, the one form that stores them.
    EXPECT_TRUE(entity.SetV2gParameter(72, 2u));
    EXPECT_TRUE(entity.SetV2gParameter(73, 1u));
    EXPECT_EQ(entity.GetSchemaVersionMajor(), 2u);
    EXPECT_EQ(entity.GetSchemaVersionMinor(), 1u);
}

TEST(ToString, DigitsCopiesAndTheFailureOfANullText)
{
    EXPECT_EQ(ToString(uint64_t(0)), "0");
    // The largest 64-bit value, 20 digits, which a signed conversion would turn into -1.
    EXPECT_EQ(ToString(uint64_t(18446744073709551615ull)), "18446744073709551615");
    EXPECT_EQ(ToString("SccMeter"), "SccMeter");
    EXPECT_EQ(ToString(""), "");
    // Caught as std::runtime_error and then cast, which shows both that BadConversion derives from
    // it and that it is the type thrown. The handler also gives access to the text of the
    // exception.
    try {
        ToString(static_cast<const char*>(nullptr));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(dynamic_cast<const BadConversion*>(&e), nullptr);
        EXPECT_STREQ(e.what(), "ToString(const char*)");
    }
}

// Tuples go out by ascending id whatever the order the application added them in.
class TupleOrder : public Protocol, public ::testing::WithParamInterface<std::vector<int>>
{
};

TEST_P(TupleOrder, AscendingIdsWithTheirOwnEntries)
{
    env.on["IndChargeParameterDiscoveryAC"] = [this](uint64_t sid) {
        // Each tuple gets its own power, id * 1000, so 9000 for tuple 9.
        for (int id : GetParam())
            EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, uint8_t(id), 0, 100, id * 1000.0));
        EXPECT_TRUE(entity.SCC_AddPMaxSchedule(sid, 9, 60, 100, 9500)); // the second entry of tuple 9
    };
    runTo("ChargeParameterDiscoveryReq");
    EXPECT_EQ(send(captured("ChargeParameterDiscoveryReq")), "OK");
    const std::string text = last().dump();
    // Checking at9 alone for npos is enough: npos is the largest value, so a missing tuple 2 or 5
    // would fail one of the comparisons that follow.
    const size_t at2 = text.find("\"SAScheduleTupleID\":2"), at5 = text.find("\"SAScheduleTupleID\":5"),
                 at9 = text.find("\"SAScheduleTupleID\":9");
    ASSERT_NE(at9, std::string::npos) << text;
    EXPECT_LT(at2, at5);
    EXPECT_LT(at5, at9);
    // Tuple 9 holds its second entry (a tuple's keys are written in name order: the schedule
    // before the id).
    const size_t at60 = text.find("\"start\":60");
    EXPECT_LT(at5, at60);
    EXPECT_LT(at60, at9);
}

// Ids already in order, in reverse, and two mixed orders: in {5, 9, 2} the last tuple has to go to
// the front, in {9, 2, 5} between the other two.
INSTANTIATE_TEST_SUITE_P(Table, TupleOrder,
                         ::testing::Values(std::vector<int>{2, 5, 9}, std::vector<int>{9, 5, 2},
                                           std::vector<int>{5, 9, 2}, std::vector<int>{9, 2, 5}));
