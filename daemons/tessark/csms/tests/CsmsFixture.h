#pragma once
// A gateway double that records what the proxy hands it, a clock the test moves, and a test
// charge point on the stub that records what reaches it.

#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <functional>
#include <vector>

namespace csmstest {

// An enumeration value by its text.
template <typename E>
E enumOf(const char* text)
{
    E value;
    value.fromString(QString::fromLatin1(text));
    return value;
}

// A TransactionEvent the schema accepts, numbered by its sequence number.
ocpp2::message::TransactionEventRequest transactionEvent(int seqNo);

struct SentFrame
{
    QByteArray frame;
    unsigned packId;
    bool guaranteed;
    bool waitForBootAccepted;
    bool isRequest;
    long second; // the test clock's reading when it was handed over
    nlohmann::json json() const { return nlohmann::json::parse(frame.toStdString()); }
};

class FakeLink : public ocpp2::IGatewayLink
{
public:
    explicit FakeLink(const long* clock) : m_clock(clock) {}
    unsigned Enqueue(const QByteArray& frame, bool guaranteed, bool waitForBootAccepted, bool isRequest) override;
    bool IsSendQueueEmpty() const override { return queueEmpty; }
    bool IsConnected() const override { return connected; }
    bool IsBootAccepted() const override { return bootAccepted; }

    bool connected = true;
    bool bootAccepted = true;
    bool queueEmpty = true;
    std::vector<SentFrame> sent;
    unsigned nextPackId = 1;
    std::function<void(const QByteArray&)> onEnqueue; // sees each frame before it is taken

private:
    const long* m_clock;
};

// Records every handler call as "<Operation> <message id>".
class TestChargePoint : public ocpp2::CChargePointStub
{
public:
    void OnCallError(const ocpp::COcppDatagram& dgram, ocpp2::CCentralSystemProxy& proxy) override;
    void OnResetRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                        const ocpp2::message::ResetRequest& msg) override;
    void OnDataTransferRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                               const ocpp2::message::DataTransferRequest& msg) override;
    void OnHeartbeatResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                             const ocpp2::message::HeartbeatResponse& msg) override;
    void OnTransactionEventResponse(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                                    const ocpp2::message::TransactionEventResponse& msg) override;

    QStringList calls;
    std::vector<ocpp::COcppDatagram> callErrors;
    bool answerReset = true;
};

// A proxy on the double, at second 1000 of the test clock, with the test charge point wired
// as the charge point object wires it (directly, for the test's one thread).
class ProxyHarness
{
public:
    explicit ProxyHarness(ocpp2::IMessagePersistence* persistence = nullptr);

    // A text frame from the CSMS.
    void receive(const QByteArray& frame);
    void receive(const nlohmann::json& frame) { receive(QByteArray::fromStdString(frame.dump())); }
    // Moves the clock to the second and runs the time-out pass.
    void passAt(long second);
    // Every second up to the last, one pass each.
    void runUntil(long second);
    void setConnected(bool connected);
    // Frames sent since the last call.
    std::vector<SentFrame> takeSent();

    long now = 1000;
    FakeLink link{&now};
    ocpp2::CCentralSystemProxy proxy;
    TestChargePoint chargePoint;
    QStringList timedOut;          // "action id" of sigRequestToCSMSTimedOut
    int databaseErrors = 0;
    int deserializationFailures = 0;
};

} // namespace csmstest
