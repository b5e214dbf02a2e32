#pragma once
// The certificate decisions of the charge point, without a bus or a CSMS: which usage a
// certificate or a signing request is for, and in which form a finished signing request goes to
// the CSMS under the configured ISO 15118 extension.

#include "certificates/ICertificateHelper.h"
#include "messages/Payloads.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace cp16 {

using CertificateUsage = ::ICertificateHelper::CertificateUsage;

// The station's own client certificate: the OCPP 2.0.1 profile's while one is current.
CertificateUsage ClientCertificateUsage(int currentOcppProfileId);

// InstallCertificate's certificateType (0 V2G root .. 3 manufacturer root) as a usage; a
// manufacturer root or an unknown type has none.
CertificateUsage InstallCertificateUsage(int certificateType);

enum class CsrTrigger { Start, UnknownUsage, Ignore };
// Whether a signing request of the usage may start: only for the station's own certificates.
CsrTrigger CsrTriggerFor(int usage);

// How a finished signing request reaches the CSMS.
struct CsrDelivery
{
    bool signCertificate = false; // as the OCPP SignCertificate request
    bool send = true;             // else as a DataTransfer "SignCertificate", when set
    bool unknownUsage = false;    // warn "Unknown usage"
    QString vendorId;
    QJsonObject data;
};
// The usage's delivery under ISO15118PnCExtension; the private-environment V2G usage is not
// decided here (it goes to the vendor extension's signing).
CsrDelivery CsrDeliveryFor(int extension, int usage, const QString& csr);

// One tick of the hourly certificate check: true when the check runs now (every 23rd tick);
// the counter starts at 1 and goes back to 1 after a check.
bool CertificateCheckTick(int& counter);

// The open Plug and Charge extension's message ids; 0 for a text not received or sent (the
// comparison is exact).
enum OcaMessageId : int {
    OcaUnknown = 0,
    OcaAuthorize,
    OcaCertificateSigned,
    OcaDeleteCertificate,
    OcaGet15118EVCertificate,
    OcaGetCertificateStatus,
    OcaGetInstalledCertificateIds,
    OcaInstallCertificate,
    OcaSignCertificate,
    OcaTriggerMessage,
    OcaTriggerSignPEV2G,
};
int OcaMessageIdOf(const QString& text);
QString OcaMessageIdText(int id);

// The operator extension's message ids; the ones the station only sends are answered UnknownMessageId.
enum OperatorMessageId : int {
    OperatorUnknown = 0,
    OperatorAuthorize = 1,
    OperatorCertificateSigned = 2,
    OperatorDeleteCertificate = 3,
    OperatorGet15118EVCertificate = 4,
    OperatorGetCertificateStatus = 5,
    OperatorGetInstalledCertificateIds = 6,
    OperatorInstallCertificate = 7,
    OperatorSignCertificate = 8,
    OperatorExtendedTriggerMessage = 9,
    OperatorUpdate15118EVCertificate = 10,
    OperatorTriggerSignPEV2G = 11,
    OperatorCertificateSignedPEV2G = 12,
};
int OperatorMessageIdOf(const QString& text);

// The root certificate directories of GetInstalledCertificateIds' types ("V2GRootCertificate",
// "MORootCertificate", "CSMSRootCertificate" as 0..2), as fixed paths; in the order
// DeleteCertificate searches them.
QString RootCertificateDirectory(int certificateType);

// A DataTransfer's data as a JSON object; empty data is an empty object only where allowed.
bool ParseDataObject(const QString& data, bool emptyAllowed, QJsonObject& out);

// Where a DataTransfer request of the CSMS goes, by its vendor id (compared exactly).
enum class DataTransferRoute {
    Oca,            // the open Plug and Charge extension, `ocaId` and `payload` set
    Operator,       // the operator's extension, `payload` set
    VendorConfig,   // the vendor configuration extension, `payload` set (empty for empty data)
    OperatorOff,    // the operator's vendor id while ISO15118PnCExtension is not 1: UnknownMessageId
    UnknownVendor,  // UnknownVendorId
    Unparsable,     // CallError FormationViolation
};
struct RoutedDataTransfer
{
    DataTransferRoute route = DataTransferRoute::UnknownVendor;
    int ocaId = 0;
    QJsonObject payload;
};
RoutedDataTransfer RouteDataTransfer(const ocpp::DataTransfer_Req& req, int extension);

// Whether the periodic OCSP status request is due: no valid date of the last one, or at least
// five whole days between it and now, in either direction (a clock set back counts too).
bool OcspRequestDue(const QDateTime& last, const QDateTime& now);

} // namespace cp16
