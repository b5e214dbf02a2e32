#include "smartcharge/CSmartChargingProfilesStack.h"

#include <QDebug>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace libsmartcharge {

namespace {

constexpr qint64 kNoEnd = std::numeric_limits<std::int32_t>::max();
constexpr double kLimitTolerance = 1e-7;
constexpr std::int32_t kDefaultPhases = 3;
constexpr std::int32_t kDefaultPhaseToUse = -1;

const auto kTxProfile = ChargingProfilePurposeEnum::TxProfile;
const auto kTxDefaultProfile = ChargingProfilePurposeEnum::TxDefaultProfile;

// Offsets are worked out in 64 bits and kept in the 32-bit range: a date decades ahead
// must not wrap into the past.
int clamp32(qint64 value)
{
    return static_cast<int>(std::clamp<qint64>(value, std::numeric_limits<std::int32_t>::min(), kNoEnd));
}

qint64 secondsBetween(const QDateTime& from, const QDateTime& to)
{
    return from.secsTo(to);
}

bool hasEntries(const SalesTariff& tariff)
{
    return !tariff.salesTariffEntry.empty();
}

// The first schedule's tariff with at least one entry, or null.
const SalesTariff* firstTariff(const ChargingProfile& profile)
{
    for (const ChargingSchedule& schedule : profile.chargingSchedule) {
        if (schedule.salesTariff && hasEntries(*schedule.salesTariff))
            return &*schedule.salesTariff;
    }
    return nullptr;
}

QDateTime startFor(const ChargingProfile& profile, const QDateTime& now)
{
    return (profile.validFrom.isValid() && profile.validFrom >= now) ? profile.validFrom : now;
}

double toWatts(const ChargingSchedule& schedule, double limit, double wattsPerAmpere)
{
    return schedule.chargingRateUnit == ChargingRateUnitEnum::A ? limit * wattsPerAmpere : limit;
}

QString textDate(const QDateTime& dateTime)
{
    return dateTime.toString(Qt::TextDate);
}

} // namespace

QString getTimeOffsetsAsString(const std::list<int>& offsets)
{
    QStringList texts;
    for (int offset : offsets)
        texts << CSmartChargingProfilesStack::secondsToString(offset);
    return texts.join(QStringLiteral(", "));
}

CSmartChargingProfilesStack::CSmartChargingProfilesStack(std::int32_t evseId, std::uint32_t unitDivisorA,
                                                         std::uint32_t unitDivisorB)
    : m_evseId(evseId)
    , m_unitDivisorA(unitDivisorA)
    , m_unitDivisorB(unitDivisorB)
{
    if (!isValid())
        qWarning("[SmartChargingProfilesStack] Unit divisors %u and %u refused: both must be above 0", unitDivisorA,
                 unitDivisorB);
}

void CSmartChargingProfilesStack::clearSalesTariff()
{
    m_activeSalesTariff = SalesTariff();
    m_activeSalesTariffProfileId = -1;
}

bool CSmartChargingProfilesStack::salesTariffActive() const
{
    return m_activeSalesTariffProfileId >= 0 && hasEntries(m_activeSalesTariff);
}

void CSmartChargingProfilesStack::takeSalesTariff(const ChargingProfile& profile, const SalesTariff& tariff)
{
    m_activeSalesTariff = tariff;
    m_activeSalesTariffProfileId = profile.id;
}

