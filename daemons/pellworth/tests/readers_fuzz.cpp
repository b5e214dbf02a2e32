// libFuzzer entry: any bytes as the OCPP connection settings the configuration controller
// sends. Nothing may crash; the result is always the nine-key record with an empty password,
// and no user information stays in the authority of its server URL.
#include "readers/cConfigControllerReader.h"

#include "stationtest/UrlAuthority.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QJsonObject stored =
        QJsonDocument::fromJson(cConfigControllerReader::removeOcppCredentials(text).toUtf8()).object();
    if (stored.size() != 9 || !stored.value(QLatin1String("Password")).toString().isEmpty())
        std::abort();
    // Only the bare "@" of a removed password may stay, at the authority's start.
    if (const auto authority = stationtest::urlAuthority(stored.value(QLatin1String("ServerUrl")).toString()))
        if (authority->indexOf(QLatin1Char('@'), 1) >= 0)
            std::abort();
    return 0;
}
