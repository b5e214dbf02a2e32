// The event stream and the charging-history export on the fixed port 5003 (own network
// namespace), with the store and the HTTP side in this process and real clients: curl for the
// bytes on the wire, raw sockets for clients that stop reading or leave early.

#include "core/ChargingHistoryExporter.h"
#include "core/cEventStreamProcessor.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include <stationtest/LogCapture.h>
#include <stationtest/NginxFront.h>
#include <stationtest/ScratchRoot.h>
#include <stationtest/Wait.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace {

constexpr quint16 kPort = 5003;

// The daemon's handler with one route that answers the event stream's error answer.
class cTestHandler : public cOpenAPIHandler
{
public:
    using cOpenAPIHandler::cOpenAPIHandler;
    void postLogout() override
    {
        if (auto* request = caller())
            emit internalServerErrorResponse(request);
    }
};

// curl -N -i: everything the server sends, head included, as it arrives.
class Curl
{
public:
    explicit Curl(const QString& path, const QStringList& extra = {})
    {
        m_process.start(QStringLiteral("curl"), QStringList{QStringLiteral("-s"), QStringLiteral("-N"),
                                                            QStringLiteral("-i"), QStringLiteral("--max-time"),
                                                            QStringLiteral("60")}
                                                    + extra
                                                    + QStringList{QStringLiteral("http://127.0.0.1:5003") + path});
        m_process.waitForStarted();
    }
    ~Curl()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    const QByteArray& bytes()
    {
        m_bytes += m_process.readAllStandardOutput();
        return m_bytes;
    }
    // What follows the head.
    QByteArray body()
    {
        const int end = bytes().indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : m_bytes.mid(end + 4);
    }
    QByteArray head()
    {
        const int end = bytes().indexOf("\r\n\r\n");
        return end < 0 ? QByteArray() : m_bytes.left(end + 4);
    }
    bool waitForBody(const QByteArray& part, int timeoutMs = 5000)
    {
        return stationtest::waitFor([&] { return body().contains(part); }, timeoutMs);
    }
    bool waitForEnd(int timeoutMs = 10000)
    {
        const bool ended = stationtest::waitFor([&] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        bytes();
        return ended;
    }

private:
    QProcess m_process;
    QByteArray m_bytes;
};

QByteArray record(const char* name, const QByteArray& data = {})
{
    return QByteArray("\nevent: ") + name + "\ndata: " + data + "\r\n\r\n";
}

// An event stream on a raw socket from a loopback address of its own, so that each such client is
// one client to the daemon; reads everything as it comes.
class RawStream
{
public:
    RawStream(const QString& from, quint16 port = kPort, const QByteArray& fields = {})
    {
        m_socket.bind(QHostAddress(from));
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] { m_bytes += m_socket.readAll(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] { m_closed = true; });
        m_socket.connectToHost(QHostAddress::LocalHost, port);
        m_socket.write("GET /api/v2/events HTTP/1.1\r\nHost: station\r\n" + fields + "\r\n");
    }
    // The answer's status; 0 until its status line came.
    int status() const
    {
        const int end = m_bytes.indexOf("\r\n");
        const QList<QByteArray> line = m_bytes.left(end).split(' ');
        return end > 0 && line.size() > 1 ? line[1].toInt() : 0;
    }
    bool closed() const { return m_closed; }
    int count(const QByteArray& part) const { return m_bytes.count(part); }

private:
    QTcpSocket m_socket;
    QByteArray m_bytes;
    bool m_closed = false;
};

// A client that keeps opening event streams from one address, each read and kept open, 20 a
// second; the daemon closes them as it chooses.
class Churn
{
public:
    explicit Churn(quint16 port = kPort, bool forge = false)
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this, port, forge] {
            const QByteArray n = QByteArray::number(int(m_streams.size()) % 250 + 1);
            // Through the front end it names other clients of its own; the front end sets the one.
            const QByteArray fields = forge ? "X-Real-IP: 10.1.1." + n + "\r\nX-Forwarded-For: 10.2.2." + n + "\r\n"
                                            : QByteArray();
            m_streams.push_back(std::make_unique<RawStream>(QStringLiteral("127.0.0.9"), port, fields));
        });
        m_timer.start(50);
    }
    int opened() const { return int(m_streams.size()); }