void CSmartChargingProfilesStack::UpdateAndActivateProfiles(const std::vector<ChargingProfile>& profiles,
                                                            const QDateTime& now)
{
    if (!now.isValid())
        return;
    const std::vector<ChargingProfile> previous = std::exchange(m_profiles, profiles);

    // The tariff follows its profile while it stays a transaction profile with a tariff.
    if (salesTariffActive()) {
        const auto holder = std::find_if(m_profiles.begin(), m_profiles.end(), [&](const ChargingProfile& p) {
            return p.id == m_activeSalesTariffProfileId;
        });
        const SalesTariff* tariff =
            (holder != m_profiles.end() && holder->chargingProfilePurpose == kTxProfile) ? firstTariff(*holder) : nullptr;
        if (tariff)
            takeSalesTariff(*holder, *tariff);
        else
            clearSalesTariff();
    }

    for (ChargingProfile& profile : m_profiles) {
        const auto before = std::find_if(previous.begin(), previous.end(),
                                         [&](const ChargingProfile& p) { return p.id == profile.id; });
        // A transaction profile new to the set brings its tariff; the last one wins.
        if (profile.chargingProfilePurpose == kTxProfile && !(before != previous.end() && salesTariffActive())) {
            if (const SalesTariff* tariff = firstTariff(profile))
                takeSalesTariff(profile, *tariff);
        }
        for (ChargingSchedule& schedule : profile.chargingSchedule) {
            if (schedule.startSchedule.isValid())
                continue;
            if (before != previous.end()) {
                const auto same = std::find_if(before->chargingSchedule.begin(), before->chargingSchedule.end(),
                                               [&](const ChargingSchedule& s) { return s.id == schedule.id; });
                if (same != before->chargingSchedule.end())
                    schedule.startSchedule = same->startSchedule;
            }
            if (!schedule.startSchedule.isValid())
                schedule.startSchedule = startFor(profile, now);
        }
    }
}

void CSmartChargingProfilesStack::Activate(const QDateTime& now)
{
    if (!now.isValid())
        return;
    clearSalesTariff();
    for (ChargingProfile& profile : m_profiles) {
        for (ChargingSchedule& schedule : profile.chargingSchedule) {
            if (!schedule.startSchedule.isValid())
                schedule.startSchedule = startFor(profile, now);
            // Here the first transaction profile with a tariff wins.
            if (profile.chargingProfilePurpose == kTxProfile && !hasEntries(m_activeSalesTariff) && schedule.salesTariff
                && hasEntries(*schedule.salesTariff))
                takeSalesTariff(profile, *schedule.salesTariff);
        }
    }
}

bool CSmartChargingProfilesStack::containsActiveTxProfile() const
{
    return std::any_of(m_profiles.begin(), m_profiles.end(),
                       [](const ChargingProfile& p) { return p.chargingProfilePurpose == kTxProfile; });
}

bool CSmartChargingProfilesStack::createLayersStack(CLayersStack& layers) const
{
    // While a transaction profile is held, default transaction profiles found no level.
    const bool txHeld = containsActiveTxProfile();
    layers.clear();
    std::vector<int> levels;
    for (const ChargingProfile& profile : m_profiles) {
        if (!(txHeld && profile.chargingProfilePurpose == kTxDefaultProfile))
            levels.push_back(profile.stackLevel);
    }
    if (levels.empty())
        return false;
    layers.CreateLayers(levels);
    layers.wattsPerAmpere = static_cast<double>(m_unitDivisorA) * static_cast<double>(m_unitDivisorB);
    for (const ChargingProfile& profile : m_profiles) {
        if (CProfileLayer* layer = layers.findLayer(profile.stackLevel))
            layer->profiles.push_back(profile);
    }
    return !layers.empty();
}

void CSmartChargingProfilesStack::CLayersStack::CreateLayers(std::vector<int>& stackLevels)
{
    clear();
    std::sort(stackLevels.begin(), stackLevels.end(), std::greater<int>());
    for (int level : stackLevels) {
        if (empty() || back().stackLevel != level)
            push_back(CProfileLayer{level, {}});
    }
}

CSmartChargingProfilesStack::CProfileLayer* CSmartChargingProfilesStack::CLayersStack::findLayer(int stackLevel)
{
    for (CProfileLayer& layer : *this) {
        if (layer.stackLevel == stackLevel)
            return &layer;
        if (layer.stackLevel < stackLevel)
            return nullptr;
    }
    return nullptr;
}

