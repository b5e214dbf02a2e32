#include "messages/Payloads.h"

namespace ocpp {

QJsonObject LogStatusNotification_Req::toJson() const
{
    return {{QStringLiteral("status"), type::EnumText(type::Enum::UploadLogStatus, status)},
            {QStringLiteral("requestId"), requestId.orNull()}};
}

} // namespace ocpp
