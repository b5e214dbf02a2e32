// SPINE datagrams and data classes: the wire form of hand-written datagrams, the
// enumeration numbers, values at the edge of their ranges and input that is no datagram.

#include "zez/zez_datagram.h"
#include "zez/zez_default_ship_transport.h"
#include "zez/zez_logging.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>

using namespace zez_datagram;
using json = nlohmann::json;

namespace {

// The numbers other parts of the system rely on, by SPINE name.
TEST(SpineEnumerations, NumbersFollowTheSchemaOrder)
{
    // Row pairs an expected number with the number looked up by name. Every enumeration is a class
    // of its own, so the lookup runs while the table is built and is stored as a plain int, which
    // lets one loop compare them. The table and text members serve only the failure message.
    struct Row
    {
        const char* table;
        const char* text;
        int number;
        int actual;
    };
    // Expected numbers are literals, not enumerators, so a shift in a table shows up. If a name
    // were inserted before "charge" in ScopeType, charge, stateOfCharge and discharge would move
    // from 31, 32, 33 to 32, 33, 34 and fail here, whereas a comparison with the enumerators would
    // still pass.
    const Row rows[] = {
        {"CmdClassifier", "read", 0, CmdClassifier::fromString("read").getValue()},
        {"CmdClassifier", "result", 5, CmdClassifier::fromString("result").getValue()},
        {"FeatureType", "ElectricalConnection", 7, FeatureType::fromString("ElectricalConnection").getValue()},
        {"FeatureType", "LoadControl", 10, FeatureType::fromString("LoadControl").getValue()},
        {"FeatureType", "Measurement", 11, FeatureType::fromString("Measurement").getValue()},
        {"ScopeType", "acPowerTotal", 10, ScopeType::fromString("acPowerTotal").getValue()},
        {"ScopeType", "charge", 31, ScopeType::fromString("charge").getValue()},
        {"ScopeType", "stateOfCharge", 32, ScopeType::fromString("stateOfCharge").getValue()},
        {"ScopeType", "discharge", 33, ScopeType::fromString("discharge").getValue()},
        {"ScopeType", "selfConsumption", 36, ScopeType::fromString("selfConsumption").getValue()},
        {"ScopeType", "overloadProtection", 37, ScopeType::fromString("overloadProtection").getValue()},
        {"ScopeType", "acPower", 38, ScopeType::fromString("acPower").getValue()},
        {"ScopeType", "acCurrent", 40, ScopeType::fromString("acCurrent").getValue()},
        {"ScopeType", "activePowerLimit", 73, ScopeType::fromString("activePowerLimit").getValue()},
        {"UnitOfMeasurement", "A", 5, UnitOfMeasurement::fromString("A").getValue()},
        {"UnitOfMeasurement", "W", 10, UnitOfMeasurement::fromString("W").getValue()},
        {"UnitOfMeasurement", "Wh", 11, UnitOfMeasurement::fromString("Wh").getValue()},
        {"UnitOfMeasurement", "pct", 24, UnitOfMeasurement::fromString("pct").getValue()},
        {"MeasurementType", "current", 8, MeasurementType::fromString("current").getValue()},
        {"MeasurementType", "energy", 12, MeasurementType::fromString("energy").getValue()},
        {"MeasurementType", "percentage", 25, MeasurementType::fromString("percentage").getValue()},
        {"MeasurementType", "power", 26, MeasurementType::fromString("power").getValue()},
        {"CommodityType", "electricity", 0, CommodityType::fromString("electricity").getValue()},
        {"MeasurementValueSource", "calculatedValue", 1, MeasurementValueSource::fromString("calculatedValue").getValue()},
        {"MeasurementValueState", "normal", 0, MeasurementValueState::fromString("normal").getValue()},
        {"MeasurementValueType", "value", 0, MeasurementValueType::fromString("value").getValue()},
        {"ElectricalConnectionPhaseName", "ab", 3, ElectricalConnectionPhaseName::fromString("ab").getValue()},
        {"ElectricalConnectionPhaseName", "abc", 6, ElectricalConnectionPhaseName::fromString("abc").getValue()},
        {"ElectricalConnectionPhaseName", "neutral", 7, ElectricalConnectionPhaseName::fromString("neutral").getValue()},
        {"ElectricalConnectionVoltageType", "ac", 0, ElectricalConnectionVoltageType::fromString("ac").getValue()},
        {"EnergyDirection", "consume", 0, EnergyDirection::fromString("consume").getValue()},
        {"ElectricalConnectionMeasurandVariant", "rms", 1, ElectricalConnectionMeasurandVariant::fromString("rms").getValue()},
        {"ElectricalConnectionAcMeasurementType", "real", 0, ElectricalConnectionAcMeasurementType::fromString("real").getValue()},
        {"ElectricalConnectionCharacteristicType", "powerConsumptionNominalMax", 3,
         ElectricalConnectionCharacteristicType::fromString("powerConsumptionNominalMax").getValue()},
        {"ElectricalConnectionCharacteristicType", "contractualConsumptionNominalMax", 9,
         ElectricalConnectionCharacteristicType::fromString("contractualConsumptionNominalMax").getValue()},
        {"ElectricalConnectionCharacteristicContext", "entity", 1,
         ElectricalConnectionCharacteristicContext::fromString("entity").getValue()},
        {"LoadControlCategory", "optimization", 2, LoadControlCategory::fromString("optimization").getValue()},
        {"LoadControlLimitType", "signDependentAbsValueLimit", 2,
         LoadControlLimitType::fromString("signDependentAbsValueLimit").getValue()},
        {"DeviceConfigurationKeyName", "asymmetricChargingSupported", 2,
         DeviceConfigurationKeyName::fromString("asymmetricChargingSupported").getValue()},
        {"DeviceConfigurationKeyName", "communicationsStandard", 3,
         DeviceConfigurationKeyName::fromString("communicationsStandard").getValue()},
        {"DeviceConfigurationKeyName", "failsafeConsumptionActivePowerLimit", 14,
         DeviceConfigurationKeyName::fromString("failsafeConsumptionActivePowerLimit").getValue()},
        {"DeviceConfigurationKeyName", "failsafeDurationMinimum", 31,
         DeviceConfigurationKeyName::fromString("failsafeDurationMinimum").getValue()},
        {"DeviceConfigurationKeyValueType", "boolean", 0, DeviceConfigurationKeyValueType::fromString("boolean").getValue()},
        {"DeviceConfigurationKeyValueType", "duration", 3, DeviceConfigurationKeyValueType::fromString("duration").getValue()},
        {"DeviceConfigurationKeyValueType", "string", 4, DeviceConfigurationKeyValueType::fromString("string").getValue()},
        {"DeviceConfigurationKeyValueType", "scaledNumber", 6, DeviceConfigurationKeyValueType::fromString("scaledNumber").getValue()},
        {"DeviceDiagnosisOperatingState", "normalOperation", 0,
         DeviceDiagnosisOperatingState::fromString("normalOperation").getValue()},
        {"TimeSeriesType", "plan", 0, TimeSeriesType::fromString("plan").getValue()},
        {"TimeSeriesType", "singleDemand", 1, TimeSeriesType::fromString("singleDemand").getValue()},
        {"TimeSeriesType", "constraints", 2, TimeSeriesType::fromString("constraints").getValue()},
        {"BillType", "chargingSummary", 0, BillType::fromString("chargingSummary").getValue()},
        {"BillPositionType", "gridElectricEnergy", 0, BillPositionType::fromString("gridElectricEnergy").getValue()},
        {"BillPositionType", "selfProducedElectricEnergy", 1,
         BillPositionType::fromString("selfProducedElectricEnergy").getValue()},
        {"FeatureSpecificUsage", "Electrical", 1, FeatureSpecificUsage::fromString("Electrical").getValue()},
        {"Function", "electricalConnectionDescriptionListData", 16,
         Function::fromString("electricalConnectionDescriptionListData").getValue()},
        {"Function", "electricalConnectionParameterDescriptionListData", 17,
         Function::fromString("electricalConnectionParameterDescriptionListData").getValue()},
        {"Function", "measurementDescriptionListData", 30, Function::fromString("measurementDescriptionListData").getValue()},
        {"Function", "measurementListData", 31, Function::fromString("measurementListData").getValue()},
        {"Function", "deviceConfigurationKeyValueListData", 107,
         Function::fromString("deviceConfigurationKeyValueListData").getValue()},
        {"Function", "deviceConfigurationKeyValueDescriptionListData", 108,
         Function::fromString("deviceConfigurationKeyValueDescriptionListData").getValue()},
        {"Function", "loadControlLimitDescriptionListData", 110,
         Function::fromString("loadControlLimitDescriptionListData").getValue()},
        {"Function", "loadControlLimitListData", 111, Function::fromString("loadControlLimitListData").getValue()},
        {"Function", "timeSeriesConstraintsListData", 113, Function::fromString("timeSeriesConstraintsListData").getValue()},
        {"Function", "timeSeriesDescriptionListData", 114, Function::fromString("timeSeriesDescriptionListData").getValue()},
        {"Function", "timeSeriesListData", 115, Function::fromString("timeSeriesListData").getValue()},
        {"Function", "electricalConnectionPermittedValueSetListData", 132,
         Function::fromString("electricalConnectionPermittedValueSetListData").getValue()},
        {"Function", "electricalConnectionCharacteristicListData", 140,
         Function::fromString("electricalConnectionCharacteristicListData").getValue()},
    };
    // EXPECT instead of ASSERT lets the loop go on after a mismatch, so one run lists all the rows
    // that moved; a block of neighbours off by one points to a single inserted or missing name.
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.number) << row.table << " " << row.text;

