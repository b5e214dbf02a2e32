// Reading "json_useCaseInfo" from the server core on "/" against a bare Properties.Get of a
// constant text of the same length from a plain Qt export on the same bus (target 1.5x). Both
// objects are served from one thread of their own, the reads come from the main thread.
#include "core/cEEBusServer.h"

#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Station.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>

// The baseline's object: one constant text property, exported as Qt exports any property.
class ConstantText : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "station.bench.Constant")
    Q_PROPERTY(QString text READ text)
public:
    explicit ConstantText(QString text) : m_text(std::move(text)) {}
    QString text() const { return m_text; }

private:
    const QString m_text;
};

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    bool ok = false;
    {
        stationtest::BenchVault vault(QStringLiteral("calderan-core-bench-vault"), QStringLiteral("Calderan"));
        if (!vault.ready())
            return 1;
        QDBusConnection served = station::connectPrivateBus(QStringLiteral("calderan-core-bench-served"));
        auto* server = new cEEBusServer(served, served, vault.client());
        auto* constant = new ConstantText(QString(server->json_useCaseInfo().size(), QLatin1Char('x')));
        if (!served.registerObject(QStringLiteral("/constant"), constant, QDBusConnection::ExportAllProperties)) {
            std::fprintf(stderr, "the constant object could not be registered\n");
            return 1;
        }
        QThread serving;
        serving.start();
        server->moveToThread(&serving);
        constant->moveToThread(&serving);

        QDBusConnection bus = station::connectPrivateBus(QStringLiteral("calderan-core-bench"));
        const std::vector<stationtest::BareRead> bare{
            {served.baseService(), QStringLiteral("/constant"), QStringLiteral("station.bench.Constant"),
             QStringLiteral("text")}};
        const std::vector<stationtest::BareRead> useCases{
            {served.baseService(), QStringLiteral("/"), QStringLiteral("de.tolvik.HEMS_Mgr"),
             QStringLiteral("json_useCaseInfo")}};
        benchmark::RegisterBenchmark("bare_constant_text_get",
                                     [&](benchmark::State& state) { stationtest::bareRoundTrips(state, bus, bare); });
        benchmark::RegisterBenchmark("json_useCaseInfo_get", [&](benchmark::State& state) {
            stationtest::bareRoundTrips(state, bus, useCases);
        });
        benchmark::Initialize(&argc, argv);
        stationtest::BenchTimes times;
        benchmark::RunSpecifiedBenchmarks(&times);
        benchmark::Shutdown();
        ok = stationtest::reportRatio(times, "json_useCaseInfo_get", "bare_constant_text_get", 1.5);

        // Back to this thread, where their members live, before they go.
        QThread* main = QThread::currentThread();
        QMetaObject::invokeMethod(server, [=] {
            server->moveToThread(main);
            constant->moveToThread(main);
        }, Qt::BlockingQueuedConnection);
        serving.quit();
        serving.wait();
        delete constant;
        delete server;
    }
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "core_bench.moc"
