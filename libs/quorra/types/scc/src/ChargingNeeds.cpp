/*
 * Converts the charging needs between the structs and nlohmann JSON through to_json and from_json
 * overloads, which the library finds by the namespace of the structs. Reading passes through small
 * helpers that check one key and throw, so a failure ends the read at that key. Writing has no
 * checks.
 */
#include "types/scc/ChargingNeeds.h"

#include <nlohmann/json.hpp>

#include <limits>
#include <string>

namespace scc::data {

namespace {

// The member must be a number: nlohmann's own conversion would also take a boolean.
const nlohmann::json& numberAt(const nlohmann::json& j, const char* key)
{
    // at() throws for a missing key, and also when j is not an object; operator[] on a const value
    // would be undefined for a missing key. The returned reference points into j and is valid only
    // as long as j is.
    const nlohmann::json& v = j.at(key);
    if (!v.is_number())
        throw nlohmann::json::type_error::create(302, std::string("type must be number, but is ") + v.type_name(), &v);
    return v;
}

// Outside the int range nlohmann's conversion would silently wrap (or be undefined for
// floats); such a number is an error of the text like a missing key.
int intAt(const nlohmann::json& j, const char* key)
{
    const nlohmann::json& v = numberAt(j, key);
    const double d = v.get<double>();
    // A double holds every 32-bit int exactly, so the limits compare without rounding. 4294967297
    // is rejected here and would otherwise wrap to 1. The negated form also rejects NaN.
    if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
        throw nlohmann::json::out_of_range::create(406, std::string("number overflow reading ") + key, &v);
    // A fraction inside the range is cut, not refused: 2.5 reads as 2.
    return v.get<int>();
}

double doubleAt(const nlohmann::json& j, const char* key)
{
    return numberAt(j, key).get<double>();
}

} // namespace

void to_json(nlohmann::json& j, const CEVChargingNeedsVAS& vas)
{
    j = nlohmann::json{
        {"maxPower", vas.maxPower},
        {"minPower", vas.minPower},
        {"targetEnergyReq", vas.targetEnergyReq},
        {"minEnergyReq", vas.minEnergyReq},
        {"maxEnergyReq", vas.maxEnergyReq},
        {"ownCurrentyReq", vas.ownCurrentyReq},
        {"symmCurrentsOnly", vas.symmCurrentsOnly},
        {"numCurrentPhases", vas.numCurrentPhases},
    };
}

void from_json(const nlohmann::json& j, CEVChargingNeedsVAS& vas)
{
    vas.maxPower = doubleAt(j, "maxPower");
    vas.minPower = doubleAt(j, "minPower");
    vas.targetEnergyReq = doubleAt(j, "targetEnergyReq");
    vas.minEnergyReq = doubleAt(j, "minEnergyReq");
    vas.maxEnergyReq = doubleAt(j, "maxEnergyReq");
    vas.ownCurrentyReq = doubleAt(j, "ownCurrentyReq");
    vas.symmCurrentsOnly = doubleAt(j, "symmCurrentsOnly");
    vas.numCurrentPhases = doubleAt(j, "numCurrentPhases");
}

void to_json(nlohmann::json& j, const CEVChargingNeeds& needs)
{
    j = nlohmann::json{
        {"departureTime", needs.departureTime},
        {"amount", needs.amount},
        {"minCurrent", needs.minCurrent},
        {"maxCurrent", needs.maxCurrent},
        {"maxVoltage", needs.maxVoltage},
        {"maxEntries", needs.maxEntries},
    };
    // An empty optional leaves the key out. Writing null instead would not read back, because
    // from_json treats a present "VAS" as an object and throws.
    if (needs.VAS)
        j["VAS"] = *needs.VAS;
}

void from_json(const nlohmann::json& j, CEVChargingNeeds& needs)
{
    // The order of these reads decides which members are already new when a later key throws.
    needs.departureTime = intAt(j, "departureTime");
    needs.amount = intAt(j, "amount");
    needs.minCurrent = doubleAt(j, "minCurrent");
    needs.maxCurrent = doubleAt(j, "maxCurrent");
    needs.maxVoltage = doubleAt(j, "maxVoltage");
    needs.maxEntries = intAt(j, "maxEntries");
    if (j.contains("VAS")) {
        // Read into a local first, so a throw inside the part leaves needs.VAS as it was, although
        // the members above have already changed.
        CEVChargingNeedsVAS vas;
        from_json(j.at("VAS"), vas);
        needs.VAS = vas;
    } else {
        // Without the reset, a reused object would keep the part from an earlier text.
        needs.VAS.reset();
    }
}

} // namespace scc::data
