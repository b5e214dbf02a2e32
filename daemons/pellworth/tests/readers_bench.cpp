// The SECC reader's full read on a service start (its proxy made, twelve signals connected,
// fifteen properties read and stored) against fifteen bare QDBusInterface property reads of
// the same peer fake; a change signal of the fake to the reader's setter call against the same
// signal to a bare receiver; a list of 50 trouble codes signalled by the fake and processed
// (each code's details fetched, the store's list set) against 51 bare method calls; the HEMS
// reader's rebuild of a paired list of 20 devices (one read of the connected device each, the
// list stored) against 20 bare reads of that property.

#include "readers/cCalderanReader.h"
#include "readers/cErrorStatusReader.h"
#include "readers/cSCCReader.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
const char* const kProperties[] = {"propPhaseSwitchInfo", "ChargeState", "propHMICurrentLimit",
                                   "propConsolidatedMaxCurrentLimit", "propChargingRestrictions",
                                   "propIsV2GPLCEnabled", "propHmiCurrentMinLimit", "propHmiCurrentMaxLimit",
                                   "json_ConnectedCarDetails", "propGridDefaultSettings",
                                   "propisGridSettingsToBeDisplayed", "propGridConfigurationSettings",
                                   "propGridSettingsEnabled", "propPVExcessMode", "propGridRegulation"};

const QString kFaultwarden = QStringLiteral("de.tolvik.Faultwarden");
constexpr int kCodes = 50;

// Counts the setter calls of the followed signal; everything else as the real store.
class cCountingStore : public cDatabase
{
public:
    cCountingStore() : cDatabase(kHeartBeatIntervalMs, tReaderTable{}) {}
    bool SetActualChargingState(int state) override
    {
        ++calls;
        return cDatabase::SetActualChargingState(state);
    }
    bool SetErrorList(const tErrorList& errors) override
    {
        ++errorLists;
        return cDatabase::SetErrorList(errors);
    }
    int calls = 0;
    int errorLists = 0;
};

// The bare receiver of the fake's signal.
class cBareReceiver : public QObject
{
    Q_OBJECT
public slots:
    void onChargingStateChanged(int) { ++received; }

public:
    int received = 0;
};

cSCCReader* g_reader = nullptr;
cCountingStore* g_store = nullptr;
cErrorStatusReader* g_dtcReader = nullptr;
QString g_dtcList;
standin::StandinClient* g_fakes = nullptr;

