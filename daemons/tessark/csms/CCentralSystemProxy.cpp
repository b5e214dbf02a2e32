#include "csms/CCentralSystemProxy.h"

#include "csms/CGatewayLink.h"

#include "logwell/DLT_Logs.h"

#include <QMutexLocker>

#include <algorithm>

namespace ocpp2 {

namespace {

constexpr unsigned kFallbackTimeoutSeconds = 30;

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

CCentralSystemProxy::CCentralSystemProxy(ocpp::CWSGateway* gateway, IMessagePersistence* persistence)
    : m_ownLink(std::make_unique<CGatewayLink>(*gateway)),
      m_link(m_ownLink.get()),
      m_persistence(persistence),
      m_clock(&utils::Timeout::Now)
{
    qRegisterMetaType<ocpp::WebsocketGatewayConnectionStatus>("ocpp::WebsocketGatewayConnectionStatus");
    connect(gateway, &ocpp::CWSGateway::sigWebsocketReceivedData, this,
            &CCentralSystemProxy::onWebsocketGatewayDataReceived, Qt::QueuedConnection);
    connect(gateway, &ocpp::CWSGateway::sigAcknowledgeGatewayPacketTransferred, this,
            &CCentralSystemProxy::onAcknowledgeGatewayPacketTransferred, Qt::QueuedConnection);
    connect(gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, this,
            &CCentralSystemProxy::onWebsocketGatewayConnectionStatusChanged, Qt::QueuedConnection);
    start();
}

CCentralSystemProxy::CCentralSystemProxy(IGatewayLink* link, IMessagePersistence* persistence, Clock clock)
    : m_link(link), m_persistence(persistence), m_clock(clock ? std::move(clock) : Clock(&utils::Timeout::Now))
{
    start();
}

CCentralSystemProxy::~CCentralSystemProxy() = default;

void CCentralSystemProxy::start()
{
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CCentralSystemProxy::processTimeouts, Qt::QueuedConnection);
    m_timer.start();
}

utils::Timeout CCentralSystemProxy::after(const utils::Timeout& from, std::uint64_t seconds) const
{
    const std::uint64_t bounded = std::min<std::uint64_t>(seconds, 0x7fffffffu);
    return utils::Timeout::CreateFromSeconds(unsigned(bounded), 0, from.time());
}

// ---------------------------------------------------------------------------------------------
// Sending

void CCentralSystemProxy::TransferMessage(const OutgoingMessage& m)
{
    const char* action = m.action ? m.action : "<nullptr>";
    qInfo("[CCentralSystemProxy] Transfer new Message, ID =%s, Action =%s, RetryAttempts =%d, IsRequest =%s",
          qUtf8Printable(m.msgId), action, m.retryAttempts, boolText(m.isRequest));

    if (m.isRequest) {
        qInfo("[CentralSystemProxy] Send %sRequest (%s)", action, qUtf8Printable(m.msgId));
    } else if (cancelTimeout(m.msgId)) {
        qInfo("[CentralSystemProxy] Send %sResponse to id %s", action, qUtf8Printable(m.msgId));
    } else {
        // The CSMS has had its answer already (our time-out error or an earlier response): a
        // second answer to one CALL is a protocol breach, so nothing goes out.
        qWarning("[CentralSystemProxy] Send %sResponse for non-pending request id %s", action,
                 qUtf8Printable(m.msgId));
        return;
    }

    QueuedMessage q;
    q.msgId = m.msgId;
    q.packId = 0;
    q.action = QString::fromUtf8(action);
    q.isRequest = m.isRequest;
    // Answers are never stored: a CALLRESULT re-sent after a restart answers nothing.
    q.guaranteed = m.guaranteed && m.isRequest;
    q.timeoutSeconds = m.timeoutSeconds != 0 ? m.timeoutSeconds : kFallbackTimeoutSeconds;
    q.deadline = after(now(), q.timeoutSeconds);
    q.msg = m.msg;
    q.retryCounter = m.retryAttempts;

    // Held back while an earlier message of its action is outstanding: one per action, in turn.
    const bool heldBack = q.guaranteed && HasOutstandingMessage(q.action);
    // Stored before the frame can reach the wire, so that no sent message is missing from the store.
    if (q.guaranteed)
        QueuePersistently(q);
    bool waiting = false;
    if (!heldBack) {
        if (m_link->IsConnected()) {
            if (q.isRequest) {
                q.packId = std::int32_t(handOverCall(q.msgId, q.action, q.msg, q.guaranteed, m.waitForBootAccepted));
                waiting = m_turn.isWaiting(q.msgId);
            } else {
                q.packId = std::int32_t(m_link->Enqueue(q.msg, false, m.waitForBootAccepted, false));
            }
        }
        if (q.guaranteed && q.packId != 0)
            SetPacketId(q.msgId, q.packId);
        // Not handed over, it goes again after the wait between tries.
        if (q.guaranteed && q.packId == 0 && !waiting)
            q.deadline = after(now(), retryWait(q));
        if (q.isRequest)
            m_pending.push_back(q);
    }
    if (q.isRequest && q.packId == 0 && !waiting)
        emit sigRequestToCSMSTimedOut(q.msgId, q.action);
}

bool CCentralSystemProxy::sendRequest(const char* action, const FrameBuilder& frame, QString* msgId, bool guaranteed,
                                      uint32_t timeout, bool waitForBootAccepted, uint32_t retries, const char* where)
{
    OutgoingMessage m;
    m.msgId = framing::NewMessageId();
    m.action = action;
    m.guaranteed = guaranteed;
    m.waitForBootAccepted = waitForBootAccepted;
    m.timeoutSeconds = timeout != 0 ? timeout : (defaultTimeout != 0 ? defaultTimeout : 3);
    m.isRequest = true;
    m.retryAttempts = std::int32_t(retries);
    if (!send(m, frame, where))
        return false;
    if (msgId)
        *msgId = m.msgId;
    return true;
}

bool CCentralSystemProxy::sendResponse(const QString& msgId, const char* action, const FrameBuilder& frame,
                                       bool guaranteed, const char* where)
{
    OutgoingMessage m;
    m.msgId = msgId;
    m.action = action;
    m.guaranteed = guaranteed;
    m.waitForBootAccepted = false;
    m.timeoutSeconds = 0;
    m.isRequest = false;
    m.retryAttempts = 1;
    return send(m, frame, where);
}

bool CCentralSystemProxy::send(OutgoingMessage& m, const FrameBuilder& frame, const char* where)
{
    const char* kind = m.isRequest ? "request" : "response";
    try {
        m.msg = frame(m.msgId);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[CentralSystemProxy] Failed to serialize %s to JSON: %s. In %s", kind, e.what(), where);
        return false;
    }
    if (m.msg.isEmpty()) {
        qCritical("[CentralSystemProxy] Failed to serialize %s to JSON: %s unwritable. In %s", kind,
                  m.action, where);
        return false;
    }
    TransferMessage(m);
    return true;
}

void CCentralSystemProxy::SendError(const QString& msgId, ocpp::ErrorCode code, const QString& description)
{
    // A CALLERROR answers the CALL as a result does: the time-out pass must not answer it again.
    cancelTimeout(msgId);
    enqueueError(msgId, code, description);
}

void CCentralSystemProxy::enqueueError(const QString& msgId, ocpp::ErrorCode code, const QString& description)
{
    emit sigFailedToDeSerializeMessage();
    try {
        m_link->Enqueue(framing::CallError(msgId, ocpp::ErrorCodeToString(code), description), false, false, false);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[CentralSystemProxy] Failed to serialize CallError to JSON: %s. In %s", e.what(),
                  "void ocpp2::CCentralSystemProxy::SendError(const QString&, ocpp::ErrorCode, const QString&)");
    }
}

