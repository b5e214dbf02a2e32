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

void BM_BareSignalEmitToReceive(benchmark::State& state)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-bare-signal"));
    BareReceiver receiver;
    bus.connect(kCoprocessor, QStringLiteral("/iCanController"), kICan, QStringLiteral("sigjIcanCurrentChanged"),
                &receiver, SLOT(onText(QString)));
    long sent = 0;
    for (auto _ : state) {
        emitEnergy();
        ++sent;
        if (!stationtest::waitForEvents([&] { return receiver.received >= sent; }, 5000)) {
            state.SkipWithError("signal lost");
            break;
        }
    }
}

void BM_ICanEnergySignalToMeasurementList(benchmark::State& state)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-reader"));
    CDatabase db;
    long stored = 0;
    QObject context;
    QObject::connect(&db, &CDatabase::sigUpdatedDatabaseData, &context, [&](int id) { stored += id == MeasurementList; });
    db.Init(bus);
    if (!stationtest::waitFor([&] { return db.GetImportantDataInitialized(); }, 5000)) {
        state.SkipWithError("no initial read");
        return;
    }
    stationtest::waitFor([&] { return false; }, 100); // the full read's updates
    long sent = stored;
    for (auto _ : state) {
        emitEnergy();
        ++sent;
        if (!stationtest::waitForEvents([&] { return stored >= sent; }, 5000)) {
            state.SkipWithError("measurement lost");
            break;
        }
    }
}

const QStringList kSccProperties = {
    QStringLiteral("ChargeState"), QStringLiteral("propTariffWriteable"), QStringLiteral("propTariffRequested"),
    QStringLiteral("json_ACEnergySingleDemand"), QStringLiteral("json_ACPowerPlan"),
    QStringLiteral("json_ConnectedCarDetails"), QStringLiteral("propChargeParamEV"),
    QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral("propPhaseSwitchInfo"),
    QStringLiteral("propPVExcessMode"), QStringLiteral("propAuthorizationType"), QStringLiteral("json_carMinMaxPwm"),
    QStringLiteral("propVasAvailable")};

void BM_Bare13PropertyGets(benchmark::State& state)
{
    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-bare-gets"));
    std::vector<stationtest::BareRead> reads;
    for (const QString& property : kSccProperties)
        reads.push_back({kScc, QStringLiteral("/"), kScc, property});
    stationtest::bareRoundTrips(state, bus, reads);
}

void BM_SeccInitialRead(benchmark::State& state)
{
    CDatabase db(std::make_unique<CProviderReader>(), std::make_unique<CProviderReader>());
    CDBV2GSync reader(db);
    reader.onV2GServiceStarted();
    for (auto _ : state) {
        const bool complete = reader.readV2GData();
        if (!complete) {
            state.SkipWithError("interface not usable");
            break;
        }
    }
}

BENCHMARK(BM_BareSignalEmitToReceive)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ICanEnergySignalToMeasurementList)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Bare13PropertyGets)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SeccInitialRead)->MinTime(0.3)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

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

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = stationtest::reportRatio(
        times, "BM_ICanEnergySignalToMeasurementList/min_time:0.300/repeats:5/real_time_median",
        "BM_BareSignalEmitToReceive/min_time:0.300/repeats:5/real_time_median", 2.0);
    ok = stationtest::reportRatio(times, "BM_SeccInitialRead/min_time:0.300/repeats:5/real_time_median",
                                  "BM_Bare13PropertyGets/min_time:0.300/repeats:5/real_time_median", 1.5)
         && ok;
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}

#include "livedata_bench.moc"
