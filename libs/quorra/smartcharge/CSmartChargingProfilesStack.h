#pragma once
// The charging profiles of one EVSE, layered by stack level, and the composite schedule they
// give for a window: the highest stack level in force decides alone, the lowest limit within
// it wins. Limits are compared in watts whatever the unit of their schedule.

#include "smartcharge/SmartChargingTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <list>
#include <vector>

namespace libsmartcharge {

// The offsets as one text, each by CSmartChargingProfilesStack::secondsToString, joined by ", ".
QString getTimeOffsetsAsString(const std::list<int>& offsets);

class CSmartChargingProfilesStack
{
public:
    // One stack level and copies of its profiles, in the stack's order.
    struct CProfileLayer
    {
        std::int32_t stackLevel = 0;
        std::vector<ChargingProfile> profiles;

        void dump() const;
    };

    // One stretch of the composite schedule. The pointers point into the CLayersStack of one
    // evaluation and live as long as it.
    struct CSegment
    {
        double limit = 0.0; // watts
        std::int32_t offset = 0; // seconds from the composite schedule's start
        std::int32_t duration = -1; // seconds; -1 open-ended
        const ChargingSchedulePeriod* period = nullptr;
        const ChargingSchedule* schedule = nullptr;
        const ChargingProfile* profile = nullptr; // null: empty segment

        // Merges the next segment when it starts where this one ends and has the same
        // limit and phases.
        bool coalesce(const CSegment& next);
        void dump(const QDateTime& start) const;
    };

    // The layers, highest stack level first.
    class CLayersStack : public std::vector<CProfileLayer>
    {
    public:
        // Sorts the levels (descending, in place) and makes one empty layer per level.
        void CreateLayers(std::vector<int>& stackLevels);
        CProfileLayer* findLayer(int stackLevel);
        // Appends every offset from t0 at which a limit may change (unsorted, may repeat).
        void findBoundaries(const QDateTime& t0, int horizon, std::list<int>& offsets) const;
        // The winning limit at the moment; true when a profile is in force. Recurring
        // schedules of the layer copies get their recurrence length as duration.
        bool createSegment(const QDateTime& moment, int offset, CSegment& segment);

        // Watts carried by one ampere, for comparing limits of A schedules.
        double wattsPerAmpere = 1.0;
    };

    // A divisor of 0 is refused: the stack then computes no composite schedule.
    CSmartChargingProfilesStack(std::int32_t evseId, std::uint32_t unitDivisorA, std::uint32_t unitDivisorB);

    bool isValid() const { return m_unitDivisorA != 0 && m_unitDivisorB != 0; }

    // Replaces the profile set; schedules without a start keep the start of the same profile
    // and schedule id in the previous set, else validFrom (when not past) or now.
    void UpdateAndActivateProfiles(const std::vector<ChargingProfile>& profiles, const QDateTime& now);
    // Gives the held set its start times and takes the sales tariff afresh.
    void Activate(const QDateTime& now);
    bool containsActiveTxProfile() const;
    bool createLayersStack(CLayersStack& layers) const;
    // Appends the periods for [start, start + duration) to result, each limit capped at
    // upperBound (watts) and written in unit; false when nothing was written.
    bool CreateCompositeSchedule(const QDateTime& start, int duration, CompositeSchedule& result, double upperBound,
                                 ChargingRateUnitEnum unit) const;

    static double LimitToUpperBound(double limit, double bound);
    // Watts to the unit: A = value / unitDivisorB / unitDivisorA.
    double GetLimitForChargeRateUnit(const ChargingRateUnitEnum& unit, double value) const;
    static QString secondsToString(int seconds);

    std::int32_t evseId() const { return m_evseId; }
    const std::vector<ChargingProfile>& profiles() const { return m_profiles; }
    const SalesTariff& activeSalesTariff() const { return m_activeSalesTariff; }
    std::int32_t activeSalesTariffProfileId() const { return m_activeSalesTariffProfileId; }

private:
    void clearSalesTariff();
    bool salesTariffActive() const;
    void takeSalesTariff(const ChargingProfile& profile, const SalesTariff& tariff);

    std::int32_t m_evseId;
    std::vector<ChargingProfile> m_profiles;
    SalesTariff m_activeSalesTariff;
    std::int32_t m_activeSalesTariffProfileId = -1;
    std::uint32_t m_unitDivisorA;
    std::uint32_t m_unitDivisorB;
};

} // namespace libsmartcharge
