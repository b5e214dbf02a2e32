// Tokens, verdicts, the local list and the cache entries; certificates and security events.
#include "PayloadCases.h"
#include "messages/Authorization.h"
#include "messages/Certificates.h"

#include <QMetaType>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace ocpp2;
using ocpp2test::PayloadCase;

namespace {

// Written exactly as the codec dumps it, with sorted keys and the canonical ISO14443, so it can
// serve both as input and as expected output.
const char* const kIdToken = R"({"idToken":"A1","type":"ISO14443"})";

// Each row is read, written and read back by checkCase. An expected text starting with
// "[json.exception." is compared with the error, any other with the written JSON. Both sides are
// dumped by the same library, so the key order inside an expected literal does not matter, but
// number forms and the spelling of enum values do.
TEST(TessarkMessagesAuthorization, Payloads)
{
    // The rows pin down several rules. Enum names are accepted in another case and written in the
    // canonical one, so iso14443 becomes ISO14443. An optional empty string or list is dropped,
    // while the required idToken is written even as "". Keys the record does not know, such as
    // customData, vanish. A versionNumber of 3.7 is cut to 3, and payloads without members accept
    // null or even [1] and write {}.
    const PayloadCase cases[] = {
        {"AuthorizeRequest", R"({"idToken":{"idToken":"A1","type":"iso14443","additionalInfo":[]}})",
         R"({"idToken":{"idToken":"A1","type":"ISO14443"}})"},
        {"AuthorizeRequest", R"({"idToken":{"idToken":"","type":"Central"},"certificate":""})",
         R"({"idToken":{"idToken":"","type":"Central"}})"},
        {"AuthorizeRequest",
         R"({"idToken":{"idToken":"A1","type":"eMAID","additionalInfo":[{"additionalIdToken":"B","type":"t"}]},"certificate":"PEM",)"
         R"("iso15118CertificateHashData":[{"hashAlgorithm":"sha512","issuerKeyHash":"k","issuerNameHash":"n","responderURL":"u","serialNumber":"s"}]})",
         R"({"certificate":"PEM","idToken":{"additionalInfo":[{"additionalIdToken":"B","type":"t"}],"idToken":"A1","type":"eMAID"},)"
         R"("iso15118CertificateHashData":[{"hashAlgorithm":"SHA512","issuerKeyHash":"k","issuerNameHash":"n","responderURL":"u","serialNumber":"s"}]})"},
        {"AuthorizeRequest", R"({"idToken":{"idToken":7,"type":"Central"}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"AuthorizeRequest", R"({"idToken":{"idToken":"A1"}})", "[json.exception.out_of_range.403] key 'type' not found"},
        {"AuthorizeRequest", R"({"idToken":{"idToken":"A1","type":"Badge"}})",
         "[json.exception.other_error.595] Invalid enum value of IdTokenEnum: Badge"},
        {"AuthorizeRequest", R"({"idToken":{"idToken":"A1","type":"Local","additionalInfo":[{"additionalIdToken":"B"}]}})",
         "[json.exception.out_of_range.403] key 'type' not found"},
        // An empty evse list and an absent expiry are not written back.
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"accepted","evseId":[],"customData":{"vendorId":"v"}}})",
         R"({"idTokenInfo":{"status":"Accepted"}})"},
        {"AuthorizeResponse",
         R"({"idTokenInfo":{"status":"Blocked","cacheExpiryDateTime":"2026-03-01T10:15:30Z","chargingPriority":-9,"evseId":[1,2],)"
         R"("groupIdToken":{"idToken":"G","type":"Local"},"language1":"de","language2":"en",)"
         R"("personalMessage":{"content":"Hallo","format":"utf8","language":"de"}},"certificateStatus":"certificateRevoked"})",
         R"({"certificateStatus":"CertificateRevoked","idTokenInfo":{"cacheExpiryDateTime":"2026-03-01T10:15:30Z","chargingPriority":-9,)"
         R"("evseId":[1,2],"groupIdToken":{"idToken":"G","type":"Local"},"language1":"de","language2":"en",)"
         R"("personalMessage":{"content":"Hallo","format":"UTF8","language":"de"},"status":"Blocked"}})"},
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"Accepted"},"certificateStatus":"Fine"})",
         "[json.exception.other_error.595] Invalid enum value of AuthorizeCertificateStatusEnum: Fine"},
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"Accepted","certificateStatus":null}})", R"({"idTokenInfo":{"status":"Accepted"}})"},
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"Accepted","personalMessage":{"content":"x"}}})",
         "[json.exception.out_of_range.403] key 'format' not found"},
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"Accepted","evseId":[1,"2"]}})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {"AuthorizeResponse", R"({"idTokenInfo":{"status":"Accepted","cacheExpiryDateTime":5}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"AuthorizeResponse", R"({})", "[json.exception.out_of_range.403] key 'idTokenInfo' not found"},
        {"ClearCacheRequest", R"(null)", R"({})"},
        {"ClearCacheResponse", R"({"status":"rejected","statusInfo":{"reasonCode":"Busy"}})",
         R"({"status":"Rejected","statusInfo":{"reasonCode":"Busy"}})"},
        {"SendLocalListRequest", R"({"updateType":"Full","versionNumber":4})", R"({"updateType":"Full","versionNumber":4})"},
        {"SendLocalListRequest", R"({"updateType":"Full","versionNumber":4,"localAuthorizationList":[]})",
         R"({"updateType":"Full","versionNumber":4})"},
        {"SendLocalListRequest",
         R"({"updateType":"differential","versionNumber":5,"localAuthorizationList":[{"idToken":{"idToken":"A","type":"Local"}},)"
         R"({"idToken":{"idToken":"B","type":"Local"},"idTokenInfo":{"status":"Invalid"}}]})",
         R"({"localAuthorizationList":[{"idToken":{"idToken":"A","type":"Local"}},)"
         R"({"idToken":{"idToken":"B","type":"Local"},"idTokenInfo":{"status":"Invalid"}}],"updateType":"Differential","versionNumber":5})"},
        {"SendLocalListRequest", R"({"updateType":"Partial","versionNumber":4})",
         "[json.exception.other_error.595] Invalid enum value of UpdateEnum: Partial"},
        {"SendLocalListRequest",
         R"({"updateType":"Full","versionNumber":4,"localAuthorizationList":[{"idToken":{"idToken":"A","type":"Local"}},{"idTokenInfo":{"status":"Accepted"}}]})",
         "[json.exception.out_of_range.403] key 'idToken' not found"},
        {"SendLocalListResponse", R"({"status":"VersionMismatch"})", R"({"status":"VersionMismatch"})"},
        {"GetLocalListVersionRequest", R"([1])", R"({})"},
        {"GetLocalListVersionResponse", R"({"versionNumber":3.7})", R"({"versionNumber":3})"},
        {"GetLocalListVersionResponse", R"({})", "[json.exception.out_of_range.403] key 'versionNumber' not found"},
    };
    // A failed ASSERT in checkCase leaves just that helper, so the rows after a failing one still
    // run; the trace names the payload and the start of its input.
    ocpp2test::checkCases(cases);
}

