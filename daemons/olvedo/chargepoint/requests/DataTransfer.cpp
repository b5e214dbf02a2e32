// The DataTransfer requests of the CSMS, routed by vendor: the open Plug and Charge extension's
// certificate management answered here, the EV certificate round trip between the SECC daemon
// and the CSMS.

#include "CChargePointImpl.h"
#include "requests/CertificateRules.h"
#include "requests/VendorConfigRules.h"

#include "auth/PncAuthorize.h"

#include "certificates/CCertificateHelper.h"
#include "config/CChargePointConfiguration.h"
#include "keysmith/CCertificateParser.h"
#include "messages/Iso15118Ext.h"
#include "station/runtime.h"
#include "store/IDatabase.h"
#include "vaultclient/iVaultClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

using Usage = ::ICertificateHelper::CertificateUsage;

namespace {

// Both are in seconds and go to m_proxy->DataTransfer with the station's own requests.
constexpr int kEvCertificateTimeoutS = 30;
constexpr int kOcspStatusTimeoutS = 30;
// Key of the stored time of the last GetCertificateStatus request. CheckOcspStatus reads and
// writes it, so renaming it loses the date kept from earlier runs.
const QString kOcspDateKey = QStringLiteral("GetCertificateStatusDate");
const char kUpdateRefusal[] = "Request is rejected dunring Update Firmware";

// The numbers go straight into conf.status and are compared with it when the CSMS answers, so
// neither their values nor their order may change.
enum DataTransferStatus { Accepted = 0, Rejected = 1, UnknownMessageId = 2, UnknownVendorId = 3 };

// OCPP 1.6 carries DataTransfer data as a string, so an inner object has to be serialized to text
// before it goes into the message.
QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// messageId is the id of the CALL being answered, not the vendor's message name in the request.
// Without data the answer has just its outer status.
void answer(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int status, const QString& data = QString())
{
    ocpp::DataTransfer_Conf conf;
    conf.status = status;
    conf.data = data;
    proxy.DataTransfer(messageId, conf);
}

// An answer whose inner "status" is the text, the outer status `outer`.
void answerStatus(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int outer, const QString& inner)
{
    // The outer status tells how the DataTransfer call was taken, the inner one how the
    // certificate operation went. The two may differ: a deletion that finds nothing is Accepted
    // outside and NotFound inside.
    answer(proxy, messageId, outer, compact({{QStringLiteral("status"), inner}}));
}

const QString kAccepted = QStringLiteral("Accepted");
const QString kRejected = QStringLiteral("Rejected");

// DeleteCertificate of both ISO 15118 extensions: the first installed root with the hash data goes,
// searched in the V2G public, V2G private and OCPP root directories. A refusal has an empty inner status.
bool deleteRootCertificate(ocpp16::ICentralSystemProxy& proxy, const QString& messageId,
                           ::ICertificateHelper* jobs, bool refused, const QJsonObject& payload,
                           const char* removalWarning)
{
    ocpp::type::CertificateHashData wanted;
    if (refused || payload.isEmpty()
        || !ocpp::type::CertificateHashData::Deserialize(payload.value(QStringLiteral("certificateHashData")),
                                                         wanted)) {
        answerStatus(proxy, messageId, Rejected, QString());
        return false;
    }
    QString inner = QStringLiteral("NotFound");
    // Without a certificate helper the loop does not run, and the answer stays NotFound.
    for (int type = 0; type < 3 && jobs; ++type) {
        QString path;
        if (!jobs->findInstalledCertificate(station::qpath(cp16::RootCertificateDirectory(type)), wanted, path))
            continue;
        inner = QFile::remove(path) ? kAccepted : QStringLiteral("Failed");
        if (inner != kAccepted)
            qWarning("%s", removalWarning);
        // The search ends at the first match, even if its file could not be removed, so a copy in
        // a later directory stays where it is.
        break;
    }
    // From here on the outer status is Accepted, whatever the search gave. The return value is
    // stricter: true just for a file that was really removed.
    answerStatus(proxy, messageId, Accepted, inner);
    return inner == kAccepted;
}

} // namespace

