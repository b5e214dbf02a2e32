#include "messages/Payloads.h"

namespace ocpp {

QJsonObject GetCompositeSchedule_Conf::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), type::EnumText(type::Enum::GetCompositeScheduleStatus, status)}};
    if (connectorId.set)
        object.insert(QStringLiteral("connectorId"), connectorId.value);
    if (scheduleStart.isValid())
        object.insert(QStringLiteral("scheduleStart"), type::DateTimeText(scheduleStart));
    if (chargingSchedule.chargingRateUnit >= 0 && !chargingSchedule.chargingSchedulePeriod.isEmpty())
        object.insert(QStringLiteral("chargingSchedule"), chargingSchedule.toJson());
    return object;
}

} // namespace ocpp