// Checks the token through nlohmann's conversions instead of the registry, which makes the C++
// members themselves visible to the test.
TEST(TessarkMessagesAuthorization, IdTokenRecord)
{
    const type::IdToken token = json::parse(R"({"idToken":"A1","type":"iso14443"})").get<type::IdToken>();
    EXPECT_EQ(token.idToken, type::IdentifierString("A1"));
    EXPECT_EQ(token.type, ocpp2_enum_decl::IdTokenEnum::ISO14443);
    // The input said iso14443, so equality with kIdToken shows that the writer takes the spelling
    // from the enum and not from the text that was read.
    EXPECT_EQ(json(token).dump(), kIdToken);

    type::IdToken unset;
    // Set so that the enum is the only thing missing; the exception below can then come from type
    // alone.
    unset.idToken = QStringLiteral("A1");
    try {
        // The conversion itself is expected to throw. The next line is reached only if it does
        // not, and then reports the text that was written.
        json j = unset;
        ADD_FAILURE() << j.dump();
    } catch (const json::other_error& e) {
        // Writing an unset enum says "Missing required value", whereas reading an unknown name
        // says "Invalid enum value", so the message tells which direction failed.
        EXPECT_STREQ(e.what(), "[json.exception.other_error.595] Missing required value of IdTokenEnum");
    }
    type::IdTokenInfo info;
    EXPECT_THROW({ json j = info; }, json::other_error) << "unset status";
}