void CChargePointImpl::OnDataTransferReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                                         const ocpp::DataTransfer_Req& req)
{
    using cp16::DataTransferRoute;
    // A network profile carries its password: it never reaches a log.
    const bool secret = req.messageId == QLatin1String("SetNetworkProfileRequest");
    if (!secret)
        qInfo("[ChargePointStub] Got new Data Transfer Request for %s %s %s", qPrintable(req.vendorId),
              qPrintable(req.messageId), qPrintable(req.data));
    // The extension number influences the route, so it is read once and used for both the routing
    // and the log lines below.
    const int extension = m_configuration.GetISO15118PnCExtension();
    const cp16::RoutedDataTransfer routed = cp16::RouteDataTransfer(req, extension);
    // Each extension's line comes before its data is parsed, so unreadable data shows there too.
    if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(0))
        qInfo("[ChargePointStub] Got new Data Transfer Request for oca iso15118pnc ext %d %s %s", routed.ocaId,
              qPrintable(req.messageId), qPrintable(req.data));
    else if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(1) && extension == 1)
        qInfo("[ChargePointStub] Got new Data Transfer Request for VXB iso15118 ext %d %s %s",
              cp16::OperatorMessageIdOf(req.messageId), qPrintable(req.messageId), qPrintable(req.data));
    else if (req.vendorId == ocpp::CChargePointConfiguration::vendorIdOfExtension(2) && !secret)
        qInfo("[ChargePointStub] Got new Data Transfer Request for Velmora Config ext %d %s %s",
              cp16::VendorMessageIdOf(req.messageId), qPrintable(req.messageId), qPrintable(req.data));
    // The handlers send their answers themselves, and each route sends one. Their return values
    // tell whether the request took effect and are not needed here.
    switch (routed.route) {
    case DataTransferRoute::Oca:
        handleOCA15118ExtMsg(proxy, dgram.messageId, routed.ocaId, routed.payload);
        break;
    case DataTransferRoute::Unparsable:
        // Data that cannot be parsed is a protocol error, so the CSMS gets a CALLERROR instead of
        // a DataTransfer answer with a status.
        proxy.CallError(dgram.messageId, ocpp::ErrorCode::FormationViolation,
                        QStringLiteral("Could not parse payload for %1").arg(req.vendorId), false);
        break;
    case DataTransferRoute::UnknownVendor:
        answer(proxy, dgram.messageId, UnknownVendorId);
        break;
    case DataTransferRoute::Operator:
        handleOperator15118ExtMsg(proxy, dgram.messageId, cp16::OperatorMessageIdOf(req.messageId), routed.payload);
        break;
    case DataTransferRoute::OperatorOff:
        // This route gets UnknownMessageId, so the CSMS can tell it from an unknown vendor, which
        // gets UnknownVendorId.
        answer(proxy, dgram.messageId, UnknownMessageId);
        break;
    case DataTransferRoute::VendorConfig:
        handleVendorConfigExtMsg(proxy, dgram.messageId, cp16::VendorMessageIdOf(req.messageId), routed.payload);
        break;
    }
}

