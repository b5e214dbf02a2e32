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
#include <deque>
#include <functional>
#include <memory>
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
    // The position of a name in its list is the value the codec stores, so the order must not
    // change: ResponseCode 2 stands for OK_OldSessionJoined. The 26 response codes are also why 25
    // is accepted and 26 refused in later tests. Lists used under two element names are shared.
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
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun and then a terminating zero,
    // which the extra character makes room for. It returns the length without that zero: 4 bytes
    // need 9 characters here and are cut back to 8.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), int(bytes.size()));
    out.resize(size_t(n));
    return out;
}

using Leaves = std::multimap<std::string, std::string>;

Leaves xmlLeaves(const std::string& xml)
{
    Leaves out;
    // A leaf is an element with text but no child elements. The back reference makes the closing
    // tag carry the same local name, and prefixes are dropped on both sides. The result is a
    // multimap because the same name occurs many times in a message, as Unit does.
    static const std::regex leaf(R"(<(?:[\w]+:)?([\w]+)(?:\s[^>]*)?>([^<]*)</(?:[\w]+:)?\1>)");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), leaf); it != std::sregex_iterator(); ++it)
        out.emplace((*it)[1], (*it)[2]);
    static const std::regex tag(R"(<[^/?!][^>]*>)");
    static const std::regex attribute(R"re(\s(?:([\w]+):)?([\w]+)="([^"]*)")re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), tag); it != std::sregex_iterator(); ++it) {
        // The tag needs a named copy: the attribute iterator below keeps pointing into the string
        // it was given, so a temporary would be gone while the loop still runs.
        const std::string t = (*it)[0];
        for (auto a = std::sregex_iterator(t.begin(), t.end(), attribute); a != std::sregex_iterator(); ++a) {
            if ((*a)[1] != "xmlns" && (*a)[2] != "xmlns") // namespace declarations are not values
                out.emplace((*a)[2], (*a)[3]);
        }
    }
    return out;
}

// The walk flattens the document into the same form as xmlLeaves, a name with a text. Array items
// are filed under the name of their array. The member called text holds the content of an element
// that also has attributes, so it goes under the element's own name.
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
        // Numbers under a name of enumNames become the enumeration's text, since that is what the
        // XML shows. A number past the end of the list stays a number, finds no partner in the XML
        // and so fails the comparison.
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
        // A message without content, such as a request with no fields, matches as a leaf with
        // empty text, but the records hold no value for it. The test on the size keeps the
        // subtraction of 3 from wrapping around.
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
        // The JSON shows binary data as hex, while the XML may show it as base64 or as lower-case
        // hex, so each form is tried. A plain text that happens to look like hex still has its own
        // spelling as the first candidate.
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
                    // Each match uses up one XML value, so two equal values need two partners.
                    // Erasing invalidates the iterator, and the loop must be left at once.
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
        // The handshake messages belong to another schema set and would not decode with the one
        // used here.
        if (v.value("message", "").rfind("supportedAppProtocol", 0) == 0)
            continue;
        SCOPED_TRACE(v.value("id", ""));
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(norrow::json::fromHex(v["exi_hex"], &bytes));
        Decoder d(bytes, 16384, EXI_SCHEMA_SET_ISO);
        ASSERT_EQ(Exi_Decode(&d.ws), 0);
        EXPECT_EQ(d.ws.Storage.RootElementId, EXI_ISO_V2G_MESSAGE_ID);
        EXPECT_EQ(d.ws.DecodedLength, bytes.size());
        // The bound is the sizing rule that the round trip of maximal requests uses as well: a
        // stream of 100 bytes may take up to 1424 bytes of records.
        EXPECT_LE(d.ws.Storage.StorageUsed, 4 * bytes.size() + 1024);
        std::vector<uint8_t> again;
        // The root record lies at the start of the storage, so the storage pointer can be handed
        // back to the encoder as the record. Equal bytes then show that decoding lost nothing the
        // stream expresses.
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
    // Without this count the test would pass when the loop has nothing to do, since a missing list
    // of vectors is replaced by an empty array.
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
    // Naming the schema set makes this a fragment: the request is encoded as a root of its own,
    // without the message around it. The digest is then taken over exactly these 25 bytes, so a
    // single different bit would give another hash.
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
    // Both forms start with the same 8-bit code 236. The 9-bit code after it tells them apart: 4
    // announces the Id attribute and 256 the characters. With an Id, the code 256 follows once the
    // attribute's value is written, and both forms close with the code 244 twice.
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
        // The last byte is padded, so the bits are compared up to the expected length and the size
        // is rounded up. The first row has 8 + 8 + 9 + 128 + 16 = 169 bits, which makes 22 bytes.
        EXPECT_EQ(out.size(), (c.bits.size() + 7) / 8);
    }
    Exi_StringType tooLong = text("DE12345678901234");
    std::vector<uint8_t> out;
    EXPECT_EQ(encodeDocument(EXI_ISO_EMAID_STRING_ID, &tooLong, &out, 128, EXI_SCHEMA_SET_ISO),
              EXI_STATUS_INVALID_ARGUMENT);
    // The record is not a session setup request. The id has no fragment form and has to be refused
    // before the record is read.
    EXPECT_EQ(encodeDocument(EXI_ISO_SESSION_SETUP_REQ_ID, &tooLong, &out, 128, EXI_SCHEMA_SET_ISO),
              EXI_STATUS_UNSUPPORTED_FRAGMENT);
}

// ---- schema-maximal instances built from the grammar description ----

class MaximalBuilder
{
public:
    // The builder walks the schema description and writes into raw records by offset. The variant,
    // 0 to 2 in the test below, selects the values, the members of substitution groups and the
    // alternatives of choices. The records belong to the arena and so live only as long as the
    // builder.
    MaximalBuilder(int variant, uint16_t listCap) : m_variant(variant), m_cap(listCap) {}

    void* build(const Type& type)
    {
        // A type without fields has size 0 and no record at all. Its element is then represented
        // by a null pointer together with its flag or id.
        void* record = type.size == 0 ? nullptr : m_arena.allocate(type.size);
        for (uint8_t i = 0; i < type.count; ++i)
            fill(type.particles[i], record);
        return record;
    }

private:
    // The offset counts bytes from the start of the record. Nothing checks that T is the type of
    // the field at that place, so each caller has to take both from the same particle.
    template <class T> static T& at(void* record, uint16_t offset)
    {
        return *reinterpret_cast<T*>(static_cast<uint8_t*>(record) + offset);
    }

    // Wildcards, unsupported content and abstract heads have no place in a record that can be
    // encoded, so they are passed over both as fields and as alternatives of a choice.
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
        // The running number makes neighbouring values differ in letter, byte pattern or truth
        // value, so that two fields swapped by the codec would not go unnoticed so easily.
        ++m_serial;
        switch (p.kind) {
        case Kind::String: {
            // The bound in characters, one of them beyond ASCII; 60 where the schema sets none.
            // Variant 2 keeps every text empty: the most records for the fewest bytes.
            const size_t chars = p.hi > 0 ? size_t(p.hi) : 60;
            // The bound counts characters, not bytes. One place is left for the two-byte character
            // added next: a bound of 15 gives 14 letters and that character, 15 characters in 16
            // bytes.
            std::string s(chars - 1, char('a' + m_serial % 26));
            s += "\xC3\xBC";
            if (m_variant == 2)
                s.clear();
            auto* v = static_cast<Exi_StringType*>(dest);
            v->Length = uint16_t(s.size());
            v->Buffer = m_arena.bytes(s.size());
            std::memcpy(v->Buffer, s.data(), s.size());
            return;
        }
        case Kind::Binary: {
            // Variant 2 writes empty binary values, as it does for text. Otherwise the schema's
            // bound is used, or 40 bytes where there is none.
            const size_t n = m_variant == 2 ? 0 : p.hi > 0 ? size_t(p.hi) : 40;
            auto* v = static_cast<Exi_BinaryType*>(dest);
            v->Length = uint16_t(n);
            v->Buffer = m_arena.bytes(n);
            for (size_t k = 0; k < n; ++k)
                v->Buffer[k] = uint8_t(k * 7 + m_serial);
            return;
        }
        // For the integers variant 0 takes the largest unsigned value and the most negative signed
        // one. The other variants take 0 and the largest signed value, so both ends of the signed
        // ranges go through the codec.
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
            // The sign of the lower bound decides the type of the field. A range such as 1 to 255
            // needs the unsigned type, because 255 does not fit in int8_t, and a range such as -3
            // to 3 needs the signed one.
            if (p.lo < 0)
                *static_cast<int8_t*>(dest) = int8_t(m_variant ? p.lo : p.hi);
            else
                *static_cast<uint8_t*>(dest) = uint8_t(m_variant ? p.lo : p.hi);
            return;
        // Here the upper bound is the number of values, so the last valid one is one less.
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
        // A value is stored in one of three ways: a nested record behind a pointer, a simple value
        // behind a pointer, or a simple value in place. The first two write the pointer at the
        // particle's offset in the record, and only the last uses dest.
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
        // The flag is set before the value is built because presence is stated by the flag and not
        // by the pointer. A required particle has no flag field.
        if (p.flag != norrow::kNoField)
            at<uint8_t>(record, p.flag) = 1;
        if (p.form == Form::Substitution) {
            // Abstract heads are left out because they cannot be encoded. At least one concrete
            // member has to remain, or the modulo below would divide by zero.
            std::vector<uint8_t> members;
            for (uint8_t a = 0; a < p.type->count; ++a) {
                if (p.type->particles[a].kind != Kind::Abstract)
                    members.push_back(a);
            }
            // The variant picks the member: with two members, variants 0 and 2 take the first and
            // variant 1 the second. The member's lower bound holds its element id, which must
            // match the record, since that id tells the codec what type the pointer has.
            const Particle& m = p.type->particles[members[m_variant % members.size()]];
            at<uint16_t>(record, p.aux) = uint16_t(m.lo);
            at<void*>(record, p.field) = build(*m.type);
            return;
        }
        if (norrow::isArray(p)) {
            // Arrays lie inside the record as 32-bit entries next to a count. The entries run
            // through the valid values and start over when there are more entries than values.
            at<uint8_t>(record, p.aux) = uint8_t(p.maxOccurs);
            for (uint16_t k = 0; k < p.maxOccurs; ++k)
                *reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(record) + p.field + 4 * k) = uint32_t(k % p.hi);
            return;
        }
        if (p.form == Form::Choice || (p.kind == Kind::Complex && p.maxOccurs > 1)) {
            // The link is the address of the pointer to fill next: first the field in the parent,
            // then the next pointer of the item just added. This way the first item needs no
            // special case. The last item's next pointer is not written, so the list ends there
            // only if the arena hands out zeroed memory.
            void** link = &at<void*>(record, p.field);
            const uint16_t n = std::max<uint16_t>(count(p), 1);
            for (uint16_t k = 0; k < n; ++k) {
                void* item;
                if (p.form == Form::Choice) {
                    item = m_arena.allocate(p.type->size);
                    // Each item of a choice sets one alternative, since two flags at once are
                    // refused by the encoder. Adding the item's index to the variant lets a list
                    // go through different alternatives.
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
                // A type without a next pointer cannot be chained, so it gets a single item
                // whatever its limit says.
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

// The result refers into the schema tables themselves. An unknown name throws, which ends the test
// with that name as its message instead of letting it run on a wrong particle.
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
    double maxRatio = 0;
    size_t maxUsed = 0;
    for (uint8_t a = 0; a < element.type->count; ++a) {
        const Particle& member = element.type->particles[a];
        if (member.kind == Kind::Abstract)
            continue;
        ++members;
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(std::string(member.name) + " variant " + std::to_string(variant));
            // Each run has its own builder, which must outlive both the encoding and any look at
            // the records, because they are in its arena. The cap of 8 applies to lists that allow
            // more than 24 items.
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
            // The header is built from the schema too, so its optional signature has to survive
            // the round trip along with the body.
            EXPECT_EQ(decoded->Header->SignatureFlag, 1);
            std::vector<uint8_t> second;
            ASSERT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, decoded, &second, 65535), 0);
            EXPECT_EQ(second, first);
            // Storage of 15360 bytes, or four times the input and 1 KiB when that is more, holds
            // the records of any request: their lists are short. (Responses may carry hundreds
            // of schedule entries or parameters; the station only encodes them.)
            if (std::string(member.name).find("Req") != std::string::npos) {
                // The floor of 15360 bytes holds up to a stream of 3584 bytes, from where four
                // times the size plus 1024 takes over. A stream of 5000 bytes gets 21024. The
                // upper limit keeps the size within 16 bits and divisible by 8.
                const size_t sized = std::min<size_t>(std::max<size_t>(15360, 4 * first.size() + 1024), 65528);
                Decoder fitted(first, sized, EXI_SCHEMA_SET_ISO);
                EXPECT_EQ(Exi_Decode(&fitted.ws), 0) << first.size() << " bytes";
            }
            maxRatio = std::max(maxRatio, double(d.ws.Storage.StorageUsed) / double(first.size()));
            maxUsed = std::max<size_t>(maxUsed, d.ws.Storage.StorageUsed);
        }
    }
    // The count is fixed so that a body element dropped from the schema table is noticed, rather
    // than quietly not tested.
    EXPECT_EQ(members, 34u);
    std::printf("decode storage: at most %.2f times the stream, %zu bytes\n", maxRatio, maxUsed);
}

} // namespace

