/*
 * Certificates are named here by hashes and a serial number, and the messages built on those names
 * ask for, install, list, delete and check them. CertificateHashData is the shared key: the
 * listing returns it inside chains, and a delete request takes one back. OCSPRequestData adds the
 * responder's address for status queries and is also used by the authorization messages. The
 * structs written out here hold data only and expose it in declaration order through fields().
 */
#pragma once
// Certificates identified by their hashes, the certificate actions and security events.

#include "messages/Enums.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QString>

#include <optional>
#include <vector>

namespace ocpp2 {
namespace type {

struct OCSPRequestData
{
    HashAlgorithmEnum hashAlgorithm;
    QString issuerKeyHash;
    IdentifierString issuerNameHash;
    QString responderURL;
    IdentifierString serialNumber;
    auto fields() const { return std::tie(hashAlgorithm, issuerKeyHash, issuerNameHash, responderURL, serialNumber); }
};

// The members of OCSPRequestData without responderURL. The two stay unrelated types with tuples of
// different length, so one can't be compared with or assigned to the other; copy member by member.
struct CertificateHashData
{
    HashAlgorithmEnum hashAlgorithm;
    QString issuerKeyHash;
    IdentifierString issuerNameHash;
    IdentifierString serialNumber;
    auto fields() const { return std::tie(hashAlgorithm, issuerKeyHash, issuerNameHash, serialNumber); }
};

// One certificate with its children in a flat list. A child is a plain CertificateHashData, so it
// has neither a use of its own nor children below it.
struct CertificateHashDataChain
{
    CertificateHashData certificateHashData;
    GetCertificateIdUseEnum certificateType;
    std::vector<CertificateHashData> childCertificateHashData;
    auto fields() const { return std::tie(certificateHashData, certificateType, childCertificateHashData); }
};

OCPP2_CODEC(OCSPRequestData)
OCPP2_CODEC(CertificateHashData)
OCPP2_CODEC(CertificateHashDataChain)

} // namespace type

namespace message {

struct CertificateSignedRequest
{
    QString certificateChain;
    // May be left unset, unlike the certificateType of InstallCertificateRequest, which has no
    // absent state. Test it before reading.
    std::optional<type::CertificateSigningUseEnum> certificateType;
    auto fields() const { return std::tie(certificateChain, certificateType); }
};
OCPP2_CODEC(CertificateSignedRequest)
OCPP2_STATUS_RESPONSE(CertificateSignedResponse, CertificateSignedStatusEnum)

struct SignCertificateRequest
{
    QString csr;
    std::optional<type::CertificateSigningUseEnum> certificateType;
    auto fields() const { return std::tie(csr, certificateType); }
};
OCPP2_CODEC(SignCertificateRequest)
OCPP2_STATUS_RESPONSE(SignCertificateResponse, GenericStatusEnum)

struct InstallCertificateRequest
{
    QString certificate;
    type::InstallCertificateUseEnum certificateType;
    auto fields() const { return std::tie(certificate, certificateType); }
};
OCPP2_CODEC(InstallCertificateRequest)
OCPP2_STATUS_RESPONSE(InstallCertificateResponse, InstallCertificateStatusEnum)

struct DeleteCertificateRequest
{
    type::CertificateHashData certificateHashData;
    auto fields() const { return std::tie(certificateHashData); }
};
OCPP2_CODEC(DeleteCertificateRequest)
OCPP2_STATUS_RESPONSE(DeleteCertificateResponse, DeleteCertificateStatusEnum)

struct GetInstalledCertificateIdsRequest
{
    // A list despite the singular name: one request can ask for several uses. Empty is the only
    // way to name none.
    std::vector<type::GetCertificateIdUseEnum> certificateType;
    auto fields() const { return std::tie(certificateType); }
};
OCPP2_CODEC(GetInstalledCertificateIdsRequest)

struct GetInstalledCertificateIdsResponse
{
    type::GetInstalledCertificateStatusEnum status;
    std::vector<type::CertificateHashDataChain> certificateHashDataChain;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(status, certificateHashDataChain, statusInfo); }
};
OCPP2_CODEC(GetInstalledCertificateIdsResponse)

struct GetCertificateStatusRequest
{
    type::OCSPRequestData ocspRequestData;
    auto fields() const { return std::tie(ocspRequestData); }
};
OCPP2_CODEC(GetCertificateStatusRequest)

struct GetCertificateStatusResponse
{
    type::GetCertificateStatusEnum status;
    // Text without an optional around it, so a missing result shows as an empty string; status is
    // carried separately.
    QString ocspResult;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(status, ocspResult, statusInfo); }
};
OCPP2_CODEC(GetCertificateStatusResponse)

struct Get15118EVCertificateRequest
{
    type::CertificateActionEnum action;
    QString exiRequest;
    QString iso15118SchemaVersion;
    auto fields() const { return std::tie(action, exiRequest, iso15118SchemaVersion); }
};
OCPP2_CODEC(Get15118EVCertificateRequest)

struct Get15118EVCertificateResponse
{
    // Stands before status, while the other responses written out here begin with status. Keep
    // this in mind when initialising by position.
    QString exiResponse;
    type::Iso15118EVCertificateStatusEnum status;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(exiResponse, status, statusInfo); }
};
OCPP2_CODEC(Get15118EVCertificateResponse)

struct SecurityEventNotificationRequest
{
    // A newly built event has no usable time: whoever fills the record must assign one.
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    QString type;
    QString techInfo;
    auto fields() const { return std::tie(timestamp, type, techInfo); }
};
OCPP2_CODEC(SecurityEventNotificationRequest)

} // namespace message
} // namespace ocpp2