// Each branch answers the CALL exactly once before it returns, so a new branch or early return
// needs its own answer. The operator handler also comes here for Get15118EVCertificate.
bool CChargePointImpl::handleOCA15118ExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId, int id,
                                            const QJsonObject& payload)
{
    namespace ext = ocpp::type::iso15118ext;
    qInfo("bool CChargePointImpl::handleOCA15118ExtMsg(ocpp::ICentralSystemProxy&, const QString&, const "
          "ocpp::type::iso15118ext::MessageId&, const QJsonObject&) handleOCA15118ExtMsg");
    // Read once, so that one request is judged by a single state even if an update starts or ends
    // meanwhile.
    const bool updating = m_store.IsUpdateOngoing();
    // Asking also logs the refusal. A branch should therefore call this once and use updating for
    // further tests, as GetInstalledCertificateIds does.
    auto refusedForUpdate = [&] {
        if (updating)
            qWarning("%s", kUpdateRefusal);
        return updating;
    };

    switch (id) {
    case cp16::OcaCertificateSigned: {
        if (refusedForUpdate()) {
            answerStatus(proxy, messageId, Rejected, kRejected);
            return false;
        }
        const QJsonValue chain = payload.value(QStringLiteral("certificateChain"));
        if (!payload.isEmpty() && !chain.isString()) {
            const QJsonValue type = payload.value(QStringLiteral("certificateType"));
            if (type != QStringLiteral("ChargingStationCertificate") && type != QStringLiteral("V2GCertificate")) {
                answerStatus(proxy, messageId, Rejected, kRejected);
                return false;
            }
        }
        const bool stored = storeCertificate(chain.toString(), Usage::V2GPub, QStringLiteral("v2g-pub-"));
        // Inner and outer status follow the store result together here, unlike the deletion, where
        // the outer one stays Accepted.
        answerStatus(proxy, messageId, stored ? Accepted : Rejected, stored ? kAccepted : kRejected);
        return stored;
    }
    case cp16::OcaDeleteCertificate:
        return deleteRootCertificate(proxy, messageId, m_parts.certificateJobs, refusedForUpdate(), payload,
                                     "[iso15118ext] Error while removing the certificate");
    case cp16::OcaGetInstalledCertificateIds: {
        // An empty payload counts as valid and leaves type at -1. The test for an empty directory
        // below then guards the lookup, since no certificate type was named.
        int type = -1;
        const bool valid = payload.isEmpty()
                           || ext::readInstallCertificateUse(payload.value(QStringLiteral("certificateType")), type);
        ext::GetInstalledCertificateIds_Conf conf;
        conf.status = 1; // NotFound
        if (refusedForUpdate() || !valid) {
            if (!valid && !updating)
                qWarning("[iso15118ext] Error in deserialize GetInstalledCertificateIds request");
            answer(proxy, messageId, Rejected, compact(conf.toJson()));
            return false;
        }
        const QString directory = cp16::RootCertificateDirectory(type);
        if (m_parts.certificateJobs && !directory.isEmpty())
            conf.certificateHashData = m_parts.certificateJobs->getInstalledCertificateHashes(
                station::qpath(directory), QSharedPointer<QStringList>::create());
        // An empty list is reported as 1, NotFound, inside an Accepted answer: the question was
        // understood, there was just nothing to list.
        conf.status = conf.certificateHashData.isEmpty() ? 1 : 0;
        answer(proxy, messageId, Accepted, compact(conf.toJson()));
        return true;
    }
    case cp16::OcaGet15118EVCertificate: {
        if (refusedForUpdate()) {
            answer(proxy, messageId, Rejected);
            return false;
        }
        // Every CALL gets its answer: Accepted once the response went on to the SECC daemon.
        ext::Get15118EVCertificate_Conf conf;
        // Decoding decides the answer, not the status inside. A readable response with a failed
        // status is still forwarded, as NOK, and the CALL is Accepted. This path leaves
        // m_evSession as it is; EndEvCertificate closes the session.
        const bool decoded = ext::Get15118EVCertificate_Conf::Deserialize(payload, conf) == ocpp::ErrorCode(0);
        if (decoded)
            ForwardEvCertificateResponse(conf.status, conf.exiResponse);
        answer(proxy, messageId, decoded ? Accepted : Rejected);
        return decoded;
    }
    case cp16::OcaInstallCertificate: {
        qInfo("### type::iso15118ext::MessageId::InstallCertificate");
        if (refusedForUpdate()) {
            answerStatus(proxy, messageId, Rejected, kRejected);
            return false;
        }
        ext::InstallCertificate_Req req;
        if (ext::InstallCertificate_Req::Deserialize(payload, req) != ocpp::ErrorCode(0)) {
            answerStatus(proxy, messageId, Rejected, QString());
            return false;
        }
        std::vector<CCertificateData> certificates;
        const QDateTime now = utcNow();
        // The order of the tests matters: front() may be called only after the parse succeeded and
        // the list is known not to be empty. The validity period is checked on the first
        // certificate alone, both ends included, against one reading of the clock.
        const bool usable = CCertificateParser::ParseX509Certificates(req.certificate.toUtf8(), certificates, false)
                            && !certificates.empty() && req.certificateType <= 1
                            && certificates.front().notAfter >= now && certificates.front().notBefore <= now;
        // Only a started store is an installation.
        const bool stored = usable && storeCertificate(req.certificate, Usage::V2GRootCertificate,
                                                       QStringLiteral("V2GRootCertificate"));
        answerStatus(proxy, messageId, stored ? Accepted : Rejected, stored ? kAccepted : kRejected);
        return stored;
    }
    case cp16::OcaSignCertificate: {
        // No certificate is issued on this request. The outer status is Rejected for every
        // payload, and the inner one just says whether the request was well formed.
        const bool csrValid = payload.isEmpty() || payload.value(QStringLiteral("csr")).isString();
        answerStatus(proxy, messageId, Rejected, csrValid ? kAccepted : kRejected);
        return false;
    }
    case cp16::OcaTriggerMessage: {
        if (refusedForUpdate()) {
            answerStatus(proxy, messageId, Rejected, kRejected);
            return false;
        }
        // An empty payload counts as a request for the V2G certificate's signing; any other
        // requestedMessage is rejected.
        const bool trigger = payload.isEmpty()
                             || payload.value(QStringLiteral("requestedMessage")) == QStringLiteral("SignV2GCertificate");
        if (trigger && m_parts.certificateJobs)
            m_parts.certificateJobs->generateCSR(m_store.GetChargePointIdentification().koramIdentification,
                                                 Usage::V2GPub);
        // Accepted says that the CSR generation was called for. Its outcome is not looked at here,
        // and without a certificate helper the request is Rejected.
        const bool accepted = trigger && m_parts.certificateJobs;
        answerStatus(proxy, messageId, accepted ? Accepted : Rejected, accepted ? kAccepted : kRejected);
        return accepted;
    }
    default:
        answer(proxy, messageId, UnknownMessageId);
        return false;
    }
}

