// libFuzzer entry: any bytes as a stored "trustStore" text. Every object becomes an entry and
// updates it; a valid entry writes back to an object that reads as the same entry.
#include "ship/TrustStore.h"
#include "ship/cZezConversionFunctions.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), int(size)));
    if (!document.isArray())
        return 0;
    cZezConversionFunctions conversion;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        TrustStoreEntry entry(object);
        entry.updateEntry(object);
        (void)conversion.getSkiFromEntryId(entry.name());
        (void)conversion.getShipIdFromEntryId(entry.name());
        if (!entry.isValid())
            continue;
        const QJsonObject written = entry.serialize();
        if (TrustStoreEntry(written).serialize() != written)
            std::abort();
    }
    return 0;
}
