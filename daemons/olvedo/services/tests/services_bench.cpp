// The services against bare Qt and libc doing the same work, in one run:
//   one measurement refresh of the co-processor reader (four property reads, parse, store)
//       vs  the same four reads as bare Properties.Get round trips, each value parsed     (1.5x)
//   one read step of the SECC reader  vs  its nine property reads as bare round trips   (1.4x)
//   the decimal text of 10,000 mixed readings  vs  bare snprintf("%.4f") of them, taking
//       turns in short batches                                                          (1.5x)

#include "metering/MeterValueHelpers.h"
#include "readers/CDBICanSync.h"
#include "readers/CDBV2GSync.h"
#include "setup/CProductSetup.h"
#include "store/CDatabase.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Bus name that the bare co-processor reads are sent to. kICan is the interface asked on it and
// also the key its properties are stored under in the fake, while kScc serves as bus name,
// interface and key at once.
const QString kCoprocessor = QStringLiteral("de.Velmora.RPMessage");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kScc = QStringLiteral("de.tolvik.SCC");

// Readings as the co-processor sends them: whole and fractional, small and large, a few
// negative and below the fourth decimal.
std::vector<double> MixedReadings()
{
    std::vector<double> values;
    values.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
        // The five kinds take turns by index, 2,000 of each: 0 gives 0, 1 gives 0.25, 2 gives
        // 230.002, 3 gives -0.00012 and 4 gives 4.93824. No random numbers are involved, so each
        // run formats the same list.
        switch (i % 5) {
        case 0: values.push_back(i); break;
        case 1: values.push_back(i * 0.25); break;
        case 2: values.push_back(230.0 + i / 1000.0); break;
        case 3: values.push_back(-0.00004 * i); break;
        default: values.push_back(i * 1.23456); break;
        }
    }
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Drops Qt's log messages, so that writing them neither costs time inside a timed round nor
    // mixes with the printed results.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"), QStringLiteral("station.sim.PeerFakes"));
    if (!fakes.start())
        return 1;
    // The values are picked for the checks further down: L2 carries a negative Power, -2000, which
    // has to show up in the store as an export of 2000. The fake must hold all properties before
    // the readers start.
    fakes.storeProperty(kICan, QStringLiteral("propjIcanEnergy"),
                        QStringLiteral(R"({"L1":{"Ampere":16,"Power":3680,"Volts":230},"L2":{"Ampere":15,"Power":-2000,)"
                                       R"("Volts":231},"L3":{"Ampere":14,"Power":3000,"Volts":229}})"));
    fakes.storeProperty(kICan, QStringLiteral("propjIcanCurrentLimit"),
                        QStringLiteral(R"({"CarCableLimit":20,"HWLimit":32,"LimitL1":16,"LimitL2":16,"LimitL3":16,)"
                                       R"("SystemLimit":32,"UserSettingLimit":32})"));
    fakes.storeProperty(kICan, QStringLiteral("propjIcanTempChanged"), QStringLiteral(R"({"RelayPathTemp":41.5})"));
    fakes.storeProperty(kICan, QStringLiteral("propjIcanStateCharging"), QStringLiteral(R"({"Grid_Hz":50})"));
    fakes.storeProperty(kICan, QStringLiteral("propjIcanCable"),
                        QStringLiteral(R"({"GridCable":{"CurrentSelection":6,"NetSelection":7}})"));
    fakes.storeProperty(kScc, QStringLiteral("propPowerStatusEVUpdated"), QStringLiteral(R"({"Soc":55})"));
    fakes.storeProperty(kScc, QStringLiteral("json_ConnectedCarDetails"), QStringLiteral(R"({"brand":"Velmora"})"));
    fakes.storeProperty(kScc, QStringLiteral("ChargeState"), 2);

    // The readers stay in this thread: their slots run here, as in their own threads.
    CProductSetup setup;
    // The store keeps a pointer to the setup, so the setup is declared first and destroyed last.
    // StartSyncThreads is not called, which is what leaves both readers in this thread.
    CDatabase store(&setup, nullptr, nullptr);
    CDBICanSync* ican = store.icanReader();
    CDBV2GSync* secc = store.v2gReader();
    ican->onICanServiceStarted();
    // Called by name and as a direct connection, the slot has returned before the next line looks
    // at the store; a queued call would wait for an event loop that main never runs.
    QMetaObject::invokeMethod(secc, "onV2GServiceStarted", Qt::DirectConnection);
    if (store.GetChargePointIdentification().powerSoftwareVersion.isNull() && store.GetV2GStatus().Soc != 55)
        return 1;

    // The bus's latency swings on a shared machine: each reader's work and its baseline take
    // turns, one round at a time.
    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    std::vector<stationtest::BareRead> icanReads;
    // These have to stay the same four properties that one refresh reads, or the ratio compares
    // unequal work. The cable property is stored above but is not part of a refresh.
    for (const char* property : {"propjIcanEnergy", "propjIcanCurrentLimit", "propjIcanStateCharging",
                                 "propjIcanTempChanged"})
        icanReads.push_back({kCoprocessor, QStringLiteral("/iCanController"), kICan, QString::fromLatin1(property)});
    // Sum and round count are filled by the benchmark body through references. They must outlive
    // runBenchmarks at the end of main, as must the other locals the bodies capture.
    double icanBareSeconds = 0;
    long icanRounds = 0;
    benchmark::RegisterBenchmark("ican_refresh", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.SetIterationTime(stationtest::secondsOf([&] { ican->onICanSig_IcanCurrentChanged(QString()); }));
            // Timed apart and added to the sum only: with manual time, the benchmark counts just
            // what SetIterationTime was given, so the bare round does not inflate the refresh it
            // follows.
            icanBareSeconds += stationtest::secondsOf([&] {
                for (const stationtest::BareRead& read : icanReads) {
                    const QDBusMessage reply = bareBus.call(stationtest::bareReadCall(read));
                    // An empty reply yields an invalid variant here instead of an out-of-range
                    // access, and the test below then reports it. Parsing the text is part of the
                    // baseline because the reader parses too.
                    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
                    if (reply.type() != QDBusMessage::ReplyMessage ||
                        !QJsonDocument::fromJson(value.toString().toUtf8()).isObject())
                        state.SkipWithError("bare read failed");
                }
            });
            ++icanRounds;
        }
        // Looks at the store once the rounds are over, so a refresh that stored nothing useful
        // cannot pass as a fast one. 41.5 has an exact binary form, which makes the plain
        // comparison sound.
        if (store.GetIcanMeterValues().exportPowerL2 != 2000 || store.GetIcanMeterValues().relayTemperature != 41.5)
            state.SkipWithError("refresh incomplete");
    })->UseManualTime()->Iterations(300);
    // Both numbers are still 0 at this point, since registering runs nothing. The baseline has to
    // come after its partner, whose 300 rounds supply the mean.
    stationtest::registerMeanBaseline("bare_ican_reads", icanBareSeconds, icanRounds);

    std::vector<stationtest::BareRead> seccReads;
    for (const char* property : {"propPowerStatusEVUpdated", "propHMICurrentLimit", "propIsV2GPLCEnabled",
                                 "propPVExcessMode", "propSuspendEVSE", "ChargeState", "propSessionEnergy",
                                 "propSessionEnergyV2G", "json_ConnectedCarDetails"})
        seccReads.push_back({kScc, QStringLiteral("/"), kScc, QString::fromLatin1(property)});
    double seccBareSeconds = 0;
    long seccRounds = 0;
    benchmark::RegisterBenchmark("secc_read_step", [&](benchmark::State& state) {
        for (auto _ : state) {
            state.SetIterationTime(stationtest::secondsOf([&] {
                // One signal slot stands for the whole read step: whichever followed signal
                // arrives, the reader reads all nine properties again.
                QMetaObject::invokeMethod(secc, "onV2GSig_sigPowerStatusEVChanged", Qt::DirectConnection);
            }));
            seccBareSeconds += stationtest::secondsOf([&] {
                if (!stationtest::bareReadsOnce(bareBus, seccReads))
                    state.SkipWithError("bare read failed");
            });
            ++seccRounds;
        }
        if (store.GetV2GStatus().Soc != 55 || store.GetConnectedCarDetails().brand != QLatin1String("Velmora"))
            state.SkipWithError("read step incomplete");
    })->UseManualTime()->Iterations(100);
    stationtest::registerMeanBaseline("bare_secc_reads", seccBareSeconds, seccRounds);

    // Built once, ahead of the timing, so both sides format the same numbers and neither pays for
    // making them.
    const std::vector<double> readings = MixedReadings();
    ocpp::type::SampledValue sampled;
    const stationtest::AlternatedPair texts(
        "metering_set_value", "bare_snprintf",
        [&] {
            for (double value : readings) {
                metering::setValue(sampled, value);
                // Keeps the compiler from discarding a text that nobody reads; the bare side does
                // the same with its buffer.
                benchmark::DoNotOptimize(sampled.value);
            }
            return true;
        },
        [&] {
            // Ample room: the longest texts, such as 12344.3654, have ten characters plus the
            // terminator.
            char text[64];
            for (double value : readings) {
                std::snprintf(text, sizeof text, "%.4f", value);
                benchmark::DoNotOptimize(text);
            }
            return true;
        });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // Each result goes into its own variable first. Chained directly with &&, a missed first
    // target would suppress the reports of the other two. With a limit of 1.5, a bare round of 2
    // ms allows a refresh of 3 ms.
    const bool refresh = stationtest::reportRatio(times, "ican_refresh", "bare_ican_reads", 1.5);
    const bool step = stationtest::reportRatio(times, "secc_read_step", "bare_secc_reads", 1.4);
    const bool text = texts.report("", 1.5);
    return refresh && step && text ? 0 : 1;
}
