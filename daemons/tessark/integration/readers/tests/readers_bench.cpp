// The readers and the error handler against bare Qt doing the same work, in one run:
//   the start read (proxy, fifteen signals, status, limits)  vs  as many bare Properties.Get
//       round trips as it makes (one presence check, ten property reads)              (1.5x)
//   a SECC change signal until a main-thread hub getter sees it  vs  a bare signal until
//       a receiver in another thread has it                                            (1.3x)
//   the error handler's groups of 50 active codes  vs  the same three text lists built
//       from a plain vector                                                            (1.8x)
//   the details of 3 codes  vs  3 bare GetDTC calls (one round trip per code)          (1.4x)

#include "core/CDatabase.h"
#include "readers/CDBV2GSync.h"
#include "readers/CErrorHandler.h"
#include "setup/CBaseConfiguration.h"

#include "buslink/tBusLink.h"
#include "clients/persistency/FaultwardenDbusInterface.h"
#include "core/DtcTables.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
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
constexpr int kStartReadRoundTrips = 11;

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

// 50 codes: 20 fatal, 15 critical, 15 non-critical; the hub's configuration knows them.
QVector<int> FiftyCodes()
{
    QVector<int> codes;
    const std::pair<dtctables::Table<std::uint32_t>, std::size_t> takes[] = {
        {dtctables::Fatal(), 20}, {dtctables::Critical(), 15}, {dtctables::NonCritical(), 15}};
    for (const auto& [table, count] : takes)
        for (std::size_t i = 0; i < count; ++i)
            codes.append(static_cast<int>(table.data[i]));
    return codes;
}

void SetHubActive(CDatabase& hub, const QVector<int>& codes)
{
    QString config = QStringLiteral("[");
    QString active;
    for (int code : codes) {
        config += QStringLiteral("{\"code\":%1,\"classification\":2},").arg(code);
        active += QString::number(code) + QLatin1Char(',');
    }
    config.chop(1);
    active.chop(1);
    hub.SetDTCConfig(config + QLatin1Char(']'));
    hub.SetDTCs(QStringLiteral("{\"active_dtcs\":[%1],\"passive_dtcs\":[]}").arg(active));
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
                                 "propHmiCurrentMinLimit", "ChargeState"};
    static_assert(sizeof(reads) / sizeof(reads[0]) == kStartReadRoundTrips);
    std::vector<stationtest::BareRead> bareReads;
    for (const char* property : reads)
        bareReads.push_back({kSccService, QStringLiteral("/"), kSccInterface, QString::fromLatin1(property)});
    benchmark::RegisterBenchmark("bare_start_round_trips", [&](benchmark::State& state) {
        stationtest::bareRoundTrips(state, bareBus, bareReads);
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

    // Groups of the active codes: the handler with its hub against plain containers.
    const QVector<int> fifty = FiftyCodes();
    CDatabase dtcHub(setup);
    SetHubActive(dtcHub, fifty);
    CErrorHandler lists(dtcHub, nullptr);
    benchmark::RegisterBenchmark("bare_dtc_lists", [&](benchmark::State& state) {
        const QSet<int> fatal(dtctables::Fatal().begin(), dtctables::Fatal().end());
        const QSet<int> critical(dtctables::Critical().begin(), dtctables::Critical().end());
        const QSet<int> nonCritical(dtctables::NonCritical().begin(), dtctables::NonCritical().end());
        for (auto _ : state) {
            const QVector<int> codes = fifty;
            QStringList groups[3];
            for (int code : codes) {
                const QString text = QStringLiteral("0X") + QString::number(code, 16);
                const QSet<int>* tables[3] = {&fatal, &critical, &nonCritical};
                for (int g = 0; g < 3; ++g)
                    if (tables[g]->contains(code) && !groups[g].contains(text))
                        groups[g].append(text);
            }
            benchmark::DoNotOptimize(groups);
        }
    });
    benchmark::RegisterBenchmark("handler_dtc_lists", [&](benchmark::State& state) {
        for (auto _ : state)
            lists.UpdateDtcLists();
        if (dtcHub.GetFatalDtcList().isEmpty() || dtcHub.GetNonCriticalDtcList().isEmpty())
            state.SkipWithError("groups missing");
    });

    // Details of three codes from the trouble-code daemon's fake: one round trip each.
    const QString faultwarden = QStringLiteral("de.tolvik.Faultwarden");
    fakes->setServiceRegistered(faultwarden, true);
    fakes->replyWith(faultwarden, "GetDTC", {QStringLiteral(R"({"dtccode":4202500,"status":3})")});
    CDatabase detailsHub(setup);
    SetHubActive(detailsHub, {0x402001, 0x402002, 0x402003});
    const QDBusConnection handlerBus = station::connectPrivateBus(QStringLiteral("bench-errorhandler"));
    tBusLink<FaultwardenDbusInterface> link(new FaultwardenDbusInterface(faultwarden, QStringLiteral("/"), handlerBus));
    CErrorHandler details(detailsHub, &link);
    benchmark::RegisterBenchmark("bare_dtc_calls", [&](benchmark::State& state) {
        for (auto _ : state)
            for (int code : {0x402001, 0x402002, 0x402003}) {
                QDBusMessage call =
                    QDBusMessage::createMethodCall(faultwarden, QStringLiteral("/"), faultwarden, QStringLiteral("GetDTC"));
                call << code;
                if (bareBus.call(call).type() != QDBusMessage::ReplyMessage)
                    state.SkipWithError("call failed");
            }
    });
    benchmark::RegisterBenchmark("handler_dtc_details", [&](benchmark::State& state) {
        for (auto _ : state) {
            QJsonArray array;
            details.GetDtcDetails(array);
            if (array.size() != 3 || array[2].toObject().isEmpty())
                state.SkipWithError("details missing");
        }
    });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    // The start read first, against the fakes; then the SECC name moves to this process.
    benchmark::RunSpecifiedBenchmarks(&times, "start|dtc");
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
    const bool signal = stationtest::reportRatio(times, "reader_signal_to_hub", "bare_signal_delivery", 1.3);
    const bool groups = stationtest::reportRatio(times, "handler_dtc_lists", "bare_dtc_lists", 1.8);
    const bool calls = stationtest::reportRatio(times, "handler_dtc_details", "bare_dtc_calls", 1.4);
    return start && signal && groups && calls ? 0 : 1;
}

#include "readers_bench.moc"
