// The checks of an OCPP 2.0.1 charging profile before it is handed on.

#include "messages/SmartCharging.h"

namespace ocpp2 {
namespace type {

namespace {
constexpr std::size_t kMaxSchedules = 3;
constexpr std::size_t kMaxPeriods = 1024;
constexpr std::int32_t kOneDay = 86400;
constexpr std::int32_t kOneWeek = 604800;
} // namespace

bool ChargingProfile::Validate(QString& reason, const QDateTime& now) const
{
    if (stackLevel < 0) {
        reason = QStringLiteral("Negative stack level");
        return false;
    }
    if (chargingProfilePurpose.number() > static_cast<int>(ChargingProfilePurposeEnum::Enum::TxProfile)) {
        reason = QStringLiteral("Invalid profile purpose");
        return false;
    }
    if (chargingProfileKind.number() > static_cast<int>(ChargingProfileKindEnum::Enum::Relative)) {
        reason = QStringLiteral("Invalid profile kind");
        return false;
    }
    if (chargingSchedule.empty()) {
        reason = QStringLiteral("Profile without schedule");
        return false;
    }
    if (chargingSchedule.size() > kMaxSchedules) {
        reason = QStringLiteral("Too many schedules. Max 3");
        return false;
    }
    if (validTo.isValid() && validTo.m_time.toUTC() < now.toUTC()) {
        reason = QStringLiteral("Profile validity expired. validTo=%1").arg(validTo.m_time.toUTC().toString(Qt::ISODate));
        return false;
    }
    for (std::size_t i = 0; i < chargingSchedule.size(); ++i) {
        if (!ValidateSchedule(i, reason))
            return false;
    }
    if (chargingProfilePurpose == ChargingProfilePurposeEnum::Enum::ChargingStationMaxProfile
        && chargingProfileKind == ChargingProfileKindEnum::Enum::Relative) {
        reason = QStringLiteral("A relative ChargingStationMaxProfile violates req. K01.FR.38");
        return false;
    }
    return true;
}

bool ChargingProfile::ValidateSchedule(std::size_t index, QString& reason) const
{
    if (index >= chargingSchedule.size()) {
        reason = QStringLiteral("No such schedule");
        return false;
    }
    const ChargingSchedule& schedule = chargingSchedule[index];
    if (chargingProfileKind == ChargingProfileKindEnum::Enum::Absolute && !schedule.startSchedule.isValid()) {
        reason = QStringLiteral("An absolute schedule must have a startSchedule timestamp");
        return false;
    }
    if (schedule.chargingSchedulePeriod.empty()) {
        reason = QStringLiteral("Schedule without periodes");
        return false;
    }
    if (schedule.chargingSchedulePeriod.size() > kMaxPeriods) {
        reason = QStringLiteral("Schedule periodes count exceeds 1024");
        return false;
    }
    if (schedule.duration && *schedule.duration < 0) {
        reason = QStringLiteral("Schedule has a negative duration");
        return false;
    }
    if (chargingProfileKind == ChargingProfileKindEnum::Enum::Recurring) {
        if (!recurrencyKind) {
            reason = QStringLiteral("A recurring schedule must have a recurrency kind");
            return false;
        }
        const bool daily = *recurrencyKind == RecurrencyKindEnum::Enum::Daily;
        const bool weekly = *recurrencyKind == RecurrencyKindEnum::Enum::Weekly;
        if (!daily && !weekly) {
            reason = QStringLiteral("Recurring schedule has an invalid recurrency kind");
            return false;
        }
        if (schedule.duration && weekly && *schedule.duration > kOneWeek) {
            reason = QStringLiteral("A weekly recurring schedule has a duration, which exceeds one week");
            return false;
        }
        if (schedule.duration && daily && *schedule.duration > kOneDay) {
            reason = QStringLiteral("A daily recurring schedule has a duration, which exceeds one day");
            return false;
        }
    }
    for (std::size_t i = 0; i < schedule.chargingSchedulePeriod.size(); ++i) {
        const std::int32_t start = schedule.chargingSchedulePeriod[i].startPeriod;
        if (start < 0) {
            reason = QStringLiteral("A startPeriod of a schedule's periode must not by negative");
            return false;
        }
        if (i > 0 && start < schedule.chargingSchedulePeriod[i - 1].startPeriod) {
            reason = QStringLiteral("Invalid chronology of periodes in schedule violates req. K01.FR.35");
            return false;
        }
    }
    return true;
}

} // namespace type
} // namespace ocpp2
