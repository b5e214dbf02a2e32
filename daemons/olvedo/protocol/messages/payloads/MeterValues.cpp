#include "messages/Payloads.h"

#include <QJsonArray>

namespace ocpp {

QJsonObject MeterValues_Req::toJson() const
{
    QJsonArray values;
    for (const type::MeterValue& value : meterValue)
        values.append(value.toJson());
    QJsonObject object{{QStringLiteral("connectorId"), connectorId.orNull()}, {QStringLiteral("meterValue"), values}};
    if (transactionId.set)
        object.insert(QStringLiteral("transactionId"), transactionId.value);
    return object;
}

} // namespace ocpp
