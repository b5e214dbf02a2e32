// The property sources' converters and the JSON records, case by case: what each accepts,
// the error text of each refusal, which refusals are logged, and the descriptions of the
// nineteen sources against the generated proxies they call through.

#include "CaptureLogger.h"

#include "customTypes/JsonRecords.h"
#include "dbusproperties/DBusProperties.h"
#include "dbusproperties/MaxCurrentLimit.h"
#include "modbusregisters/HeldLimit.h"

#include "clients/auth/CPermiraBusLink.h"
#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"
#include "clients/secc/SccDbusInterface.h"
#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "clients/thermal/frostLineDbusInterface.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

namespace {

using namespace fieldbridge;
using fieldbridgetest::CaptureLogger;

using Convert = Result (*)(const QVariant&);

struct Case
{
    const char* name;
    Convert convert;
    QVariant received;
    std::string error;  // empty: accepted
    bool logged = false; // the refusal is also an error line
};

// Only the start of the message: what the JSON parser adds after it is not compared. run()
// recognizes this text in a case and then checks the prefix instead of the whole message.
const char* const kUnmarshal = "failed to unmarshal json:\n";

// Runs each case through its converter. An accepted case checks only that there is no error; the
// converted values are checked by the tests themselves after this call. A refused case has to
// carry exception code 4, the expected message, the expected logging and no value.
void run(const std::vector<Case>& cases)
{
    CaptureLogger log;
    for (const Case& c : cases) {
        // One logger serves all cases, so the lines of the case before have to go first.
        log.clear();
        const Result r = c.convert(c.received);
        if (c.error.empty()) {
            EXPECT_FALSE(r.error) << c.name << ": " << r.error.message();
            continue;
        }
        // A fatal failure leaves run() at once and skips the cases after it, but the calling test
        // goes on with its own checks.
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error.exceptionCode(), 4) << c.name;
        if (c.error == kUnmarshal)
            EXPECT_EQ(r.error.message().rfind(kUnmarshal, 0), 0u) << c.name << ": " << r.error.message();
        else
            EXPECT_EQ(r.error.message(), c.error) << c.name;
        // A logged refusal must give exactly one error line with the same text as the returned
        // error; an unlogged one must give none.
        const auto errors = log.messages(LogLevel::Error);
        if (c.logged)
            EXPECT_EQ(errors, std::vector<std::string>{r.error.message()}) << c.name;
        else
            EXPECT_TRUE(errors.empty()) << c.name;
        // A refusal leaves the value empty, so no caller can take a half converted number for a
        // reading.
        EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value)) << c.name;
    }
}

// Wraps JSON as the string variant in which a property value arrives from the bus.
QVariant text(const char* json)
{
    return QString::fromUtf8(json);
}

const std::string kWrongFormat = "wrong format: JSON string was expected";

