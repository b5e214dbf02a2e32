// The payloads written as text: the same bytes as the codec's JSON tree printed by the JSON
// library, for every optional member, odd texts and numbers; refusals where the codec throws.

#include "messages/JsonText.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using nlohmann::json;
using namespace ocpp2;
using namespace ocpp2::type;

namespace {

// Runs the text writer over one value and returns what it put into the buffer. The writer reports
// a refusal through ok(), not by an exception, so a caller that expects a refusal passes a flag
// and the others compare the text alone.
template <typename T>
std::string written(const T& value, bool* ok = nullptr)
{
    QByteArray out;
    text::CJsonWriter w(out);
    text::write(w, value);
    if (ok)
        *ok = w.ok();
    return out.toStdString();
}

// The defaults leave the instance a null QString and the EVSE disengaged, so component(odd)
// exercises the name alone.
Component component(const QString& name, const QString& instance = QString(), std::optional<EVSE> evse = {})
{
    Component c;
    c.name = name;
    c.instance = instance;
    c.evse = evse;
    return c;
}

Variable variable(const QString& name, const QString& instance = QString())
{
    Variable v;
    v.name = name;
    v.instance = instance;
    return v;
}

// Texts the printer escapes or passes through: quotes, backslashes, every kind of control
// character, DEL, two- to four-byte UTF-8 and a lone surrogate.
const QString kOddTexts[] = {
    QString(),
    QStringLiteral("plain"),
    QStringLiteral("quote \" and back\\slash / slash"),
    QStringLiteral("\b\f\n\r\t"),
    QString::fromUtf8("\x01\x1f\x7f end"),
    QString(QChar(0)) + QStringLiteral("nul first"),
    QString::fromUtf8("Später € \xF0\x9F\x94\x8C"),
    QString(QChar(0xD800)) + QStringLiteral("lone surrogate"),
};

} // namespace

// The codec's own dump() is the reference, so no expected text is spelled out here. Neither side
// may throw in this test: dump() by default throws on invalid UTF-8, so the codec has to turn the
// lone surrogate into valid UTF-8 before printing.
TEST(TessarkMessagesText, RecordsAreTheCodecsJson)
{
    for (const QString& odd : kOddTexts) {
        SCOPED_TRACE(odd.toStdString());
        // Three shapes of the optional EVSE: absent, with its first member alone, and with both
        // members set.
        const Component components[] = {component(odd), component(QStringLiteral("EVSE"), odd, EVSE{1, {}}),
                                        component(QStringLiteral("Connector"), QString(), EVSE{1, 2})};
        for (const Component& c : components)
            EXPECT_EQ(written(c), json(c).dump());
        EXPECT_EQ(written(variable(odd, odd)), json(variable(odd, odd)).dump());
        const StatusInfo info{odd, odd};
        EXPECT_EQ(written(info), json(info).dump());

        VariableAttribute attribute;
        // Type and mutability are still unset here and the codec accepts that, unlike the unset
        // attributeStatus in the last test.
        EXPECT_EQ(written(attribute), json(attribute).dump()) << "nothing set";
        attribute.value = odd;
        attribute.constant = false;
        attribute.persistent = true;
        attribute.mutability = MutabilityEnum(ocpp2_enum_decl::MutabilityEnum::ReadWrite);
        attribute.type = AttributeEnum(ocpp2_enum_decl::AttributeEnum::MaxSet);
        EXPECT_EQ(written(attribute), json(attribute).dump());
    }
}