unsigned CCentralSystemProxy::handOverCall(const QString& msgId, const QString& action, const QByteArray& frame,
                                           bool guaranteed, bool waitForBootAccepted)
{
    if (!m_turn.mayHandOver(waitForBootAccepted, m_link->IsBootAccepted())) {
        m_turn.wait({msgId, action, frame, guaranteed, waitForBootAccepted});
        return 0;
    }
    const unsigned packId = m_link->Enqueue(frame, guaranteed, waitForBootAccepted, true);
    if (packId != 0)
        m_turn.handedOver(msgId, waitForBootAccepted);
    return packId;
}

void CCentralSystemProxy::releaseWaiting()
{
    ocpp::CCallTurn::Call w;
    while (m_turn.takeNext(m_link->IsBootAccepted(), w)) {
        const unsigned packId = handOverCall(w.msgId, w.action, w.frame, w.guaranteed, w.waitForBootAccepted);
        auto pending = findPending(w.msgId);
        if (pending != m_pending.end()) {
            pending->packId = std::int32_t(packId);
            // Its time to answer starts when it goes out.
            pending->deadline = after(now(), pending->timeoutSeconds);
        }
        if (packId != 0 && w.guaranteed)
            SetPacketId(w.msgId, std::int32_t(packId));
        if (packId == 0)
            emit sigRequestToCSMSTimedOut(w.msgId, w.action);
    }
}

