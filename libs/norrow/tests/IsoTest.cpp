// ISO 15118-2 message set: the captured sessions decode to the values the second codec saw and
// re-encode byte for byte; schema-maximal instances of every body round-trip; the grammar's
// edge cases as tables; the signed fragments.

#include "TestSupport.h"

#include "ExiJson.h"
#include "norrow/ExiIso.h"
#include "norrow/ExiSchemas.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <regex>

using namespace norrowtest;
using norrow::Form;
using norrow::Kind;
using norrow::Particle;
using norrow::Type;

namespace {

// ---- values of the XML against the records ----

const std::map<std::string, std::vector<std::string>>& enumNames()
{
    static const std::map<std::string, std::vector<std::string>> names = [] {
        const std::vector<std::string> response = {
            "OK", "OK_NewSessionEstablished", "OK_OldSessionJoined", "OK_CertificateExpiresSoon", "FAILED",
            "FAILED_SequenceError", "FAILED_ServiceIDInvalid", "FAILED_UnknownSession",
            "FAILED_ServiceSelectionInvalid", "FAILED_PaymentSelectionInvalid", "FAILED_CertificateExpired",
            "FAILED_SignatureError", "FAILED_NoCertificateAvailable", "FAILED_CertChainError",
            "FAILED_ChallengeInvalid", "FAILED_ContractCanceled", "FAILED_WrongChargeParameter",
            "FAILED_PowerDeliveryNotApplied", "FAILED_TariffSelectionInvalid", "FAILED_ChargingProfileInvalid",
            "FAILED_MeteringSignatureNotValid", "FAILED_NoChargeServiceSelected", "FAILED_WrongEnergyTransferMode",
            "FAILED_ContactorError", "FAILED_CertificateNotAllowedAtThisEVSE", "FAILED_CertificateRevoked"};
        const std::vector<std::string> modes = {"AC_single_phase_core", "AC_three_phase_core", "DC_core",
                                                "DC_extended", "DC_combo_core", "DC_unique"};
        const std::vector<std::string> payment = {"Contract", "ExternalPayment"};
        return std::map<std::string, std::vector<std::string>>{
            {"ResponseCode", response},
            {"EVSEProcessing", {"Finished", "Ongoing", "Ongoing_WaitingForCustomerInteraction"}},
            {"RequestedEnergyTransferMode", modes},
            {"EnergyTransferMode", modes},
            {"SelectedPaymentOption", payment},
            {"PaymentOption", payment},
            {"ServiceCategory", {"EVCharging", "Internet", "ContractCertificate", "OtherCustom"}},
            {"Unit", {"h", "m", "s", "A", "V", "W", "Wh"}},
            {"EVSENotification", {"None", "StopCharging", "ReNegotiation"}},
            {"ChargeProgress", {"Start", "Stop", "Renegotiate"}},
            {"ChargingSession", {"Terminate", "Pause"}},
            {"costKind", {"relativePricePercentage", "RenewableGenerationPercentage", "CarbonDioxideEmission"}},
            {"FaultCode", {"ParsingError", "NoTLSRootCertificatAvailable", "UnknownError"}},
            {"EVSEIsolationStatus", {"Invalid", "Valid", "Warning", "Fault", "No_IMD"}},
        };
    }();
    return names;
}

std::string base64(const std::vector<uint8_t>& bytes)
{
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

using Leaves = std::multimap<std::string, std::string>;

Leaves xmlLeaves(const std::string& xml)
{
    Leaves out;
    static const std::regex leaf(R"(<(?:[\w]+:)?([\w]+)(?:\s[^>]*)?>([^<]*)</(?:[\w]+:)?\1>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), leaf); it != std::sregex_iterator(); ++it)
        out.emplace((*it)[1], (*it)[2]);
    static const std::regex tag(R"(<[^/?!][^>]*>)");
    static const std::regex attribute(R"re(\s(?:([\w]+):)?([\w]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        const std::string t = (*it)[0];
        for (auto a = std::sregex_iterator(t.begin(), t.end(), attribute); a != std::sregex_iterator(); ++a) {
            if ((*a)[1] != "xmlns" && (*a)[2] != "xmlns") // namespace declarations are not values
                out.emplace((*a)[2], (*a)[3]);
        }
    }
    return out;
}

void jsonLeaves(const nlohmann::json& value, const std::string& key, Leaves& out)
{
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it)
            jsonLeaves(it.value(), it.key() == "text" ? key : it.key(), out);
    } else if (value.is_array()) {
        for (const auto& item : value)
            jsonLeaves(item, key, out);
    } else if (value.is_string()) {
        out.emplace(key, value.get<std::string>());
    } else if (value.is_boolean()) {
        out.emplace(key, value.get<bool>() ? "true" : "false");
    } else {
        const auto names = enumNames().find(key);
        if (names != enumNames().end() && value.get<size_t>() < names->second.size())
            out.emplace(key, names->second[value.get<size_t>()]);
        else
            out.emplace(key, value.dump());
    }
}

// Every value of the decoded records appears in the XML and the XML has no value left over.
void expectSameValues(const nlohmann::json& document, const std::string& xml)
{
    Leaves expected = xmlLeaves(xml);
    for (auto it = expected.begin(); it != expected.end();) {
        const bool emptyMessage = it->second.empty() && it->first.size() > 3 &&
                                  (it->first.compare(it->first.size() - 3, 3, "Req") == 0 ||
                                   it->first.compare(it->first.size() - 3, 3, "Res") == 0);
        if (it->first.rfind("xmlns", 0) == 0 || emptyMessage)
            it = expected.erase(it);
        else
            ++it;
    }
    Leaves actual;
    jsonLeaves(document["value"], "", actual);
    for (const auto& [key, value] : actual) {
        std::vector<std::string> candidates = {value};
        std::vector<uint8_t> bytes;
        if (norrow::json::fromHex(value, &bytes)) {
            candidates.push_back(base64(bytes));
            std::string lower = value;
            std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
            candidates.push_back(lower);
        }
        bool found = false;
        for (const auto& candidate : candidates) {
            auto range = expected.equal_range(key);
            for (auto it = range.first; it != range.second; ++it) {
                if (it->second == candidate) {
                    expected.erase(it);
                    found = true;
                    break;
                }
            }
            if (found)
                break;
        }
        EXPECT_TRUE(found) << key << " = " << value.substr(0, 80);
    }
    for (const auto& [key, value] : expected)
        ADD_FAILURE() << "XML value not decoded: " << key << " = " << value.substr(0, 80);
}

TEST(NorrowIso, CapturedSessionsDecodeToTheXmlAndReencode)
{
    size_t count = 0;
    for (const auto& v : vectors().value("vectors", nlohmann::json::array())) {
        if (v.value("message", "").rfind("supportedAppProtocol", 0) == 0)
            continue;
        SCOPED_TRACE(v.value("id", ""));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(norrow::json::fromHex(v["exi_hex"], &bytes));
        Decoder d(bytes, 16384, EXI_SCHEMA_SET_ISO);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        EXPECT_EQ(d.ws.Storage.RootElementId, EXI_ISO_V2G_MESSAGE_ID);
        EXPECT_EQ(d.ws.DecodedLength, bytes.size());
        EXPECT_LE(d.ws.Storage.StorageUsed, 4 * bytes.size() + 1024);
        std::vector<uint8_t> again;
        ASSERT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, d.ws.Storage.StoragePtr, &again, 16384), 0);
        EXPECT_EQ(again, bytes);
        // The body member is the message the capture names.
        const auto* body = d.root<Exi_ISO_V2G_MessageType>()->Body;
        ASSERT_EQ(body->BodyElementFlag, 1);
        const auto decoded = norrow::json::decode(EXI_SCHEMA_SET_ISO, bytes);
        ASSERT_EQ(decoded.status, 0);
        EXPECT_TRUE(decoded.document["value"]["Body"]["BodyElement"].contains(v["message"].get<std::string>()));
        expectSameValues(decoded.document, v["xml"]);
        ++count;
    }
    EXPECT_EQ(count, 22u);
}