TEST(Converters, ScalarsCheckTypeAndRange)
{
    const Convert cp = &DBusPropertyCpState::convertResultValue;
    const Convert hmi = &DbusPropertyHmiCurrentMaxLimit::convertResultValue;
    const Convert lock = &DBusPropertyPropIcanChargeLock::convertResultValue;
    const Convert consolidated = &DBusPropertyPropConsolidatedMaxCurrentLimit::convertResultValue;
    const Convert authorized = &DBusPropertyIsAuthorized::convertResultValue;
    const Convert saving = &DBusPropertyPowerControllerPowerSaving::convertResultValue;
    // The control pilot cases sit on the edges of the allowed set: 8, 14 and 15 pass, while 9 and
    // 13 bound the gap and 16 lies just above. The type has to match exactly before the range
    // counts, so a signed 5 is refused although 5 is in the set. This converter alone names the
    // received type in its error.
    run({
        {"cp 8", cp, QVariant(8u), ""},
        {"cp 14", cp, QVariant(14u), ""},
        {"cp 15", cp, QVariant(15u), ""},
        {"cp 9", cp, QVariant(9u), "value is out of allowed range {0,..., 8, 14, 15}"},
        {"cp 13", cp, QVariant(13u), "value is out of allowed range {0,..., 8, 14, 15}"},
        {"cp 16", cp, QVariant(16u), "value is out of allowed range {0,..., 8, 14, 15}"},
        {"cp as int32", cp, QVariant(5), "invalid value type: int32"},
        {"cp as text", cp, text("5"), "invalid value type: string"},
        {"hmi 64", hmi, QVariant(64u), ""},
        {"hmi 65", hmi, QVariant(65u), "value is out of allowed range [0,..., 64]"},
        {"hmi as int32", hmi, QVariant(16), "invalid value type"},
        {"lock as uint32", lock, QVariant(1u), "invalid value type"},
        {"consolidated 31.9", consolidated, QVariant(31.9), ""},
        {"consolidated -1", consolidated, QVariant(-1.0), "value is out of allowed range [0,...,65535]"},
        {"consolidated 70000", consolidated, QVariant(70000.0), "value is out of allowed range [0,...,65535]"},
        {"consolidated NaN", consolidated, QVariant(std::nan("")), "value is out of allowed range [0,...,65535]"},
        {"consolidated as uint32", consolidated, QVariant(32u), "invalid value type"},
        {"authorized as text", authorized, text("true"), "invalid value type"},
        {"power saving as uint32", saving, QVariant(0u), "invalid value type"},
    });
    // The two booleans map the other way round from what one might expect: a lock that is true
    // gives 0 and false gives 1, and power saving that is true gives 0 and false gives 4. std::get
    // throws when the variant holds another type, so these lines check the type of the result too.
    EXPECT_EQ(std::get<std::uint16_t>(lock(QVariant(true)).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(lock(QVariant(false)).value), 1);
    EXPECT_EQ(std::get<std::uint16_t>(saving(QVariant(true)).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(saving(QVariant(false)).value), 4);
    // The fraction is cut, not rounded: 31.9 gives 31.
    EXPECT_EQ(std::get<std::uint16_t>(consolidated(QVariant(31.9)).value), 31);
    EXPECT_EQ(std::get<std::uint32_t>(cp(QVariant(15u)).value), 15u);
    EXPECT_EQ(std::get<bool>(authorized(QVariant(true)).value), true);
    // This converter does not look at the text: even something that is not JSON gives 0 without an
    // error.
    EXPECT_EQ(std::get<std::uint16_t>(DBusPropertyGetDTCV2G::convertResultValue(text("anything")).value), 0);
}

TEST(Converters, PowerLimitReason)
{
    const Convert c = &DBusPropertyJsonPowerLimitReason::convertResultValue;
    // A missing key, a null value and the text "null" all count as missing, and the first one
    // absent is named, so "null" reports L1. Whatever does not fit a 32-bit integer fails while
    // parsing: 2147483648 is one above the largest. Parse errors and missing keys are logged,
    // while a number outside 0 to 10 is refused without a log line.
    run({
        {"all three", c, text(R"({"L1":0,"L2":5,"L3":10})"), ""},
        {"keys by case", c, text(R"({"l1":0,"l2":5,"l3":0})"), ""},
        {"L2 missing", c, text(R"({"L1":0,"L3":0})"), "json property L2 is missing", true},
        {"L2 null", c, text(R"({"L1":0,"L2":null,"L3":0})"), "json property L2 is missing", true},
        {"null text", c, text("null"), "json property L1 is missing", true},
        {"11", c, text(R"({"L1":11,"L2":0,"L3":0})"), "value is out of allowed range [0,..., 10]"},
        {"negative", c, text(R"({"L1":0,"L2":0,"L3":-1})"), "value is out of allowed range [0,..., 10]"},
        {"fraction", c, text(R"({"L1":1.5,"L2":0,"L3":0})"), kUnmarshal, true},
        {"beyond 32 bits", c, text(R"({"L1":2147483648,"L2":0,"L3":0})"), kUnmarshal, true},
        {"text value", c, text(R"({"L1":"1","L2":0,"L3":0})"), kUnmarshal, true},
        {"not JSON", c, text("{"), kUnmarshal, true},
        {"an array", c, text("[1,2,3]"), kUnmarshal, true},
        {"no text", c, QVariant(3u), kWrongFormat, true},
    });
    const auto r = std::get<JsonPowerLimitReason>(c(text(R"({"L1":0,"l2":3,"L2":5,"L3":0})")).value);
    EXPECT_EQ(*r.L2, 5) << "the exact key wins";
}

TEST(Converters, PhaseValues)
{
    const Convert c = &DBusPropertyPropjIcanEnergy::convertResultValue;
    // Builds a full record in which only some parts vary. `l1Rest` is inserted after the current
    // of L1, so an empty one leaves out its frequency. `power` goes to all three phases, `volts`
    // to L1 alone. L2 and L3 carry no frequency in any case, which shows that it is required on L1
    // only.
    const auto energy = [](const char* l1Ampere, const char* l1Rest, const char* power = "3680.5", const char* volts = "230") {
        return text((std::string(R"({"L1":{"Ampere":)") + l1Ampere + l1Rest + R"(,"Power":)" + power + R"(,"Volts":)" + volts
                     + R"(},"L2":{"Ampere":1,"Power":)" + power + R"(,"Volts":231},"L3":{"Ampere":2,"Power":)" + power
                     + R"(,"Volts":229}})")
                        .c_str());
    };
    // The current limit of 350 counts tenths of an ampere, so 35.0 A passes and 35.1 A (351) does
    // not. Power is checked as a sum: three times 21845.1 is 65535.3, just above 65535. 1e39
    // exceeds the largest single precision number and so fails as a parse error. When the whole of
    // L3 is absent, the first field needed from it is named.
    run({
        {"35.0 A", c, energy("35.0", R"(,"Frequency":50)"), ""},
        {"35.1 A", c, energy("35.1", R"(,"Frequency":50)"), "at least one Ampere value is out of allowed range [0,..., 350]", true},
        {"negative current", c, energy("-0.1", R"(,"Frequency":50)"), "at least one Ampere value is out of allowed range [0,..., 350]", true},
        {"no frequency on L1", c, energy("16", ""), "json property L1.Frequency is missing", true},
        {"power sum too high", c, energy("16", R"(,"Frequency":50)", "21845.1"), "the sum of all Power values is out of allowed range [0,..., 65535]", true},
        {"power sum negative", c, energy("16", R"(,"Frequency":50)", "-1"), "the sum of all Power values is out of allowed range [0,..., 65535]", true},
        {"volts too high", c, energy("16", R"(,"Frequency":50)", "1", "65536"), "at least one Volts value is out of allowed range [0,..., 65535]", true},
        {"beyond float32", c, energy("1e39", R"(,"Frequency":50)"), kUnmarshal, true},
        {"L3 missing", c, text(R"({"L1":{"Ampere":1,"Frequency":50,"Power":1,"Volts":1},"L2":{"Ampere":1,"Power":1,"Volts":1}})"),
         "json property L3.Ampere is missing", true},
        {"no text", c, QVariant(true), kWrongFormat, true},
    });
    // The record holds the current already scaled: 15.97 A becomes 159.7, and the cast to a
    // register cuts it to 159. The powers are not scaled: three times 3680.5 is 11041.5, cut to
    // 11041.
    const auto r = std::get<JsonPropjIcanEnergy>(c(energy("15.97", R"(,"Frequency":50)")).value);
    EXPECT_EQ(std::uint16_t(*r.L1->Ampere), 159) << "tenths of an ampere, cut";
    EXPECT_EQ(std::uint16_t(*r.L1->Power + *r.L2->Power + *r.L3->Power), 11041) << "summed in single precision";
}

TEST(Converters, Temperatures)
{
    const Convert c = &DBusPropertyGetTemperatures::convertResultValue;
    // Fills in all eleven fields and varies Relais alone, so a refusal can only come from that
    // value.
    const auto temperatures = [](const char* relais) {
        return text((std::string(R"({"ComCPU":40,"DevHumiSensor":30,"DevTempSensor":25,"EMMC":35,"EnergyMeter":28,)"
                                 R"("HmiBoardTemp":31,"InputPath":33,"OutputPath":34,"PwrMCU":36,"ReductionPercentage":0,"Relais":)")
                     + relais + "}")
                        .c_str());
    };
    // A negative value gets its own message, with a log line, before the range check is reached,
    // so -0.5 does not give the range error. The range error itself, for 200.1, is not logged.
    // With only Relais absent the refusal still comes, so each of the other fields being there
    // does not make up for it.
    run({
        {"0", c, temperatures("0"), ""},
        {"200.0", c, temperatures("200.0"), ""},
        {"-0.5", c, temperatures("-0.5"), "json property Relais is a negative number: it must be positive", true},
        {"200.1", c, temperatures("200.1"), "value is out of allowed range [-200,..., 200]"},
        {"ComCPU missing", c, text(R"({"Relais":1})"), "json property ComCPU is missing", true},
        {"only Relais missing", c, text(R"({"ComCPU":1,"DevHumiSensor":1,"DevTempSensor":1,"EMMC":1,"EnergyMeter":1,)"
                                        R"("HmiBoardTemp":1,"InputPath":1,"OutputPath":1,"PwrMCU":1,"ReductionPercentage":0})"),
         "json property Relais is missing", true},
    });
    // The record keeps tenths of a degree after conversion, so 200.0 is stored as 2000.
    EXPECT_EQ(*std::get<JsonGetTemperatures>(c(temperatures("200.0")).value).Relais, 2000.0f);
}

TEST(Converters, EnergyTotal)
{
    const Convert c = &DBusPropertyCumulativeChargingDetails::convertResultValue;
    // The largest total is 2^32 - 1, which fits two 16-bit registers; one more is refused. The
    // charging time is required and must be a whole number, although the converted value holds the
    // energy alone. A fraction in the energy is accepted, as the checks below show.
    run({
        {"plain", c, text(R"({"totalEnergy":70000,"totalChargingTime":5})"), ""},
        {"largest", c, text(R"({"totalEnergy":4294967295,"totalChargingTime":5})"), ""},
        {"2^32", c, text(R"({"totalEnergy":4294967296,"totalChargingTime":5})"), "value is out of allowed range [0,..., 4294967295]"},
        {"charging time missing", c, text(R"({"totalEnergy":1})"), "json property totalChargingTime is missing", true},
        {"energy missing", c, text(R"({"totalChargingTime":1})"), "json property totalEnergy is missing", true},
        {"fractional time", c, text(R"({"totalEnergy":1,"totalChargingTime":1.5})"), kUnmarshal, true},
    });
    const auto energy = [&](const char* json) { return std::get<std::uint64_t>(c(text(json)).value); };
    // A negative total is not refused but raised to 0, in contrast to the upper end, where 2^32
    // gives an error.
    EXPECT_EQ(energy(R"({"totalEnergy":-5,"totalChargingTime":0})"), 0u);
    // A fraction is cut toward zero: the provider backend sums session energies as doubles.
    EXPECT_EQ(energy(R"({"totalEnergy":1000.7,"totalChargingTime":0})"), 1000u);
    EXPECT_EQ(energy(R"({"totalEnergy":-0.5,"totalChargingTime":0})"), 0u);
}

TEST(Converters, IdentificationAndSystemLimit)
{
    const Convert ident = &DBusPropertyPropjIcanPwrIdentHW::convertResultValue;
    const Convert limit = &DBusPropertyPropjIcanCurrentLimit::convertResultValue;
    // Varies the two HwFvk numbers and keeps the other five at 1, so the record is complete.
    const auto hw = [](const char* major, const char* minor) {
        return text((std::string(R"({"HwFvkMajor":)") + major + R"(,"HwFvkMinor":)" + minor
                     + R"(,"HwHwgkMajor":1,"HwHwgkMinor":1,"HwMbid":1,"HwRvkMajor":1,"HwRvkMinor":1})")
                        .c_str());
    };
    // The keys start in lower case here and in upper case in the row "user limit missing" below;
    // both are found, because keys match regardless of case.
    const auto system = [](const char* value) {
        return text((std::string(R"({"carCableLimit":32,"hwLimit":32,"LimitL1":32,"LimitL2":32,"LimitL3":32,"UserSettingLimit":32,"SystemLimit":)")
                     + value + "}")
                        .c_str());
    };
    // Both HwFvk numbers are checked against 16 bits although only the major one is returned, so a
    // minor of 70000 spoils the reading. The system limit ends at 6553 because its tenfold, 65530,
    // still fits a register, while 6554 would give 65540. 6553.9 passes since it is cut to 6553.
    // Where several keys are absent, only the first is named.
    run({
        {"3 and 2", ident, hw("3", "2"), ""},
        {"minor 70000", ident, hw("3", "70000"), "value is out of allowed range [0,..., 65535]"},
        {"major negative", ident, hw("-1", "2"), "value is out of allowed range [0,..., 65535]"},
        {"HwMbid missing", ident, text(R"({"HwFvkMajor":1,"HwFvkMinor":1,"HwHwgkMajor":1,"HwHwgkMinor":1})"),
         "json property HwMbid is missing", true},
        {"6553.9", limit, system("6553.9"), ""},
        {"6554", limit, system("6554"), "value is out of allowed range [0,..., 6553]"},
        {"70000", limit, system("70000"), "value is out of allowed range [0,..., 6553]"},
        {"cable limit missing", limit, text(R"({"SystemLimit":16})"), "json property carCableLimit is missing", true},
        {"user limit missing", limit, text(R"({"CarCableLimit":1,"HWLimit":1,"LimitL1":1,"LimitL2":1,"LimitL3":1,"SystemLimit":1})"),
         "json property userSettingLimit is missing", true},
    });
    EXPECT_EQ(std::get<std::uint16_t>(ident(hw("3", "2")).value), 3);
    // A limit below zero is raised to 0 rather than refused.
    EXPECT_EQ(std::get<std::uint16_t>(limit(system("-3")).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(limit(system("6553.9")).value), 6553);
}

TEST(Converters, TroubleCodeList)
{
    const Convert c = &DBusPropertyGetDTCsV2G::convertResultValue;
    // The codes are parsed as unsigned numbers and numDtc as a 16-bit one, so -1 and 65536 fail
    // while parsing, with a log line, and never reach a range check.
    run({
        {"dtcId missing", c, text(R"({"numDtc":0})"), "json property dtcId is missing", true},
        {"numDtc missing", c, text(R"({"dtcId":[]})"), "json property numDtc is missing", true},
        {"negative code", c, text(R"({"numDtc":1,"dtcId":[-1]})"), kUnmarshal, true},
        {"numDtc beyond 16 bits", c, text(R"({"numDtc":65536,"dtcId":[]})"), kUnmarshal, true},
    });
    using Words = std::vector<std::uint16_t>;
    const auto words = [&](const char* json) { return std::get<Words>(c(text(json)).value); };
    // Each code takes two words, the high one first: 65537 is 0x10001 and gives 1, 1, and 2 gives
    // 0, 2. The list is then filled with zeros to its fixed length of 19 words.
    Words two{1, 1, 0, 2};
    two.resize(19);
    EXPECT_EQ(words(R"({"numDtc":2,"dtcId":[65537,2]})"), two);
    // Nine codes are the most that fit: 1048577 is 0x100001 and gives 0x10, 1, and so on up to
    // 0x10, 9. These take 18 words and the last stays 0. The codes 7, 8 and 9 behind them are
    // dropped, although numDtc says 12.
    Words nine;
    for (std::uint16_t i = 1; i <= 9; ++i)
        nine.insert(nine.end(), {0x10, i});
    nine.push_back(0);
    EXPECT_EQ(words(R"({"numDtc":12,"dtcId":[1048577,1048578,1048579,1048580,1048581,1048582,1048583,1048584,1048585,7,8,9]})"), nine);
    EXPECT_EQ(words(R"({"numDtc":0,"dtcId":[]})"), Words(19, 0));
}

TEST(Converters, RegisterToBusValues)
{
    // The way back of the converter checked above: 0 switches power saving on and 4 switches it
    // off. Nothing else is accepted, and a 4 of the wrong integer type is refused as well. A
    // refused write gives Modbus exception 3, where a refused reading gives 4.
    const auto saving = &DBusPropertyPowerControllerPowerSaving::convertInputValue;
    EXPECT_EQ(saving(Value(std::uint16_t(0))).first, QVariant(true));
    EXPECT_EQ(saving(Value(std::uint16_t(4))).first, QVariant(false));
    for (const Value& refused : {Value(std::uint16_t(1)), Value(std::uint16_t(7)), Value(std::uint32_t(4))})
        EXPECT_TRUE(saving(refused).second.isModbus(3));

    // The register counts tenths of an ampere, so 160 means 16 A and the full 65535 means 6553.5
    // A.
    const std::pair<double, double> accepted[] = {{0, 0}, {160, 16}, {65535, 6553.5}};
    for (const auto& [in, out] : accepted)
        EXPECT_EQ(MaxCurrentLimit::convertInputValue(in), std::make_pair(out, Error())) << in;
    // NaN has to be in this list: it compares false with both bounds, so a check written as "below
    // or above" would let it through.
    for (double refused : {-1.0, 65536.0, std::nan("")})
        EXPECT_TRUE(MaxCurrentLimit::convertInputValue(refused).second.isModbus(3)) << refused;
    // From amperes back to the register: 6553 gives 65530, while 6554 would give 65540, which no
    // longer fits 16 bits.
    EXPECT_EQ(MaxCurrentLimit::convertResultValue(6553).first, 65530);
    EXPECT_EQ(MaxCurrentLimit::convertResultValue(6554).second.message(), "value is out of allowed range [0,...,65535]");
}

TEST(CheckType, AcceptsOnlyTheExactType)
{
    EXPECT_EQ(CheckType<std::uint16_t>(Value(std::uint16_t(7))), std::make_pair(std::uint16_t(7), Error()));
    EXPECT_TRUE(CheckType<std::uint16_t>(Value(std::uint32_t(7))).second.isModbus(3));
    // An int of 65535 is what Get() returns along with an error, as the test of the empty name
    // shows; it must not pass for a true flag.
    EXPECT_TRUE(CheckType<bool>(Value(int(65535))).second.isModbus(3));
    // On a type mismatch the value half of the pair is 0 and not the number received, so the error
    // has to be looked at first.
    EXPECT_EQ(CheckType<std::uint64_t>(Value(std::uint32_t(1))).first, 0u);
}

TEST(Sources, DescribeTheNineteenReadsAndWrites)
{
    struct Row
    {
        const DBusPropertyBase* source;
        const char* name;
        const char* destination;
        const char* path;
        const char* method;
        QVariantList args;
        const char* valueType;
        // Null where there is no property to look up: the two Faultwarden calls, whose methods are
        // checked after the loop, and the limit that fieldBridge serves itself.
        const QMetaObject* proxy;
    };
    const char* get = "org.freedesktop.DBus.Properties.Get";
    const QString ican = QStringLiteral("de.Velmora.RPMsg.iCan"), scc = QStringLiteral("de.tolvik.SCC");
    // The rows stand in the order of allSources(), which the loop relies on. Reading and setting
    // the power saving share name and arguments and differ in the method. The source with the
    // empty name is intended to be listed: the next test shows how it answers.
    const Row rows[] = {
        {&DBusPropCpState(), "Cp State", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propIcanStateEVSE"}, "uint32", &iCanDbusInterface::staticMetaObject},
        {&DBusPropJsonPowerLimitReason(), "json_powerLimitReason", "de.tolvik.SCC", "/", get, {scc, "json_powerLimitReason"}, "int32", &SccDbusInterface::staticMetaObject},
        {&DBusPropPropjIcanEnergy(), "PropjIcanEnergy", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propjIcanEnergy"}, "JsonPropjIcanEnergy", &iCanDbusInterface::staticMetaObject},
        {&DBusPropGetTemperatures(), "GetTemperatures", "de.Velmora.frostline", "/", get, {"de.Velmora.frostline", "getTemperatures"}, "JsonGetTemperatures", &frostLineDbusInterface::staticMetaObject},
        {&DBusPropPropIcanChargeLock(), "PropIcanChargeLock", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propIcanChargeLock"}, "bool", &iCanDbusInterface::staticMetaObject},
        {&DBusPropCumulativeChargingDetails(), "CumulativeChargingDetails", "de.tolvik.Saltmarsh", "/", get, {"de.tolvik.Saltmarsh", "cumulativeChargingDetails"}, "JsonCumulativeChargingDetails", &CSaltmarshDBusInf::staticMetaObject},
        {&DbusPropHmiCurrentMaxLimit(), "PropHmiCurrentMaxLimit", "de.tolvik.SCC", "/", get, {scc, "propHmiCurrentMaxLimit"}, "uint32", &SccDbusInterface::staticMetaObject},
        {&DbusPropHmiCurrentMinLimit(), "PropHmiCurrentMinLimit", "de.tolvik.SCC", "/", get, {scc, "propHmiCurrentMinLimit"}, "uint32", &SccDbusInterface::staticMetaObject},
        {&DBusPropPropjIcanPwrIdentHW(), "PropjIcanPwrIdentHW", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propjIcanPwrIdentHW"}, "uint32", &iCanDbusInterface::staticMetaObject},
        {&DBusPropPropjIcanKomIdentHW(), "PropjIcanKomIdentHW", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propjIcanKomIdentHW"}, "uint32", &iCanDbusInterface::staticMetaObject},
        {&DBusPropGetDTCsV2G(), "GetDTCsV2G", "de.tolvik.Faultwarden", "/", "de.tolvik.Faultwarden.GetDTCsV2G", {true}, "JsonGetDTCsV2G", nullptr},
        {&DBusPropGetDTCV2G(), "", "de.tolvik.Faultwarden", "/", "de.tolvik.Faultwarden.GetDTCV2G", {1048591}, "JsonGetDTCV2G", nullptr},
        {&DBusPropPowerControllerPowerSaving(), "PowerControllerPowerSaving", "de.Velmora.systemController", "/PowerController", get, {"de.Velmora.sysCtrl.PowerController", "powerSaving"}, "bool", &CPowerControllerDBusInterface::staticMetaObject},
        {&DBusPropPowerControllerPowerSavingSet(), "PowerControllerPowerSaving", "de.Velmora.systemController", "/PowerController", "de.Velmora.sysCtrl.PowerController.powerSaving", {"de.Velmora.sysCtrl.PowerController", "powerSaving"}, "bool", &CPowerControllerDBusInterface::staticMetaObject},
        {&DBusPropModbusMaxCurrentLimit(), "modbusMaxCurrentLimit", "de.Velmora.fieldBridge", "/", "de.Velmora.fieldBridge.modbusMaxCurrentLimit", {"de.Velmora.fieldBridge", "modbusMaxCurrentLimit"}, "float64", nullptr},
        {&DBusPropIsAuthorized(), "IsAuthorized", "de.Velmora.permira", "/", get, {"de.Velmora.permira", "isAuthorized"}, "bool", &CPermiraBusLink::staticMetaObject},
        {&DBusPropIsFreeChargingEnabled(), "IsFreeChargingEnabled", "de.Velmora.permira", "/", get, {"de.Velmora.permira", "isFreeChargingEnabled"}, "bool", &CPermiraBusLink::staticMetaObject},
        {&DBusPropPropConsolidatedMaxCurrentLimit(), "PropConsolidatedMaxCurrentLimit", "de.tolvik.SCC", "/", get, {scc, "propConsolidatedMaxCurrentLimit"}, "uint16", &SccDbusInterface::staticMetaObject},
        {&DBusPropPropjIcanCurrentLimit(), "PropjIcanCurrentLimit", "de.Velmora.RPMessage", "/iCanController", get, {ican, "propjIcanCurrentLimit"}, "JsonPropjIcanCurrentLimit", &iCanDbusInterface::staticMetaObject},
    };
    // Fatal on purpose: with fewer sources than rows the loop below would index past the end.
    ASSERT_EQ(allSources().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        // Compares addresses, so each accessor has to return the same long-lived object that the
        // list points to.
        EXPECT_EQ(allSources()[i], row.source) << row.name;
        EXPECT_EQ(row.source->name, row.name);
        EXPECT_EQ(row.source->destination, QString::fromLatin1(row.destination)) << row.name;
        EXPECT_EQ(row.source->path, QString::fromLatin1(row.path)) << row.name;
        EXPECT_EQ(row.source->getMethod(), QString::fromLatin1(row.method)) << row.name;
        EXPECT_EQ(row.source->getMethodParameters(), row.args) << row.name;
        EXPECT_EQ(row.source->getFlags(), 0) << row.name;
        EXPECT_EQ(row.source->valueType, row.valueType) << row.name;
        // The member is one the generated proxy of that interface declares.
        if (row.proxy)
            EXPECT_GE(row.proxy->indexOfProperty(row.args.value(1).toString().toUtf8().constData()), 0) << row.name;
    }
    // The proxy is searched by the full signature, so a changed parameter type fails here as a
    // changed name would.
    EXPECT_GE(FaultwardenDbusInterface::staticMetaObject.indexOfMethod("GetDTCsV2G(bool)"), 0);
    EXPECT_GE(FaultwardenDbusInterface::staticMetaObject.indexOfMethod("GetDTCV2G(int)"), 0);
}

TEST(Sources, EmptyNameRefusesBeforeTheBus)
{
    // No bus is set up in this test, so the answer has to come from the check of the name alone.
    // Unlike a refusing converter, Get() puts the int 65535 into the value next to the error.
    const Result r = DBusPropGetDTCV2G().Get();
    EXPECT_EQ(r.error.message(), "property name is empty");
    EXPECT_EQ(r.error.exceptionCode(), 4);
    EXPECT_EQ(std::get<int>(r.value), 65535);
}

TEST(HeldLimit, KeptWhileAMasterRunsTheWatchdogAndReadByTheNextProcess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fieldBridge.limit"));
    CaptureLogger log;
    HeldLimit held;
    EXPECT_FALSE(held.enable(file.toStdString()));
    held.published(32.0);
    held.fed(100);
    EXPECT_FALSE(QFile::exists(file)) << "no master armed the watchdog";
    // The first values are the time-out in milliseconds and the fail-safe current in tenths of an
    // ampere. From here on the record is kept on disk.
    held.armed(3000, 60);
    held.published(16.0);
    held.fed(1000);
    held.published(6.0);
    // A later request goes to a new file renamed over the old one, for its owner alone.
    const std::int64_t last = modbuswatchdog::bootClockMs() - 1;
    held.fed(last);
    HeldLimit next;
    // Starts as true so that the check below proves enable() resets it for a sound file.
    bool spoiled = true;
    const std::optional<HeldLimitState> state = next.enable(file.toStdString(), &spoiled);
    ASSERT_TRUE(state);
    EXPECT_FALSE(spoiled);
    // The limit is the one published last: 6.0 A, kept as 60 tenths.
    EXPECT_EQ(*state, (HeldLimitState{3000, 60, 60, last}));
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll().toStdString(), modbuswatchdog::text({3000, 60, 60, last}));
    // Masks out the owner's read and write rights, in both forms in which Qt reports them; nothing
    // may be left over for group or others.
    EXPECT_EQ(kept.permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser), QFile::Permissions());
    // The temporary file has been renamed over the record, so none stays behind.
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".new")));
    // A limit beyond any the station carries is kept as its maximum.
    held.published(6553.5);
    // 6553.5 A would be 65535 tenths; the file holds 800, the 80 A of the station's maximum.
    EXPECT_EQ(HeldLimit().enable(file.toStdString()), (std::optional<HeldLimitState>(HeldLimitState{3000, 60, 800, last})));
    // The watchdog switched off: nothing is held any more.
    held.armed(0, 60);
    // The file goes because no fail-safe current is in force at this moment. With one in force,
    // set through ceiling(), switching off keeps the file, as a later test shows.
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(HeldLimit().enable(file.toStdString()));
    // And a request after it keeps nothing.
    held.fed(last + 1);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(log.messages(LogLevel::Error).empty());
}

TEST(HeldLimit, OnlyItsOwnTextReadsBack)
{
    struct Case
    {
        const char* text;
        bool read;
    };
    // The text has one form only: four fields in this order, single blanks, one end of line. The
    // first three numbers have no leading zeros and end at 65535, and the limit may be "none". The
    // moment always has 19 digits, the length of the largest 64-bit number, so 20 digits, a sign
    // or a value above 9223372036854775807 is refused.
    const Case cases[] = {
        {"timeout=3000 failSafe=60 limit=60 last=0000000000000001000\n", true},
        {"timeout=65535 failSafe=0 limit=none last=9223372036854775807\n", true},
        {"", false},
        {"timeout=3000 failSafe=60 limit=60\n", false},
        {"timeout=3000 failSafe=60\n", false},
        {"failSafe=60 timeout=3000 limit=60 last=0000000000000001000\n", false},
        {"timeout=65536 failSafe=60 limit=60 last=0000000000000001000\n", false},
        {"timeout=-1 failSafe=60 limit=60 last=0000000000000001000\n", false},
        {"timeout=3000 failSafe=60 limit= last=0000000000000001000\n", false},
        {"timeout=3000 failSafe=6x limit=60 last=0000000000000001000\n", false},
        {"timeout=3000 failSafe=60 limit=60 last=0000000000000001000 more\n", false},
        {"timeout=0000003000 failSafe=60 limit=60 last=0000000000000001000\n", false},
        {"timeout=3000 failSafe=60 limit=60 last=9223372036854775808\n", false},
        {"timeout=3000 failSafe=60 limit=60 last=00000000000000001000\n", false},
        {"timeout=3000 failSafe=60 limit=60 last=-000000000000001000\n", false},
        // Only the text as written: a blank more, a leading zero, the end of line missing.
        {"timeout=3000  failSafe=60 limit=60 last=0000000000000001000\n", false},
        {"timeout=03000 failSafe=60 limit=60 last=0000000000000001000\n", false},
        {"timeout=3000 failSafe=60 limit=60 last=0000000000000001000", false},
        {"timeout=3000 failSafe=60 limit=60 last=0000000000000001000\n\n", false},
        {" timeout=3000 failSafe=60 limit=60 last=0000000000000001000\n", false},
    };
    for (const Case& c : cases) {
        const std::optional<HeldLimitState> state = HeldLimit::parse(c.text);
        EXPECT_EQ(bool(state), c.read) << c.text;
        // What parses has to be written back as the same bytes, so no accepted text has a second
        // spelling.
        if (state)
            EXPECT_EQ(HeldLimit::text(*state), c.text);
    }
}

// A kept record read back that cannot be trusted gives the worst case it can hide: no request
// known (its time-out ran out), the lowest current it names as fail-safe and limit, 0 when it
// names none that can be true; with what was wrong.
struct Spoiled
{
    const char* name;
    std::string text;
    std::string fault;                  // empty: sound, read back as it is
    modbuswatchdog::Record worst;       // what comes back for a spoiled one
};

constexpr std::int64_t kNow = 3600000; // an hour after the boot

std::string moment(std::int64_t at)
{
    // Lets text() write a whole record and cuts off the front, which gives "last=", the 19 digits
    // and the end of line. The string measured must match the first three values passed to text(),
    // or the cut falls in the wrong place.
    return modbuswatchdog::text({3000, 60, 160, at}).substr(std::strlen("timeout=3000 failSafe=60 limit=160 "));
}

std::vector<Spoiled> spoiledRecords()
{
    // The worst case when the text gives nothing usable: no current at all and no request known.
    // The time-out of 15000 also stands in for a time-out of 0 in the spoiled rows below.
    const modbuswatchdog::Record nothing{15000, 0, 0, 0};
    // A moment ahead of now leaves the lower of fail-safe and limit: 60 and 160 give 60. With a
    // limit of 30 the lower one is 3 A, which register 262 does not keep, so it becomes 0. Without
    // a limit the fail-safe of 80 stays. If either current lies above the station's 800 tenths,
    // the result is 0, even though the other one looks possible.
    return {
        {"empty", "", "it is empty", nothing},
        {"cut short", "timeout=3000 failSafe=60 limit=160 last=00000000035", "it is cut short (51 bytes, no end of line)", nothing},
        {"cut short after the fail-safe", "timeout=3000 failSafe=60", "it is cut short (24 bytes, no end of line)", nothing},
        {"garbage", "\x7f""ELF\x02\x01\n", "it holds no record (7 bytes)", nothing},
        {"garbage beyond any record", std::string(256, 'x'), "it holds no record (256 bytes or more)", nothing},
        {"a record and more", "timeout=3000 failSafe=60 limit=160 " + moment(kNow) + "timeout=3000\n", "it holds no record (73 bytes)",
         nothing},
        {"moment ahead", "timeout=3000 failSafe=60 limit=160 " + moment(kNow + 3600000),
         "its last request lies 3600000 ms ahead of now", {3000, 60, 60, 0}},
        {"moment far beyond any time-out", "timeout=3000 failSafe=60 limit=160 " + moment(kNow * 1000),
         "its last request lies 3596400000 ms ahead of now", {3000, 60, 60, 0}},
        {"moment INT64_MAX", "timeout=65535 failSafe=60 limit=160 last=9223372036854775807\n",
         "its last request lies 9223372036851175807 ms ahead of now", {65535, 60, 60, 0}},
        {"moment ahead, its limit below the fail-safe", "timeout=3000 failSafe=60 limit=30 " + moment(kNow + 1),
         "its last request lies 1 ms ahead of now", {3000, 0, 0, 0}},
        {"moment ahead, no limit yet", "timeout=3000 failSafe=80 limit=none " + moment(kNow + 1),
         "its last request lies 1 ms ahead of now", {3000, 80, 80, 0}},
        {"time-out 0 with a fail-safe", "timeout=0 failSafe=60 limit=160 " + moment(kNow - 500),
         "its limit of 16 A lies above the 6 A it holds without a watchdog", {15000, 60, 60, 0}},
        // Nobody keeps a limit above the current it holds without a watchdog: trusted, it would
        // serve 32 A and tell the SECC there is no watchdog.
        {"time-out 0 and fail-safe 0 under a limit of 32 A", "timeout=0 failSafe=0 limit=320 " + moment(kNow - 500),
         "its limit of 32 A lies above the 0 A it holds without a watchdog", {15000, 0, 0, 0}},
        {"time-out 0 without a limit", "timeout=0 failSafe=60 limit=none " + moment(kNow - 500),
         "it names no limit without a watchdog", {15000, 60, 60, 0}},
        {"a fail-safe below 6 A with a watchdog", "timeout=3000 failSafe=30 limit=160 " + moment(kNow - 500),
         "it names a fail-safe current of 3 A, which register 262 keeps as 0", {3000, 0, 0, 0}},
        {"limit above the maximum", "timeout=3000 failSafe=60 limit=9000 " + moment(kNow - 500),
         "its limit of 900 A lies above the station's maximum of 80 A", {3000, 0, 0, 0}},
        {"fail-safe above the maximum", "timeout=3000 failSafe=65535 limit=160 " + moment(kNow - 500),
         "its fail-safe current of 6553.5 A lies above the station's maximum of 80 A", {3000, 0, 0, 0}},
        {"sound, during the count", "timeout=3000 failSafe=60 limit=160 " + moment(kNow - 500), "", {}},
        {"sound, at the moment of reading", "timeout=3000 failSafe=65 limit=800 " + moment(kNow), "", {}},
        {"sound, a fail-safe held with the watchdog off", "timeout=0 failSafe=60 limit=60 " + moment(kNow - 500), "", {}},
        {"sound, held, the limit below it", "timeout=0 failSafe=60 limit=0 " + moment(kNow - 500), "", {}},
        {"sound, the SECC's limit without a watchdog", "timeout=0 failSafe=160 limit=160 " + moment(kNow - 500), "", {}},
    };
}

TEST(KeptRecord, ASpoiledRecordGivesTheWorstCaseItCanHide)
{
    for (const Spoiled& c : spoiledRecords()) {
        // The time is passed in, so the cases do not depend on how long the machine has been up.
        const modbuswatchdog::Kept kept = modbuswatchdog::readBack(c.text, kNow);
        EXPECT_EQ(kept.fault, c.fault) << c.name;
        // A record comes back even for an empty or unreadable text, so a caller can always act on
        // a current.
        ASSERT_TRUE(kept.record) << c.name;
        if (c.fault.empty()) {
            EXPECT_EQ(modbuswatchdog::text(*kept.record), c.text) << c.name;
            continue;
        }
        // For spoiled texts the moment is 0. The longest time-out, 65535 ms, is far shorter than
        // the hour in kNow, so the count has run out and the fail-safe applies at once.
        EXPECT_EQ(*kept.record, c.worst) << c.name << ": " << modbuswatchdog::text(*kept.record);
        // The worst case makes sense: it reads back as itself, its fail-safe in force now.
        EXPECT_EQ(modbuswatchdog::readBack(modbuswatchdog::text(*kept.record), kNow).fault, "") << c.name;
        EXPECT_EQ(modbuswatchdog::servedAfterRestart(*kept.record, kNow), std::optional<std::uint16_t>(c.worst.failSafe)) << c.name;
    }
}

TEST(KeptRecord, TheFailSafeIsDueWithoutOverflow)
{
    constexpr std::int64_t kLast = std::numeric_limits<std::int64_t>::max();
    // The sum of moment and time-out stops at the largest 64-bit number instead of wrapping round
    // to a negative one. In the next line the sum reaches that number exactly, without being cut.
    EXPECT_EQ(modbuswatchdog::failSafeDue({65535, 60, 160, kLast}), std::optional<std::int64_t>(kLast));
    EXPECT_EQ(modbuswatchdog::failSafeDue({65535, 60, 160, kLast - 65535}), std::optional<std::int64_t>(kLast));
    EXPECT_EQ(modbuswatchdog::failSafeDue({3000, 60, 160, 1000}), std::optional<std::int64_t>(4000));
    // At the very end of the range the fail-safe of 6 A is still served, not the limit of 16 A.
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({65535, 60, 160, kLast}, kLast), std::optional<std::uint16_t>(60));
}

// Each spoiled file logged once by the server started on it, which keeps the worst case at once:
// the next start reads that back whole and says nothing.
TEST(HeldLimit, ASpoiledFileIsLoggedOnceAndKeptAsTheWorstCase)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fieldBridge.limit"));
    // enable() takes no time and reads the clock itself, so the moments in these texts are built
    // around the real boot clock.
    const std::int64_t now = modbuswatchdog::bootClockMs();
    for (const std::string& text : {std::string(), std::string("timeout=3000 failSafe=60 limit=160 last=00000"),
                                    std::string("garbage\n"), "timeout=3000 failSafe=60 limit=160 " + moment(now + 3600000),
                                    "timeout=0 failSafe=60 limit=160 " + moment(now - 500),
                                    "timeout=0 failSafe=0 limit=320 " + moment(now - 500),
                                    "timeout=3000 failSafe=60 limit=9000 " + moment(now - 500)}) {
        {
            // The inner block closes the file, which writes out its buffer, before enable() reads
            // it.
            QFile spoil(file);
            ASSERT_TRUE(spoil.open(QIODevice::WriteOnly | QIODevice::Truncate));
            spoil.write(text.data(), qint64(text.size()));
        }
        CaptureLogger log;
        bool spoiled = false;
        // The object is a temporary, so what the second start reads below can only come from the
        // file.
        const std::optional<HeldLimitState> state = HeldLimit().enable(file.toStdString(), &spoiled);
        EXPECT_TRUE(spoiled) << text;
        ASSERT_TRUE(state) << text;
        EXPECT_EQ(state->lastRequest, 0) << text;
        const std::vector<std::string> errors = log.messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u) << text;
        // In these texts the fail-safe left over is either 60 tenths or 0, hence "6" or "0". The
        // expected text ends in "it" because the reasons that follow start with "it" or "its"; the
        // rest is checked in the table above.
        const std::string expected = "Held current limit spoiled, fail-safe current of " + std::string(state->failSafe ? "6" : "0")
                                     + " A in force: " + file.toStdString() + ": it";
        EXPECT_EQ(errors[0].rfind(expected, 0), 0u) << errors[0];
        log.clear();
        HeldLimit next;
        // Set to true again, so the second start has to clear it: the rewritten file counts as
        // sound and gives the same state.
        spoiled = true;
        EXPECT_EQ(next.enable(file.toStdString(), &spoiled), state) << text;
        EXPECT_FALSE(spoiled) << text;
        EXPECT_TRUE(log.messages(LogLevel::Error).empty()) << text;
    }
    // No file is no record: nothing to log.
    ASSERT_TRUE(QFile::remove(file));
    CaptureLogger log;
    bool spoiled = true;
    EXPECT_FALSE(HeldLimit().enable(file.toStdString(), &spoiled));
    EXPECT_FALSE(spoiled);
    // Checks the lines of every level, not just errors: a first start without a file stays silent.
    EXPECT_TRUE(log.lines().empty());
}

