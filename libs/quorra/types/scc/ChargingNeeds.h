#pragma once
// The vehicle's charging needs (SECC signal sigEVChargingNeeds), read with nlohmann-json.
// Text:
//   {"VAS":{"maxEnergyReq":60000.0,"maxPower":11000.0,"minEnergyReq":0.0,"minPower":1380.0,
//           "numCurrentPhases":3.0,"ownCurrentyReq":0.0,"symmCurrentsOnly":1.0,
//           "targetEnergyReq":40000.0},
//    "amount":40000,"departureTime":3600,"maxCurrent":16.0,"maxEntries":24,"maxVoltage":230.0,
//    "minCurrent":6.0}
// "VAS" is optional; the key "ownCurrentyReq" is spelled so on both sides. from_json throws
// nlohmann's out_of_range (403) for a missing key and type_error (302) for a value that is
// not a number (a boolean included); the members before the failing key already hold their
// new values.

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace scc::data {

struct CEVChargingNeedsVAS
{
    double maxPower = 0;
    double minPower = 0;
    double targetEnergyReq = 0;
    double minEnergyReq = 0;
    double maxEnergyReq = 0;
    double ownCurrentyReq = 0;
    double symmCurrentsOnly = 0;
    double numCurrentPhases = 0;
};

struct CEVChargingNeeds
{
    int departureTime = 0;
    int amount = 0;
    double minCurrent = 0;
    double maxCurrent = 0;
    double maxVoltage = 0;
    int maxEntries = 0;
    std::optional<CEVChargingNeedsVAS> VAS;
};

void to_json(nlohmann::json& j, const CEVChargingNeedsVAS& vas);
void from_json(const nlohmann::json& j, CEVChargingNeedsVAS& vas);
void to_json(nlohmann::json& j, const CEVChargingNeeds& needs);
// Integer members also throw out_of_range (406) for a number outside the int range.
void from_json(const nlohmann::json& j, CEVChargingNeeds& needs);

} // namespace scc::data
