// The vendor configuration extension of DataTransfer ("de.Velmora.config"): the CSMS's
// factory reset, clearing of diagnostic events, charging current limit, private-environment V2G
// certificate and network profiles, and the station's PE V2G requests and discharge mode.

#include "CChargePointImpl.h"
#include "requests/VendorConfigRules.h"

#include "certificates/CCertificateHelper.h"
#include "config/CChargePointConfiguration.h"
#include "errors/IErrorHandler.h"
#include "keysmith/CCertificateParser.h"
#include "store/IDatabase.h"

#include <QJsonDocument>

using Usage = ::ICertificateHelper::CertificateUsage;

namespace {

// ISO15118PnCExtension 2 names the vendor extension.
QString vendorId()
{
    return ocpp::CChargePointConfiguration::vendorIdOfExtension(2);
}
constexpr int kCsrSigningTimeoutS = 120;
constexpr int kPeV2GTimeoutS = 30;
constexpr int kDischargeModeTimeoutS = 30;
// AccessMode 3 keeps the station on its public V2G certificate only.
constexpr int kPublicV2GOnlyAccessMode = 3;

// These numbers are sent as the DataTransfer status, so their values must not be changed.
enum Status { Accepted = 0, Rejected = 1, UnknownMessageId = 2 };

// Every answer of the extension has empty data: only the status speaks.
void answer(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int status)
{
    ocpp::DataTransfer_Conf conf;
    conf.status = status;
    proxy.DataTransfer(messageId, conf);
}

// The data of a DataTransfer is text, so the JSON object is flattened to one string without line
// breaks or indentation.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

void CChargePointImpl::handleVendorConfigExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int id,
                                                const QJsonObject& payload)
{
    // Tells whether a firmware update is running and logs the refusal; the caller still has to
    // send the Rejected answer itself.
    const auto refusedForUpdate = [this] {
        const bool updating = m_store.IsUpdateOngoing();
        if (updating)
            qWarning("Request is rejected dunring Update Firmware");
        return updating;
    };
    // A CALL must get exactly one answer, so each branch either answers and returns or, for the
    // factory reset, hands the proxy and message id to the method that takes over.
    switch (id) {
    case cp16::VendorUnknown:
        // Only an unrecognised message id leaves a security event; the ids that reach the default
        // branch get the same status without one.
        m_parts.securityLog->addSecurityEvent(cp16::InvalidMessages, true, m_bootId);
        answer(proxy, messageId, UnknownMessageId);
        return;
    case cp16::VendorFactoryReset:
        ExecuteFactoryReset(proxy, messageId);
        return;
    case cp16::VendorClearDiagnosticEvents:
        // The error handler is an optional part; without it there is nothing to purge and the
        // request is still accepted.
        if (m_parts.errors)
            m_parts.errors->purgeDtcs();
        answer(proxy, messageId, Accepted);
        return;
    case cp16::VendorSetChargingCurrent:
        // A payload that the store refuses ends here, before the merge of the limits below is
        // reached.
        if (!m_store.SetChargingCurrentLimit(payload)) {
            qInfo("[CChargePointImpl] Error deserializing charging current limits");
            answer(proxy, messageId, Rejected);
            return;
        }
        qInfo("[CChargePointImpl] Successfull deserialized charging current limits");
        answer(proxy, messageId, Accepted);
        // The merge runs after the answer has been handed to the proxy, so its outcome has no
        // influence on the status the CSMS sees.
        m_store.MergeCurrentLimits();
        return;
    case cp16::VendorTriggerSignPEV2G:
        // A running update refuses first, and the access mode is then not even read.
        if (refusedForUpdate() || m_configuration.GetAccessMode() == kPublicV2GOnlyAccessMode) {
            answer(proxy, messageId, Rejected);
            return;
        }
        qInfo("### ocpp::type::velmConfigExt::MessageId::TriggerSignPEV2G");
        // Accepted means that the generation was triggered, not that a certificate exists: no
        // result of this call is looked at.
        onTriggerCSRGen(Usage::V2GPE);
        answer(proxy, messageId, Accepted);
        return;
    case cp16::VendorCertificateSignedPEV2G:
        answer(proxy, messageId, installPEV2GCertificate(payload) ? Accepted : Rejected);
        return;
    case cp16::VendorSetNetworkProfileRequest: {
        ocpp::type::NetworkConnectionProfileType profile;
        // The profile is filled in a local object, and the stored one is replaced only once every
        // check has passed.
        if (!cp16::ReadNetworkProfile(payload, profile)) {
            qInfo("[ChargePointImpl] could not deserialize SetNetworkProfileRequest.");
            answer(proxy, messageId, Rejected);
            return;
        }
        m_store.SetNetworkConnectionProfile(profile);
        answer(proxy, messageId, Accepted);
        return;
    }
    // Reached by VendorConnectedCarDetails, VendorSignPEV2GCertificate and VendorEVConnected,
    // which have names but no case above.
    default:
        // Messages the station sends itself: every CALL still gets its answer.
        answer(proxy, messageId, UnknownMessageId);
        return;
    }
}