namespace {

// ---- edge cases of the grammar ----

struct Message
{
    // The records point at members of the same object, so a Message must stay where it is: a copy
    // would still point into the one it was copied from. The members are initialised before this
    // body runs, although they are declared further down.
    Message()
    {
        header.SessionID = &session;
        v2g.Header = &header;
        v2g.Body = &body;
    }
    // Nothing is copied here. The element must live until the last call of encode, and changing it
    // between two calls changes what the next one writes. A null element is allowed for a body
    // element without content.
    void set(uint16_t id, void* element)
    {
        body.BodyElementFlag = 1;
        body.BodyElementElementId = id;
        body.BodyElement = element;
    }
    std::vector<uint8_t> encode(uint8_t expected = 0)
    {
        // A status other than the expected one is recorded as a failure but does not stop the
        // test, so a caller that goes on to cut bits out of the result checks them first.
        std::vector<uint8_t> out;
        EXPECT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, &v2g, &out, 8192), expected);
        return out;
    }
    Exi_BinaryType session = binary({0xAB});
    Exi_ISO_MessageHeaderType header{};
    Exi_ISO_BodyType body{};
    Exi_ISO_V2G_MessageType v2g{};
};

// Header with a one-byte session id: the body's 6-bit code starts at this bit.
constexpr size_t kBodyCodeAt = 8 + 7 + 1 + 1 + 1 + 8 + 8 + 1 + 2 + 1;

uint8_t decodeBits(const std::string& bits, Decoder** keep = nullptr)
{
    // The decoders are kept until the program ends, so that a caller can read the decoded records
    // through keep after this function returns. Holding them by pointer keeps each one's address
    // fixed while the deque grows.
    static std::deque<std::unique_ptr<Decoder>> decoders;
    // The 32 zero bits at the end give an altered stream something to run into. A wrong code is
    // then reported as such, instead of being hidden by an end of stream.
    decoders.push_back(std::make_unique<Decoder>(fromBits(bits + std::string(32, '0')), 16384, EXI_SCHEMA_SET_ISO));
    if (keep != nullptr)
        *keep = decoders.back().get();
    return Exi_Decode(&decoders.back()->ws);
}

TEST(NorrowIso, BodyCodes)
{
    Message empty;
    const std::string bits = toBits(empty.encode());
    // With the one-byte session id the body code begins at bit 38: 15 bits of EXI header and root
    // code, 20 for the message header's start and its session id, 2 for the header's end and 1 for
    // the body's start. Code 35 ends a body that has no element.
    EXPECT_EQ(bits.substr(kBodyCodeAt, 6), bitsOf(35, 6));
    Decoder* d = nullptr;
    ASSERT_EQ(decodeBits(bits, &d), 0);
    EXPECT_EQ(d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElementFlag, 0);

    Message status;
    // This request has no content, so the record pointer is null on the way in and out. The flag
    // and the element id alone say that the element is there. In the stream it is code 11 followed
    // by one end bit.
    status.set(EXI_ISO_CHARGING_STATUS_REQ_ID, nullptr);
    const std::string statusBits = toBits(status.encode());
    EXPECT_EQ(statusBits.substr(kBodyCodeAt, 6 + 1), bitsOf(11, 6) + "0");
    ASSERT_EQ(decodeBits(statusBits, &d), 0);
    const auto* body = d->root<Exi_ISO_V2G_MessageType>()->Body;
    EXPECT_EQ(body->BodyElementFlag, 1);
    EXPECT_EQ(body->BodyElementElementId, EXI_ISO_CHARGING_STATUS_REQ_ID);
    EXPECT_EQ(body->BodyElement, nullptr);

    // A replacement of the same width leaves the rest of the stream in place, so only the code
    // under test changes. Code 2 is the abstract head of the group and 37 lies above the codes in
    // use; both get the same status.
    std::string abstract = bits;
    abstract.replace(kBodyCodeAt, 6, bitsOf(2, 6));
    EXPECT_EQ(decodeBits(abstract), EXI_STATUS_UNEXPECTED_EVENT);
    std::string beyond = bits;
    beyond.replace(kBodyCodeAt, 6, bitsOf(37, 6));
    EXPECT_EQ(decodeBits(beyond), EXI_STATUS_UNEXPECTED_EVENT);

    Message other;
    Exi_ISO_SessionStopReqType stop{};
    // The encoder has to refuse the abstract head as well. The record behind it is a valid one, so
    // the id is what causes the refusal.
    other.set(EXI_ISO_BODY_ELEMENT_ID, &stop);
    other.encode(EXI_STATUS_UNEXPECTED_EVENT);
}

