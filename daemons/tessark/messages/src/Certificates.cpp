/*
 * Converts certificate hash records and the requests and responses for signing, installing,
 * listing, deleting and checking certificates between C++ and JSON. Only shape is handled here:
 * certificate texts, hashes and EXI payloads pass through as values, with no parsing or
 * cryptographic check in these functions. A reader throws on a missing required key, and the
 * members it read before that point keep their new values. Hash records serve as building blocks,
 * so their readers run when a delete, list or status message is decoded.
 */
#include "messages/Certificates.h"

#include "Codec.h"

namespace ocpp2 {

using nlohmann::json;
using namespace codec;

namespace type {

// Carries the four keys of CertificateHashData plus responderURL, as one flat object rather than a
// nested one. A change to the hash keys has to be made in both pairs of functions.
void to_json(json& j, const OCSPRequestData& value)
{
    j = json::object();
    writeRequired(j, "hashAlgorithm", value.hashAlgorithm);
    writeRequired(j, "issuerKeyHash", value.issuerKeyHash);
    writeRequired(j, "issuerNameHash", value.issuerNameHash);
    writeRequired(j, "responderURL", value.responderURL);
    writeRequired(j, "serialNumber", value.serialNumber);
}

void from_json(const json& j, OCSPRequestData& value)
{
    readRequired(j, "hashAlgorithm", value.hashAlgorithm);
    readRequired(j, "issuerKeyHash", value.issuerKeyHash);
    readRequired(j, "issuerNameHash", value.issuerNameHash);
    readRequired(j, "responderURL", value.responderURL);
    readRequired(j, "serialNumber", value.serialNumber);
}

void to_json(json& j, const CertificateHashData& value)
{
    j = json::object();
    writeRequired(j, "hashAlgorithm", value.hashAlgorithm);
    writeRequired(j, "issuerKeyHash", value.issuerKeyHash);
    writeRequired(j, "issuerNameHash", value.issuerNameHash);
    writeRequired(j, "serialNumber", value.serialNumber);
}

void from_json(const json& j, CertificateHashData& value)
{
    readRequired(j, "hashAlgorithm", value.hashAlgorithm);
    readRequired(j, "issuerKeyHash", value.issuerKeyHash);
    readRequired(j, "issuerNameHash", value.issuerNameHash);
    readRequired(j, "serialNumber", value.serialNumber);
}

void to_json(json& j, const CertificateHashDataChain& value)
{
    j = json::object();
    writeRequired(j, "certificateHashData", value.certificateHashData);
    writeRequired(j, "certificateType", value.certificateType);
    writeOptional(j, "childCertificateHashData", value.childCertificateHashData);
}

// An absent childCertificateHashData empties the member, so children from an earlier read do not
// linger.
void from_json(const json& j, CertificateHashDataChain& value)
{
    readRequired(j, "certificateHashData", value.certificateHashData);
    readRequired(j, "certificateType", value.certificateType);
    readOptional(j, "childCertificateHashData", value.childCertificateHashData);
}

} // namespace type

namespace message {

void to_json(json& j, const CertificateSignedRequest& value)
{
    j = json::object();
    writeRequired(j, "certificateChain", value.certificateChain);
    writeOptional(j, "certificateType", value.certificateType);
}

// A message without certificateType is accepted and leaves the member without a value, so whoever
// handles it can tell no type given from a named one.
void from_json(const json& j, CertificateSignedRequest& value)
{
    readRequired(j, "certificateChain", value.certificateChain);
    readOptional(j, "certificateType", value.certificateType);
}

// Expands to a writer and a reader for status and statusInfo; status must be present when read,
// and statusInfo is written only when set.
OCPP2_STATUS_RESPONSE_CODEC(CertificateSignedResponse)

void to_json(json& j, const SignCertificateRequest& value)
{
    j = json::object();
    writeRequired(j, "csr", value.csr);
    writeOptional(j, "certificateType", value.certificateType);
}

void from_json(const json& j, SignCertificateRequest& value)
{
    readRequired(j, "csr", value.csr);
    readOptional(j, "certificateType", value.certificateType);
}

OCPP2_STATUS_RESPONSE_CODEC(SignCertificateResponse)

void to_json(json& j, const InstallCertificateRequest& value)
{
    j = json::object();
    writeRequired(j, "certificate", value.certificate);
    writeRequired(j, "certificateType", value.certificateType);
}

// Unlike the signing requests, an install without certificateType fails with an exception from
// at().
void from_json(const json& j, InstallCertificateRequest& value)
{
    readRequired(j, "certificate", value.certificate);
    readRequired(j, "certificateType", value.certificateType);
}

OCPP2_STATUS_RESPONSE_CODEC(InstallCertificateResponse)

void to_json(json& j, const DeleteCertificateRequest& value)
{
    j = json::object();
    writeRequired(j, "certificateHashData", value.certificateHashData);
}

void from_json(const json& j, DeleteCertificateRequest& value)
{
    readRequired(j, "certificateHashData", value.certificateHashData);
}

OCPP2_STATUS_RESPONSE_CODEC(DeleteCertificateResponse)

void to_json(json& j, const GetInstalledCertificateIdsRequest& value)
{
    // Starting from an object matters most here: with no type set nothing else is written, and the
    // result is {} instead of null.
    j = json::object();
    writeOptional(j, "certificateType", value.certificateType);
}

// No key is required, so {} reads as no type. A payload that is no object, such as null or [], is
// taken the same way, since readOptional finds no keys in it.
void from_json(const json& j, GetInstalledCertificateIdsRequest& value)
{
    readOptional(j, "certificateType", value.certificateType);
}

// The status macro would drop certificateHashDataChain, so this response needs its own pair.
void to_json(json& j, const GetInstalledCertificateIdsResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "certificateHashDataChain", value.certificateHashDataChain);
    writeOptional(j, "statusInfo", value.statusInfo);
}

void from_json(const json& j, GetInstalledCertificateIdsResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "certificateHashDataChain", value.certificateHashDataChain);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const GetCertificateStatusRequest& value)
{
    j = json::object();
    writeRequired(j, "ocspRequestData", value.ocspRequestData);
}

