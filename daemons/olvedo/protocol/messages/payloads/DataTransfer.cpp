#include "messages/Payloads.h"

namespace ocpp {

QJsonObject DataTransfer_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("vendorId"), vendorId}};
    if (!messageId.isEmpty())
        object.insert(QStringLiteral("messageId"), messageId);
    if (!data.isEmpty())
        object.insert(QStringLiteral("data"), data);
    return object;
}

QJsonObject DataTransfer_Conf::toJson() const
{
    QJsonObject object{{QStringLiteral("status"), type::EnumText(type::Enum::DataTransferStatus, status)}};
    if (!data.isEmpty())
        object.insert(QStringLiteral("data"), data);
    return object;
}

} // namespace ocpp
