// The EXI adapter over the captured sessions, and the indications a recording application
// sees for each request.

#include "HalvardTest.h"

#include "halvard/SCCExi.h"
#include "halvard/VSCCMessageIndicationHelper.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <regex>
#include <sstream>

using namespace halvardtest;

// Counts every allocation of the process while switched on.
namespace {
std::atomic<bool> g_counting{false};
std::atomic<int> g_allocations{0};
} // namespace

void* operator new(size_t size)
{
    if (g_counting)
        ++g_allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, size_t) noexcept
{
    std::free(p);
}

namespace {

std::string field(const std::string& xml, const std::string& name)
{
    std::smatch m;
    return std::regex_search(xml, m, std::regex("<ns\\d:" + name + ">([^<]*)</ns\\d:" + name + ">")) ? m[1].str()
                                                                                                       : "";
}

size_t count(const std::string& xml, const std::string& name)
{
    const std::regex open("<(ns\\d:)?" + name + "[ >]");
    return size_t(std::distance(std::sregex_iterator(xml.begin(), xml.end(), open), std::sregex_iterator()));
}

std::string number(double value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

// What a recording application should see for a request, read from the vector's XML.
std::string expectedCall(const std::string& message, const std::string& xml)
{
    const std::string sid = field(xml, "SessionID");
    if (message == "supportedAppProtocolReq")
        return "IndSupportedAppProtocol(" + std::to_string(count(xml, "AppProtocol")) + ")";
    if (message == "SessionSetupReq")
        return "IndSessionSetup(" + sid + ", " + std::to_string(std::stoull(field(xml, "EVCCID"), nullptr, 16)) + ")";
    if (message == "ServiceDiscoveryReq")
        return "IndServiceDiscovery(" + sid + ", " + std::to_string(count(xml, "ServiceScope")) + ", " +
               std::to_string(count(xml, "ServiceCategory")) + ")";
    if (message == "ServiceDetailReq")
        return "IndServiceDetail(" + sid + ", " + field(xml, "ServiceID") + ")";
    if (message == "PaymentServiceSelectionReq")
        return "IndServicePaymentSelection(" + sid + ", \"" + field(xml, "SelectedPaymentOption") + "\", " +
               std::to_string(count(xml, "SelectedService")) + ")";
    if (message == "PaymentDetailsReq")
        return "IndPaymentDetails(" + sid + ", " + field(xml, "eMAID") + ")";
    if (message == "AuthorizationReq")
        return "IndContractAuthentication(" + sid + ", " + std::to_string(count(xml, "Signature")) + ")";
    if (message == "ChargeParameterDiscoveryReq") {
        const std::string amount = xml.substr(xml.find("EAmount>"));
        const double value = std::stod(field(amount, "Value")) * std::pow(10.0, std::stoi(field(amount, "Multiplier")));
        const std::string departure = field(xml, "DepartureTime");
        return "IndChargeParameterDiscoveryAC(" + sid + ", " + number(value) + ", " +
               (departure.empty() ? "0" : departure) + ", " + (field(amount, "Unit") == "Wh" ? "6" : "?") + ")";
    }
    if (message == "PowerDeliveryReq") {
        const std::string progress = field(xml, "ChargeProgress");
        return "IndPowerDeliveryAC(" + sid + ", " + std::to_string(count(xml, "ProfileEntry")) + ", " +
               (progress == "Start" ? "0" : progress == "Stop" ? "1" : "2") + ", " + field(xml, "SAScheduleTupleID") +
               ")";
    }
    if (message == "ChargingStatusReq")
        return "IndChargingStatus(" + sid + ")";
    if (message == "SessionStopReq")
        return "IndSessionStop(" + sid + ")";
    return "";
}

TEST(HalvardAdapter, CapturedSessionsRoundTripAndIndicate)
{
    ASSERT_TRUE(vectors().is_object()) << "reference vectors missing";
    SCCEXIReader reader;
    SCCEXIWriter writer;
    RecordingEnvironment app;
    int requests = 0;
    for (const auto& v : vectors()["vectors"]) {
        const std::string id = v["id"], message = v["message"], xml = v["xml"];
        Bytes stream = fromHex(v["exi_hex"]);
        SCCExiElement element;
        ASSERT_TRUE(reader.Read(element, stream.data(), uint16_t(stream.size()), V2GVersion::ISO)) << id;
        const bool handshake = message.rfind("supportedAppProtocol", 0) == 0;
        EXPECT_EQ(element.rootElementId,
                  handshake ? (message == "supportedAppProtocolReq" ? 252 : 253) : EXI_ISO_V2G_MESSAGE_ID)
            << id;
        EXPECT_GT(element.storageUsed, 0u) << id;

        app.clear();
        VSCCMessageIndicationHelper::IndicateRequestMessage(app, element, V2GVersion::ISO,
                                                            VSCCMessageIndicationHelper::FromMessage);
        const bool request = v["direction"] == "EV->EVSE";
        if (request) {
            ++requests;
            ASSERT_EQ(app.calls.size(), 1u) << id;
            EXPECT_EQ(app.calls[0], expectedCall(message, xml)) << id;
        } else {
            EXPECT_TRUE(app.calls.empty()) << id << ": responses are not indicated";
        }

        Bytes out(4096);
        uint16_t written = 0;
        ASSERT_TRUE(writer.Write(element, out.data(), uint16_t(out.size()), written, V2GVersion::ISO)) << id;
        out.resize(written);
        EXPECT_EQ(toHex(out), toHex(stream)) << id;
    }
    EXPECT_GE(requests, 12);
}

TEST(HalvardAdapter, VersionDecidesTheIsoSchema)
{
    const Bytes handshake = fromHex(vector("ISO-2_AC_DS5366#65")["exi_hex"]);
    const Bytes setup = fromHex(vector("ISO-2_AC_DS5366#69")["exi_hex"]);
    ASSERT_FALSE(handshake.empty());
    struct Case
    {
        const char* name;
        Bytes stream;
        V2GVersion version;
        bool ok;
        EXIParserError error;
    };
    const Case cases[] = {
        {"handshake before any version", handshake, V2GVersion::NONE, true, EXI_PARSER_NO_ERROR},
        {"handshake under another version", handshake, V2GVersion{0, 3, 0}, true, EXI_PARSER_NO_ERROR},
        {"ISO message before the handshake", setup, V2GVersion::NONE, false, EXI_PARSER_NO_SCHEMA},
        {"ISO message under ISO", setup, V2GVersion::ISO, true, EXI_PARSER_NO_ERROR},
        {"ISO message under a higher minor", setup, V2GVersion{0, 2, 1}, true, EXI_PARSER_NO_ERROR},
        {"ISO message under the custom namespace", setup, V2GVersion::CUSTOM, true, EXI_PARSER_NO_ERROR},
        {"ISO message under another major", setup, V2GVersion{0, 3, 0}, false, EXI_PARSER_NO_SCHEMA},
        {"garbage", fromHex("80FFFFFFFF00"), V2GVersion::ISO, false, EXI_PARSER_DECODING},
        {"not EXI at all", bytesOf("GET / HTTP/1.1"), V2GVersion::ISO, false, EXI_PARSER_DECODING},
        {"empty", {}, V2GVersion::ISO, false, EXI_PARSER_WORKSPACE},
    };
    for (const Case& c : cases) {
        SCCEXIReader reader;
        SCCExiElement element;
        Bytes stream = c.stream;
        EXPECT_EQ(reader.Read(element, stream.data(), uint16_t(stream.size()), c.version), c.ok) << c.name;
        EXPECT_EQ(reader.GetLastError(), c.error) << c.name;
        if (!c.ok) {
            // The reader takes the next message as if nothing had happened.
            Bytes next = setup;
            EXPECT_TRUE(reader.Read(element, next.data(), uint16_t(next.size()), V2GVersion::ISO)) << c.name;
            EXPECT_EQ(element.rootElementId, EXI_ISO_V2G_MESSAGE_ID) << c.name;
        }
    }
    SCCEXIReader reader;
    SCCExiElement element;
    Bytes stream = setup;
    EXPECT_FALSE(reader.Read(element, stream.data(), uint16_t(stream.size()), V2GVersion::NONE));
    EXPECT_STREQ(reader.GetErrorText(), "Error schema is unknown or not set");
    reader.ClearError();
    EXPECT_EQ(reader.GetLastError(), EXI_PARSER_NO_ERROR);
    EXPECT_STREQ(reader.GetMessageText(), "");
    Bytes garbage = fromHex("80FFFFFFFF00");
    EXPECT_FALSE(reader.Read(element, garbage.data(), uint16_t(garbage.size()), V2GVersion::ISO));
    EXPECT_STREQ(reader.GetErrorText(), "Error during message decoding");
}

TEST(HalvardAdapter, ErrorTextsAndVersions)
{
    const std::pair<uint32_t, const char*> texts[] = {
        {0, ""},
        {1, "Type conversion error"},
        {2, ""},
        {3, "Error during message encoding"},
        {4, "Error during message decoding"},
        {5, "Error during stream finalization"},
        {6, "Unknown root element ID in workspace"},
        {7, "Error while initializing workspace"},
        {8, "Error schema is unknown or not set"},
        {9, ""},
    };
    for (const auto& [error, text] : texts)
        EXPECT_STREQ(ParserErrorToString(EXIParserError(error)), text) << error;

    EXPECT_EQ(V2GVersion::ISO.Compare(V2GVersion::ISO), 0);
    EXPECT_EQ(V2GVersion::ISO.Compare(V2GVersion{0, 2, 3}), 1);
    EXPECT_EQ(V2GVersion::ISO.Compare(V2GVersion{0, 3, 0}), 2);
    EXPECT_EQ(V2GVersion::ISO.Compare(V2GVersion::CUSTOM), 2);
    EXPECT_EQ((V2GVersion{0, 2, 3}.Compare(V2GVersion::ISO)), 2);
    EXPECT_EQ(V2GVersion::KindOfNamespace("urn:iso:15118:2:2013:MsgDef", 27), V2GVersion::Iso);
    EXPECT_EQ(V2GVersion::KindOfNamespace("custom:namespace:2014", 21), V2GVersion::Custom);
    EXPECT_EQ(V2GVersion::KindOfNamespace("urn:iso:15118:2:2010:MsgDef", 27), V2GVersion::None);
    EXPECT_EQ(V2GVersion::KindOfNamespace("urn:iso:15118:2:2013:MsgDe", 26), V2GVersion::None);
}

// Requests built as records, for what the captures do not hold.
struct Request
{
    explicit Request(uint16_t bodyId, void* record)
    {
        header.SessionID = &sessionId;
        body.BodyElement = record;
        body.BodyElementElementId = bodyId;
        body.BodyElementFlag = 1;
        element.rootElementId = EXI_ISO_V2G_MESSAGE_ID;
        element.record = &message;
    }
    Bytes session = fromHex("0102030405060708");
    Exi_BinaryType sessionId{8, session.data()};
    Exi_XMLSIG_SignatureType signature{};
    Exi_ISO_MessageHeaderType header{};
    Exi_ISO_BodyType body{};
    Exi_ISO_V2G_MessageType message{&header, &body};
    SCCExiElement element;
};

TEST(HalvardAdapter, IndicationsTable)
{
    Bytes evcc = fromHex("000000000100");
    Exi_ISO_SessionSetupReqType setup{};
    Exi_BinaryType evccId{6, evcc.data()};
    setup.EVCCID = &evccId;

    Exi_ISO_PhysicalValueType amount{1, 6, 2000};
    Exi_ISO_PhysicalValueType voltage{0, 4, 230}, current{0, 3, 16};
    Exi_ISO_AC_EVChargeParameterType ac{};
    ac.EAmount = &amount;
    ac.EVMaxVoltage = &voltage;
    ac.EVMaxCurrent = &current;
    ac.EVMinCurrent = &current;
    Exi_ISO_ChargeParameterDiscoveryReqType acDiscovery{};
    acDiscovery.EVChargeParameter = &ac;
    acDiscovery.EVChargeParameterElementId = EXI_ISO_AC_EV_CHARGE_PARAMETER_ID;

    Exi_ISO_DC_EVStatusType dcStatus{1, 0, 55};
    Exi_ISO_PhysicalValueType capacity{3, 6, 60}, energy{2, 6, 150};
    Exi_ISO_DC_EVChargeParameterType dc{};
    dc.DC_EVStatus = &dcStatus;
    dc.EVMaximumCurrentLimit = dc.EVMaximumVoltageLimit = &current;
    dc.EVEnergyCapacity = &capacity;
    dc.EVEnergyCapacityFlag = 1;
    dc.EVEnergyRequest = &energy;
    dc.DepartureTime = 3600;
    dc.DepartureTimeFlag = 1;
    Exi_ISO_ChargeParameterDiscoveryReqType dcDiscovery{};
    dcDiscovery.EVChargeParameter = &dc;
    dcDiscovery.EVChargeParameterElementId = EXI_ISO_DC_EV_CHARGE_PARAMETER_ID;
    Exi_ISO_ChargeParameterDiscoveryReqType noParameter{};

    Exi_ISO_MeteringReceiptReqType receipt{};
    Exi_ISO_DC_EVPowerDeliveryParameterType dcDelivery{&dcStatus, 0, 0, 0};
    Exi_ISO_PowerDeliveryReqType dcPower{};
    dcPower.EVPowerDeliveryParameter = &dcDelivery;
    dcPower.EVPowerDeliveryParameterElementId = EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID;
    dcPower.EVPowerDeliveryParameterFlag = 1;

    Exi_ISO_ProfileEntryType entries[3] = {};
    entries[0].NextProfileEntryPtr = &entries[1];
    entries[1].NextProfileEntryPtr = &entries[2];
    Exi_ISO_ChargingProfileType profile{entries};
    Exi_ISO_PowerDeliveryReqType acPower{};
    acPower.ChargeProgress = 2;
    acPower.SAScheduleTupleID = 7;
    acPower.ChargingProfile = &profile;
    acPower.ChargingProfileFlag = 1;

    Exi_ISO_SelectedServiceType services[2] = {};
    services[0].NextSelectedServicePtr = &services[1];
    Exi_ISO_SelectedServiceListType serviceList{services};
    Exi_ISO_PaymentServiceSelectionReqType external{1, &serviceList};
    Exi_ISO_PaymentServiceSelectionReqType unknownOption{5, &serviceList};

    Exi_ISO_AuthorizationReqType authorization{};

    struct Case
    {
        const char* name;
        uint16_t bodyId;
        void* record;
        bool signedHeader;
        V2GVersion version;
        std::vector<std::string> calls;
        bool dc;
    };
    const std::string sid = "0102030405060708";
    const Case cases[] = {
        {"EVCCID as a decimal number", EXI_ISO_SESSION_SETUP_REQ_ID, &setup, false, V2GVersion::ISO,
         {"IndSessionSetup(" + sid + ", 256)"}, false},
        {"EAmount times ten to its multiplier", EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &acDiscovery, false,
         V2GVersion::ISO, {"IndChargeParameterDiscoveryAC(" + sid + ", 20000, 0, 6)"}, false},
        {"no charge parameter", EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &noParameter, false, V2GVersion::ISO,
         {"IndChargeParameterDiscoveryAC(" + sid + ", 0, 0, -1)"}, false},
        {"DC charge parameters", EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &dcDiscovery, false, V2GVersion::ISO,
         {"IndChargeParameterDiscoveryDC(" + sid + ", 60000, 0, 3600, 1, 55, 6, -1)"}, true},
        {"receipt without tuple id, signed", EXI_ISO_METERING_RECEIPT_REQ_ID, &receipt, true, V2GVersion::ISO,
         {"IndMeteringReceipt(" + sid + ", -1, 1)"}, false},
        {"signed authorization", EXI_ISO_AUTHORIZATION_REQ_ID, &authorization, true, V2GVersion::ISO,
         {"IndContractAuthentication(" + sid + ", 1)"}, false},
        {"DC power delivery", EXI_ISO_POWER_DELIVERY_REQ_ID, &dcPower, false, V2GVersion::ISO, {}, true},
        {"AC power delivery with a profile", EXI_ISO_POWER_DELIVERY_REQ_ID, &acPower, false, V2GVersion::ISO,
         {"IndPowerDeliveryAC(" + sid + ", 3, 2, 7)"}, false},
        {"external payment, two services", EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, &external, false,
         V2GVersion::ISO, {"IndServicePaymentSelection(" + sid + ", \"ExternalPayment\", 2)"}, false},
        {"unknown payment option", EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, &unknownOption, false, V2GVersion::ISO,
         {"IndServicePaymentSelection(" + sid + ", \"\", 2)"}, false},
        {"no usable version", EXI_ISO_SESSION_SETUP_REQ_ID, &setup, false, V2GVersion::NONE, {}, false},
        {"certificate installation is not indicated here", EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, &authorization,
         false, V2GVersion::ISO, {}, false},
    };
    for (const Case& c : cases) {
        Request request(c.bodyId, c.record);
        if (c.signedHeader) {
            request.header.Signature = &request.signature;
            request.header.SignatureFlag = 1;
        }
        RecordingEnvironment app;
        EXPECT_EQ(VSCCMessageIndicationHelper::IndicateRequestMessage(app, request.element, c.version,
                                                                      VSCCMessageIndicationHelper::FromMessage),
                  c.dc)
            << c.name;
        EXPECT_EQ(app.calls, c.calls) << c.name;
    }

    // The mode overrides the message: an AC session's parameters told as AC.
    Request request(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &dcDiscovery);
    RecordingEnvironment app;
    EXPECT_FALSE(VSCCMessageIndicationHelper::IndicateRequestMessage(app, request.element, V2GVersion::ISO,
                                                                     VSCCMessageIndicationHelper::AC));
    EXPECT_EQ(app.calls, std::vector<std::string>{"IndChargeParameterDiscoveryAC(" + sid + ", 0, 0, -1)"});
    request.body.BodyElementFlag = 0;
    app.clear();
    VSCCMessageIndicationHelper::IndicateRequestMessage(app, request.element, V2GVersion::ISO,
                                                        VSCCMessageIndicationHelper::FromMessage);
    EXPECT_TRUE(app.calls.empty()) << "no body";
}

TEST(HalvardAdapter, DcMessagesTable)
{
    Exi_ISO_ChargeParameterDiscoveryResType acResponse{}, dcResponse{};
    acResponse.EVSEChargeParameterElementId = EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID;
    dcResponse.EVSEChargeParameterElementId = EXI_ISO_DC_EVSE_CHARGE_PARAMETER_ID;
    Exi_ISO_PowerDeliveryResType acPower{}, dcPower{};
    acPower.EVSEStatusElementId = EXI_ISO_AC_EVSE_STATUS_ID;
    dcPower.EVSEStatusElementId = EXI_ISO_DC_EVSE_STATUS_ID;
    Exi_ISO_CableCheckReqType cableCheck{};
    const struct
    {
        uint16_t bodyId;
        void* record;
        bool dc;
    } cases[] = {
        {EXI_ISO_CABLE_CHECK_REQ_ID, &cableCheck, true},
        {EXI_ISO_CURRENT_DEMAND_RES_ID, &cableCheck, true},
        {EXI_ISO_PRE_CHARGE_REQ_ID, &cableCheck, true},
        {EXI_ISO_WELDING_DETECTION_RES_ID, &cableCheck, true},
        {EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID, &acResponse, false},
        {EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID, &dcResponse, true},
        {EXI_ISO_POWER_DELIVERY_RES_ID, &acPower, false},
        {EXI_ISO_POWER_DELIVERY_RES_ID, &dcPower, true},
        {EXI_ISO_SESSION_STOP_REQ_ID, &cableCheck, false},
    };
    for (const auto& c : cases) {
        Request request(c.bodyId, c.record);
        EXPECT_EQ(VSCCMessageIndicationHelper::IsDcMessage(request.element), c.dc) << c.bodyId;
    }
    SCCExiElement handshake;
    handshake.rootElementId = EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID;
    EXPECT_FALSE(VSCCMessageIndicationHelper::IsDcMessage(handshake));
}

TEST(HalvardAdapter, WriteFailuresAndTemporaryObjects)
{
    const auto& v = vector("ISO-2_AC_DS5366#87");
    ASSERT_TRUE(v.is_object());
    Bytes stream = fromHex(v["exi_hex"]);
    SCCEXIReader reader;
    SCCEXIWriter writer;
    SCCExiElement element;
    ASSERT_TRUE(reader.Read(element, stream.data(), uint16_t(stream.size()), V2GVersion::ISO));

    EXITempObjectManager::tempObjects.push_back(std::malloc(16));
    Bytes small(10);
    uint16_t written = 0;
    EXPECT_FALSE(writer.Write(element, small.data(), uint16_t(small.size()), written, V2GVersion::ISO));
    EXPECT_EQ(writer.GetLastError(), EXI_PARSER_ENCODING);
    EXPECT_TRUE(EXITempObjectManager::tempObjects.empty());

    SCCExiElement nothing;
    Bytes out(256);
    EXPECT_FALSE(writer.Write(nothing, out.data(), uint16_t(out.size()), written, V2GVersion::ISO));
    EXPECT_EQ(writer.GetLastError(), EXI_PARSER_ENCODING);
}

// Reading and writing work in the reader's storage and the caller's buffer only.
TEST(HalvardAdapter, NoAllocationOnTheMessagePath)
{
    ASSERT_TRUE(vectors().is_object());
    auto reader = std::make_unique<SCCEXIReader>();
    auto writer = std::make_unique<SCCEXIWriter>();
    std::vector<Bytes> streams;
    for (const auto& v : vectors()["vectors"])
        streams.push_back(fromHex(v["exi_hex"]));
    Bytes garbage = fromHex("80FFFFFFFF00");
    Bytes out(4096);
    g_allocations = 0;
    g_counting = true;
    for (Bytes& stream : streams) {
        SCCExiElement element;
        uint16_t written = 0;
        if (reader->Read(element, stream.data(), uint16_t(stream.size()), V2GVersion::ISO))
            writer->Write(element, out.data(), uint16_t(out.size()), written, V2GVersion::ISO);
    }
    SCCExiElement element;
    reader->Read(element, garbage.data(), uint16_t(garbage.size()), V2GVersion::ISO);
    g_counting = false;
    EXPECT_EQ(g_allocations.load(), 0);
}

} // namespace