// A write that fails midway (here beyond the file-size limit, as a full folder would) leaves
// the record before it whole; the new one is kept once it can be written whole.
TEST(KeptRecord, AWriteCutShortLeavesTheRecordBefore)
{
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("SECC.modbus")).toStdString();
    const modbuswatchdog::Record before{3000, 60, 160, 1000};
    const modbuswatchdog::Record after{4000, 70, 170, 2000}; // the same length
    {
        modbuswatchdog::RecordFile kept;
        // open() comes before store() in each use here, as it tells the object which file to keep.
        kept.open(file, kNow);
        ASSERT_TRUE(kept.store(before));
    }
    // The file-size limit applies to a whole process, so a child takes it on and the parent can
    // still write afterwards.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Beyond the limit the system sends SIGXFSZ, which would end the child; ignored, it lets the
    // write fail with an error that store() can report. The child leaves through _exit, so it runs
    // neither the rest of the tests nor the clean-up of objects copied from the parent. Status 0
    // means that store() returned false.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // A record is 60 bytes long, so 30 stops the write in its middle.
        const rlimit limit{30, 30};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        modbuswatchdog::RecordFile kept;
        kept.open(file, kNow);
        ::_exit(kept.store(after) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Both parts are needed: a child ended by a signal has no exit status to trust.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the cut write reported success";
    modbuswatchdog::RecordFile kept;
    // The file still holds the complete old record, and the partly written ".new" is gone by the
    // time open() has returned.
    EXPECT_EQ(kept.open(file, kNow).record, std::optional<modbuswatchdog::Record>(before));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file + ".new")));
    ASSERT_TRUE(kept.store(after));
    // A fresh object reads the file, so the new record is proved to be on disk and not just in
    // memory.
    EXPECT_EQ(modbuswatchdog::RecordFile().open(file, kNow).record, std::optional<modbuswatchdog::Record>(after));
}

