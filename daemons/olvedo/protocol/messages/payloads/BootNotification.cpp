#include "messages/Payloads.h"

namespace ocpp {

QJsonObject BootNotification_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("chargePointModel"), chargePointModel},
                       {QStringLiteral("chargePointVendor"), chargePointVendor}};
    const QPair<const char*, const QString*> optional[] = {
        {"chargeBoxSerialNumber", &chargeBoxSerialNumber}, {"chargePointSerialNumber", &chargePointSerialNumber},
        {"firmwareVersion", &firmwareVersion},             {"iccid", &iccid},
        {"imsi", &imsi},                                   {"meterSerialNumber", &meterSerialNumber},
        {"meterType", &meterType},                         {"availableWifiNetworks", &availableWifiNetworks}};
    for (const auto& field : optional) {
        if (!field.second->isEmpty())
            object.insert(QLatin1String(field.first), *field.second);
    }
    return object;
}

} // namespace ocpp
