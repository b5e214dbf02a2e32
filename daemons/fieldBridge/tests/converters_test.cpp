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

#include <cmath>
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

const char* const kUnmarshal = "failed to unmarshal json:\n";

void run(const std::vector<Case>& cases)
{
    CaptureLogger log;
    for (const Case& c : cases) {
        log.clear();
        const Result r = c.convert(c.received);
        if (c.error.empty()) {
            EXPECT_FALSE(r.error) << c.name << ": " << r.error.message();
            continue;
        }
        ASSERT_TRUE(r.error) << c.name;
        EXPECT_EQ(r.error.exceptionCode(), 4) << c.name;
        if (c.error == kUnmarshal)
            EXPECT_EQ(r.error.message().rfind(kUnmarshal, 0), 0u) << c.name << ": " << r.error.message();
        else
            EXPECT_EQ(r.error.message(), c.error) << c.name;
        const auto errors = log.messages(LogLevel::Error);
        if (c.logged)
            EXPECT_EQ(errors, std::vector<std::string>{r.error.message()}) << c.name;
        else
            EXPECT_TRUE(errors.empty()) << c.name;
        EXPECT_TRUE(std::holds_alternative<std::monostate>(r.value)) << c.name;
    }
}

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
    EXPECT_EQ(std::get<std::uint16_t>(lock(QVariant(true)).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(lock(QVariant(false)).value), 1);
    EXPECT_EQ(std::get<std::uint16_t>(saving(QVariant(true)).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(saving(QVariant(false)).value), 4);
    EXPECT_EQ(std::get<std::uint16_t>(consolidated(QVariant(31.9)).value), 31);
    EXPECT_EQ(std::get<std::uint32_t>(cp(QVariant(15u)).value), 15u);
    EXPECT_EQ(std::get<bool>(authorized(QVariant(true)).value), true);
    EXPECT_EQ(std::get<std::uint16_t>(DBusPropertyGetDTCV2G::convertResultValue(text("anything")).value), 0);
}

TEST(Converters, PowerLimitReason)
{
    const Convert c = &DBusPropertyJsonPowerLimitReason::convertResultValue;
    run({
        {"all three", c, text(R"({"limitReasonL1":0,"limitReasonL2":5,"limitReasonL3":10})"), ""},
        {"keys by case", c, text(R"({"limitreasonl1":0,"limitreasonl2":5,"limitreasonl3":0})"), ""},
        {"L2 missing", c, text(R"({"limitReasonL1":0,"limitReasonL3":0})"), "json property limitReasonL2 is missing", true},
        {"L2 null", c, text(R"({"limitReasonL1":0,"limitReasonL2":null,"limitReasonL3":0})"), "json property limitReasonL2 is missing", true},
        {"null text", c, text("null"), "json property limitReasonL1 is missing", true},
        {"11", c, text(R"({"limitReasonL1":11,"limitReasonL2":0,"limitReasonL3":0})"), "value is out of allowed range [0,..., 10]"},
        {"negative", c, text(R"({"limitReasonL1":0,"limitReasonL2":0,"limitReasonL3":-1})"), "value is out of allowed range [0,..., 10]"},
        {"fraction", c, text(R"({"limitReasonL1":1.5,"limitReasonL2":0,"limitReasonL3":0})"), kUnmarshal, true},
        {"beyond 32 bits", c, text(R"({"limitReasonL1":2147483648,"limitReasonL2":0,"limitReasonL3":0})"), kUnmarshal, true},
        {"text value", c, text(R"({"limitReasonL1":"1","limitReasonL2":0,"limitReasonL3":0})"), kUnmarshal, true},
        {"not JSON", c, text("{"), kUnmarshal, true},
        {"an array", c, text("[1,2,3]"), kUnmarshal, true},
        {"no text", c, QVariant(3u), kWrongFormat, true},
    });
    const auto r = std::get<JsonPowerLimitReason>(c(text(R"({"limitReasonL1":0,"limitreasonl2":3,"limitReasonL2":5,"limitReasonL3":0})")).value);
    EXPECT_EQ(*r.L2, 5) << "the exact key wins";
}

TEST(Converters, PhaseValues)
{
    const Convert c = &DBusPropertyPropjIcanEnergy::convertResultValue;
    const auto energy = [](const char* l1Ampere, const char* l1Rest, const char* power = "3680.5", const char* volts = "230") {
        return text((std::string(R"({"L1":{"Ampere":)") + l1Ampere + l1Rest + R"(,"Power":)" + power + R"(,"Volts":)" + volts
                     + R"(},"L2":{"Ampere":1,"Power":)" + power + R"(,"Volts":231},"L3":{"Ampere":2,"Power":)" + power
                     + R"(,"Volts":229}})")
                        .c_str());
    };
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
    const auto r = std::get<JsonPropjIcanEnergy>(c(energy("15.97", R"(,"Frequency":50)")).value);
    EXPECT_EQ(std::uint16_t(*r.L1->Ampere), 159) << "tenths of an ampere, cut";
    EXPECT_EQ(std::uint16_t(*r.L1->Power + *r.L2->Power + *r.L3->Power), 11041) << "summed in single precision";
}

TEST(Converters, Temperatures)
{
    const Convert c = &DBusPropertyGetTemperatures::convertResultValue;
    const auto temperatures = [](const char* relais) {
        return text((std::string(R"({"ComCPU":40,"DevHumiSensor":30,"DevTempSensor":25,"EMMC":35,"EnergyMeter":28,)"
                                 R"("HmiBoardTemp":31,"InputPath":33,"OutputPath":34,"PwrMCU":36,"ReductionPercentage":0,"Relais":)")
                     + relais + "}")
                        .c_str());
    };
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
    EXPECT_EQ(*std::get<JsonGetTemperatures>(c(temperatures("200.0")).value).Relais, 2000.0f);
}

TEST(Converters, EnergyTotal)
{
    const Convert c = &DBusPropertyCumulativeChargingDetails::convertResultValue;
    run({
        {"plain", c, text(R"({"totalEnergy":70000,"totalChargingTime":5})"), ""},
        {"largest", c, text(R"({"totalEnergy":4294967295,"totalChargingTime":5})"), ""},
        {"2^32", c, text(R"({"totalEnergy":4294967296,"totalChargingTime":5})"), "value is out of allowed range [0,..., 4294967295]"},
        {"charging time missing", c, text(R"({"totalEnergy":1})"), "json property totalChargingTime is missing", true},
        {"energy missing", c, text(R"({"totalChargingTime":1})"), "json property totalEnergy is missing", true},
        {"fractional time", c, text(R"({"totalEnergy":1,"totalChargingTime":1.5})"), kUnmarshal, true},
    });
    const auto energy = [&](const char* json) { return std::get<std::uint64_t>(c(text(json)).value); };
    EXPECT_EQ(energy(R"({"totalEnergy":-5,"totalChargingTime":0})"), 0u);
    // A fraction is cut toward zero: the provider backend sums session energies as doubles.
    EXPECT_EQ(energy(R"({"totalEnergy":1000.7,"totalChargingTime":0})"), 1000u);
    EXPECT_EQ(energy(R"({"totalEnergy":-0.5,"totalChargingTime":0})"), 0u);
}

TEST(Converters, IdentificationAndSystemLimit)
{
    const Convert ident = &DBusPropertyPropjIcanPwrIdentHW::convertResultValue;
    const Convert limit = &DBusPropertyPropjIcanCurrentLimit::convertResultValue;
    const auto hw = [](const char* major, const char* minor) {
        return text((std::string(R"({"HwFvkMajor":)") + major + R"(,"HwFvkMinor":)" + minor
                     + R"(,"HwHwgkMajor":1,"HwHwgkMinor":1,"HwMbid":1,"HwRvkMajor":1,"HwRvkMinor":1})")
                        .c_str());
    };
    const auto system = [](const char* value) {
        return text((std::string(R"({"carCableLimit":32,"hwLimit":32,"LimitL1":32,"LimitL2":32,"LimitL3":32,"UserSettingLimit":32,"SystemLimit":)")
                     + value + "}")
                        .c_str());
    };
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
    EXPECT_EQ(std::get<std::uint16_t>(limit(system("-3")).value), 0);
    EXPECT_EQ(std::get<std::uint16_t>(limit(system("6553.9")).value), 6553);
}

TEST(Converters, TroubleCodeList)
{
    const Convert c = &DBusPropertyGetDTCsV2G::convertResultValue;
    run({
        {"dtcId missing", c, text(R"({"numDtc":0})"), "json property dtcId is missing", true},
        {"numDtc missing", c, text(R"({"dtcId":[]})"), "json property numDtc is missing", true},
        {"negative code", c, text(R"({"numDtc":1,"dtcId":[-1]})"), kUnmarshal, true},
        {"numDtc beyond 16 bits", c, text(R"({"numDtc":65536,"dtcId":[]})"), kUnmarshal, true},
    });
    using Words = std::vector<std::uint16_t>;
    const auto words = [&](const char* json) { return std::get<Words>(c(text(json)).value); };
    Words two{1, 1, 0, 2};
    two.resize(19);
    EXPECT_EQ(words(R"({"numDtc":2,"dtcId":[65537,2]})"), two);
    Words nine;
    for (std::uint16_t i = 1; i <= 9; ++i)
        nine.insert(nine.end(), {0x10, i});
    nine.push_back(0);
    EXPECT_EQ(words(R"({"numDtc":12,"dtcId":[1048577,1048578,1048579,1048580,1048581,1048582,1048583,1048584,1048585,7,8,9]})"), nine);
    EXPECT_EQ(words(R"({"numDtc":0,"dtcId":[]})"), Words(19, 0));
}

TEST(Converters, RegisterToBusValues)
{
    const auto saving = &DBusPropertyPowerControllerPowerSaving::convertInputValue;
    EXPECT_EQ(saving(Value(std::uint16_t(0))).first, QVariant(true));
    EXPECT_EQ(saving(Value(std::uint16_t(4))).first, QVariant(false));
    for (const Value& refused : {Value(std::uint16_t(1)), Value(std::uint16_t(7)), Value(std::uint32_t(4))})
        EXPECT_TRUE(saving(refused).second.isModbus(3));

    const std::pair<double, double> accepted[] = {{0, 0}, {160, 16}, {65535, 6553.5}};
    for (const auto& [in, out] : accepted)
        EXPECT_EQ(MaxCurrentLimit::convertInputValue(in), std::make_pair(out, Error())) << in;
    for (double refused : {-1.0, 65536.0, std::nan("")})
        EXPECT_TRUE(MaxCurrentLimit::convertInputValue(refused).second.isModbus(3)) << refused;
    EXPECT_EQ(MaxCurrentLimit::convertResultValue(6553).first, 65530);
    EXPECT_EQ(MaxCurrentLimit::convertResultValue(6554).second.message(), "value is out of allowed range [0,...,65535]");
}

TEST(CheckType, AcceptsOnlyTheExactType)
{
    EXPECT_EQ(CheckType<std::uint16_t>(Value(std::uint16_t(7))), std::make_pair(std::uint16_t(7), Error()));
    EXPECT_TRUE(CheckType<std::uint16_t>(Value(std::uint32_t(7))).second.isModbus(3));
    EXPECT_TRUE(CheckType<bool>(Value(int(65535))).second.isModbus(3));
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
        const QMetaObject* proxy;
    };
    const char* get = "org.freedesktop.DBus.Properties.Get";
    const QString ican = QStringLiteral("de.Velmora.RPMsg.iCan"), scc = QStringLiteral("de.tolvik.SCC");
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
    ASSERT_EQ(allSources().size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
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
    EXPECT_GE(FaultwardenDbusInterface::staticMetaObject.indexOfMethod("GetDTCsV2G(bool)"), 0);
    EXPECT_GE(FaultwardenDbusInterface::staticMetaObject.indexOfMethod("GetDTCV2G(int)"), 0);
}

TEST(Sources, EmptyNameRefusesBeforeTheBus)
{
    const Result r = DBusPropGetDTCV2G().Get();
    EXPECT_EQ(r.error.message(), "property name is empty");
    EXPECT_EQ(r.error.exceptionCode(), 4);
    EXPECT_EQ(std::get<int>(r.value), 65535);
}

TEST(HeldLimit, KeptWhileAMasterRunsTheWatchdogAndReadByTheNextProcess)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("fieldBridge.limit"));
    HeldLimit held;
    EXPECT_FALSE(held.enable(file.toStdString()));
    held.published(32.0);
    held.fed(100);
    EXPECT_FALSE(QFile::exists(file)) << "no master armed the watchdog";
    held.armed(3000, 60);
    held.published(16.0);
    held.fed(1000);
    held.published(6.0);
    // A later request rewrites the same file in place.
    QFile kept(file);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    held.fed(123456789);
    HeldLimit next;
    const std::optional<HeldLimitState> state = next.enable(file.toStdString());
    ASSERT_TRUE(state);
    EXPECT_EQ(*state, (HeldLimitState{3000, 60, 60, 123456789}));
    EXPECT_EQ(QString::fromLatin1(kept.readAll()), QStringLiteral("timeout=3000 failSafe=60 limit=60 last=0000000000123456789\n"));
    EXPECT_FALSE(QFile::exists(file + QStringLiteral(".new")));
    // The watchdog switched off: nothing is held any more.
    held.armed(0, 60);
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(HeldLimit().enable(file.toStdString()));
    // And a request after it keeps nothing.
    held.fed(123456999);
    EXPECT_FALSE(QFile::exists(file));
}

