// The connection-settings reader and the CSMS URL rules on arbitrary text: no crash, and a
// record read survives its own writer unchanged.

#include "types/ocpp/OcppConnectionDetails.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    using ocpp::data::OcppConnectionDetails;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const OcppConnectionDetails record = OcppConnectionDetails::FromString(text);
    if (OcppConnectionDetails::FromString(record.ToString()) != record)
        std::abort();
    const OcppConnectionDetails fromUrl = OcppConnectionDetails::FromCsmsUrl(text, size % 2 == 0, record);
    (void)fromUrl.ToCsmsUrl();
    (void)fromUrl.SecurityProfile();
    return 0;
}