std::list<QueuedMessage>::iterator CCentralSystemProxy::findPending(const QString& msgId)
{
    return std::find_if(m_pending.begin(), m_pending.end(), [&](const QueuedMessage& q) { return q.msgId == msgId; });
}

// ---------------------------------------------------------------------------------------------
// Receiving

void CCentralSystemProxy::onWebsocketGatewayConnectionStatusChanged(ocpp::WebsocketGatewayConnectionStatus stat)
{
    if (stat == ocpp::WebsocketGatewayConnectionStatus::Connected)
        return;
    // The gateway dropped its unsent frames: nothing is on the wire and nothing waits for a
    // turn, and no try it carried will be answered. Requests held back are reported as unsent;
    // their entries stay for the time-out pass.
    QMutexLocker lock(&m_lock);
    for (QueuedMessage& pending : m_pending)
        pending.tries.linkLost();
    for (const ocpp::CCallTurn::Call& w : m_turn.reset())
        emit sigRequestToCSMSTimedOut(w.msgId, w.action);
}

void CCentralSystemProxy::onWebsocketGatewayDataReceived(QByteArray data)
{
    ocpp::COcppDatagram dgram;
    ocpp::ErrorCode code = ocpp::ErrorCode::None;
    QString reason;
    if (!dgram.Deserialize(data, &code, &reason)) {
        qCWarning(svc, "[CentralSystemProxy] Received invalid ocpp datagram:%d bytes", int(data.size()));
        // A CALL whose id and action were read but whose payload is no object can be answered.
        if (code == ocpp::ErrorCode::FormationViolation && dgram.messageType == ocpp::MessageType::Call &&
            !dgram.messageId.isEmpty() && !dgram.action.isEmpty())
            enqueueError(dgram.messageId, code, reason);
        return;
    }
    switch (dgram.messageType) {
    case ocpp::MessageType::Call:
        if (const int limit = bytesPerMessage ? bytesPerMessage(dgram.action) : -1; limit >= 0 && data.size() > limit) {
            qWarning("[CentralSystemProxy] Received %s of %d bytes, BytesPerMessage is %d",
                     qUtf8Printable(dgram.action), int(data.size()), limit);
            enqueueError(dgram.messageId, ocpp::ErrorCode::FormationViolation,
                         QStringLiteral("%1 bytes, at most %2 per message").arg(data.size()).arg(limit));
            return;
        }
        receiveCall(dgram);
        break;
    case ocpp::MessageType::CallResult:
    case ocpp::MessageType::CallError:
        receiveAnswer(dgram);
        break;
    default:
        break;
    }
}

void CCentralSystemProxy::onAcknowledgeGatewayPacketTransferred(uint, bool) {}

void CCentralSystemProxy::receiveCall(ocpp::COcppDatagram& dgram)
{
    {
        QMutexLocker lock(&m_lock);
        m_incoming.push_back({dgram.messageId, dgram.action, after(now(), incomingTimeout)});
    }
    qInfo("[CentralSystemProxy] Received request from CSMS \"%s\", id %s", qUtf8Printable(dgram.action),
          qUtf8Printable(dgram.messageId));
    emit sigReceivedCSMSRequest(std::move(dgram)); // the signal takes its own copy; the payload may be large
}