// Follows the pattern of the open extension's handler, one answer per branch, but the rules for
// statuses and empty payloads differ in places, so a change in one handler cannot simply be copied
// to the other.
bool CChargePointImpl::handleOperator15118ExtMsg(ocpp16::ICentralSystemProxy& proxy, const QString& messageId,
                                                 int id, const QJsonObject& payload)
{
    namespace vxb = ocpp::type::vxbiso15118ext;
    const bool updating = m_store.IsUpdateOngoing();
    // Every handler that refuses during an update says so; Get15118EVCertificate says it as the open one's.
    const bool checksUpdate = id == cp16::OperatorCertificateSigned || id == cp16::OperatorDeleteCertificate
                              || id == cp16::OperatorGetInstalledCertificateIds || id == cp16::OperatorInstallCertificate
                              || id == cp16::OperatorSignCertificate || id == cp16::OperatorExtendedTriggerMessage;
    if (updating && checksUpdate)
        qWarning("%s", kUpdateRefusal);
    switch (id) {
    case cp16::OperatorCertificateSigned: {
        if (updating) {
            answerStatus(proxy, messageId, Rejected, QString());
            return false;
        }
        // installCertificateChain reports success as 0, so the result is compared and not used as
        // a bool.
        const bool installed = installCertificateChain(payload) == 0;
        answerStatus(proxy, messageId, installed ? Accepted : Rejected, installed ? kAccepted : kRejected);
        return installed;
    }
    case cp16::OperatorDeleteCertificate:
        return deleteRootCertificate(proxy, messageId, m_parts.certificateJobs, updating, payload,
                                     "[vxbiso15118ext] Error while removing the certificate");
    case cp16::OperatorGet15118EVCertificate:
        // As the open extension's.
        return handleOCA15118ExtMsg(proxy, messageId, cp16::OcaGet15118EVCertificate, payload);
    case cp16::OperatorGetInstalledCertificateIds: {
        int type = -1;
        const bool valid = payload.isEmpty()
                           || ocpp::type::iso15118ext::readInstallCertificateUse(
                               payload.value(QStringLiteral("typeOfCertificate")), type);
        ocpp::type::iso15118ext::GetInstalledCertificateIds_Conf conf;
        conf.status = 1; // NotFound
        if (!updating && !valid)
            qWarning("[vxbiso15118ext] Error in deserialize GetInstalledCertificateIds request");
        else if (!updating && type < 0)
            qWarning("[vxbiso15118ext] Certificate type is not valid");
        // An empty payload passes as valid but leaves type at -1, so it is rejected here, whereas
        // the open extension's handler goes on with it. Past this point type is not negative.
        if (updating || type < 0) {
            answer(proxy, messageId, Rejected, compact(conf.toJson()));
            return false;
        }
        if (m_parts.certificateJobs)
            conf.certificateHashData = m_parts.certificateJobs->getInstalledCertificateHashes(
                station::qpath(cp16::RootCertificateDirectory(type)), QSharedPointer<QStringList>::create());
        conf.status = conf.certificateHashData.isEmpty() ? 1 : 0;
        answer(proxy, messageId, Accepted, compact(conf.toJson()));
        return true;
    }
    case cp16::OperatorInstallCertificate: {
        qInfo("### ocpp::type::vxbiso15118ext::MessageId::InstallCertificate");
        vxb::InstallCertificate_Req req;
        const bool readable = vxb::InstallCertificate_Req::Deserialize(payload, req) == ocpp::ErrorCode(0);
        if (!updating && !readable)
            qWarning("[vxbiso15118ext] Error in deserialize GetInstalledCertificateIds request");
        if (updating || !readable) {
            answerStatus(proxy, messageId, Rejected, kRejected);
            return false;
        }
        // The requested type decides the usage, which in turn selects the store and its name, and
        // whether a failure is worth a security event.
        const int usage = cp16::InstallCertificateUsage(req.certificateType);
        std::vector<CCertificateData> certificates;
        const QDateTime now = utcNow();
        const bool usable = CCertificateParser::ParseX509Certificates(req.certificate.toUtf8(), certificates, false)
                            && !certificates.empty() && certificates.front().notAfter >= now
                            && certificates.front().notBefore <= now;
        const bool stored = usable && storeCertificate(req.certificate, usage, CCertificateHelper::usageText(usage));
        // Covers both ways to fail: a certificate that is unreadable or outside its validity
        // period, and one that could not be stored. Other usages fail without an event.
        if (!stored && usage == Usage::CentralSystemRootCertificate)
            m_parts.securityLog->addSecurityEvent(cp16::InvalidCsmsCertificate, true, m_bootId);
        // The outer status is Accepted even when nothing was stored, so the CSMS has to read the
        // inner one. The open extension's handler sets both to Rejected in that case.
        answerStatus(proxy, messageId, Accepted, stored ? kAccepted : kRejected);
        return stored;
    }
    case cp16::OperatorSignCertificate: {
        const QJsonValue type = payload.value(QStringLiteral("typeOfCertificate"));
        // An empty request names neither a CSR nor a certificate type.
        const bool valid = payload.value(QStringLiteral("csr")).isString()
                           || type == QStringLiteral("ChargingStationCertificate")
                           || type == QStringLiteral("V2GCertificate");
        // As in the open extension, the outer status is Rejected in every case. The inner one is
        // Accepted for a well-formed request, but not while an update is running.
        answerStatus(proxy, messageId, Rejected, !updating && valid ? kAccepted : kRejected);
        return false;
    }
    case cp16::OperatorExtendedTriggerMessage: {
        vxb::TriggerMessage_Req req;
        const bool readable = vxb::TriggerMessage_Req::Deserialize(payload, req) == ocpp::ErrorCode(0);
        // A missing helper is refused here, so the call below can use the pointer without a
        // further check.
        if (updating || !readable || !m_parts.certificateJobs) {
            answerStatus(proxy, messageId, Rejected, kRejected);
            return false;
        }
        // 0 SignChargePointCertificate, 1 SignV2GCertificate.
        const int usage = req.requestedMessage == 1 ? int(Usage::V2GPub)
                                                    : int(cp16::ClientCertificateUsage(m_store.GetCurrentOcppProfileId()));
        // The client certificate's usage depends on the current OCPP profile, which is therefore
        // looked up at each request and not kept.
        m_parts.certificateJobs->generateCSR(m_store.GetChargePointIdentification().koramIdentification, Usage(usage));
        answerStatus(proxy, messageId, Accepted, kAccepted);
        return true;
    }
    default:
        answer(proxy, messageId, UnknownMessageId);
        return false;
    }
}