private:
    QTimer m_timer;
    std::vector<std::unique_ptr<RawStream>> m_streams;
};

// A Node client (sse_client.js, browser_client.js): one JSON line per open, error or named event.
struct Client
{
    QProcess process;
    QList<QJsonObject> lines;
    QByteArray pending;
    void read()
    {
        pending += process.readAllStandardOutput();
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            lines.append(QJsonDocument::fromJson(pending.left(end)).object());
            pending.remove(0, end + 1);
        }
    }
    QList<QJsonObject> events()
    {
        read();
        QList<QJsonObject> named;
        for (const QJsonObject& line : lines) {
            if (line.contains(QStringLiteral("event")))
                named.append(line);
        }
        return named;
    }
};

// The front end (nginx on port 8080: a blank page, /api/ passed to the daemon) and a browser
// that loads the page.
struct FrontEnd
{
    stationtest::ScratchRoot scratch{false};
    stationtest::NginxFront nginx;
    Client browser;
};

// The store's own heartbeat every HeartBeatMs.
template <int HeartBeatMs>
class StreamWith : public ::testing::Test
{
protected:
    void SetUp() override
    {
        handler = QSharedPointer<cTestHandler>::create(store);
        handler->setStreamLimits(keepAliveMs(), outputBound());
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, kPort);
        server->run();
        ASSERT_TRUE(server->isListening());
        baseListeners = handler->openEventStreams();
    }
    virtual int keepAliveMs() const { return 3600000; }
    virtual qint64 outputBound() const { return pellworth::events::kOutputBound; }

    // Waits until the stream's processor is connected and its head has arrived.
    std::unique_ptr<Curl> open()
    {
        const int before = handler->openEventStreams();
        auto client = std::make_unique<Curl>(QStringLiteral("/api/v2/events"));
        EXPECT_TRUE(stationtest::waitFor([&] { return !client->head().isEmpty() && handler->openEventStreams() > before; }, 5000))
            << client->bytes().constData();
        return client;
    }
    // Starts the front end and the browser, whose page opens an EventSource for the named events;
    // true once its stream is open.
    testing::AssertionResult openBrowser(FrontEnd& front, const QStringList& names)
    {
        QString error;
        if (!front.nginx.start(front.scratch.path() + QStringLiteral("/nginx"), 8080, kPort, &error))
            return testing::AssertionFailure() << qPrintable(error);
        QFile page(front.nginx.wwwDir() + QStringLiteral("/index.html"));
        if (!page.open(QIODevice::WriteOnly))
            return testing::AssertionFailure() << "no page";
        page.write("<!DOCTYPE html><html><head><title>station</title></head><body></body></html>\n");
        page.close();
        Client& browser = front.browser;
        browser.process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        browser.process.start(QStringLiteral("node"), QStringList{QStringLiteral(PELLWORTH_TESTS_DIR "/browser_client.js"),
                                                                  QStringLiteral("http://127.0.0.1:8080/index.html")}
                                                          + names);
        if (stationtest::waitFor(
                [&] {
                    browser.read();
                    return handler->openEventStreams() == baseListeners + 1 && !browser.lines.isEmpty();
                },
                60000))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << browser.process.readAllStandardError().constData();
    }
    // A store change made by a reader thread, as the daemon's readers make them.
    void changeFromThread(int chargingState)
    {
        std::thread([this, chargingState] { store.SetActualChargingState(chargingState); }).join();
    }

    stationtest::LogCapture log;
    cDatabase store{HeartBeatMs};
    QSharedPointer<cTestHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
    int baseListeners = 0;
};

using Stream = StreamWith<3600000>;