// What a server started again serves of what it kept: the fail-safe from the moment the
// time-out since the last request has run out.
TEST(HeldLimit, ARestartedServerServesTheFailSafeOnceTheTimeOutRanOut)
{
    // The last request at 10000 plus the time-out of 3000 puts the end at 13000. At 12999 the
    // limit of 160 is still served; at 13000 itself the fail-safe of 60 already applies.
    const HeldLimitState held{3000, 60, 160, 10000};
    const struct
    {
        std::int64_t now;
        std::optional<std::uint16_t> served;
    } cases[] = {{10000, 160}, {12999, 160}, {13000, 60}, {99999, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(modbuswatchdog::servedAfterRestart(held, c.now), c.served) << c.now;
    // Without a published limit there is nothing to serve while the count runs; once it ends, the
    // fail-safe applies all the same.
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({3000, 60, std::nullopt, 10000}, 11000), std::nullopt);
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({3000, 60, std::nullopt, 10000}, 13000), std::optional<std::uint16_t>(60));
    // Without a watchdog: the limit, under the ceiling of the current held.
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({0, 160, 60, 10000}, 99999), std::optional<std::uint16_t>(60));
    // With a time-out of 0 the second field is the current held, a ceiling of 160, while the limit
    // below it, 60, is what gets served. With a watchdog the two functions agree, as the next
    // lines show: 160 before the end of the count and 60 from there on.
    EXPECT_EQ(modbuswatchdog::heldAfterRestart({0, 160, 60, 10000}, 99999), std::optional<std::uint16_t>(160));
    EXPECT_EQ(modbuswatchdog::heldAfterRestart(held, 12999), std::optional<std::uint16_t>(160));
    EXPECT_EQ(modbuswatchdog::heldAfterRestart(held, 13000), std::optional<std::uint16_t>(60));
}

