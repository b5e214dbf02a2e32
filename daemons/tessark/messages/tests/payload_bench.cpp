// Payload codecs against the bare JSON library doing the same work on the same text, in the
// same run: a SetChargingProfileRequest of 3 schedules x 1024 periods and a NotifyReportRequest
// of 500 report entries, each read from text (parse and decode against parse and the same
// members read by hand into plain structs) and written to text (encode and dump against
// building the same value from plain structs by hand and dumping it), each side taking turns with
// its baseline. Targets: reading the profile 1.3x, writing it 1.4x, reading the report 1.4x,
// writing it 1.5x.
#include "messages/DeviceModel.h"
#include "messages/SmartCharging.h"

#include "stationtest/BenchTimes.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

// What the bare library reads and writes: the payload's members in plain structs, texts as
// std::string, optional members as std::optional.
namespace bare {

struct Period
{
    double limit = 0;
    int startPeriod = 0;
    std::optional<int> numberPhases;
    std::optional<int> phaseToUse;
};

struct Schedule
{
    std::string chargingRateUnit;
    std::vector<Period> chargingSchedulePeriod;
    int id = 0;
    std::optional<int> duration;
    std::optional<double> minChargingRate;
    std::optional<std::string> startSchedule;
};

struct Profile
{
    std::string chargingProfileKind;
    std::string chargingProfilePurpose;
    std::vector<Schedule> chargingSchedule;
    int id = 0;
    int stackLevel = 0;
    std::optional<std::string> recurrencyKind;
    std::optional<std::string> transactionId;
    std::optional<std::string> validFrom;
    std::optional<std::string> validTo;
};

struct ProfileRequest
{
    Profile chargingProfile;
    int evseId = 0;
};

struct Attribute
{
    std::optional<std::string> type;
    std::optional<std::string> value;
    std::optional<std::string> mutability;
    std::optional<bool> persistent;
    std::optional<bool> constant;
};

struct Characteristics
{
    std::string dataType;
    bool supportsMonitoring = false;
    std::optional<std::string> unit;
    std::optional<double> maxLimit;
    std::optional<double> minLimit;
    std::optional<std::string> valuesList;
};

struct Entry
{
    std::string componentName;
    std::optional<int> evseId;
    std::optional<int> connectorId;
    std::optional<std::string> componentInstance;
    std::string variableName;
    std::optional<std::string> variableInstance;
    std::vector<Attribute> variableAttribute;
    std::optional<Characteristics> variableCharacteristics;
};

struct Report
{
    int requestId = 0;
    std::string generatedAt;
    std::optional<bool> tbc;
    int seqNo = 0;
    std::vector<Entry> reportData;
};

template <typename T>
void readOptional(const json& j, const char* key, std::optional<T>& member)
{
    const auto it = j.find(key);
    if (it != j.end())
        member = it->get<T>();
    else
        member.reset();
}

template <typename T>
void writeOptional(json& j, const char* key, const std::optional<T>& member)
{
    if (member)
        j[key] = *member;
}

ProfileRequest readProfile(const json& j)
{
    ProfileRequest request;
    request.evseId = j.at("evseId").get<int>();
    const json& p = j.at("chargingProfile");
    Profile& profile = request.chargingProfile;
    profile.chargingProfileKind = p.at("chargingProfileKind").get<std::string>();
    profile.chargingProfilePurpose = p.at("chargingProfilePurpose").get<std::string>();
    profile.id = p.at("id").get<int>();
    profile.stackLevel = p.at("stackLevel").get<int>();
    readOptional(p, "recurrencyKind", profile.recurrencyKind);
    readOptional(p, "transactionId", profile.transactionId);
    readOptional(p, "validFrom", profile.validFrom);
    readOptional(p, "validTo", profile.validTo);
    for (const json& s : p.at("chargingSchedule")) {
        Schedule schedule;
        schedule.chargingRateUnit = s.at("chargingRateUnit").get<std::string>();
        schedule.id = s.at("id").get<int>();
        readOptional(s, "duration", schedule.duration);
        readOptional(s, "minChargingRate", schedule.minChargingRate);
        readOptional(s, "startSchedule", schedule.startSchedule);
        const json& periods = s.at("chargingSchedulePeriod");
        schedule.chargingSchedulePeriod.reserve(periods.size());
        for (const json& q : periods) {
            Period period;
            period.limit = q.at("limit").get<double>();
            period.startPeriod = q.at("startPeriod").get<int>();
            readOptional(q, "numberPhases", period.numberPhases);
            readOptional(q, "phaseToUse", period.phaseToUse);
            schedule.chargingSchedulePeriod.push_back(period);
        }
        profile.chargingSchedule.push_back(std::move(schedule));
    }
    return request;
}

json writeProfile(const ProfileRequest& request)
{
    const Profile& profile = request.chargingProfile;
    json p;
    p["chargingProfileKind"] = profile.chargingProfileKind;
    p["chargingProfilePurpose"] = profile.chargingProfilePurpose;
    json& schedules = p["chargingSchedule"] = json::array();
    for (const Schedule& schedule : profile.chargingSchedule) {
        json s;
        s["chargingRateUnit"] = schedule.chargingRateUnit;
        json& periods = s["chargingSchedulePeriod"] = json::array();
        for (const Period& period : schedule.chargingSchedulePeriod) {
            json q;
            q["limit"] = period.limit;
            q["startPeriod"] = period.startPeriod;
            writeOptional(q, "numberPhases", period.numberPhases);
            writeOptional(q, "phaseToUse", period.phaseToUse);
            periods.push_back(std::move(q));
        }
        s["id"] = schedule.id;
        writeOptional(s, "duration", schedule.duration);
        writeOptional(s, "minChargingRate", schedule.minChargingRate);
        writeOptional(s, "startSchedule", schedule.startSchedule);
        schedules.push_back(std::move(s));
    }
    p["id"] = profile.id;
    p["stackLevel"] = profile.stackLevel;
    writeOptional(p, "recurrencyKind", profile.recurrencyKind);
    writeOptional(p, "transactionId", profile.transactionId);
    writeOptional(p, "validFrom", profile.validFrom);
    writeOptional(p, "validTo", profile.validTo);
    json j;
    j["chargingProfile"] = std::move(p);
    j["evseId"] = request.evseId;
    return j;
}

Report readReport(const json& j)
{
    Report report;
    report.requestId = j.at("requestId").get<int>();
    report.generatedAt = j.at("generatedAt").get<std::string>();
    readOptional(j, "tbc", report.tbc);
    report.seqNo = j.at("seqNo").get<int>();
    const json& entries = j.at("reportData");
    report.reportData.reserve(entries.size());
    for (const json& e : entries) {
        Entry entry;
        const json& component = e.at("component");
        entry.componentName = component.at("name").get<std::string>();
        readOptional(component, "instance", entry.componentInstance);
        const auto evse = component.find("evse");
        if (evse != component.end()) {
            entry.evseId = evse->at("id").get<int>();
            readOptional(*evse, "connectorId", entry.connectorId);
        }
        const json& variable = e.at("variable");
        entry.variableName = variable.at("name").get<std::string>();
        readOptional(variable, "instance", entry.variableInstance);
        for (const json& a : e.at("variableAttribute")) {
            Attribute attribute;
            readOptional(a, "type", attribute.type);
            readOptional(a, "value", attribute.value);
            readOptional(a, "mutability", attribute.mutability);
            readOptional(a, "persistent", attribute.persistent);
            readOptional(a, "constant", attribute.constant);
            entry.variableAttribute.push_back(std::move(attribute));
        }
        const auto c = e.find("variableCharacteristics");
        if (c != e.end()) {
            Characteristics characteristics;
            characteristics.dataType = c->at("dataType").get<std::string>();
            characteristics.supportsMonitoring = c->at("supportsMonitoring").get<bool>();
            readOptional(*c, "unit", characteristics.unit);
            readOptional(*c, "maxLimit", characteristics.maxLimit);
            readOptional(*c, "minLimit", characteristics.minLimit);
            readOptional(*c, "valuesList", characteristics.valuesList);
            entry.variableCharacteristics = std::move(characteristics);
        }
        report.reportData.push_back(std::move(entry));
    }
    return report;
}

json writeReport(const Report& report)
{
    json entries = json::array();
    for (const Entry& entry : report.reportData) {
        json component;
        component["name"] = entry.componentName;
        writeOptional(component, "instance", entry.componentInstance);
        if (entry.evseId) {
            json evse;
            evse["id"] = *entry.evseId;
            writeOptional(evse, "connectorId", entry.connectorId);
            component["evse"] = std::move(evse);
        }
        json variable;
        variable["name"] = entry.variableName;
        writeOptional(variable, "instance", entry.variableInstance);
        json attributes = json::array();
        for (const Attribute& attribute : entry.variableAttribute) {
            json a = json::object();
            writeOptional(a, "type", attribute.type);
            writeOptional(a, "value", attribute.value);
            writeOptional(a, "mutability", attribute.mutability);
            writeOptional(a, "persistent", attribute.persistent);
            writeOptional(a, "constant", attribute.constant);
            attributes.push_back(std::move(a));
        }
        json e;
        e["component"] = std::move(component);
        e["variable"] = std::move(variable);
        e["variableAttribute"] = std::move(attributes);
        if (entry.variableCharacteristics) {
            const Characteristics& characteristics = *entry.variableCharacteristics;
            json c;
            c["dataType"] = characteristics.dataType;
            c["supportsMonitoring"] = characteristics.supportsMonitoring;
            writeOptional(c, "unit", characteristics.unit);
            writeOptional(c, "maxLimit", characteristics.maxLimit);
            writeOptional(c, "minLimit", characteristics.minLimit);
            writeOptional(c, "valuesList", characteristics.valuesList);
            e["variableCharacteristics"] = std::move(c);
        }
        entries.push_back(std::move(e));
    }
    json j;
    j["generatedAt"] = report.generatedAt;
    j["requestId"] = report.requestId;
    j["seqNo"] = report.seqNo;
    writeOptional(j, "tbc", report.tbc);
    j["reportData"] = std::move(entries);
    return j;
}

} // namespace bare

