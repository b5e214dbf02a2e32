#pragma once
// The data of the two ISO 15118 DataTransfer extensions the charge point serves: the open
// Plug and Charge extension ("org.openchargealliance.iso15118pnc") and the operator's
// ("iso15118"). Readers return 0 when read, OccurenceConstraintViolation (7) for a missing key
// and TypeConstraintViolation (12) for a value off its rule; a reader that fails leaves its
// target as it was. Texts compare exactly.

#include "messages/Types.h"

#include <QJsonObject>
#include <QList>
#include <QString>

namespace ocpp::type::iso15118ext {

// A non-empty text of the certificate signing use table, or of the certificate use of
// certificate queries; false leaves the target as it was.
bool readCertificateSigningUse(const QJsonValue& value, int& target);
bool readInstallCertificateUse(const QJsonValue& value, int& target);

// The answer to the charge point's SignCertificate: "Accepted" 0, "Rejected" 1.
struct SignCertificate_Conf
{
    int status = -1;
    static ErrorCode Deserialize(const QJsonObject& object, SignCertificate_Conf& target);
};

struct InstallCertificate_Req
{
    QString certificate;
    int certificateType = -1; // "V2GRootCertificate" .. "ManufacturerRootCertificate"
    static ErrorCode Deserialize(const QJsonObject& object, InstallCertificate_Req& target);
};

// The answers to Get15118EVCertificate and GetCertificateStatus: a status ("Accepted" 0,
// "Failed" 1), the response text, and the status info when neither of them came.
struct Get15118EVCertificate_Conf
{
    int status = -1;
    QString exiResponse;
    StatusInfo statusInfo;
    static ErrorCode Deserialize(const QJsonObject& object, Get15118EVCertificate_Conf& target);
};

struct GetCertificateStatus_Conf
{
    int status = -1;
    QString ocspResult;
    StatusInfo statusInfo;
    static ErrorCode Deserialize(const QJsonObject& object, GetCertificateStatus_Conf& target);
};

// Both keys always written; the list possibly empty.
struct GetInstalledCertificateIds_Conf
{
    int status = -1; // "Accepted", "NotFound"
    QList<CertificateHashData> certificateHashData;
    QJsonObject toJson() const;
};

// The answer to the extension's CertificateSigned and SignCertificate requests.
struct StatusAnswer
{
    int status = -1; // "Accepted", "Rejected"
    QJsonObject toJson() const;
};

} // namespace ocpp::type::iso15118ext

namespace ocpp::type::vxbiso15118ext {

struct TriggerMessage_Req
{
    int requestedMessage = -1; // "SignChargePointCertificate", "SignV2GCertificate"
    static ErrorCode Deserialize(const QJsonObject& object, TriggerMessage_Req& target);
};

// The operator's certificate-signed request; the signing use is optional.
struct CertificateSigned_Req
{
    QString cert;
    int typeOfCertificate = -1;
    static ErrorCode Deserialize(const QJsonObject& object, CertificateSigned_Req& target);
};

// As the open extension's, with the operator's certificate-type texts.
struct InstallCertificate_Req
{
    QString certificate;
    int certificateType = -1; // "V2GRootCertificate", "MORootCertificate", "CSMSRootCertificate", ...
    static ErrorCode Deserialize(const QJsonObject& object, InstallCertificate_Req& target);
};

using GetInstalledCertificateIds_Conf = iso15118ext::GetInstalledCertificateIds_Conf;

} // namespace ocpp::type::vxbiso15118ext