void from_json(const json& j, GetCertificateStatusRequest& value)
{
    readRequired(j, "ocspRequestData", value.ocspRequestData);
}

void to_json(json& j, const GetCertificateStatusResponse& value)
{
    j = json::object();
    writeRequired(j, "status", value.status);
    writeOptional(j, "ocspResult", value.ocspResult);
    writeOptional(j, "statusInfo", value.statusInfo);
}

// status and ocspResult are not checked against each other: an answer with a status and no
// ocspResult decodes, with the member emptied.
void from_json(const json& j, GetCertificateStatusResponse& value)
{
    readRequired(j, "status", value.status);
    readOptional(j, "ocspResult", value.ocspResult);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const Get15118EVCertificateRequest& value)
{
    j = json::object();
    writeRequired(j, "action", value.action);
    writeRequired(j, "exiRequest", value.exiRequest);
    writeRequired(j, "iso15118SchemaVersion", value.iso15118SchemaVersion);
}

void from_json(const json& j, Get15118EVCertificateRequest& value)
{
    readRequired(j, "action", value.action);
    readRequired(j, "exiRequest", value.exiRequest);
    readRequired(j, "iso15118SchemaVersion", value.iso15118SchemaVersion);
}

void to_json(json& j, const Get15118EVCertificateResponse& value)
{
    j = json::object();
    writeRequired(j, "exiResponse", value.exiResponse);
    writeRequired(j, "status", value.status);
    writeOptional(j, "statusInfo", value.statusInfo);
}

// exiResponse is demanded whatever the status says, so a response reporting failure must still
// carry the key.
void from_json(const json& j, Get15118EVCertificateResponse& value)
{
    readRequired(j, "exiResponse", value.exiResponse);
    readRequired(j, "status", value.status);
    readOptional(j, "statusInfo", value.statusInfo);
}

void to_json(json& j, const SecurityEventNotificationRequest& value)
{
    j = json::object();
    writeRequired(j, "timestamp", value.timestamp);
    writeRequired(j, "type", value.type);
    writeOptional(j, "techInfo", value.techInfo);
}

// A missing timestamp throws here. Were it read as optional, the member would silently keep the
// time of an earlier read.
void from_json(const json& j, SecurityEventNotificationRequest& value)
{
    readRequired(j, "timestamp", value.timestamp);
    readRequired(j, "type", value.type);
    readOptional(j, "techInfo", value.techInfo);
}

} // namespace message
} // namespace ocpp2