// A workspace whose schema set is not set yet (as initialised): the message refuses it, every
// other element decoder reads its content.
TEST(NorrowIso, OnlyTheMessageRefusesAWorkspaceWithoutSchemaSet)
{
    Exi_BinaryType evcc = binary({1, 2, 3, 4, 5, 6});
    Exi_ISO_SessionSetupReqType setup{&evcc};
    Message m;
    m.set(EXI_ISO_SESSION_SETUP_REQ_ID, &setup);
    Encoder message(256);
    // These functions are called directly, so their output starts with the element's own content,
    // without the header byte and the root code that Exi_Encode puts in front. The decoders called
    // directly below expect exactly that form.
    Exi_Encode_ISO_V2G_Message(&message.ws, &m.v2g);
    Encoder element(64);
    Exi_Encode_ISO_SessionSetupReq(&element.ws, &setup);
    ASSERT_EQ(message.ws.StatusCode, 0);
    ASSERT_EQ(element.ws.StatusCode, 0);

    const struct
    {
        uint8_t schemaSet;
        uint8_t messageStatus;
    } cases[] = {{EXI_SCHEMA_SET_NONE, EXI_STATUS_INVALID_ARGUMENT}, {EXI_SCHEMA_SET_ISO, 0}};
    for (const auto& c : cases) {
        detReports().clear();
        Decoder whole(fromBits(message.bits() + std::string(16, '0')), 1024, c.schemaSet);
        Exi_ISO_V2G_MessageType* v2g = nullptr;
        Exi_Decode_ISO_V2G_Message(&whole.ws, &v2g);
        EXPECT_EQ(whole.ws.StatusCode, c.messageStatus) << int(c.schemaSet);
        if (c.messageStatus != 0) {
            // The refusal comes before the first allocation, so a workspace without a schema set
            // holds no half-built message. It also leaves a report, because the missing set is the
            // caller's mistake and not the stream's.
            EXPECT_EQ(whole.ws.Storage.StorageUsed, 0) << "nothing is laid out";
            ASSERT_EQ(detReports().size(), 1u);
            EXPECT_EQ(detReports()[0].instance, EXI_INSTANCE_DECODER);
            EXPECT_EQ(detReports()[0].error, EXI_E_INVALID_PARAM);
        }

        Decoder part(fromBits(element.bits() + std::string(16, '0')), 1024, c.schemaSet);
        Exi_ISO_SessionSetupReqType* back = nullptr;
        Exi_Decode_ISO_SessionSetupReq(&part.ws, &back);
        ASSERT_EQ(part.ws.StatusCode, 0) << int(c.schemaSet);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(std::vector<uint8_t>(back->EVCCID->Buffer, back->EVCCID->Buffer + back->EVCCID->Length),
                  (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    }

    // Without a schema set an unexpected element cannot be named: the decoder stops there.
    std::string skipped = element.bits();
    // After the escape bit, 5 in 3 bits announces an element. Its URI code is 1 in 4 bits and its
    // name the single character a. The width of the URI code depends on the schema set, 3 bits for
    // the handshake schema and 4 here, so without a set there is no way to tell where the name
    // begins.
    skipped.insert(0, "1" "101" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('a', 8) + "0"); // SE(*) at 5, start tag
    Decoder part(fromBits(skipped + std::string(16, '0')), 1024, EXI_SCHEMA_SET_NONE);
    Exi_ISO_SessionSetupReqType* back = nullptr;
    Exi_Decode_ISO_SessionSetupReq(&part.ws, &back);
    EXPECT_NE(part.ws.StatusCode, 0);
    // The same bits with the schema set given decode without error, which shows that the missing
    // set was what stopped the first attempt.
    Decoder iso(fromBits(skipped + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
    Exi_Decode_ISO_SessionSetupReq(&iso.ws, &back);
    EXPECT_EQ(iso.ws.StatusCode, 0);
}

struct Schedules
{
    // The vector gets its final size before the pointers to its items are taken; growing it later
    // would leave them dangling. As in Message, the records point at each other inside the object,
    // so it must not be copied. There must be at least one tuple.
    explicit Schedules(size_t tuples) : items(tuples)
    {
        interval.start = 0;
        entry.TimeInterval = &interval;
        entry.TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
        entry.PMax = &power;
        schedule.PMaxScheduleEntry = &entry;
        for (size_t i = 0; i < tuples; ++i) {
            // Ids start at 1 because the schema has no tuple id 0. The tuples share one schedule,
            // which is fine for encoding, as the records are only read.
            items[i].SAScheduleTupleID = uint8_t(i + 1);
            items[i].PMaxSchedule = &schedule;
            items[i].NextSAScheduleTuplePtr = i + 1 < tuples ? &items[i + 1] : nullptr;
        }
        list.SAScheduleTuple = items.data();
        status.EVSENotification = 0;
        ac.AC_EVSEStatus = &status;
        ac.EVSENominalVoltage = &power;
        ac.EVSEMaxCurrent = &power;
        res.SASchedules = &list;
        res.SASchedulesFlag = 1;
        res.SASchedulesElementId = EXI_ISO_SA_SCHEDULE_LIST_ID;
        res.EVSEChargeParameter = &ac;
        res.EVSEChargeParameterElementId = EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID;
    }
    // Multiplier 0, unit 5, which is W in the table of names, and value 11000. The same record
    // stands in for voltage and current too, since only the layout matters in these tests.
    Exi_ISO_PhysicalValueType power{0, 5, 11000};
    Exi_ISO_RelativeTimeIntervalType interval{};
    Exi_ISO_PMaxScheduleEntryType entry{};
    Exi_ISO_PMaxScheduleType schedule{};
    std::vector<Exi_ISO_SAScheduleTupleType> items;
    Exi_ISO_SAScheduleListType list{};
    Exi_ISO_AC_EVSEStatusType status{};
    Exi_ISO_AC_EVSEChargeParameterType ac{};
    Exi_ISO_ChargeParameterDiscoveryResType res{};
};

TEST(NorrowIso, ScheduleTuples)
{
    const struct
    {
        size_t tuples;
        uint8_t status;
        std::string after; // the bits after the last tuple's content: list end and the AC code
    } cases[] = {
        {1, 0, "01" "0" "00"}, // tuple ends 1/2 (no SalesTariff), list 1/2, AC 0/2
        {3, 0, "01" "0" "00"}, // tuple end 1/2, list end 0/1 by the response, AC 0/2
        {4, EXI_STATUS_LIST_TOO_LONG, ""},
    };
    // Three tuples are the most the response takes, and the fourth makes the encoder report the
    // list as too long. The rows that succeed are encoded again inside a whole message, so that
    // the decoder has to find the list's end and the charge parameter behind it.
    for (const auto& c : cases) {
        Schedules s(c.tuples);
        Encoder e(1024);
        Exi_Encode_ISO_ChargeParameterDiscoveryRes(&e.ws, &s.res);
        EXPECT_EQ(e.ws.StatusCode, c.status) << c.tuples;
        if (c.status != 0)
            continue;
        Message m;
        m.set(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_RES_ID, &s.res);
        const auto out = m.encode();
        Decoder* d = nullptr;
        ASSERT_EQ(decodeBits(toBits(out), &d), 0) << c.tuples;
        const auto* res = static_cast<const Exi_ISO_ChargeParameterDiscoveryResType*>(
            d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElement);
        size_t n = 0;
        for (auto* t = static_cast<Exi_ISO_SAScheduleListType*>(res->SASchedules)->SAScheduleTuple; t != nullptr;
             t = t->NextSAScheduleTuplePtr)
            ++n;
        EXPECT_EQ(n, c.tuples);
        EXPECT_EQ(res->EVSEChargeParameterElementId, EXI_ISO_AC_EVSE_CHARGE_PARAMETER_ID);
    }
    // Without schedules the AC charge parameter is 2 in 3 bits.
    Schedules none(1);
    none.res.SASchedulesFlag = 0;
    Encoder e(256);
    Exi_Encode_ISO_ChargeParameterDiscoveryRes(&e.ws, &none.res);
    // The bits are the response code with its start, characters and end codes around 5 bits, then
    // the processing state likewise around 2 bits, and then the 3-bit code. With the schedules
    // absent the encoder must not write a code for them; it goes straight to the number of the AC
    // parameter.
    const std::string expected = "0" "0" "00000" "0" "0" "0" "00" "0" "010";
    EXPECT_EQ(e.bits().substr(0, expected.size()), expected);
}

TEST(NorrowIso, EncoderRefusals)
{
    Exi_ISO_PhysicalValueType value{-3, 0, 0};
    Encoder ok(16);
    Exi_Encode_ISO_PhysicalValue(&ok.ws, &value);
    // The multiplier is written as its distance from -3, so -3 itself becomes 000 and the largest
    // value, 3, would be 110. A multiplier of 4 is outside the range although its distance, 7,
    // would still fit in 3 bits.
    EXPECT_EQ(ok.bits().substr(0, 5), "0" "0" "000");

    // The helper returns the status together with the bit position reached. A position of 0 shows
    // that the refusal came before the first bit and the stream is unchanged.
    const auto encodeStatus = [](auto encode, const auto* record) {
        Encoder e(4096);
        encode(&e.ws, record);
        return std::make_pair(e.ws.StatusCode, e.ws.BytePos * 8 + e.ws.BitPos);
    };
    value.Multiplier = 4;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_PhysicalValue, &value), std::make_pair(uint8_t(31), 0));

    Schedules s(1);
    Exi_ISO_SalesTariffEntryType entry{};
    entry.TimeInterval = &s.interval;
    entry.TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
    Exi_ISO_SalesTariffType tariff{};
    tariff.SalesTariffEntry = &entry;
    tariff.SalesTariffID = 0;
    // Tariff ids run from 1 to 255 and are written less 1. An id of 0 would wrap around below the
    // range, so it is refused at the start, while 255 becomes 254 and still fits in 8 bits.
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_SalesTariff, &tariff), std::make_pair(uint8_t(31), 0));
    tariff.SalesTariffID = 255;
    Encoder t(64);
    Exi_Encode_ISO_SalesTariff(&t.ws, &tariff);
    EXPECT_EQ(t.bits().substr(0, 11), "01" "0" "11111110"); // past the absent Id: SalesTariffID 255 as 254
    entry.TimeIntervalElementId = EXI_ISO_TIME_INTERVAL_ID;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_SalesTariff, &tariff).first, EXI_STATUS_UNEXPECTED_EVENT);

    Exi_ISO_PowerDeliveryResType pd{};
    Exi_ISO_AC_EVSEStatusType acs{};
    pd.EVSEStatus = &acs;
    pd.EVSEStatusElementId = EXI_ISO_EVSE_STATUS_ID; // the abstract head
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_PowerDeliveryRes, &pd).first, EXI_STATUS_UNEXPECTED_EVENT);

    Exi_ISO_PowerDeliveryReqType delivery{};
    delivery.SAScheduleTupleID = 1;
    // For this substitution group a flag without a record is an error with nothing written. That
    // differs from plain optional children such as an Id or a signature, which are then written as
    // absent.
    delivery.EVPowerDeliveryParameterFlag = 1; // flagged, but no record
    delivery.EVPowerDeliveryParameterElementId = EXI_ISO_DC_EV_POWER_DELIVERY_PARAMETER_ID;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_PowerDeliveryReq, &delivery), std::make_pair(uint8_t(31), 0));

    Exi_ISO_SessionStopResType stop{26};
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_SessionStopRes, &stop).first, EXI_STATUS_ENUM_OUT_OF_RANGE);
    const uint32_t code = 26;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_responseCode, &code).first, EXI_STATUS_ENUM_OUT_OF_RANGE);

    Exi_ISO_PaymentOptionListType options{};
    // The list holds one or two options, so both a count of 0 and a count of 3 are refused.
    options.PaymentOptionCount = 0;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_PaymentOptionList, &options).first, EXI_STATUS_INVALID_ARGUMENT);
    options.PaymentOptionCount = 3;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_PaymentOptionList, &options).first, EXI_STATUS_INVALID_ARGUMENT);

    Exi_StringType id38 = text(std::string(38, 'E'));
    Exi_ISO_SessionSetupResType setup{};
    setup.EVSEID = &id38;
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_SessionSetupRes, &setup), std::make_pair(uint8_t(31), 0));

    Exi_ISO_ParameterChoiceType choice{};
    // Two alternatives are flagged at once. The encoder must not pick one of them, since the
    // receiver could not know that the other was meant as well.
    choice.intValueFlag = 1;
    choice.shortValueFlag = 1;
    Exi_StringType name = text("Protocol");
    Exi_ISO_ParameterType parameter{&name, &choice, nullptr};
    EXPECT_EQ(encodeStatus(Exi_Encode_ISO_Parameter, &parameter).first, EXI_STATUS_CHOICE_INVALID);
}