    // Command data tags, by the SPINE name they carry on the wire.
    const std::pair<CmdData::Type, int> tags[] = {
        {CmdData::deviceConfigurationKeyValueDescriptionListData, 17}, {CmdData::deviceConfigurationKeyValueListData, 18},
        {CmdData::electricalConnectionCharacteristicListData, 24}, {CmdData::electricalConnectionDescriptionListData, 25},
        {CmdData::electricalConnectionParameterDescriptionListData, 26},
        {CmdData::electricalConnectionPermittedValueSetListData, 27}, {CmdData::loadControlLimitDescriptionListData, 45},
        {CmdData::loadControlLimitListData, 46}, {CmdData::measurementDescriptionListData, 50},
        {CmdData::measurementListData, 51}, {CmdData::timeSeriesConstraintsListData, 136},
        {CmdData::timeSeriesDescriptionListData, 137}, {CmdData::timeSeriesListData, 138}};
    // The tags are numbered apart from Function, although the names are the same:
    // measurementListData is 51 as a tag and 31 as a Function. The two numbers must not be swapped
    // for one another.
    for (const auto& [tag, number] : tags) {
        EXPECT_EQ(int(tag), number) << CmdData::typeName(tag);
        // A tag without a class behind it would give nothing to dereference, so the test stops
        // here before the next line uses the object.
        ASSERT_TRUE(CmdData::create(tag));
        // The created object has to report the tag it was made from, which ties the factory and
        // the class's own type together; a wrong entry in the factory would show up here.
        EXPECT_EQ(CmdData::create(tag)->getType(), tag);
    }

    // A text no table holds is kept as it came; a number without text is left off the wire.
    const ScopeType vendor = ScopeType::fromString("vendorScope");
    // The number only says that the text is unknown. Code that must tell two vendor texts apart
    // has to compare toString(), not getValue().
    EXPECT_EQ(vendor.getValue(), ScopeType::UNKNOWN);
    EXPECT_EQ(vendor.toString(), "vendorScope");
    // 50 lies between acCurrent (40) and activePowerLimit (73), which both have names, so a number
    // inside the range of a table is no proof that a text exists for it.
    EXPECT_EQ(ScopeType::fromNumber(50).toString(), "");
    // A C++ name cannot begin with a digit, so the enumerator is called one while its wire text is
    // "1". Enumerator names and wire texts can therefore differ.
    EXPECT_EQ(UnitOfMeasurement(UnitOfMeasurement::one).toString(), "1");
}

