#include "messages/Payloads.h"

namespace ocpp {

QJsonObject StartTransaction_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("connectorId"), connectorId.orNull()},
                       {QStringLiteral("idTag"), idTag},
                       {QStringLiteral("meterStart"), meterStart.orNull()},
                       {QStringLiteral("timestamp"), type::DateTimeText(timestamp)}};
    if (idTokenType >= 0)
        object.insert(QStringLiteral("idTokenType"), type::EnumText(type::Enum::IdTokenType, idTokenType));
    if (reservationId.set)
        object.insert(QStringLiteral("reservationId"), reservationId.value);
    return object;
}

} // namespace ocpp
