// The OCPP-J engine against the bare libraries doing the same work, measured in one run:
//   framing of Request<TransactionEventRequest>   vs  nlohmann to_json + dump of the array,
//                                                     taking turns in short batches          (1.9x)
//   a SetVariables CALL parsed and dispatched     vs  nlohmann parse + from_json, interleaved (3.3x)
//   a guaranteed message queued, stored, acknowledged and deleted  vs  INSERT + DELETE       (2.1x)
//   the four kinds of frame read alone      vs  nlohmann parse + the same field reads,
//                                               in alternated batches                        (1.35x)

#include "CsmsFixture.h"

#include "core/COcpp2Persistency.h"
#include "csms/SchemaCheck.h"

#include "stationtest/BenchTimes.h"
#include "stationtest/ScratchRoot.h"

#include <QCoreApplication>
#include <QFile>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace msg = ocpp2::message;
using nlohmann::json;

namespace {

const char kInsert[] = "INSERT INTO `tbl_proxymsg` (`msgid`, `packid`, `action`, `timeoutseconds`, `isrequest`, `msg`, "
                       "`tcreate` , `retrycounter`) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);";
const char kDelete[] = "DELETE FROM `tbl_proxymsg` WHERE `msgid`=?1;";

const QByteArray kSetVariables =
    "[2,\"c-1\",\"SetVariables\",{\"setVariableData\":[{\"attributeValue\":\"300\",\"component\":{\"name\":"
    "\"OCPPCommCtrlr\"},\"variable\":{\"name\":\"HeartbeatInterval\"}},{\"attributeValue\":\"true\",\"attributeType\":"
    "\"Actual\",\"component\":{\"name\":\"AuthCtrlr\"},\"variable\":{\"name\":\"AuthorizeRemoteStart\"}}]}]";

// One frame of each kind as the CSMS sends them.
const std::string kFrames[4] = {
    std::string(kSetVariables.constData()),
    R"([3,"0b6a1d8e-43a4-4f53-9fd2-4c1e6e6b2a11",{"idTokenInfo":{"status":"Accepted"},"totalCost":1.5}])",
    R"([2,"c-2","RequestStartTransaction",{"idToken":{"idToken":"04A2B3C4D5","type":"ISO14443"},"remoteStartId":7,"evseId":1}])",
    R"([4,"c-3","NotSupported","Request NotSupported",{}])",
};

// Read as the proxy reads a received text.
bool parseFour()
{
    bool read = true;
    for (const std::string& text : kFrames) {
        ocpp::COcppDatagram datagram;
        read = datagram.Deserialize(QByteArray::fromRawData(text.data(), int(text.size())), nullptr, nullptr) && read;
        benchmark::DoNotOptimize(datagram.payload);
    }
    return read;
}

// The library's parse of the same frames and the reads of the same fields, without the checks.
bool nlohmannParseFour()
{
    bool read = true;
    for (const std::string& text : kFrames) {
        json frame = json::parse(text);
        const int type = frame.at(0).get<int>();
        const QString id = QString::fromStdString(frame.at(1).get<std::string>());
        QString action, code, description;
        json payload;
        if (type == 2) {
            action = QString::fromStdString(frame.at(2).get<std::string>());
            payload = std::move(frame.at(3));
        } else if (type == 3) {
            payload = std::move(frame.at(2));
        } else {
            code = QString::fromStdString(frame.at(2).get<std::string>());
            description = QString::fromStdString(frame.at(3).get<std::string>());
            payload = std::move(frame.at(4));
        }
        benchmark::DoNotOptimize(payload);
        read = !id.isEmpty() && read;
    }
    return read;
}

class CountingChargePoint : public csmstest::TestChargePoint
{
public:
    void OnSetVariablesRequest(ocpp2::CCentralSystemProxy&, const QString&, const msg::SetVariablesRequest& m) override
    {
        handled += int(m.setVariableData.size());
    }
    int handled = 0;
};

bool framing(const msg::TransactionEventRequest& event)
{
    const QString id = ocpp2::framing::NewMessageId();
    QByteArray frame = ocpp2::framing::Call(id, ocpp2::ActionOf<msg::TransactionEventRequest>::name, json(event));
    benchmark::DoNotOptimize(frame);
    return !frame.isEmpty();
}

bool nlohmannDump(const msg::TransactionEventRequest& event)
{
    static const std::string id = "0b6a1d8e-43a4-4f53-9fd2-4c1e6e6b2a11";
    std::string frame = json::array({2, id, "TransactionEvent", json(event)}).dump();
    benchmark::DoNotOptimize(frame);
    return !frame.empty();
}

// The bare parse of the same frame, timed message by message between the engine's dispatches,
// so that both see the same moments of the machine.
double s_parseSeconds = 0;
long s_parseRuns = 0;

void bareParse(const std::string& text)
{
    const json frame = json::parse(text);
    msg::SetVariablesRequest request;
    from_json(frame[3], request);
    benchmark::DoNotOptimize(request);
}

void Dispatch(benchmark::State& state)
{
    csmstest::ProxyHarness h;
    CountingChargePoint chargePoint;
    QObject::disconnect(&h.proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, nullptr, nullptr);
    QObject::connect(&h.proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, &h.proxy,
                     [&](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, h.proxy); }, Qt::DirectConnection);
    const std::string text = kSetVariables.toStdString();
    long n = 0;
    for (auto _ : state) {
        // Left unanswered (an answer is work the baseline does not do); the entries are cleared
        // by the time-out pass outside the measured time.
        state.SetIterationTime(stationtest::secondsOf([&] { h.receive(kSetVariables); }));
        s_parseSeconds += stationtest::secondsOf([&] { bareParse(text); });
        ++s_parseRuns;
        if (++n % 1000 == 0) {
            h.passAt(h.now + 31);
            h.link.sent.clear();
        }
    }
    if (chargePoint.handled != 2 * int(state.iterations()))
        state.SkipWithError("not dispatched");
}

