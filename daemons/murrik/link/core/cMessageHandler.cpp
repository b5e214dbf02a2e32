#include "core/cMessageHandler.h"

#include "core/cPendingRequest.h"
#include "core/cSequenceNumber.h"
#include "core/ciM4State.h"
#include "frames/IcanSignalValue.h"
#include "frames/LineCodec.h"
#include "frames/M4Payloads.h"
#include "frames/MessageTypes.h"
#include "frames/PayloadBytes.h"

#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QTimer>

namespace {

const char* const kIncoming = "void cMessageHandler::onNewIncomingMessage(const CTTYMessage&)";
constexpr int32_t kDtcNoAnswer = 0xD1210A;

} // namespace

cMessageHandler::cMessageHandler(iciM4State& state, QObject* parent)
    : cMessageHandler(state, Timing{}, parent)
{
}

cMessageHandler::cMessageHandler(iciM4State& state, Timing timing, QObject* parent)
    : QObject(parent), m_state(state), m_timing(timing), m_responseTimer(new QTimer(this)), m_aliveTimer(new QTimer(this))
{
    CTTYMessage::registerMetaType();
    qRegisterMetaType<e_iCanHeartbeatThreadId>("e_iCanHeartbeatThreadId");
    // Coarse timers may fire 5 % early; the re-send period is part of the protocol.
    m_responseTimer->setTimerType(Qt::PreciseTimer);
    m_responseTimer->setSingleShot(true);
    m_responseTimer->setInterval(m_timing.responseMs);
    m_aliveTimer->setInterval(m_timing.aliveMs);
    connect(m_responseTimer, &QTimer::timeout, this, &cMessageHandler::pendingRequestTimedOut);
    connect(m_aliveTimer, &QTimer::timeout, this, &cMessageHandler::setM4Heartbeat);
}

cMessageHandler::~cMessageHandler()
{
    m_responseTimer->stop();
    m_aliveTimer->stop();
    QMutexLocker lock(&m_queueMutex);
    for (cPendingRequest* request : qAsConst(m_pending))
        request->deleteLater();
    m_pending.clear();
}

int cMessageHandler::pendingCount() const
{
    QMutexLocker lock(&m_queueMutex);
    return m_pending.size();
}

bool cMessageHandler::aliveSupervisionRunning() const
{
    return m_aliveTimer->isActive();
}

void cMessageHandler::onSendingMessageToM4(CTTYMessage message)
{
    qInfo().noquote() << "void cMessageHandler::onSendingMessageToM4(CTTYMessage)" << "Message type" << message.msgType
                      << "SeqNr" << message.seqNr;
    if (message.payload.size() > kMaxPayloadSize) {
        // The frame's length byte would wrap and the co-processor takes no frame above 128 bytes.
        qWarning().noquote() << "void cMessageHandler::onSendingMessageToM4(CTTYMessage)"
                             << "Payload too long, message refused: type" << message.msgType << "SeqNr"
                             << message.seqNr << "Size" << message.payload.size();
        return;
    }
    if (isValidRequest(message.msgType)) {
        bool first = false;
        {
            QMutexLocker lock(&m_queueMutex);
            m_pending.append(new cPendingRequest(message));
            first = m_pending.size() == 1;
        }
        if (first)
            sendNextPendingRequest();
    } else if (isValidResponse(message.msgType)) {
        Q_EMIT sendMessageToM4(message);
    }
}

void cMessageHandler::sendNextPendingRequest()
{
    CTTYMessage head;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_pending.isEmpty()) {
            m_responseTimer->stop();
            return;
        }
        head = m_pending.first()->message();
    }
    m_responseTimer->start(m_timing.responseMs);
    Q_EMIT sendMessageToM4(head);
}

void cMessageHandler::removeFirstPendingRequest()
{
    QMutexLocker lock(&m_queueMutex);
    if (!m_pending.isEmpty())
        m_pending.takeFirst()->deleteLater();
}

void cMessageHandler::pendingRequestTimedOut()
{
    CTTYMessage head;
    {
        QMutexLocker lock(&m_queueMutex);
        if (m_pending.isEmpty())
            return;
        head = m_pending.first()->message();
    }
    ++m_retries;
    {
        QDebug warning = qWarning().noquote();
        warning << "Pending Request timeout: MSGTYP_TYP" << head.msgType << "- retry " << m_retries << "- seqNo "
                << head.seqNr << "- Dst " << head.destination;
        if (isSecretMemoryMessage(head))
            warning << "item" << payload::u16(head.payload, 0) << "length" << head.payload.size();
        else
            warning.quote() << head.payload;
    }
    if (m_retries >= kMaxTimeouts) {
        qCritical() << "no answer received, remove request from pending list";
        removeFirstPendingRequest();
        m_retries = 0;
        Q_EMIT sigSetDTC(kDtcNoAnswer, true, QStringLiteral("no answer from M4"));
    }
    sendNextPendingRequest();
}