// Datagrams written by hand from the SPINE JSON form: read into the classes and written back
// to the same JSON.
TEST(SpineDatagram, HandWrittenDatagramsReadAndWriteBack)
{
    // The text is both the input and the expected output, so a case needs no second JSON string.
    // The type is the data element that the parser has to find inside cmd.
    struct Case
    {
        const char* name;
        const char* text;
        CmdData::Type type;
    };
    // In this JSON form a record is an array of objects with one member each, as in
    // [{"number":4200},{"scale":0}], and a list of records adds one more level of brackets. An
    // element without content is an empty array, as in {"partial":[]}. The checks after the loop
    // pick cases 0, 1 and 2 by index, so new cases belong at the end.
    const Case cases[] = {
        {"limit write",
         R"({"datagram":[{"header":[{"specificationVersion":"1.3.0"},{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":2}]},{"addressDestination":[{"device":"d:_i:48213_B-A1"},{"entity":[1]},{"feature":7}]},{"msgCounter":4711},{"cmdClassifier":"write"},{"ackRequest":true}]},{"payload":[{"cmd":[[{"function":"loadControlLimitListData"},{"filter":[[{"cmdControl":[{"partial":[]}]}]]},{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":10},{"isLimitActive":true},{"timePeriod":[{"endTime":"PT2H"}]},{"value":[{"number":4200},{"scale":0}]}]]}]}]]}]}]})",
         CmdData::loadControlLimitListData},
        {"bill",
         R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":3}]},{"addressDestination":[{"entity":[1]},{"feature":6}]},{"msgCounter":9},{"cmdClassifier":"write"}]},{"payload":[{"cmd":[[{"billListData":[{"billData":[[{"billId":1},{"billType":"chargingSummary"},{"total":[{"positionId":0},{"timePeriod":[{"startTime":"2026-01-01T10:00:00Z"},{"endTime":"2026-01-01T11:00:00Z"}]},{"value":[[{"valueId":0},{"unit":"Wh"},{"value":[{"number":11000},{"scale":0}]}]]},{"cost":[[{"costId":0},{"costType":"absolutePrice"},{"currency":"EUR"},{"cost":[{"number":385},{"scale":-2}]}]]}]},{"position":[[{"positionId":1},{"positionType":"gridElectricEnergy"},{"value":[[{"valuePercentage":[{"number":60},{"scale":0}]}]]}],[{"positionId":2},{"positionType":"selfProducedElectricEnergy"}]]}]]}]}]]}]}]})",
         CmdData::billListData},
        {"time series",
         R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":4}]},{"addressDestination":[{"entity":[1,1]},{"feature":7}]},{"msgCounter":10},{"cmdClassifier":"write"}]},{"payload":[{"cmd":[[{"timeSeriesListData":[{"timeSeriesData":[[{"timeSeriesId":1},{"timePeriod":[{"startTime":"PT0S"}]},{"timeSeriesSlot":[[{"timeSeriesSlotId":1},{"duration":"PT15M"},{"maxValue":[{"number":11000},{"scale":0}]}],[{"timeSeriesSlotId":2},{"duration":"P1DT2H"},{"maxValue":[{"number":-5},{"scale":-1}]}]]}]]}]}]]}]}]})",
         CmdData::timeSeriesListData},
        {"incentive table",
         R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":4}]},{"addressDestination":[{"entity":[1,1]},{"feature":8}]},{"msgCounter":11},{"cmdClassifier":"write"}]},{"payload":[{"cmd":[[{"incentiveTableData":[{"incentiveTable":[[{"tariff":[{"tariffId":1}]},{"incentiveSlot":[[{"timeInterval":[{"startTime":[{"relative":"PT0S"}]}]},{"tier":[[{"tier":[{"tierId":1}]},{"boundary":[[{"boundaryId":1},{"lowerBoundaryValue":[{"number":0},{"scale":0}]}]]},{"incentive":[[{"incentiveId":1},{"value":[{"number":30},{"scale":-2}]}]]}]]}]]}]]}]}]]}]}]})",
         CmdData::incentiveTableData},
        {"discovery with possible operations",
         R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[0]},{"feature":0}]},{"addressDestination":[{"entity":[0]},{"feature":0}]},{"msgCounter":12},{"msgCounterReference":3},{"cmdClassifier":"reply"}]},{"payload":[{"cmd":[[{"nodeManagementDetailedDiscoveryData":[{"featureInformation":[[{"description":[{"featureAddress":[{"entity":[1]},{"feature":1}]},{"featureType":"DeviceConfiguration"},{"role":"server"},{"supportedFunction":[[{"function":"deviceConfigurationKeyValueListData"},{"possibleOperations":[{"read":[]},{"write":[{"partial":[]}]}]}]]},{"maxResponseDelay":"PT0.5S"}]}]]}]}]]}]}]})",
         CmdData::nodeManagementDetailedDiscoveryData},
        {"device configuration values",
         R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:47110_HEMS-1"},{"entity":[1]},{"feature":4}]},{"addressDestination":[{"entity":[1]},{"feature":4}]},{"msgCounter":13},{"cmdClassifier":"notify"}]},{"payload":[{"cmd":[[{"deviceConfigurationKeyValueListData":[{"deviceConfigurationKeyValueData":[[{"keyId":1},{"value":[{"scaledNumber":[{"number":4200},{"scale":0}]}]},{"isValueChangeable":true}],[{"keyId":2},{"value":[{"duration":"PT2H"}]}],[{"keyId":3},{"value":[{"boolean":false}]}]]}]}]]}]}]})",
         CmdData::deviceConfigurationKeyValueListData},
    };
    for (const Case& c : cases) {
        const Datagram datagram = Datagram::fromJson(c.text);
        // An empty datagram has nothing further to check, so the test ends here and names the case
        // instead of reporting a string of failures that follow from it.
        ASSERT_FALSE(datagram.isEmpty()) << c.name;
        EXPECT_TRUE(datagram.isHeaderValid()) << c.name;
        EXPECT_TRUE(datagram.isPayloadValid()) << c.name;
        EXPECT_EQ(datagram.getCmdDataType(), c.type) << c.name;
        // Both sides are parsed first, so white space does not count. Array order does, and as
        // records are arrays, elements must be written in the order of the input. The comparison
        // also fails if an unset field is written or if a field set to zero, such as {"scale":0},
        // is dropped.
        EXPECT_EQ(json::parse(datagram.toJson()), json::parse(c.text)) << c.name;
    }

    const Datagram write = Datagram::fromJson(cases[0].text);
    EXPECT_EQ(write.getCmdClassifier(), CmdClassifier::write);
    EXPECT_EQ(write.getHeader().getMsgCounter(), 4711u);
    EXPECT_TRUE(write.getHeader().getAckRequest());
    // The text form of an address is device, entity path in brackets and feature, joined by
    // colons. The device itself contains colons, so splitting the text at the first colon would
    // not give the parts back.
    EXPECT_EQ(write.getSourceAddress().toString(), "d:_i:47110_HEMS-1:[1]:2");
    // The partial mark comes from the filter element that stands beside the data in the same
    // command, not from the limit data.
    EXPECT_TRUE(write.getCmd().isPartial());
    const auto limits = write.getCmd().getDataAs<LoadControlLimitListData>();
    // The pointer is tested before it is used, because the next line dereferences it to reach the
    // first limit.
    ASSERT_TRUE(limits);
    const LoadControlLimitData& limit = limits->getLoadControlLimitData().at(0);
    EXPECT_EQ(limit.getLimitId(), 10u);
    // The input has no isLimitChangeable, and the class reports that as not set. A reader has to
    // ask this first, since an absent flag and a flag sent as false are different messages.
    EXPECT_FALSE(limit.isIsLimitChangeableSet());
    EXPECT_TRUE(limit.getIsLimitActive());
    // 4200 with scale 0 is 4200 * 10^0, a whole number that a double holds exactly, so a plain
    // comparison is enough here.
    EXPECT_EQ(ZezScaledNumber(limit.getValue()).toDouble(), 4200.0);
    // The end time stays the text that was sent. It is a duration here, while the bill case has a
    // date and time in the same field, so users must be ready for both forms.
    EXPECT_EQ(limit.getTimePeriod().getEndTime(), "PT2H");
    EXPECT_FALSE(limit.getTimePeriod().isStartTimeSet());

    // The datagram is a temporary that ends with this statement, so the bill is taken as a copy by
    // plain auto; a reference into it could be left dangling for the lines below.
    const auto bill = Datagram::fromJson(cases[1].text).getCmd().getDataAs<BillListData>()->getBillData().at(0);
    EXPECT_EQ(bill.getBillType(), BillType::chargingSummary);
    EXPECT_EQ(bill.getTotal().getCost().at(0).getCurrency(), Currency::EUR);
    // 385 with scale -2 is 385 * 10^-2 = 3.85. That value has no exact binary form, hence the
    // comparison with a small tolerance instead of the plain one used for 4200.
    EXPECT_DOUBLE_EQ(ZezScaledNumber(bill.getTotal().getCost().at(0).getCost()).toDouble(), 3.85);
    EXPECT_EQ(bill.getPosition().at(1).getPositionType(), BillPositionType::selfProducedElectricEnergy);

    // The slots are copied for the same reason as the bill: the parsed datagram is gone once the
    // statement is done.
    const auto slots = Datagram::fromJson(cases[2].text).getCmd().getDataAs<TimeSeriesListData>()->getTimeSeriesData().at(0).getTimeSeriesSlot();
    // P1DT2H keeps its parts as written, 1 day and 2 hours, and is not turned into 26 hours.
    // getHours() is thus only the hour part; the whole length comes from toMilliseconds(), here 26
    // * 3600 * 1000 = 93600000.
    EXPECT_EQ(slots.at(1).getDuration().getDays(), 1u);
    EXPECT_EQ(slots.at(1).getDuration().getHours(), 2u);
    EXPECT_EQ(slots.at(1).getDuration().toMilliseconds(), 26 * 3600 * 1000LL);
}