// First half of the round trip from the SECC daemon to the CSMS: the vehicle's request goes out as
// a DataTransfer, and EndEvCertificate picks up the answer by the request id kept in m_evSession.
void CChargePointImpl::onGet15118EVCertificate(bool isUpdate, QString iso15118SchemaVersion, QString exiRequest,
                                               quint64 extSessionId)
{
    qInfo("[ChargePointImpl] Got new Get15118EVCertificate request. Going to check if an older session is ongoing...");
    // A reqId of 0 means that no request is waiting. A second request is dropped before anything
    // is stored, since it would otherwise overwrite the session id and request id that the running
    // one still needs.
    if (m_evSession.reqId != 0) {
        qInfo("[ChargePointImpl] An old Get15118EVCertificate request session still is ongoing! Going to ignore "
              "newest request.");
        return;
    }
    qInfo("[ChargePointImpl] No old Get15118EVCertificate request session is ongoing");
    qInfo("[ChargePointImpl] Start new Get15118EVCertificate request session");
    // Kept until the response comes, because the CSMS's answer does not bring it back:
    // ForwardEvCertificateResponse puts it into the message for the SECC daemon.
    m_externalSessionId = quint32(extSessionId);
    // Goes out under extension 0's vendor id whatever extension is configured, unlike the OCSP
    // request in CheckOcspStatus, which follows the configuration.
    m_evSession.req.vendorId = ocpp::CChargePointConfiguration::vendorIdOfExtension(0);
    m_evSession.req.messageId = QStringLiteral("Get15118EVCertificate");
    m_evSession.req.data = compact({{QStringLiteral("iso15118SchemaVersion"), iso15118SchemaVersion},
                                    {QStringLiteral("action"), isUpdate ? QStringLiteral("Update") : QStringLiteral("Install")},
                                    {QStringLiteral("exiRequest"), exiRequest}});
    m_evSession.reqId = m_proxy->DataTransfer(m_evSession.req, kEvCertificateTimeoutS);
    m_evSession.sendTime = utcNow();
}

