/*
 * Runs the proxy synchronously on the test's thread: receive, passAt and setConnected invoke its
 * slots directly, and its signals come back through direct connections. The results collect in
 * link.sent, chargePoint.calls, timedOut and the counters, ready to read when the call returns.
 * The harness's now is the one clock: the proxy reads it through a callback and FakeLink through a
 * pointer.
 */
#include "CsmsFixture.h"

#include <QMetaObject>

namespace csmstest {

// Everything but seqNo is fixed, so all events belong to the one transaction "tx-1".
ocpp2::message::TransactionEventRequest transactionEvent(int seqNo)
{
    ocpp2::message::TransactionEventRequest event;
    event.eventType = enumOf<ocpp2::type::TransactionEventEnum>("Updated");
    event.seqNo = seqNo;
    event.timestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-12-17T12:00:00Z"));
    event.transactionInfo.transactionId = "tx-1";
    event.triggerReason = enumOf<ocpp2::type::TriggerReasonEnum>("MeterValuePeriodic");
    return event;
}

unsigned FakeLink::Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest)
{
    // A guaranteed frame is taken and recorded even while disconnected. bootAccepted and
    // queueEmpty play no part here, and a refused frame uses up no packet id.
    if (frame.isEmpty() || (!connected && !guaranteed))
        return 0;
    // Runs before the id is assigned, so a callback that enqueues a frame itself gets the lower id
    // and the earlier place in sent.
    if (onEnqueue)
        onEnqueue(frame);
    const unsigned packId = nextPackId++;
    sent.push_back({frame, packId, guaranteed, waitForBootAccepted, isRequest, *m_clock});
    return packId;
}

void TestChargePoint::OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy&)
{
    calls << QStringLiteral("OnCallError %1").arg(dgram.messageId);
    callErrors.push_back(dgram);
}

void TestChargePoint::OnResetRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                     const ocpp2::message::ResetRequest&)
{
    calls << QStringLiteral("OnResetRequest %1").arg(msgId);
    // With answerReset off, the call is recorded but gets no answer from here.
    if (answerReset)
        proxy.Response(msgId, ocpp2::message::ResetResponse{enumOf<ocpp2::type::ResetStatusEnum>("Accepted"), {}}, false);
}

void TestChargePoint::OnDataTransferRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                            const ocpp2::message::DataTransferRequest&)
{
    calls << QStringLiteral("OnDataTransferRequest %1").arg(msgId);
    ocpp2::message::DataTransferResponse answer{};
    answer.status = enumOf<ocpp2::type::DataTransferStatusEnum>("UnknownVendorId");
    proxy.Response(msgId, answer, false);
}

void TestChargePoint::OnHeartbeatResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                          const ocpp2::message::HeartbeatResponse&)
{
    calls << QStringLiteral("OnHeartbeatResponse %1").arg(msgId);
}

void TestChargePoint::OnTransactionEventResponse(ocpp2::CCentralSystemProxy&, const QString& msgId,
                                                 const ocpp2::message::TransactionEventResponse&)
{
    calls << QStringLiteral("OnTransactionEventResponse %1").arg(msgId);
}

// The proxy's constructor is given link and the clock callback, so now and link must stay declared
// before proxy in the class.
ProxyHarness::ProxyHarness(ocpp2::IMessagePersistence* persistence)
    : proxy(&link, persistence, [this] { return utils::Timeout(timespec{now, 0}); })
{
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                     [this](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::DirectConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                     [this](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::DirectConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigRequestToCSMSTimedOut, &proxy,
                     [this](QString id, QString action) { timedOut << action + ' ' + id; }, Qt::DirectConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigCriticalDatabaseError, &proxy,
                     [this] { ++databaseErrors; }, Qt::DirectConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigFailedToDeSerializeMessage, &proxy,
                     [this] { ++deserializationFailures; }, Qt::DirectConnection);
}

void ProxyHarness::receive(const QByteArray& frame)
{
    // The slot is looked up by name at run time: after a rename or a changed argument type this
    // still compiles, but the call fails and the result is not checked here.
    QMetaObject::invokeMethod(&proxy, "onWebsocketGatewayDataReceived", Qt::DirectConnection, Q_ARG(QByteArray, frame));
}

void ProxyHarness::passAt(long second)
{
    // The clock moves first, because the pass compares deadlines with it.
    now = second;
    QMetaObject::invokeMethod(&proxy, "processTimeouts", Qt::DirectConnection);
}

void ProxyHarness::runUntil(long second)
{
    // From 1000, runUntil(1003) makes passes at 1001, 1002 and 1003; a second that is not after
    // now makes none.
    for (long s = now + 1; s <= second; ++s)
        passAt(s);
}

void ProxyHarness::setConnected(bool connected)
{
    // The link's state changes before the proxy is told, so a query from inside the slot sees the
    // new state. Reconnecting does not restore bootAccepted; a test that needs it sets it itself.
    link.connected = connected;
    if (!connected)
        link.bootAccepted = false;
    const auto status = connected ? ocpp::WebsocketGatewayConnectionStatus::Connected
                                  : ocpp::WebsocketGatewayConnectionStatus::Disconnected;
    QMetaObject::invokeMethod(&proxy, "onWebsocketGatewayConnectionStatusChanged", Qt::DirectConnection,
                              Q_ARG(ocpp::WebsocketGatewayConnectionStatus, status));
}

std::vector<SentFrame> ProxyHarness::takeSent()
{
    std::vector<SentFrame> out;
    // The swap leaves link.sent empty, while packet ids go on counting.
    out.swap(link.sent);
    return out;
}

} // namespace csmstest