// Errors have two grades. A fault in the envelope or the header leaves an empty datagram, while a
// fault in the payload drops only the payload and keeps a valid header, which still holds the
// addresses and the counter that an answer refers to.
TEST(SpineDatagram, InputThatIsNoDatagram)
{
    // This header is complete and valid, so in the cases built on it only the payload can decide
    // the result. It is a fragment and has to be placed inside the datagram array.
    const std::string header =
        R"({"header":[{"addressSource":[{"device":"d:_i:1_a"},{"entity":[1]},{"feature":2}]},{"addressDestination":[{"entity":[1]},{"feature":7}]},{"msgCounter":5},{"cmdClassifier":"write"}]})";
    // The argument is the inside of the cmd list, so the caller chooses how many commands there
    // are: an empty text gives "cmd":[], one bracketed record gives one command, and two records
    // with a comma between them give two.
    const auto withCmd = [&](const std::string& cmd) {
        return R"({"datagram":[)" + header + R"(,{"payload":[{"cmd":[)" + cmd + "]}]}]}";
    };
    // Empty means that nothing was kept, HeaderOnly that the header is valid but the payload is
    // not, and Valid that both can be used.
    enum Expect { Empty, HeaderOnly, Valid };
    struct Case
    {
        const char* name;
        // Unlike the table in the test above, the texts are put together at run time, so the case
        // has to own its string.
        std::string text;
        Expect expect;
    };
    // Limits are tried from both sides: limitId 4294967295 passes and 4294967296 (2^32) fails,
    // scale -32768 passes and -32769 fails, and number 9223372036854775808 (2^63) would fit an
    // unsigned 64-bit integer but not int64_t. Unknown elements are skipped only beside a known
    // one; a command needs exactly one known data element, so actuatorLevelData alone fails and so
    // do two known ones.
    const std::vector<Case> cases = {
        {"not json", "{\"datagram\":[", Empty},
        {"json but no object", "[1,2]", Empty},
        {"no datagram member", R"({"other":[]})", Empty},
        {"datagram not an array", R"({"datagram":{"header":[]}})", Empty},
        {"no header", R"({"datagram":[{"payload":[]}]})", Empty},
        {"header as object", R"({"datagram":[{"header":{"msgCounter":1}}]})", Empty},
        {"counter as text", R"({"datagram":[{"header":[{"msgCounter":"5"}]}]})", Empty},
        {"negative counter", R"({"datagram":[{"header":[{"msgCounter":-5}]}]})", Empty},
        {"entity list of texts", R"({"datagram":[{"header":[{"addressSource":[{"entity":["1"]}]}]}]})", Empty},
        {"oversized", std::string(Datagram::kMaxTextSize + 1, ' '), Empty},
        {"no payload", R"({"datagram":[)" + header + "]}", HeaderOnly},
        {"payload not an array", R"({"datagram":[)" + header + R"(,{"payload":{"cmd":[]}}]})", HeaderOnly},
        {"empty cmd list", withCmd(""), HeaderOnly},
        {"two commands", withCmd(R"([{"resultData":[]}],[{"resultData":[]}])"), HeaderOnly},
        {"unknown data element", withCmd(R"([{"actuatorLevelData":[]}])"), HeaderOnly},
        {"two data elements", withCmd(R"([{"resultData":[]},{"billListData":[]}])"), HeaderOnly},
        {"record as object", withCmd(R"([{"loadControlLimitListData":{"loadControlLimitData":[]}}])"), HeaderOnly},
        {"id as text", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":"1"}]]}]}])"), HeaderOnly},
        {"id below zero", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":-1}]]}]}])"), HeaderOnly},
        {"id beyond 32 bits", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":4294967296}]]}]}])"), HeaderOnly},
        {"fractional number", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"value":[{"number":1.5}]}]]}]}])"), HeaderOnly},
        {"number beyond 64 bits", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"value":[{"number":18446744073709551616}]}]]}]}])"), HeaderOnly},
        {"number above int64", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"value":[{"number":9223372036854775808}]}]]}]}])"), HeaderOnly},
        {"scale beyond 16 bits", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"value":[{"number":1},{"scale":-32769}]}]]}]}])"), HeaderOnly},
        {"flag as number", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"isLimitActive":1}]]}]}])"), HeaderOnly},
        {"enumeration as number", withCmd(R"([{"measurementDescriptionListData":[{"measurementDescriptionData":[[{"unit":5}]]}]}])"), HeaderOnly},
        {"duration that is none", withCmd(R"([{"deviceDiagnosisHeartbeatData":[{"heartbeatTimeout":"4 seconds"}]}])"), HeaderOnly},
        {"list element not a list", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[{"limitId":1}]}]}])"), HeaderOnly},
        {"unknown elements are skipped", withCmd(R"([{"vendorThing":1},{"loadControlLimitListData":[{"future":[1]},{"loadControlLimitData":[[{"limitId":1},{"newElement":"x"}]]}]}])"), Valid},
        {"extreme values in range", withCmd(R"([{"loadControlLimitListData":[{"loadControlLimitData":[[{"limitId":4294967295},{"value":[{"number":-9223372036854775808},{"scale":-32768}]}]]}]}])"), Valid},
    };
    for (const Case& c : cases) {
        const Datagram datagram = Datagram::fromJson(c.text);
        // The place of a fault decides the outcome, not its kind: a negative msgCounter sits in
        // the header and empties the datagram, while a negative limitId sits in the payload and
        // leaves the header usable.
        EXPECT_EQ(datagram.isEmpty(), c.expect == Empty) << c.name;
        // This is also asked of empty datagrams, which must answer false, so callers may test the
        // payload without testing isEmpty() first.
        EXPECT_EQ(datagram.isPayloadValid(), c.expect == Valid) << c.name;
        // Empty datagrams are left out here because this check is about what survives a damaged
        // payload.
        if (c.expect != Empty) {
            EXPECT_TRUE(datagram.isHeaderValid()) << c.name;
        }
    }
    // A default datagram can be questioned without harm: the getters below answer with an empty
    // text, -1 and a null pointer.
    const Datagram empty;
    EXPECT_EQ(empty.toJson(), "");
    // The answer for no classifier has to be -1, as 0 is already the number of read.
    EXPECT_EQ(empty.getCmdClassifier(), -1);
    EXPECT_EQ(empty.getCmdData(), nullptr);

    // A header without counter or with an unknown classifier is no valid header.
    const Datagram noCounter = Datagram::fromJson(
        R"({"datagram":[{"header":[{"addressSource":[{"entity":[1]},{"feature":2}]},{"addressDestination":[{"entity":[1]},{"feature":7}]},{"cmdClassifier":"read"}]}]})");
    // Both addresses and a known classifier are present, and the "no payload" case above shows
    // that a missing payload does not spoil a header, so the missing counter alone makes this one
    // invalid.
    EXPECT_FALSE(noCounter.isHeaderValid());
    const Datagram strange = Datagram::fromJson(
        R"({"datagram":[{"header":[{"addressSource":[{"entity":[1]},{"feature":2}]},{"addressDestination":[{"entity":[1]},{"feature":7}]},{"msgCounter":1},{"cmdClassifier":"shout"}]}]})");
    EXPECT_FALSE(strange.isHeaderValid());
    // An unknown classifier text gives the same -1 as an empty datagram, so the number alone does
    // not tell the two apart.
    EXPECT_EQ(strange.getCmdClassifier(), -1);
}

