#pragma once
// The data of the DataTransfer "Authorize" of Plug and Charge in the two ISO 15118 extension
// dialects: the request forms (keys in their fixed order, compact) and the one reader of the
// confirmation data that both dialects answer with.

#include "auth/AuthorizationTypes.h"
#include "certificates/IOcspRequestSource.h"

#include "sendal/OcppDatagram.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>

namespace ocpp::type {

// "hashAlgorithm", "issuerNameHash", "issuerKeyHash", "serialNumber", then "responderURL" when set.
QByteArray OcspRequestDataText(const OCSPRequestData& data);

// The certificate status names of the confirmation; "" outside the table.
QString AuthorizeCertificateStatusText(int status);

namespace iso15118ext {

// The open extension's request.
struct Authorize_Req
{
    QString certificate; // written when not empty
    QString idToken;
    int idTokenType = -1; // written when set
    QList<OCSPRequestData> iso15118CertificateHashData;
    QByteArray toText() const;
};

struct IdTokenInfo
{
    int status = -1;
    DateTime cacheExpiryDateTime = DateTime::Invalid();
    // "status" required, "cacheExpiryDateTime" optional; false leaves the target as it was.
    static bool Deserialize(const QJsonValue& value, IdTokenInfo& target);
};

// The confirmation data of both dialects.
struct Authorize_Conf
{
    int certificateStatus = -1; // -1 when absent
    IdTokenInfo idTokenInfo;
    // 7 without "idTokenInfo", 12 for a value that breaks its rule, 0 when read.
    static ErrorCode Deserialize(const QJsonObject& object, Authorize_Conf& target);
};

} // namespace iso15118ext

namespace vxbiso15118ext {

// The operator extension's request.
struct Authorize_Req
{
    IdTokenType idToken;
    QList<OCSPRequestData> certificateHashData; // "15118CertificateHashData"
    QByteArray toText() const;
};

} // namespace vxbiso15118ext

} // namespace ocpp::type
