// The connection-settings reader and the CSMS URL rules on arbitrary text: no crash, a record
// read survives its own writer unchanged, and a server URL keeps its host but never user information.

#include "types/ocpp/OcppConnectionDetails.h"

#include "stationtest/UrlAuthority.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// The URL without its charge point id, as the rules cut it.
QString withoutLastSegment(QString text)
{
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const int slash = text.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : text.left(slash);
}

} // namespace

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
    // The server URL's authority keeps its host and loses its user information.
    const std::optional<QString> authority = stationtest::urlAuthority(fromUrl.ServerUrl);
    if (authority && authority->contains(QLatin1Char('@')))
        std::abort();
    const std::optional<QString> given = stationtest::urlAuthority(withoutLastSegment(text));
    if (given && !stationtest::authorityHost(*given).isEmpty() && (!authority || stationtest::authorityHost(*authority).isEmpty()))
        std::abort();
    (void)fromUrl.ToCsmsUrl();
    (void)fromUrl.SecurityProfile();
    return 0;
}