// An optional child flagged but without its record is written as absent, never as present.
TEST(NorrowIso, FlaggedOptionalWithoutRecordIsAbsent)
{
    std::vector<uint8_t> der{0x30};
    Exi_ISO_certificateType certificate{1, der.data(), nullptr};
    Exi_ISO_CertificateChainType chain{};
    chain.Certificate = &certificate;
    // In the 2-bit code 0 is the Id and 1 the first certificate. Had the flag alone been believed,
    // the stream would announce an Id and then have no value to write.
    chain.IdFlag = 1; // no Id record
    Encoder c(64);
    Exi_Encode_ISO_CertificateChain(&c.ws, &chain);
    EXPECT_EQ(c.ws.StatusCode, 0);
    EXPECT_EQ(c.bits().substr(0, 2), "01"); // the Certificate's start, not the Id's

    Exi_BinaryType session = binary({0xAB});
    const std::string sessionBits = "0" "0" "00000001" "10101011" "0";
    // The four rows combine the two flags, and none of them comes with a record. The code 10 after
    // the session id is the end of the header, so each row must give the same bits as the one
    // without flags.
    const struct
    {
        uint8_t notificationFlag;
        uint8_t signatureFlag;
    } cases[] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& k : cases) {
        Exi_ISO_MessageHeaderType header{};
        header.SessionID = &session;
        header.NotificationFlag = k.notificationFlag;
        header.SignatureFlag = k.signatureFlag;
        Encoder e(64);
        Exi_Encode_ISO_MessageHeader(&e.ws, &header);
        EXPECT_EQ(e.ws.StatusCode, 0) << int(k.notificationFlag) << int(k.signatureFlag);
        EXPECT_EQ(e.bits().substr(0, sessionBits.size() + 2), sessionBits + "10")
            << int(k.notificationFlag) << int(k.signatureFlag);
    }
}

// The schema bounds neither the Id nor the Name attribute: a longer one is written whole.
TEST(NorrowIso, UnboundedAttributesTakeAnyLength)
{
    std::vector<uint8_t> der{0x30};
    Exi_ISO_certificateType certificate{1, der.data(), nullptr};
    Exi_StringType id = text(std::string(11, 'I'));
    Exi_ISO_CertificateChainType chain{};
    chain.Id = &id;
    chain.IdFlag = 1;
    chain.Certificate = &certificate;
    Encoder c(128);
    Exi_Encode_ISO_CertificateChain(&c.ws, &chain);
    EXPECT_EQ(c.ws.StatusCode, 0);
    // The code 00 announces the Id and the next octet is its length plus 2, so 11 characters give
    // 13. The length field shows that the full text is announced.
    EXPECT_EQ(c.bits().substr(0, 2 + 8), "00" + bitsOf(11 + 2, 8));

    Exi_ISO_ParameterChoiceType choice{};
    choice.boolValueFlag = 1;
    Exi_StringType name = text(std::string(9, 'N'));
    Exi_ISO_ParameterType parameter{&name, &choice, nullptr};
    Encoder p(128);
    Exi_Encode_ISO_Parameter(&p.ws, &parameter);
    EXPECT_EQ(p.ws.StatusCode, 0);
    EXPECT_EQ(p.bits().substr(0, 1 + 8), "0" + bitsOf(9 + 2, 8));
}

// Range checks made before anything is written: a value out of range is status 31 with no
// bit of the element, the same record within range encodes.
TEST(NorrowIso, RangeChecksAtEntryWriteNothing)
{
    const auto run = [](auto encode, const auto* record) {
        Encoder e(1024);
        encode(&e.ws, record);
        // The position is returned with the status, so that a row can show both that a bad value
        // left the stream at bit 0 and that a good one moved it.
        return std::make_pair(e.ws.StatusCode, e.ws.BytePos * 8 + e.ws.BitPos);
    };
    Exi_ISO_PhysicalValueType amps{0, 3, 16};
    Exi_ISO_DC_EVStatusType dcStatus{1, 0, 50};
    Exi_ISO_AC_EVSEStatusType acStatus{0, 0, 0};
    Exi_StringType meterId = text("M1");
    Exi_ISO_MeterInfoType meter{};
    meter.MeterID = &meterId;
    Exi_BinaryType session = binary({1});
    Exi_StringType evseId = text("DE*ABC*E1");

    using Dc = Exi_ISO_DC_EVChargeParameterType;
    // This makes the two state-of-charge rows from one body by taking pointers to the member and
    // its flag. The inner function outlives this call, so the two parameters are captured by copy;
    // the records it also uses are locals of the test and may be captured by reference.
    const auto soc = [&](uint8_t Dc::*field, uint8_t Dc::*flag) {
        return [&, field, flag](int v) {
            Dc p{};
            p.DC_EVStatus = &dcStatus;
            p.EVMaximumCurrentLimit = p.EVMaximumVoltageLimit = &amps;
            p.*field = uint8_t(v);
            p.*flag = 1;
            return run(Exi_Encode_ISO_DC_EVChargeParameter, &p);
        };
    };
    // Each row puts the bad values next to one at the edge of the range: 100 against 101 for the
    // state of charge, 3 against 4 for the multiplier and the phases, and 1 or 255 against 0 for
    // tuple ids. The other fields stay valid, so the status comes from the one under test.
    const struct
    {
        const char* what;
        std::function<std::pair<uint8_t, size_t>(int)> encode; // the argument is the value to check
        std::vector<int> bad;
        int good;
    } cases[] = {
        {"FullSOC", soc(&Dc::FullSOC, &Dc::FullSOCFlag), {101}, 100},
        {"BulkSOC", soc(&Dc::BulkSOC, &Dc::BulkSOCFlag), {101}, 0},
        {"amountMultiplier", [&](int v) {
             Exi_ISO_CostType c{0, 5, int8_t(v), nullptr, 1};
             return run(Exi_Encode_ISO_Cost, &c);
         }, {-4, 4}, 3},
        {"phases in use", [&](int v) {
             Exi_ISO_ProfileEntryType e{0, &amps, int8_t(v), nullptr, 1};
             return run(Exi_Encode_ISO_ProfileEntry, &e);
         }, {0, 4}, 3},
        {"MeteringReceiptReq tuple", [&](int v) {
             Exi_ISO_MeteringReceiptReqType r{};
             r.SessionID = &session;
             r.MeterInfo = &meter;
             r.SAScheduleTupleID = uint8_t(v);
             r.SAScheduleTupleIDFlag = 1;
             return run(Exi_Encode_ISO_MeteringReceiptReq, &r);
         }, {0}, 1},
        {"ChargingStatusRes tuple", [&](int v) {
             Exi_ISO_ChargingStatusResType r{};
             r.EVSEID = &evseId;
             r.AC_EVSEStatus = &acStatus;
             r.SAScheduleTupleID = uint8_t(v);
             return run(Exi_Encode_ISO_ChargingStatusRes, &r);
         }, {0}, 255},
    };
    for (const auto& c : cases) {
        for (int bad : c.bad)
            EXPECT_EQ(c.encode(bad), std::make_pair(uint8_t(EXI_STATUS_INVALID_ARGUMENT), size_t(0))) << c.what << bad;
        // The good value guards the test itself: if the record were refused for another reason,
        // the bad rows would pass without proving anything.
        const auto good = c.encode(c.good);
        EXPECT_EQ(good.first, 0) << c.what;
        EXPECT_GT(good.second, 0u) << c.what;
    }
}

