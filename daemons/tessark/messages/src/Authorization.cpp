/*
 * Converts token identities, their authorization status and the messages that carry them between
 * C++ records and JSON, and judges whether a held authorization may still be used. Each writer
 * starts from an empty object and hands its members to the Codec.h helpers, which leave unset
 * optional ones out; its reader takes the same keys back and throws when a required one is
 * missing. Nested records are reached through the same overloads, so reading an AuthorizeResponse
 * runs the reader for IdTokenInfo. Validity is judged apart from reading: a record that decodes
 * can still fail IsValid.
 */
#include "messages/Authorization.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

// An unset type fails whatever the text holds. NoAuthorization passes with an empty idToken; any
// other set type needs some text.
bool IdToken::IsValid() const
{
    return type.isSet() && (type == ocpp2_enum_decl::IdTokenEnum::NoAuthorization || !idToken.isEmpty());
}

bool AuthorizationData::IsValid(bool allowNoExpiry) const
{
    return IsValid(allowNoExpiry, QDateTime::currentDateTimeUtc());
}

bool AuthorizationData::IsValid(bool allowNoExpiry, const QDateTime& now) const
{
    // The test of idTokenInfo must come first, since the status test dereferences it. A token
    // without info, or with a status other than Accepted, is refused before the expiry is looked
    // at.
    if (!idTokenInfo || !idToken.IsValid() || idTokenInfo->status != ocpp2_enum_decl::AuthorizationStatusEnum::Accepted)
        return false;
    // With no usable expiry, the caller's allowNoExpiry decides alone.
    if (!idTokenInfo->cacheExpiryDateTime.isValid())
        return allowNoExpiry;
    // Strictly later: an expiry of 12:00:00 no longer holds when now is 12:00:00.
    return idTokenInfo->cacheExpiryDateTime.m_time > now;
}

void to_json(json& j, const AdditionalInfo& value)
{
    j = json::object();
    writeRequired(j, "additionalIdToken", value.additionalIdToken);
    writeRequired(j, "type", value.type);
}

void from_json(const json& j, AdditionalInfo& value)
{
    readRequired(j, "additionalIdToken", value.additionalIdToken);
    readRequired(j, "type", value.type);
}

void to_json(json& j, const IdToken& value)
{
    j = json::object();
    writeRequired(j, "idToken", value.idToken);
    writeRequired(j, "type", value.type);
    writeOptional(j, "additionalInfo", value.additionalInfo);
}

void from_json(const json& j, IdToken& value)
{
    readRequired(j, "idToken", value.idToken);
    readRequired(j, "type", value.type);
    readOptional(j, "additionalInfo", value.additionalInfo);
}

void to_json(json& j, const MessageContent& value)
{
    j = json::object();
    writeRequired(j, "content", value.content);
    writeRequired(j, "format", value.format);
    writeOptional(j, "language", value.language);
}

void from_json(const json& j, MessageContent& value)
{
    readRequired(j, "content", value.content);
    readRequired(j, "format", value.format);
    readOptional(j, "language", value.language);
}

void to_json(json& j, const IdTokenInfo& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "cacheExpiryDateTime", value.cacheExpiryDateTime);
    writeOptional(j, "chargingPriority", value.chargingPriority);
    writeOptional(j, "evseId", value.evseId);
    writeOptional(j, "groupIdToken", value.groupIdToken);
    writeOptional(j, "language1", value.language1);
    writeOptional(j, "language2", value.language2);
    writeOptional(j, "personalMessage", value.personalMessage);
}

// Only status is demanded. An absent cacheExpiryDateTime leaves the member's earlier time in
// place, while the other absent optional members are cleared, so read into a fresh record if an
// old expiry must not carry over.
void from_json(const json& j, IdTokenInfo& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "cacheExpiryDateTime", value.cacheExpiryDateTime);
    readOptional(j, "chargingPriority", value.chargingPriority);
    readOptional(j, "evseId", value.evseId);
    readOptional(j, "groupIdToken", value.groupIdToken);
    readOptional(j, "language1", value.language1);
    readOptional(j, "language2", value.language2);
    readOptional(j, "personalMessage", value.personalMessage);
}

void to_json(json& j, const AuthorizationData& value)
{
    j = json::object();
    writeRequired(j, "idToken", value.idToken);
    writeOptional(j, "idTokenInfo", value.idTokenInfo);
}

// Without idTokenInfo the member is reset, and IsValid then answers false for this entry.
void from_json(const json& j, AuthorizationData& value)
{
    readRequired(j, "idToken", value.idToken);
    readOptional(j, "idTokenInfo", value.idTokenInfo);
}

} // namespace type

namespace message {

void to_json(json& j, const AuthorizeRequest& value)
{
    j = json::object();
    writeRequired(j, "idToken", value.idToken);
    writeOptional(j, "certificate", value.certificate);
    writeOptional(j, "iso15118CertificateHashData", value.iso15118CertificateHashData);
}

void from_json(const json& j, AuthorizeRequest& value)
{
    readRequired(j, "idToken", value.idToken);
    readOptional(j, "certificate", value.certificate);
    readOptional(j, "iso15118CertificateHashData", value.iso15118CertificateHashData);
}

void to_json(json& j, const AuthorizeResponse& value)
{
    j = json::object();
    writeRequired(j, "idTokenInfo", value.idTokenInfo);
    writeOptional(j, "certificateStatus", value.certificateStatus);
}

void from_json(const json& j, AuthorizeResponse& value)
{
    readRequired(j, "idTokenInfo", value.idTokenInfo);
    readOptional(j, "certificateStatus", value.certificateStatus);
}

// Defines both to_json and from_json for the type, so neither may be written by hand as well. It
// stands in the type's own namespace so that argument-dependent lookup finds them.
OCPP2_STATUS_RESPONSE_CODEC(ClearCacheResponse)

void to_json(json& j, const SendLocalListRequest& value)
{
    j = json::object();
    writeRequired(j, "updateType", value.updateType);
    writeRequired(j, "versionNumber", value.versionNumber);
    writeOptional(j, "localAuthorizationList", value.localAuthorizationList);
}

void from_json(const json& j, SendLocalListRequest& value)
{
    readRequired(j, "updateType", value.updateType);
    readRequired(j, "versionNumber", value.versionNumber);
    // An absent list clears what an earlier read left here.
    readOptional(j, "localAuthorizationList", value.localAuthorizationList);
}

OCPP2_STATUS_RESPONSE_CODEC(SendLocalListResponse)

void to_json(json& j, const GetLocalListVersionResponse& value)
{
    j = json::object();
    writeRequired(j, "versionNumber", value.versionNumber);
}

void from_json(const json& j, GetLocalListVersionResponse& value)
{
    readRequired(j, "versionNumber", value.versionNumber);
}

} // namespace message
} // namespace ocpp2