// Has the fake emit its charging state and runs the loop until `count` reaches `target`.
void roundTrip(int value, const int& count, int target)
{
    g_fakes->emitSignal(kScc, "chargingStateChanged", {value});
    while (count < target)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

cCalderanReader* g_calderan = nullptr;
constexpr int kPairedDevices = 20;

QString pairedList()
{
    QStringList entries;
    for (int i = 0; i < kPairedDevices; ++i)
        entries << QStringLiteral(R"({"ski":"ski%1","id":"Ems%1"})").arg(i);
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

void BM_Bare15Reads(benchmark::State& state)
{
    QDBusInterface scc(kScc, QStringLiteral("/"), kScc, station::connectPrivateBus(QStringLiteral("/")));
    for (auto _ : state) {
        for (const char* name : kProperties)
            benchmark::DoNotOptimize(scc.property(name));
    }
}

void BM_SccReaderFullRead(benchmark::State& state)
{
    for (auto _ : state) {
        g_reader->onDBUSSig_serviceStarted();
        // The proxy the next start replaces goes here, as it would in the reader's loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void BM_BareSignalRoundTrip(benchmark::State& state)
{
    cBareReceiver receiver;
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    bus.connect(kScc, QStringLiteral("/"), kScc, QStringLiteral("chargingStateChanged"), &receiver,
                SLOT(onChargingStateChanged(int)));
    int value = 0;
    for (auto _ : state) {
        ++value;
        roundTrip(value, receiver.received, value);
    }
    bus.disconnect(kScc, QStringLiteral("/"), kScc, QStringLiteral("chargingStateChanged"), &receiver,
                   SLOT(onChargingStateChanged(int)));
}

void BM_FakeSignalToSetter(benchmark::State& state)
{
    g_reader->onDBUSSig_serviceStarted();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int value = 0;
    const int before = g_store->calls;
    for (auto _ : state) {
        ++value;
        roundTrip(value, g_store->calls, before + value);
    }
}

void BM_Bare51Calls(benchmark::State& state)
{
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bus.call(QDBusMessage::createMethodCall(kFaultwarden, QStringLiteral("/"), kFaultwarden, QStringLiteral("GetDTCs"))));
        for (int code = 0; code < kCodes; ++code) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(kFaultwarden, QStringLiteral("/"), kFaultwarden, QStringLiteral("GetDTC"));
            call << code;
            benchmark::DoNotOptimize(bus.call(call));
        }
    }
}

void BM_DtcList50(benchmark::State& state)
{
    g_dtcReader->onDBUSSig_serviceStarted();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int before = g_store->errorLists;
    int lists = 0;
    for (auto _ : state) {
        ++lists;
        g_fakes->emitSignal(kFaultwarden, "SigUpdatedDTCs", {g_dtcList, true});
        while (g_store->errorLists < before + lists)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void BM_Bare20ConnectedDeviceReads(benchmark::State& state)
{
    const stationtest::BareRead read{QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/ShipController"),
                                     QStringLiteral("de.tolvik.HEMS_Mgr.ShipController"),
                                     QStringLiteral("json_connectedDevice")};
    stationtest::bareRoundTrips(state, station::connectPrivateBus(QStringLiteral("/")),
                                std::vector<stationtest::BareRead>(kPairedDevices, read));
}

void BM_HemsPairedListRebuild(benchmark::State& state)
{
    const QString list = pairedList();
    for (auto _ : state)
        g_calderan->onPairedDevicesListChanged(list);
}

BENCHMARK(BM_Bare15Reads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SccReaderFullRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareSignalRoundTrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FakeSignalToSetter)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Bare51Calls)->Unit(benchmark::kMicrosecond)->MinTime(stationtest::minTime(1.0));
BENCHMARK(BM_DtcList50)->Unit(benchmark::kMicrosecond)->MinTime(stationtest::minTime(1.0));
BENCHMARK(BM_Bare20ConnectedDeviceReads)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HemsPairedListRebuild)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    if (!fakes.start())
        return 1;
    g_fakes = &fakes;
    cCountingStore store;
    g_store = &store;
    cSCCReader reader(&store);
    g_reader = &reader;
    cCalderanReader calderan(&store);
    calderan.onDBUSSig_serviceStarted();
    g_calderan = &calderan;

    // The trouble-code fake on the bus, answering a list of 50 codes and their details.
    QJsonArray codes;
    for (int code = 0; code < kCodes; ++code)
        codes.append(0x300000 + code);
    g_dtcList = QString::fromUtf8(
        QJsonDocument(QJsonObject{{"active_dtcs", codes}, {"passive_dtcs", QJsonArray()}}).toJson(QJsonDocument::Compact));
    if (!fakes.setServiceRegistered(kFaultwarden, true) || !fakes.replyWith(kFaultwarden, "GetDTCs", {g_dtcList})
        || !fakes.replyWith(kFaultwarden, "GetDTC",
                            {QStringLiteral("{\"classification\": 2, \"timestamp\": \"02.03.2026-04:05:06\"}")}))
        return 1;
    cErrorStatusReader dtcReader(&store);
    g_dtcReader = &dtcReader;

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool complete = stationtest::reportRatio(times, "BM_SccReaderFullRead", "BM_Bare15Reads", 1.5);
    complete = stationtest::reportRatio(times, "BM_FakeSignalToSetter", "BM_BareSignalRoundTrip", 1.3) && complete;
    complete = stationtest::reportRatio(times, "BM_DtcList50", "BM_Bare51Calls", 1.5) && complete;
    complete = stationtest::reportRatio(times, "BM_HemsPairedListRebuild", "BM_Bare20ConnectedDeviceReads", 1.5) && complete;
    return complete ? 0 : 1;
}

#include "readers_bench.moc"
