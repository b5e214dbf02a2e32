// The store frame and the handler frame in process: the setter contract, the event queue, the
// heartbeat, the reader threads at destruction, the answers on a real loopback connection and
// the direct call's time-out against a silent peer on the private bus.

#include "core/Answers.h"
#include "core/DirectCall.h"
#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"

#include <stationtest/LogCapture.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

namespace {

using Id = IDatabase::eDatabasePropertyId;

// A store with one record, written as the record issues write theirs.
class cProbeDatabase : public cDatabase
{
public:
    using cDatabase::cDatabase;
    using cDatabase::eEmit;
    using cDatabase::eLogForm;

    bool SetProbe(int value, eEmit mode = eEmit::OnChange, eLogForm form = eLogForm::B,
                  const char* text = "Probe changed to: ")
    {
        return set({form, form == eLogForm::A ? "SetProbe" : Q_FUNC_INFO, text}, value,
                   {IDatabase::UPID_ChargingRestrictionsUpdate, IDatabase::UPID_ChargingStateUpdate}, mode,
                   [&] {
                       const bool changed = m_probe != value;
                       m_probe = value;
                       return changed;
                   });
    }
    int GetProbe() const { return get([this] { return m_probe; }); }

    using cDatabase::addReader;
    using cDatabase::eReaderStart;

private:
    int m_probe = 0;
};

struct Emitted
{
    explicit Emitted(cDatabase& store)
    {
        QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [this](Id id) { ids.append(id); },
                         Qt::DirectConnection);
    }
    QList<Id> ids;
};

void setServiceInfo(bool enabled) { const_cast<QLoggingCategory&>(svc()).setEnabled(QtInfoMsg, enabled); }

