#include "messages/Payloads.h"

namespace ocpp {

QJsonObject RemoteStartTransaction_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("idTag"), idTag}};
    if (connectorId.set)
        object.insert(QStringLiteral("connectorId"), connectorId.value);
    const type::ChargingProfile& p = chargingProfile;
    if (p.chargingProfileId.set && p.stackLevel.set && p.chargingProfilePurpose >= 0 && p.chargingProfileKind >= 0
        && p.chargingSchedule.chargingRateUnit >= 0 && !p.chargingSchedule.chargingSchedulePeriod.isEmpty())
        object.insert(QStringLiteral("chargingProfile"), p.toJson());
    return object;
}

} // namespace ocpp
