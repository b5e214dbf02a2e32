// The certificate side of the charge point: certificates the CSMS installs (CertificateSigned,
// InstallCertificate, a Base64 PKCS#7 chain of the extensions), signing requests started on
// demand and delivered in the form the ISO 15118 extension expects, the hourly check counter and
// certificate failures as security events.

#include "CChargePointImpl.h"
#include "requests/CertificateRules.h"

#include "certificates/CCertificateHelper.h"
#include "config/IChargePointConfiguration.h"
#include "keysmith/CCertificateParser.h"
#include "store/IDatabase.h"

#include <QJsonDocument>

using Usage = ::ICertificateHelper::CertificateUsage;
using cp16::ClientCertificateUsage;

namespace {

constexpr int kSignCertificateTimeoutS = 30;
constexpr int kCsrDataTransferTimeoutS = 120;
const char kUpdateRefusal[] = "Request is rejected dunring Update Firmware";

// Process-wide, as the check runs for the station, not per charge point object.
int g_certificateCheckCounter = 1;

bool firstCertificateParses(const QString& pem)
{
    std::vector<CCertificateData> certificates;
    return CCertificateParser::ParseX509Certificates(pem.toUtf8(), certificates, false) && !certificates.empty();
}

} // namespace

void CChargePointImpl::ConnectCertificates()
{
    connect(&m_gateway, &ocpp16::CWSGateway::sigInvalidCertificate, this, &CChargePointImpl::onInvalidCertificate,
            Qt::QueuedConnection);
    auto* helper = dynamic_cast<CCertificateHelper*>(m_parts.certificateJobs);
    if (!helper)
        return;
    connect(helper, &CCertificateHelper::sigCSRGenerationFinished, this,
            [this](QString csr, ::ICertificateHelper::CertificateUsage usage) { onCSRGenerationFinished(csr, usage); });
    connect(helper, &CCertificateHelper::sigCSRGenerationFailed, this, &CChargePointImpl::onCSRGenerationFailed);
}

bool CChargePointImpl::storeCertificate(const QString& chain, int usage, const QString& name)
{
    const bool started = m_parts.certificateJobs && !chain.isEmpty()
                         && m_parts.certificateJobs->storeCertificate(chain, Usage(usage));
    if (started)
        qInfo("[CChargePointImpl] Certificate%s Saved", qPrintable(name));
    else
        qInfo("[CChargePointImpl] Cannot install cerificate%s", qPrintable(name));
    return started;
}

void CChargePointImpl::OnCertificateSignedReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                              const QString& certificateChain)
{
    const bool parsed = firstCertificateParses(certificateChain);
    bool accepted = false;
    if (m_store.IsUpdateOngoing()) {
        qWarning("%s", kUpdateRefusal);
    } else {
        const int usage = ClientCertificateUsage(m_store.GetCurrentOcppProfileId());
        const QString prefix = CCertificateHelper::usageText(usage);
        accepted = parsed ? storeCertificate(certificateChain, usage, prefix)
                          : (qInfo("[CChargePointImpl] Cannot install cerificate%s", qPrintable(prefix)), false);
    }
    if (!accepted)
        m_parts.securityLog->addSecurityEvent(cp16::InvalidChargingStationCertificate, true, m_bootId);
    proxy.CertificateSigned(dgram.messageId, accepted ? 0 : 1);
}

void CChargePointImpl::OnInstallCertificateReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                               const ocpp::InstallCertificate_Req& req)
{
    if (m_store.IsUpdateOngoing()) {
        qWarning("%s", kUpdateRefusal);
        proxy.InstallCertificate(dgram.messageId, 1);
        return;
    }
    bool accepted = false;
    if (!req.certificate.isEmpty() && req.certificateType >= 0) {
        const QString type = ocpp::type::EnumText(ocpp::type::Enum::InstallCertificateUse, req.certificateType);
        if (firstCertificateParses(req.certificate))
            accepted = storeCertificate(req.certificate, cp16::InstallCertificateUsage(req.certificateType), type);
        else
            qInfo("[CChargePointImpl] Cannot install cerificate%s", qPrintable(type));
    }
    if (!accepted)
        m_parts.securityLog->addSecurityEvent(cp16::InvalidCsmsCertificate, true, m_bootId);
    proxy.InstallCertificate(dgram.messageId, accepted ? 0 : 1);
}

void CChargePointImpl::OnSignCertificateConf(ocpp16::ICentralSystemProxy&, const quint64&, const ocpp16::COcppDatagram&,
                                             int status)
{
    const char* text = status == 0 ? "Accepted" : status == 1 ? "Rejected" : "";
    qInfo("[CChargePointImpl] CSMS has %s CSR ", text);
}

void CChargePointImpl::onTriggerCSRGen(int usage)
{
    qInfo("[ChargePointImpl] Clean up tempkeypath. Begin empty certificate installation...");
    const DeviceIdentificationData identification = m_store.GetChargePointIdentification();
    switch (cp16::CsrTriggerFor(usage)) {
    case cp16::CsrTrigger::Start:
        if (m_parts.certificateJobs)
            m_parts.certificateJobs->generateCSR(identification.koramIdentification, Usage(usage));
        break;
    case cp16::CsrTrigger::UnknownUsage:
        qWarning("[CChargePointImpl] Unknown usage for CSR Generation");
        break;
    case cp16::CsrTrigger::Ignore:
        break;
    }
}