// Reads into a record that already has values. Optional members whose key is absent are reset, but
// the expiry is the exception and keeps its old value, so reading into a reused record can give a
// different result from reading into a new one.
TEST(TessarkMessagesAuthorization, AbsentExpiryLeavesTheMember)
{
    type::IdTokenInfo info;
    info.cacheExpiryDateTime = ocpp::type::DateTime::FromString(QStringLiteral("2026-01-01T00:00:00Z"));
    info.language1 = QStringLiteral("old");
    info.chargingPriority = 3;
    // Called directly because get<>() would build a new record and there would be nothing to keep.
    // The input has just a status: language1 goes from "old" to empty and chargingPriority from 3
    // to unset, while the expiry stays valid.
    from_json(json::parse(R"({"status":"Accepted"})"), info);
    EXPECT_TRUE(info.cacheExpiryDateTime.isValid());
    EXPECT_TRUE(info.language1.isEmpty());
    EXPECT_FALSE(info.chargingPriority);

    // The counterpart with a new record: there is no earlier expiry to keep, so it stays invalid,
    // and the writer then leaves the key out instead of writing an empty time.
    const type::IdTokenInfo fresh = json::parse(R"({"status":"Accepted"})").get<type::IdTokenInfo>();
    EXPECT_FALSE(fresh.cacheExpiryDateTime.isValid());
    EXPECT_EQ(json(fresh).dump(), R"({"status":"Accepted"})");
}

// Sends a cache entry through text and back, with the optional parts filled that nest other
// records, and then does the same with an entry that has nothing but its token.
TEST(TessarkMessagesAuthorization, StoredAuthorizationDataReadsBackEqual)
{
    type::AuthorizationData entry;
    entry.idToken = json::parse(kIdToken).get<type::IdToken>();
    type::IdTokenInfo info;
    info.status = ocpp2_enum_decl::AuthorizationStatusEnum::Accepted;
    // Given with an offset, 07:08:09+02:00 being 05:08:09 in UTC, so the comparison below also
    // covers a time that is not written in UTC.
    info.cacheExpiryDateTime = ocpp::type::DateTime::FromString(QStringLiteral("2026-05-06T07:08:09+02:00"));
    info.evseId = {1};
    info.groupIdToken = entry.idToken;
    // The language is left empty on purpose: an optional text inside a nested record must also
    // compare equal after the round trip.
    info.personalMessage = type::MessageContent{QStringLiteral("Hi"), ocpp2_enum_decl::MessageFormatEnum::ASCII, QString()};
    entry.idTokenInfo = info;
    const std::string stored = json(entry).dump();
    const type::AuthorizationData back = json::parse(stored).get<type::AuthorizationData>();
    // Compares whole records, so a member lost in either direction fails here; the stored text is
    // printed to show which one.
    EXPECT_EQ(back, entry) << stored;

    type::AuthorizationData bare;
    bare.idToken = entry.idToken;
    // The expected text is kIdToken wrapped in a single key, which proves that an unset
    // idTokenInfo is left out and not written as null or {}.
    EXPECT_EQ(json(bare).dump(), std::string(R"({"idToken":)") + kIdToken + "}");
    // Reading that text must leave the optional disengaged. A default-constructed IdTokenInfo in
    // its place would have an unset status, and writing it would throw.
    EXPECT_FALSE(json(bare).get<type::AuthorizationData>().idTokenInfo);
}

// Covers a nested record that fails halfway. The outer optional must keep its former content,
// which means the nested record has to be complete before it is assigned to the member.
TEST(TessarkMessagesAuthorization, FailedNestedRecordLeavesTheOuterMember)
{
    type::AuthorizationData entry;
    entry.idTokenInfo = type::IdTokenInfo();
    entry.idTokenInfo->language1 = QStringLiteral("kept");
    // The token is valid and idTokenInfo lacks its status, so the failure arises inside the nested
    // record. Its language1 of "x" is there to expose a partial update: had the reader worked in
    // place, "kept" could have been overwritten before the throw.
    EXPECT_THROW(from_json(json::parse(R"({"idToken":{"idToken":"A","type":"Local"},"idTokenInfo":{"language1":"x"}})"), entry),
                 json::out_of_range);
    // An ASSERT and not an EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(entry.idTokenInfo);
    EXPECT_EQ(entry.idTokenInfo->language1, QStringLiteral("kept"));
}

