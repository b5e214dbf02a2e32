// The link against what it is built on, in one run, each side taking turns with its baseline:
//   10,000 typical frames read and written  vs  QJsonDocument parse + compact write          (1.9x)
//   the four kinds of frame read alone       vs  QJsonDocument parse + the same field reads,
//       in alternated batches                                                               (1.4x)
//   a CALL and its answer through the gateway vs  the same through libsendal's worker alone,
//       the threads of both on one core                                                    (1.3x)
// The round trips talk to one websocket echo peer on loopback, so the peer's cost stands on
// both sides; the echo of the CALL is the answer the owner waits for.

#include "link/CWSGateway.h"
#include "link/Metatypes.h"
#include "link/OcppDatagram.h"

#include "BenchTurns.h"
#include "EchoPeer.h"
#include "OneCore.h"
#include "sendal/Cancellation.h"
#include "sendal/ConnectionWorker.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QThreadPool>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <deque>
#include <string>
#include <vector>

namespace {

QList<QByteArray> typicalFrames()
{
    const QByteArray kinds[] = {
        R"([2,"%1","MeterValues",{"connectorId":1,"meterValue":[{"sampledValue":[{"context":"Sample.Periodic","measurand":"Energy.Active.Import.Register","unit":"Wh","value":"1234.5"},{"measurand":"Current.Import","phase":"L1","unit":"A","value":"15.9"}],"timestamp":"2024-05-01T10:00:00Z"}],"transactionId":42}])",
        R"([3,"%1",{"currentTime":"2024-05-01T10:00:00Z","interval":300,"status":"Accepted"}])",
        R"([2,"%1","RemoteStartTransaction",{"connectorId":1,"idTag":"04A2B3C4D5"}])",
        R"([4,"%1","NotSupported","Request NotSupported",{}])",
    };
    QList<QByteArray> frames;
    for (int i = 0; i < 10000; ++i)
        frames << QString::fromUtf8(kinds[i % 4]).arg(i).toUtf8();
    return frames;
}

const QList<QByteArray>& frames()
{
    static const QList<QByteArray> list = typicalFrames();
    return list;
}

bool datagrams()
{
    qsizetype bytes = 0;
    bool read = true;
    for (const QByteArray& frame : frames()) {
        ocpp16::COcppDatagram datagram;
        read = datagram.Deserialize(frame, nullptr, nullptr) && read;
        QByteArray out;
        datagram.Serialize(out);
        bytes += out.size();
    }
    benchmark::DoNotOptimize(bytes);
    return read;
}

bool qJsonParseWrite()
{
    qsizetype bytes = 0;
    for (const QByteArray& frame : frames())
        bytes += QJsonDocument::fromJson(frame).toJson(QJsonDocument::Compact).size();
    benchmark::DoNotOptimize(bytes);
    return bytes > 0;
}

// One frame of each kind, read as the link reads a received text.
bool parseFour()
{
    bool read = true;
    for (int i = 0; i < 4; ++i) {
        ocpp16::COcppDatagram datagram;
        read = datagram.Deserialize(frames()[i], nullptr, nullptr) && read;
        benchmark::DoNotOptimize(datagram.payload);
    }
    return read;
}

// The library's parse of the same frames and the reads of the same fields, without the checks.
bool qJsonParseFour()
{
    bool read = true;
    for (int i = 0; i < 4; ++i) {
        const QJsonArray array = QJsonDocument::fromJson(frames()[i]).array();
        const int type = array.at(0).toInt();
        QString id = array.at(1).toString(), action, code, description;
        QJsonObject payload;
        if (type == 2) {
            action = array.at(2).toString();
            payload = array.at(3).toObject();
        } else if (type == 3) {
            payload = array.at(2).toObject();
        } else {
            code = array.at(2).toString();
            description = array.at(3).toString();
            payload = array.at(4).toObject();
        }
        benchmark::DoNotOptimize(payload);
        read = !id.isEmpty() && read;
    }
    return read;
}

const QByteArray kCall = R"([2,"4711","Heartbeat",{}])";

// Waits for the next received message, sleeping in the event loop.
bool awaitAnswer(const int& received, int before)
{
    return stationtest::waitForEvents([&] { return received != before; }, 5000);
}

// The worker's own queue: the frame stays until the worker acknowledges it.
class PlainQueue : public websocket::IWebsocketSendQueue
{
public:
    void Enqueue(const QByteArray& frame)
    {
        {
            QMutexLocker lock(&m_mutex);
            m_frames.push_back(frame);
        }
        NotifyDataAvailable();
    }
    bool PeekMessage(QByteArray& frame, bool& isText) const override
    {
        QMutexLocker lock(&m_mutex);
        if (m_frames.empty())
            return false;
        frame = m_frames.front();
        isText = true;
        return true;
    }
    void Dequeue() override
    {
        QMutexLocker lock(&m_mutex);
        if (!m_frames.empty())
            m_frames.pop_front();
    }

private:
    mutable QMutex m_mutex;
    std::deque<QByteArray> m_frames;
};

// libsendal's worker alone on the pool thread, its messages delivered to this thread.
class WorkerSession
{
public:
    WorkerSession()
    {
        if (!m_peer.ok())
            return;
        auto connection = std::make_shared<websocket::Connection>(1, m_queue, websocket::Role::Client,
                                                                  QStringLiteral("127.0.0.1"), m_peer.port(),
                                                                  QStringLiteral("/CP1"), QString(),
                                                                  QStringLiteral("ocpp1.6"), QByteArray(), true);
        auto* worker = new websocket::ConnectionWorker(nullptr, utils::CTLSContext(), -1, connection,
                                                       m_source.GetToken(), 60000, 12000);
        QObject::connect(worker, &websocket::ConnectionWorker::sigSessionEstablished, &m_owner,
                         [this] { m_established = true; });
        QObject::connect(worker, &websocket::ConnectionWorker::sigSessionReceivedMessage, &m_owner,
                         [this](websocket::SessionId, const QByteArray&, bool) { ++m_received; });
        m_pool.setMaxThreadCount(1);
        m_pool.start(worker);
        stationtest::waitFor([this] { return m_established; }, 5000);
    }
    ~WorkerSession()
    {
        m_source.Cancel();
        m_pool.waitForDone(10000);
    }
    bool ok() const { return m_established; }
    bool roundTrip()
    {
        const int before = m_received;
        m_queue.Enqueue(kCall);
        return awaitAnswer(m_received, before);
    }

private:
    sendaltest::EchoPeer m_peer;
    PlainQueue m_queue;
    QObject m_owner;
    utils::CancellationTokenSource m_source;
    QThreadPool m_pool;
    int m_received = 0;
    bool m_established = false;
};

// The gateway in this thread, as libsendal's own gateway benchmark has it.
class GatewaySession
{
public:
    GatewaySession()
    {
        if (!m_peer.ok())
            return;
        m_gateway.SetExclusiveTlsCheck([] { return false; });
        QObject::connect(&m_gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, &m_gateway,
                         [this](const QByteArray&) { ++m_received; });
        m_gateway.ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(m_peer.port())), QString(), QString(),
                            QString());
        m_gateway.onStartBackendConnection();
        QMetaObject::invokeMethod(&m_gateway, "onTimer", Qt::QueuedConnection);
        stationtest::waitFor([this] { return ok(); }, 5000);
    }
    ~GatewaySession() { m_gateway.RequestExit(); }
    bool ok() const { return m_gateway.connectionStatus() == ocpp16::WebsocketGatewayConnectionStatus::Connected; }
    bool roundTrip()
    {
        const int before = m_received;
        m_gateway.m_sendQueue.Enqueue(kCall, false);
        return awaitAnswer(m_received, before);
    }