void CChargePointImpl::ForwardEvCertificateResponse(int status, const QString& exiResponse)
{
    const bool accepted = status == 0;
    qInfo("[ChargePointImpl] Got 15118 EV Certificate Response from CSMS with status %s",
          accepted ? "Accepted" : "Failed");
    // Used for both ways the CSMS can respond, in the answer to the station's request or in a
    // request of its own. Any status but 0 becomes NOK with an empty exiResponse, so a failed
    // response never passes EXI data on. The cast to qint64 is needed because QJsonValue has no
    // constructor for quint32 and the call would be ambiguous.
    emit sigInternGot15118EVCertificateResponse(
        compact({{QStringLiteral("exiResponse"), accepted ? exiResponse : QString()},
                 {QStringLiteral("status"), accepted ? QStringLiteral("OK") : QStringLiteral("NOK")},
                 {QStringLiteral("sessionId"), qint64(m_externalSessionId)},
                 {QStringLiteral("emaid"), QString()}}));
}

// Second half of the round trip; a null conf stands for a timeout. The result tells whether reqId
// belonged to this session, not whether the response was usable.
bool CChargePointImpl::EndEvCertificate(quint64 reqId, const ocpp::DataTransfer_Conf* conf)
{
    namespace ext = ocpp::type::iso15118ext;
    // The test for 0 is needed because an idle session also holds 0, and the comparison alone
    // would take such an id for a match.
    if (reqId == 0 || reqId != m_evSession.reqId)
        return false;
    // Released before the outcome is looked at, so that a timeout, a refusal or unreadable data
    // also lets the next vehicle request through.
    m_evSession.reqId = 0;
    if (!conf) {
        qInfo("[ChargePointImpl] Get15118EVCertificate request timed out");
        return true;
    }
    qInfo("[ChargePointImpl] DataTransferResponse - %s", qPrintable(conf->data));
    if (conf->status != Accepted) {
        qWarning("[ChargePointImpl] DataTransferResponse - Get15118EVCertificate Request is not accepted");
        return true;
    }
    QJsonObject object;
    ext::Get15118EVCertificate_Conf decoded;
    // Both the JSON and its fields must be readable before anything is forwarded. In the two
    // failing cases there is just a warning.
    if (!cp16::ParseDataObject(conf->data, false, object))
        qWarning("[ChargePointImpl] DataTransferResponse is not a json");
    else if (ext::Get15118EVCertificate_Conf::Deserialize(object, decoded) != ocpp::ErrorCode(0))
        qWarning("[ChargePointImpl] DataTransferResponse - Could not deserialize Get15118EVCertificate Conf");
    else {
        qInfo("[ChargePointImpl] DataTransferResponse - Get15118EVCertificate Conf %s",
              decoded.status == 0 ? "Accepted" : "Failed");
        // The CSMS answers the station's request here: the vehicle waits for this response.
        ForwardEvCertificateResponse(decoded.status, decoded.exiResponse);
    }
    return true;
}