// A fail-safe in force when the master switches the watchdog off stays in the file, as the
// current held, until the master writes register 261: a crash then comes back under it.
TEST(HeldLimit, AFailSafeHeldOutlivesItsWatchdogSwitchedOff)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fieldBridge.limit"));
    CaptureLogger log;
    HeldLimit held;
    held.enable(file.toStdString());
    held.armed(3000, 60);
    held.published(16.0);
    held.fed(1000);
    // Marks the fail-safe current of 6 A as being in force. This call is what makes the file
    // outlive the switching off below.
    held.ceiling(6.0);
    held.published(6.0);
    // Reads the file through a new object each time, as a restarted process would, and leaves
    // `held` untouched.
    const auto kept = [&] { return HeldLimit().enable(file.toStdString()); };
    // The time-out becomes 0 and the fail-safe field now means the current held, 60 tenths.
    held.armed(0, 60);
    EXPECT_EQ(kept(), (std::optional<HeldLimitState>(HeldLimitState{0, 60, 60, 1000})));
    // Below it the limit follows (an authorization withdrawn); a new fail-safe current written
    // meanwhile raises nothing held.
    held.published(0.0);
    EXPECT_EQ(kept(), (std::optional<HeldLimitState>(HeldLimitState{0, 60, 0, 1000})));
    held.published(6.0);
    // A new value of 100 for register 262 does not reach the record: the current held stays at 60
    // while the watchdog is off.
    held.armed(0, 100);
    EXPECT_EQ(kept(), (std::optional<HeldLimitState>(HeldLimitState{0, 60, 60, 1000})));
    // The watchdog on again: the record holds register 262 once more.
    held.armed(3000, 100);
    // With a time-out again the field takes the 100 passed in, while the limit stays at the 60
    // published last.
    EXPECT_EQ(kept(), (std::optional<HeldLimitState>(HeldLimitState{3000, 100, 60, 1000})));
    held.armed(0, 100);
    // The master writes register 261: nothing is held any more.
    held.ceiling(std::nullopt);
    EXPECT_FALSE(QFile::exists(file));
    // Publishing writes nothing now, since there is neither a watchdog nor a current held.
    held.published(10.0);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_TRUE(log.messages(LogLevel::Error).empty());
}

} // namespace
