// The texts outside parties hand the charge point: the card reader's tag text, and the data of
// a vendor request "de.ostra" with the EEBus service texts of the energy manager.

#include "types/nfc/TagText.h"
#include "requests/VendorTransfer.h"

#include <QJsonDocument>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);

    const chargepoint::TagRead tag = chargepoint::ReadTagText(text);
    if (tag.outcome == chargepoint::TagRead::Outcome::Token && !text.contains(QLatin1Char('{')) && tag.id != text)
        std::abort();

    ocpp2::OstraDataTransferStub::RequestPayload request;
    const bool complete = request.Deserialize(QJsonDocument::fromJson(bytes).object());
    if (request.type < -1 || request.type > 1 || (complete && request.ski.isEmpty()))
        std::abort();

    devicemodel::EEBusServiceInfo service = ocpp2::EEBusServiceFromJsonText(text);
    const QString ski = service.ski;
    // A service found in the list carries the ski it was looked up by.
    if (ocpp2::FindInServiceList(service, text) && service.ski != ski)
        std::abort();
    (void)service.toJson();
    return 0;
}