const std::string& profileText()
{
    static const std::string text = [] {
        json schedules = json::array();
        for (int s = 0; s < 3; ++s) {
            json periods = json::array();
            for (int p = 0; p < 1024; ++p)
                periods.push_back({{"startPeriod", p * 60}, {"limit", 6.0 + (p % 26)}, {"numberPhases", 3}});
            schedules.push_back({{"id", s + 1}, {"chargingRateUnit", "A"}, {"chargingSchedulePeriod", periods}});
        }
        const json request = {{"evseId", 1},
                              {"chargingProfile",
                               {{"id", 7},
                                {"stackLevel", 1},
                                {"chargingProfileKind", "Absolute"},
                                {"chargingProfilePurpose", "TxDefaultProfile"},
                                {"validFrom", "2026-03-01T00:00:00Z"},
                                {"chargingSchedule", schedules}}}};
        return request.dump();
    }();
    return text;
}

// The report as the charge point core builds it.
ocpp2::message::NotifyReportRequest report()
{
    using namespace ocpp2::type;
    ocpp2::message::NotifyReportRequest request;
    request.generatedAt = ocpp::type::DateTime::FromString(QStringLiteral("2026-03-01T10:15:30Z"));
    request.requestId = 4;
    request.seqNo = 0;
    request.tbc = false;
    for (int i = 0; i < 500; ++i) {
        ReportData data;
        data.component.name = QStringLiteral("SampledDataCtrlr");
        data.component.evse = EVSE{1 + i % 2, std::nullopt};
        data.variable.name = QStringLiteral("TxEndedInterval");
        data.variable.instance = QString::number(i);
        VariableAttribute attribute;
        attribute.type = ocpp2_enum_decl::AttributeEnum::Actual;
        attribute.mutability = ocpp2_enum_decl::MutabilityEnum::ReadWrite;
        attribute.persistent = true;
        attribute.value = QString::number(i * 10);
        data.variableAttribute.push_back(attribute);
        VariableCharacteristics characteristics;
        characteristics.dataType = ocpp2_enum_decl::DataEnum::integer;
        characteristics.supportsMonitoring = false;
        characteristics.unit = QStringLiteral("s");
        data.variableCharacteristics = characteristics;
        request.reportData.push_back(data);
    }
    return request;
}

