#include "messages/Payloads.h"

namespace ocpp {

QJsonObject StatusNotification_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("connectorId"), connectorId.orNull()},
                       {QStringLiteral("errorCode"), type::EnumText(type::Enum::ChargePointErrorCode, errorCode)},
                       {QStringLiteral("status"), type::EnumText(type::Enum::ChargePointStatus, status)}};
    if (!info.isEmpty())
        object.insert(QStringLiteral("info"), info);
    if (timestamp.isValid())
        object.insert(QStringLiteral("timestamp"), type::DateTimeText(timestamp));
    if (!vendorId.isEmpty())
        object.insert(QStringLiteral("vendorId"), vendorId);
    if (!vendorErrorCode.isEmpty())
        object.insert(QStringLiteral("vendorErrorCode"), vendorErrorCode);
    return object;
}

} // namespace ocpp