TEST(EventRecords, NamesAndBytes)
{
    EXPECT_EQ(pellworth::events::record(QStringLiteral("temperatureUnitUpdate"), QString()),
              QByteArray("\nevent: temperatureUnitUpdate\ndata: \r\n\r\n"));
    EXPECT_EQ(pellworth::events::record(QStringLiteral("temperatureUnitUpdate"), QString()).size(), 40);
    EXPECT_EQ(pellworth::events::keepAlive(), QByteArray("retry: 30000\r\n"));
    // Data is UTF-8 on the wire.
    EXPECT_EQ(pellworth::events::record(QStringLiteral("x"), QStringLiteral("{\"n\":\"\u00e4\"}")),
              QByteArray("\nevent: x\ndata: {\"n\":\"\xc3\xa4\"}\r\n\r\n"));

    const struct
    {
        IDatabase::eDatabasePropertyId id;
        const char* name;
    } cases[] = {
        {IDatabase::UPID_TemperatureUnitUpdate, "temperatureUnitUpdate"},
        {IDatabase::UPID_LanguageUpdate, "selectedLanguageUpdate"},
        {IDatabase::UPID_ErrorStatus, "errorsUpdate"},
        {IDatabase::UPID_WlanAccessPointStateUpdate, "wlanAccessPointUpdate"},
        {IDatabase::UPID_WlanAccessPointUpdate, "wlanAccessPointUpdate"},
        {IDatabase::UPID_EnergySavingAvailableUpdate, "EnergySavingAvailableUpdate"},
        {IDatabase::UPID_LteInfoUpdate, "lteConnectUpdate"},
        {IDatabase::UPID_TimeSourceUpdate, "timeSourceSelected"},
        {IDatabase::UPID_HeartBeat, "heartBeat"},
        {IDatabase::UPID_UpdateFieldBridgeEnabled, "modbusEnabledUpdated"},
        {IDatabase::UPID_vehicleUpdate, "vehicleUpdate"},
        {IDatabase::UPID_AutoDownloadUpdate, nullptr},
        {IDatabase::UPID_Reserved16, nullptr},
        {IDatabase::UPID_OnboardingUpdate, nullptr},
        {IDatabase::UPID_Reserved26, nullptr},
        {IDatabase::UPID_Reserved27, nullptr},
        {IDatabase::UPID_Reserved30, nullptr},
    };
    for (const auto& c : cases) {
        const char* name = pellworth::events::eventName(c.id);
        if (c.name)
            EXPECT_STREQ(name, c.name) << int(c.id);
        else
            EXPECT_EQ(name, nullptr) << int(c.id);
    }
    int named = 0;
    for (int id = 0; id <= IDatabase::UPID_vehicleUpdate; ++id)
        named += pellworth::events::eventName(IDatabase::eDatabasePropertyId(id)) != nullptr;
    EXPECT_EQ(named, 79 - 6);
}

TEST_F(Stream, HeadThenRecordsOfChangesMadeInOtherThreads)
{
    auto client = open();
    const QByteArray head = client->head();
    EXPECT_TRUE(head.startsWith("HTTP/1.0 200 OK\r\n")) << head.constData();
    EXPECT_TRUE(head.contains("\r\nContent-Type: text/event-stream\r\n")) << head.constData();
    EXPECT_FALSE(head.contains("Access-Control-Allow-Origin"));
    EXPECT_TRUE(stationtest::waitFor([&] { return client->body().size() >= 4; }, 5000));
    EXPECT_EQ(client->body(), QByteArray("\r\n\r\n"));

    changeFromThread(2);
    const QByteArray expected = QByteArray("\r\n\r\n") + record("chargingStateUpdate");
    EXPECT_TRUE(stationtest::waitFor([&] { return client->body() == expected; }, 5000)) << client->body().constData();
    // A value that did not change announces nothing.
    changeFromThread(2);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_AutoDownloadUpdate);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
    EXPECT_TRUE(client->waitForBody(record("temperatureUnitUpdate")));
    EXPECT_EQ(client->body(), expected + record("temperatureUnitUpdate"));
}

