#pragma once
// The charge point's only path to and from the CSMS: frames outgoing requests and answers,
// tracks what waits for an answer, answers CSMS requests the charge point leaves open, and
// keeps guaranteed messages in a persistent queue until the CSMS acknowledges them.

#include "csms/Framing.h"
#include "csms/IGatewayLink.h"
#include "csms/Messages.h"

#include "messages/JsonText.h"

#include "core/IMessagePersistence.h"
#include "sendal/CallTries.h"
#include "sendal/CallTurn.h"
#include "sendal/OcppDatagram.h"
#include "sendal/Timeout.h"
#include "sendal/WSGateway.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace ocpp2 {

struct IncomingRequest
{
    QString msgId;
    QString action;
    utils::Timeout deadline;
};

struct OutgoingMessage
{
    QString msgId;
    const char* action = nullptr;
    bool guaranteed = false;
    bool waitForBootAccepted = false;
    unsigned timeoutSeconds = 0;
    bool isRequest = true;
    QByteArray msg;
    std::int32_t retryAttempts = 1;
};

class CCentralSystemProxy : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<utils::Timeout()>;

    CCentralSystemProxy(ocpp::CWSGateway* gateway, IMessagePersistence* persistence);
    // The same proxy on any link, with the time read from the clock (tests pass both in).
    CCentralSystemProxy(IGatewayLink* link, IMessagePersistence* persistence, Clock clock = {});
    ~CCentralSystemProxy() override;

    template <typename T>
    bool Request(const T& msg, QString* msgId = nullptr, bool guaranteed = false, uint32_t timeout = 0,
                 bool waitForBootAccepted = true, uint32_t retries = 1);
    template <typename T>
    bool Response(const QString& msgId, const T& msg, bool guaranteed = false);
    // A request whose payload the caller writes straight into the frame, for reports of any
    // size: no JSON tree and no copy of the text.
    template <typename T>
    bool RequestWritten(const framing::PayloadWriter& payload, QString* msgId = nullptr, bool guaranteed = false,
                        uint32_t timeout = 0, bool waitForBootAccepted = true, uint32_t retries = 1);

    void TransferMessage(const OutgoingMessage& m);
    // Answers a CALL with a CALLERROR; the CALL is answered then, as by a result.
    void SendError(const QString& msgId, ocpp::ErrorCode code, const QString& description);
    // An answer of the CSMS the stub could not read: reported as every refusal is.
    void ReportUndecodableAnswer() { emit sigFailedToDeSerializeMessage(); }

    void LoadPersistentMessages();
    void QueuePersistently(const QueuedMessage& q);
    void SendNextQueuedMessage(const QString& action);
    bool HasOutstandingMessage(const QString& action) const;
    bool RemoveQueuedMessage(const QString& msgId);
    bool FindQueuedMessage(const QString& msgId, QueuedMessage& out) const;
    bool FindFirstQueuedMessageId(const QString& action, QString& msgId) const;
    void SetRetryCounter(const QString& msgId, std::int32_t counter);
    void SetPacketId(const QString& msgId, std::int32_t packId);

    // Seconds `Request` waits when its caller passes 0.
    unsigned defaultTimeout = 30;
    // Seconds a CSMS request may stay unanswered before the proxy answers it with a time-out error.
    unsigned incomingTimeout = 30;
    // The largest CALL of an action the station takes in bytes, negative for no limit; a larger
    // one is refused with FormatViolation before anything reads it.
    std::function<int(const QString& action)> bytesPerMessage;
    // Seconds a guaranteed message of the action waits after a try the CSMS left unanswered,
    // and after a CALLERROR times the refusals so far; unset or 0, the message's own time-out.
    std::function<unsigned(const QString& action)> retryInterval;

    // Read-only views for the charge point's diagnostics and for tests.
    const std::list<QueuedMessage>& pendingRequests() const { return m_pending; }
    const std::list<QueuedMessage>& persistentQueue() const { return m_persistentQueue; }
    const std::list<IncomingRequest>& incomingRequests() const { return m_incoming; }

signals:
    void sigReceivedResponseFromCSMS(ocpp::COcppDatagram dgram);
    void sigReceivedCSMSRequest(ocpp::COcppDatagram dgram);
    void sigRequestToCSMSTimedOut(QString reqId, QString sAction);
    void sigCriticalDatabaseError();
    void sigFailedToDeSerializeMessage();

private slots:
    void onWebsocketGatewayConnectionStatusChanged(ocpp::WebsocketGatewayConnectionStatus stat);
    void onWebsocketGatewayDataReceived(QByteArray data);
    void onAcknowledgeGatewayPacketTransferred(uint packid, bool bIsRequestPacket);
    void processTimeouts();
    bool tryToProcessPersistentlyQueuedMessages(QString msgId);
    bool cancelTimeout(QString msgId);

