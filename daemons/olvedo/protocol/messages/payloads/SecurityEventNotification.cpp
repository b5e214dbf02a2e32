#include "messages/Payloads.h"

namespace ocpp {

QJsonObject SecurityEventNotification_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("timestamp"), type::DateTimeText(timestamp)}, {QStringLiteral("type"), type}};
    if (!techInfo.isEmpty())
        object.insert(QStringLiteral("techInfo"), techInfo);
    return object;
}

} // namespace ocpp