std::vector<uint8_t> sha256(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> digest(SHA256_DIGEST_LENGTH);
    SHA256(bytes.data(), bytes.size(), digest.data());
    return digest;
}

TEST(NorrowIso, SignedAuthorizationFragment)
{
    const auto& fragments = vectors()["fragment_vectors"];
    ASSERT_FALSE(fragments.empty());
    const auto& f = fragments[0];
    Exi_StringType id = text(f["fields"]["Id"]);
    std::vector<uint8_t> challenge;
    ASSERT_TRUE(norrow::json::fromHex(f["fields"]["GenChallenge_hex"], &challenge));
    Exi_BinaryType gen = binary(challenge);
    Exi_ISO_AuthorizationReqType req{};
    req.Id = &id;
    req.IdFlag = 1;
    req.GenChallenge = &gen;
    req.GenChallengeFlag = 1;
    std::vector<uint8_t> out;
    ASSERT_EQ(encodeDocument(EXI_ISO_AUTHORIZATION_REQ_ID, &req, &out, 64, EXI_SCHEMA_SET_ISO), 0);
    EXPECT_EQ(norrow::json::toHex(out), f["exi_hex"].get<std::string>());
    EXPECT_EQ(out.size(), 25u);
    EXPECT_EQ(base64(sha256(out)), f["sha256_base64_of_exi"].get<std::string>());
}