private:
    sendaltest::EchoPeer m_peer;
    ocpp16::CWSGateway m_gateway;
    int m_received = 0;
};

// Loopback latency swings on a shared machine: the gateway's round trip and the worker's take
// turns, one at a time (which first alternating), each session on its own echo peer; the row is
// the median of the rounds' ratios.
double s_workerSeconds = 0;
long s_workerRounds = 0;
std::vector<double> s_ratios;

void GatewayRoundTrip(benchmark::State& state)
{
    // Made first: the threads started below inherit it.
    const olvtest::OneCore core;
    WorkerSession worker;
    GatewaySession gateway;
    if (!worker.ok() || !gateway.ok())
        return state.SkipWithError("no session");
    for (auto _ : state) {
        bool answered = true;
        const bool workerFirst = s_workerRounds % 2 == 1;
        double bare = workerFirst ? stationtest::secondsOf([&] { answered = worker.roundTrip(); }) : 0;
        const double own = stationtest::secondsOf([&] { answered = gateway.roundTrip() && answered; });
        if (!workerFirst)
            bare = stationtest::secondsOf([&] { answered = worker.roundTrip() && answered; });
        state.SetIterationTime(own);
        s_workerSeconds += bare;
        s_ratios.push_back(own / bare);
        ++s_workerRounds;
        if (!answered)
            return state.SkipWithError("no answer");
    }
}

BENCHMARK(GatewayRoundTrip)->UseManualTime()->Iterations(2000);

// The gateway logs through Qt; printing a line per frame would measure the terminal.
void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(silent);
    // The echo peer lives in this process: a write to a client that already left must fail.
    std::signal(SIGPIPE, SIG_IGN);
    ocpp16::RegisterMetatypes();
    stationtest::registerMeanBaseline("WorkerRoundTrip", s_workerSeconds, s_workerRounds);
    // Runs of a tenth of a second: the frames are made before either is timed.
    if (frames().size() != 10000)
        return 1;
    olvtest::BenchTurns frameTurns("Datagram", "QJsonParseWrite", 5, datagrams, qJsonParseWrite);
    // Microseconds each: the parse alone and its bare twin alternate in batches of a fifth of a
    // millisecond (in 50 us batches of eight runs the pairs' quartiles lay 0.76-1.57 apart).
    const stationtest::AlternatedPair parse("DatagramParse", "QJsonParseFields", parseFour, qJsonParseFour,
                                            stationtest::PairShape{301, 200e-6});
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = frameTurns.report("", 1.9);
    // About 1.27 times its quiet median (1.07-1.12 over three runs pinned to two cores).
    ok = parse.report("", 1.4) && ok;
    // libsendal's worker is our own lower layer: the line tells what the gateway adds to it.
    std::sort(s_ratios.begin(), s_ratios.end());
    ok = stationtest::reportRatioOf("overhead GatewayRoundTrip", s_ratios.empty() ? 0 : s_ratios[s_ratios.size() / 2],
                                    "WorkerRoundTrip", 1.0, 1.3,
                                    "(median of " + std::to_string(s_ratios.size()) + " rounds)")
         && ok;
    return ok ? 0 : 1;
}
