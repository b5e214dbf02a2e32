// The small answers to CSMS calls.
#include "messages/Payloads.h"

namespace ocpp {

QJsonObject StatusPayload(type::Enum table, int status)
{
    return {{QStringLiteral("status"), type::EnumText(table, status)}};
}

QJsonObject GetDiagnosticsPayload(const QString& fileName)
{
    return fileName.isEmpty() ? QJsonObject() : QJsonObject{{QStringLiteral("fileName"), fileName}};
}

QJsonObject GetLocalListVersionPayload(const type::OptionalInt& listVersion)
{
    return {{QStringLiteral("listVersion"), listVersion.orNull()}};
}

QJsonObject GetLog_Conf::toJson() const
{
    QJsonObject object;
    if (!filename.isEmpty())
        object.insert(QStringLiteral("filename"), filename);
    if (status >= 0)
        object.insert(QStringLiteral("status"), type::EnumText(type::Enum::LogStatus, status));
    return object;
}

} // namespace ocpp
