// Live charging data against the bare bus, in the same run: an iCAN energy signal of the fake
// through the co-processor reader into the provider's measurement list against the same
// signal received by a bare connection; the SECC reader's initial read against its thirteen
// property reads as bare Properties.Get round trips.
#include "LiveDataFakes.h"

#include "provider/CDBV2GSync.h"

#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <benchmark/benchmark.h>

using namespace livedata;

namespace {

class BareReceiver : public QObject
{
    Q_OBJECT
public:
    long received = 0;
public Q_SLOTS:
    void onText(const QString&) { ++received; }
};

void emitEnergy()
{
    if (!fakes().emitSignal(kICan, QStringLiteral("sigjIcanCurrentChanged"), {kEnergy}))
        std::abort();
}

const QStringList kSccProperties = {
    QStringLiteral("ChargeState"), QStringLiteral("propTariffWriteable"), QStringLiteral("propTariffRequested"),
    QStringLiteral("json_ACEnergySingleDemand"), QStringLiteral("json_ACPowerPlan"),
    QStringLiteral("json_ConnectedCarDetails"), QStringLiteral("propChargeParamEV"),
    QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral("propPhaseSwitchInfo"),
    QStringLiteral("propPVExcessMode"), QStringLiteral("propAuthorizationType"), QStringLiteral("json_carMinMaxPwm"),
    QStringLiteral("propVasAvailable")};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    if (!setRegistered(kCoprocessor, true) || !setRegistered(kScc, true))
        return 1;
    publishICan();
    auto& f = fakes();
    f.storeProperty(kScc, QStringLiteral("ChargeState"), 1);
    f.storeProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), QStringLiteral(R"({"brand":"Car"})"));
    f.storeProperty(kScc, QStringLiteral("propChargeParamEV"), QStringLiteral(R"({"EVOwnCurrentReq":true})"));
    f.storeProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral(R"({"Soc":57})"));
    f.storeProperty(kScc, QStringLiteral("json_ACPowerPlan"), QStringLiteral(R"([{"start":60},{"duration":900,"value":11000}])"));
    f.storeProperty(kScc, QStringLiteral("json_ACEnergySingleDemand"),
                    QStringLiteral(R"({"departureTime":3600,"amount":20000,"maxEntries":12})"));
    f.storeProperty(kScc, QStringLiteral("propPhaseSwitchInfo"), QStringLiteral(R"({"SwitchPossible":true})"));
    f.storeProperty(kScc, QStringLiteral("json_carMinMaxPwm"), QStringLiteral(R"({"min":6,"max":16,"val":6})"));

    // The bus's latency swings on a shared machine: each measured run and its baseline take
    // turns, one round at a time. Both receivers see every signal; each round waits for its own.
    QDBusConnection readerBus = station::connectPrivateBus(QStringLiteral("bench-reader"));
    CDatabase live;
    long stored = 0;
    QObject context;
    QObject::connect(&live, &CDatabase::sigUpdatedDatabaseData, &context, [&](int id) { stored += id == MeasurementList; });
    live.Init(readerBus);
    if (!stationtest::waitFor([&] { return live.GetImportantDataInitialized(); }, 5000))
        return 1;
    stationtest::waitFor([] { return false; }, 100); // the full read's updates
    const long storedBefore = stored;
    QDBusConnection signalBus = station::connectPrivateBus(QStringLiteral("bench-bare-signal"));
    BareReceiver receiver;
    signalBus.connect(kCoprocessor, QStringLiteral("/iCanController"), kICan, QStringLiteral("sigjIcanCurrentChanged"),
                      &receiver, SLOT(onText(QString)));
    long emitted = 0;
    double bareSignalSeconds = 0;
    long signalRounds = 0;
    benchmark::RegisterBenchmark("ican_energy_to_measurement_list", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.SetIterationTime(stationtest::secondsOf([&] {
                emitEnergy();
                ++emitted;
                if (!stationtest::waitForEvents([&] { return stored - storedBefore >= emitted; }, 5000))
                    state.SkipWithError("measurement lost");
            }));
            bareSignalSeconds += stationtest::secondsOf([&] {
                emitEnergy();
                ++emitted;
                if (!stationtest::waitForEvents([&] { return receiver.received >= emitted; }, 5000))
                    state.SkipWithError("signal lost");
            });
            ++signalRounds;
        }
    })->UseManualTime()->Iterations(300);
    stationtest::registerMeanBaseline("bare_signal_emit_to_receive", bareSignalSeconds, signalRounds);

    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    reader.onV2GServiceStarted();
    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare-gets"));
    std::vector<stationtest::BareRead> reads;
    for (const QString& property : kSccProperties)
        reads.push_back({kScc, QStringLiteral("/"), kScc, property});
    double bareSeconds = 0;
    long rounds = 0;
    benchmark::RegisterBenchmark("secc_initial_read", [&](benchmark::State& state) {
        for (auto _ : state) {
            bool complete = false;
            state.SetIterationTime(stationtest::secondsOf([&] { complete = reader.readV2GData(); }));
            bareSeconds += stationtest::secondsOf([&] {
                if (!stationtest::bareReadsOnce(bareBus, reads))
                    state.SkipWithError("bare read failed");
            });
            ++rounds;
            if (!complete)
                state.SkipWithError("interface not usable");
        }
        if (db.GetVASSoc() != 57)
            state.SkipWithError("read incomplete");
    })->UseManualTime()->Iterations(200);
    stationtest::registerMeanBaseline("bare_13_property_gets", bareSeconds, rounds);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(times, "ican_energy_to_measurement_list", "bare_signal_emit_to_receive", 1.35);
    ok = stationtest::reportRatio(times, "secc_initial_read", "bare_13_property_gets", 1.45) && ok;
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "livedata_bench.moc"
