#include "requests/CertificateRules.h"

#include "config/CChargePointConfiguration.h"

#include <QJsonDocument>

namespace cp16 {

namespace {
using Usage = ::ICertificateHelper::CertificateUsage;

bool isRoot(int usage)
{
    return usage == Usage::V2GRootCertificate || usage == Usage::MORootCertificate
           || usage == Usage::CentralSystemRootCertificate;
}

bool isClient(int usage)
{
    return usage == Usage::OCPP || usage == Usage::OCPP20;
}
} // namespace

CertificateUsage ClientCertificateUsage(int currentOcppProfileId)
{
    return currentOcppProfileId != 0 ? Usage::OCPP20 : Usage::OCPP;
}

CertificateUsage InstallCertificateUsage(int certificateType)
{
    switch (certificateType) {
    case 0:
        return Usage::V2GRootCertificate;
    case 1:
        return Usage::MORootCertificate;
    case 2:
        return Usage::CentralSystemRootCertificate;
    default:
        return Usage::Undefined;
    }
}

CsrTrigger CsrTriggerFor(int usage)
{
    if (isClient(usage) || usage == Usage::V2GPub || usage == Usage::V2GPE)
        return CsrTrigger::Start;
    return isRoot(usage) ? CsrTrigger::UnknownUsage : CsrTrigger::Ignore;
}

CsrDelivery CsrDeliveryFor(int extension, int usage, const QString& csr)
{
    CsrDelivery out;
    out.vendorId = ocpp::CChargePointConfiguration::vendorIdOfExtension(extension);
    const QString csrKey = QStringLiteral("csr");
    if (extension == 0) {
        if (isClient(usage)) {
            out.signCertificate = true;
        } else if (usage == Usage::V2GPub) {
            out.data.insert(csrKey, csr);
        } else if (usage == Usage::Undefined || isRoot(usage)) {
            // Still sent, with nothing in it: the CSMS learns that a request came.
            out.unknownUsage = true;
        }
    } else if (extension == 1) {
        if (isRoot(usage)) {
            out.unknownUsage = true;
            out.send = false;
            return out;
        }
        out.data.insert(csrKey, csr);
        if (isClient(usage))
            out.data.insert(QStringLiteral("typeOfCertificate"), QStringLiteral("ChargingStationCertificate"));
        else if (usage == Usage::V2GPub)
            out.data.insert(QStringLiteral("typeOfCertificate"), QStringLiteral("V2GCertificate"));
    }
    return out;
}

namespace {
const char* const kOcaIds[] = {"Authorize",  "CertificateSigned",          "DeleteCertificate",
                               "Get15118EVCertificate", "GetCertificateStatus", "GetInstalledCertificateIds",
                               "InstallCertificate",    "SignCertificate",      "TriggerMessage",
                               "TriggerSignPEV2G"};
} // namespace

int OcaMessageIdOf(const QString& text)
{
    // TriggerSignPEV2G is a text only; it is never received.
    for (int id = OcaAuthorize; id <= OcaTriggerMessage; ++id)
        if (text == QLatin1String(kOcaIds[id - 1]))
            return id;
    return OcaUnknown;
}

int OperatorMessageIdOf(const QString& text)
{
    // Same texts as the open extension up to 8, then its own; TriggerSignPEV2G is a text only.
    static const char* const ownIds[] = {"ExtendedTriggerMessage", "Update15118EVCertificate", nullptr,
                                         "CertificateSignedPEV2G"};
    for (int id = OperatorExtendedTriggerMessage; id <= OperatorCertificateSignedPEV2G; ++id)
        if (ownIds[id - OperatorExtendedTriggerMessage] && text == QLatin1String(ownIds[id - OperatorExtendedTriggerMessage]))
            return id;
    const int id = OcaMessageIdOf(text);
    return id <= OcaSignCertificate ? id : OperatorUnknown;
}

QString OcaMessageIdText(int id)
{
    return id >= OcaAuthorize && id <= OcaTriggerSignPEV2G ? QString::fromLatin1(kOcaIds[id - 1]) : QString();
}

QString RootCertificateDirectory(int certificateType)
{
    switch (certificateType) {
    case 0:
        return QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert");
    case 1:
        return QStringLiteral("/media/persistence/secrets/V2GPE/rootcert");
    case 2:
        return QStringLiteral("/media/persistence/secrets/ocpp/rootcert");
    default:
        return QString();
    }
}

bool ParseDataObject(const QString& data, bool emptyAllowed, QJsonObject& out)
{
    if (data.isEmpty() && emptyAllowed) {
        out = QJsonObject();
        return true;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    out = document.object();
    return true;
}

RoutedDataTransfer RouteDataTransfer(const ocpp::DataTransfer_Req& req, int extension)
{
    RoutedDataTransfer out;
    bool emptyAllowed = false;
    if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(0)) {
        out.route = DataTransferRoute::Oca;
        out.ocaId = OcaMessageIdOf(req.messageId);
    } else if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(1)) {
        if (extension != 1) {
            out.route = DataTransferRoute::OperatorOff;
            return out;
        }
        out.route = DataTransferRoute::Operator;
    } else if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(2)) {
        out.route = DataTransferRoute::VendorConfig;
        emptyAllowed = true;
    } else {
        out.route = DataTransferRoute::UnknownVendor;
        return out;
    }
    if (!ParseDataObject(req.data, emptyAllowed, out.payload))
        out.route = DataTransferRoute::Unparsable;
    return out;
}

bool OcspRequestDue(const QDateTime& last, const QDateTime& now)
{
    return !last.isValid() || qAbs(last.secsTo(now)) / 86400 >= 5;
}

bool CertificateCheckTick(int& counter)
{
    ++counter;
    if (counter < 24)
        return false;
    counter = 1;
    return true;
}

} // namespace cp16
