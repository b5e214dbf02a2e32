// Reference vectors captured from other stacks: the handshake decodes to the values the second
// codec saw and re-encodes byte for byte; every vector survives truncation, small storage and
// the fuzz target's round-trip property.

#include "TestSupport.h"

#include "ExiJson.h"
#include "RoundTrip.h"
#include "norrow/ExiSap.h"

#include <gtest/gtest.h>

#include <regex>

using namespace norrowtest;

namespace {

std::vector<uint8_t> hexBytes(const std::string& hex)
{
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(norrow::json::fromHex(hex, &bytes)) << hex;
    return bytes;
}

std::vector<std::string> tagValues(const std::string& xml, const std::string& tag)
{
    std::vector<std::string> out;
    const std::regex re("<" + tag + ">([^<]*)</" + tag + ">");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

std::vector<nlohmann::json> handshakeVectors()
{
    std::vector<nlohmann::json> out;
    for (const auto& v : vectors().value("vectors", nlohmann::json::array())) {
        if (v.value("message", "").rfind("supportedAppProtocol", 0) == 0)
            out.push_back(v);
    }
    return out;
}

std::string str(const Exi_StringType* s)
{
    return std::string(reinterpret_cast<const char*>(s->Buffer), s->Length);
}

TEST(NorrowVectors, HandshakeDecodesToTheXmlValues)
{
    const auto handshakes = handshakeVectors();
    ASSERT_GE(handshakes.size(), 3u);
    for (const auto& v : handshakes) {
        SCOPED_TRACE(v.value("id", ""));
        const auto bytes = hexBytes(v["exi_hex"]);
        const std::string xml = v["xml"];
        Decoder d(bytes, 4096, EXI_SCHEMA_SET_SAP);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        EXPECT_EQ(d.ws.DecodedLength, bytes.size());
        if (v["message"] == "supportedAppProtocolReq") {
            EXPECT_EQ(d.ws.Storage.RootElementId, EXI_SAP_SUPPORTED_APP_PROTOCOL_REQ_ID);
            const auto namespaces = tagValues(xml, "ProtocolNamespace");
            const auto majors = tagValues(xml, "VersionNumberMajor");
            const auto minors = tagValues(xml, "VersionNumberMinor");
            const auto schemaIds = tagValues(xml, "SchemaID");
            const auto priorities = tagValues(xml, "Priority");
            size_t i = 0;
            for (auto* p = d.root<Exi_SAP_supportedAppProtocolReqType>()->AppProtocol; p != nullptr;
                 p = p->NextAppProtocolPtr, ++i) {
                ASSERT_LT(i, namespaces.size());
                EXPECT_EQ(str(p->ProtocolNamespace), namespaces[i]);
                EXPECT_EQ(std::to_string(p->VersionNumberMajor), majors[i]);
                EXPECT_EQ(std::to_string(p->VersionNumberMinor), minors[i]);
                EXPECT_EQ(std::to_string(p->SchemaID), schemaIds[i]);
                EXPECT_EQ(std::to_string(p->Priority), priorities[i]);
            }
            EXPECT_EQ(i, namespaces.size());
        } else {
            EXPECT_EQ(d.ws.Storage.RootElementId, EXI_SAP_SUPPORTED_APP_PROTOCOL_RES_ID);
            const auto* res = d.root<Exi_SAP_supportedAppProtocolResType>();
            const char* codes[] = {"OK_SuccessfulNegotiation", "OK_SuccessfulNegotiationWithMinorDeviation",
                                   "Failed_NoNegotiation"};
            ASSERT_LT(res->ResponseCode, 3u);
            EXPECT_EQ(tagValues(xml, "ResponseCode"), std::vector<std::string>{codes[res->ResponseCode]});
            const auto schemaIds = tagValues(xml, "SchemaID");
            EXPECT_EQ(res->SchemaIDFlag, schemaIds.empty() ? 0 : 1);
            if (!schemaIds.empty()) {
                EXPECT_EQ(std::to_string(res->SchemaID), schemaIds[0]);
            }
        }
        std::vector<uint8_t> again;
        ASSERT_EQ(encodeDocument(d.ws.Storage.RootElementId, d.ws.Storage.StoragePtr, &again), 0);
        EXPECT_EQ(again, bytes);
        // Storage stays within four times the wire size plus 1 KiB.
        EXPECT_LE(d.ws.Storage.StorageUsed, 4 * bytes.size() + 1024);
        // The JSON rendering the tool prints encodes back to the same bytes.
        const auto decoded = norrow::json::decode(EXI_SCHEMA_SET_SAP, bytes);
        ASSERT_EQ(decoded.status, 0);
        const auto encoded = norrow::json::encode(decoded.document);
        EXPECT_EQ(encoded.bytes, bytes) << encoded.error;
    }
}

TEST(NorrowVectors, TruncatedAndStarvedInputsFailCleanly)
{
    for (const auto& v : handshakeVectors()) {
        SCOPED_TRACE(v.value("id", ""));
        const auto bytes = hexBytes(v["exi_hex"]);
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            Decoder d(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut), 4096, EXI_SCHEMA_SET_SAP);
            const uint8_t status = Exi_Decode(&d.ws);
            // The last byte may hold only padding; any earlier cut is an end of stream.
            if (cut + 1 < bytes.size() || status != 0) {
                EXPECT_EQ(status, EXI_STATUS_END_OF_STREAM) << cut;
            }
        }
        Decoder whole(bytes, 4096, EXI_SCHEMA_SET_SAP);
        ASSERT_EQ(Exi_Decode(&whole.ws), 0);
        const size_t needed = whole.ws.Storage.StorageUsed;
        for (size_t size = 1; size < needed; ++size) {
            Decoder d(bytes, size, EXI_SCHEMA_SET_SAP);
            EXPECT_EQ(Exi_Decode(&d.ws), EXI_STATUS_STORAGE_FULL) << size;
        }
    }
}

TEST(NorrowVectors, CorpusReplay)
{
    size_t replayed = 0;
    for (const auto& v : vectors().value("vectors", nlohmann::json::array())) {
        const auto bytes = hexBytes(v["exi_hex"]);
        EXPECT_EQ(norrow::fuzz::roundTrip(bytes.data(), bytes.size()), "") << v.value("id", "");
        // Every prefix, too: the fuzz target's seeds and their simplest mutations.
        for (size_t cut = 1; cut < bytes.size() && cut < 80; ++cut) {
            EXPECT_EQ(norrow::fuzz::roundTrip(bytes.data(), cut), "") << v.value("id", "") << " cut " << cut;
        }
        ++replayed;
    }
    for (const auto& f : vectors().value("fragment_vectors", nlohmann::json::array())) {
        const auto bytes = hexBytes(f["exi_hex"]);
        EXPECT_EQ(norrow::fuzz::roundTrip(bytes.data(), bytes.size()), "");
        ++replayed;
    }
    EXPECT_GE(replayed, 26u);
}

} // namespace