TEST(SpineDatagram, AnswersReferToTheRequest)
{
    // The source address comes first and the destination second. The devices, features and counter
    // are all different, so a mixed-up field in an answer cannot pass by chance.
    Header header(FeatureAddress("d:_i:1_a", {1}, 2), FeatureAddress("d:_i:2_b", {1}, 7), CmdClassifier::read);
    header.setMsgCounter(41);
    // The flag is set so that the test can show that it is not copied into the result.
    header.setAckRequest(true);
    const Datagram request(header, Cmd(CmdData::loadControlLimitListData));
    // A command made from a tag alone carries an empty record of that type, which is enough for a
    // valid payload; a read needs no more than the name of the data.
    EXPECT_TRUE(request.isPayloadValid());

    const Datagram result = request.createResult(7, "Binding rejected");
    EXPECT_TRUE(result.isResult());
    // The counter of the request, 41, becomes the reference of the answer. The answer's own
    // counter stays unset, since reusing 41 would make two messages look like one.
    EXPECT_EQ(result.getHeader().getMsgCounterReference(), 41u);
    EXPECT_FALSE(result.getHeader().isMsgCounterSet());
    // If the flag were carried over, the answer to a request would itself ask for an answer.
    EXPECT_FALSE(result.getHeader().isAckRequestSet());
    // Source and destination change places, so the answer comes from the feature that was
    // addressed and goes back to the one that asked.
    EXPECT_EQ(result.getSourceAddress().toString(), "d:_i:2_b:[1]:7");
    EXPECT_EQ(result.getDestinationAddress().toString(), "d:_i:1_a:[1]:2");
    const auto data = result.getCmd().getDataAs<ResultData>();
    EXPECT_EQ(data->getErrorNumber(), 7u);
    EXPECT_EQ(data->getDescription(), "Binding rejected");
    // With error number 0 the text is dropped, and the description is not set at all instead of
    // being set to an empty text.
    EXPECT_FALSE(request.createResult(0, "ignored").getCmd().getDataAs<ResultData>()->isDescriptionSet());

    // changeToReply() alters the header in place, so it works on a copy. It follows the same rules
    // as createResult() for the swapped address and the reference to counter 41.
    Header reply = header;
    reply.changeToReply();
    EXPECT_EQ(reply.getCmdClassifier(), CmdClassifier::reply);
    EXPECT_EQ(reply.getAddressDestination().toString(), "d:_i:1_a:[1]:2");
    EXPECT_EQ(reply.getMsgCounterReference(), 41u);
    EXPECT_TRUE(Cmd().isEmpty());
    // A command counts as filled as soon as it has a data type, even if no field of the record is
    // set. The tag none in the next line is the same as giving no data.
    EXPECT_FALSE(Cmd(CmdData::resultData).isEmpty());
    EXPECT_TRUE(Cmd(CmdData::none).isEmpty());
}