TEST(StoreFrame, SetterEmitsAfterTheChangeByItsMode)
{
    struct Case
    {
        const char* name;
        cProbeDatabase::eEmit mode;
        int first, second;
        int emittedAfterSecond;
    };
    const Case cases[] = {
        {"on change, same value", cProbeDatabase::eEmit::OnChange, 5, 5, 2},
        {"on change, new value", cProbeDatabase::eEmit::OnChange, 5, 6, 4},
        {"always, same value", cProbeDatabase::eEmit::Always, 5, 5, 4},
        {"none", cProbeDatabase::eEmit::None, 5, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cProbeDatabase store;
        Emitted emitted(store);
        stationtest::LogCapture log;
        EXPECT_TRUE(store.SetProbe(c.first, c.mode));
        EXPECT_EQ(store.SetProbe(c.second, c.mode), c.first != c.second);
        EXPECT_EQ(emitted.ids.size(), c.emittedAfterSecond);
        // Two ids of one setter in their order.
        if (!emitted.ids.isEmpty())
            EXPECT_EQ(emitted.ids.mid(0, 2), (QList<Id>{IDatabase::UPID_ChargingRestrictionsUpdate, IDatabase::UPID_ChargingStateUpdate}));
        // Logged whether or not the value changed.
        EXPECT_EQ(log.count(QStringLiteral("Probe changed to:")), 2) << qPrintable(log.dump());
        EXPECT_EQ(store.GetProbe(), c.second);
    }
}

TEST(StoreFrame, SetterLogFormsAndTheValueRule)
{
    struct Case
    {
        const char* name;
        cProbeDatabase::eLogForm form;
        bool serviceInfo;
        const char* text;
        const char* expected; // null: no line
    };
    const Case cases[] = {
        {"B with a value", cProbeDatabase::eLogForm::B, true, "Probe changed to: ",
         "Probe changed to:  7"},
        {"B after 'to '", cProbeDatabase::eLogForm::B, false, "Probe set to ", "Probe set to  7"},
        {"B without a value", cProbeDatabase::eLogForm::B, true, "Probe changed", "Probe changed"},
        {"A with info on", cProbeDatabase::eLogForm::A, true, "Probe: ", "SetProbe Probe:  7"},
        {"A with info off", cProbeDatabase::eLogForm::A, false, "Probe: ", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setServiceInfo(c.serviceInfo);
        cProbeDatabase store;
        stationtest::LogCapture log;
        store.SetProbe(7, cProbeDatabase::eEmit::OnChange, c.form, c.text);
        const QStringList lines = log.lines(QtInfoMsg);
        if (!c.expected) {
            EXPECT_TRUE(lines.isEmpty()) << qPrintable(log.dump());
            continue;
        }
        ASSERT_EQ(lines.size(), 1) << qPrintable(log.dump());
        EXPECT_TRUE(lines[0].endsWith(QString::fromLatin1(c.expected))) << qPrintable(lines[0]);
        // Form B opens with the compiler's full signature.
        if (c.form == cProbeDatabase::eLogForm::B)
            EXPECT_TRUE(lines[0].startsWith(QLatin1String("bool ")) && lines[0].contains(QLatin1String("cProbeDatabase::SetProbe(int, ")))
                << qPrintable(lines[0]);
        if (QByteArray(c.text).endsWith("changed"))
            EXPECT_FALSE(lines[0].contains(QLatin1String("7")));
        const bool service = log.contains(QStringLiteral("svc"), QStringLiteral("Probe"));
        EXPECT_EQ(service, c.form == cProbeDatabase::eLogForm::A);
    }
    setServiceInfo(true);
}

// A slot connected directly reads the store inside the emission, from a reader's thread.
TEST(StoreFrame, GetterInsideTheEmissionDoesNotDeadlock)
{
    cProbeDatabase store;
    std::atomic<int> seen{-1};
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [&](Id) { seen = store.GetProbe(); },
                     Qt::DirectConnection);
    QThread* reader = QThread::create([&] { store.SetProbe(42); });
    reader->start();
    EXPECT_TRUE(reader->wait(5000)) << "the setter holds the mutex while it emits";
    EXPECT_EQ(seen.load(), 42);
    delete reader;
}

TEST(StoreFrame, ElevenQueuedIdsLeaveTheTenNewest)
{
    cDatabase store;
    stationtest::LogCapture log;
    QList<Id> expected;
    for (int i = 0; i < 11; ++i) {
        store.PutQueuedEvent(Id(i));
        if (i > 0)
            expected.append(Id(i));
    }
    EXPECT_EQ(store.GetQueuedEvents(), expected);
    EXPECT_EQ(log.count(QStringLiteral("Queue was full. Removed the oldest event.")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Current queue size: 10")));

    // An id already waiting is not queued twice and logs nothing.
    log.clear();
    cDatabase other;
    other.PutQueuedEvent(IDatabase::UPID_UpdateState);
    other.PutQueuedEvent(IDatabase::UPID_UpdateState);
    EXPECT_EQ(other.GetQueuedEvents(), QList<Id>{IDatabase::UPID_UpdateState});
    EXPECT_EQ(log.count(QStringLiteral("Stored event: 7")), 1);
}

TEST(StoreFrame, FlushEmitsInOrderOnceAndEmptiesTheQueue)
{
    cDatabase store;
    const QList<Id> queued{IDatabase::UPID_UpdateState, IDatabase::UPID_HeartBeat, IDatabase::UPID_ErrorStatus};
    for (Id id : queued)
        store.PutQueuedEvent(id);
    Emitted emitted(store);
    stationtest::LogCapture log;
    store.ProcessQueuedEvents();
    EXPECT_EQ(emitted.ids, queued);
    EXPECT_TRUE(store.GetQueuedEvents().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("Processing event: 55")));
    // The second client gets nothing from the queue.
    store.ProcessQueuedEvents();
    EXPECT_EQ(emitted.ids, queued);
}

TEST(StoreFrame, HeartBeatEmitsWithoutClients)
{
    cDatabase store(20);
    int beats = 0;
    QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [&](Id id) {
        EXPECT_EQ(id, IDatabase::UPID_HeartBeat);
        EXPECT_EQ(QThread::currentThread(), store.thread());
        ++beats;
    });
    EXPECT_TRUE(stationtest::waitFor([&] { return beats >= 3; }, 5000));
}

TEST(StoreFrame, DefaultIntervals)
{
    cDatabase store;
    EXPECT_EQ(store.heartBeatIntervalMs(), 10000);
    cOpenAPIHandler handler(store);
    EXPECT_EQ(handler.rfidReadingTimeoutMs(), 120000);
    // Registered under the name queued connections look it up by.
    EXPECT_EQ(QMetaType::type("IDatabase::eDatabasePropertyId"), qMetaTypeId<IDatabase::eDatabasePropertyId>());
}

// A reader that counts where it went: from another thread while its own one ran (never), or
// in its own thread, between two slots.
class cProbeReader : public QObject
{
public:
    cProbeReader(std::atomic<int>& besideItsThread, std::atomic<int>& inItsThread)
        : m_besideItsThread(besideItsThread), m_inItsThread(inItsThread)
    {
    }
    ~cProbeReader() override
    {
        if (thread() == QThread::currentThread() && thread()->isRunning())
            ++m_inItsThread;
        else if (thread() && thread()->isRunning())
            ++m_besideItsThread;
    }

private:
    std::atomic<int>& m_besideItsThread;
    std::atomic<int>& m_inItsThread;
};

TEST(StoreFrame, ReaderThreadsStartWithTheDaemonAndEachReaderEndsInItsThread)
{
    std::atomic<int> besideItsThread{0};
    std::atomic<int> inItsThread{0};
    QThread* started = nullptr;
    QThread* onDemand = nullptr;
    {
        cProbeDatabase store;
        started = store.addReader(std::make_unique<cProbeReader>(besideItsThread, inItsThread),
                                  cProbeDatabase::eReaderStart::WithDaemon);
        onDemand = store.addReader(std::make_unique<cProbeReader>(besideItsThread, inItsThread),
                                   cProbeDatabase::eReaderStart::OnDemand);
        QDBusConnection bus(QStringLiteral("none"));
        store.StartReaders(&bus);
        EXPECT_EQ(store.busConnection(), &bus);
        EXPECT_TRUE(stationtest::waitFor([&] { return started->isRunning(); }, 5000));
        EXPECT_FALSE(onDemand->isRunning());
    }
    EXPECT_EQ(besideItsThread.load(), 0);
    // The started reader went in its thread; the one whose thread never ran, at the store's end.
    EXPECT_EQ(inItsThread.load(), 1);
}

// The answers on a real connection: a handler whose api-spec-version operation answers as told.
class cAnsweringHandler : public cOpenAPIHandler
{
public:
    using cOpenAPIHandler::answerError;
    using cOpenAPIHandler::cOpenAPIHandler;
    std::function<void(OpenAPI::OAIServerCodeGenApiRequest*)> answer;
    int calls = 0;

    void getApiSpecVersion() override
    {
        ++calls;
        if (auto* request = caller())
            answer(request);
    }
    void startRfidReading() { _rfidReadingTimer.start(_rfidReadingTimeoutMs); }
};

class HandlerFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The server's D-Bus writer opens the process's connection "/" on the private bus.
        stationtest::station();
        handler = QSharedPointer<cAnsweringHandler>::create(store, 30);
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 0);
        server->run();
        ASSERT_TRUE(server->isListening());
    }

    QByteArray exchange(const QByteArray& request)
    {
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server->serverPort());
        client.write(request);
        QByteArray reply;
        const bool closed = stationtest::waitFor(
            [&] {
                reply += client.readAll();
                return client.state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        EXPECT_TRUE(closed) << "the connection stayed open";
        return reply + client.readAll();
    }
    QByteArray get() { return exchange("GET /api/v2/api-spec-version HTTP/1.1\r\nHost: x\r\n\r\n"); }

    cDatabase store;
    QSharedPointer<cAnsweringHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
};

