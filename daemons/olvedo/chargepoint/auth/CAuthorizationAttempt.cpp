#include "auth/CAuthorizationAttempt.h"

#include "auth/PncAuthorize.h"

#include "config/CChargePointConfiguration.h"
#include "csms/ICentralSystemProxy.h"

#include <QJsonDocument>

namespace {

constexpr int kRequestTimeoutSeconds = 30;

} // namespace

QString AuthorizationStatusText(int status, const char* fallback)
{
    const QString text = ocpp::type::EnumText(ocpp::type::Enum::AuthorizationStatus, status);
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

CAuthorizationAttempt::CAuthorizationAttempt(ocpp16::ICentralSystemProxy& link, const ocpp::type::IdTokenType& token,
                                             AttemptPurpose purpose_, bool keepType, const QDateTime& now)
    : state(AttemptState::Pending),
      type(token.type == ocpp::type::token::PCID ? AuthorizationType::PlugAndCharge : AuthorizationType::CSMS),
      purpose(purpose_)
{
    data.idToken = token.idToken;
    data.idTokenType = token.type;
    data.idTag = token.idToken;
    requestToken = {data.idTag, keepType ? data.idTokenType : -1};
    ocpp::Authorize_Req req;
    req.idTag = requestToken.idToken;
    req.idTokenType = requestToken.type;
    authorizeMessageId = link.Authorize(req, kRequestTimeoutSeconds);
    authorizeSentAt = now;
}

CAuthorizationAttempt::CAuthorizationAttempt(ocpp16::ICentralSystemProxy& link, const QString& contractId,
                                             const QString& certificate, int extension, int accessMode,
                                             const QList<ocpp::type::OCSPRequestData>& ocspList, const QDateTime& now)
    : state(AttemptState::Pending), type(AuthorizationType::PlugAndCharge), purpose(AttemptPurpose::Start)
{
    request.vendorId = ocpp::CChargePointConfiguration::vendorIdOfExtension(extension);
    request.messageId = QStringLiteral("Authorize");
    data.idToken = contractId;
    data.idTag = contractId;
    data.idTokenType = ocpp::type::token::PCID;
    const bool vxb = extension == 1;
    qInfo(vxb ? "[CAuthorizationAttempt] Create PnC Auth Attempt for VXB Extension"
              : "[CAuthorizationAttempt] Create PnC Auth Attempt for OCA Extension");
    QList<ocpp::type::OCSPRequestData> hashes;
    for (const ocpp::type::OCSPRequestData& entry : ocspList) {
        if (entry.hashAlgorithm == -1)
            qWarning("[CAuthorizationAttempt] Could not add OCSP Data as Hash is undefined");
        else
            hashes << entry;
    }
    if (vxb) {
        if (accessMode == 3)
            data.idTokenType = ocpp::type::token::eMAID;
        ocpp::type::vxbiso15118ext::Authorize_Req form;
        form.idToken = {contractId, data.idTokenType};
        form.certificateHashData = hashes;
        request.data = QString::fromUtf8(form.toText());
    } else {
        ocpp::type::iso15118ext::Authorize_Req form;
        form.certificate = certificate;
        form.idToken = contractId;
        form.iso15118CertificateHashData = hashes;
        request.data = QString::fromUtf8(form.toText());
    }
    dataTransferMessageId = link.DataTransfer(request, kRequestTimeoutSeconds);
    dataTransferSentAt = now;
}

void CAuthorizationAttempt::processAuthorizeResponse(quint64 messageId, const ocpp::type::IdTagInfo& info)
{
    if (messageId == 0 || messageId != authorizeMessageId || state != AttemptState::Pending)
        return;
    qInfo("[AuthSM] Authorization %s", qPrintable(AuthorizationStatusText(info.status, "Unknown")));
    authorizeMessageId = 0;
    data.expiryDate = info.expiryDate;
    data.parentIdTag = info.parentIdTag;
    data.status = info.status;
    if (info.status == ocpp::type::status::Accepted) {
        qInfo("[CAuthorizationAttempt] Authorization successful with type %d", int(type));
        state = AttemptState::Accepted;
    } else {
        state = AttemptState::Failed;
    }
}

void CAuthorizationAttempt::processDataTransferResponse(quint64 messageId, const ocpp::DataTransfer_Conf& conf)
{
    if (messageId == 0 || messageId != dataTransferMessageId || state != AttemptState::Pending)
        return;
    dataTransferMessageId = 0;
    if (conf.status != 0) {
        qInfo("[AuthSM] PnC Authorization is not accepted");
        state = AttemptState::Failed;
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(conf.data.toUtf8());
    if (!document.isObject()) {
        qWarning("[AuthSM] DataTransfer.Conf - invalid json in data part");
        state = AttemptState::Failed;
        return;
    }
    ocpp::type::iso15118ext::Authorize_Conf answer;
    if (ocpp::type::iso15118ext::Authorize_Conf::Deserialize(document.object(), answer) != ocpp::ErrorCode::None) {
        qWarning("[AuthSM] Could not deserialize DataTransfer.Conf");
        state = AttemptState::Failed;
        return;
    }
    const bool granted = answer.idTokenInfo.status == ocpp::type::status::Accepted;
    qInfo("[AuthSM] Plug-And-Charge Authorizization %s, token status %s, certificate status %s, expiry date %s",
          granted ? "GRANTED" : "REJECTED", qPrintable(AuthorizationStatusText(answer.idTokenInfo.status, "")),
          qPrintable(ocpp::type::AuthorizeCertificateStatusText(answer.certificateStatus)),
          qPrintable(ocpp::type::DateTimeText(answer.idTokenInfo.cacheExpiryDateTime)));
    if (!granted) {
        state = AttemptState::Failed;
        return;
    }
    data.status = ocpp::type::status::Accepted;
    data.expiryDate = answer.idTokenInfo.cacheExpiryDateTime;
    data.parentIdTag.clear();
    state = AttemptState::Accepted;
}

void CAuthorizationAttempt::processFailedRequest(quint64 messageId)
{
    if (messageId == 0 || state != AttemptState::Pending)
        return;
    if (messageId == authorizeMessageId) {
        state = AttemptState::Failed;
        authorizeMessageId = 0;
    }
    if (messageId == dataTransferMessageId) {
        state = AttemptState::Failed;
        dataTransferMessageId = 0;
    }
}

void CAuthorizationAttempt::checkTimeout(qint64 seconds, const QDateTime& now)
{
    if (isFinal())
        return;
    QDateTime sentAt;
    if (type == AuthorizationType::CSMS) {
        sentAt = authorizeSentAt;
    } else if (type == AuthorizationType::PlugAndCharge) {
        sentAt = dataTransferSentAt;
    } else {
        qCritical("[AuthSM] Invalid Type of Authorization Attempt: %d", int(type));
        state = AttemptState::Failed;
        return;
    }
    // A CSMS attempt for a PCID token has no DataTransfer time: only its answer or the link's
    // own time-out end it.
    const qint64 elapsed = sentAt.isValid() ? sentAt.secsTo(now) : 0;
    if (qAbs(elapsed) > seconds)
        state = AttemptState::Failed;
}
