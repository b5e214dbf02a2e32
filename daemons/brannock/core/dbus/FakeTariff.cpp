#include "core/dbus/FakeTariff.h"

#include "jsonkeys/jsonkeys_Brannock.h"

#include <QJsonObject>

namespace fake_tariff {

QJsonArray scaleAbsoluteCosts(QJsonArray tariffTable)
{
    namespace entry = jsonkeys_Brannock::json_TariffTableEntry;
    namespace tier = entry::json_tierEntry;
    namespace value = tier::json_valueEntry;
    for (int e = 0; e < tariffTable.size(); ++e) {
        QJsonObject tableEntry = tariffTable.at(e).toObject();
        QJsonArray tiers = tableEntry.value(entry::jsonkey_tiers).toArray();
        for (int t = 0; t < tiers.size(); ++t) {
            QJsonObject tierEntry = tiers.at(t).toObject();
            QJsonArray values = tierEntry.value(tier::jsonkey_values).toArray();
            for (int v = 0; v < values.size(); ++v) {
                QJsonObject price = values.at(v).toObject();
                const QJsonValue type = price.value(value::jsonkey_type);
                if (!type.isString() || type.toString() != QLatin1String("absoluteCost"))
                    continue;
                price[value::jsonkey_valueScale] = price.value(value::jsonkey_valueScale).toInt(0) + 5;
                values[v] = price;
            }
            // Tiers that are no objects, or have no prices, stay as they were.
            if (tiers.at(t).isObject() && tierEntry.contains(tier::jsonkey_values)) {
                tierEntry[tier::jsonkey_values] = values;
                tiers[t] = tierEntry;
            }
        }
        // Entries that are no objects, or have no tiers, stay as they were.
        if (tariffTable.at(e).isObject() && tableEntry.contains(entry::jsonkey_tiers)) {
            tableEntry[entry::jsonkey_tiers] = tiers;
            tariffTable[e] = tableEntry;
        }
    }
    return tariffTable;
}

} // namespace fake_tariff