TEST(NorrowIso, SelectedServicesAndDecoderRefusals)
{
    // Sixteen services are the limit of the list. One more is an error of the whole encoding and
    // not a list cut at 16.
    for (size_t count : {size_t(16), size_t(17)}) {
        std::vector<Exi_ISO_SelectedServiceType> services(count);
        for (size_t i = 0; i < count; ++i) {
            services[i].ServiceID = uint16_t(i);
            services[i].NextSelectedServicePtr = i + 1 < count ? &services[i + 1] : nullptr;
        }
        Exi_ISO_SelectedServiceListType list{services.data()};
        Exi_ISO_PaymentServiceSelectionReqType req{0, &list};
        Message m;
        m.set(EXI_ISO_PAYMENT_SERVICE_SELECTION_REQ_ID, &req);
        const auto out = m.encode(count == 16 ? 0 : EXI_STATUS_LIST_TOO_LONG);
        if (count != 16)
            continue;
        Decoder* d = nullptr;
        ASSERT_EQ(decodeBits(toBits(out), &d), 0);
        EXPECT_EQ(d->ws.DecodedLength, out.size());
    }

    // SessionStopRes with a response code index of 26 (5 bits), and of 25.
    Exi_ISO_SessionStopResType stop{25};
    Message m;
    m.set(EXI_ISO_SESSION_STOP_RES_ID, &stop);
    const std::string bits = toBits(m.encode());
    // After the 6-bit body code come the start and the characters code of the response code, one
    // bit each, and then its 5 bits. Five bits can hold 26 to 31 as well, which name nothing, so
    // the decoder has to check the range itself.
    const size_t code = kBodyCodeAt + 6 + 1 + 1;
    ASSERT_EQ(bits.substr(code, 5), bitsOf(25, 5));
    EXPECT_EQ(decodeBits(bits), 0);
    std::string beyond = bits;
    beyond.replace(code, 5, bitsOf(26, 5));
    EXPECT_EQ(decodeBits(beyond), EXI_STATUS_ENUM_OUT_OF_RANGE);

    // An EVSEID one character above its bound is reported, not cut.
    Exi_StringType id37 = text(std::string(37, 'E'));
    Exi_ISO_SessionSetupResType setup{};
    setup.EVSEID = &id37;
    Message s;
    s.set(EXI_ISO_SESSION_SETUP_RES_ID, &setup);
    std::string setupBits = toBits(s.encode());
    const std::string value37 = stringValue(std::string(37, 'E'));
    // The place is found by searching for the encoded value. The replacement is longer by one
    // octet and shifts what follows, which does no harm: its own length field is changed with it,
    // from 39 to 40.
    const size_t at = setupBits.find(value37);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(decodeBits(setupBits), 0);
    setupBits.replace(at, value37.size(), stringValue(std::string(38, 'E')));
    EXPECT_EQ(decodeBits(setupBits), EXI_STATUS_VALUE_TOO_LARGE);

    // A tuple id offset of 255 would be 256: not a value of the schema.
    Exi_ISO_PowerDeliveryReqType pd{};
    pd.SAScheduleTupleID = 255;
    Message p;
    p.set(EXI_ISO_POWER_DELIVERY_REQ_ID, &pd);
    std::string pdBits = toBits(p.encode());
    // In front of the id lie the charge progress with 1 + 1 + 2 + 1 bits and the id's start and
    // characters codes. The id is written less 1, so 255 appears as 254. The pattern 11111111
    // would give 256, which an 8-bit field would silently turn into 0.
    const size_t tuple = kBodyCodeAt + 6 + (1 + 1 + 2 + 1) + 1 + 1;
    ASSERT_EQ(pdBits.substr(tuple, 8), "11111110");
    pdBits.replace(tuple, 8, "11111111");
    EXPECT_EQ(decodeBits(pdBits), EXI_STATUS_VALUE_TOO_LARGE);

    // The abstract EVChargeParameter (code 2 of 2 bits) in a ChargeParameterDiscoveryReq.
    Exi_ISO_ChargeParameterDiscoveryReqType cpd{};
    Exi_ISO_PhysicalValueType v{0, 0, 1};
    Exi_ISO_AC_EVChargeParameterType ac{0, &v, &v, &v, &v, 0};
    cpd.EVChargeParameter = &ac;
    cpd.EVChargeParameterElementId = EXI_ISO_AC_EV_CHARGE_PARAMETER_ID;
    Message c;
    c.set(EXI_ISO_CHARGE_PARAMETER_DISCOVERY_REQ_ID, &cpd);
    std::string cpdBits = toBits(c.encode());
    // Before the group code come 2 bits for the start of the transfer mode and then its characters
    // code, 3 value bits and end code. In the 2-bit group code 0 is the AC parameter and 2 the
    // abstract head.
    const size_t group = kBodyCodeAt + 6 + 2 + (1 + 3 + 1) + 0;
    ASSERT_EQ(cpdBits.substr(group, 2), "00");
    cpdBits.replace(group, 2, "10");
    EXPECT_EQ(decodeBits(cpdBits), EXI_STATUS_UNEXPECTED_EVENT);
}

} // namespace