void CChargePointImpl::CheckOcspStatus()
{
    // Read from the persistency service once; kept here from then on.
    if (!m_ocspDateLoaded) {
        QString text;
        m_vault.read(kOcspDateKey, text, QString());
        // A missing or unreadable text gives an invalid QDateTime, so OcspRequestDue has to cope
        // with one.
        m_ocspDate = QDateTime::fromString(text, Qt::ISODate);
        m_ocspDateLoaded = true;
    }
    const QDateTime now = utcNow();
    // The cheap test comes first, so that the root store is not opened and parsed on every call.
    if (!cp16::OcspRequestDue(m_ocspDate, now))
        return;
    // The returns from here to the sending leave the stored date alone, so a missing store or
    // incomplete hash data is tried again at the next call and not after a whole interval.
    std::vector<CCertificateData> roots;
    if (!CCertificateParser::ParseCertificatesFromFile(
            station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/rootcert/x509_ca_store.pem")), roots,
            true)
        || roots.empty())
        return;
    // Only the first certificate of the store is asked about.
    const ocpp::type::OCSPRequestData data = CCertificateHelper::toOcspRequestData(roots.front());
    // A negative algorithm counts as not set. The request needs all four values to identify the
    // certificate, so one missing value stops it.
    if (data.hashAlgorithm < 0 || data.issuerNameHash.isEmpty() || data.issuerKeyHash.isEmpty()
        || data.serialNumber.isEmpty())
        return;
    const int extension = m_configuration.GetISO15118PnCExtension();
    if (extension != 0 && extension != 1)
        return;
    m_ocspSession.req.vendorId = ocpp::CChargePointConfiguration::vendorIdOfExtension(extension);
    m_ocspSession.req.messageId = QStringLiteral("GetCertificateStatus");
    // The OCSP data is already JSON text and is inserted without quotes; passed through compact as
    // a string it would arrive escaped instead of as an object.
    m_ocspSession.req.data = QStringLiteral("{\"ocspRequestData\":%1}")
                                 .arg(QString::fromUtf8(ocpp::type::OcspRequestDataText(data)));
    m_ocspSession.reqId = m_proxy->DataTransfer(m_ocspSession.req, kOcspStatusTimeoutS);
    m_ocspSession.sendTime = now;
    // The date counts from the sending, not from the answer, so a refused or lost request is not
    // repeated until the next one is due. The member and the stored value change together, since
    // the stored one is not read again in this run.
    m_ocspDate = now;
    m_vault.storeValue(kOcspDateKey, now.toString(Qt::ISODate), true, true, PersClient::MetadataSurviveFlagType(0));
}

// Matches the answer to the request CheckOcspStatus sent. As in EndEvCertificate, true means that
// the id was this session's, even if the answer was refused, unreadable or could not be saved.
bool CChargePointImpl::EndOcspStatus(quint64 reqId, const ocpp::DataTransfer_Conf& conf)
{
    namespace ext = ocpp::type::iso15118ext;
    if (reqId == 0 || reqId != m_ocspSession.reqId)
        return false;
    m_ocspSession.reqId = 0;
    if (conf.status != Accepted) {
        qWarning("[ChargePointImpl] DataTransferResponse - GetCertificateStatus Request is not accepted");
        return true;
    }
    QJsonObject object;
    ext::GetCertificateStatus_Conf decoded;
    if (!cp16::ParseDataObject(conf.data, false, object)) {
        qWarning("[ChargePointImpl] DataTransferResponse is not a json");
        return true;
    }
    if (ext::GetCertificateStatus_Conf::Deserialize(object, decoded) != ocpp::ErrorCode(0)) {
        qWarning("[ChargePointImpl] DataTransferResponse - Could not deserialize GetCertificateStatus Conf");
        return true;
    }
    qInfo("[ChargePointImpl] DataTransferResponse - GetCertificateStatus Conf %s",
          decoded.status == 0 ? "Accepted" : "Failed");
    // A second status, inside the data: the CSMS may accept the DataTransfer and still have no
    // OCSP result to give.
    if (decoded.status != 0) {
        qInfo("[vxbiso15118ext] Failed to retrieve the OCSP certificate status");
        return true;
    }
    // Opened after all the checks, because Truncate empties the file at once: a failed answer
    // leaves the earlier result in place.
    QFile file(station::qpath(QStringLiteral("/media/persistence/secrets/V2GPUB/ocspResult")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        qInfo("[vxbiso15118ext] Failed to open or create the file for saving the ocsp result");
        return true;
    }
    file.write(decoded.ocspResult.toUtf8() + '\n');
    return true;
}