TEST(SpineValues, ScaledNumbersFromAndToDouble)
{
    // The precision is the largest number of decimals to keep; number and scale are the exact pair
    // expected for number * 10^scale.
    struct Case
    {
        double value;
        int precision;
        int64_t number;
        int scale;
    };
    // Values are rounded to the precision and trailing zeros are removed: 1.23456 with 3 decimals
    // gives 1235 and -3, and 0.25 with 4 gives 25 and -2, not 2500 and -4. Whole numbers keep
    // scale 0, so 230 does not become 23 and 1. Only a number too large for int64_t gets a
    // positive scale: 1e20 becomes 10^18 with scale 2, as 10^19 would not fit.
    const Case cases[] = {
        {230.0, 3, 230, 0},       {0.25, 4, 25, -2},          {-16.5, 1, -165, -1},     {1.23456, 3, 1235, -3},
        {0.0, 8, 0, 0},           {11000.0004, 3, 11000, 0},  {1e20, 3, 1000000000000000000, 2}, {-0.001, 2, 0, 0},
    };
    for (const Case& c : cases) {
        const ZezScaledNumber n = ZezScaledNumber::fromDouble(c.value, c.precision);
        ASSERT_TRUE(n.isValid()) << c.value;
        EXPECT_EQ(n.getNumber(), c.number) << c.value;
        EXPECT_EQ(n.getScale(), c.scale) << c.value;
        // The first term allows for the rounding, 0.001 at 3 decimals. The second grows with the
        // value, because near 1e20 neighbouring doubles are thousands apart and a fixed tolerance
        // would be meaningless.
        EXPECT_NEAR(n.toDouble(), c.value, std::pow(10.0, -c.precision) + std::fabs(c.value) * 1e-12) << c.value;
    }
    // NaN and infinity have no digits to store, so the result is marked invalid and callers have
    // to ask isValid() before they use the number.
    EXPECT_FALSE(ZezScaledNumber::fromDouble(std::nan(""), 3).isValid());
    EXPECT_FALSE(ZezScaledNumber::fromDouble(INFINITY, 3).isValid());
    // 40000 is above 32767, the top of a signed 16-bit scale. The constructor marks the value
    // invalid instead of letting it wrap to a negative scale; -32768 in the next line is the
    // lowest one that passes.
    EXPECT_FALSE(ZezScaledNumber(1, 40000).isValid());
    EXPECT_TRUE(ZezScaledNumber(1, -32768).isValid());
    EXPECT_DOUBLE_EQ(ZezScaledNumber(385, -2).toDouble(), 3.85);
}