// The schema check alone, to see its share of Dispatch.
void SchemaCheck(benchmark::State& state)
{
    const json frame = json::parse(kSetVariables.toStdString());
    for (auto _ : state)
        benchmark::DoNotOptimize(ocpp2::CheckCsmsRequest("SetVariables", frame[3]).valid);
}

BENCHMARK(SchemaCheck);
BENCHMARK(Dispatch)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    if (!store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()))
        return 1;
    sqlite3* cache = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(store.FilePath(ocpp2::DatabaseFile::GatewayCache)).constData(), &cache,
                        SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        return 1;

    // Writes wait for the disk, whose latency swings within seconds: engine and baseline take
    // turns message by message, the engine's share as the run's time and the baseline's as the
    // time of its own entry.
    csmstest::ProxyHarness harness(&store);
    const msg::TransactionEventRequest event = csmstest::transactionEvent(1);
    double baselineSeconds = 0;
    long rounds = 0;
    benchmark::RegisterBenchmark("GuaranteedRoundTrip", [&](benchmark::State& state) {
        for (auto _ : state) {
            const double own = stationtest::secondsOf([&] {
                QString id;
                harness.proxy.Request(event, &id, true);
                harness.receive(QByteArray("[3,\"") + id.toLatin1() + "\",{}]");
            });
            baselineSeconds += stationtest::secondsOf([&] {
                const std::string id = "raw-" + std::to_string(rounds);
                const QByteArray frame = harness.link.sent.back().frame;
                sqlite3_stmt* s = nullptr;
                sqlite3_prepare_v2(cache, kInsert, sizeof kInsert, &s, nullptr);
                sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
                sqlite3_bind_int(s, 2, 1);
                sqlite3_bind_text(s, 3, "TransactionEvent", -1, SQLITE_STATIC);
                sqlite3_bind_int(s, 4, 30);
                sqlite3_bind_int(s, 5, 1);
                sqlite3_bind_text(s, 6, frame.constData(), frame.size(), SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 7, "2026-12-17T12:00:00Z", -1, SQLITE_STATIC);
                sqlite3_bind_int(s, 8, 1);
                sqlite3_step(s);
                sqlite3_finalize(s);
                sqlite3_prepare_v2(cache, kDelete, sizeof kDelete, &s, nullptr);
                sqlite3_bind_text(s, 1, id.c_str(), int(id.size()), SQLITE_TRANSIENT);
                sqlite3_step(s);
                sqlite3_finalize(s);
            });
            ++rounds;
            harness.link.sent.clear();
            state.SetIterationTime(own);
        }
        if (!harness.proxy.persistentQueue().empty())
            state.SkipWithError("not acknowledged");
    })->UseManualTime()->Iterations(150);
    stationtest::registerMeanBaseline("InsertDelete", baselineSeconds, rounds);
    stationtest::registerMeanBaseline("NlohmannParse", s_parseSeconds, s_parseRuns);
    // Microseconds each: the framing and the bare dump take turns in short batches.
    const msg::TransactionEventRequest framed = csmstest::transactionEvent(7);
    const stationtest::AlternatedPair frames("Framing", "NlohmannDump", [&] { return framing(framed); },
                                             [&] { return nlohmannDump(framed); });
    const stationtest::AlternatedPair parse("DatagramParse", "NlohmannParseFields", parseFour, nlohmannParseFour);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    sqlite3_close(cache);
    bool ok = frames.report("", 1.6);
    ok = stationtest::reportRatio(times, "Dispatch", "NlohmannParse", 3.3) && ok;
    ok = stationtest::reportRatio(times, "GuaranteedRoundTrip", "InsertDelete", 2.1) && ok;
    // About 1.27 times its quiet median (1.05-1.06 over three runs pinned to two cores).
    ok = parse.report("", 1.35) && ok;
    return ok ? 0 : 1;
}
