#pragma once
// The records the other daemons' JSON texts decode into. Every field is optional (absent key
// or null); a key matches exactly, else by letter case alone; unknown keys are ignored; a value
// that does not fit its field fails the whole decoding. Pure: text in, record or reason out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fieldbridge {

struct JsonPhase
{
    std::optional<float> Ampere;
    std::optional<float> Frequency; // only phase L1 carries one
    std::optional<float> Power;
    std::optional<float> Volts;
};

struct JsonPropjIcanEnergy
{
    std::optional<JsonPhase> L1;
    std::optional<JsonPhase> L2;
    std::optional<JsonPhase> L3;
};

struct JsonGetTemperatures
{
    std::optional<float> ComCPU, DevHumiSensor, DevTempSensor, EMMC, EnergyMeter, HmiBoardTemp, InputPath, OutputPath,
        PwrMCU, ReductionPercentage, Relais;
};

struct JsonPropjIcanCurrentLimit
{
    std::optional<float> CarCableLimit, HWLimit, LimitL1, LimitL2, LimitL3, SystemLimit, UserSettingLimit;
};

struct JsonPropjIcanIdentHW
{
    std::optional<float> HwFvkMajor, HwFvkMinor, HwHwgkMajor, HwHwgkMinor, HwMbid, HwRvkMajor, HwRvkMinor;
};
using JsonPropjIcanKomIdentHW = JsonPropjIcanIdentHW;
using JsonPropjIcanPwrIdentHW = JsonPropjIcanIdentHW;

struct JsonCumulativeChargingDetails
{
    std::optional<std::int64_t> TotalChargingTime;
    std::optional<std::int64_t> TotalEnergy;
};

// The SECC daemon's reason per phase, under the phase's name.
struct JsonPowerLimitReason
{
    std::optional<std::int32_t> L1, L2, L3;
};
inline constexpr const char* kPowerLimitReasonKeys[3] = {"L1", "L2", "L3"};

struct JsonGetDTCsV2G
{
    std::optional<std::vector<std::uint32_t>> DtcId;
    std::optional<std::uint16_t> NumDtc;
};

// Each gives true and the record, or false and the decoder's reason. The text "null" gives
// an empty record.
bool decode(const std::string& text, JsonPropjIcanEnergy& out, std::string* error);
bool decode(const std::string& text, JsonGetTemperatures& out, std::string* error);
bool decode(const std::string& text, JsonPropjIcanCurrentLimit& out, std::string* error);
bool decode(const std::string& text, JsonPropjIcanIdentHW& out, std::string* error);
bool decode(const std::string& text, JsonCumulativeChargingDetails& out, std::string* error);
bool decode(const std::string& text, JsonPowerLimitReason& out, std::string* error);
bool decode(const std::string& text, JsonGetDTCsV2G& out, std::string* error);

} // namespace fieldbridge
