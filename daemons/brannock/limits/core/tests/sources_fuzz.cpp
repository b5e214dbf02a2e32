// Texts of the session-cost and metering sources: meter energy and state texts, the energy
// manager's bill and tariff tiers, and the backend's raw web rules converted and priced.
//
// Input: 1 byte selecting the reader, 4 bytes of seconds, then the text.

#include "limits/core/TariffPrice.h"
#include "limits/core/WebTariffTable.h"
#include "limits/readers/MeterTexts.h"

#include "QtFuzzSupport.h"

#include <QByteArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    const uint8_t which = data[0];
    int32_t seconds = 0;
    std::memcpy(&seconds, data + 1, sizeof seconds);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 5), int(size - 5));
    const QString text = QString::fromUtf8(bytes);
    switch (which % 4) {
    case 0:
        V2G::energyFromMeterJson(text);
        V2G::meterStateFromJson(text);
        break;
    case 1: {
        bool isObject = false;
        tariff::costFromHemsBill(text, isObject);
        break;
    }
    case 2: {
        tariff::cTierTable tiers;
        tiers.readJson(QJsonDocument::fromJson(bytes).array());
        tiers.priceFor(uint32_t(seconds));
        break;
    }
    default: {
        // A fixed moment keeps runs repeatable.
        const QDateTime now(QDate(2026, 3, 10), QTime(10, 0), Qt::UTC);
        const QJsonArray table = webTableToJsonArray(now, QJsonDocument::fromJson(bytes).array(), (which >> 2) & 31,
                                                     seconds % 200000);
        webPriceForTime(table, seconds);
        webPriceForTime(QJsonDocument::fromJson(bytes).array(), seconds);
        break;
    }
    }
    return 0;
}
