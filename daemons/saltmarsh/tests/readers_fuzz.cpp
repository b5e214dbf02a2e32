// The peers' texts the readers take over any bytes: meter, identification, use case,
// connected device, device name, authorization and imported energy.

#include "store/ReaderTexts.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    (void)readertexts::meterEnergyKWh(text);
    (void)readertexts::externalMetering(text);
    (void)readertexts::evChargingUseCase(text);
    (void)readertexts::hemsAvailable(text);
    (void)readertexts::emsDeviceName(text);
    (void)readertexts::authRecord(text);
    (void)readertexts::importedEnergy(text);
    return 0;
}