void CSmartChargingProfilesStack::CLayersStack::findBoundaries(const QDateTime& t0, int horizonArgument,
                                                               std::list<int>& offsets) const
{
    const qint64 horizon = std::max(horizonArgument, 0);
    const auto append = [&](qint64 offset) { offsets.push_back(clamp32(offset)); };
    for (const CProfileLayer& layer : *this) {
        for (const ChargingProfile& profile : layer.profiles) {
            qint64 lower = 0;
            if (profile.validFrom.isValid()) {
                const qint64 d = secondsBetween(t0, profile.validFrom);
                if (d > 0) {
                    append(d);
                    lower = d;
                }
            }
            qint64 upper = kNoEnd; // also for a validTo beyond the 32-bit range
            if (profile.validTo.isValid()) {
                const qint64 u = secondsBetween(t0, profile.validTo);
                if (u < kNoEnd) {
                    upper = u;
                    if (upper > 0)
                        append(upper + 1);
                }
            }
            const auto appendPeriods = [&](const ChargingSchedule& schedule, qint64 origin) {
                for (const ChargingSchedulePeriod& period : schedule.chargingSchedulePeriod) {
                    const qint64 value = origin + period.startPeriod;
                    if (lower <= value && value <= upper)
                        append(value);
                }
            };

            if (profile.chargingProfileKind == ChargingProfileKindEnum::Recurring) {
                if (profile.recurrencyKind != RecurrencyKindEnum::Daily && profile.recurrencyKind != RecurrencyKindEnum::Weekly)
                    continue;
                const qint64 r = profile.recurrencyKind == RecurrencyKindEnum::Weekly ? kWeeklyRecurrence : kDailyRecurrence;
                for (const ChargingSchedule& schedule : profile.chargingSchedule) {
                    if (!schedule.startSchedule.isValid()) {
                        qWarning("Invalid startSchedule timestamp inside recurring profile id %d, schedule id %d. Must be "
                                 "preset to the start of charging.",
                                 profile.id, schedule.id);
                        continue;
                    }
                    const qint64 s = secondsBetween(t0, schedule.startSchedule);
                    // From the instance running at t0: its later periods change the limit
                    // too (offsets up to 0 are dropped by the caller).
                    qint64 o = s >= 0 ? s : s + (-s / r) * r;
                    if (o >= horizon) {
                        append(o);
                        continue;
                    }
                    for (;;) {
                        appendPeriods(schedule, o);
                        // An instance shorter than the recurrence ends before the next begins.
                        if (schedule.duration && *schedule.duration >= 0 && *schedule.duration < r)
                            append(o + *schedule.duration);
                        // Every instance counts up to the horizon: the duration limits each
                        // instance (as the evaluation reads it), not the whole recurrence.
                        o += r;
                        if (o >= horizon)
                            break;
                    }
                    append(o);
                }
            } else if (profile.chargingProfileKind == ChargingProfileKindEnum::Absolute
                       || profile.chargingProfileKind == ChargingProfileKindEnum::Relative) {
                const char* kind = profile.chargingProfileKind == ChargingProfileKindEnum::Absolute ? "absolute" : "relative";
                for (const ChargingSchedule& schedule : profile.chargingSchedule) {
                    if (!schedule.startSchedule.isValid()) {
                        qWarning("Invalid startSchedule timestamp inside %s profile id %d, schedule id %d. Must be preset "
                                 "to the start of charging!",
                                 kind, profile.id, schedule.id);
                        continue;
                    }
                    const qint64 s = secondsBetween(t0, schedule.startSchedule);
                    appendPeriods(schedule, s);
                    if (schedule.duration)
                        append(s + *schedule.duration);
                }
            }
        }
    }
}

