// One periodic meter value of the ongoing transaction with the default MeterValuesSampledData,
// built by the connector and handed to the CSMS proxy, as an overhead over one write of the time
// it stores through our own persistency client, measured in one run on the real persistency
// daemon (1.9x).

#include "transactions/CChargingConnector.h"
#include "transactions/TransactionShell.h"

#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Station.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Borrowed from the BenchVault that lives in main, and set there before the benchmarks run. Both
// benchmarks use it without a null check, so neither can run before that assignment.
PersClient::iVaultClient* g_vault = nullptr;

// Stands in for the connection to the backend: Enqueue drops its message, so no sending is timed
// and no answer comes back through the link.
class OfflineLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray&, bool) override {}
    int GatewayStatus() const override { return 0; }
    void SetBootAccepted() override {}
};

// Reports no meter, refuses each OCMF record and leaves the refresh empty, so no meter access
// enters the measured time.
class NoMeter : public IEnergyMeterFacade
{
public:
    MeterAvailability GetMeterAvailability() const override { return MeterAvailability::NoMeter; }
    bool RequestOCMFRecord(int, const QString&, const Associations&, int, unsigned&, int) override { return false; }
    void RefreshEnergyImported() override {}
    double GetEnergyImported(qint64& sampleSeconds) const override
    {
        sampleSeconds = 0;
        return 0;
    }
    QDateTime GetEnergyImportedTime() const override { return {}; }
    QString GetMeterPublicKey() const override { return {}; }
};

// A transaction that is ongoing.
class Ongoing : public IChargingTransactionSM
{
public:
    void RestoreTransaction(MeterAvailability) override {}
    QString GetTransactionStartTime() const override { return {}; }
    void SetMeterAvailability(MeterAvailability) override {}
    void ResetLocalTransactionId() override {}
    bool StartTransaction(const ocpp::type::IdTokenType&, const ocpp::type::OptionalInt&, MeterAvailability, bool) override
    {
        return false;
    }
    bool StopTransaction(ocpp::type::Reason, const ocpp::type::IdTokenType&) override { return false; }
    void OnRequestFailed(quint64, bool) override {}
    void OnStartTransactionConf(quint64, const ocpp::StartTransaction_Conf&, ocpp::CAuthorizationCache&) override {}
    void OnStopTransactionConf(quint64, const ocpp::StopTransaction_Conf&, ocpp::CAuthorizationCache&) override {}
    void OnV2GDataChanged(const V2GStatus&) override {}
    const ocpp::type::OptionalInt& GetTransactionId() const override { return m_id; }
    int GetState() const override { return 5; }
    const QString& GetIdTag() const override { return m_tag; }

private:
    // The id and the tag are members because their getters return const references, which a
    // temporary could not back.
    ocpp::type::OptionalInt m_id = ocpp::type::OptionalInt::of(42);
    QString m_tag = QStringLiteral("TAG1");
};

// The objects are built once, ahead of the loop, so their construction is not timed. The connector
// is declared last and therefore destroyed first, while everything passed to it still exists.
void PeriodicMeterValue(benchmark::State& state)
{
    ocpp::CChargePointConfiguration config(nullptr);
    CProductSetup setup;
    CDatabase store(&setup, &config, g_vault);
    V2GStatus vehicle;
    vehicle.ChargeState = 5;
    vehicle.Soc = 55;
    store.SetV2GStatus(vehicle);
    OfflineLink link;
    // Without persistency of its own: the queue of a station offline grows in memory only.
    ocpp16::CCentralSystemProxy proxy(link, config, nullptr);
    NoMeter meter;
    Ongoing transaction;
    CReservationStore reservations(*g_vault);
    CChargingConnector connector(proxy, 1, config, store, meter, transaction, *g_vault, reservations);
    QDateTime time(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    IcanMeterValues readings;
    readings.timestamp = time;
    for (auto _ : state) {
        // Moving the clock and storing the new readings happen with the timer paused, which leaves
        // SendMeterValues as the timed work.
        state.PauseTiming();
        // Each pass gets a timestamp of its own, one minute on: 10:01:00 in the first, 10:02:00 in
        // the second.
        readings.timestamp = readings.timestamp.addSecs(60);
        store.SetIcanMeterValues(readings);
        state.ResumeTiming();
        if (!connector.SendMeterValues(4, nullptr, false))
            state.SkipWithError("not built");
    }
}

// The yardstick for the other benchmark. Advancing the time and formatting it as text are timed
// along with the write. The text differs on each pass, starting with 2024-05-01T10:01:00Z, so no
// write repeats the value before it.
void VaultTimeWrite(benchmark::State& state)
{
    QDateTime time(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    for (auto _ : state) {
        time = time.addSecs(60);
        g_vault->storeValue(QStringLiteral("BenchTime"), time.toString(Qt::ISODate), true, true,
                            PersClient::SurviveFlagUnchanged);
    }
}

// The function names become the benchmark names, which main passes as strings to reportOverhead; a
// rename has to be made in both places.
BENCHMARK(PeriodicMeterValue);
BENCHMARK(VaultTimeWrite);

// Discards Qt log messages, so that printing them does not add to the timings.
void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::BenchVault vault(QStringLiteral("olvedo-transactions-bench"), QStringLiteral("OCPP"));
    // Without a usable vault the program ends here with 1, before g_vault is set or a benchmark
    // starts.
    if (!vault.ready())
        return 1;
    g_vault = &vault.client();
    qInstallMessageHandler(silent);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Needs the times collected by the run above. Its verdict becomes the exit code, 0 or 1, so a
    // calling script can act on it.
    const bool ok = stationtest::reportOverhead(times, "PeriodicMeterValue", "VaultTimeWrite", 1.9);
    return ok ? 0 : 1;
}