TEST(SpineValues, Durations)
{
    // The written text is listed apart from the input because the two need not match, even though
    // their length in milliseconds is the same.
    struct Case
    {
        const char* text;
        int64_t ms;
        const char* written;
    };
    // Weeks are the one form not written back as read: P1W is 7 * 86400000 = 604800000 ms and
    // comes out as P7D. The minus sign stands before the P and applies to the whole duration, and
    // a zero duration is written PT0S, since a P without any part would not be a duration.
    const Case valid[] = {
        {"PT4S", 4000, "PT4S"},       {"PT0.5S", 500, "PT0.5S"}, {"PT1.25S", 1250, "PT1.25S"}, {"-PT1M", -60000, "-PT1M"},
        {"P1DT2H", 93600000, "P1DT2H"}, {"P1W", 604800000, "P7D"},   {"PT0S", 0, "PT0S"},
        {"PT1H30M", 5400000, "PT1H30M"},
    };
    for (const Case& c : valid) {
        ZezDuration d;
        ASSERT_TRUE(d.parse(c.text)) << c.text;
        EXPECT_EQ(d.toMilliseconds(), c.ms) << c.text;
        EXPECT_EQ(d.toString(), c.written) << c.text;
    }
    // Rejected are texts without any part (P, PT), a number without a unit or a unit without a
    // number, units on the wrong side of the T (P1S, PT1D), units out of order (PT1S2M), fractions
    // on anything but seconds, and a sign inside the text. The last one has a day count beyond 32
    // bits, which must fail instead of wrapping.
    for (const char* text : {"", "P", "PT", "4S", "PT4", "P1S", "PT1D", "PT1S2M", "PT1.5M", "P1.5D", "PTS", "P-1D",
                             "P9999999999D"}) {
        // The duration starts at 7 seconds so that a failed parse can be seen to leave the old
        // value alone; with a zero start, a parser that cleared the value first would go
        // unnoticed.
        ZezDuration d(7, 0, false);
        EXPECT_FALSE(d.parse(text)) << text;
        EXPECT_EQ(d.toMilliseconds(), 7000) << "unchanged after " << text;
    }
    // A duration built from seconds is not regrouped: 3600 s is written PT3600S, not PT1H. Two
    // durations of equal length can thus have different texts, so compare toMilliseconds() when
    // the length is what matters.
    EXPECT_EQ(ZezDuration(3600, 0, false).toString(), "PT3600S");
    // The second argument may exceed one second; 1500 ms is kept in full and not cut to the part
    // below a second.
    EXPECT_EQ(ZezDuration(0, 1500, false).toMilliseconds(), 1500);
}

TEST(SpineDiscovery, QuestionsAndMerging)
{
    // The line breaks inside the raw string are plain white space to the JSON parser. The feature
    // addresses name only entity and feature; the device appears in the header and in
    // deviceInformation. Entity 2 has two DeviceDiagnosis features on purpose, for the questions
    // below.
    const std::string text = R"({"datagram":[{"header":[{"addressSource":[{"device":"d:_i:9_hems"},{"entity":[0]},{"feature":0}]},{"addressDestination":[{"entity":[0]},{"feature":0}]},{"msgCounter":1},{"cmdClassifier":"reply"}]},{"payload":[{"cmd":[[{"nodeManagementDetailedDiscoveryData":[
        {"deviceInformation":[{"description":[{"deviceAddress":[{"device":"d:_i:9_hems"}]}]}]},
        {"entityInformation":[[{"description":[{"entityAddress":[{"entity":[1]}]},{"entityType":"CEM"}]}],[{"description":[{"entityAddress":[{"entity":[2]}]},{"entityType":"Generic"}]}]]},
        {"featureInformation":[
          [{"description":[{"featureAddress":[{"entity":[1]},{"feature":1}]},{"featureType":"DeviceDiagnosis"},{"role":"server"}]}],
          [{"description":[{"featureAddress":[{"entity":[1]},{"feature":2}]},{"featureType":"LoadControl"},{"role":"client"}]}],
          [{"description":[{"featureAddress":[{"entity":[2]},{"feature":4}]},{"featureType":"DeviceDiagnosis"},{"role":"server"}]}],
          [{"description":[{"featureAddress":[{"entity":[2]},{"feature":5}]},{"featureType":"DeviceDiagnosis"},{"role":"server"}]}]]}]}]]}]}]})";
    // The datagram ends with this statement while data is used further down, so the pointer
    // returned by getDataAs() has to keep the record alive by itself.
    const auto data = Datagram::fromJson(text).getCmd().getDataAs<NodeManagementDetailedDiscoveryData>();
    ASSERT_TRUE(data);
    const DetailedDiscovery discovery(*data);
    EXPECT_EQ(discovery.getDeviceAddress(), "d:_i:9_hems");
    // LoadControl is present only in the client role and still counts, so this question does not
    // look at the role.
    EXPECT_TRUE(discovery.containsFeatureType(FeatureType::LoadControl));
    EXPECT_FALSE(discovery.containsFeatureType(FeatureType::Bill));
    // Entity 2 has two matching features but is listed once. The outer brackets around the
    // expected value are needed because the preprocessor would otherwise split the macro arguments
    // at the comma between {1} and {2}.
    EXPECT_EQ(discovery.getEntitiesByFeatureType(FeatureType::DeviceDiagnosis),
              (std::vector<std::vector<uint32_t>>{{1}, {2}}));
    const auto features = discovery.getFeaturesByFeatureType({2}, FeatureType::DeviceDiagnosis);
    // The size is asserted before features[1] is read; here, unlike in the entity list, both
    // features of entity 2 have to appear.
    ASSERT_EQ(features.size(), 2u);
    // The feature was announced without a device, yet its address is complete: the device address
    // of the discovery has been filled in.
    EXPECT_EQ(features[1].toString(), "d:_i:9_hems:[2]:5");

    // The peer removes entity 2 and adds a bill client to entity 1.
    NodeManagementDetailedDiscoveryData change;
    NetworkManagementEntityDescriptionData gone;
    EntityAddress two;
    two.setEntity({2});
    gone.setEntityAddress(two);
    // A removal is an ordinary entity description whose last state change is "removed". Only the
    // address is needed beside it, to say which entity is meant.
    gone.setLastStateChange("removed");
    NodeManagementDetailedDiscoveryEntityInformation entityInfo;
    entityInfo.setDescription(gone);
    change.setEntityInformation({entityInfo});
    NetworkManagementFeatureDescriptionData added;
    // The device is left out here, as in the discovery above, and the entity path {1} ties the new
    // feature to an entity that the peer has already announced.
    added.setFeatureAddress(FeatureAddress({}, {1}, 3));
    added.setFeatureType(FeatureType::Bill);
    NodeManagementDetailedDiscoveryFeatureInformation featureInfo;
    featureInfo.setDescription(added);
    change.setFeatureInformation({featureInfo});
    // The merge returns a new object and leaves the const discovery as it was. The change lists
    // only what differs, so whatever it does not mention has to be carried over from the old
    // state.
    const DetailedDiscovery merged = discovery.getMergedDetailedDiscovery(DetailedDiscoveryPartial(change));
    // Features 4 and 5 are not named in the change, but they no longer turn up: they go together
    // with their entity.
    EXPECT_EQ(merged.getEntitiesByFeatureType(FeatureType::DeviceDiagnosis), (std::vector<std::vector<uint32_t>>{{1}}));
    EXPECT_TRUE(merged.containsFeatureType(FeatureType::Bill));
    // The removed entity is taken out of the list instead of staying there with a mark, and entity
    // 1 remains although the change does not describe it.
    EXPECT_EQ(merged.getData().getEntityInformation().size(), 1u);
    // The change has no device information, which must not wipe the known device address.
    EXPECT_EQ(merged.getDeviceAddress(), "d:_i:9_hems");
}