TEST_F(Stream, TwoStreamsGetEachChangeAndQueuedUpdateGoesToEveryOpenStreamOnce)
{
    auto first = open();
    store.PutQueuedEvent(IDatabase::UPID_UpdateState);
    auto second = open();
    const QByteArray update =
        record("updateProgressUpdate",
               QJsonDocument(store.GetSwUpdateStatusJson()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(first->waitForBody(update));
    EXPECT_TRUE(second->waitForBody(update));
    EXPECT_TRUE(store.GetQueuedEvents().isEmpty());
    EXPECT_EQ(log.count(QStringLiteral("UPID_UpdateState Progress updateProgressUpdate ") +
                        QString::fromUtf8(QJsonDocument(store.GetSwUpdateStatusJson()).toJson(QJsonDocument::Compact))),
              1);

    auto third = open();
    changeFromThread(3);
    for (Curl* client : {first.get(), second.get(), third.get()})
        EXPECT_TRUE(client->waitForBody(record("chargingStateUpdate")));
    EXPECT_EQ(first->body(), "\r\n\r\n" + update + record("chargingStateUpdate"));
    EXPECT_EQ(second->body(), "\r\n\r\n" + update + record("chargingStateUpdate"));
    EXPECT_EQ(third->body(), "\r\n\r\n" + record("chargingStateUpdate"));
}

TEST_F(Stream, JsonDataIsReadWhenTheRecordIsBuilt)
{
    store.SetRfidCardsReadingStatusString(QStringLiteral("reading"));
    auto client = open();
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_RfidReadingUpdate);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_ChargingCurveUpdate);
    const QByteArray rfid = record("rfidCardsReadingUpdate",
                                   QJsonDocument(store.GetRfidReadingUpdateStatusJson()).toJson(QJsonDocument::Compact));
    const QByteArray curve = record("chargingCurvePointAppend",
                                    QJsonDocument(store.GetChargingCurvePointJson()).toJson(QJsonDocument::Compact));
    EXPECT_TRUE(client->waitForBody(curve));
    EXPECT_EQ(client->body(), "\r\n\r\n" + rfid + curve);
    EXPECT_NE(rfid.indexOf("data: {"), -1);
    EXPECT_TRUE(log.contains(QStringLiteral("Update the RFID data")));
}

TEST_F(Stream, DisconnectedStreamsLeaveNothingBehind)
{
    for (int round = 0; round < 100; ++round) {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, kPort);
        client.write("GET /api/v2/events HTTP/1.1\r\nHost: x\r\n\r\n");
        ASSERT_TRUE(stationtest::waitFor(
            // The event loop connects and reads: a short waitForReadyRead while the socket still
            // connects times out into an abort of the connection on a loaded machine.
            [&] { return handler->openEventStreams() == baseListeners + 1 && client.bytesAvailable() > 0; },
            5000))
            << round;
        client.abort();
        ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners; }, 5000)) << round;
    }
    EXPECT_EQ(log.count(QStringLiteral("virtual cEventStreamProcessor::~cEventStreamProcessor()")), 100);
    EXPECT_TRUE(handler->findChildren<QObject*>().isEmpty());
    // Queued signals for the gone processors reach nobody.
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
    stationtest::waitFor([] { return false; }, 50);
}

TEST_F(Stream, ErrorAnswerOfTheStream)
{
    Curl client(QStringLiteral("/api/v2/jwt/logout"), {QStringLiteral("-X"), QStringLiteral("POST"), QStringLiteral("-H"),
                                                   QStringLiteral("Origin: http://front")});
    ASSERT_TRUE(client.waitForEnd());
    EXPECT_EQ(client.bytes(), QByteArray("HTTP/1.0 500 Internal Server Error\r\n"
                                         "Host: 127.0.0.1:5003\r\n"
                                         "Origin: http://front\r\n"
                                         "Connection: close\r\n"
                                         "Content-Length: 21\r\n"
                                         "Content-Type: text/event-stream\r\n"
                                         "Access-Control-Allow-Origin: *\r\n\r\n"
                                         "Internal server error"));
}

class ShortHeartBeat : public StreamWith<200>
{
};

// The store's timer, not a hand-made change, sends the heartbeat record to every stream.
TEST_F(ShortHeartBeat, EveryStreamGetsTheStoresHeartBeat)
{
    auto first = open();
    auto second = open();
    for (Curl* client : {first.get(), second.get()}) {
        EXPECT_TRUE(client->waitForBody(record("heartBeat") + record("heartBeat"), 5000)) << client->bytes().constData();
    }
}

class ShortKeepAlive : public Stream
{
protected:
    int keepAliveMs() const override { return 150; }
};

TEST_F(ShortKeepAlive, KeepAliveWithoutBlankLine)
{
    auto client = open();
    EXPECT_TRUE(client->waitForBody("retry: 30000\r\nretry: 30000\r\n"));
    EXPECT_TRUE(client->body().startsWith("\r\n\r\nretry: 30000\r\n")) << client->body().constData();
}

class SmallBound : public Stream
{
protected:
    qint64 outputBound() const override { return 64 * 1024; }
};

