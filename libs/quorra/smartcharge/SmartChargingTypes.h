#pragma once
// Charging profiles, schedules, sales tariffs and composite schedules as they cross the bus
// between the OCPP daemons and the SECC daemon: compact JSON through nlohmann's to_json and
// from_json, found by argument-dependent lookup.

#include <QDateTime>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace libsmartcharge {

// Enumerations hold any 32-bit value: profiles keep what they read, -1 meaning not set.
enum class ChargingRateUnitEnum : std::int32_t { W = 0, A = 1 };
enum class ChargingProfileKindEnum : std::int32_t { Absolute = 0, Recurring = 1, Relative = 2 };
enum class ChargingProfilePurposeEnum : std::int32_t {
    ChargingStationExternalConstraints = 0,
    ChargingStationMaxProfile = 1,
    TxDefaultProfile = 2,
    TxProfile = 3,
};
enum class RecurrencyKindEnum : std::int32_t { Daily = 0, Weekly = 1 };
// Who set a profile: an energy manager, the station itself, a system or charging-station operator.
enum class ChargingLimitSourceEnum : std::int32_t { EMS = 0, Other = 1, SO = 2, CSO = 3 };
enum class CostKindEnum : std::int32_t {
    CarbonDioxideEmission = 0,
    RelativePricePercentage = 1,
    RenewableGenerationPercentage = 2,
};

// Lengths of the Daily and Weekly recurrences, in seconds.
constexpr std::int32_t kDailyRecurrence = 86400;
constexpr std::int32_t kWeeklyRecurrence = 604800;

// True and the value stored when the number is in the enumeration's range (recurrency
// also takes -1); otherwise false and the output untouched.
bool IntToChargingProfileKindEnum(int value, ChargingProfileKindEnum& out);
bool IntToChargingProfilePurposeEnum(int value, ChargingProfilePurposeEnum& out);
bool IntToRecurrencyKindEnum(int value, RecurrencyKindEnum& out);
bool IntToChargingRateUnitEnum(int value, ChargingRateUnitEnum& out);

struct ChargingSchedulePeriod
{
    double limit = 0.0; // in the schedule's unit
    std::int32_t startPeriod = 0; // seconds from the schedule's start
    std::optional<std::int32_t> numberPhases;
    std::optional<std::int32_t> phaseToUse;
};

struct RelativeTimeInterval
{
    std::int32_t start = 0;
    std::optional<std::int32_t> duration;
};

struct Cost
{
    std::int32_t amount = 0;
    CostKindEnum costKind = CostKindEnum::CarbonDioxideEmission;
    std::optional<std::int32_t> amountMultiplier;
};

struct ConsumptionCost
{
    std::vector<Cost> cost;
    double startValue = 0.0;
};

struct SalesTariffEntry
{
    RelativeTimeInterval relativeTimeInterval;
    std::vector<ConsumptionCost> consumptionCost;
    std::optional<std::int32_t> ePriceLevel;
};

struct SalesTariff
{
    std::int32_t id = 0;
    std::vector<SalesTariffEntry> salesTariffEntry;
    std::optional<std::int32_t> numEPriceLevels;
    QString salesTariffDescription;
};

struct ChargingSchedule
{
    std::int32_t id = 0;
    ChargingRateUnitEnum chargingRateUnit = ChargingRateUnitEnum::W;
    std::vector<ChargingSchedulePeriod> chargingSchedulePeriod;
    std::optional<std::int32_t> duration; // seconds
    std::optional<double> minChargingRate;
    std::optional<SalesTariff> salesTariff;
    QDateTime startSchedule;

    // Ascending by startPeriod; reading a schedule does this.
    void sortPeriods();
};

struct ChargingProfile
{
    ChargingProfileKindEnum chargingProfileKind = static_cast<ChargingProfileKindEnum>(-1);
    ChargingProfilePurposeEnum chargingProfilePurpose = static_cast<ChargingProfilePurposeEnum>(-1);
    std::vector<ChargingSchedule> chargingSchedule;
    std::int32_t id = -1;
    std::int32_t stackLevel = -1;
    RecurrencyKindEnum recurrencyKind = static_cast<RecurrencyKindEnum>(-1);
    QString transactionId;
    QDateTime validFrom;
    QDateTime validTo;
    std::int32_t source = -1; // origin code set by the owner
    std::int32_t evseId = -1; // where the CSMS set it: 0 the station, 1.. an EVSE; -1 not told

    ChargingProfile() = default;
    // Reads the JSON text; never throws. A text that does not parse completely leaves a
    // warning line, the defaults plus what was read before the error, and *ok false.
    explicit ChargingProfile(const QString& text, bool* ok = nullptr);
    // The compact JSON text; throws the JSON library's errors.
    operator const QString() const;

    // Whether the two match as profile and clearing criteria (either side may leave fields
    // unset: negative ids and stack levels, purpose -1).
    static bool matchProfileByCriteria(const ChargingProfile& a, const ChargingProfile& b);
};

struct CompositeSchedule
{
    ChargingRateUnitEnum chargingRateUnit = ChargingRateUnitEnum::W;
    std::vector<ChargingSchedulePeriod> chargingSchedulePeriod;
    std::int32_t duration = 0;
    std::int32_t evseId = 0;
    QDateTime scheduleStart;

    CompositeSchedule() = default;
    explicit CompositeSchedule(const QString& text, bool* ok = nullptr);
    operator const QString() const;
};

void to_json(nlohmann::json& j, const ChargingProfile& v);
void from_json(const nlohmann::json& j, ChargingProfile& v);
void to_json(nlohmann::json& j, const ChargingSchedule& v);
void from_json(const nlohmann::json& j, ChargingSchedule& v);
void to_json(nlohmann::json& j, const ChargingSchedulePeriod& v);
void from_json(const nlohmann::json& j, ChargingSchedulePeriod& v);
void to_json(nlohmann::json& j, const CompositeSchedule& v);
void from_json(const nlohmann::json& j, CompositeSchedule& v);
void to_json(nlohmann::json& j, const SalesTariff& v);
void from_json(const nlohmann::json& j, SalesTariff& v);
void to_json(nlohmann::json& j, const SalesTariffEntry& v);
void from_json(const nlohmann::json& j, SalesTariffEntry& v);
void to_json(nlohmann::json& j, const ConsumptionCost& v);
void from_json(const nlohmann::json& j, ConsumptionCost& v);
void to_json(nlohmann::json& j, const Cost& v);
void from_json(const nlohmann::json& j, Cost& v);
void to_json(nlohmann::json& j, const RelativeTimeInterval& v);
void from_json(const nlohmann::json& j, RelativeTimeInterval& v);
// Text forms "W"/"A"; reading any other text gives W.
void to_json(nlohmann::json& j, const ChargingRateUnitEnum& v);
void from_json(const nlohmann::json& j, ChargingRateUnitEnum& v);
// Text forms are the names; reading any other text gives -1, which cannot be written.
void to_json(nlohmann::json& j, const CostKindEnum& v);
void from_json(const nlohmann::json& j, CostKindEnum& v);

} // namespace libsmartcharge