private:
    // The CALLERROR frame alone; the caller has taken its call off the list, or it was never on it.
    void enqueueError(const QString& msgId, ocpp::ErrorCode code, const QString& description);
    using FrameBuilder = std::function<QByteArray(const QString& msgId)>;
    // The message's own rules (always guaranteed, never waiting for the boot), then sendRequest.
    template <typename T>
    bool requestOf(const FrameBuilder& frame, QString* msgId, bool guaranteed, uint32_t timeout,
                   bool waitForBootAccepted, uint32_t retries, const char* where);
    // The shared part of every request and answer; `where` names the caller in the log line
    // of a payload that cannot be written.
    bool sendRequest(const char* action, const FrameBuilder& frame, QString* msgId, bool guaranteed, uint32_t timeout,
                     bool waitForBootAccepted, uint32_t retries, const char* where);
    bool sendResponse(const QString& msgId, const char* action, const FrameBuilder& frame, bool guaranteed,
                      const char* where);
    // Writes the frame into `m` and hands it on; false (logged) when it cannot be written.
    bool send(OutgoingMessage& m, const FrameBuilder& frame, const char* where);

    void start();
    utils::Timeout now() const { return m_clock(); }
    utils::Timeout after(const utils::Timeout& from, std::uint64_t seconds) const;
    void receiveCall(ocpp::COcppDatagram& dgram);
    void receiveAnswer(ocpp::COcppDatagram& dgram);
    // One CALL toward the CSMS at a time: hands the frame on, or holds it in turn (0).
    unsigned handOverCall(const QString& msgId, const QString& action, const QByteArray& frame, bool guaranteed,
                          bool waitForBootAccepted);
    void releaseWaiting();
    // A guaranteed message on the wire failed, unanswered or with the CSMS's error answer of
    // that description: it waits for its next try, or is given up once the CSMS has refused it
    // more often than its retries allow (true: its pending entry goes).
    bool guaranteedFailed(QueuedMessage& pending, const QueuedMessage& queued, const QString* errorDescription);
    // Seconds between the tries of a guaranteed message (the base the failures multiply).
    unsigned retryWait(const QueuedMessage& q) const;
    std::list<QueuedMessage>::iterator findPending(const QString& msgId);
    std::list<QueuedMessage>::const_iterator findQueued(const QString& msgId) const;

    std::unique_ptr<IGatewayLink> m_ownLink;
    IGatewayLink* m_link;
    IMessagePersistence* m_persistence;
    Clock m_clock;
    QTimer m_timer;
    mutable QRecursiveMutex m_lock;
    std::list<IncomingRequest> m_incoming;
    QStringList m_storedIds;
    std::list<QueuedMessage> m_pending;
    std::list<QueuedMessage> m_persistentQueue;
    ocpp::CCallTurn m_turn;
};

template <typename T>
bool CCentralSystemProxy::Request(const T& msg, QString* msgId, bool guaranteed, uint32_t timeout,
                                  bool waitForBootAccepted, uint32_t retries)
{
    if constexpr (text::kWritten<T>) {
        return RequestWritten<T>(
            [&](text::CJsonWriter& out) {
                text::write(out, msg);
                return true;
            },
            msgId, guaranteed, timeout, waitForBootAccepted, retries);
    } else {
        return requestOf<T>([&](const QString& id) { return framing::Call(id, ActionOf<T>::name, nlohmann::json(msg)); },
                            msgId, guaranteed, timeout, waitForBootAccepted, retries, __PRETTY_FUNCTION__);
    }
}

template <typename T>
bool CCentralSystemProxy::RequestWritten(const framing::PayloadWriter& payload, QString* msgId, bool guaranteed,
                                         uint32_t timeout, bool waitForBootAccepted, uint32_t retries)
{
    return requestOf<T>([&](const QString& id) { return framing::Call(id, ActionOf<T>::name, payload); }, msgId,
                        guaranteed, timeout, waitForBootAccepted, retries, __PRETTY_FUNCTION__);
}

template <typename T>
bool CCentralSystemProxy::requestOf(const FrameBuilder& frame, QString* msgId, bool guaranteed, uint32_t timeout,
                                    bool waitForBootAccepted, uint32_t retries, const char* where)
{
    if constexpr (kAlwaysGuaranteed<T>)
        guaranteed = true;
    if constexpr (kNeverWaitsForBoot<T>)
        waitForBootAccepted = false;
    return sendRequest(ActionOf<T>::name, frame, msgId, guaranteed, timeout, waitForBootAccepted, retries, where);
}

template <typename T>
bool CCentralSystemProxy::Response(const QString& msgId, const T& msg, bool guaranteed)
{
    const char* where = __PRETTY_FUNCTION__;
    if constexpr (text::kWritten<T>) {
        return sendResponse(
            msgId, ActionOf<T>::name,
            [&](const QString& id) {
                return framing::CallResult(id, [&](text::CJsonWriter& out) {
                    text::write(out, msg);
                    return true;
                });
            },
            guaranteed, where);
    } else {
        return sendResponse(
            msgId, ActionOf<T>::name, [&](const QString& id) { return framing::CallResult(id, nlohmann::json(msg)); },
            guaranteed, where);
    }
}

} // namespace ocpp2
