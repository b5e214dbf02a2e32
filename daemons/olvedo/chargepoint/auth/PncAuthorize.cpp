/*
 * Converts contract authorization messages between their structs and JSON text, in two request
 * dialects that share the same OCSP hash objects. Requests are built in an insertion-ordered JSON
 * object and written out compactly, with absent optional values left out. Responses are read into
 * a local copy that reaches the caller's target only after every check has passed.
 */
#include "auth/PncAuthorize.h"

#include <QJsonValue>

#include <nlohmann/json.hpp>

namespace ocpp::type {

namespace {

using Ordered = nlohmann::ordered_json;

std::string utf8(const QString& text)
{
    return text.toStdString();
}

Ordered ocspObject(const OCSPRequestData& data)
{
    Ordered object;
    object["hashAlgorithm"] = utf8(EnumText(Enum::HashAlgorithm, data.hashAlgorithm));
    object["issuerNameHash"] = utf8(data.issuerNameHash);
    object["issuerKeyHash"] = utf8(data.issuerKeyHash);
    object["serialNumber"] = utf8(data.serialNumber);
    if (!data.responderURL.isEmpty())
        object["responderURL"] = utf8(data.responderURL);
    return object;
}

// Created explicitly as an array, so an empty list is written as [] and not as null.
Ordered ocspArray(const QList<OCSPRequestData>& list)
{
    Ordered array = Ordered::array();
    for (const OCSPRequestData& data : list)
        array.push_back(ocspObject(data));
    return array;
}

// The indent of -1 keeps the text on one line. With the replace handler, invalid UTF-8 becomes the
// replacement character instead of making dump throw.
QByteArray compact(const Ordered& value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// The position in this table is the integer status, so the order must not change and the count
// below must match.
const char* const kCertificateStatus[] = {"Accepted",          "SignatureError", "CertificateExpired",
                                          "CertificateRevoked", "NoCertificateAvailable", "CertChainError",
                                          "ContractCancelled"};
constexpr int kCertificateStatusCount = 7;

} // namespace

QByteArray OcspRequestDataText(const OCSPRequestData& data)
{
    return compact(ocspObject(data));
}

QString AuthorizeCertificateStatusText(int status)
{
    return status >= 0 && status < kCertificateStatusCount ? QString::fromLatin1(kCertificateStatus[status]) : QString();
}

namespace iso15118ext {

QByteArray Authorize_Req::toText() const
{
    Ordered object;
    if (!certificate.isEmpty())
        object["certificate"] = utf8(certificate);
    // Written even when empty, unlike the certificate and the token type around it.
    object["idToken"] = utf8(idToken);
    if (idTokenType != -1)
        object["idTokenType"] = utf8(EnumText(Enum::IdTokenType, idTokenType));
    object["iso15118CertificateHashData"] = ocspArray(iso15118CertificateHashData);
    return compact(object);
}

bool IdTokenInfo::Deserialize(const QJsonValue& value, IdTokenInfo& target)
{
    if (!value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    IdTokenInfo read;
    if (!readEnum(object.value(QStringLiteral("status")), Enum::AuthorizationStatus, read.status))
        return false;
    // The expiry may be missing, but one that is present and unreadable rejects the whole object.
    if (object.contains(QStringLiteral("cacheExpiryDateTime"))
        && !readDateTime(object.value(QStringLiteral("cacheExpiryDateTime")), read.cacheExpiryDateTime))
        return false;
    target = read;
    return true;
}

// A missing idTokenInfo is an occurrence violation; one that is present but unreadable is a type
// violation.
ErrorCode Authorize_Conf::Deserialize(const QJsonObject& object, Authorize_Conf& target)
{
    if (!object.contains(QStringLiteral("idTokenInfo")))
        return ErrorCode::OccurenceConstraintViolation;
    Authorize_Conf read;
    if (!IdTokenInfo::Deserialize(object.value(QStringLiteral("idTokenInfo")), read.idTokenInfo))
        return ErrorCode::TypeConstraintViolation;
    if (object.contains(QStringLiteral("certificateStatus"))) {
        const QJsonValue status = object.value(QStringLiteral("certificateStatus"));
        const QString text = status.toString();
        read.certificateStatus = -1;
        // Case is ignored, so "contractcancelled" gives 6. A value that is empty or not a string
        // skips the loop, stays at -1 and is refused below.
        for (int i = 0; status.isString() && !text.isEmpty() && i < kCertificateStatusCount; ++i) {
            if (text.compare(QLatin1String(kCertificateStatus[i]), Qt::CaseInsensitive) == 0)
                read.certificateStatus = i;
        }
        if (read.certificateStatus < 0)
            return ErrorCode::TypeConstraintViolation;
    }
    target = read;
    return ErrorCode::None;
}

} // namespace iso15118ext

namespace vxbiso15118ext {

QByteArray Authorize_Req::toText() const
{
    // Starting from an explicit object makes a token with neither value nor type come out as {}
    // instead of null.
    Ordered token = Ordered::object();
    if (!idToken.idToken.isEmpty())
        token["idToken"] = utf8(idToken.idToken);
    if (idToken.type != -1)
        token["type"] = utf8(EnumText(Enum::IdTokenType, idToken.type));
    Ordered object;
    object["idToken"] = token;
    object["15118CertificateHashData"] = ocspArray(certificateHashData);
    return compact(object);
}

} // namespace vxbiso15118ext

} // namespace ocpp::type