namespace {

// The three values with an Id attribute (private key, DH public key, EMAID) take no escape on
// their first code: whatever it would announce is refused. The characters code after the Id
// still skips what the second level admits.
TEST(NorrowIso, IdCarryingValuesTakeNoEscapeFirst)
{
    using Decode = void (*)(Exi_DecodeWorkspaceType*, Exi_ISO_EMAIDType**);
    const std::string id = stringValue("ID1");
    const std::string key = bitsOf(3, 8) + bitsOf(0x11, 8) + bitsOf(0x22, 8) + bitsOf(0x33, 8);
    const std::string skippedText = "1" + stringValue("x");                            // CH in 1 bit
    const std::string skippedElement = "0" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('a', 8) + "0"; // SE(*) in 1 bit
    const std::string afterIdText = "110" + stringValue("x"); // CH 6 in 3 bits at the characters code
    // The three decoders can share one table because they fill the same record type: an id, a
    // length and a buffer. The two keys are binary, a length octet and three bytes, and the EMAID
    // is a text.
    const struct
    {
        const char* name;
        Decode decode;
        std::string value;
    } leaves[] = {
        {"ContractSignatureEncryptedPrivateKey", Exi_Decode_ISO_ContractSignatureEncryptedPrivateKey, key},
        {"DiffieHellmanPublickey", Exi_Decode_ISO_DiffieHellmanPublickey, key},
        {"EMAID", Exi_Decode_ISO_EMAID, stringValue("DE1234567890123")},
    };
    for (const auto& leaf : leaves) {
        // In each row the first bit is the code of the Id and the bit after the id the code of the
        // characters. A 1 in the first place is refused whether a text or an element follows. A 1
        // in the second place is followed by a skipped text, after which the code is read again as
        // 0.
        const struct
        {
            std::string bits;
            uint8_t status;
        } cases[] = {
            {"0" + id + "0" + leaf.value, 0},
            {"1" + skippedText + "0" + id + "0" + leaf.value, EXI_STATUS_UNEXPECTED_EVENT},
            {"1" + skippedElement + "0" + id + "0" + leaf.value, EXI_STATUS_UNEXPECTED_EVENT},
            {"0" + id + "1" + afterIdText + "0" + leaf.value, 0},
        };
        for (const auto& c : cases) {
            Decoder d(fromBits(c.bits + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
            Exi_ISO_EMAIDType* value = nullptr;
            leaf.decode(&d.ws, &value);
            EXPECT_EQ(d.ws.StatusCode, c.status) << leaf.name << " " << c.bits.substr(0, 12);
            if (c.status != 0)
                continue;
            ASSERT_NE(value, nullptr);
            ASSERT_NE(value->Id, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(value->Id->Buffer), value->Id->Length), "ID1");
            EXPECT_EQ(value->Length, leaf.decode == Exi_Decode_ISO_EMAID ? 15 : 3) << leaf.name;
        }
    }
}

// A string or binary value reads its characters code in the layout of an element's start,
// whether or not the value is optional in its parent: the second level offers SE(*) at 5 and
// CH at 6 in 3 bits, as for a mandatory value.
TEST(NorrowIso, OptionalValuesSkipInTheLayoutOfTheirLeaf)
{
    Exi_StringType fault = text("disk full");
    Exi_ISO_NotificationType notification{1, &fault, 1};
    Exi_BinaryType challenge = binary({0x5A, 0xA5, 0x3C});
    Exi_ISO_AuthorizationReqType authorization{nullptr, &challenge, 0, 1};
    Exi_StringType name = text("Charging");
    Exi_ISO_ServiceType service{};
    service.ServiceID = 1;
    service.ServiceName = &name;
    service.ServiceNameFlag = 1;
    Exi_StringType meter = text("M1");
    Exi_BinaryType reading = binary({0xC3, 0x3C});
    Exi_ISO_MeterInfoType info{};
    info.MeterID = &meter;
    info.SigMeterReading = &reading;
    info.SigMeterReadingFlag = 1;
    Exi_StringType parameterName = text("P");
    Exi_StringType protocol = text("https");
    Exi_ISO_ParameterChoiceType choice{};
    choice.stringValue = &protocol;
    choice.stringValueFlag = 1;
    Exi_ISO_ParameterType parameter{&parameterName, &choice, nullptr};

    // The length takes a single octet here, which holds as long as the value is shorter than 128
    // bytes.
    const auto binaryBits = [](const Exi_BinaryType& b) {
        std::string out = bitsOf(b.Length, 8);
        for (uint16_t i = 0; i < b.Length; ++i)
            out += bitsOf(b.Buffer[i], 8);
        return out;
    };
    const struct
    {
        const char* name;
        std::function<void(Exi_EncodeWorkspaceType*)> encode;
        std::function<void(Exi_DecodeWorkspaceType*)> decode;
        std::string value; // the value's bits, right after its characters code
    } cases[] = {
        {"FaultMsg", [&](auto* ws) { Exi_Encode_ISO_Notification(ws, &notification); },
         [](auto* ws) { Exi_ISO_NotificationType* r = nullptr; Exi_Decode_ISO_Notification(ws, &r); },
         stringValue("disk full")},
        {"GenChallenge", [&](auto* ws) { Exi_Encode_ISO_AuthorizationReq(ws, &authorization); },
         [](auto* ws) { Exi_ISO_AuthorizationReqType* r = nullptr; Exi_Decode_ISO_AuthorizationReq(ws, &r); },
         binaryBits(challenge)},
        {"ServiceName", [&](auto* ws) { Exi_Encode_ISO_Service(ws, &service); },
         [](auto* ws) { Exi_ISO_ServiceType* r = nullptr; Exi_Decode_ISO_Service(ws, &r); }, stringValue("Charging")},
        {"SigMeterReading", [&](auto* ws) { Exi_Encode_ISO_MeterInfo(ws, &info); },
         [](auto* ws) { Exi_ISO_MeterInfoType* r = nullptr; Exi_Decode_ISO_MeterInfo(ws, &r); }, binaryBits(reading)},
        {"stringValue", [&](auto* ws) { Exi_Encode_ISO_Parameter(ws, &parameter); },
         [](auto* ws) { Exi_ISO_ParameterType* r = nullptr; Exi_Decode_ISO_Parameter(ws, &r); }, stringValue("https")},
    };
    // The empty row has to come first, because it sets the storage use the others are compared
    // with. The last row nests a 100-character text and an empty child, enough to show in
    // StorageUsed if skipped content were kept.
    const std::string skipped[] = {
        "",                                                       // no deviation
        "1" "110" + stringValue("x"),                             // CH at 6
        "1" "101" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('a', 8) + "0", // SE(*) at 5, an empty element
        // SE(*) at 5, an element holding a text and an empty child
        "1" "101" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('a', 8) + "1" "1" + stringValue(std::string(100, 't')) +
            "1" "0" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('b', 8) + "0" + "0",
    };
    for (const auto& c : cases) {
        Encoder e(256);
        c.encode(&e.ws);
        ASSERT_EQ(e.ws.StatusCode, 0) << c.name;
        const std::string bits = e.bits();
        // The search looks for the characters code together with the value, so the insertion lands
        // in front of that code. The decoder then meets the escape, skips what it announces and
        // reads the code a second time.
        const size_t at = bits.find("0" + c.value);
        ASSERT_NE(at, std::string::npos) << c.name;
        size_t plainUsed = 0;
        for (const auto& deviation : skipped) {
            std::string altered = bits;
            altered.insert(at, deviation);
            Decoder d(fromBits(altered + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
            c.decode(&d.ws);
            EXPECT_EQ(d.ws.StatusCode, 0) << c.name << " " << deviation.substr(0, 4);
            // What is skipped takes no storage.
            if (deviation.empty())
                plainUsed = d.ws.Storage.StorageUsed;
            EXPECT_EQ(d.ws.Storage.StorageUsed, plainUsed) << c.name << " " << deviation.substr(0, 4);
        }
    }
}

// A list's first item ends through the end-element check, which skips deviations; every later
// item's end is a plain 1-bit code that must be 0.
TEST(NorrowIso, LaterListItemsEndWithoutEscape)
{
    Exi_ISO_SelectedServiceType second{3, 4, nullptr, 1};
    Exi_ISO_SelectedServiceType first{1, 2, &second, 1};
    Exi_ISO_SelectedServiceListType list{&first};
    Encoder e(64);
    Exi_Encode_ISO_SelectedServiceList(&e.ws, &list);
    // An item has 24 bits: 11 for the service id with its start, characters and end codes, and 13
    // for the parameter set, which has a 2-bit start code and a sign bit in front of its
    // magnitude.
    const auto item = [](uint32_t id, uint32_t set) {
        return "0" "0" + bitsOf(id, 8) + "0" + "00" "0" "0" + bitsOf(set, 8) + "0";
    };
    // After the first item the next one is announced by 00 and the list's end by 01, both in 2
    // bits. The single bit after each item is its end code, and that is where the deviations go
    // in.
    const std::string bits = "0" + item(1, 2) + "0" + "00" + item(3, 4) + "0" + "01";
    ASSERT_EQ(e.bits(), bits);
    // The first end code is at bit 25, behind the list's start bit and 24 bits of item. The second
    // is at 52, after that end code, the 2-bit announcement and another item.
    const size_t firstEnd = 1 + 24, secondEnd = firstEnd + 1 + 2 + 24;
    const struct
    {
        size_t at;
        uint8_t status;
    } cases[] = {
        {firstEnd, 0},
        {secondEnd, EXI_STATUS_UNEXPECTED_EVENT},
    };
    for (const auto& c : cases) {
        std::string altered = bits;
        // The inserted bits are the same at both places, so the different results come from the
        // place alone: the escape is understood at the first end and is simply a wrong code at the
        // second.
        altered.insert(c.at, "1" "10" + stringValue("x")); // CH at 2 in element content
        Decoder d(fromBits(altered + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
        Exi_ISO_SelectedServiceListType* back = nullptr;
        Exi_Decode_ISO_SelectedServiceList(&d.ws, &back);
        EXPECT_EQ(d.ws.StatusCode, c.status) << c.at;
    }
}

// The enumeration arrays end their entries as the lists do: the first through the end-element
// check, every later one with a plain 1-bit 0.
TEST(NorrowIso, LaterEnumerationEntriesEndWithoutEscape)
{
    Exi_ISO_PaymentOptionListType options{};
    options.PaymentOption[0] = 0;
    options.PaymentOption[1] = 1;
    options.PaymentOptionCount = 2;
    Exi_ISO_SupportedEnergyTransferModeType modes{};
    modes.EnergyTransferMode[0] = 3;
    modes.EnergyTransferMode[1] = 5;
    modes.EnergyTransferModeCount = 2;
    // The first list is full with its second entry, so no code for its end follows in this stream.
    // The second list could take more modes and closes with 01. The end positions count bits from
    // 0: 3 and 8 for the 1-bit options, 5 and 12 for the 3-bit modes.
    const struct
    {
        const char* name;
        std::function<void(Exi_EncodeWorkspaceType*)> encode;
        std::function<uint8_t(Exi_DecodeWorkspaceType*)> decode; // the entries decoded
        std::string bits;
        size_t firstEnd, secondEnd;
    } cases[] = {
        {"PaymentOptionList", [&](auto* ws) { Exi_Encode_ISO_PaymentOptionList(ws, &options); },
         [](auto* ws) {
             Exi_ISO_PaymentOptionListType* r = nullptr;
             Exi_Decode_ISO_PaymentOptionList(ws, &r);
             return r ? r->PaymentOptionCount : uint8_t(0);
         },
         "0" "0" "0" "0" "00" "0" "1" "0", 3, 8},
        {"SupportedEnergyTransferMode", [&](auto* ws) { Exi_Encode_ISO_SupportedEnergyTransferMode(ws, &modes); },
         [](auto* ws) {
             Exi_ISO_SupportedEnergyTransferModeType* r = nullptr;
             Exi_Decode_ISO_SupportedEnergyTransferMode(ws, &r);
             return r ? r->EnergyTransferModeCount : uint8_t(0);
         },
         "0" "0" "011" "0" "00" "0" "101" "0" "01", 5, 12},
    };
    for (const auto& c : cases) {
        Encoder e(64);
        c.encode(&e.ws);
        ASSERT_EQ(e.bits(), c.bits) << c.name;
        // The second level is numbered differently at the end of an element and at the end of a
        // value. Both forms are tried at the later entry, so that neither layout can slip through
        // there.
        const std::string elementEnd = "1" "10" + stringValue("x"); // CH at 2, an element's end
        const std::string valueEnd = "1" "1" + stringValue("x");    // CH at 1, a value's end
        const struct
        {
            size_t at;
            std::string deviation;
            uint8_t status;
        } ends[] = {
            {c.firstEnd, elementEnd, 0},
            {c.secondEnd, elementEnd, EXI_STATUS_UNEXPECTED_EVENT},
            {c.secondEnd, valueEnd, EXI_STATUS_UNEXPECTED_EVENT},
        };
        for (const auto& end : ends) {
            std::string altered = c.bits;
            altered.insert(end.at, end.deviation);
            Decoder d(fromBits(altered + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
            const uint8_t entries = c.decode(&d.ws);
            EXPECT_EQ(d.ws.StatusCode, end.status) << c.name << " " << end.at << " " << end.deviation.substr(0, 3);
            if (end.status == 0)
                EXPECT_EQ(entries, 2) << c.name;
        }
    }
}

TEST(NorrowIso, CertificateRequestWithLongIssuerRoundTrips)
{
    // A real contract certificate request names its roots by issuer names of 84 characters.
    const std::string issuer = "CN=V2G Root CA for a long provider name,OU=Plug and Charge,O=eMobility Provider,C=DE";
    ASSERT_EQ(issuer.size(), 84u);
    Exi_StringType name = text(issuer);
    Exi_StringType umlaut = text(utf8(U"CN=Stadtwerke M\u00fcnchen Root,C=DE"));
    Exi_BigIntType serial{};
    // Nine bytes fill the places 11 to 19 of the 20, so the leading byte 0x80 belongs at index 11.
    // A length that does not match the position would take zeros for part of the number, or miss
    // its top.
    serial.Length = 9;
    serial.Value[11] = 0x80;
    Exi_XMLSIG_X509IssuerSerialType second{nullptr, &umlaut, &serial};
    Exi_XMLSIG_X509IssuerSerialType first{&second, &name, &serial};
    Exi_ISO_ListOfRootCertificateIDsType roots{&first};
    Exi_StringType id = text("ID1");
    Exi_ISO_certificateType cert{};
    const auto der = std::vector<uint8_t>(800, 0x30);
    cert.Length = 800;
    // The record type has a plain pointer for both directions, but the encoder takes its records
    // as const, so the cast does not lead to a write. A length of 800 also needs two octets in the
    // stream.
    cert.Buffer = const_cast<uint8_t*>(der.data());
    Exi_ISO_CertificateInstallationReqType req{&id, &cert, &roots};
    Message m;
    m.set(EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, &req);
    const auto out = m.encode();
    Decoder* d = nullptr;
    ASSERT_EQ(decodeBits(toBits(out), &d), 0);
    const auto* back = static_cast<const Exi_ISO_CertificateInstallationReqType*>(
        d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElement);
    const auto* r = back->ListOfRootCertificateIDs->RootCertificateID;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->X509IssuerName->Buffer), r->X509IssuerName->Length), issuer);
    r = r->NextX509IssuerSerialPtr;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r->X509IssuerName->Buffer), r->X509IssuerName->Length),
              utf8(U"CN=Stadtwerke M\u00fcnchen Root,C=DE"));
    EXPECT_EQ(back->OEMProvisioningCert->Length, 800);
    std::vector<uint8_t> again;
    // Encoding straight from the decoder's storage shows that the rebuilt list links and the
    // serial numbers are complete, not only the fields looked at above.
    ASSERT_EQ(encodeDocument(EXI_ISO_V2G_MESSAGE_ID, d->ws.Storage.StoragePtr, &again, 8192), 0);
    EXPECT_EQ(again, out);
    // The signed request also encodes as its fragment.
    std::vector<uint8_t> fragment;
    ASSERT_EQ(encodeDocument(EXI_ISO_CERTIFICATE_INSTALLATION_REQ_ID, &req, &fragment, 8192, EXI_SCHEMA_SET_ISO), 0);
    // After the header byte a fragment starts with the 8-bit code of its element, which is 15 for
    // this request.
    EXPECT_EQ(toBits(fragment).substr(8, 8), bitsOf(15, 8));
}

TEST(NorrowIso, StateOfChargeAboveHundredIsTaken)
{
    Exi_ISO_DC_EVStatusType status{1, 0, 100};
    Exi_ISO_CableCheckReqType req{&status};
    Message m;
    m.set(EXI_ISO_CABLE_CHECK_REQ_ID, &req);
    std::string bits = toBits(m.encode());
    // The sum walks through the status: its start, one bit for ready and four for the error code,
    // each with start, characters and end codes, and then the start and characters codes of the
    // charge itself. The charge has 7 bits and so can reach 127 on the wire.
    const size_t soc = kBodyCodeAt + 6 + 1 + (1 + 1 + 1 + 1) + (1 + 1 + 4 + 1) + 1 + 1;
    ASSERT_EQ(bits.substr(soc, 7), bitsOf(100, 7));
    bits.replace(soc, 7, bitsOf(127, 7));
    Decoder* d = nullptr;
    ASSERT_EQ(decodeBits(bits, &d), 0);
    const auto* back = static_cast<const Exi_ISO_CableCheckReqType*>(d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElement);
    EXPECT_EQ(back->DC_EVStatus->EVRESSSOC, 127);
    // The two directions differ: the decoder accepts 127 from the other side, but the encoder does
    // not send 101. The message points at this record, so changing it here is enough.
    status.EVRESSSOC = 101;
    m.encode(EXI_STATUS_INVALID_ARGUMENT);
}

} // namespace

namespace {

// What the escape announces after SessionSetupRes's EVSEID (an unknown element, a stray text)
// is skipped, and the code read again still finds the time stamp that follows.
TEST(NorrowIso, DeviationInsideAResponseIsSkippedAndTheCodeReadAgain)
{
    Exi_StringType id = text("E1");
    Exi_ISO_SessionSetupResType setup{};
    setup.ResponseCode = Exi_ISO_responseCodeType(1);
    setup.EVSEID = &id;
    setup.EVSETimeStamp = 1700000000;
    setup.EVSETimeStampFlag = 1;
    Message m;
    m.set(EXI_ISO_SESSION_SETUP_RES_ID, &setup);
    const std::string bits = toBits(m.encode());
    // The end bit is part of the pattern, so the code that follows it is the one shared by the
    // time stamp and the end of the response.
    const std::string idValue = stringValue("E1") + "0";
    const size_t after = bits.find(idValue);
    ASSERT_NE(after, std::string::npos);
    const size_t code = after + idValue.size();
    ASSERT_EQ(bits.substr(code, 2), "00") << "the time stamp, of EVSETimeStamp and EE";

    // In the 2-bit code 0 is the time stamp and 2 the escape. Behind the escape a single bit
    // chooses between an element, 0, and a text, 1. The last row takes the escape twice, which
    // shows that the code read again may be another escape.
    const struct
    {
        const char* name;
        std::string inserted; // the escape (2 of 2 bits), then one second-level item of 1 bit
    } cases[] = {
        {"element", "10" "0" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('a', 8) + "0"},
        {"element holding a text", "10" "0" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('b', 8) + "1" "1" +
                                       stringValue("text") + "0"},
        {"text", "10" "1" + stringValue("stray")},
        {"two in a row", "10" "1" + stringValue("x") + "10" "0" + bitsOf(1, 4) + bitsOf(2, 8) + bitsOf('c', 8) + "0"},
    };
    for (const auto& c : cases) {
        std::string altered = bits;
        altered.insert(code, c.inserted);
        Decoder* d = nullptr;
        ASSERT_EQ(decodeBits(altered, &d), 0) << c.name;
        const auto* back = static_cast<const Exi_ISO_SessionSetupResType*>(
            d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElement);
        ASSERT_NE(back, nullptr) << c.name;
        EXPECT_EQ(back->ResponseCode, 1u) << c.name;
        ASSERT_NE(back->EVSEID, nullptr) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->EVSEID->Buffer), back->EVSEID->Length), "E1") << c.name;
        EXPECT_EQ(back->EVSETimeStampFlag, 1) << c.name;
        // The time stamp is the proof that the decoder is back in step: a skip that ended one bit
        // too early or too late would give another number or an error.
        EXPECT_EQ(back->EVSETimeStamp, 1700000000) << c.name;
    }
    // The value above the escape names nothing.
    std::string beyond = bits;
    beyond.replace(code, 2, "11");
    EXPECT_EQ(decodeBits(beyond), EXI_STATUS_UNEXPECTED_EVENT);
}

