// The gateway's send queue: pack ids, refusal, boot gating, acknowledgements and the
// data-available callback; and the OCPP message trace.
#include "stationtest/LogCapture.h"

#include "sendal/OcppTraceLogger.h"
#include "sendal/WSGateway.h"

#include "stationtest/ScratchRoot.h"

#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using Queue = ocpp::CWSGateway::COcppGatewaySendQueue;

namespace {

struct Fixture
{
    bool connected = true;
    bool bootAccepted = false;
    std::vector<std::pair<unsigned int, bool>> acks;
    Queue queue{[this] { return connected; }, [this] { return bootAccepted; },
                [this](unsigned int id, bool request) { acks.emplace_back(id, request); }};

    QByteArray peek()
    {
        QByteArray frame;
        bool text = false;
        if (!queue.PeekMessage(frame, text))
            return QByteArray();
        EXPECT_TRUE(text);
        return frame;
    }
};

TEST(SendalSendQueue, RefusesEmptyFramesAndFramesWhileDisconnected)
{
    Fixture f;
    EXPECT_EQ(f.queue.Enqueue(QByteArray(), true, true, true), 0u);
    f.connected = false;
    EXPECT_EQ(f.queue.Enqueue("[2]", false, true, true), 0u);
    EXPECT_TRUE(f.queue.IsEmpty());
    EXPECT_EQ(f.queue.Enqueue("[2]", true, true, true), 1u);
    EXPECT_FALSE(f.queue.IsEmpty());

    Queue noCallbacks({}, {}, {});
    EXPECT_EQ(noCallbacks.Enqueue("x", false, true, true), 0u);
    EXPECT_EQ(noCallbacks.Enqueue("x", true, true, true), 1u);
}

TEST(SendalSendQueue, PackIdsCountUpFromOne)
{
    Fixture f;
    EXPECT_EQ(f.queue.Enqueue("a", false, true, true), 1u);
    EXPECT_EQ(f.queue.Enqueue("b", false, true, true), 2u);
    EXPECT_EQ(f.queue.Enqueue("c", false, true, true), 3u);
    EXPECT_EQ(Queue::kLastPackId, 2147483646u);
}

TEST(SendalSendQueue, BeforeBootAcceptanceOnlyAllowedFramesLeaveAndOthersKeepTheirPlace)
{
    Fixture f;
    const unsigned int a = f.queue.Enqueue("A", false, false, true);
    const unsigned int b = f.queue.Enqueue("B", false, true, false);
    EXPECT_EQ(f.peek(), QByteArray("B"));
    f.queue.Dequeue();
    ASSERT_EQ(f.acks.size(), 1u);
    EXPECT_EQ(f.acks[0], std::make_pair(b, false));
    EXPECT_EQ(f.peek(), QByteArray());
    f.bootAccepted = true;
    f.queue.Enqueue("C", false, false, true);
    EXPECT_EQ(f.peek(), QByteArray("A"));
    f.queue.Dequeue();
    EXPECT_EQ(f.acks.back(), std::make_pair(a, true));
    EXPECT_EQ(f.peek(), QByteArray("C"));
}

TEST(SendalSendQueue, DequeueNeedsAPeekAndAcknowledgesOnce)
{
    Fixture f;
    f.bootAccepted = true;
    f.queue.Dequeue();
    f.queue.Enqueue("A", false, false, true);
    f.queue.Dequeue();
    EXPECT_TRUE(f.acks.empty());
    EXPECT_EQ(f.peek(), QByteArray("A"));
    f.queue.Dequeue();
    f.queue.Dequeue();
    EXPECT_EQ(f.acks.size(), 1u);
    EXPECT_TRUE(f.queue.IsEmpty());
}

TEST(SendalSendQueue, ClearDropsWithoutAcknowledgement)
{
    Fixture f;
    f.bootAccepted = true;
    for (const char* frame : {"1", "2", "3"})
        f.queue.Enqueue(frame, false, false, true);
    EXPECT_EQ(f.peek(), QByteArray("1"));
    EXPECT_EQ(f.queue.Clear(), 3u);
    f.queue.Dequeue();
    EXPECT_TRUE(f.acks.empty());
    EXPECT_TRUE(f.queue.IsEmpty());
    EXPECT_EQ(f.queue.Enqueue("4", false, false, true), 4u);
}

TEST(SendalSendQueue, DataAvailableCallbackRunsOnEnqueueAndNeverAfterRemoval)
{
    Fixture f;
    std::atomic<int> calls{0};
    f.queue.SetDataAvailableCallback([&] { ++calls; });
    f.queue.Enqueue("a", false, true, true);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(f.queue.Enqueue(QByteArray(), false, true, true), 0u);
    EXPECT_EQ(calls.load(), 1);

    // Removal from one thread while another enqueues: after ResetDataAvailableCallback
    // returns, the callback is not entered any more.
    std::atomic<bool> removed{false};
    std::atomic<bool> lateCall{false};
    f.queue.SetDataAvailableCallback([&] {
        if (removed)
            lateCall = true;
        QThread::usleep(50);
    });
    std::atomic<bool> stop{false};
    QThread* producer = QThread::create([&] {
        while (!stop)
            f.queue.Enqueue("x", true, true, true);
    });
    producer->start();
    QThread::msleep(20);
    f.queue.ResetDataAvailableCallback();
    removed = true;
    QThread::msleep(20);
    stop = true;
    producer->wait();
    delete producer;
    EXPECT_FALSE(lateCall.load());
}

// --- trace ----------------------------------------------------------------------------------

class SendalTrace : public ::testing::Test
{
protected:
    QByteArray readTrace() const
    {
        QFile f(m_path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    stationtest::ScratchRoot m_root;
    QString m_path = m_root.file(QStringLiteral("/trace.log"));
};

TEST_F(SendalTrace, FileLinesCarryTimeDirectionPeerAndText)
{
    ocpp2::Logger& logger = ocpp2::Logger::Instance();
    logger.SetLoggingModeToFile(m_path.toLatin1().constData());
    ASSERT_EQ(logger.mode(), ocpp2::Logger::File);
    logger.TraceSendMsg("7", "[2,\"1\",\"Heartbeat\",{}]");
    logger.TraceRecvMsg("7", "[3,\"1\",{}]\n");
    logger.WriteLineToFile("free line\n", false, "note");
    logger.WriteLineToFile("", true, "none");
    const QList<QByteArray> lines = readTrace().split('\n');
    ASSERT_EQ(lines.size(), 5) << readTrace().constData();
    EXPECT_TRUE(QRegExp(QStringLiteral("\\[\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d\\] SEND to 7 MSG: \\[2,\"1\",\"Heartbeat\",\\{\\}\\]"))
                    .exactMatch(QString::fromLatin1(lines[0])))
        << lines[0].constData();
    EXPECT_TRUE(lines[1].endsWith("] RECV from 7 MSG: [3,\"1\",{}]")) << lines[1].constData();
    EXPECT_EQ(lines[2], QByteArray());
    EXPECT_EQ(lines[3], QByteArray("note: free line"));
    logger.SetLoggingModeToNet(4242);
    logger.TraceSendMsg("7", "dropped");
    EXPECT_FALSE(readTrace().contains("dropped"));
}

TEST_F(SendalTrace, CredentialsNeverReachTheFileOrTheLog)
{
    ocpp2::Logger& logger = ocpp2::Logger::Instance();
    logger.SetLoggingModeToFile(m_path.toLatin1().constData());
    const QByteArray secret = "[2,\"5\",\"SetVariables\",{\"setVariableData\":[{\"attributeValue\":\"hunter2secret\","
                              "\"component\":{\"name\":\"SecurityCtrlr\"},\"variable\":{\"name\":\"BasicAuthPassword\"}}]}]";
    logger.TraceRecvMsg("3", secret);
    logger.TraceSendMsg("3", "[2,\"6\",\"SetNetworkProfile\",{\"basicAuthPassword\":\"hunter2secret\"}]");
    const QByteArray trace = readTrace();
    EXPECT_FALSE(trace.contains("hunter2secret")) << trace.constData();
    EXPECT_TRUE(trace.contains("RECV from 3 MSG: {message of " + QByteArray::number(secret.size()) + " bytes omitted}"));
}

TEST_F(SendalTrace, ConfigurationPasswordsAreTracedBySizeOnly)
{
    // OCPP 1.6 sets the basic-auth password as the configuration key AuthorizationKey; keys
    // are case-insensitive there, and a station may list it back in GetConfiguration.
    const QByteArray messages[] = {
        "[2,\"c-1\",\"ChangeConfiguration\",{\"key\":\"AuthorizationKey\",\"value\":\"0badc0ffee0badc0ffee\"}]",
        "[2,\"c-2\",\"ChangeConfiguration\",{\"key\":\"authorizationkey\",\"value\":\"0badc0ffee0badc0ffee\"}]",
        "[3,\"c-3\",{\"configurationKey\":[{\"key\":\"AuthorizationKey\",\"readonly\":false,"
        "\"value\":\"0badc0ffee0badc0ffee\"}]}]",
    };
    ocpp2::Logger& logger = ocpp2::Logger::Instance();
    logger.SetLoggingModeToFile(m_path.toLatin1().constData());
    for (const QByteArray& message : messages) {
        EXPECT_TRUE(ocpp2::Logger::holdsSecret(message)) << message.constData();
        logger.TraceRecvMsg("4", message);
        logger.TraceSendMsg("4", message);
    }
    const QByteArray trace = readTrace();
    EXPECT_FALSE(trace.contains("0badc0ffee")) << trace.constData();
    EXPECT_EQ(trace.count("bytes omitted}"), 6) << trace.constData();
    EXPECT_FALSE(ocpp2::Logger::holdsSecret("[2,\"c-4\",\"ChangeConfiguration\",{\"key\":\"HeartbeatInterval\",\"value\":\"60\"}]"));
}

TEST(SendalSecrets, UrlPasswordsAreSecretButPlainUrlsAreNot)
{
    // GetLog and UpdateFirmware locations can carry a password in the URL's user info.
    const struct {
        const char* message;
        bool secret;
    } cases[] = {
        {"[2,\"g-1\",\"GetLog\",{\"log\":{\"remoteLocation\":\"ftp://user:pw1@10.0.0.1/logs\"}}]", true},
        {"[2,\"g-2\",\"GetLog\",{\"log\":{\"remoteLocation\":\"https:\\/\\/u:pw2@host:8443\\/up\"}}]", true},
        {"[2,\"g-3\",\"GetLog\",{\"log\":{\"remoteLocation\":\"https://host:8443/logs\"}}]", false},
        {"[2,\"g-4\",\"GetLog\",{\"log\":{\"remoteLocation\":\"https://host/a:b@c\"}}]", false},
        {"[2,\"g-5\",\"DataTransfer\",{\"data\":\"mail me: a@b\"}]", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ocpp2::Logger::holdsSecret(c.message), c.secret) << c.message;
}

TEST_F(SendalTrace, UnopenableFileFallsBackToLogLinesWithoutText)
{
    ocpp2::Logger& logger = ocpp2::Logger::Instance();
    logger.SetLoggingModeToFile(m_root.file(QStringLiteral("/missing/dir/trace.log")).toLatin1().constData());
    EXPECT_EQ(logger.mode(), ocpp2::Logger::DLT);
    stationtest::LogCapture log;
    logger.TraceSendMsg("9", "[2,\"1\",\"Heartbeat\",{}]");
    logger.TraceRecvMsg("9", "[3,\"1\",{}]");
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg, QStringLiteral("SEND to  9  {message omitted}")))
        << log.dump().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtInfoMsg, QStringLiteral("RECV from  9  {message omitted}")));
    EXPECT_FALSE(log.dump().contains(QStringLiteral("Heartbeat")));
    logger.SetLoggingModeToFile(nullptr);
    EXPECT_EQ(logger.mode(), ocpp2::Logger::DLT);
}

} // namespace