TEST(NorrowIso, EmaidFragments)
{
    Exi_StringType plain = text("DE1234567890123");
    Exi_StringType id = text("id1");
    Exi_ISO_EMAIDType withId{&id, plain.Length, plain.Buffer};
    const struct
    {
        uint16_t root;
        const void* record;
        std::string bits;
    } cases[] = {
        {EXI_ISO_EMAID_STRING_ID, &plain,
         "10000000" + bitsOf(236, 8) + bitsOf(256, 9) + stringValue("DE1234567890123") + bitsOf(244, 8) + bitsOf(244, 8)},
        {EXI_ISO_EMAID_WITH_ID_ID, &withId,
         "10000000" + bitsOf(236, 8) + bitsOf(4, 9) + stringValue("id1") + bitsOf(256, 9) +
             stringValue("DE1234567890123") + bitsOf(244, 8) + bitsOf(244, 8)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> out;
        ASSERT_EQ(encodeDocument(c.root, c.record, &out, 128, EXI_SCHEMA_SET_ISO), 0);
        EXPECT_EQ(toBits(out).substr(0, c.bits.size()), c.bits);
        EXPECT_EQ(out.size(), (c.bits.size() + 7) / 8);
    }
    Exi_StringType tooLong = text("DE12345678901234");
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_ISO_EMAID_STRING_ID, &tooLong, &out, 128, EXI_SCHEMA_SET_ISO),
              EXI_STATUS_INVALID_ARGUMENT);
    EXPECT_EQ(encodeDocument(EXI_ISO_SESSION_SETUP_REQ_ID, &tooLong, &out, 128, EXI_SCHEMA_SET_ISO),
              EXI_STATUS_UNSUPPORTED_FRAGMENT);
}

// ---- schema-maximal instances built from the grammar description ----

class MaximalBuilder
{
public:
    MaximalBuilder(int variant, uint16_t listCap) : m_variant(variant), m_cap(listCap) {}

    void* build(const Type& type)
    {
        void* record = type.size == 0 ? nullptr : m_arena.allocate(type.size);
        for (uint8_t i = 0; i < type.count; ++i)
            fill(type.particles[i], record);
        return record;
    }

private:
    template <class T> static T& at(void* record, uint16_t offset)
    {
        return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
    }

    static bool carried(const Particle& p)
    {
        return p.form != Form::Wildcard && p.kind != Kind::Unsupported && p.kind != Kind::Abstract;
    }

