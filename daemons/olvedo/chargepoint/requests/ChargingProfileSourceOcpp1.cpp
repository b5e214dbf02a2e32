/*
 * Turns the CSMS's OCPP 1.6 smart-charging messages into the library's records, and the SECC
 * daemon's composite schedule back into an OCPP 1.6 answer. Inbound, ConvertProfile maps the
 * enums, checks the id and stack level and hands the periods to scheduleOf; ConvertClearRequest
 * builds a filter in the same record type. Outbound, AskCompositeSchedule fetches a text that
 * CompositeScheduleAnswer parses and rounds. The value -1 stands for an open criterion in a
 * filter, so a profile may not use it as id or stack level.
 */
#include "requests/ChargingProfileSourceOcpp1.h"

#include "smartcharge/SeccProfileLink.h"

#include <cmath>

namespace {

using LibPurpose = libsmartcharge::ChargingProfilePurposeEnum;

constexpr int kScheduleRejected = 1;
constexpr int kScheduleAccepted = 0;
constexpr int kScheduleInW = 0;
constexpr int kScheduleInA = 1;

// ChargePointMaxProfile, TxDefaultProfile and TxProfile, as the text table numbers them.
bool purposeOf(int purpose, LibPurpose& out)
{
    // Mapped case by case, so the two numberings may differ. An unknown number leaves out
    // untouched, and the caller decides what that means: ConvertProfile fails, ConvertClearRequest
    // takes it as an open criterion.
    switch (purpose) {
    case 0: out = LibPurpose::ChargingStationMaxProfile; return true;
    case 1: out = LibPurpose::TxDefaultProfile; return true;
    case 2: out = LibPurpose::TxProfile; return true;
    default: return false;
    }
}

// Periods are appended, so out must come in without any. An unknown unit returns before the first
// period is copied.
bool scheduleOf(const ocpp::type::ChargingSchedule& in, libsmartcharge::ChargingSchedule& out)
{
    if (in.duration.set)
        out.duration = in.duration.value;
    if (in.minChargingRate.set)
        out.minChargingRate = in.minChargingRate.value;
    if (in.startSchedule.isValid())
        out.startSchedule = in.startSchedule.m_time;
    // W and A keep their numbers in the library.
    if (!libsmartcharge::IntToChargingRateUnitEnum(in.chargingRateUnit, out.chargingRateUnit))
        return false;
    for (const ocpp::type::ChargingSchedulePeriod& period : in.chargingSchedulePeriod) {
        libsmartcharge::ChargingSchedulePeriod p;
        // A period without a limit becomes 0.0 and one without a start begins at 0, while a
        // missing phase count stays unset in the record.
        p.limit = period.limit.set ? period.limit.value : 0.0;
        p.startPeriod = period.startPeriod.set ? period.startPeriod.value : 0;
        if (period.numberPhases.set)
            p.numberPhases = period.numberPhases.value;
        out.chargingSchedulePeriod.push_back(p);
    }
    return true;
}

// The OCPP 1.6 schema takes limits in steps of 0.1; the SECC daemon's are not rounded.
double tenths(double limit)
{
    // std::round goes to the nearest whole tenth: 15.96 becomes 159.6, then 160, then 16.0.
    return std::round(limit * 10.0) / 10.0;
}

} // namespace

ChargingProfileSourceOcpp1::ChargingProfileSourceOcpp1()
    : ChargingProfileSource(nullptr)
    , m_sourceId(seccprofiles::kCsoOcpp16Source)
{
}

bool ChargingProfileSourceOcpp1::ConvertProfile(const ocpp::type::ChargingProfile& profile,
                                                libsmartcharge::ChargingProfile& out)
{
    const auto converted = [&] {
        // A reused out may still hold a schedule. OCPP 1.6 gives a profile exactly one, so the
        // list is rebuilt with a single entry; the reference stays valid because nothing is added
        // after it.
        out.chargingSchedule.clear();
        out.chargingSchedule.emplace_back();
        libsmartcharge::ChargingSchedule& schedule = out.chargingSchedule.front();
        schedule.id = 0;
        if (!libsmartcharge::IntToChargingProfileKindEnum(profile.chargingProfileKind, out.chargingProfileKind))
            return false;
        if (!purposeOf(profile.chargingProfilePurpose, out.chargingProfilePurpose))
            return false;
        if (!profile.stackLevel.set || profile.stackLevel.value == -1)
            return false;
        out.stackLevel = profile.stackLevel.value;
        if (!profile.chargingProfileId.set || profile.chargingProfileId.value == -1)
            return false;
        out.id = profile.chargingProfileId.value;
        return scheduleOf(profile.chargingSchedule, schedule);
    }();
    // These optional fields are copied even when the conversion above failed, so out can be partly
    // filled and the return value has to be checked before it is used.
    if (profile.validFrom.isValid())
        out.validFrom = profile.validFrom.m_time;
    if (profile.validTo.isValid())
        out.validTo = profile.validTo.m_time;
    if (profile.transactionId.set)
        out.transactionId = QString::number(profile.transactionId.value);
    if (profile.recurrencyKind == 0 || profile.recurrencyKind == 1)
        out.recurrencyKind = static_cast<libsmartcharge::RecurrencyKindEnum>(profile.recurrencyKind);
    return converted;
}

