// The one-field requests: diagnostics and firmware status, the CSR to sign.
#include "messages/Payloads.h"

namespace ocpp {

QJsonObject DiagnosticsStatusNotificationPayload(int status)
{
    return {{QStringLiteral("status"), type::EnumText(type::Enum::DiagnosticsStatus, status)}};
}

QJsonObject FirmwareStatusNotificationPayload(int status)
{
    return {{QStringLiteral("status"), type::EnumText(type::Enum::FirmwareStatus, status)}};
}

QJsonObject SignCertificatePayload(const QString& csr)
{
    return {{QStringLiteral("csr"), csr}};
}

} // namespace ocpp
