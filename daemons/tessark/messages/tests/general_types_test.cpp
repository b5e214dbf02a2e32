/*
 * Pins the JSON form of the general message types, the shared rules for optional and required
 * members, the empty payloads and the Qt metatype names. Most tests compare whole dumps or whole
 * error texts, so a change in wording, in error number or in which conversion is used shows up as
 * a failure. Sample exists to run the shared read and write helpers over many kinds of member at
 * once. Its two conversion functions are found by the JSON library through argument-dependent
 * lookup, just like those of the real types.
 */
#include "Codec.h"
#include "messages/EmptyPayloads.h"
#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"

#include <QMetaType>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace ocpp2::type;

namespace {

// Reads a fresh T and returns the error text, or a fixed phrase when the read succeeds. The value
// is thrown away, so tests that care about what a read leaves in an existing object call from_json
// directly.
template <typename T>
std::string whatOfRead(const json& j)
{
    try {
        T value = j.get<T>();
        (void)value;
    } catch (const json::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(TessarkMessagesGeneral, StatusInfo)
{
    // An empty additionalInfo is left out instead of being written as "". Dumps list members in
    // alphabetical order because the JSON object keeps its keys sorted, which is why
    // additionalInfo comes before reasonCode below.
    EXPECT_EQ(json(StatusInfo{QStringLiteral("Busy"), QString()}).dump(), "{\"reasonCode\":\"Busy\"}");
    EXPECT_EQ(json(StatusInfo{QStringLiteral("Busy"), QStringLiteral("Später")}).dump(),
              "{\"additionalInfo\":\"Später\",\"reasonCode\":\"Busy\"}");

    // Members the type does not know, customData among them, are skipped without an error.
    const StatusInfo read = json::parse(R"({"reasonCode":"X","unknown":1,"customData":{"vendorId":"v"}})").get<StatusInfo>();
    EXPECT_EQ(read, (StatusInfo{QStringLiteral("X"), QString()}));

    StatusInfo reused{QStringLiteral("old"), QStringLiteral("old info")};
    from_json(json::parse(R"({"reasonCode":"new"})"), reused);
    EXPECT_EQ(reused, (StatusInfo{QStringLiteral("new"), QString()})) << "an absent text is cleared";

    // reasonCode is mandatory and fetched with at(). An object without it gives error 403, while a
    // value that is not an object at all fails earlier with 304.
    EXPECT_EQ(whatOfRead<StatusInfo>(json::object()), "[json.exception.out_of_range.403] key 'reasonCode' not found");
    EXPECT_EQ(whatOfRead<StatusInfo>(json::array()), "[json.exception.type_error.304] cannot use at() with array");
    EXPECT_EQ(whatOfRead<StatusInfo>(json(nullptr)), "[json.exception.type_error.304] cannot use at() with null");
    // Plain texts go through the framework's conversion, which refuses what is not a string.
    EXPECT_EQ(whatOfRead<StatusInfo>(json::parse(R"({"reasonCode":null})")),
              "[json.exception.type_error.302] type must be string, but is null");
    EXPECT_EQ(whatOfRead<StatusInfo>(json::parse(R"({"reasonCode":5})")),
              "[json.exception.type_error.302] type must be string, but is number");
    EXPECT_EQ(whatOfRead<StatusInfo>(json::parse(R"({"reasonCode":"x","additionalInfo":null})")),
              "[json.exception.type_error.302] type must be string, but is null");
}

TEST(TessarkMessagesGeneral, FrameworkObjectConversion)
{
    // Data-transfer payloads carry free JSON objects through the framework's conversion.
    EXPECT_EQ(json::parse(R"({"a":[1,"x"]})").get<QJsonObject>().value(QStringLiteral("a")).toArray().size(), 2);
    // Only a real object converts: an array or null is refused and does not become an empty
    // QJsonObject.
    EXPECT_EQ(whatOfRead<QJsonObject>(json::array()), "[json.exception.type_error.302] type must be object, but is array");
    EXPECT_EQ(whatOfRead<QJsonObject>(json(nullptr)), "[json.exception.type_error.302] type must be object, but is null");
}

TEST(TessarkMessagesGeneral, ListBoundError)
{
    // The call is expected to throw, so reaching the line after it is a failure. The given text
    // must come through unchanged behind the 597 prefix.
    try {
        ocpp2::codec::throwListBoundError("ChargingProfile.chargingSchedule list contains more than 3 items", json::array());
        ADD_FAILURE();
    } catch (const json::other_error& e) {
        EXPECT_STREQ(e.what(), "[json.exception.other_error.597] ChargingProfile.chargingSchedule list contains more than 3 items");
    }
}

TEST(TessarkMessagesGeneral, EvseReading)
{
    // Numbers are converted the way a C++ cast would do it, with no range check. Booleans become 0
    // or 1 and fractions are cut towards zero, so -2.9 gives -2. Large integers keep their low 32
    // bits: 4294967301 is 2^32 + 5 and gives 5, and 18446744073709551615 is 2^64 - 1 and gives -1.
    const struct
    {
        const char* input;
        std::int32_t id;
        std::optional<std::int32_t> connector;
    } good[] = {
        {R"({"id":true})", 1, std::nullopt},
        {R"({"id":false,"connectorId":true})", 0, 1},
        {R"({"id":2.9})", 2, std::nullopt},
        {R"({"id":-2.9})", -2, std::nullopt},
        {R"({"id":4294967301})", 5, std::nullopt},
        {R"({"id":18446744073709551615})", -1, std::nullopt},
        {R"({"id":-1,"connectorId":2,"customData":{"vendorId":"x"},"extra":[1]})", -1, 2},
    };
    for (const auto& c : good) {
        const EVSE evse = json::parse(c.input).get<EVSE>();
        EXPECT_EQ(evse.id, c.id) << c.input;
        EXPECT_EQ(evse.connectorId, c.connector) << c.input;
    }
    // A connectorId that is present but null is an error, not the same as an absent one. Strings
    // are not parsed as numbers, even when they hold digits.
    const struct
    {
        const char* input;
        const char* what;
    } bad[] = {
        {R"({"id":"2"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"id":1,"connectorId":null})", "[json.exception.type_error.302] type must be number, but is null"},
        {R"({"connectorId":1})", "[json.exception.out_of_range.403] key 'id' not found"},
        {R"({"id":[1]})", "[json.exception.type_error.302] type must be number, but is array"},
        {R"("EVSE")", "[json.exception.type_error.304] cannot use at() with string"},
    };
    for (const auto& c : bad)
        EXPECT_EQ(whatOfRead<EVSE>(json::parse(c.input)), c.what) << c.input;
}

TEST(TessarkMessagesGeneral, EvseWriting)
{
    EXPECT_EQ(json(EVSE{1, std::nullopt}).dump(), "{\"id\":1}");
    EXPECT_EQ(json(EVSE{1, 2}).dump(), "{\"connectorId\":2,\"id\":1}");
    // Whether connectorId is written depends on the optional being engaged, not on its value, so
    // connector 0 must appear.
    EXPECT_EQ(json(EVSE{1, 0}).dump(), "{\"connectorId\":0,\"id\":1}");
    const EVSE evse{3, 4};
    EXPECT_EQ(json(evse).get<EVSE>(), evse);
}

TEST(TessarkMessagesGeneral, IdentifierString)
{
    EXPECT_EQ(json(IdentifierString(QStringLiteral("Ä-1"))), "Ä-1");
    EXPECT_EQ(json("tx-42").get<IdentifierString>(), IdentifierString("tx-42"));
    // Identifiers read the string by reference, so a wrong type gives error 303, whereas the plain
    // texts of StatusInfo give 302.
    for (const auto& c : {std::pair<json, const char*>{json(5), "number"}, {json(nullptr), "null"}, {json::object(), "object"}})
        EXPECT_EQ(whatOfRead<IdentifierString>(c.first),
                  std::string("[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is ") + c.second);
}

// A record with one member of each kind, read and written by the shared rules.
struct Sample
{
    QString text;
    // id and keptId have the same type but go through different helpers: an absent id is cleared,
    // an absent keptId keeps its earlier value.
    IdentifierString id;
    IdentifierString keptId;
    std::optional<std::int32_t> integer;
    std::optional<double> decimal;
    std::optional<bool> flag;
    std::int32_t count = 0;
    // Both date-times start as Invalid, which the required one writes as "" and the optional one
    // leaves out.
    ocpp::type::DateTime required = ocpp::type::DateTime::Invalid();
    ocpp::type::DateTime optionalTime = ocpp::type::DateTime::Invalid();
    ReasonEnum reason;
    std::optional<ReasonEnum> optionalReason;
    std::optional<EVSE> evse;
    // An empty numbers list is written as [], because it goes through writeRequired; an empty
    // infos list is left out.
    std::vector<std::int32_t> numbers;
    std::vector<StatusInfo> infos;
    std::optional<double> optionalDecimal;
};

// The calls run in a fixed order and the first failure ends the read, so this order decides which
// error is reported when several members are bad. Members read before the failure keep their new
// values. count is only written, never read.
void from_json(const json& j, Sample& s)
{
    using namespace ocpp2::codec;
    readOptional(j, "text", s.text);
    readOptional(j, "id", s.id);
    readOptionalKeep(j, "keptId", s.keptId);
    readOptional(j, "integer", s.integer);
    readOptional(j, "decimal", s.decimal);
    readOptional(j, "flag", s.flag);
    readOptional(j, "required", s.required);
    readOptional(j, "optionalTime", s.optionalTime);
    readOptional(j, "reason", s.optionalReason);
    readOptional(j, "evse", s.evse);
    readOptional(j, "numbers", s.numbers);
    readOptional(j, "infos", s.infos);
    readOptional(j, "optionalDecimal", s.optionalDecimal);
}

void to_json(json& j, const Sample& s)
{
    using namespace ocpp2::codec;
    // Starts from an empty object, so nothing from an earlier value of j remains. keptId is not
    // written.
    j = json::object();
    writeOptional(j, "text", s.text);
    writeOptional(j, "id", s.id);
    writeRequired(j, "count", s.count);
    writeOptional(j, "integer", s.integer);
    writeOptional(j, "decimal", s.decimal);
    writeOptional(j, "flag", s.flag);
    writeRequired(j, "required", s.required);
    writeOptional(j, "optionalTime", s.optionalTime);
    writeOptional(j, "reason", s.optionalReason);
    writeOptional(j, "evse", s.evse);
    writeRequired(j, "numbers", s.numbers);
    writeOptional(j, "infos", s.infos);
    writeOptional(j, "optionalDecimal", s.optionalDecimal);
}


TEST(TessarkMessagesGeneral, SharedRulesWrite)
{
    Sample s;
    // Only the members written as required show up in a default Sample: the zero count, the empty
    // list and the invalid date-time as an empty string.
    EXPECT_EQ(json(s).dump(), R"({"count":0,"numbers":[],"required":""})");
    // The integer 5 is stored as a double and therefore dumps as 5.0.
    s.decimal = 5;
    s.flag = false;
    s.text = QStringLiteral("t");
    // The quarter second is lost on writing: 10:15:30.250 comes out as 10:15:30Z.
    s.optionalTime = ocpp::type::DateTime::FromString(QStringLiteral("2024-03-01T10:15:30.250Z"));
    s.optionalReason = ReasonEnum(ocpp2_enum_decl::ReasonEnum::Remote);
    s.evse = EVSE{1, std::nullopt};
    s.infos = {StatusInfo{QStringLiteral("r"), QString()}};
    // Zero, like false above, is a value and not an absence, so both are written.
    s.optionalDecimal = 0.0;
    EXPECT_EQ(json(s).dump(), R"({"count":0,"decimal":5.0,"evse":{"id":1},"flag":false,"infos":[{"reasonCode":"r"}],)"
                              R"("numbers":[],"optionalDecimal":0.0,"optionalTime":"2024-03-01T10:15:30Z",)"
                              R"("reason":"Remote","required":"","text":"t"})");
    // The optional now has a value, but the enum inside it is still -1. writeOptional looks only
    // at the first, so the enum's own conversion throws.
    s.optionalReason = ReasonEnum();
    EXPECT_THROW({ json j = s; (void)j; }, json::other_error) << "an engaged but unset enum cannot be written";
}

TEST(TessarkMessagesGeneral, SharedRulesRead)
{
    Sample s;
    // Fills the members with old values, so that reading an empty object shows which are cleared
    // and which stay.
    s.text = QStringLiteral("old");
    s.id = IdentifierString("old");
    s.keptId = IdentifierString("kept");
    s.required = ocpp::type::DateTime::FromString(QStringLiteral("2020-01-01T00:00:00Z"));
    s.optionalReason = ReasonEnum(ocpp2_enum_decl::ReasonEnum::Local);
    s.evse = EVSE{};
    s.numbers = {1};
    s.optionalDecimal = 1.0;
    from_json(json::object(), s);
    EXPECT_TRUE(s.text.isEmpty());
    EXPECT_TRUE(s.id.isEmpty());
    EXPECT_EQ(s.keptId, IdentifierString("kept"));
    EXPECT_EQ(s.required.toString(), QStringLiteral("2020-01-01T00:00:00Z")) << "absent date-times stay";
    EXPECT_FALSE(s.optionalReason.has_value());
    EXPECT_FALSE(s.evse.has_value());
    EXPECT_TRUE(s.numbers.empty());
    EXPECT_FALSE(s.optionalDecimal.has_value());

    // A value that is no object reads as all members absent.
    EXPECT_EQ(whatOfRead<Sample>(json(nullptr)), "no exception");
    EXPECT_EQ(whatOfRead<Sample>(json(5)), "no exception");

    // Integers follow the same loose conversion as the EVSE id: true gives 1 and 2.5 in the list
    // gives 2. The enum text matches in lower case.
    from_json(json::parse(R"({"integer":true,"decimal":7,"numbers":[1,2.5,true],"evse":{"id":3},"reason":"remote"})"), s);
    EXPECT_EQ(s.integer, 1);
    EXPECT_EQ(s.decimal, 7.0);
    EXPECT_FALSE(s.flag.has_value());
    EXPECT_EQ(s.numbers, (std::vector<std::int32_t>{1, 2, 1}));
    EXPECT_EQ(s.evse, (EVSE{3, std::nullopt}));
    EXPECT_EQ(s.optionalReason, ReasonEnum(ocpp2_enum_decl::ReasonEnum::Remote));

    // Being lenient about absent members does not extend to present ones: a null or a wrong type
    // is an error. The decimal refuses true, although the integer accepts it, and the flag refuses
    // 1. One bad element fails the whole list.
    const struct
    {
        const char* input;
        const char* what;
    } bad[] = {
        {R"({"decimal":true})", "[json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"decimal":"1"})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"flag":1})", "[json.exception.type_error.302] type must be boolean, but is number"},
        {R"({"flag":null})", "[json.exception.type_error.302] type must be boolean, but is null"},
        {R"({"numbers":{}})", "[json.exception.type_error.302] type must be array, but is object"},
        {R"({"numbers":[1,"2"]})", "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"id":7})", "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {R"({"required":7})", "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
        {R"({"reason":"Remotely"})", "[json.exception.other_error.595] Invalid enum value of ReasonEnum: Remotely"},
        {R"({"evse":null})", "[json.exception.type_error.304] cannot use at() with null"},
        {R"({"infos":[{"reasonCode":"a"},{}]})", "[json.exception.out_of_range.403] key 'reasonCode' not found"},
        // Declared order decides which failure is reported.
        {R"({"infos":7,"integer":"x"})", "[json.exception.type_error.302] type must be number, but is string"},
    };
    for (const auto& c : bad)
        EXPECT_EQ(whatOfRead<Sample>(json::parse(c.input)), c.what) << c.input;
}

TEST(TessarkMessagesGeneral, EmptyPayloads)
{
    using namespace ocpp2::message;
    // Empty payloads carry no data, so the reader must accept input of any shape, even null or a
    // bare number.
    const json inputs[] = {json(nullptr), json::array(), json::parse(R"({"x":1})"), json(3)};
    // The generic lambda takes each payload by value, which gives from_json a modifiable object of
    // its own. It must always write as {}, never as null.
    auto check = [&](auto payload, const char* name) {
        EXPECT_EQ(json(payload).dump(), "{}") << name;
        for (const json& input : inputs)
            EXPECT_NO_THROW(from_json(input, payload)) << name << input.dump();
    };
    check(ClearCacheRequest{}, "ClearCacheRequest");
    check(ClearedChargingLimitResponse{}, "ClearedChargingLimitResponse");
    check(CostUpdatedResponse{}, "CostUpdatedResponse");
    check(FirmwareStatusNotificationResponse{}, "FirmwareStatusNotificationResponse");
    check(GetLocalListVersionRequest{}, "GetLocalListVersionRequest");
    check(HeartbeatRequest{}, "HeartbeatRequest");
    check(LogStatusNotificationResponse{}, "LogStatusNotificationResponse");
    check(MeterValuesResponse{}, "MeterValuesResponse");
    check(NotifyChargingLimitResponse{}, "NotifyChargingLimitResponse");
    check(NotifyCustomerInformationResponse{}, "NotifyCustomerInformationResponse");
    check(NotifyDisplayMessagesResponse{}, "NotifyDisplayMessagesResponse");
    check(NotifyEventResponse{}, "NotifyEventResponse");
    check(NotifyMonitoringReportResponse{}, "NotifyMonitoringReportResponse");
    check(NotifyReportResponse{}, "NotifyReportResponse");
    check(PublishFirmwareStatusNotificationResponse{}, "PublishFirmwareStatusNotificationResponse");
    check(ReportChargingProfilesResponse{}, "ReportChargingProfilesResponse");
    check(ReservationStatusUpdateResponse{}, "ReservationStatusUpdateResponse");
    check(SecurityEventNotificationResponse{}, "SecurityEventNotificationResponse");
    check(StatusNotificationResponse{}, "StatusNotificationResponse");
}

TEST(TessarkMessagesGeneral, MetatypeNames)
{
    // The aliases have to be registered before the lookups below, because QMetaType::type finds a
    // name only once it is known.
    RegisterMetatypes();
    RegisterMetatypes(); // harmless twice
    // Each entry pairs a type's id with the spellings that must lead to it, from fully qualified
    // to bare name. UploadLogStatusEnum has no bare spelling here on purpose of the check after
    // the loop.
    const struct
    {
        int id;
        std::vector<const char*> names;
    } types[] = {
        {qMetaTypeId<ReasonEnum>(), {"ocpp2::type::ReasonEnum", "type::ReasonEnum", "ReasonEnum"}},
        {qMetaTypeId<ConnectorStatusEnum>(), {"ocpp2::type::ConnectorStatusEnum", "type::ConnectorStatusEnum", "ConnectorStatusEnum"}},
        {qMetaTypeId<TriggerReasonEnum>(), {"ocpp2::type::TriggerReasonEnum", "type::TriggerReasonEnum", "TriggerReasonEnum"}},
        {qMetaTypeId<ReservationUpdateStatusEnum>(),
         {"ocpp2::type::ReservationUpdateStatusEnum", "type::ReservationUpdateStatusEnum", "ReservationUpdateStatusEnum"}},
        {qMetaTypeId<IdentifierString>(), {"ocpp2::type::IdentifierString", "type::IdentifierString", "IdentifierString"}},
        {qMetaTypeId<UploadLogStatusEnum>(), {"ocpp2::type::UploadLogStatusEnum", "type::UploadLogStatusEnum"}},
    };
    for (const auto& t : types) {
        for (const char* name : t.names)
            EXPECT_EQ(QMetaType::type(name), t.id) << name;
    }
    // QMetaType::type returns 0 for an unknown name, so this pins that the bare name is not
    // registered for this enum.
    EXPECT_EQ(QMetaType::type("UploadLogStatusEnum"), 0);
    // Adding aliases must not change the name Qt reports for the id, which stays the fully
    // qualified one.
    EXPECT_STREQ(QMetaType::typeName(qMetaTypeId<ReasonEnum>()), "ocpp2::type::ReasonEnum");
}

} // namespace