bool ChargingProfileSourceOcpp1::ConvertClearRequest(const ocpp::ClearChargingProfile_Req& request,
                                                     libsmartcharge::ChargingProfile& filter)
{
    // A request with just stack level 2 gives id -1, purpose -1 and stackLevel 2.
    filter.id = request.id.set ? request.id.value : -1;
    if (!purposeOf(request.chargingProfilePurpose, filter.chargingProfilePurpose))
        filter.chargingProfilePurpose = static_cast<LibPurpose>(-1);
    filter.stackLevel = request.stackLevel.set ? request.stackLevel.value : -1;
    return true;
}

namespace ocpp16profiles {

bool IsComplete(const ocpp::type::ChargingProfile& profile)
{
    // Negative enum numbers count as absent. There is no upper bound here: purpose 3 passes this
    // check and is refused later by purposeOf.
    return profile.chargingProfileId.set && profile.stackLevel.set && profile.chargingProfilePurpose >= 0
           && profile.chargingProfileKind >= 0 && profile.chargingSchedule.chargingRateUnit >= 0
           && !profile.chargingSchedule.chargingSchedulePeriod.isEmpty();
}

ocpp::GetCompositeSchedule_Conf CompositeScheduleAnswer(const ocpp::GetCompositeSchedule_Req& request,
                                                        const QString& text)
{
    ocpp::GetCompositeSchedule_Conf answer;
    // Set first, so that each early return below carries a rejection without a schedule.
    answer.status = kScheduleRejected;
    if (!request.connectorId.set || !request.duration.set || text.isEmpty())
        return answer;
    bool ok = false;
    const libsmartcharge::CompositeSchedule composite(text, &ok);
    if (!ok)
        return answer;
    // The answer names the connector asked for; the SECC numbers its schedule by its own EVSE.
    answer.connectorId = request.connectorId;
    answer.scheduleStart = ocpp::type::DateTime(composite.scheduleStart.toUTC());
    ocpp::type::ChargingSchedule& schedule = answer.chargingSchedule;
    schedule.startSchedule = answer.scheduleStart;
    schedule.duration = request.duration;
    // Without a requested unit the answer is in A, which matches AskCompositeSchedule: it asks for
    // W only when the request says so.
    schedule.chargingRateUnit = request.chargingRateUnit >= 0 ? request.chargingRateUnit : kScheduleInA;
    for (const libsmartcharge::ChargingSchedulePeriod& period : composite.chargingSchedulePeriod) {
        ocpp::type::ChargingSchedulePeriod p;
        p.startPeriod = ocpp::type::OptionalInt::of(period.startPeriod);
        p.limit = ocpp::type::OptionalDouble::of(tenths(period.limit));
        // A composite period without a phase count leaves it to the vehicle's default.
        if (period.numberPhases)
            p.numberPhases = ocpp::type::OptionalInt::of(*period.numberPhases);
        schedule.chargingSchedulePeriod.append(p);
    }
    answer.status = kScheduleAccepted;
    return answer;
}

ocpp::GetCompositeSchedule_Conf AskCompositeSchedule(SccDbusInterface* secc,
                                                     const ocpp::GetCompositeSchedule_Req& request)
{
    QString text;
    if (secc) {
        // A missing duration is sent as 0, but the answer is then Rejected whatever text comes
        // back. Without a SECC interface the text stays empty, which is rejected too.
        text = seccprofiles::compositeSchedule(*secc, request.duration.set ? request.duration.value : 0,
                                               request.chargingRateUnit == kScheduleInW);
    }
    return CompositeScheduleAnswer(request, text);
}

} // namespace ocpp16profiles
