// The SECC reader against bare QtDBus doing the same bus work, in one run:
//   the start read (proxy, fifteen signals, status, limits)  vs  as many bare Properties.Get
//       round trips (one owner lookup, one presence check, ten property reads)        (1.5x)
//   a SECC change signal until a main-thread hub getter sees it  vs  a bare signal until
//       a receiver in another thread has it                                            (3x)

#include "core/CDatabase.h"
#include "readers/CDBV2GSync.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSemaphore>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace {

const QString kSccService = QStringLiteral("de.tolvik.SCC");
const QString kSccInterface = QStringLiteral("de.tolvik.SCC");
constexpr int kStartReadRoundTrips = 12;

// A bare receiver of the signal, in a thread of its own.
class CBareReceiver : public QObject
{
    Q_OBJECT
public:
    std::atomic<int> last{0};
    QSemaphore arrived;
public slots:
    void onHmiCurrent(int value)
    {
        last.store(value);
        arrived.release();
    }
};

bool BareGet(const QDBusConnection& bus, const char* property)
{
    QDBusMessage get = QDBusMessage::createMethodCall(kSccService, QStringLiteral("/"),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kSccInterface << QString::fromLatin1(property);
    return bus.call(get).type() == QDBusMessage::ReplyMessage;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    auto fakes = std::make_unique<standin::StandinClient>(QStringList{"--without", "de.Velmora.RPMessage"},
                                                          "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
    if (!fakes->start())
        return 1;
    fakes->storeProperty(kSccInterface, "propPowerStatusEVUpdated", R"({"Soc":55})");
    fakes->storeProperty(kSccInterface, "json_powerLimitReason", R"({"L1":0,"L2":3})");

    CProductSetup setup{QPointer<cBranding>()};
    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    const char* const reads[] = {"propPowerStatusEVUpdated", "ChargeState", "propSessionEnergy",
                                 "propIsV2GPLCEnabled", "propPVExcessMode", "propConsolidatedMaxCurrentLimit",
                                 "json_powerLimitReason", "propHMICurrentLimit", "propHmiCurrentMaxLimit",
                                 "propHmiCurrentMinLimit", "ChargeState", "propSessionEnergy"};
    static_assert(sizeof(reads) / sizeof(reads[0]) == kStartReadRoundTrips);
    benchmark::RegisterBenchmark("bare_start_round_trips", [&](benchmark::State& state) {
        for (auto _ : state)
            for (const char* property : reads)
                if (!BareGet(bareBus, property))
                    state.SkipWithError("read failed");
    });

    CDatabase readHub(setup);
    CDBV2GSync reader(readHub);
    benchmark::RegisterBenchmark("reader_start_read", [&](benchmark::State& state) {
        for (auto _ : state) {
            reader.onV2GServiceStarted();
            state.PauseTiming();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // the dropped proxy
            state.ResumeTiming();
        }
        if (readHub.GetV2GStatus().soc != 55)
            state.SkipWithError("start read incomplete");
    });

    // The signal's sender owns the SECC name itself: the reader's proxy follows only its owner.
    QDBusConnection sender = station::connectPrivateBus(QStringLiteral("bench-secc"));
    CDatabase signalHub(setup);
    QThread bareThread;
    CBareReceiver bare;
    bare.moveToThread(&bareThread);
    bareThread.start();
    QDBusConnection receiverBus = station::connectPrivateBus(QStringLiteral("bench-receiver"));
    int value = 0;
    const auto emitHmiCurrent = [&](int v) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/"), kSccInterface, QStringLiteral("sigPropHMICurrentLimitChanged"));
        signal << v;
        sender.send(signal);
    };
    // Both receivers hear every signal: each benchmark first drops what the other one left.
    benchmark::RegisterBenchmark("bare_signal_delivery", [&](benchmark::State& state) {
        bare.arrived.tryAcquire(bare.arrived.available());
        for (auto _ : state) {
            emitHmiCurrent(++value);
            while (bare.last.load() != value) // a late permit of an earlier signal: wait on
                if (!bare.arrived.tryAcquire(1, 5000)) {
                    state.SkipWithError("signal lost");
                    break;
                }
        }
    });
    // The hub's notice comes from the reader's thread; the main thread then reads the value.
    QSemaphore noticed;
    QObject::connect(&signalHub, &CDatabase::sigUpdate, &signalHub,
                     [&noticed](DatabaseId id) {
                         if (id == IdHmiCurrent)
                             noticed.release();
                     },
                     Qt::DirectConnection);
    benchmark::RegisterBenchmark("reader_signal_to_hub", [&](benchmark::State& state) {
        noticed.tryAcquire(noticed.available());
        for (auto _ : state) {
            emitHmiCurrent(++value);
            while (signalHub.GetHmiCurrent() != value)
                if (!noticed.tryAcquire(1, 5000)) {
                    state.SkipWithError("signal lost");
                    break;
                }
        }
    });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    // The start read first, against the fakes; then the SECC name moves to this process.
    benchmark::RunSpecifiedBenchmarks(&times, "start");
    fakes->setServiceRegistered(kSccService, false);
    sender.interface()->registerService(kSccService);
    receiverBus.connect(QString(), QStringLiteral("/"), kSccInterface, QStringLiteral("sigPropHMICurrentLimitChanged"),
                        &bare, SLOT(onHmiCurrent(int)));
    auto installed = std::make_unique<CDBV2GSync>(signalHub);
    CDBV2GSync* raw = installed.get();
    signalHub.InstallReader(EReader::V2G, std::move(installed), [raw] { raw->Init(); });
    signalHub.StartSyncThreads();
    if (!stationtest::waitFor([&] { return signalHub.GetHmiCurrentMaxLimit() != -2; }, 5000)) // start read done
        return 1;
    benchmark::RunSpecifiedBenchmarks(&times, "signal");
    benchmark::Shutdown();
    bareThread.quit();
    bareThread.wait();

    const bool start = stationtest::reportRatio(times, "reader_start_read", "bare_start_round_trips", 1.5);
    const bool signal = stationtest::reportRatio(times, "reader_signal_to_hub", "bare_signal_delivery", 3.0);
    return start && signal ? 0 : 1;
}

#include "readers_bench.moc"