TEST_F(HandlerFrame, AnswersAreWrittenOnceAndClose)
{
    using Request = OpenAPI::OAIServerCodeGenApiRequest;
    struct Case
    {
        const char* name;
        std::function<void(Request*)> answer;
        QByteArray head;
        QByteArray body; // the reply ends with it
    };
    const Case cases[] = {
        {"json with status",
         [](Request* r) { pellworth::answer::json(r, 202, QJsonDocument(QJsonObject{{"a", 1}})); },
         "HTTP/1.0 202 ", "\r\n\r\n{\"a\":1}"},
        {"empty 200", [](Request* r) { pellworth::answer::empty(r); }, "HTTP/1.0 200 OK", "Content-Length: 0\r\n\r\n"},
        {"status with reason", [](Request* r) { pellworth::answer::status(r, 409, "Busy"); }, "HTTP/1.0 409 Busy",
         "</html>"},
        // A head alone, also when the operation answers again after it.
        {"204 without body",
         [](Request* r) {
             pellworth::answer::noContent(r);
             pellworth::answer::json(r, 200, QJsonDocument(QJsonObject{{"late", true}}));
         },
         "HTTP/1.0 204 No Content", "\r\n\r\n"},
        {"error kind internal",
         [](Request* r) {
             cAnsweringHandler::answerError(r, &Request::getApiSpecVersionError, cOpenAPIHandler::ERROR_INTERNAL,
                                            OpenAPI::OAIGet_api_spec_version_200_response());
         },
         "HTTP/1.0 404 ", "\r\n\r\nInternal server error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        handler->answer = c.answer;
        const QByteArray reply = get();
        EXPECT_TRUE(reply.startsWith(c.head)) << reply.constData();
        EXPECT_TRUE(reply.endsWith(c.body)) << reply.constData();
        EXPECT_EQ(reply.count("HTTP/1.0"), 1) << reply.constData();
    }
    // No body and no length on a 204.
    handler->answer = [](Request* r) { pellworth::answer::noContent(r); };
    const QByteArray reply = get();
    EXPECT_FALSE(reply.contains("Content-Length")) << reply.constData();
    EXPECT_TRUE(reply.endsWith("\r\n\r\n"));
}

TEST_F(HandlerFrame, ErrorKindsAndTheRouterMiss)
{
    struct Kind
    {
        int kind;
        const char* text;
        QNetworkReply::NetworkError code;
    };
    const Kind kinds[] = {
        {0, "Content not found", QNetworkReply::ContentNotFoundError},
        {1, "Content is malformed", QNetworkReply::UnknownContentError},
        {2, "Internal server error", QNetworkReply::InternalServerError},
        {3, "", QNetworkReply::NoError},
    };
    for (const Kind& k : kinds) {
        EXPECT_EQ(cOpenAPIHandler::errorText(k.kind), QString::fromLatin1(k.text));
        EXPECT_EQ(cOpenAPIHandler::errorCode(k.kind), k.code);
    }
    EXPECT_EQ(int(QNetworkReply::ContentNotFoundError), 203);
    EXPECT_EQ(int(QNetworkReply::UnknownContentError), 299);
    EXPECT_EQ(int(QNetworkReply::InternalServerError), 401);

    // A path or method off the table reaches no operation.
    handler->answer = [](OpenAPI::OAIServerCodeGenApiRequest* r) { pellworth::answer::empty(r); };
    EXPECT_TRUE(exchange("GET /api/v2/api-spec-versions HTTP/1.1\r\n\r\n").startsWith("HTTP/1.0 404"));
    EXPECT_TRUE(exchange("DELETE /api/v2/api-spec-version HTTP/1.1\r\n\r\n").startsWith("HTTP/1.0 404"));
    EXPECT_EQ(handler->calls, 0);
    EXPECT_TRUE(get().startsWith("HTTP/1.0 200"));
    EXPECT_EQ(handler->calls, 1);
}

TEST_F(HandlerFrame, OperationsCalledByOthersDoNothing)
{
    stationtest::LogCapture log;
    handler->getApiSpecVersion(); // no request object: no answer, no crash
    handler->getSystemGeoLocation();
    EXPECT_TRUE(log.contains(QStringLiteral("[ getSystemGeoLocation : To be implemented]"))) << qPrintable(log.dump());
}

TEST_F(HandlerFrame, RfidReadingTimesOutOnce)
{
    stationtest::LogCapture log;
    handler->startRfidReading();
    EXPECT_TRUE(stationtest::waitFor([&] { return handler->rfidReadingTimedOut(); }, 5000));
    // Single shot: no second line after a few more time-outs' worth.
    stationtest::waitFor([] { return false; }, 150);
    EXPECT_EQ(log.count(QStringLiteral("RFID reading timout reached")), 1);
}

// A peer that takes every call and never answers, in a thread of its own.
class cSilentPeer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        ++calls;
        return true;
    }
    std::atomic<int> calls{0};
};

