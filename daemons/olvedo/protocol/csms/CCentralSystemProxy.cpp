#include "csms/CCentralSystemProxy.h"

#include "config/IChargePointConfiguration.h"

#include "vaultclient/iVaultClient.h"

#include <QJsonDocument>
#include <QMutexLocker>
#include <QtDebug>

#include <chrono>

namespace ocpp16 {

namespace {

constexpr int kIncomingTimeoutSeconds = 30;
// A transaction frame on the wire waits for its answer as long as every other CALL does.
constexpr int kTransactionalTimeoutSeconds = 30;
constexpr int kOverflowThreshold = 2000;
const QString kPendingKey = QStringLiteral("TransactionalRequestsPendingKey");
const QString kTransactionIdKey = QStringLiteral("TransactionalIDKey");
const QString kTransactionIdUnknownKey = QStringLiteral("TransactionalIDUnknownKey");

// CSMS calls the charge point must answer within 30 s, else the proxy answers for it.
const char* const kRegisteredActions[] = {
    "CancelReservation", "ChangeAvailability", "ChangeConfiguration", "ClearCache", "ClearChargingProfile",
    "DataTransfer", "GetCompositeSchedule", "GetConfiguration", "GetDiagnostics", "GetLocalListVersion", "GetLog",
    "InstallCertificate", "RemoteStartTransaction", "RemoteStopTransaction", "ReserveNow", "Reset", "SendLocalList",
    "SetChargingProfile", "TriggerMessage", "UnlockConnector", "UpdateFirmware"};

bool isRegistered(const QString& action)
{
    for (const char* name : kRegisteredActions) {
        if (action == QLatin1String(name))
            return true;
    }
    return false;
}

bool isTransactionalAction(const QString& action)
{
    return action == QLatin1String("MeterValues") || action == QLatin1String("StartTransaction")
        || action == QLatin1String("StopTransaction");
}

// The frame carries the CSMS's transaction id when it leaves (see `send`).
bool carriesTransactionId(const COcppDatagram& frame)
{
    if (frame.action == QLatin1String("StopTransaction"))
        return true;
    if (frame.action != QLatin1String("MeterValues"))
        return false;
    const QJsonValue given = frame.payload.value(QStringLiteral("transactionId"));
    return !given.isUndefined() && !(given.isDouble() && given.toDouble() == 0);
}

// The pending texts are joined with "&": inside a frame "&" only occurs in strings, where
// \u0026 is the same JSON value, so the separator never occurs inside a text.
QString pendingForm(const QByteArray& frame)
{
    QString text = QString::fromUtf8(frame);
    text.replace(QLatin1Char('&'), QStringLiteral("\\u0026"));
    return text;
}

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

CCentralSystemProxy::CCentralSystemProxy(IGatewayLink& gateway, ocpp::IChargePointConfiguration& configuration,
                                         PersClient::iVaultClient* vault, Clock clock)
    : m_gateway(gateway), m_configuration(configuration), m_vault(vault), m_clock(clock ? std::move(clock) : steadyMs)
{
    connect(&m_timer, &QTimer::timeout, this, &CCentralSystemProxy::processTimeouts, Qt::QueuedConnection);
    connect(this, &CCentralSystemProxy::sigSend, this, &CCentralSystemProxy::send, Qt::QueuedConnection);
    connect(this, &CCentralSystemProxy::sigReceivedStartTransactionRespone, this,
            &CCentralSystemProxy::onStartTransactionAnswer, Qt::DirectConnection);
    m_timer.setInterval(1000);
    m_timer.start();
}

CCentralSystemProxy::~CCentralSystemProxy() = default;

quint64 CCentralSystemProxy::NextMessageId()
{
    QMutexLocker lock(&m_mutex);
    const quint64 id = m_nextMessageId++;
    if (m_nextMessageId == 0)
        m_nextMessageId = 1;
    return id;
}

quint64 CCentralSystemProxy::SendRequest(const QString& action, const QJsonObject& payload, int timeoutSeconds)
{
    if (action.isEmpty())
        return 0;
    if (isTransactionalAction(action) && !m_persistedLoaded)
        LoadPersisted();
    const quint64 reqId = NextMessageId();
    COcppDatagram frame;
    frame.messageType = MessageType::Call;
    frame.messageId = QString::number(reqId);
    frame.action = action;
    frame.payload = payload;
    const QByteArray payloadText = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    // Every request logs these two lines: printf-style, the payload's bytes as they are, with the
    // texts the stream wrote (its space after each part included).
    qInfo("[CentralSystemProxy] Datagram Payload =  %s", payloadText.constData());
    QByteArray text;
    frame.Serialize(payloadText, text);
    const bool transactional = isTransactionalAction(action);
    {
        QMutexLocker lock(&m_mutex);
        if (transactional) {
            UpdatePendingTransactionalRequests(pendingForm(text));
        } else {
            PendingRequest request;
            request.uniqueId = frame.messageId;
            request.action = action;
            request.deadline = now() + qint64(timeoutSeconds) * 1000;
            request.timeoutSeconds = timeoutSeconds;
            request.reqId = reqId;
            m_outgoing.push_back(request);
        }
    }
    qInfo("[CentralSystemProxy] send \"%s\" request, id = %llu", qUtf8Printable(action), static_cast<unsigned long long>(reqId));
    if (!transactional) {
        QMutexLocker lock(&m_mutex);
        if (takeTurn(frame.messageId))
            send(text, false);
        else
            m_turn.wait({frame.messageId, action, text, false, false});
    }
    return reqId;
}

bool CCentralSystemProxy::takeTurn(const QString& messageId)
{
    QMutexLocker lock(&m_mutex);
    if (m_turn.isOnTheWire(messageId))
        return true;
    // Transaction frames leave only after the boot was accepted, so nothing here is held back.
    if (!m_turn.mayHandOver(false, true))
        return false;
    m_turn.handedOver(messageId, false);
    return true;
}

void CCentralSystemProxy::endTurn(const QString& messageId)
{
    QMutexLocker lock(&m_mutex);
    m_turn.end(messageId);
    ocpp::CCallTurn::Call next;
    if (m_turn.takeNext(true, next)) {
        m_turn.handedOver(next.msgId, false);
        // Its time to answer starts when it goes out.
        for (PendingRequest& request : m_outgoing) {
            if (request.uniqueId == next.msgId)
                request.deadline = now() + qint64(request.timeoutSeconds) * 1000;
        }
        send(next.frame, false);
    }
}

void CCentralSystemProxy::OnLinkDown()
{
    QMutexLocker lock(&m_mutex);
    m_turn.reset();
    // A transaction frame on the wire went down with the link: it goes again, first of all,
    // once the next link's boot is accepted. The link took it, not the CSMS: no attempt is used.
    if (!m_inFlight.empty() && !m_inFlight.front().notSent) {
        m_inFlight.front().notSent = true;
        m_inFlight.front().deadline = now();
    }
    // No try the link carried will be answered.
    if (!m_inFlight.empty())
        m_inFlight.front().tries.linkLost();
}

void CCentralSystemProxy::send(QByteArray msg, bool isTransactional)
{
    QMutexLocker lock(&m_mutex);
    COcppDatagram frame;
    if (isTransactional && frame.Deserialize(msg, nullptr, nullptr) && frame.messageType == MessageType::Call) {
        const QString transactionIdKey = QStringLiteral("transactionId");
        bool patched = false;
        if (frame.action == QLatin1String("MeterValues")) {
            const QJsonValue given = frame.payload.value(transactionIdKey);
            if (!given.isUndefined() && !(given.isDouble() && given.toDouble() == 0))
                frame.payload.insert(transactionIdKey, m_transactionId);
            patched = true;
        } else if (frame.action == QLatin1String("StopTransaction")) {
            frame.payload.insert(transactionIdKey, m_transactionId);
            patched = true;
        }
        if (patched)
            frame.Serialize(msg);
    }
    m_gateway.Enqueue(msg, isTransactional);
}

void CCentralSystemProxy::SendConfirmation(const QString& messageId, const QString& action, const QJsonObject& payload,
                                           bool queueFlag)
{
    COcppDatagram frame;
    frame.messageType = MessageType::CallResult;
    frame.messageId = messageId;
    frame.payload = payload;
    {
        QMutexLocker lock(&m_mutex);
        auto entry = std::find_if(m_incoming.begin(), m_incoming.end(),
                                  [&](const PendingRequest& request) { return request.uniqueId == messageId; });
        if (entry != m_incoming.end()) {
            m_incoming.erase(entry);
            qInfo() << "[CentralSystemProxy] Send" << action << ".Conf, id" << messageId;
        } else {
            qWarning() << "[CentralSystemProxy] Sending" << action
                       << "response for a non-pending request with id=" << messageId;
        }
    }
    QByteArray text;
    frame.Serialize(text);
    m_gateway.Enqueue(text, queueFlag);
}

// ---------------------------------------------------------------------------------------------
// Requests and answers by message

using ocpp::type::Enum;

quint64 CCentralSystemProxy::Authorize(const ocpp::Authorize_Req& req, int t) { return SendRequest(QStringLiteral("Authorize"), req.toJson(), t); }
quint64 CCentralSystemProxy::BootNotification(const ocpp::BootNotification_Req& req, int t) { return SendRequest(QStringLiteral("BootNotification"), req.toJson(), t); }
quint64 CCentralSystemProxy::DataTransfer(const ocpp::DataTransfer_Req& req, int t) { return SendRequest(QStringLiteral("DataTransfer"), req.toJson(), t); }
quint64 CCentralSystemProxy::DiagnosticsStatusNotification(int status, int t) { return SendRequest(QStringLiteral("DiagnosticsStatusNotification"), ocpp::DiagnosticsStatusNotificationPayload(status), t); }
quint64 CCentralSystemProxy::FirmwareStatusNotification(int status, int t) { return SendRequest(QStringLiteral("FirmwareStatusNotification"), ocpp::FirmwareStatusNotificationPayload(status), t); }
quint64 CCentralSystemProxy::Heartbeat(int t) { return SendRequest(QStringLiteral("Heartbeat"), QJsonObject(), t); }
quint64 CCentralSystemProxy::MeterValues(const ocpp::MeterValues_Req& req, int t) { return SendRequest(QStringLiteral("MeterValues"), req.toJson(), t); }
quint64 CCentralSystemProxy::StartTransaction(const ocpp::StartTransaction_Req& req, int t) { return SendRequest(QStringLiteral("StartTransaction"), req.toJson(), t); }
quint64 CCentralSystemProxy::StopTransaction(const ocpp::StopTransaction_Req& req, int t) { return SendRequest(QStringLiteral("StopTransaction"), req.toJson(), t); }
quint64 CCentralSystemProxy::StatusNotification(const ocpp::StatusNotification_Req& req, int t) { return SendRequest(QStringLiteral("StatusNotification"), req.toJson(), t); }
quint64 CCentralSystemProxy::SignCertificate(const QString& csr, int t) { return SendRequest(QStringLiteral("SignCertificate"), ocpp::SignCertificatePayload(csr), t); }
quint64 CCentralSystemProxy::SecurityEventNotification(const ocpp::SecurityEventNotification_Req& req, int t) { return SendRequest(QStringLiteral("SecurityEventNotification"), req.toJson(), t); }
quint64 CCentralSystemProxy::LogStatusNotification(const ocpp::LogStatusNotification_Req& req, int t) { return SendRequest(QStringLiteral("LogStatusNotification"), req.toJson(), t); }

void CCentralSystemProxy::Reset(const QString& id, int status) { SendConfirmation(id, QStringLiteral("Reset"), ocpp::StatusPayload(Enum::ResetStatus, status), false); }
void CCentralSystemProxy::GetConfiguration(const QString& id, const ocpp::GetConfiguration_Conf& conf) { SendConfirmation(id, QStringLiteral("GetConfiguration"), conf.toJson(), false); }
void CCentralSystemProxy::GetDiagnostics(const QString& id, const QString& fileName) { SendConfirmation(id, QStringLiteral("GetDiagnostics"), ocpp::GetDiagnosticsPayload(fileName), false); }
void CCentralSystemProxy::TriggerMessage(const QString& id, int status) { SendConfirmation(id, QStringLiteral("TriggerMessage"), ocpp::StatusPayload(Enum::TriggerMessageStatus, status), false); }
void CCentralSystemProxy::ClearCache(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ClearCache"), ocpp::StatusPayload(Enum::ClearCacheStatus, status), false); }
void CCentralSystemProxy::ChangeAvailability(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ChangeAvailability"), ocpp::StatusPayload(Enum::AvailabilityStatus, status), false); }
void CCentralSystemProxy::ChangeConfiguration(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ChangeConfiguration"), ocpp::StatusPayload(Enum::ConfigurationStatus, status), false); }
void CCentralSystemProxy::SendLocalList(const QString& id, int status) { SendConfirmation(id, QStringLiteral("SendLocalList"), ocpp::StatusPayload(Enum::UpdateStatus, status), false); }
void CCentralSystemProxy::GetLocalListVersion(const QString& id, const ocpp::type::OptionalInt& version) { SendConfirmation(id, QStringLiteral("GetLocalListVersion"), ocpp::GetLocalListVersionPayload(version), false); }
void CCentralSystemProxy::CancelReservation(const QString& id, int status) { SendConfirmation(id, QStringLiteral("CancelReservation"), ocpp::StatusPayload(Enum::CancelReservationStatus, status), false); }
void CCentralSystemProxy::ClearChargingProfile(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ClearChargingProfile"), ocpp::StatusPayload(Enum::ClearChargingProfileStatus, status), false); }
void CCentralSystemProxy::GetCompositeSchedule(const QString& id, const ocpp::GetCompositeSchedule_Conf& conf) { SendConfirmation(id, QStringLiteral("GetCompositeSchedule"), conf.toJson(), false); }
void CCentralSystemProxy::ReserveNow(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ReserveNow"), ocpp::StatusPayload(Enum::ReservationStatus, status), false); }
void CCentralSystemProxy::SetChargingProfile(const QString& id, int status) { SendConfirmation(id, QStringLiteral("SetChargingProfile"), ocpp::StatusPayload(Enum::ChargingProfileStatus, status), false); }
void CCentralSystemProxy::UnlockConnector(const QString& id, int status) { SendConfirmation(id, QStringLiteral("UnlockConnector"), ocpp::StatusPayload(Enum::UnlockStatus, status), false); }
void CCentralSystemProxy::UpdateFirmware(const QString& id) { SendConfirmation(id, QStringLiteral("UpdateFirmware"), QJsonObject(), false); }
void CCentralSystemProxy::DataTransfer(const QString& id, const ocpp::DataTransfer_Conf& conf) { SendConfirmation(id, QStringLiteral("DataTransfer"), conf.toJson(), false); }
void CCentralSystemProxy::ExtendedTriggerMessage(const QString& id, int status) { SendConfirmation(id, QStringLiteral("ExtendedTriggerMessage"), ocpp::StatusPayload(Enum::TriggerMessageStatus, status), false); }
void CCentralSystemProxy::CertificateSigned(const QString& id, int status) { SendConfirmation(id, QStringLiteral("CertificateSigned"), ocpp::StatusPayload(Enum::CertificateSignedStatus, status), false); }
void CCentralSystemProxy::InstallCertificate(const QString& id, int status) { SendConfirmation(id, QStringLiteral("InstallCertificate"), ocpp::StatusPayload(Enum::CertificateSignedStatus, status), false); }
void CCentralSystemProxy::GetLog(const QString& id, const ocpp::GetLog_Conf& conf) { SendConfirmation(id, QStringLiteral("GetLog"), conf.toJson(), false); }

// Remote start and stop answers wait behind the boot like the transaction they start or stop.
void CCentralSystemProxy::RemoteStartStopTransaction(const QString& id, int status, bool isStart)
{
    SendConfirmation(id, isStart ? QStringLiteral("RemoteStartTransaction") : QStringLiteral("RemoteStopTransaction"),
                     ocpp::StatusPayload(Enum::RemoteStartStopStatus, status), true);
}

void CCentralSystemProxy::CallError(const QString& messageId, ErrorCode code, const QString& description, bool queueFlag)
{
    // A CALLERROR answers the CALL as a confirmation does: the time-out pass must not answer it again.
    RemoveIncomingRequest(messageId);
    COcppDatagram frame;
    frame.messageType = MessageType::CallError;
    frame.messageId = messageId;
    frame.errorCode = QString::fromLatin1(ocpp16::ErrorCodeToString(code));
    frame.errorDescription = description;
    QByteArray text;
    frame.Serialize(text);
    m_gateway.Enqueue(text, queueFlag);
    emit sigNewErrorOccured(UnreadableMessage, true);
    emit sigNewErrorOccured(UnreadableMessage, false);
}

bool CCentralSystemProxy::IsRequestPending(quint64 reqId)
{
    QMutexLocker lock(&m_mutex);
    return std::any_of(m_outgoing.begin(), m_outgoing.end(),
                       [reqId](const PendingRequest& request) { return request.reqId == reqId; });
}

bool CCentralSystemProxy::RemoveIncomingRequest(const QString& messageId)
{
    QMutexLocker lock(&m_mutex);
    auto entry = std::find_if(m_incoming.begin(), m_incoming.end(),
                              [&](const PendingRequest& request) { return request.uniqueId == messageId; });
    if (entry == m_incoming.end())
        return false;
    m_incoming.erase(entry);
    return true;
}

bool CCentralSystemProxy::isTransactionalQueueEmpty()
{
    QMutexLocker lock(&m_mutex);
    return m_inFlight.empty();
}

qint32 CCentralSystemProxy::transactionId()
{
    QMutexLocker lock(&m_mutex);
    return m_transactionId;
}

QStringList CCentralSystemProxy::pendingTransactionalTexts()
{
    QMutexLocker lock(&m_mutex);
    return m_pending;
}

void CCentralSystemProxy::UpdatePendingTransactionalRequests(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    if (!text.isEmpty())
        m_pending << text;
    else if (!m_pending.isEmpty())
        m_pending.removeFirst();
    if (m_pending.size() > kOverflowThreshold && !m_overflow) {
        m_overflow = true;
        emit sigPersistenceOverflow(true);
    } else if (m_pending.isEmpty() && m_overflow) {
        m_overflow = false;
        emit sigPersistenceOverflow(false);
    }
    if (m_vault)
        m_vault->storeValue(kPendingKey, m_pending.join(QLatin1Char('&')), true, true, PersClient::SurviveFlagUnchanged);
}

void CCentralSystemProxy::onWebsocketGatewayDataReceived(QByteArray data)
{
    COcppDatagram frame;
    if (!frame.Deserialize(data, nullptr, nullptr)) {
        qWarning("[CentralSystemProxy] Received invalid ocpp datagram: %d bytes", data.size());
        return;
    }
    if (frame.messageType == MessageType::Call)
        OnCsmsCall(frame);
    else
        OnCsmsResponse(frame);
}

void CCentralSystemProxy::OnCsmsCall(const COcppDatagram& frame)
{
    const bool expectsResponse = isRegistered(frame.action);
    if (expectsResponse) {
        QMutexLocker lock(&m_mutex);
        PendingRequest request;
        request.uniqueId = frame.messageId;
        request.action = frame.action;
        request.deadline = now() + kIncomingTimeoutSeconds * 1000;
        m_incoming.push_back(request);
    }
    qInfo() << "[CentralSystemProxy] Received request from CSMS" << frame.action << " id" << frame.messageId;
    emit sigReceivedCSMSRequest(frame, expectsResponse);
}

void CCentralSystemProxy::OnCsmsResponse(const COcppDatagram& frame)
{
    QMutexLocker lock(&m_mutex);
    const bool error = frame.messageType == MessageType::CallError;
    // A late result to a frame that waits for its next try is its answer all the same; an error
    // counts only for the frame on the wire: one to a frame that waits is the late answer of a
    // try that timed out, or a second answer, and refuses nothing.
    if (!m_inFlight.empty() && m_inFlight.front().uniqueId == frame.messageId && error && m_inFlight.front().notSent) {
        qInfo() << "[CentralSystemProxy] Received CSMS late error response" << m_inFlight.front().action
                << "for id" << frame.messageId;
        m_inFlight.front().tries.lateErrorAnswer(frame.errorDescription);
        return;
    }
    if (!m_inFlight.empty() && m_inFlight.front().uniqueId == frame.messageId) {
        PendingRequest& request = m_inFlight.front();
        endTurn(frame.messageId);
        const qint64 current = now();
        if (error) {
            qWarning() << "[CentralSystemProxy] Received CSMS Error response" << request.action << "for id"
                                 << frame.messageId;
            transactionFrameFailed(request, &frame.errorDescription, current);
        } else {
            qInfo() << "[CentralSystemProxy] Received CSMS response to" << request.action << frame.messageId;
            emit sigReceivedResponse(request.reqId, request.action, false, frame);
            if (request.action == QLatin1String("StartTransaction"))
                emit sigReceivedStartTransactionRespone(frame.payload);
            finishTransactionFrame(true);
        }
        // The next frame goes as soon as the turn allows, not at the next tick.
        workTransactionQueue(current);
        return;
    }
    auto entry = std::find_if(m_outgoing.begin(), m_outgoing.end(),
                              [&](const PendingRequest& request) { return request.uniqueId == frame.messageId; });
    if (entry != m_outgoing.end()) {
        const PendingRequest request = *entry;
        m_outgoing.erase(entry);
        endTurn(frame.messageId);
        if (error)
            qWarning() << "[CentralSystemProxy] Received CSMS Error response" << request.action << "for id"
                                 << frame.messageId;
        else
            qInfo() << "[CentralSystemProxy] Received CSMS response to" << request.action << frame.messageId;
        emit sigReceivedResponse(request.reqId, request.action, error, frame);
        return;
    }
    qInfo() << (error ? "[CentralSystemProxy] Received CSMS error-response for an untracked message id:"
                      : "[CentralSystemProxy] Received CSMS response for an untracked message id:")
            << frame.messageId;
}

void CCentralSystemProxy::onStartTransactionAnswer(const QJsonObject& payload)
{
    QMutexLocker lock(&m_mutex);
    m_transactionId = payload.value(QStringLiteral("transactionId")).toInt(0);
    m_transactionIdUnknown = false;
    storeTransactionId();
}

void CCentralSystemProxy::storeTransactionId()
{
    if (!m_vault)
        return;
    m_vault->storeValue(kTransactionIdKey, int(m_transactionId), true, true, PersClient::SurviveFlagUnchanged);
    m_vault->storeValue(kTransactionIdUnknownKey, int(m_transactionIdUnknown), true, true,
                        PersClient::SurviveFlagUnchanged);
}

void CCentralSystemProxy::finishTransactionFrame(bool answered)
{
    const PendingRequest request = m_inFlight.front();
    m_inFlight.clear();
    UpdatePendingTransactionalRequests(QString());
    if (!answered && request.action == QLatin1String("StartTransaction")) {
        m_transactionIdUnknown = true;
        storeTransactionId();
    }
}

void CCentralSystemProxy::transactionFrameFailed(PendingRequest& request, const QString* errorDescription,
                                                 qint64 current)
{
    const qint64 interval = qint64(std::max(0, m_configuration.GetTransactionMessageRetryInterval())) * 1000;
    // Unanswered, the frame stays at the head, so that a transaction keeps the id its
    // StartTransaction gets; refused, it goes again until its attempts are used up.
    const ocpp::NextTry next = errorDescription
                                   ? request.tries.errorAnswer(*errorDescription, request.attemptsLeft, interval)
                                   : request.tries.unanswered(interval);
    if (errorDescription && !next.refused)
        qInfo().noquote() << "[CCentralSystemProxy] Error response to" << request.action << ", ID = "
                          << request.uniqueId << "uses no attempt: the CSMS may still be working on an earlier try";
    if (next.givenUp) {
        qInfo() << "[CCentralSystemProxy] Time out for outgoing request" << request.action
                << ", ID = " << request.uniqueId;
        finishTransactionFrame(false);
        return;
    }
    request.notSent = true;
    request.deadline = current + next.wait;
}

void CCentralSystemProxy::workTransactionQueue(qint64 current)
{
    if (m_gateway.GatewayStatus() != 1)
        return;
    while (m_inFlight.empty()) {
        if (m_pending.isEmpty())
            return;
        const QString text = m_pending.first();
        COcppDatagram frame;
        frame.Deserialize(text.toUtf8(), nullptr, nullptr);
        if (m_transactionIdUnknown && carriesTransactionId(frame)) {
            qWarning().noquote() << "[CCentralSystemProxy] Dropped" << frame.action << ", ID = " << frame.messageId
                                 << ": its transaction's StartTransaction was never answered";
            UpdatePendingTransactionalRequests(QString());
            continue;
        }
        PendingRequest request;
        request.uniqueId = frame.messageId;
        request.action = frame.action;
        bool ok = false;
        const qint32 number = frame.messageId.toInt(&ok, 10);
        request.reqId = ok ? quint64(qint64(number)) : 0;
        request.isTransactional = true;
        request.attemptsLeft = m_configuration.GetTransactionMessageAttempts();
        request.message = text.toUtf8();
        request.notSent = true;
        request.deadline = current;
        m_inFlight.push_back(request);
    }
    PendingRequest& request = m_inFlight.front();
    if (request.notSent) {
        // It waits for its time and, while another CALL is on the wire, for its turn.
        if (request.deadline > current || !takeTurn(request.uniqueId))
            return;
        if (request.transmissions > 0)
            qInfo() << "[CCentralSystemProxy] resend request" << request.action << ", ID = "
                    << request.uniqueId << ", attempts = " << request.attemptsLeft;
        ++request.transmissions;
        request.notSent = false;
        request.deadline = current + qint64(kTransactionalTimeoutSeconds) * 1000;
        emit sigSend(request.message, true);
        return;
    }
    if (request.deadline >= current)
        return;
    qInfo().noquote() << "[CCentralSystemProxy] No answer to outgoing request" << request.action << ", ID = "
                      << request.uniqueId;
    const QString given = request.uniqueId;
    transactionFrameFailed(request, nullptr, current);
    endTurn(given);
}

void CCentralSystemProxy::processTimeouts()
{
    QMutexLocker lock(&m_mutex);
    const qint64 current = now();
    workTransactionQueue(current);
    for (auto it = m_outgoing.begin(); it != m_outgoing.end();) {
        if (it->deadline < current) {
            qWarning() << "[CentralSystemProxy] Timed out outgoing request " << it->action << " id=" << it->uniqueId;
            emit sigRequestTimedOut(it->reqId, it->action);
            const QString given = it->uniqueId;
            it = m_outgoing.erase(it);
            endTurn(given);
        } else {
            ++it;
        }
    }
    for (auto it = m_incoming.begin(); it != m_incoming.end();) {
        if (it->deadline < current) {
            const PendingRequest request = *it;
            it = m_incoming.erase(it);
            qCritical() << "[CentralSystemProxy] ChargePoint didn' process incoming request " << request.action
                        << " id=" << request.uniqueId << ", Sending timeout error to CSMS.";
            CallError(request.uniqueId, ErrorCode::InternalError,
                      QStringLiteral("Timeout. The charge point didn't process the request within the time constraint"),
                      false);
            // The error answers the id once and takes any other entry of it off the list too,
            // perhaps the next one: the walk starts again.
            it = m_incoming.begin();
            emit sigResponseTimedOut(0, request.action);
        } else {
            ++it;
        }
    }
}

void CCentralSystemProxy::onPersistencyInitialized()
{
    QMutexLocker lock(&m_mutex);
    LoadPersisted();
    emit sigPersistenceOverflow(m_overflow);
}

void CCentralSystemProxy::LoadPersisted()
{
    QMutexLocker lock(&m_mutex);
    m_persistedLoaded = true;
    qInfo("[CCentralSystemProxy] read transactional messeages from persistence");
    QString stored;
    int transactionId = 0;
    if (m_vault) {
        m_vault->read(kPendingKey, stored, QString());
        m_vault->read(kTransactionIdKey, transactionId, 0);
    }
    m_transactionId = transactionId;
    int unknown = 0;
    if (m_vault)
        m_vault->read(kTransactionIdUnknownKey, unknown, 0);
    m_transactionIdUnknown = unknown != 0;
    if (!stored.isEmpty())
        m_pending = stored.split(QLatin1Char('&'));
    else
        qInfo("[CCentralSystemProxy] no Transactional Messages in the pers");
    // The in-flight request heads the list it was built from and keeps its state: it may be
    // on the wire, and its answer must still find it.
    if (!m_inFlight.empty()) {
        const QString text = QString::fromUtf8(m_inFlight.front().message);
        m_pending.removeAll(text);
        m_pending.prepend(text);
    }
    // Stored frames keep their ids: new ones start above them, so that no answer meets two.
    for (const QString& text : qAsConst(m_pending)) {
        COcppDatagram frame;
        frame.Deserialize(text.toUtf8(), nullptr, nullptr);
        bool ok = false;
        const quint64 id = frame.messageId.toULongLong(&ok);
        if (ok && id >= m_nextMessageId)
            m_nextMessageId = id + 1;
    }
    m_overflow = m_pending.size() > kOverflowThreshold;
}

} // namespace ocpp16