TEST(TessarkMessagesAuthorization, RegisteredTypes)
{
    // Has to run before the lookups, since QMetaType::type finds a type by the names registered
    // for it.
    type::RegisterMetatypes();
    // Qt compares type names as plain strings and does not resolve namespaces, so each spelling
    // that may appear in a signal or slot signature needs its own registration.
    for (const char* name : {"ocpp2::type::IdToken", "type::IdToken", "IdToken", "ocpp2::type::AuthorizationData",
                             "type::AuthorizationData", "AuthorizationData"})
        EXPECT_NE(QMetaType::type(name), QMetaType::UnknownType) << name;
    // The short name must lead to the same id as the compile-time type; an id of its own would
    // pass the loop above and still be the wrong type.
    EXPECT_EQ(QMetaType::type("IdToken"), qMetaTypeId<type::IdToken>());
    EXPECT_EQ(QMetaType::type("AuthorizationData"), qMetaTypeId<type::AuthorizationData>());
}

TEST(TessarkMessagesCertificates, Payloads)
{
    // Three members without the enclosing braces, so that a row can append serialNumber, or leave
    // it out to provoke the missing-key error.
    const std::string hash = R"("hashAlgorithm":"SHA256","issuerKeyHash":"k","issuerNameHash":"n")";
    // Exact error texts also fix how a member is read: a number in serialNumber gives
    // type_error.303, while a number in issuerKeyHash of the same record gives type_error.302. One
    // bad element fails a whole list, as OEMRootCertificate does after a valid V2GRootCertificate.
    // An optional list may be empty and is then dropped, but an object in its place is refused.
    const PayloadCase cases[] = {
        {"DeleteCertificateRequest", R"({"certificateHashData":{)" + hash + R"(,"serialNumber":"0A"}})",
         R"({"certificateHashData":{)" + hash + R"(,"serialNumber":"0A"}})"},
        {"DeleteCertificateRequest", R"({"certificateHashData":{"hashAlgorithm":"sha256","issuerKeyHash":"k","issuerNameHash":"n","serialNumber":"0A"}})",
         R"({"certificateHashData":{)" + hash + R"(,"serialNumber":"0A"}})"},
        {"DeleteCertificateRequest", R"({"certificateHashData":{)" + hash + R"(,"serialNumber":5}})",
         "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {"DeleteCertificateRequest", R"({"certificateHashData":{)" + hash + R"(}})",
         "[json.exception.out_of_range.403] key 'serialNumber' not found"},
        {"DeleteCertificateRequest",
         R"({"certificateHashData":{"hashAlgorithm":"SHA256","issuerKeyHash":1,"issuerNameHash":"n","serialNumber":"s"}})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {"DeleteCertificateRequest",
         R"({"certificateHashData":{"hashAlgorithm":"MD5","issuerKeyHash":"k","issuerNameHash":"n","serialNumber":"s"}})",
         "[json.exception.other_error.595] Invalid enum value of HashAlgorithmEnum: MD5"},
        {"DeleteCertificateResponse", R"({"status":"notFound"})", R"({"status":"NotFound"})"},
        {"GetInstalledCertificateIdsRequest", R"({})", R"({})"},
        {"GetInstalledCertificateIdsRequest", R"({"certificateType":[]})", R"({})"},
        {"GetInstalledCertificateIdsRequest", R"(null)", R"({})"},
        {"GetInstalledCertificateIdsRequest", R"({"certificateType":["V2GRootCertificate","csmsRootCertificate"]})",
         R"({"certificateType":["V2GRootCertificate","CSMSRootCertificate"]})"},
        {"GetInstalledCertificateIdsRequest", R"({"certificateType":["V2GRootCertificate","OEMRootCertificate"]})",
         "[json.exception.other_error.595] Invalid enum value of GetCertificateIdUseEnum: OEMRootCertificate"},
        {"GetInstalledCertificateIdsResponse",
         R"({"status":"Accepted","certificateHashDataChain":[{"certificateType":"V2GCertificateChain","certificateHashData":{)" + hash +
             R"(,"serialNumber":"1"},"childCertificateHashData":[]}]})",
         R"({"certificateHashDataChain":[{"certificateHashData":{)" + hash +
             R"(,"serialNumber":"1"},"certificateType":"V2GCertificateChain"}],"status":"Accepted"})"},
        {"GetInstalledCertificateIdsResponse", R"({"status":"Accepted","certificateHashDataChain":{}})",
         "[json.exception.type_error.302] type must be array, but is object"},
        {"SignCertificateRequest", R"({"csr":"CSR"})", R"({"csr":"CSR"})"},
        {"SignCertificateRequest", R"({"csr":"CSR","certificateType":"tavopecertificate"})",
         R"({"certificateType":"TavoPECertificate","csr":"CSR"})"},
        {"SignCertificateResponse", R"({"status":"Accepted","statusInfo":{"reasonCode":"r","additionalInfo":"a"}})",
         R"({"status":"Accepted","statusInfo":{"additionalInfo":"a","reasonCode":"r"}})"},
        {"CertificateSignedRequest", R"({"certificateChain":"C","certificateType":"ChargingStationCertificate20"})",
         R"({"certificateChain":"C","certificateType":"ChargingStationCertificate20"})"},
        {"CertificateSignedRequest", R"({"certificateChain":"C","certificateType":"OtherCertificate"})",
         "[json.exception.other_error.595] Invalid enum value of CertificateSigningUseEnum: OtherCertificate"},
        {"InstallCertificateRequest", R"({"certificate":"C","certificateType":"MORootCertificate"})",
         R"({"certificate":"C","certificateType":"MORootCertificate"})"},
        {"GetCertificateStatusRequest", R"({"ocspRequestData":{)" + hash + R"(,"serialNumber":"s"}})",
         "[json.exception.out_of_range.403] key 'responderURL' not found"},
        {"GetCertificateStatusResponse", R"({"status":"Failed","ocspResult":""})", R"({"status":"Failed"})"},
        {"Get15118EVCertificateRequest", R"({"action":"update","exiRequest":"E","iso15118SchemaVersion":"urn:iso:15118:2:2013:MsgDef"})",
         R"({"action":"Update","exiRequest":"E","iso15118SchemaVersion":"urn:iso:15118:2:2013:MsgDef"})"},
        {"Get15118EVCertificateResponse", R"({"status":"Accepted"})", "[json.exception.out_of_range.403] key 'exiResponse' not found"},
        {"SecurityEventNotificationRequest", R"({"timestamp":"2026-03-01T10:15:30Z","type":"StartupOfTheDevice","techInfo":""})",
         R"({"timestamp":"2026-03-01T10:15:30Z","type":"StartupOfTheDevice"})"},
        {"SecurityEventNotificationRequest", R"({"type":"x"})", "[json.exception.out_of_range.403] key 'timestamp' not found"},
    };
    ocpp2test::checkCases(cases);
}