TEST(DirectCall, GivesUpAfterThreeSeconds)
{
    stationtest::station();
    const QString service = QStringLiteral("de.Velmora.systemController");
    QThread peerThread;
    peerThread.start();
    cSilentPeer peer;
    peer.moveToThread(&peerThread);
    QDBusConnection peerBus = QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("peer"));
    ASSERT_TRUE(peerBus.isConnected());
    ASSERT_TRUE(peerBus.registerService(service));
    ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/UpdateController"), &peer));

    auto proxy = pellworth::direct::proxy<CUpdateControllerDBusInterface>(service, QStringLiteral("/UpdateController"));
    EXPECT_EQ(proxy->connection().name(), QStringLiteral("/"));
    QElapsedTimer elapsed;
    elapsed.start();
    QDBusPendingReply<int> reply = proxy->startDownload(QString(), QString(), QString(), 0u, 0u);
    reply.waitForFinished();
    const qint64 ms = elapsed.elapsed();
    EXPECT_TRUE(reply.isError());
    EXPECT_EQ(reply.error().type(), QDBusError::NoReply) << qPrintable(reply.error().message());
    EXPECT_GE(ms, 2500);
    EXPECT_LT(ms, 6000);
    EXPECT_EQ(peer.calls.load(), 1);

    // The link's proxy keeps the time-out.
    auto link = pellworth::direct::link<CUpdateControllerDBusInterface>(service, QStringLiteral("/UpdateController"));
    EXPECT_EQ(pellworth::direct::ref(*link).timeout(), pellworth::direct::kCallTimeoutMs);

    peerBus.unregisterObject(QStringLiteral("/UpdateController"));
    peerBus.unregisterService(service);
    QDBusConnection::disconnectFromBus(QStringLiteral("peer"));
    peerThread.quit();
    peerThread.wait();
}

} // namespace
