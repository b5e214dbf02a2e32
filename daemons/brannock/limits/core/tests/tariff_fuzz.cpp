// Tariff tables, power tables and the vehicle's charging profile into the converter: the entry
// list read, shifted and priced, every record walked, and the profile checked.
//
// Input: 4 bytes of charge duration, 4 bytes of departure, then lines: the tariff table, the
// power table and the car profile as a JSON array of [phases, start, power].

#include "limits/core/cSalesTariffConverter.h"

#include "QtFuzzSupport.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QList>

#include <cstdint>
#include <cstring>

namespace {

// Touches every record so that the sanitizers see a freed or dangling one.
std::uint64_t walk(const Exi_ISO_SalesTariffEntryType* entry)
{
    std::uint64_t sum = 0;
    for (; entry != nullptr; entry = entry->NextSalesTariffEntryPtr) {
        const auto* time = static_cast<const Exi_ISO_RelativeTimeIntervalType*>(entry->TimeInterval);
        sum += time->start + time->duration;
        for (const auto* c = entry->ConsumptionCost; c != nullptr; c = c->NextConsumptionCostPtr) {
            sum += std::uint64_t(c->startValue->Value) + std::uint64_t(c->startValue->Multiplier);
            for (const auto* cost = c->Cost; cost != nullptr; cost = cost->NextCostPtr)
                sum += cost->amount + std::uint64_t(cost->amountMultiplier) + cost->costKind;
        }
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    int32_t duration = 0;
    int32_t departure = 0;
    std::memcpy(&duration, data, sizeof duration);
    std::memcpy(&departure, data + 4, sizeof departure);
    const QList<QByteArray> lines = QByteArray(reinterpret_cast<const char*>(data + 8), int(size - 8)).split('\n');

    QJsonArray table = QJsonDocument::fromJson(lines.value(0)).array();
    cSalesTariffConverter converter;
    converter.readTariffEntries(table);
    walk(converter.entries());
    converter.shiftedTableToJson(duration);
    walk(converter.shiftTable(duration));
    converter.shiftedTableToJson(duration / 2);
    // A second read frees the first list.
    converter.readTariffEntries(table);
    walk(converter.shiftTable(0));

    std::vector<CarProfileEntry> car;
    for (const QJsonValue& item : QJsonDocument::fromJson(lines.value(2)).array()) {
        const QJsonArray e = item.toArray();
        car.push_back({e.at(0).toInt(), e.at(1).toDouble(), e.at(2).toDouble()});
        int value = 0;
        int scale = 0;
        toValueAndScale(e.at(2).toDouble(), value, scale);
        fromValueAndScale(value, scale);
    }
    QJsonArray plan;
    libsmartcharge::ChargingSchedule schedule;
    converter.evaluateConvertCarPowerPlan(car, QJsonDocument::fromJson(lines.value(1)).array(), plan, schedule,
                                          departure, 1);
    return 0;
}