// Looks at records that were never filled, a state the payload tables cannot produce because their
// records come from a successful read.
TEST(TessarkMessagesCertificates, Writers)
{
    message::SecurityEventNotificationRequest event;
    event.type = QStringLiteral("SettingSystemTime");
    // The timestamp was never set, yet its key appears with an empty string. An unset required
    // time is thus written without an exception, unlike an unset required enum, and unlike the
    // optional expiry, which is left out.
    EXPECT_EQ(json(event).dump(), R"({"timestamp":"","type":"SettingSystemTime"})") << "a required time is always written";

    // The conversions are wrapped in functions so that they throw inside the loop's try block and
    // not while this array is being initialised. The unary plus turns each captureless lambda into
    // the plain function pointer that the pair stores. The last row fills the certificate chain,
    // which leaves the enum as the only cause of failure.
    const std::pair<json (*)(), const char*> unset[] = {
        {+[] { return json(message::InstallCertificateResponse()); }, "InstallCertificateStatusEnum"},
        {+[] { return json(message::GetInstalledCertificateIdsResponse()); }, "GetInstalledCertificateStatusEnum"},
        {+[] { return json(message::CertificateSignedRequest{QStringLiteral("C"), type::CertificateSigningUseEnum()}); },
         "CertificateSigningUseEnum"},
    };
    for (const auto& c : unset) {
        try {
            // The result is dropped because the call matters only for its exception; going on to
            // the next line means that nothing was thrown, and the failure then names the enum.
            c.first();
            ADD_FAILURE() << c.second;
        } catch (const json::other_error& e) {
            // Built from the enum name in the row, so a message that blames another enum fails as
            // well.
            EXPECT_EQ(e.what(), std::string("[json.exception.other_error.595] Missing required value of ") + c.second);
        }
    }
}

} // namespace