const std::string& reportText()
{
    static const std::string text = [] {
        json j;
        to_json(j, report());
        return j.dump();
    }();
    return text;
}

// A codec's run and the bare library's take turns, one run each, which of them first
// alternating: a busy spell of the machine falls on both sides of a turn. The row is the median
// of the turns' ratios; the table shows each side's mean.
constexpr int kTurns = 21;

class Turns
{
public:
    template <typename Measured, typename Baseline>
    Turns(std::string measured, std::string baseline, Measured runMeasured, Baseline runBaseline)
        : m_measured(std::move(measured)), m_baseline(std::move(baseline))
    {
        benchmark::RegisterBenchmark(m_measured.c_str(), [this, runMeasured, runBaseline](benchmark::State& state) mutable {
            for (auto _ : state) {
                const bool baselineFirst = m_ratios.size() % 2 == 1;
                double bare = baselineFirst ? stationtest::secondsOf(runBaseline) : 0;
                const double own = stationtest::secondsOf(runMeasured);
                if (!baselineFirst)
                    bare = stationtest::secondsOf(runBaseline);
                m_ratios.push_back(own / bare);
                m_baselineSeconds += bare;
                ++m_count;
                state.SetIterationTime(own);
            }
        })->UseManualTime()->Iterations(kTurns)->Unit(benchmark::kMicrosecond);
        stationtest::registerMeanBaseline(m_baseline, m_baselineSeconds, m_count);
    }