TEST_F(SmallBound, ClientThatStopsReadingIsCutOffAndOthersGoOn)
{
    auto reader = open();
    QTcpSocket stalled;
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QHostAddress::LocalHost, kPort);
    stalled.write("GET /api/v2/events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(stalled.waitForConnected(5000));
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners + 2; }, 5000));
    // Bursts of records with event-loop turns between them, until the stalled client is cut.
    bool cut = false;
    for (int burst = 0; burst < 4000 && !cut; ++burst) {
        for (int i = 0; i < 200; ++i)
            emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
        cut = stationtest::waitFor([&] { return handler->openEventStreams() <= baseListeners + 1; }, 2);
        reader->bytes();
    }
    ASSERT_TRUE(cut);
    EXPECT_EQ(handler->openEventStreams(), baseListeners + 1) << "the reading client was cut too";
    EXPECT_EQ(log.count(QStringLiteral("client stopped reading")), 1);
    // The reading client received whole records and still gets new ones.
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_HeartBeat);
    EXPECT_TRUE(reader->waitForBody(record("heartBeat"), 20000));
    EXPECT_TRUE(reader->body().endsWith(record("heartBeat")));
}

class ShortStall : public Stream
{
protected:
    // The user-space bound is far away: only the stall rule can cut the client.
    qint64 outputBound() const override { return 64 * 1024 * 1024; }
    void SetUp() override
    {
        Stream::SetUp();
        handler->setEventStreamLimit(32, kStallMs);
    }
    static constexpr int kStallMs = 1000;
};

// A client that takes nothing once its window is full is cut after the stall time, long before
// its unsent bytes reach the bound; a client that reads keeps its stream.
TEST_F(ShortStall, ClientThatTakesNothingIsCutAfterTheStallTime)
{
    auto reader = open();
    QTcpSocket stalled;
    stalled.setReadBufferSize(1024);
    stalled.connectToHost(QHostAddress::LocalHost, kPort);
    ASSERT_TRUE(stalled.waitForConnected(5000));
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.write("GET /api/v2/events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners + 2; }, 5000));
    // Enough records to fill the stalled client's window and the kernel's buffers, then none.
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < 1000; ++i)
            emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
        stationtest::waitFor([&] { return reader->bytes().isEmpty(); }, 20);
    }
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners + 1; }, 20 * kStallMs));
    EXPECT_GE(clock.elapsed(), kStallMs / 2) << "cut before it stalled";
    EXPECT_EQ(log.count(QStringLiteral("took nothing for")), 1);
    EXPECT_EQ(log.count(QStringLiteral("client stopped reading")), 0);
    // The reading client goes on.
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_HeartBeat);
    EXPECT_TRUE(reader->waitForBody(record("heartBeat"), 20000));
    EXPECT_EQ(handler->openEventStreams(), baseListeners + 1);
}