void CChargePointImpl::onCSRGenerationFinished(QString csr, int usage)
{
    qInfo("[ChargePointImpl] Send new CSR");
    if (usage == Usage::V2GPE) {
        qInfo("void CChargePointImpl::onCSRGenerationFinished(const QString&, CCertificateHelper::CertificateUsage)"
              "### V2GPE Certificate");
        QJsonObject data;
        signPEV2GCertificate(csr, data);
        return;
    }
    const cp16::CsrDelivery delivery = cp16::CsrDeliveryFor(m_configuration.GetISO15118PnCExtension(), usage, csr);
    if (delivery.unknownUsage)
        qWarning("[CChargePointImpl] Unknown usage");
    if (delivery.signCertificate) {
        m_proxy->SignCertificate(csr, kSignCertificateTimeoutS);
        return;
    }
    if (!delivery.send)
        return;
    // A new request replaces a pending one; its late answer then matches nothing.
    m_csrSession.req.vendorId = delivery.vendorId;
    m_csrSession.req.messageId = QStringLiteral("SignCertificate");
    m_csrSession.req.data = QString::fromUtf8(QJsonDocument(delivery.data).toJson(QJsonDocument::Compact));
    m_csrSession.reqId = m_proxy->DataTransfer(m_csrSession.req, kCsrDataTransferTimeoutS);
    m_csrSession.sendTime = utcNow();
}

void CChargePointImpl::onCSRGenerationFailed()
{
    m_parts.securityLog->addSecurityEvent(cp16::FailedToGenerateCSR, true, m_bootId);
    qInfo("[ChargePointImpl] CSR Generation Failed");
}

void CChargePointImpl::onCertificateCheckUpdateHourTimeout()
{
    qInfo("[ChargePointImpl] %d hours have passed until certificate check", g_certificateCheckCounter);
    if (cp16::CertificateCheckTick(g_certificateCheckCounter))
        m_parts.certificates->checkCertificates();
}

void CChargePointImpl::onInvalidCertificate(bool isCSMS)
{
    m_parts.securityLog->addSecurityEvent(isCSMS ? cp16::InvalidCsmsCertificate : cp16::InvalidChargingStationCertificate, false,
                                          m_bootId);
}

bool CChargePointImpl::EndCsrSigning(quint64 reqId, const ocpp::DataTransfer_Conf* conf)
{
    if (reqId == 0 || reqId != m_csrSession.reqId)
        return false;
    m_csrSession.reqId = 0;
    if (!conf) {
        qInfo("[ChargePointImpl] CSR Signing timed out");
        return true;
    }
    if (conf->status != 0) {
        qWarning("[ChargePointImpl] DataTransferResponse - Certificate Signing Request is not accepted");
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(conf->data.toUtf8());
    if (!document.isObject()) {
        emit sigNewErrorOccured(ocpp16::UnreadableMessage, true);
        qWarning("[ChargePointImpl] DataTransferResponse is not a json");
        emit sigNewErrorOccured(ocpp16::UnreadableMessage, false);
        return true;
    }
    const QJsonValue status = document.object().value(QStringLiteral("status"));
    if (status != QStringLiteral("Accepted") && status != QStringLiteral("Rejected"))
        qWarning("[ChargePointImpl] DataTransferResponse - Could not deserialize SignCertificat Conf");
    else
        qInfo("[ChargePointImpl] DataTransferResponse - SignCertificat Conf %s", qPrintable(status.toString()));
    return true;
}

int CChargePointImpl::installCertificateChain(const QJsonObject& payload)
{
    const QJsonValue cert = payload.value(QStringLiteral("cert"));
    const QJsonValue type = payload.value(QStringLiteral("typeOfCertificate"));
    const bool typeValid = type.isUndefined() || type == QStringLiteral("ChargingStationCertificate")
                           || type == QStringLiteral("V2GCertificate");
    if (payload.isEmpty() || !cert.isString() || !typeValid)
        return 1;
    const QByteArray::FromBase64Result base64 =
        QByteArray::fromBase64Encoding(cert.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!base64) {
        qWarning("[CChargePointImpl] Could not decode base64 certificate");
        return 1;
    }
    const QByteArray& decoded = base64.decoded;
    QString pem;
    if (!CCertificateParser::SerializePKCS7CertificateChainToX509Pem(decoded, pem)) {
        qWarning("[CChargePointImpl] Could not convert chain to PEM");
        return 1;
    }
    qInfo("[CChargePointImpl] %s", qPrintable(pem));
    if (type == QStringLiteral("V2GCertificate"))
        return storeCertificate(pem, Usage::V2GPub, QStringLiteral("v2g-pub-")) ? 0 : 1;
    if (type.isUndefined()) {
        qWarning("[CChargePointImpl] Unknown certificate type");
        return 1;
    }
    const int usage = ClientCertificateUsage(m_store.GetCurrentOcppProfileId());
    if (storeCertificate(pem, usage, CCertificateHelper::usageText(usage)))
        return 0;
    m_parts.securityLog->addSecurityEvent(cp16::InvalidChargingStationCertificate, false, m_bootId);
    return 1;
}
