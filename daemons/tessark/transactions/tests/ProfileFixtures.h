#pragma once
// Profiles for the profile-source tests: one valid base profile that each case bends, and the
// fixed time the checks run at.

#include "messages/SmartCharging.h"
#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>

namespace profiletest {

using namespace ocpp2::type;

inline QDateTime referenceNow()
{
    return QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), Qt::UTC);
}

// A profile in the SECC daemon's text form (the "$"-joined lists hold these).
inline QString libText(int id, int purpose = 2, int stackLevel = 1)
{
    libsmartcharge::ChargingProfile p;
    p.id = id;
    p.stackLevel = stackLevel;
    p.chargingProfileKind = libsmartcharge::ChargingProfileKindEnum::Absolute;
    p.chargingProfilePurpose = static_cast<libsmartcharge::ChargingProfilePurposeEnum>(purpose);
    p.validTo = referenceNow().addDays(1);
    p.transactionId = QStringLiteral("tx-%1").arg(id);
    libsmartcharge::ChargingSchedule s;
    s.chargingRateUnit = libsmartcharge::ChargingRateUnitEnum::W;
    s.startSchedule = referenceNow();
    s.duration = 3600;
    s.minChargingRate = 1200.0;
    libsmartcharge::ChargingSchedulePeriod period;
    period.startPeriod = 0;
    period.limit = 11000.0;
    period.numberPhases = 3;
    s.chargingSchedulePeriod.push_back(period);
    p.chargingSchedule.push_back(s);
    return p;
}

inline ChargingSchedulePeriod period(std::int32_t start, double limit = 16.0)
{
    ChargingSchedulePeriod p;
    p.startPeriod = start;
    p.limit = limit;
    return p;
}

inline ChargingSchedule schedule(std::vector<std::int32_t> starts = {0})
{
    ChargingSchedule s;
    s.id = 1;
    s.chargingRateUnit = ChargingRateUnitEnum::Enum::A;
    s.startSchedule = ocpp::type::DateTime(referenceNow().addSecs(-3600));
    for (std::int32_t start : starts)
        s.chargingSchedulePeriod.push_back(period(start));
    return s;
}

// An absolute TxDefaultProfile, id 7, stack level 1, valid for a day after the reference time.
inline ChargingProfile baseProfile()
{
    ChargingProfile p;
    p.id = 7;
    p.stackLevel = 1;
    p.chargingProfileKind = ChargingProfileKindEnum::Enum::Absolute;
    p.chargingProfilePurpose = ChargingProfilePurposeEnum::Enum::TxDefaultProfile;
    p.chargingSchedule.push_back(schedule());
    p.validTo = ocpp::type::DateTime(referenceNow().addDays(1));
    return p;
}

inline ChargingProfile recurring(ocpp2_enum_decl::RecurrencyKindEnum kind, std::int32_t duration)
{
    ChargingProfile p = baseProfile();
    p.chargingProfileKind = ChargingProfileKindEnum::Enum::Recurring;
    p.recurrencyKind = RecurrencyKindEnum(kind);
    p.chargingSchedule.front().duration = duration;
    return p;
}

} // namespace profiletest