// The client a stream counts for: the front end's X-Real-IP on a connection from this host, else
// the peer, whatever else the request names.
TEST(EventStreamClient, FrontEndsHeaderOnlyFromThisHost)
{
    const struct
    {
        const char* peer;
        QByteArray realIp;
        const char* client;
    } cases[] = {
        {"127.0.0.1", "192.168.1.20", "192.168.1.20"},
        {"127.0.0.1", " 192.168.1.20 ", "192.168.1.20"},
        {"127.0.0.1", "", "127.0.0.1"},
        {"127.0.0.1", "192.168.1.20, 10.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "station.local", "127.0.0.1"},
        {"127.0.0.5", "fe80::1:2", "fe80::1:2"},
        {"127.0.0.1", "::ffff:192.168.1.20", "192.168.1.20"},
        {"::1", "192.168.1.20", "192.168.1.20"},
        {"::ffff:127.0.0.1", "192.168.1.20", "192.168.1.20"},
        {"::ffff:192.168.1.7", "192.168.1.20", "192.168.1.7"},
        {"192.168.1.7", "192.168.1.20", "192.168.1.7"},
        {"fe80::9", "", "fe80::9"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pellworth::events::clientOf(QHostAddress(QLatin1String(c.peer)), c.realIp), QLatin1String(c.client))
            << c.peer << " " << c.realIp.constData();
}

// Beside a client that keeps opening streams, honest clients with one stream each, the live one
// first: at the limit the churning client's own streams give way. Every honest stream that was
// served stays open and gets every record; those that find the limit held by one stream for each
// client are refused.
TEST_F(Stream, ClientThatKeepsOpeningStreamsClosesNoOtherClientsStream)
{
    constexpr int kRecords = 15;
    const QByteArray each = record("temperatureUnitUpdate");
    const auto round = [&](int honest) {
        std::vector<std::unique_ptr<RawStream>> clients;
        clients.push_back(std::make_unique<RawStream>(QStringLiteral("127.0.1.1")));
        ASSERT_TRUE(stationtest::waitFor([&] { return clients[0]->status() == 200; }, 5000));
        Churn churn;
        ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == 32; }, 20000));
        for (int i = 1; i < honest; ++i) {
            clients.push_back(std::make_unique<RawStream>(QStringLiteral("127.0.1.%1").arg(i + 1)));
            ASSERT_TRUE(stationtest::waitFor([&] { return clients.back()->status() != 0; }, 5000)) << i;
        }
        const int opened = churn.opened();
        int most = 0;
        for (int i = 0; i < kRecords; ++i) {
            emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
            stationtest::waitFor(
                [&] {
                    most = std::max(most, handler->openEventStreams());
                    return false;
                },
                100);
        }
        EXPECT_GE(churn.opened() - opened, kRecords) << "the churn stopped";
        int served = 0;
        for (size_t i = 0; i < clients.size(); ++i) {
            if (clients[i]->status() != 200) {
                EXPECT_EQ(clients[i]->status(), 503) << i;
                continue;
            }
            ++served;
            stationtest::waitFor([&] { return clients[i]->count(each) == kRecords || clients[i]->closed(); }, 5000);
            EXPECT_EQ(clients[i]->count(each), kRecords) << i;
            EXPECT_FALSE(clients[i]->closed()) << i;
        }
        EXPECT_GE(served, std::min(honest, 31));
        EXPECT_LE(most, 32);
        EXPECT_EQ(log.count(QStringLiteral("reached: a stream of the client holding the most gives way")), 1);
        EXPECT_EQ(log.count(QStringLiteral("reached with one stream for each client: new streams are refused")),
                  honest > 31 ? 1 : 0);
    };
    for (const int honest : {1, 40}) {
        SCOPED_TRACE(honest);
        log.clear();
        round(honest);
        ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners; }, 10000));
    }
}

// The live view in a browser behind the front end, beside a client that keeps opening streams
// through the front end and names other clients in X-Real-IP and X-Forwarded-For: the front end's
// own X-Real-IP counts, so only the churning client's streams give way and the browser's
// EventSource gets every record on the one stream it opened.
TEST_F(Stream, BrowserBehindNginxKeepsItsStreamBesideAChurningClient)
{
    FrontEnd front;
    Client& browser = front.browser;
    ASSERT_TRUE(openBrowser(front, {QStringLiteral("temperatureUnitUpdate")}));
    Churn churn(8080, true);
    ASSERT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == 32; }, 20000));
    const int opened = churn.opened();
    constexpr int kRecords = 15;
    for (int i = 0; i < kRecords; ++i) {
        emit store.sigUpdatedDatabaseData(IDatabase::UPID_TemperatureUnitUpdate);
        stationtest::waitFor([] { return false; }, 100);
    }
    EXPECT_GE(churn.opened() - opened, kRecords) << "the churn stopped";
    EXPECT_TRUE(stationtest::waitFor([&] { return browser.events().size() >= kRecords; }, 20000))
        << browser.events().size() << " records";
    browser.read();
    QStringList got;
    for (const QJsonObject& line : browser.lines)
        got << QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact));
    QStringList expected{QStringLiteral("{\"open\":true}")};
    for (int i = 0; i < kRecords; ++i)
        expected << QStringLiteral("{\"data\":\"\",\"event\":\"temperatureUnitUpdate\"}");
    EXPECT_EQ(got, expected);
    EXPECT_TRUE(log.contains(QStringLiteral("reached: a stream of the client holding the most gives way")));
    browser.process.terminate();
    EXPECT_TRUE(browser.process.waitForFinished(20000));
}