    // Lists at their maximum; the few that allow hundreds get m_cap items, so that a message
    // stays within a stream's 16-bit length.
    uint16_t count(const Particle& p) const
    {
        return p.limit <= 24 ? p.limit : m_cap;
    }

    void value(const Particle& p, void* dest)
    {
        ++m_serial;
        switch (p.kind) {
        case Kind::String: {
            // The bound in characters, one of them beyond ASCII; 60 where the schema sets none.
            const size_t chars = p.hi > 0 ? size_t(p.hi) : 60;
            std::string s(chars - 1, char('a' + m_serial % 26));
            s += "\xC3\xBC";
            auto* v = static_cast<Exi_StringType*>(dest);
            v->Length = uint16_t(s.size());
            v->Buffer = m_arena.bytes(s.size());
            std::memcpy(v->Buffer, s.data(), s.size());
            return;
        }
        case Kind::Binary: {
            const size_t n = p.hi > 0 ? size_t(p.hi) : 40;
            auto* v = static_cast<Exi_BinaryType*>(dest);
            v->Length = uint16_t(n);
            v->Buffer = m_arena.bytes(n);
            for (size_t k = 0; k < n; ++k)
                v->Buffer[k] = uint8_t(k * 7 + m_serial);
            return;
        }
        case Kind::UInt16:
            *static_cast<uint16_t*>(dest) = m_variant ? 0 : 65535;
            return;
        case Kind::UInt32:
            *static_cast<uint32_t*>(dest) = m_variant ? 0 : 0xFFFFFFFFu;
            return;
        case Kind::UInt64:
            *static_cast<uint64_t*>(dest) = m_variant ? 0 : ~uint64_t(0);
            return;
        case Kind::Int16:
            *static_cast<int16_t*>(dest) = m_variant ? 32767 : -32768;
            return;
        case Kind::Int32:
            *static_cast<int32_t*>(dest) = m_variant ? INT32_MAX : INT32_MIN;
            return;
        case Kind::Int64:
            *static_cast<int64_t*>(dest) = m_variant ? INT64_MAX : INT64_MIN;
            return;
        case Kind::Bool:
            *static_cast<uint8_t*>(dest) = uint8_t(m_serial & 1);
            return;
        case Kind::NBit:
            if (p.lo < 0)
                *static_cast<int8_t*>(dest) = int8_t(m_variant ? p.lo : p.hi);
            else
                *static_cast<uint8_t*>(dest) = uint8_t(m_variant ? p.lo : p.hi);
            return;
        case Kind::Enum:
            *static_cast<uint32_t*>(dest) = uint32_t(m_variant ? 0 : p.hi - 1);
            return;
        case Kind::BigInt: {
            auto* b = static_cast<Exi_BigIntType*>(dest);
            b->Length = EXI_BIGINT_BYTES;
            b->Sign = uint8_t(m_variant);
            std::memset(b->Value, 0xFF, EXI_BIGINT_BYTES);
            return;
        }
        default:
            return;
        }
    }

    void leaf(const Particle& p, void* record, void* dest)
    {
        if (p.kind == Kind::Complex) {
            at<void*>(record, p.field) = build(*p.type);
        } else if (p.byPointer) {
            void* v = m_arena.allocate(p.kind == Kind::BigInt ? sizeof(Exi_BigIntType) : sizeof(Exi_StringType));
            at<void*>(record, p.field) = v;
            value(p, v);
        } else {
            value(p, dest);
        }
    }

