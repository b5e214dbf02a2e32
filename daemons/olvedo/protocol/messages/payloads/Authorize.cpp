#include "messages/Payloads.h"

namespace ocpp {

QJsonObject Authorize_Req::toJson() const
{
    QJsonObject object{{QStringLiteral("idTag"), idTag}};
    if (idTokenType >= 0)
        object.insert(QStringLiteral("idTokenType"), type::EnumText(type::Enum::IdTokenType, idTokenType));
    return object;
}

} // namespace ocpp