    bool report(double target)
    {
        if (m_ratios.empty())
            return stationtest::reportRatioOf(m_measured, 0, m_baseline, 0, target);
        std::nth_element(m_ratios.begin(), m_ratios.begin() + std::ptrdiff_t(m_ratios.size() / 2), m_ratios.end());
        return stationtest::reportRatioOf(m_measured, m_ratios[m_ratios.size() / 2], m_baseline, 1.0, target,
                                          "(median of " + std::to_string(m_ratios.size()) + " turns)");
    }

private:
    std::string m_measured, m_baseline;
    std::vector<double> m_ratios;
    double m_baselineSeconds = 0;
    long m_count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The bare writers give the same text as the codecs: the same work on both sides.
    {
        json ours;
        to_json(ours, json::parse(profileText()).get<ocpp2::message::SetChargingProfileRequest>());
        const bool sameProfile = ours.dump() == bare::writeProfile(bare::readProfile(json::parse(profileText()))).dump();
        const bool sameReport = reportText() == bare::writeReport(bare::readReport(json::parse(reportText()))).dump();
        if (!sameProfile || !sameReport) {
            std::fprintf(stderr, "bare writers differ from the codecs: profile %d, report %d\n", sameProfile, sameReport);
            return 1;
        }
    }
    const auto profile = json::parse(profileText()).get<ocpp2::message::SetChargingProfileRequest>();
    const bare::ProfileRequest bareProfile = bare::readProfile(json::parse(profileText()));
    const ocpp2::message::NotifyReportRequest notify = report();
    const bare::Report bareNotify = bare::readReport(json::parse(reportText()));
    Turns readProfile(
        "ReadProfile", "BareReadProfile",
        [] {
            ocpp2::message::SetChargingProfileRequest request;
            from_json(json::parse(profileText()), request);
            benchmark::DoNotOptimize(request);
        },
        [] { benchmark::DoNotOptimize(bare::readProfile(json::parse(profileText()))); });
    Turns writeProfile(
        "WriteProfile", "BareWriteProfile",
        [&] {
            json j;
            to_json(j, profile);
            benchmark::DoNotOptimize(j.dump());
        },
        [&] { benchmark::DoNotOptimize(bare::writeProfile(bareProfile).dump()); });
    Turns readReport(
        "ReadReport", "BareReadReport",
        [] {
            ocpp2::message::NotifyReportRequest request;
            from_json(json::parse(reportText()), request);
            benchmark::DoNotOptimize(request);
        },
        [] { benchmark::DoNotOptimize(bare::readReport(json::parse(reportText()))); });
    Turns writeReport(
        "WriteReport", "BareWriteReport",
        [&] {
            json j;
            to_json(j, notify);
            benchmark::DoNotOptimize(j.dump());
        },
        [&] { benchmark::DoNotOptimize(bare::writeReport(bareNotify).dump()); });
    stationtest::BenchTimes times;
    benchmark::RunSpecifiedBenchmarks(&times);
    benchmark::Shutdown();
    bool ok = readProfile.report(1.3);
    ok = writeProfile.report(1.4) && ok;
    ok = readReport.report(1.4) && ok;
    ok = writeReport.report(1.5) && ok;
    return ok ? 0 : 1;
}