    void fill(const Particle& p, void* record)
    {
        if (!carried(p))
            return;
        if (p.flag != norrow::kNoField)
            at<uint8_t>(record, p.flag) = 1;
        if (p.form == Form::Substitution) {
            std::vector<uint8_t> members;
            for (uint8_t a = 0; a < p.type->count; ++a) {
                if (p.type->particles[a].kind != Kind::Abstract)
                    members.push_back(a);
            }
            const Particle& m = p.type->particles[members[m_variant % members.size()]];
            at<uint16_t>(record, p.aux) = uint16_t(m.lo);
            at<void*>(record, p.field) = build(*m.type);
            return;
        }
        if (norrow::isArray(p)) {
            at<uint8_t>(record, p.aux) = uint8_t(p.maxOccurs);
            for (uint16_t k = 0; k < p.maxOccurs; ++k)
                *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(record) + p.field + 4 * k) = uint32_t(k % p.hi);
            return;
        }
        if (p.form == Form::Choice || (p.kind == Kind::Complex && p.maxOccurs > 1)) {
            void** link = &at<void*>(record, p.field);
            const uint16_t n = std::max<uint16_t>(count(p), 1);
            for (uint16_t k = 0; k < n; ++k) {
                void* item;
                if (p.form == Form::Choice) {
                    item = m_arena.allocate(p.type->size);
                    std::vector<uint8_t> alternatives;
                    for (uint8_t a = 0; a < p.type->count; ++a) {
                        if (carried(p.type->particles[a]))
                            alternatives.push_back(a);
                    }
                    const Particle& alt = p.type->particles[alternatives[(k + m_variant) % alternatives.size()]];
                    at<uint8_t>(item, alt.flag) = 1;
                    leaf(alt, item, static_cast<uint8_t*>(item) + alt.field);
                } else {
                    item = build(*p.type);
                }
                *link = item;
                if (p.type->next == norrow::kNoField)
                    break;
                link = &at<void*>(item, p.type->next);
            }
            return;
        }
        leaf(p, record, static_cast<uint8_t*>(record) + p.field);
    }

    norrow::json::Arena m_arena;
    int m_variant;
    uint16_t m_cap;
    uint32_t m_serial = 0;
};

const Particle& particleNamed(const Type& type, const char* name)
{
    for (uint8_t i = 0; i < type.count; ++i) {
        if (std::strcmp(type.particles[i].name, name) == 0)
            return type.particles[i];
    }
    throw std::runtime_error(name);
}

TEST(NorrowIso, SchemaMaximalBodiesRoundTrip)
{
    const Type& message = *norrow::kIsoSchema.roots[0].type;
    const Type& body = *particleNamed(message, "Body").type;
    const Particle& element = particleNamed(body, "BodyElement");
    size_t members = 0;
    for (uint8_t a = 0; a < element.type->count; ++a) {
        const Particle& member = element.type->particles[a];
        if (member.kind == Kind::Abstract)
            continue;
        ++members;
        for (int variant = 0; variant < 2; ++variant) {
            SCOPED_TRACE(std::string(member.name) + " variant " + std::to_string(variant));
            MaximalBuilder builder(variant, 8);
            Exi_ISO_V2G_MessageType v2g{};
            v2g.Header = static_cast<Exi_ISO_MessageHeaderType*>(builder.build(*particleNamed(message, "Header").type));
            Exi_ISO_BodyType b{};
            b.BodyElementFlag = 1;
            b.BodyElementElementId = uint16_t(member.lo);
            b.BodyElement = builder.build(*member.type);
            v2g.Body = &b;
            std::vector<uint8_t> first;
            ASSERT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, &v2g, &first, 65535), 0);
            Decoder d(first, 65528, EXI_SCHEMA_SET_ISO);
            ASSERT_EQ(Exi_Decode(&d.ws), 0);
            EXPECT_EQ(d.ws.DecodedLength, first.size());
            const auto* decoded = d.root<Exi_ISO_V2G_MessageType>();
            EXPECT_EQ(decoded->Body->BodyElementElementId, member.lo);
            EXPECT_EQ(decoded->Header->SignatureFlag, 1);
            std::vector<uint8_t> second;
            ASSERT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, decoded, &second, 65535), 0);
            EXPECT_EQ(second, first);
            // Storage sized from the input (four times its length and 1 KiB) holds the records.
            const size_t sized = std::min<size_t>(4 * first.size() + 1024, 65528);
            Decoder fitted(first, sized, EXI_SCHEMA_SET_ISO);
            EXPECT_EQ(Exi_Decode(&fitted.ws), 0) << first.size() << " bytes";
        }
    }
    EXPECT_EQ(members, 34u);
}

} // namespace
