/*
 * Value records carry a token, the verdict on it and the messages that move both between station
 * and CSMS. AuthorizationData pairs the two for the list in SendLocalListRequest, while
 * AuthorizeRequest and AuthorizeResponse carry them apart. Each struct spelled out here shows its
 * members through fields() as one tuple in declaration order, so a new member has to be added
 * there too.
 */
#pragma once
// Tokens, the CSMS's verdict on them, the local authorization list and the authorization cache.

#include "messages/Certificates.h"
#include "messages/Enums.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct AdditionalInfo
{
    IdentifierString additionalIdToken;
    QString type;
    // Const references into this object, not copies: the tuple must not outlive the record.
    auto fields() const { return std::tie(additionalIdToken, type); }
};

struct IdToken
{
    IdentifierString idToken;
    IdTokenEnum type;
    std::vector<AdditionalInfo> additionalInfo;
    auto fields() const { return std::tie(idToken, type, additionalInfo); }
    // A type of the table and a text, which only NoAuthorization may leave empty.
    bool IsValid() const;
};

struct MessageContent
{
    QString content;
    MessageFormatEnum format;
    QString language;
    auto fields() const { return std::tie(content, format, language); }
};

struct IdTokenInfo
{
    AuthorizationStatusEnum status;
    // Not an optional, so the invalid value is what marks a missing expiry.
    ocpp::type::DateTime cacheExpiryDateTime = ocpp::type::DateTime::Invalid();
    // Optional, so that an unset priority and a priority of 0 stay apart.
    std::optional<std::int32_t> chargingPriority;
    std::vector<std::int32_t> evseId;
    std::optional<IdToken> groupIdToken;
    QString language1;
    QString language2;
    std::optional<MessageContent> personalMessage;
    auto fields() const
    {
        return std::tie(status, cacheExpiryDateTime, chargingPriority, evseId, groupIdToken, language1, language2,
                        personalMessage);
    }
};

struct AuthorizationData
{
    IdToken idToken;
    // Unset when an entry names a token without a verdict; test it before dereferencing.
    std::optional<IdTokenInfo> idTokenInfo;
    auto fields() const { return std::tie(idToken, idTokenInfo); }
    // A valid token the CSMS accepted, before its cache expiry (an expiry equal to now has
    // passed); without an expiry the answer is allowNoExpiry.
    bool IsValid(bool allowNoExpiry) const;
    // Takes the moment from the caller, so a whole list can be judged against one instant.
    bool IsValid(bool allowNoExpiry, const QDateTime& now) const;
};

OCPP2_CODEC(AdditionalInfo)
OCPP2_CODEC(IdToken)
OCPP2_CODEC(MessageContent)
OCPP2_CODEC(IdTokenInfo)
OCPP2_CODEC(AuthorizationData)

} // namespace type

namespace message {

struct AuthorizeRequest
{
    type::IdToken idToken;
    QString certificate;
    std::vector<type::OCSPRequestData> iso15118CertificateHashData;
    auto fields() const { return std::tie(idToken, certificate, iso15118CertificateHashData); }
};
OCPP2_CODEC(AuthorizeRequest)

struct AuthorizeResponse
{
    type::IdTokenInfo idTokenInfo;
    std::optional<type::AuthorizeCertificateStatusEnum> certificateStatus;
    auto fields() const { return std::tie(idTokenInfo, certificateStatus); }
};
OCPP2_CODEC(AuthorizeResponse)

OCPP2_STATUS_RESPONSE(ClearCacheResponse, ClearCacheStatusEnum)

struct SendLocalListRequest
{
    type::UpdateEnum updateType;
    std::int32_t versionNumber = 0;
    std::vector<type::AuthorizationData> localAuthorizationList;
    auto fields() const { return std::tie(updateType, versionNumber, localAuthorizationList); }
};
OCPP2_CODEC(SendLocalListRequest)
OCPP2_STATUS_RESPONSE(SendLocalListResponse, SendLocalListStatusEnum)

struct GetLocalListVersionResponse
{
    std::int32_t versionNumber = 0;
    auto fields() const { return std::tie(versionNumber); }
};
OCPP2_CODEC(GetLocalListVersionResponse)

} // namespace message
} // namespace ocpp2

// Has to stand at global scope, after the namespaces close, because it specialises a Qt template;
// it lets a QVariant hold these records.
Q_DECLARE_METATYPE(ocpp2::type::IdToken)
Q_DECLARE_METATYPE(ocpp2::type::AuthorizationData)