// After PowerDeliveryReq's SAScheduleTupleID: 0 ChargingProfile, 1 DC_EVPowerDeliveryParameter,
// 2 the abstract EVPowerDeliveryParameter, 3 EE, 4 the escape; nothing above.
TEST(NorrowIso, PowerDeliveryGroupCodes)
{
    Exi_ISO_PowerDeliveryReqType pd{};
    pd.SAScheduleTupleID = 7;
    Message m;
    m.set(EXI_ISO_POWER_DELIVERY_REQ_ID, &pd);
    const std::string bits = toBits(m.encode());
    const size_t tuple = kBodyCodeAt + 6 + (1 + 1 + 2 + 1) + 1 + 1;
    // The group code follows the 8 bits of the tuple id and its end bit. The id 7 is written as 6.
    const size_t group = tuple + 8 + 1;
    ASSERT_EQ(bits.substr(tuple, 8), bitsOf(6, 8));
    ASSERT_EQ(bits.substr(group, 3), "011");
    // The first row puts back the code that is already there and shows that the replacement itself
    // does no harm. The others are the abstract head, 2, and the two values 5 and 7 above the
    // escape.
    const struct
    {
        const char* code;
        uint8_t status;
    } cases[] = {{"011", 0}, {"010", EXI_STATUS_UNEXPECTED_EVENT}, {"101", EXI_STATUS_UNEXPECTED_EVENT},
                 {"111", EXI_STATUS_UNEXPECTED_EVENT}};
    for (const auto& c : cases) {
        std::string altered = bits;
        altered.replace(group, 3, c.code);
        EXPECT_EQ(decodeBits(altered), c.status) << c.code;
    }
}