// Checks, decodes and converts the certificate in turn and stops at the first failure; the result
// becomes the Accepted or Rejected of the caller. Nothing is stored unless all steps before the
// last succeed.
bool CChargePointImpl::installPEV2GCertificate(const QJsonObject& payload)
{
    qInfo("### ocpp::type::velmConfigExt::MessageId::CertificateSignedPEV2G");
    if (m_store.IsUpdateOngoing()) {
        qWarning("Request is rejected dunring Update Firmware");
        return false;
    }
    const QJsonValue cert = payload.value(QStringLiteral("cert"));
    // A payload with content must carry "cert" as a string. An empty payload passes this test and
    // goes on with empty bytes, leaving the decision to the conversion below.
    if (!payload.isEmpty() && !cert.isString()) {
        qInfo("Could not deserialize CertificateSignedPEV2G");
        return false;
    }
    // Only a certificate whose store started is accepted.
    const auto decoded =
        QByteArray::fromBase64Encoding(cert.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    QString pem;
    // Decoding stops at the first illegal base64 character and the result then counts as false, so
    // the parser is never given partly decoded bytes.
    if (!decoded || !CCertificateParser::SerializePKCS7CertificateChainToX509Pem(decoded.decoded, pem)) {
        qWarning("[CChargePointImpl] Problem converting Chain to PEM");
        return false;
    }
    qInfo("[CChargePointImpl] New PEV2G Cert %s", qPrintable(pem));
    return storeCertificate(pem, Usage::V2GPE, CCertificateHelper::usageText(Usage::V2GPE));
}

// Adds the request to the caller's object, which is changed in place, and sends it. An empty csr
// adds no key and leaves the data as it was given.
void CChargePointImpl::signPEV2GCertificate(const QString& csr, QJsonObject& data)
{
    qInfo("void CChargePointImpl::signPEV2GCertificate(const QString&, QJsonObject&)V2GPE certificate signing request");
    if (!csr.isEmpty())
        data.insert(QStringLiteral("csr"), csr);
    // It is the pending signing request from now on, as a new one of the ISO 15118 extensions.
    m_csrSession.req.vendorId = vendorId();
    m_csrSession.req.messageId = QStringLiteral("SignPEV2GCertificate");
    m_csrSession.req.data = compact(data);
    // The session keeps the request, its id and its send time together; the id is what a later
    // answer can be matched by. A further call overwrites all three, so only the latest signing
    // request is tracked.
    m_csrSession.reqId = m_proxy->DataTransfer(m_csrSession.req, kCsrSigningTimeoutS);
    m_csrSession.sendTime = utcNow();
}

// Runs one request at a time: a reqId other than 0 marks one as open, and a newer request is then
// dropped with only a log line. EndPeV2GCertificate sets the id back to 0.
void CChargePointImpl::onGetPEV2GCertificate(QString iso15118SchemaVersion, QString exiRequest, quint64 extSessionId)
{
    qInfo("[ChargePointImpl] Got new GetPEV2GCertificate request. Going to check if an older session is ongoing...");
    if (m_peV2GSession.reqId != 0) {
        qInfo("[ChargePointImpl] An old GetPEV2GCertificate request session still is ongoing! Going to ignore newest "
              "request.");
        return;
    }
    qInfo("[ChargePointImpl] No old GetPEV2GCertificate request session is ongoing");
    qInfo("[ChargePointImpl] Start new GetPEV2GCertificate request session");
    // Set only after the check above, so an ignored request cannot replace the session id of the
    // one still open. The cast keeps the lower 32 bits: 4294967301 becomes 5.
    m_externalSessionId = quint32(extSessionId);
    m_peV2GSession.req.vendorId = vendorId();
    m_peV2GSession.req.messageId = QStringLiteral("GetPEV2GCertificate");
    m_peV2GSession.req.data = compact({{QStringLiteral("iso15118SchemaVersion"), iso15118SchemaVersion},
                                       {QStringLiteral("exiRequest"), exiRequest}});
    m_peV2GSession.reqId = m_proxy->DataTransfer(m_peV2GSession.req, kPeV2GTimeoutS);
    m_peV2GSession.sendTime = utcNow();
}

// Ends the session only for its own id. If request 12 is open, the end of request 11 changes
// nothing, while that of 12 frees the slot; without the comparison a late end would let a second
// request start beside the open one.
void CChargePointImpl::EndPeV2GCertificate(quint64 reqId)
{
    // Its answer or its end lets the next request of the SECC daemon through.
    if (reqId != 0 && reqId == m_peV2GSession.reqId)
        m_peV2GSession.reqId = 0;
}

// Unlike onGetPEV2GCertificate this has no check for an open request: each call sends at once and
// replaces the session's data.
void CChargePointImpl::sendDisChargeModeValue(int mode)
{
    m_dischargeSession.req.vendorId = vendorId();
    m_dischargeSession.req.messageId = QStringLiteral("evmanualmodestatus");
    // Only mode 1 is reported as true: mode 1 gives {"status":true}, and 0, 2 or any other value
    // gives {"status":false}.
    m_dischargeSession.req.data = compact({{QStringLiteral("status"), mode == 1}});
    m_dischargeSession.reqId = m_proxy->DataTransfer(m_dischargeSession.req, kDischargeModeTimeoutS);
    m_dischargeSession.sendTime = utcNow();
}