TEST(TessarkMessagesText, NumbersPrintAsTheLibraryPrintsThem)
{
    // The library prints a double so that it stays recognisable as one, 1.0 as "1.0" and not "1",
    // keeps the sign of -0.0, and prints NaN and infinity as null. The writer has to follow all
    // three habits.
    const double limits[] = {0.0, -0.0, 1.0, 0.1, 32.5, -1e-7, 1e300, 123456789.125,
                             std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    for (double limit : limits) {
        SCOPED_TRACE(limit);
        VariableCharacteristics c;
        c.dataType = DataEnum(ocpp2_enum_decl::DataEnum::decimal);
        c.maxLimit = limit;
        // Negating the limit tries each magnitude with both signs in one record, for example 32.5
        // as maxLimit and -32.5 as minLimit.
        c.minLimit = -limit;
        c.supportsMonitoring = true;
        c.unit = QStringLiteral("A");
        c.valuesList = QStringLiteral("a,b");
        EXPECT_EQ(written(c), json(c).dump());
    }
    // The smallest 32-bit value, -2147483648, has no positive counterpart in 32 bits, so a writer
    // that negates before printing digits would go wrong on it.
    const std::int32_t ids[] = {0, -1, 7, std::numeric_limits<std::int32_t>::min(),
                                std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t id : ids) {
        const EVSE evse{id, id};
        EXPECT_EQ(written(evse), json(evse).dump());
    }
}

TEST(TessarkMessagesText, PayloadsAreTheCodecsJson)
{
    GetVariableResult accepted;
    accepted.attributeStatus = GetVariableStatusEnum(ocpp2_enum_decl::GetVariableStatusEnum::Accepted);
    accepted.component = component(QStringLiteral("EVSE"), QString(), EVSE{1, {}});
    accepted.variable = variable(QStringLiteral("Power"));
    accepted.attributeValue = QStringLiteral("0.000000");
    // Copied from the accepted result, so component and variable stay equal and the differences
    // are the ones set below.
    GetVariableResult refused = accepted;
    refused.attributeStatus = GetVariableStatusEnum(ocpp2_enum_decl::GetVariableStatusEnum::NotSupportedAttributeType);
    refused.attributeType = AttributeEnum(ocpp2_enum_decl::AttributeEnum::Target);
    refused.attributeStatusInfo = StatusInfo{QStringLiteral("NotSupported"), QStringLiteral("no target")};
    refused.attributeValue.clear();

    message::GetVariablesResponse answer;
    EXPECT_EQ(written(answer), json(answer).dump()) << "no results";
    // The fuller record stands between two plain ones, so a separator or optional member carried
    // over from one element to the next would show.
    answer.getVariableResult = {accepted, refused, accepted};
    EXPECT_EQ(written(answer), json(answer).dump());

    ReportData entry;
    entry.component = component(QStringLiteral("Connector"), QStringLiteral("x"), EVSE{1, 1});
    entry.variable = variable(QStringLiteral("AvailabilityState"));
    VariableAttribute attribute;
    attribute.value = QStringLiteral("Available");
    attribute.mutability = MutabilityEnum(ocpp2_enum_decl::MutabilityEnum::ReadOnly);
    entry.variableAttribute = {attribute};
    VariableCharacteristics characteristics;
    characteristics.dataType = DataEnum(ocpp2_enum_decl::DataEnum::OptionList);
    characteristics.valuesList = QStringLiteral("Available,Occupied");
    // The copy has to be taken before the characteristics are assigned below: bare then has
    // neither attributes nor characteristics, while entry has both.
    ReportData bare = entry;
    bare.variableAttribute.clear();
    entry.variableCharacteristics = characteristics;

    message::NotifyReportRequest report;
    report.generatedAt = ocpp::type::DateTime(QDateTime(QDate(2026, 12, 18), QTime(0, 15, 3), Qt::UTC));
    report.requestId = 42;
    EXPECT_EQ(written(report), json(report).dump()) << "an empty report carries no reportData";
    report.reportData = {entry, bare, entry};
    report.seqNo = 3;
    report.tbc = true;
    EXPECT_EQ(written(report), json(report).dump());
    report.tbc = false;
    // An invalid time is not a refusal: both sides must still produce a text, and the same one.
    report.generatedAt = ocpp::type::DateTime::Invalid();
    EXPECT_EQ(written(report), json(report).dump());
}

TEST(TessarkMessagesText, UnsetEnumerationIsRefusedAsTheCodecRefusesIt)
{
    GetVariableResult result;
    result.component = component(QStringLiteral("EVSE"));
    result.variable = variable(QStringLiteral("Power"));
    EXPECT_THROW(json(result).dump(), json::exception);
    // Starts as true, so the false expected below can come only from the writer.
    bool ok = true;
    written(result, &ok);
    EXPECT_FALSE(ok);

    // With the status now valid, the refusal has to come from the optional attributeType, which is
    // set but holds a number the codec has no text for. The flag is still false from the first
    // call, but written() assigns it anew from its own writer.
    result.attributeStatus = GetVariableStatusEnum(ocpp2_enum_decl::GetVariableStatusEnum::Accepted);
    result.attributeType = AttributeEnum::fromNumber(99);
    EXPECT_THROW(json(result).dump(), json::exception);
    written(result, &ok);
    EXPECT_FALSE(ok);
}