// MeterInfo after its MeterID: 3 bits, 0 MeterReading, 1 SigMeterReading, 2 MeterStatus, 3 TMeter,
// 4 EE, 5 the escape; 6 and 7 name nothing. Each optional item narrows the next code.
TEST(NorrowIso, MeterInfoCodesNarrowAfterEachItem)
{
    Exi_StringType meter = text("M1");
    Exi_BinaryType signature = binary({0x01});
    const std::string id = "0" "0" + stringValue("M1") + "0";
    // Each value with its characters code before and its end code after.
    const std::string reading = "0" + bitsOf(5, 8) + "0";
    const std::string sig = "0" + bitsOf(1, 8) + bitsOf(1, 8) + "0";
    const std::string status = "0" "0" + bitsOf(3, 8) + "0";
    const std::string time = "0" "0" + bitsOf(9, 8) + "0";
    // The width follows the number of codes left. After the id there are six, and after a reading
    // five, so both take 3 bits. After a signature four are left and after a status three, which
    // take 2 bits. The status is thus 001 after a reading but 00 after a signature, and a decoder
    // that kept the first numbering would misread it.
    const struct
    {
        bool reading, signature, status, time;
        std::string after; // what follows MeterID's end, up to the last code that names a choice
    } cases[] = {
        {false, false, false, false, "100"},
        {false, false, false, true, "011" + time},
        {true, false, false, false, "000" + reading + "011"}, // then Sig 0, Status 1, TMeter 2, EE 3
        {false, true, false, false, "001" + sig + "10"},      // then Status 0, TMeter 1, EE 2
        {false, false, true, false, "010" + status + "01"},   // then TMeter 0, EE 1
        {true, false, true, false, "000" + reading + "001" + status + "01"},
        {true, true, true, true, "000" + reading + "000" + sig + "00" + status + "00" + time},
    };
    for (const auto& c : cases) {
        Exi_ISO_MeterInfoType info{};
        info.MeterID = &meter;
        // The values are filled in for every row and only the flags vary, so a field that appears
        // without its flag would show up as extra bits.
        info.MeterReading = 5;
        info.MeterReadingFlag = c.reading;
        info.SigMeterReading = &signature;
        info.SigMeterReadingFlag = c.signature;
        info.MeterStatus = 3;
        info.MeterStatusFlag = c.status;
        info.TMeter = 9;
        info.TMeterFlag = c.time;
        Encoder e(256);
        Exi_Encode_ISO_MeterInfo(&e.ws, &info);
        ASSERT_EQ(e.ws.StatusCode, 0);
        const std::string bits = e.bits();
        EXPECT_EQ(bits.substr(0, id.size() + c.after.size()), id + c.after);

        Decoder d(fromBits(bits + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
        Exi_ISO_MeterInfoType* back = nullptr;
        Exi_Decode_ISO_MeterInfo(&d.ws, &back);
        ASSERT_EQ(d.ws.StatusCode, 0) << c.after;
        EXPECT_EQ(back->MeterReadingFlag, c.reading) << c.after;
        EXPECT_EQ(back->SigMeterReadingFlag, c.signature) << c.after;
        EXPECT_EQ(back->MeterStatusFlag, c.status) << c.after;
        EXPECT_EQ(back->TMeterFlag, c.time) << c.after;
        if (c.time) {
            EXPECT_EQ(back->TMeter, 9);
        }
    }
    Exi_ISO_MeterInfoType bare{};
    bare.MeterID = &meter;
    Encoder e(256);
    Exi_Encode_ISO_MeterInfo(&e.ws, &bare);
    // The codes 6 and 7 fit in 3 bits but lie above the escape, 5. They replace the end code of a
    // record that holds nothing but its id.
    for (const char* code : {"110", "111"}) {
        std::string bits = e.bits();
        bits.replace(id.size(), 3, code);
        Decoder d(fromBits(bits + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
        Exi_ISO_MeterInfoType* back = nullptr;
        Exi_Decode_ISO_MeterInfo(&d.ws, &back);
        EXPECT_EQ(d.ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT) << code;
    }
}

// A Parameter: its Name attribute, then the value's 3-bit code (0 bool, 1 byte, 2 short, 3 int,
// 5 string; 6 the escape, 7 nothing) and the value with its characters and end codes.
TEST(NorrowIso, ParameterValueCodes)
{
    Exi_StringType name = text("P");
    Exi_StringType str = text("s");
    const std::string head = "0" + stringValue("P");
    // The byte is written as its distance from -128, so -1 becomes 127 in 8 bits. The short is a
    // sign bit and a magnitude: -2 has sign 1 and m = 1. Each check asks for the flag as well as
    // the value, since the flag tells which alternative was decoded.
    const struct
    {
        const char* name;
        std::function<void(Exi_ISO_ParameterChoiceType&)> set;
        std::string value; // the code, the characters code, the value and its end
        std::function<bool(const Exi_ISO_ParameterChoiceType&)> check;
    } cases[] = {
        {"bool", [](auto& v) { v.boolValue = 1; v.boolValueFlag = 1; }, "000" "0" "1" "0",
         [](const auto& v) { return v.boolValueFlag && v.boolValue == 1; }},
        {"byte", [](auto& v) { v.byteValue = -1; v.byteValueFlag = 1; }, "001" "0" + bitsOf(127, 8) + "0",
         [](const auto& v) { return v.byteValueFlag && v.byteValue == -1; }},
        {"short", [](auto& v) { v.shortValue = -2; v.shortValueFlag = 1; }, "010" "0" "1" + bitsOf(1, 8) + "0",
         [](const auto& v) { return v.shortValueFlag && v.shortValue == -2; }},
        {"int", [](auto& v) { v.intValue = 7; v.intValueFlag = 1; }, "011" "0" "0" + bitsOf(7, 8) + "0",
         [](const auto& v) { return v.intValueFlag && v.intValue == 7; }},
        {"string", [&](auto& v) { v.stringValue = &str; v.stringValueFlag = 1; }, "101" "0" + stringValue("s") + "0",
         [](const auto& v) {
             return v.stringValueFlag && v.stringValue && v.stringValue->Length == 1 && v.stringValue->Buffer[0] == 's';
         }},
    };
    for (const auto& c : cases) {
        Exi_ISO_ParameterChoiceType choice{};
        c.set(choice);
        Exi_ISO_ParameterType parameter{&name, &choice, nullptr};
        Encoder e(256);
        Exi_Encode_ISO_Parameter(&e.ws, &parameter);
        ASSERT_EQ(e.ws.StatusCode, 0) << c.name;
        const std::string bits = e.bits();
        EXPECT_EQ(bits.substr(0, head.size() + c.value.size()), head + c.value) << c.name;

        Decoder d(fromBits(bits + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
        Exi_ISO_ParameterType* back = nullptr;
        Exi_Decode_ISO_Parameter(&d.ws, &back);
        ASSERT_EQ(d.ws.StatusCode, 0) << c.name;
        ASSERT_NE(back->ChoiceValue, nullptr) << c.name;
        EXPECT_TRUE(c.check(*back->ChoiceValue)) << c.name;

        // Only the value's code is changed, to 7, the one number above the escape. The rest stays
        // valid, so the refusal must come from that code.
        std::string beyond = bits;
        beyond.replace(head.size(), 3, "111");
        Decoder refused(fromBits(beyond + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
        Exi_ISO_ParameterType* none = nullptr;
        Exi_Decode_ISO_Parameter(&refused.ws, &none);
        EXPECT_EQ(refused.ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT) << c.name;
    }
}

// A SalesTariffEntry's ConsumptionCost list (1 to 3 items) after its EPriceLevel: every item
// after the first is announced by code 0 of 2 bits, and the entry's end, code 1, is read by the
// entry itself, except after the third item, where no code is read: the end is the caller's,
// unless the entry is the stream's first element, which reads its own end.
TEST(NorrowIso, SalesTariffEntryConsumptionCosts)
{
    for (size_t n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        Exi_ISO_RelativeTimeIntervalType interval{};
        Exi_ISO_PhysicalValueType start{0, 5, 10};
        // Both vectors have their final size before items are linked by address, which keeps the
        // pointers valid. The amounts 100, 101 and 102 make a wrong order or a lost item visible.
        std::vector<Exi_ISO_CostType> costs(n);
        std::vector<Exi_ISO_ConsumptionCostType> items(n);
        for (size_t i = 0; i < n; ++i) {
            costs[i] = Exi_ISO_CostType{};
            costs[i].amount = uint32_t(100 + i);
            items[i] = Exi_ISO_ConsumptionCostType{&start, &costs[i], i + 1 < n ? &items[i + 1] : nullptr};
        }
        Exi_ISO_SalesTariffEntryType entry{};
        entry.TimeInterval = &interval;
        entry.TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
        entry.EPriceLevel = 3;
        entry.EPriceLevelFlag = 1;
        entry.ConsumptionCost = items.data();
        entry.ConsumptionCostFlag = 1;
        Encoder e(512);
        Exi_Encode_ISO_SalesTariffEntry(&e.ws, &entry);
        ASSERT_EQ(e.ws.StatusCode, 0);
        const std::string bits = e.bits();
        ASSERT_EQ(bits.substr(0, 2), "00") << "RelativeTimeInterval";

        // Inside a message: another element came first.
        Decoder d(fromBits(bits + std::string(16, '0')), 2048, EXI_SCHEMA_SET_ISO);
        // Setting a root id by hand makes the decoder believe that an outer element was read
        // before. Otherwise it would take the entry for the stream's first element and read its
        // end as well. The flag starts at 1, so a 0 afterwards must come from this decoder.
        d.ws.Storage.RootElementId = EXI_ISO_V2G_MESSAGE_ID;
        d.ws.EERequired = 1;
        Exi_ISO_SalesTariffEntryType* back = nullptr;
        Exi_Decode_ISO_SalesTariffEntry(&d.ws, &back);
        ASSERT_EQ(d.ws.StatusCode, 0);
        EXPECT_EQ(size_t(d.ws.BytePos) * 8 + d.ws.BitPos, bits.size());
        // With one or two costs the entry reads the code that ends it and clears the flag, so that
        // its caller does not read an end again. After the third cost no such code is read, and
        // the flag stays at 1 to leave the end to the caller.
        EXPECT_EQ(d.ws.EERequired, n == 3 ? 1 : 0) << "whose is the entry's end";
        EXPECT_EQ(back->EPriceLevel, 3);
        std::vector<uint32_t> amounts;
        for (const Exi_ISO_ConsumptionCostType* c = back->ConsumptionCost; c != nullptr; c = c->NextConsumptionCostPtr)
            amounts.push_back(c->Cost->amount);
        ASSERT_EQ(amounts.size(), n);
        for (size_t i = 0; i < n; ++i)
            EXPECT_EQ(amounts[i], 100 + i);

        if (n != 3)
            continue;
        // As the stream's first element it reads one more code, its end, which must be 0.
        for (const char* next : {"0", "1"}) {
            // The entry is now decoded on a fresh workspace and becomes the root. It reads one bit
            // beyond what the encoder wrote, so this bit has to be supplied: 0 ends the entry and
            // 1 is refused.
            Decoder first(fromBits(bits + next + std::string(15, '0')), 2048, EXI_SCHEMA_SET_ISO);
            Exi_ISO_SalesTariffEntryType* entryBack = nullptr;
            Exi_Decode_ISO_SalesTariffEntry(&first.ws, &entryBack);
            EXPECT_EQ(first.ws.Storage.RootElementId, EXI_ISO_SALES_TARIFF_ENTRY_ID);
            if (*next == '0') {
                EXPECT_EQ(first.ws.StatusCode, 0);
                EXPECT_EQ(size_t(first.ws.BytePos) * 8 + first.ws.BitPos, bits.size() + 1);
            } else {
                EXPECT_EQ(first.ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
            }
        }
    }

    // The abstract TimeInterval head as the first code.
    Exi_ISO_RelativeTimeIntervalType interval{};
    Exi_ISO_SalesTariffEntryType entry{};
    entry.TimeInterval = &interval;
    entry.TimeIntervalElementId = EXI_ISO_RELATIVE_TIME_INTERVAL_ID;
    Encoder e(64);
    Exi_Encode_ISO_SalesTariffEntry(&e.ws, &entry);
    std::string bits = e.bits();
    // In the first 2-bit code 0 is the relative interval and 1 the abstract head, which cannot
    // appear in a stream even though the table numbers it.
    bits.replace(0, 2, "01");
    Decoder d(fromBits(bits + std::string(16, '0')), 1024, EXI_SCHEMA_SET_ISO);
    Exi_ISO_SalesTariffEntryType* back = nullptr;
    Exi_Decode_ISO_SalesTariffEntry(&d.ws, &back);
    EXPECT_EQ(d.ws.StatusCode, EXI_STATUS_UNEXPECTED_EVENT);
}

// An enumeration's characters code has no second level: the stray text that the element's own
// first code skips is refused there.
TEST(NorrowIso, EnumerationCharactersCodeTakesNoEscape)
{
    Exi_ISO_SessionStopResType stop{Exi_ISO_responseCodeType(4)};
    Message m;
    m.set(EXI_ISO_SESSION_STOP_RES_ID, &stop);
    const std::string bits = toBits(m.encode());
    // The element's start code and its characters code are neighbouring single bits, both 0 here,
    // followed by the 5 bits of the value 4. The same insertion one bit later therefore hits a
    // different code.
    const size_t first = kBodyCodeAt + 6; // ResponseCode's start, 1 bit
    const size_t characters = first + 1;
    ASSERT_EQ(bits.substr(first, 2 + 5), "00" + bitsOf(4, 5));
    const std::string strayText = "1" "110" + stringValue("x"); // escape, CH 6 of 3 bits
    // In front of the start code the text is skipped and the response code still reads as 4. In
    // front of the characters code the leading 1 is not an escape but an invalid code.
    const struct
    {
        size_t at;
        uint8_t status;
    } cases[] = {{first, 0}, {characters, EXI_STATUS_UNEXPECTED_EVENT}};
    for (const auto& c : cases) {
        std::string altered = bits;
        altered.insert(c.at, strayText);
        Decoder* d = nullptr;
        ASSERT_EQ(decodeBits(altered, &d), c.status) << c.at;
        if (c.status == 0) {
            const auto* back = static_cast<const Exi_ISO_SessionStopResType*>(
                d->root<Exi_ISO_V2G_MessageType>()->Body->BodyElement);
            EXPECT_EQ(back->ResponseCode, 4u);
        }
    }
}

} // namespace
