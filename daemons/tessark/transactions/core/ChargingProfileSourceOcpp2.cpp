/*
 * Turns profiles and clear requests from the CSMS into library records. A profile is first
 * validated against the injected clock, then its enums are mapped by number, its first schedule is
 * copied and the optional fields are added. A false return means the request can't be converted,
 * and the output may then be partly filled. Clear requests become a filter record in which an
 * absent stack level is -1. Both paths share one purpose mapping.
 */
#include "core/ChargingProfileSourceOcpp2.h"

#include "core/ChargingProfileChecks.h"

namespace {

using LibPurpose = libsmartcharge::ChargingProfilePurposeEnum;
using Purpose = ocpp2::type::ChargingProfilePurposeEnum;

// ChargingStationMaxProfile, TxDefaultProfile and TxProfile; the external constraints are the
// SECC daemon's own and never come from the CSMS.
bool purposeFromCsms(const Purpose& purpose, LibPurpose& out)
{
    if (purpose != Purpose::Enum::ChargingStationMaxProfile && purpose != Purpose::Enum::TxDefaultProfile
        && purpose != Purpose::Enum::TxProfile)
        return false;
    // The cast keeps the number, so both enums must give these three purposes the same values. A
    // refused purpose leaves out untouched.
    out = static_cast<LibPurpose>(purpose.number());
    return true;
}

// Copies the entry list level by level, from entry to consumption cost to cost; nothing else of
// the tariff is carried over.
libsmartcharge::SalesTariff tariffEntries(const ocpp2::type::SalesTariff& tariff)
{
    libsmartcharge::SalesTariff out;
    for (const auto& entry : tariff.salesTariffEntry) {
        libsmartcharge::SalesTariffEntry e;
        e.relativeTimeInterval.start = entry.relativeTimeInterval.start;
        e.relativeTimeInterval.duration = entry.relativeTimeInterval.duration;
        e.ePriceLevel = entry.ePriceLevel;
        for (const auto& consumption : entry.consumptionCost) {
            libsmartcharge::ConsumptionCost c;
            c.startValue = consumption.startValue;
            for (const auto& cost : consumption.cost) {
                libsmartcharge::Cost k;
                k.costKind = static_cast<libsmartcharge::CostKindEnum>(cost.costKind.number());
                k.amount = cost.amount;
                k.amountMultiplier = cost.amountMultiplier;
                c.cost.push_back(k);
            }
            e.consumptionCost.push_back(std::move(c));
        }
        out.salesTariffEntry.push_back(std::move(e));
    }
    return out;
}

} // namespace

// An empty std::function throws when called, so a missing clock is replaced here and
// ConvertProfile can call m_clock unchecked.
ChargingProfileSourceOcpp2::ChargingProfileSourceOcpp2(QObject* parent, Clock clock)
    : ChargingProfileSource(parent)
    , m_sourceNumber(seccprofiles::kCsoSource)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
}

// Optional fields are written only when the profile has them, so pass a fresh record: a reused one
// would keep, say, the validTo of an earlier profile.
bool ChargingProfileSourceOcpp2::ConvertProfile(const ocpp2::type::ChargingProfile& profile,
                                                libsmartcharge::ChargingProfile& out)
{
    QString reason;
    if (!profile.Validate(reason, m_clock())) {
        qInfo("[ChargingProfileSourceOcpp2] %s", qPrintable(reason));
        return false;
    }
    out.chargingSchedule.clear();
    out.chargingSchedule.emplace_back();
    libsmartcharge::ChargingSchedule& schedule = out.chargingSchedule.front();

    if (!libsmartcharge::IntToChargingProfileKindEnum(profile.chargingProfileKind.number(), out.chargingProfileKind))
        return false;
    if (!purposeFromCsms(profile.chargingProfilePurpose, out.chargingProfilePurpose))
        return false;
    if (profile.id < 0 || profile.stackLevel < 0)
        return false;
    out.id = profile.id;
    out.stackLevel = profile.stackLevel;

    // The SECC daemon runs one schedule per profile; it keeps the CSMS's id for the reports.
    const ocpp2::type::ChargingSchedule& first = profile.chargingSchedule.front();
    // Here only the success of the conversion counts: the assignment from toLibrary below replaces
    // the whole schedule, the unit included.
    if (!libsmartcharge::IntToChargingRateUnitEnum(first.chargingRateUnit.number(), schedule.chargingRateUnit))
        return false;
    schedule = ocpp2::profilecheck::toLibrary(first);
    for (auto& period : schedule.chargingSchedulePeriod)
        period.phaseToUse.reset();
    // Must follow the assignment from toLibrary, which would overwrite a tariff set earlier.
    if (first.salesTariff)
        schedule.salesTariff = tariffEntries(*first.salesTariff);
    if (schedule.chargingSchedulePeriod.empty())
        return false;

    if (profile.validFrom.isValid())
        out.validFrom = profile.validFrom.m_time;
    if (profile.validTo.isValid())
        out.validTo = profile.validTo.m_time;
    if (!profile.transactionId.isEmpty())
        out.transactionId = profile.transactionId;
    // Neither Daily nor Weekly: -1, no recurrency.
    if (profile.recurrencyKind)
        out.recurrencyKind = static_cast<libsmartcharge::RecurrencyKindEnum>(
            profile.recurrencyKind->isSet() ? profile.recurrencyKind->number() : -1);
    return true;
}

bool ChargingProfileSourceOcpp2::ConvertClearRequest(const ocpp2::message::ClearChargingProfileRequest& request,
                                                     libsmartcharge::ChargingProfile& filter)
{
    // A usable id decides alone and the criteria are not read. With id -1 and criteria of stack
    // level 2, the code goes on and filters by level 2; with neither id nor criteria the request
    // is refused.
    if (request.chargingProfileId) {
        filter.id = *request.chargingProfileId;
        if (filter.id >= 0)
            return true;
    }
    if (!request.chargingProfileCriteria)
        return false;
    const ocpp2::type::ClearChargingProfile& criteria = *request.chargingProfileCriteria;
    // An absent purpose and the external constraints both stay -1: any purpose.
    if (criteria.chargingProfilePurpose)
        purposeFromCsms(*criteria.chargingProfilePurpose, filter.chargingProfilePurpose);
    filter.stackLevel = criteria.stackLevel.value_or(-1);
    return true;
}

int ChargingProfileSourceOcpp2::GetSourceNumber() const
{
    return m_sourceNumber;
}

// Turns nothing away by itself; refusals come from ConvertProfile.
bool ChargingProfileSourceOcpp2::AcceptsProfile(const ocpp2::type::ChargingProfile&) const
{
    return true;
}