TEST(HeldLimit, OnlyItsOwnTextReadsBack)
{
    struct Case
    {
        const char* text;
        bool read;
    };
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
    };
    for (const Case& c : cases) {
        const std::optional<HeldLimitState> state = HeldLimit::parse(c.text);
        EXPECT_EQ(bool(state), c.read) << c.text;
        if (state)
            EXPECT_EQ(HeldLimit::text(*state), c.text);
    }
}

// What a server started again serves of what it kept: the fail-safe from the moment the
// time-out since the last request has run out.
TEST(HeldLimit, ARestartedServerServesTheFailSafeOnceTheTimeOutRanOut)
{
    const HeldLimitState held{3000, 60, 160, 10000};
    const struct
    {
        std::int64_t now;
        std::optional<std::uint16_t> served;
    } cases[] = {{10000, 160}, {12999, 160}, {13000, 60}, {99999, 60}};
    for (const auto& c : cases)
        EXPECT_EQ(modbuswatchdog::servedAfterRestart(held, c.now), c.served) << c.now;
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({3000, 60, std::nullopt, 10000}, 11000), std::nullopt);
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({3000, 60, std::nullopt, 10000}, 13000), std::optional<std::uint16_t>(60));
    EXPECT_EQ(modbuswatchdog::servedAfterRestart({0, 60, 160, 10000}, 99999), std::optional<std::uint16_t>(160));
}

} // namespace
