/*
 * Reads renewal periods from JSON, opens the co-processor's D-Bus interface and recognises
 * certificate signing requests by their PEM frame. The three functions share no state, though
 * links opened in one process use the same named bus connection.
 */
#include "ocpp/CertRenewal.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "station/runtime.h"

#include <QDBusConnection>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>
#include <limits>

namespace certrenewal {

namespace {

int daysOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    // 30 and 30.0 give 30, but 30.5 gives 0. The range is checked before the cast, because
    // converting a double that does not fit an int is undefined.
    if (std::floor(d) != d || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return int(d);
}

} // namespace

std::optional<RenewalPeriods> ParseRenewalPeriods(const QString& text)
{
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    RenewalPeriods periods;
    const struct
    {
        const char* key;
        int* field;
    } fields[] = {{"PEV2G", &periods.PEV2G}, {"OCPP", &periods.OCPP}, {"PUBV2G", &periods.PUBV2G}};
    for (const auto& f : fields) {
        const QString key = QLatin1String(f.key);
        // Separates an absent key from an unusable value: {"OCPP": "x"} sets OCPP to 0 and leaves
        // PEV2G at 30.
        if (object.contains(key))
            *f.field = daysOf(object.value(key));
    }
    return periods;
}

std::unique_ptr<iCanDbusInterface> OpenCoprocessorLink(int callTimeoutMs)
{
    // When a connection of this name exists already, Qt returns it and does not open a second one.
    QDBusConnection bus = QDBusConnection::connectToBus(station::qbusAddress(), QStringLiteral("/"));
    auto proxy = std::make_unique<iCanDbusInterface>(QStringLiteral("de.Velmora.RPMessage"),
                                                     QStringLiteral("/iCanController"), bus);
    proxy->setTimeout(callTimeoutMs);
    if (!proxy->isValid() || !bus.isConnected())
        return nullptr;
    return proxy;
}

bool IsSigningRequest(const QString& answer)
{
    // PEM text usually ends in a line break, which would defeat the endsWith test. The first and
    // last lines must carry the same label, with or without NEW.
    const QString text = answer.trimmed();
    return (text.startsWith(QLatin1String("-----BEGIN CERTIFICATE REQUEST-----"))
            && text.endsWith(QLatin1String("-----END CERTIFICATE REQUEST-----")))
           || (text.startsWith(QLatin1String("-----BEGIN NEW CERTIFICATE REQUEST-----"))
               && text.endsWith(QLatin1String("-----END NEW CERTIFICATE REQUEST-----")));
}

} // namespace certrenewal
