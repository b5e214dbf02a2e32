// The readers and the error handler against bare Qt doing the same work, in one run, each side
// taking turns with its baseline in short batches:
//   the start read (proxy, fifteen signals, status, limits)  vs  as many bare Properties.Get
//       round trips as it makes (one presence check, ten property reads)              (1.5x)
//   a SECC change signal until a main-thread hub getter sees it  vs  a bare signal until
//       a receiver in another thread has it                                            (1.4x)
//   the error handler's groups of 50 active codes  vs  the same three text lists built
//       from a plain vector                                                            (1.4x)
//   the details of 3 codes  vs  3 bare GetDTC calls (one round trip per code)          (1.3x)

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
    CDatabase readHub(setup);
    CDBV2GSync reader(readHub);
    // Each side and its baseline take turns in short batches, so that the bus's and the
    // machine's swings fall on both. The start drops its proxy for deletion: it goes with it.
    const stationtest::AlternatedPair start(
        "reader_start_read", "bare_start_round_trips",
        [&] {
            reader.onV2GServiceStarted();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return readHub.GetV2GStatus().soc == 55;
        },
        [&] { return stationtest::bareReadsOnce(bareBus, bareReads); });

    // The signal's sender owns the SECC name itself: the reader's proxy follows only its owner.
    QDBusConnection sender = station::connectPrivateBus(QStringLiteral("bench-secc"));
    CDatabase signalHub(setup);
    QThread bareThread;
    CBareReceiver bare;
    bare.moveToThread(&bareThread);
    bareThread.start();
    QDBusConnection receiverBus = station::connectPrivateBus(QStringLiteral("bench-receiver"));
    int value = 0;
    // Each receiver hears a signal of its own name, so that neither side's delivery runs beside
    // the other's work.
    const auto emitSignal = [&](const QString& name, int v) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), kSccInterface, name);
        signal << v;
        sender.send(signal);
    };
    const QString kBareSignal = QStringLiteral("sigBareHmiCurrent");
    const auto bareDelivery = [&] {
        bare.arrived.tryAcquire(bare.arrived.available());
        emitSignal(kBareSignal, ++value);
        while (bare.last.load() != value) // a late permit of an earlier signal: wait on
            if (!bare.arrived.tryAcquire(1, 5000))
                return false;
        return true;
    };
    // The hub's notice comes from the reader's thread; the main thread then reads the value.
    QSemaphore noticed;
    QObject::connect(&signalHub, &CDatabase::sigUpdate, &signalHub,
                     [&noticed](DatabaseId id) {
                         if (id == IdHmiCurrent)
                             noticed.release();
                     },
                     Qt::DirectConnection);
    const auto hubDelivery = [&] {
        noticed.tryAcquire(noticed.available());
        emitSignal(QStringLiteral("sigPropHMICurrentLimitChanged"), ++value);
        while (signalHub.GetHmiCurrent() != value)
            if (!noticed.tryAcquire(1, 5000))
                return false;
        return true;
    };
    const stationtest::AlternatedPair signal("reader_signal_to_hub", "bare_signal_delivery", hubDelivery, bareDelivery);

    // Groups of the active codes: the handler with its hub against plain containers.
    const QVector<int> fifty = FiftyCodes();
    CDatabase dtcHub(setup);
    SetHubActive(dtcHub, fifty);
    CErrorHandler lists(dtcHub, nullptr);
    const QSet<int> fatal(dtctables::Fatal().begin(), dtctables::Fatal().end());
    const QSet<int> critical(dtctables::Critical().begin(), dtctables::Critical().end());
    const QSet<int> nonCritical(dtctables::NonCritical().begin(), dtctables::NonCritical().end());
    const stationtest::AlternatedPair groups(
        "handler_dtc_lists", "bare_dtc_lists",
        [&] {
            lists.UpdateDtcLists();
            return !dtcHub.GetFatalDtcList().isEmpty() && !dtcHub.GetNonCriticalDtcList().isEmpty();
        },
        [&] {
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
            return true;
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
    const stationtest::AlternatedPair calls(
        "handler_dtc_details", "bare_dtc_calls",
        [&] {
            QJsonArray array;
            details.GetDtcDetails(array);
            return array.size() == 3 && !array[2].toObject().isEmpty();
        },
        [&] {
            bool answered = true;
            for (int code : {0x402001, 0x402002, 0x402003}) {
                QDBusMessage call =
                    QDBusMessage::createMethodCall(faultwarden, QStringLiteral("/"), faultwarden, QStringLiteral("GetDTC"));
                call << code;
                answered = bareBus.call(call).type() == QDBusMessage::ReplyMessage && answered;
            }
            return answered;
        });

    benchmark::Initialize(&argc, argv);
    stationtest::BenchTimes times;
    // The start read first, against the fakes; then the SECC name moves to this process.
    benchmark::RunSpecifiedBenchmarks(&times, "start|dtc");
    fakes->setServiceRegistered(kSccService, false);
    sender.interface()->registerService(kSccService);
    receiverBus.connect(QString(), QStringLiteral("/"), kSccInterface, kBareSignal,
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

    bool ok = start.report("", 1.5);
    ok = signal.report("", 1.4) && ok;
    ok = groups.report("", 1.4) && ok;
    ok = calls.report("", 1.3) && ok;
    return ok ? 0 : 1;
}

#include "readers_bench.moc"