bool CSmartChargingProfilesStack::CLayersStack::createSegment(const QDateTime& moment, int offset, CSegment& segment)
{
    segment.profile = nullptr;
    for (CProfileLayer& layer : *this) {
        segment.profile = nullptr;
        bool haveWinner = false;
        for (ChargingProfile& profile : layer.profiles) {
            if (profile.chargingSchedule.empty())
                continue;
            // The layer's own copy: a recurring schedule gets its recurrence length below.
            ChargingSchedule& schedule = profile.chargingSchedule.front();
            if ((profile.validFrom.isValid() && moment < profile.validFrom)
                || (profile.validTo.isValid() && profile.validTo < moment))
                continue;
            if (!schedule.startSchedule.isValid() || schedule.startSchedule > moment)
                continue;
            qint64 elapsed = secondsBetween(schedule.startSchedule, moment);
            if (profile.chargingProfileKind == ChargingProfileKindEnum::Recurring) {
                const qint64 r = profile.recurrencyKind == RecurrencyKindEnum::Weekly ? kWeeklyRecurrence : kDailyRecurrence;
                elapsed %= r;
                if (!schedule.duration || *schedule.duration > r)
                    schedule.duration = static_cast<std::int32_t>(r);
                if (*schedule.duration <= elapsed)
                    continue;
            } else if (schedule.duration && *schedule.duration <= elapsed) {
                continue;
            }
            const std::vector<ChargingSchedulePeriod>& periods = schedule.chargingSchedulePeriod;
            if (periods.empty() || periods.front().startPeriod > elapsed)
                continue;
            std::size_t active = 0;
            for (std::size_t i = 0; i < periods.size(); ++i) {
                if (periods[i].startPeriod <= elapsed)
                    active = i;
            }
            const double limit = toWatts(schedule, periods[active].limit, wattsPerAmpere);
            if (haveWinner && !(limit < segment.limit))
                continue; // a tie keeps the earlier profile
            haveWinner = true;
            segment.limit = limit;
            segment.offset = offset;
            segment.period = &periods[active];
            segment.schedule = &schedule;
            segment.profile = &profile;
            if (active + 1 < periods.size()) {
                qint64 end = periods[active + 1].startPeriod;
                if (schedule.duration)
                    end = std::min<qint64>(end, *schedule.duration);
                segment.duration = clamp32(end - elapsed);
            } else {
                segment.duration = schedule.duration ? clamp32(*schedule.duration - elapsed) : -1;
            }
        }
        if (haveWinner)
            return true;
    }
    return false;
}

bool CSmartChargingProfilesStack::CSegment::coalesce(const CSegment& next)
{
    if (static_cast<qint64>(offset) + duration != next.offset)
        return false;
    if (!period || !next.period)
        return false;
    if (period != next.period) {
        if (period->numberPhases.value_or(kDefaultPhases) != next.period->numberPhases.value_or(kDefaultPhases)
            || period->phaseToUse.value_or(kDefaultPhaseToUse) != next.period->phaseToUse.value_or(kDefaultPhaseToUse)
            || !(std::fabs(limit - next.limit) < kLimitTolerance))
            return false;
    }
    // An open-ended next segment leaves the merged one open-ended.
    duration = next.duration < 0 ? -1 : clamp32(static_cast<qint64>(duration) + next.duration);
    return true;
}

bool CSmartChargingProfilesStack::CreateCompositeSchedule(const QDateTime& start, int durationArgument,
                                                          CompositeSchedule& result, double upperBound,
                                                          ChargingRateUnitEnum unit) const
{
    if (!isValid())
        return false;
    CLayersStack layers;
    if (!createLayersStack(layers))
        return false;
    const int horizon = std::max(durationArgument, 0);

    std::list<int> boundaries;
    layers.findBoundaries(start, horizon, boundaries);
    boundaries.sort();
    boundaries.unique();
    boundaries.remove_if([](int b) { return b <= 0; });

    std::vector<CSegment> segments;
    CSegment segment;
    if (layers.createSegment(start, 0, segment))
        segments.push_back(segment);
    for (int boundary : boundaries) {
        CSegment next;
        if (layers.createSegment(start.addSecs(boundary), boundary, next))
            segments.push_back(next);
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const CSegment& a, const CSegment& b) { return a.offset < b.offset; });

    // A segment runs at most up to the next one; an open end closes there too.
    for (std::size_t i = 0; i + 1 < segments.size(); ++i) {
        CSegment& s = segments[i];
        const int nextOffset = segments[i + 1].offset;
        if (s.duration < 0 || static_cast<qint64>(s.offset) + s.duration >= nextOffset)
            s.duration = nextOffset - s.offset;
    }
    std::vector<CSegment> merged;
    merged.reserve(segments.size());
    for (const CSegment& s : segments) {
        if (merged.empty() || !merged.back().coalesce(s))
            merged.push_back(s);
    }

    result.chargingRateUnit = unit;
    result.evseId = m_evseId;
    result.scheduleStart = start;
    result.duration = horizon;
    for (const CSegment& s : merged) {
        if (!s.profile || s.offset >= horizon)
            continue;
        ChargingSchedulePeriod period;
        period.limit = GetLimitForChargeRateUnit(unit, LimitToUpperBound(s.limit, upperBound));
        period.startPeriod = s.offset;
        period.numberPhases = s.period->numberPhases;
        period.phaseToUse = s.period->phaseToUse;
        result.chargingSchedulePeriod.push_back(period);
    }
    return !result.chargingSchedulePeriod.empty();
}