// Two clients of the npm eventsource package at once: named events, and the JSON data of the
// three records that carry a value.
TEST_F(Stream, EventSourceClientsReceiveNamedEventsAndJson)
{
    store.PutQueuedEvent(IDatabase::UPID_UpdateState);
    Client clients[2];
    for (Client& client : clients) {
        client.process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        client.process.start(QStringLiteral("node"),
                             {QStringLiteral(PELLWORTH_TESTS_DIR "/sse_client.js"),
                              QStringLiteral("http://127.0.0.1:5003/api/v2/events"),
                              QStringLiteral("updateProgressUpdate"), QStringLiteral("rfidCardsReadingUpdate"),
                              QStringLiteral("chargingCurvePointAppend"), QStringLiteral("chargingStateUpdate")});
    }
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            for (Client& client : clients)
                client.read();
            return handler->openEventStreams() == baseListeners + 2 && clients[0].lines.size() >= 1
                && clients[1].lines.size() >= 1;
        },
        15000))
        << clients[0].process.readAllStandardError().constData();
    changeFromThread(4);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_RfidReadingUpdate);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_ChargingCurveUpdate);
    const auto compact = [](const QJsonObject& object) {
        return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    };
    const QString update = compact(store.GetSwUpdateStatusJson());
    const QString rfid = compact(store.GetRfidReadingUpdateStatusJson());
    const QString curve = compact(store.GetChargingCurvePointJson());
    int updates = 0;
    for (int i = 0; i < 2; ++i) {
        Client& client = clients[i];
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                const QList<QJsonObject> events = client.events();
                return !events.isEmpty()
                    && events.last().value(QStringLiteral("event")).toString()
                    == QLatin1String("chargingCurvePointAppend");
            },
            10000))
            << i << " " << client.lines.size();
        QStringList got;
        for (const QJsonObject& line : client.events())
            got << line.value(QStringLiteral("event")).toString() + QLatin1Char('=')
                       + line.value(QStringLiteral("data")).toString();
        QStringList expected{QStringLiteral("chargingStateUpdate="), QStringLiteral("rfidCardsReadingUpdate=") + rfid,
                             QStringLiteral("chargingCurvePointAppend=") + curve};
        // The queued update goes to the stream open when the queue is flushed: the first one,
        // or both when the second opens before the first's records are built.
        if (got.value(0).startsWith(QStringLiteral("updateProgressUpdate"))) {
            expected.prepend(QStringLiteral("updateProgressUpdate=") + update);
            ++updates;
        }
        EXPECT_EQ(got, expected) << i;
    }
    EXPECT_GE(updates, 1);
    for (Client& client : clients) {
        client.process.kill();
        client.process.waitForFinished();
    }
}

// A browser behind the front end, as users see the station: Chromium loads a page served by
// nginx, and its EventSource on /api/v2/events reaches the daemon through nginx's proxy.
TEST_F(Stream, BrowserBehindNginxReceivesNamedEvents)
{
    FrontEnd front;
    Client& browser = front.browser;
    ASSERT_TRUE(openBrowser(front, {QStringLiteral("chargingStateUpdate"), QStringLiteral("rfidCardsReadingUpdate")}));
    EXPECT_TRUE(browser.lines.first().value(QStringLiteral("open")).toBool());
    changeFromThread(4);
    emit store.sigUpdatedDatabaseData(IDatabase::UPID_RfidReadingUpdate);
    const QString rfid =
        QString::fromUtf8(QJsonDocument(store.GetRfidReadingUpdateStatusJson()).toJson(QJsonDocument::Compact));
    ASSERT_TRUE(stationtest::waitFor([&] { return browser.events().size() >= 2; }, 20000))
        << browser.process.readAllStandardError().constData();
    QStringList got;
    for (const QJsonObject& line : browser.events())
        got << line.value(QStringLiteral("event")).toString() + QLatin1Char('=')
                   + line.value(QStringLiteral("data")).toString();
    const QStringList expected{QStringLiteral("chargingStateUpdate="), QStringLiteral("rfidCardsReadingUpdate=") + rfid};
    EXPECT_EQ(got, expected);
    browser.process.terminate();
    EXPECT_TRUE(browser.process.waitForFinished(20000));
    // The browser gone, nginx drops its upstream connection and the stream's processor goes.
    EXPECT_TRUE(stationtest::waitFor([&] { return handler->openEventStreams() == baseListeners; }, 10000));
}

} // namespace
