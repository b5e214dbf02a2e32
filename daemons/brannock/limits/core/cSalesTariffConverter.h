#pragma once
// Tariff tables (JSON) become the SalesTariff entry list that the vehicle is offered, and the
// vehicle's charging profile is checked against the energy manager's power table. The list is
// linked records of the EXI codec that the session's SalesTariff points into, so the converter
// keeps them until the next read or its own end. Used from the vehicle session's thread only.

#include "smartcharge/SmartChargingTypes.h"

#include "norrow/ExiIso.h"

#include <QJsonArray>
#include <QString>

#include <cstdint>
#include <vector>

// One entry of the vehicle's charging profile, in the vehicle's order.
struct CarProfileEntry
{
    int maxNumberOfPhases = 3;
    double start = 0.0; // seconds from the profile start
    double maxPower = 0.0; // W
};

// A decimal number as an integer value and a power-of-ten exponent, and back.
void toValueAndScale(double x, int& value, int& scale);
double fromValueAndScale(std::int64_t value, int scale);

// Absolute prices become percentages of the table's highest absolute price (the vehicle takes
// relative prices only); rewrites the table in place.
void castAbsolutePriceToRelativePrice(QJsonArray& table);

class cSalesTariffConverter
{
public:
    cSalesTariffConverter() = default;
    ~cSalesTariffConverter();
    cSalesTariffConverter(const cSalesTariffConverter&) = delete;
    cSalesTariffConverter& operator=(const cSalesTariffConverter&) = delete;

    // Replaces the entry list; the table's absolute prices are rewritten as relative ones.
    // The result is that of the last element only (see the log for skipped parts).
    bool readTariffEntries(QJsonArray& table);
    // The first entry as seen from that moment of the charge, or null; moves the starts.
    Exi_ISO_SalesTariffEntryType* shiftTable(int chargeDuration);
    // The prices of the entry in force at that moment, compact JSON; empty on failure.
    QString shiftedTableToJson(int chargeDuration) const;
    // Whether the vehicle's profile keeps within the power table; appends the plan and fills
    // the schedule (unit W, periods without phases, duration to departure).
    bool evaluateConvertCarPowerPlan(const std::vector<CarProfileEntry>& carProfile, const QJsonArray& powerTable,
                                     QJsonArray& powerPlan, libsmartcharge::ChargingSchedule& schedule, int departure,
                                     int scheduleId) const;

    const Exi_ISO_SalesTariffEntryType* entries() const { return m_head; }

private:
    void freeEntries();
    Exi_ISO_SalesTariffEntryType* activeEntry(int chargeDuration) const;

    Exi_ISO_SalesTariffEntryType* m_head = nullptr;
};