double CSmartChargingProfilesStack::LimitToUpperBound(double limit, double bound)
{
    return bound < limit ? bound : limit;
}

double CSmartChargingProfilesStack::GetLimitForChargeRateUnit(const ChargingRateUnitEnum& unit, double value) const
{
    if (unit == ChargingRateUnitEnum::A)
        return value / static_cast<double>(m_unitDivisorB) / static_cast<double>(m_unitDivisorA);
    return value;
}

QString CSmartChargingProfilesStack::secondsToString(int seconds)
{
    if (seconds == 0)
        return QStringLiteral("0s");
    const qint64 a = std::llabs(static_cast<qint64>(seconds));
    const char* sign = seconds < 0 ? "-" : "";
    const qint64 days = a / 86400;
    const qint64 hours = a % 86400 / 3600;
    const qint64 minutes = a % 3600 / 60;
    const qint64 rest = a % 60;
    if (a >= 86400)
        return QString::asprintf("%s(%lldd %lldh %lldm %llds)", sign, days, hours, minutes, rest);
    if (a >= 3600)
        return QString::asprintf("%s(%lldh %lldm %llds)", sign, hours, minutes, rest);
    if (a >= 60)
        return QString::asprintf("%s(%lldm %llds)", sign, minutes, rest);
    return QString::asprintf("%s%llds", sign, a);
}

void CSmartChargingProfilesStack::CSegment::dump(const QDateTime& start) const
{
    qInfo("[Profile %d, Schedule %d] segment at offset=%d %s, duration = %d %s, limit=%0.2f, {%s}",
          profile ? profile->id : -1, schedule ? schedule->id : -1, offset, qUtf8Printable(secondsToString(offset)),
          duration, qUtf8Printable(secondsToString(duration)), limit, qUtf8Printable(textDate(start.addSecs(offset))));
}

void CSmartChargingProfilesStack::CProfileLayer::dump() const
{
    if (profiles.empty())
        return;
    qInfo("Stack level %d", stackLevel);
    for (const ChargingProfile& profile : profiles) {
        QString validity;
        if (profile.validFrom.isValid() && profile.validTo.isValid())
            validity = QStringLiteral("valid between %1 and %2").arg(textDate(profile.validFrom), textDate(profile.validTo));
        else if (profile.validFrom.isValid())
            validity = QStringLiteral("valid from %1 onward").arg(textDate(profile.validFrom));
        else if (profile.validTo.isValid())
            validity = QStringLiteral("valid until %1").arg(textDate(profile.validTo));
        else
            validity = QStringLiteral("always valid");
        qInfo(" ::Profile %d (%zu schedules), %s", profile.id, profile.chargingSchedule.size(), qUtf8Printable(validity));
        for (const ChargingSchedule& schedule : profile.chargingSchedule) {
            if (schedule.duration)
                qInfo("   # schedule %d, starts %s, ends %s, duration %ds %s", schedule.id,
                      qUtf8Printable(textDate(schedule.startSchedule)),
                      qUtf8Printable(textDate(schedule.startSchedule.addSecs(*schedule.duration))), *schedule.duration,
                      qUtf8Printable(secondsToString(*schedule.duration)));
            else
                qInfo("   # schedule %d, starts %s, open-ended", schedule.id, qUtf8Printable(textDate(schedule.startSchedule)));
        }
    }
}

} // namespace libsmartcharge
