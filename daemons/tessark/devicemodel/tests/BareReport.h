#pragma once
// The baseline of a device-model report: the same report data built as nlohmann values from
// plain texts and dumped as the framed NotifyReport, the bare library doing the report's work.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <vector>

namespace bare_report {

// The report entries as plain texts, for the baseline to build its values from.
struct PlainEntry
{
    std::string component, instance, variable, variableInstance, value, mutability, dataType, unit, values;
    bool persistent = false, constant = false, monitored = false;
};

inline std::vector<PlainEntry> plainEntries(const nlohmann::json& reportData)
{
    std::vector<PlainEntry> out;
    for (const auto& d : reportData) {
        PlainEntry e;
        e.component = d["component"].value("name", "");
        e.instance = d["component"].value("instance", "");
        e.variable = d["variable"].value("name", "");
        e.variableInstance = d["variable"].value("instance", "");
        const auto& a = d["variableAttribute"][0];
        e.value = a.value("value", "");
        e.mutability = a.value("mutability", "");
        e.persistent = a.value("persistent", false);
        e.constant = a.value("constant", false);
        if (d.contains("variableCharacteristics")) {
            const auto& c = d["variableCharacteristics"];
            e.dataType = c.value("dataType", "");
            e.unit = c.value("unit", "");
            e.values = c.value("valuesList", "");
            e.monitored = c.value("supportsMonitoring", false);
        }
        out.push_back(std::move(e));
    }
    return out;
}

inline std::size_t bareReport(const std::vector<PlainEntry>& entries)
{
    nlohmann::json data = nlohmann::json::array();
    for (const PlainEntry& e : entries) {
        nlohmann::json component = {{"name", e.component}};
        if (!e.instance.empty())
            component["instance"] = e.instance;
        nlohmann::json variable = {{"name", e.variable}};
        if (!e.variableInstance.empty())
            variable["instance"] = e.variableInstance;
        nlohmann::json attribute = {{"value", e.value}, {"persistent", e.persistent}, {"constant", e.constant}};
        if (!e.mutability.empty())
            attribute["mutability"] = e.mutability;
        nlohmann::json characteristics = {{"dataType", e.dataType}, {"supportsMonitoring", e.monitored}};
        if (!e.unit.empty())
            characteristics["unit"] = e.unit;
        if (!e.values.empty())
            characteristics["valuesList"] = e.values;
        data.push_back({{"component", std::move(component)},
                        {"variable", std::move(variable)},
                        {"variableAttribute", nlohmann::json::array({std::move(attribute)})},
                        {"variableCharacteristics", std::move(characteristics)}});
    }
    const nlohmann::json frame = nlohmann::json::array(
        {2, "00000000-0000-0000-0000-000000000000", "NotifyReport",
         {{"generatedAt", "2026-01-01T00:00:00Z"}, {"requestId", 1}, {"seqNo", 0}, {"reportData", std::move(data)}}});
    return frame.dump().size();
}

} // namespace bare_report