void cMessageHandler::onNewIncomingMessage(CTTYMessage message)
{
    qInfo().noquote() << kIncoming << "Received message type" << message.msgType << ", RetSeqNr" << message.retSeqNr;
    int headType = -1;
    {
        QMutexLocker lock(&m_queueMutex);
        if (!m_pending.isEmpty())
            headType = m_pending.first()->message().msgType;
    }
    if (headType >= 0 && checkResponse(headType, message.msgType)) {
        removeFirstPendingRequest();
        m_retries = 0;
        sendNextPendingRequest();
    }
    switch (message.msgType) {
    case SYS_TICK_CONF:
        handleSysTick(message);
        break;
    case ALIVE_CONF:
        handleAlive(message);
        break;
    case SW_VERSION_CONF:
        handleSwVersion(message);
        break;
    case CORES_HANDSHAKE_CONF:
        handleHandshake(message);
        break;
    default:
        break;
    }
    Q_EMIT receiveNewMessageFromM4(message);
}

void cMessageHandler::handleSysTick(const CTTYMessage& message)
{
    const quint32 before = m_state.getSysTicks();
    cM4SysTickConf ticks;
    // The counter is read as it comes: a payload of another length still carries its bytes.
    if (!ticks.fromByteArray(message.payload))
        ticks.ticks = message.payload.left(4);
    m_state.setSysTicks(leToUint(ticks.ticks));
    m_state.setHardFailure(m_state.getSysTicks() == before);
}

void cMessageHandler::handleAlive(const CTTYMessage& message)
{
    cM4Alive alive;
    if (!alive.fromByteArray(message.payload)) {
        m_state.setAliveError(true);
        qWarning() << "Could not deserialize ALIVE_CONF";
        return;
    }
    if (alive.status != 0) {
        m_state.setAliveError(true);
        qWarning().noquote() << "ALIVE_CONF failed. status" << QString::number(alive.status, 16);
        return;
    }
    if (alive.value == m_aliveCounter) {
        if (m_state.getCoreState() != 5)
            Q_EMIT triggerHeartbeat(HEARTBEAT_MESSAGE_HANDLER);
        m_state.setAliveError(false);
    } else if (m_allSignalsInitialized) {
        m_state.setAliveError(true);
        qWarning().noquote() << "ALIVE_CONF seqNo" << message.retSeqNr << "M4 answer value (" << alive.value
                             << ") != request value (" << m_aliveCounter << ")";
    } else if (m_state.getCoreState() != 5) {
        Q_EMIT triggerHeartbeat(HEARTBEAT_MESSAGE_HANDLER);
    }
}

void cMessageHandler::handleSwVersion(const CTTYMessage& message)
{
    cM4SwVersionConf version;
    if (!version.fromByteArray(message.payload)) {
        qWarning() << "Could not deserialize M4 SW_VERSION_CONF";
        return;
    }
    if (version.status != 0) {
        qWarning().noquote() << version.toString();
        return;
    }
    if (m_aliveTimer->isActive())
        return;
    if (m_handshake != CORES_HANDSHAKE_SW_VERSION) {
        m_handshake = CORES_HANDSHAKE_SW_VERSION;
        sendCoresHandShakeStatus(m_handshake);
    }
    Q_EMIT triggerHeartbeat(HEARTBEAT_MESSAGE_HANDLER);
    setM4Heartbeat();
    qInfo().noquote() << kIncoming << "start heartbeatM4Timer";
    m_aliveTimer->start(m_timing.aliveMs);
}

void cMessageHandler::handleHandshake(const CTTYMessage& message)
{
    cM4HandshakeConf confirmation;
    if (!confirmation.fromByteArray(message.payload)) {
        QDebug warning = qWarning().noquote();
        warning << kIncoming << "Could not deserialize debug level request : ";
        warning.quote() << message.payload;
    }
}

void cMessageHandler::setM4Heartbeat()
{
    ++m_aliveCounter;
    if (m_aliveCounter == 0)
        m_aliveCounter = 1;
    cM4Alive alive;
    alive.init(m_aliveCounter);
    Q_EMIT sendMessageToM4(CTTYMessage(ALIVE_REQ, M4_SOURCE_A7, M4_DST_CORE, cSequenceNumber::next(), alive.toByteArray()));
}

void cMessageHandler::onTtyInitDone()
{
    m_handshake = CORES_HANDSHAKE_TTY_READY;
    sendCoresHandShakeStatus(m_handshake);
}

void cMessageHandler::sendCoresHandShakeStatus(eCORES_HANDSHAKE_TYP status)
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "void cMessageHandler::sendCoresHandShakeStatus(eCORES_HANDSHAKE_TYP)"
                              << "Sending cores handshake status" << int(m_handshake);
    cM4HandshakeReq request;
    request.init(status);
    Q_EMIT sendMessageToM4(
        CTTYMessage(CORES_HANDSHAKE_REQ, M4_SOURCE_A7, M4_DST_CORE, cSequenceNumber::next(), request.toByteArray()));
}

void cMessageHandler::onTtyError()
{
    m_aliveTimer->stop();
    m_state.setIpcError(true);
}

void cMessageHandler::onApplicationInitializedAllCanSignals(bool allInitialized)
{
    m_allSignalsInitialized = allInitialized;
}
