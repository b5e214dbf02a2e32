// The SECC reader's full read on a service start (its proxy made, twelve signals connected,
// fifteen properties read and stored) against fifteen bare QDBusInterface property reads of
// the same peer fake; a change signal of the fake to the reader's setter call against another
// signal of the fake with the same argument to a bare receiver; a list of 50 trouble codes
// signalled by the fake and processed (each code's details fetched, the store's list set)
// against 51 bare method calls; the HEMS reader's rebuild of a paired list of 20 devices (one
// read of the connected device each, the list stored) against 20 bare reads of that property.
// Each row takes turns with its baseline.

#include "readers/cCalderanReader.h"
#include "readers/cErrorStatusReader.h"
#include "readers/cSCCReader.h"
#include "store/cDatabase.h"

#include "stationtest/TakingTurns.h"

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
    void onSignal(int) { ++received; }

public:
    int received = 0;
};

QString g_dtcList;

constexpr int kPairedDevices = 20;

QString pairedList()
{
    QStringList entries;
    for (int i = 0; i < kPairedDevices; ++i)
        entries << QStringLiteral(R"({"ski":"ski%1","id":"Ems%1"})").arg(i);
    return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']');
}

// Seconds of a run, below 0 when it failed.
template <typename Run>
double timed(Run run)
{
    bool ok = true;
    const double seconds = stationtest::secondsOf([&] { ok = run(); });
    return ok ? seconds : -1;
}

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
    cCountingStore store;
    cSCCReader reader(&store);
    cCalderanReader calderan(&store);
    calderan.onDBUSSig_serviceStarted();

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

    // Each row takes turns with its baseline: the signal round trips in batches, the longer runs
    // one of each a pair.
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("/"));
    QDBusInterface scc(kScc, QStringLiteral("/"), kScc, bus);
    const stationtest::TakingTurns sccRead(
        "BM_SccReaderFullRead", "BM_Bare15Reads", 61,
        [&reader] {
            return timed([&reader] {
                reader.onDBUSSig_serviceStarted();
                // The proxy the next start replaces goes here, as it would in the reader's loop.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return true;
            });
        },
        [&scc] {
            return timed([&scc] {
                bool ok = true;
                for (const char* name : kProperties)
                    ok = scc.property(name).isValid() && ok;
                return ok;
            });
        });

    // The bare receiver follows another signal of the same fake with the same argument, one the
    // reader does not follow.
    cBareReceiver receiver;
    bus.connect(kScc, QStringLiteral("/"), kScc, QStringLiteral("stateOfChargeChanged"), &receiver,
                SLOT(onSignal(int)));
    int value = 0;
    const stationtest::AlternatedPair signal(
        "BM_FakeSignalToSetter", "BM_BareSignalRoundTrip",
        [&] {
            const int target = store.calls + 1;
            fakes.emitSignal(kScc, "chargingStateChanged", {++value});
            while (store.calls < target)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return true;
        },
        [&] {
            const int target = receiver.received + 1;
            fakes.emitSignal(kScc, "stateOfChargeChanged", {++value});
            while (receiver.received < target)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            return true;
        });

    const stationtest::TakingTurns dtcList(
        "BM_DtcList50", "BM_Bare51Calls", 31,
        [&] {
            return timed([&] {
                const int target = store.errorLists + 1;
                fakes.emitSignal(kFaultwarden, "SigUpdatedDTCs", {g_dtcList, true});
                while (store.errorLists < target)
                    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                return true;
            });
        },
        [&bus] {
            return timed([&bus] {
                bool ok = bus.call(QDBusMessage::createMethodCall(kFaultwarden, QStringLiteral("/"), kFaultwarden,
                                                                  QStringLiteral("GetDTCs")))
                              .type()
                          == QDBusMessage::ReplyMessage;
                for (int code = 0; code < kCodes; ++code) {
                    QDBusMessage call = QDBusMessage::createMethodCall(kFaultwarden, QStringLiteral("/"), kFaultwarden,
                                                                       QStringLiteral("GetDTC"));
                    call << code;
                    ok = bus.call(call).type() == QDBusMessage::ReplyMessage && ok;
                }
                return ok;
            });
        });

    const QString list = pairedList();
    const stationtest::BareRead connectedDevice{QStringLiteral("de.tolvik.HEMS_Mgr"), QStringLiteral("/ShipController"),
                                                QStringLiteral("de.tolvik.HEMS_Mgr.ShipController"),
                                                QStringLiteral("json_connectedDevice")};
    const std::vector<stationtest::BareRead> deviceReads(kPairedDevices, connectedDevice);
    const stationtest::TakingTurns hems(
        "BM_HemsPairedListRebuild", "BM_Bare20ConnectedDeviceReads", 61,
        [&] {
            return timed([&] {
                calderan.onPairedDevicesListChanged(list);
                return true;
            });
        },
        [&] { return timed([&] { return stationtest::bareReadsOnce(bus, deviceReads); }); });

    // The readers follow their services from here.
    reader.onDBUSSig_serviceStarted();
    dtcReader.onDBUSSig_serviceStarted();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool complete = sccRead.report(1.5);
    complete = signal.report("", 1.3) && complete;
    complete = dtcList.report(1.6) && complete;
    complete = hems.report(1.3) && complete;
    return complete ? 0 : 1;
}

#include "readers_bench.moc"
