/*
 * Checks the enum tables and the typed wrappers over them: the tables as data, then reading and
 * writing through JSON, then plain text conversion. An enum value is the position of its text in
 * its table, and -1 means unset. Reading ignores letter case and yields that position; writing
 * gives back the text as listed. The tests also pin what a failure leaves behind, which depends on
 * the path: an unknown JSON text unsets the target, while a JSON value of another type leaves it
 * alone.
 */
#include "messages/Enums.h"

#include <QSet>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace ocpp2::type;

namespace {

template <typename W>
W read(const json& j)
{
    W value;
    from_json(j, value);
    return value;
}

// Returns the error text, or a fixed phrase when nothing was thrown, so one string comparison
// covers both outcomes. The target comes in by reference because callers also check what a failed
// read left in it.
template <typename W>
std::string whatOfRead(const json& j, W& value)
{
    try {
        from_json(j, value);
    } catch (const json::exception& e) {
        return e.what();
    }
    return "no exception";
}

TEST(TessarkMessagesEnums, TablesAreWellFormed)
{
    ASSERT_EQ(enumTableCount(), 104);
    int empties = 0;
    QSet<QString> names;
    for (int t = 0; t < enumTableCount(); ++t) {
        const EnumTable& table = enumTableAt(t);
        // The set drops repeats, so its size after the loop shows whether the names are distinct.
        names.insert(QLatin1String(table.name));
        QSet<QString> folded;
        for (int i = 0; i < table.count; ++i) {
            const QString text = QLatin1String(table.texts[i]);
            // QLatin1String turns each byte into one character, so a byte outside ASCII would show
            // up here as 0x80 or more.
            for (QChar c : text)
                EXPECT_LT(c.unicode(), 0x80) << table.name;
            // Reading does not trim, so a listed text with a stray space at either end would match
            // only input carrying the same space.
            EXPECT_EQ(text, text.trimmed()) << table.name;
            empties += text.isEmpty() ? 1 : 0;
            folded.insert(text.toCaseFolded());
            // Every text reads back to its own number in any letter case, and writes as listed.
            for (const QString& variant : {text, text.toLower(), text.toUpper()}) {
                // -7 is neither a position nor the unset value, so a read that wrote nothing would
                // be noticed.
                std::int32_t number = -7;
                readEnum(json(variant.toStdString()), table, number);
                EXPECT_EQ(number, i) << table.name << " " << variant.toStdString();
            }
            json written;
            writeEnum(written, table, i);
            EXPECT_EQ(written, table.texts[i]);
        }
        EXPECT_EQ(folded.size(), table.count) << table.name << ": texts equal when case is ignored";
    }
    EXPECT_EQ(names.size(), 104);
    EXPECT_EQ(empties, 1);
}

TEST(TessarkMessagesEnums, CountsAndNumbering)
{
    EXPECT_EQ(Unit::count(), 34);
    EXPECT_EQ(MeasurandEnum::count(), 25);
    EXPECT_EQ(ConnectorEnum::count(), 22);
    EXPECT_EQ(SecurityEvent::count(), 21);
    // 33 is a real entry whose text is empty, while 34 and -1 lie outside the table. The returned
    // text alone does not tell these cases apart.
    EXPECT_EQ(Unit::text(33), QString());
    EXPECT_EQ(Unit::text(34), QString());
    EXPECT_EQ(Unit::text(-1), QString());
    EXPECT_STREQ(Unit::name(), "Unit");
    // Some texts are not valid C++ identifiers, so the enumerator is spelled differently: L3_L1
    // goes with "L3-L1" and Net4G with "4G".
    EXPECT_EQ(static_cast<int>(ocpp2_enum_decl::PhaseEnum::L3_L1), 9);
    EXPECT_EQ(PhaseEnum::text(9), QStringLiteral("L3-L1"));
    EXPECT_EQ(static_cast<int>(ocpp2_enum_decl::LTENetworkTypeEnum::Net4G), 1);
    EXPECT_EQ(static_cast<int>(ocpp2_enum_decl::MessageTriggerEnum::SignTavoPECertificate), 11);
    EXPECT_EQ(static_cast<int>(ocpp2_enum_decl::CertificateSigningUseEnum::ChargingStationCertificate20), 3);
}

TEST(TessarkMessagesEnums, ReadingIgnoresCaseWritingGivesTheListedText)
{
    for (const char* text : {"accepted", "ACCEPTED", "Accepted", "aCcEpTeD"}) {
        const auto value = read<AuthorizationStatusEnum>(json(text));
        EXPECT_EQ(value.number(), 0) << text;
        EXPECT_EQ(value, ocpp2_enum_decl::AuthorizationStatusEnum::Accepted);
        EXPECT_EQ(json(value), "Accepted");
    }
    EXPECT_EQ(read<MeasurandEnum>(json("energy.active.import.register")).number(), 4);
    EXPECT_EQ(read<ConnectorEnum>(json("SCEE-7-7")).number(), 11);
    EXPECT_EQ(read<PhaseEnum>(json("l3-l1")).number(), 9);
    EXPECT_EQ(read<LTENetworkTypeEnum>(json("4g")).number(), 1);
    EXPECT_EQ(json(read<LTENetworkTypeEnum>(json("4g"))), "4G");
    // The same text has a different number in each table: Rejected is 1 here and 4 in the next,
    // Unknown is 7 and then 0. A number means nothing without its table.
    EXPECT_EQ(read<GenericStatusEnum>(json("Rejected")).number(), 1);
    EXPECT_EQ(read<SetMonitoringStatusEnum>(json("Rejected")).number(), 4);
    EXPECT_EQ(read<BootReasonEnum>(json("Unknown")).number(), 7);
    EXPECT_EQ(read<EEBusStateEnum>(json("Unknown")).number(), 0);
    EXPECT_EQ(json(read<CertificateSigningUseEnum>(json("tavopecertificate"))), "TavoPECertificate");
    // Qt's case folding, which the comparison follows, makes the Kelvin sign a k.
    EXPECT_EQ(read<Unit>(json("\xE2\x84\xAA")).number(), 9);
    EXPECT_EQ(read<Unit>(json("\xE2\x84\xAAW")).number(), 30);
}

TEST(TessarkMessagesEnums, UnknownTextsFailWithTheTextAsReceived)
{
    for (const std::string& text :
         {std::string(" Accepted"), std::string("Accepted "), std::string("Accept"), std::string(""),
          std::string("\xff\xfe")}) {
        // Starts from a valid value, so the -1 below shows that the failed read cleared it.
        AuthorizationStatusEnum value = ocpp2_enum_decl::AuthorizationStatusEnum::Blocked;
        EXPECT_EQ(whatOfRead(json(text), value),
                  "[json.exception.other_error.595] Invalid enum value of AuthorizationStatusEnum: " + text);
        EXPECT_EQ(value.number(), -1);
    }
    // A zero byte is part of the text (what() itself ends at it).
    AuthorizationStatusEnum withZero;
    // The explicit length 9 keeps the zero byte. Built from the pointer alone, the string would
    // stop after 8 characters and read as Accepted.
    EXPECT_THROW(from_json(json(std::string("Accepted\0", 9)), withZero), json::other_error);
    EXPECT_EQ(withZero.number(), -1);
    HashAlgorithmEnum hash;
    EXPECT_EQ(whatOfRead(json("SHA-256"), hash),
              "[json.exception.other_error.595] Invalid enum value of HashAlgorithmEnum: SHA-256");
}

TEST(TessarkMessagesEnums, EmptyTextReadsOnlyAsUnitNone)
{
    for (int t = 0; t < enumTableCount(); ++t) {
        const EnumTable& table = enumTableAt(t);
        std::int32_t number = 5;
        if (std::string(table.name) == "Unit") {
            readEnum(json(""), table, number);
            EXPECT_EQ(number, 33);
        } else {
            // In a table without an empty text, "" is an unknown text like any other: it throws
            // and sets the number to -1.
            EXPECT_THROW(readEnum(json(""), table, number), json::other_error) << table.name;
            EXPECT_EQ(number, -1);
        }
    }
    EXPECT_EQ(json(Unit(ocpp2_enum_decl::Unit::None)), "");
}

TEST(TessarkMessagesEnums, NonStringsFailWith303)
{
    const std::pair<json, const char*> cases[] = {
        {json(0), "number"},  {json(3), "number"},        {json(1.5), "number"},     {json(nullptr), "null"},
        {json(true), "boolean"}, {json::object(), "object"}, {json::array({"Accepted"}), "array"},
    };
    for (const auto& c : cases) {
        // The JSON type is checked before the target is touched, so Remote survives here, whereas
        // an unknown text would have replaced it with -1.
        ReasonEnum value = ocpp2_enum_decl::ReasonEnum::Remote;
        EXPECT_EQ(whatOfRead(c.first, value),
                  std::string("[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is ")
                      + c.second);
        EXPECT_EQ(value, ocpp2_enum_decl::ReasonEnum::Remote) << "left as it was";
    }
}

TEST(TessarkMessagesEnums, WritingUnsetOrOutOfRangeFails)
{
    // Covers unset, another negative number and numbers past the end of the table. They all end in
    // the same missing-value error, which names the enum but not the number.
    const std::int32_t numbers[] = {-1, -5, 2, 1000};
    for (std::int32_t number : numbers) {
        json target = "kept";
        try {
            to_json(target, GetDisplayMessagesStatusEnum::fromNumber(number));
            ADD_FAILURE() << number;
        } catch (const json::other_error& e) {
            EXPECT_EQ(e.id, 595);
            EXPECT_STREQ(e.what(), "[json.exception.other_error.595] Missing required value of GetDisplayMessagesStatusEnum");
        }
        // The error must come before the first write to the target, or a failed conversion would
        // lose what it held.
        EXPECT_EQ(target, "kept");
    }
    EXPECT_THROW({ json j = GetDisplayMessagesStatusEnum(); (void)j; }, json::other_error);
}

TEST(TessarkMessagesEnums, WrapperTextConversions)
{
    ConnectorStatusEnum status;
    EXPECT_FALSE(status.isSet());
    EXPECT_EQ(status.number(), -1);
    EXPECT_EQ(status.toString(), QString());
    EXPECT_TRUE(status.fromString(QStringLiteral("faulted")));
    EXPECT_EQ(status, ocpp2_enum_decl::ConnectorStatusEnum::Faulted);
    EXPECT_EQ(status.toString(), QStringLiteral("Faulted"));
    // Unlike a failed from_json, a failed fromString returns false and keeps the previous value.
    EXPECT_FALSE(status.fromString(QStringLiteral("Fault")));
    EXPECT_EQ(status, ocpp2_enum_decl::ConnectorStatusEnum::Faulted);
    EXPECT_EQ(ConnectorStatusEnum::fromNumber(9).toString(), QString());

    Unit unit;
    // A null QString counts as empty text, which Unit lists at 33.
    EXPECT_TRUE(unit.fromString(QString()));
    EXPECT_EQ(unit.number(), 33);
}

} // namespace