// Writes log messages as text lines into a vector that belongs to the test. The logger takes
// ownership of the consumer, so the test keeps access to the lines through the vector and not
// through the consumer.
class Collector : public zez_logging::Logger::ConsumerInterface
{
public:
    explicit Collector(std::vector<std::string>* lines) : m_lines(lines) {}
    // Level, logger id and text are joined with single spaces, so one string comparison covers all
    // three, as in "ERROR SHIP kept 42".
    void onLog(const zez_logging::Logger::Message& message) override
    {
        m_lines->push_back(std::string(zez_logging::levelName(message.getLevel())) + " " + message.getLoggerId() + " " +
                           message.getText());
    }
    // The id is the key by which unregisterConsumer() finds this consumer again, so it must match
    // the text used at the end of the test.
    std::string getId() const override { return "collector"; }

private:
    // Not owned: the vector has to outlive the registration, so the consumer must be unregistered
    // before the vector goes out of scope.
    std::vector<std::string>* m_lines;
};

// Consumers and levels are reached through static functions and are shared by the whole process,
// so what this test changes would carry over into tests that run after it.
TEST(StackLogging, LevelsConsumersAndTheLevelFile)
{
    using zez_logging::Level;
    using zez_logging::Logger;
    std::vector<std::string> lines;
    Logger::registerConsumer(std::make_unique<Collector>(&lines));
    Logger::setDefaultLevel(Level::WARN);
    ZEZ_LOG(INFO, "SHIP", "dropped");
    // The last macro argument is a stream expression, which is why text and number can be chained
    // with << without building a string first.
    ZEZ_LOG(ERROR, "SHIP", "kept " << 42);
    // Comparing the whole vector proves both halves at once: the ERROR line arrived and the INFO
    // line, below the WARN threshold, did not.
    EXPECT_EQ(lines, std::vector<std::string>{"ERROR SHIP kept 42"});

    EXPECT_FALSE(Logger::getDefaultConsumer().loadConfig("/nonexistent/logging_server.conf"));
    const std::string path = ::testing::TempDir() + "eebus-levels.conf";
    {
        // The inner block closes the stream and so flushes the text to disk before loadConfig()
        // opens the same file.
        std::ofstream file(path);
        // The text mixes the forms the reader must accept: a comment line, an empty line, spaces
        // around the equals sign or none, a level as name or number, a name in lower case and a
        // comment after a value.
        file << "# levels of the stack\ndefault = ERROR\nSPINE = 5\n\nSHIP=verbose # all of it\n";
    }
    ASSERT_TRUE(Logger::getDefaultConsumer().loadConfig(path));
    // The default from the file replaces the WARN that was set in code above.
    EXPECT_EQ(Logger::getDefaultLevel(), Level::ERROR);
    // Level 5 lets DEBUG through but not VERBOSE, so it names the most detailed level still logged
    // and VERBOSE lies beyond DEBUG.
    EXPECT_TRUE(Logger::isEnabled("SPINE", Level::DEBUG));
    EXPECT_FALSE(Logger::isEnabled("SPINE", Level::VERBOSE));
    EXPECT_TRUE(Logger::isEnabled("SHIP", Level::VERBOSE));
    // A logger that the file does not name falls back to the default, ERROR, which shuts out WARN.
    EXPECT_FALSE(Logger::isEnabled("other", Level::WARN));
    {
        // Opening the file for writing again empties it, so the bad line is all that the next load
        // sees.
        std::ofstream file(path);
        file << "default = LOUD\n";
    }
    // A level name that is not known makes the load report failure, the same answer as for a file
    // that cannot be opened.
    EXPECT_FALSE(Logger::getDefaultConsumer().loadConfig(path));
    std::remove(path.c_str());

    // Unregistering comes before the end of the test because the consumer points to the local
    // vector; a later log call would otherwise write to memory that is gone.
    Logger::unregisterConsumer("collector");
    lines.clear();
    // FATAL passes the level check, so an empty vector can only mean that the consumer is no
    // longer called. The lines were cleared first so that the old entry does not hide this.
    ZEZ_LOG(FATAL, "SHIP", "nobody hears this");
    EXPECT_TRUE(lines.empty());
    // The default level is process-wide, so it is set again here for the tests that follow.
    Logger::setDefaultLevel(Level::INFO);
}

TEST(ShipTransport, ConfigurationReachesTheShipStack)
{
    zez_default_ship_transport::ShipTransportConfiguration config;
    config.listenAddress = "0.0.0.0";
    config.port = 4711;
    config.trustStoreFile = "server.truststore.json";
    config.shipId = "B-Wallbox-A1";
    config.pin = "7096";
    config.serviceInstanceLabel = "B-Wallbox-A1";
    const auto ship = config.getShipConfiguration();
    // The configuration takes one listen address while the SHIP stack expects a list, so the
    // single address has to arrive as a list with one entry.
    EXPECT_EQ(ship.bindAddresses, std::vector<std::string>{"0.0.0.0"});
    EXPECT_EQ(ship.port, 4711u);
    // The path is not set in the configuration above; the translation has to supply it, and the
    // same goes for the limit of one connection checked below.
    EXPECT_EQ(ship.path, "/ship/");
    EXPECT_EQ(ship.shipId, "B-Wallbox-A1");
    EXPECT_EQ(ship.pin, "7096");
    EXPECT_EQ(ship.maxConnections, 1);
    EXPECT_EQ(ship.serviceInstanceLabel, "B-Wallbox-A1");
}

} // namespace
