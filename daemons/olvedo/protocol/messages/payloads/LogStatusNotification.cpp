#include "messages/Payloads.h"

namespace ocpp {

QJsonObject LogStatusNotification_Req::toJson() const
{
    QJsonObject payload{{QStringLiteral("status"), type::EnumText(type::Enum::UploadLogStatus, status)}};
    // Optional in the schema, and null is not an integer: a status without a request leaves it out.
    if (requestId.set)
        payload.insert(QStringLiteral("requestId"), requestId.value);
    return payload;
}

} // namespace ocpp