void CCentralSystemProxy::receiveAnswer(ocpp::COcppDatagram& dgram)
{
    QMutexLocker lock(&m_lock);
    const bool isError = dgram.messageType == ocpp::MessageType::CallError;
    auto pending = findPending(dgram.messageId);
    if (pending == m_pending.end()) {
        qInfo("[CentralSystemProxy] Received CSMS %s for an untracked message id %s",
              isError ? "error-response" : "response", qUtf8Printable(dgram.messageId));
        return;
    }
    dgram.action = pending->action;
    const QString action = pending->action;
    const bool queued = std::any_of(m_persistentQueue.begin(), m_persistentQueue.end(),
                                    [&](const QueuedMessage& q) { return q.msgId == dgram.messageId; });

    if (isError) {
        qWarning("[CentralSystemProxy] Received CSMS Error response %s for id %s", qUtf8Printable(action),
                 qUtf8Printable(dgram.messageId));
        if (queued) {
            // A refused guaranteed message goes again after its interval, counted from now; an
            // error to a try that is no longer on the wire is the late answer of one that timed
            // out, or a second answer: it refuses nothing.
            if (m_turn.isOnTheWire(dgram.messageId)) {
                m_turn.end(dgram.messageId);
                QueuedMessage entry;
                FindQueuedMessage(dgram.messageId, entry);
                if (guaranteedFailed(*pending, entry, &dgram.errorDescription))
                    m_pending.erase(pending);
            } else {
                pending->tries.lateErrorAnswer(dgram.errorDescription);
            }
            releaseWaiting();
            return;
        }
        m_turn.end(dgram.messageId);
        m_pending.erase(pending);
        emit sigReceivedResponseFromCSMS(dgram);
        releaseWaiting();
        return;
    }

    qInfo("[CentralSystemProxy] Received CSMS response to %s, for id %s", qUtf8Printable(action),
          qUtf8Printable(dgram.messageId));
    m_turn.end(dgram.messageId);
    emit sigReceivedResponseFromCSMS(dgram);
    m_pending.erase(pending);
    RemoveQueuedMessage(dgram.messageId);
    qInfo("[CentralSystemProxy] successfully removed from persistancy queue looking for next message with action %s",
          qUtf8Printable(action));
    SendNextQueuedMessage(action);
    releaseWaiting();
}

bool CCentralSystemProxy::cancelTimeout(QString msgId)
{
    QMutexLocker lock(&m_lock);
    auto it = std::find_if(m_incoming.begin(), m_incoming.end(), [&](const IncomingRequest& r) {
        return r.msgId.compare(msgId, Qt::CaseInsensitive) == 0;
    });
    if (it == m_incoming.end())
        return false;
    m_incoming.erase(it);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Time-outs

void CCentralSystemProxy::processTimeouts()
{
    QMutexLocker lock(&m_lock);
    const utils::Timeout current = now();

    for (auto it = m_incoming.begin(); it != m_incoming.end();) {
        if (it->deadline.compare(current) > 0) {
            ++it;
            continue;
        }
        const IncomingRequest request = *it;
        m_incoming.erase(it);
        qCritical("[CentralSystemProxy] ChargePoint didn' process incoming request %s id=%s, Sending timeout error to "
                  "CSMS.",
                  qUtf8Printable(request.action), qUtf8Printable(request.msgId));
        // Answers this call alone: another call the CSMS sent under the same id keeps its entry
        // and gets its own answer.
        enqueueError(request.msgId, ocpp::ErrorCode::InternalError,
                     QStringLiteral("Timeout. The charge point didn't process the request within the time constraint"));
        // A receiver of the error's signal may answer calls meanwhile: the walk starts again.
        it = m_incoming.begin();
    }

    if (!m_link->IsConnected())
        return;
    // Entries appended during the pass (the next message of an action) are not due yet. An
    // entry on the wire is due when its answer is late; one that is not, when it is to go again.
    for (auto it = m_pending.begin(); it != m_pending.end();) {
        if (it->deadline.compare(current) > 0 || m_turn.isWaiting(it->msgId)) {
            ++it;
            continue;
        }
        if (m_turn.isOnTheWire(it->msgId))
            qWarning("[CentralSystemProxy] ChargePoint failed to re-deliver queued %s %s (id=%s) within %us. CSMS "
                     "didn't respond. If this situation persists, contact CSMS admin!",
                     framing::KindText(it->isRequest), qUtf8Printable(it->action), qUtf8Printable(it->msgId),
                     it->timeoutSeconds);
        if (tryToProcessPersistentlyQueuedMessages(it->msgId)) {
            it = m_pending.erase(it);
            continue;
        }
        ++it;
    }
    releaseWaiting();
}

} // namespace ocpp2
