#include "messages/Payloads.h"

#include <QJsonArray>

namespace ocpp {

QJsonObject StopTransaction_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("meterStop"), meterStop.orNull()},
                       {QStringLiteral("timestamp"), type::DateTimeText(timestamp)},
                       {QStringLiteral("transactionId"), transactionId.orNull()}};
    if (!idTag.isEmpty())
        object.insert(QStringLiteral("idTag"), idTag);
    if (idTokenType >= 0)
        object.insert(QStringLiteral("idTokenType"), type::EnumText(type::Enum::IdTokenType, idTokenType));
    if (reason >= 0)
        object.insert(QStringLiteral("reason"), type::EnumText(type::Enum::Reason, reason));
    if (!transactionData.isEmpty()) {
        QJsonArray values;
        for (const type::MeterValue& value : transactionData)
            values.append(value.toJson());
        object.insert(QStringLiteral("transactionData"), values);
    }
    return object;
}

} // namespace ocpp
