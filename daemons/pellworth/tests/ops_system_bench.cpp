// wrk against the daemon's HTTP side serving the trouble-code list of 50 entries and the energy
// meter, and against a bare handler of Debian's HTTP server writing the API version reply, all
// in this process's event loop while wrk runs beside it. Each row's time is one request's
// share of a 2 s wrk run (the inverse of its requests per second; 1 s runs under CTest's short
// minimum time), each route's runs taking turns with those of the bare libraries building the
// same document; the bare handler's row is the best of three runs.

#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "BareDocuments.h"
#include "HttpRoundTrip.h"
#include "stationtest/TakingTurns.h"
#include <stationtest/BenchTimes.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QElapsedTimer>
#include <QHttpEngine/QHttpServer>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>

namespace {

quint16 g_daemonPort = 0;
quint16 g_barePort = 0;
quint16 g_documentsPort = 0;

// Requests per second of a wrk run on the path; 0 when wrk failed.
double requestsPerSecond(quint16 port, const char* path)
{
    // wrk counts whole seconds.
    const int seconds = std::max(1, static_cast<int>(stationtest::minTime(2.0) + 0.5));
    QProcess wrk;
    wrk.start(QStringLiteral("wrk"), {QStringLiteral("-t1"), QStringLiteral("-c4"), QStringLiteral("-d%1s").arg(seconds),
                                      QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path))});
    QElapsedTimer limit;
    limit.start();
    while (wrk.state() != QProcess::NotRunning && limit.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
    const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
    if (wrk.exitCode() != 0 || !rate.hasMatch() || out.contains(QLatin1String("Non-2xx"))) {
        std::fprintf(stderr, "wrk on %s: %s%s\n", path, qPrintable(out), wrk.readAllStandardError().constData());
        return 0;
    }
    return rate.captured(1).toDouble();
}

// The best of three runs: a shared machine slows single runs at random.
void wrkRow(benchmark::State& state, quint16 port, const char* path)
{
    for (auto _ : state) {
        double best = 0;
        for (int run = 0; run < 3; ++run) {
            const double rate = requestsPerSecond(port, path);
            if (rate <= 0) {
                state.SkipWithError("wrk failed");
                return;
            }
            best = std::max(best, rate);
        }
        state.SetIterationTime(1.0 / best);
    }
}

void BM_BareHandler(benchmark::State& state) { wrkRow(state, g_barePort, "/api/v2/api-spec-version"); }
BENCHMARK(BM_BareHandler)->UseManualTime()->Iterations(1)->Unit(benchmark::kMicrosecond);

// One request's share of a wrk run; below 0 when wrk failed.
double shareOf(quint16 port, const char* path)
{
    const double rate = requestsPerSecond(port, path);
    return rate > 0 ? 1.0 / rate : -1.0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Quiet: the store and the server log per request, which would time the terminal.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    cDatabase store;
    using pellworth::Errors::data::cError;
    tErrorList errors;
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    for (int i = 0; i < 50; ++i)
        errors.append(cError(0x401000 + i, i % 2 ? cError::passive : cError::active, 1 + i % 4, at));
    store.SetErrorList(errors);
    auto handler = QSharedPointer<cOpenAPIHandler>::create(store);
    cRestServerHandler daemon(store, handler, QHostAddress::LocalHost, 0);
    daemon.run();
    vantorbench::CBareHandler bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    g_daemonPort = daemon.serverPort();
    g_barePort = bare.serverPort();
    pellworthbench::cBareDocuments documents;
    documents.serve(QStringLiteral("/api/v2/system/errors"), store.GetErrorListJson());
    documents.serve(QStringLiteral("/api/v2/system/energy-meter"), store.GetSystemEnergyMeterJson());
    QHttpServer documentsServer(&documents);
    documentsServer.listen(QHostAddress::LocalHost, 0);
    g_documentsPort = documentsServer.serverPort();

    // Each route takes turns with the bare libraries building the same document, one wrk run
    // of each a pair, so a busy spell of the machine falls on both: the ratio is the median of
    // seven pairs' (the median of three went from 1.2 to 1.7 on a loaded machine).
    const stationtest::TakingTurns errors50(
        "BM_Errors50", "BM_BareErrors50", 7, [] { return shareOf(g_daemonPort, "/api/v2/system/errors"); },
        [] { return shareOf(g_documentsPort, "/api/v2/system/errors"); });
    const stationtest::TakingTurns energyMeter(
        "BM_EnergyMeter", "BM_BareEnergyMeter", 7, [] { return shareOf(g_daemonPort, "/api/v2/system/energy-meter"); },
        [] { return shareOf(g_documentsPort, "/api/v2/system/energy-meter"); });
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool errorList = errors50.report(1.7);
    const bool meter = energyMeter.report(1.75);
    return errorList && meter ? 0 : 1;
}
