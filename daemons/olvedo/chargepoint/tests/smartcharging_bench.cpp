// GetCompositeSchedule answered (the SECC daemon asked, its schedule turned into the
// confirmation's payload text) against the bare "getCompositeSchedule" round trip to the same
// SECC fake as a plain Qt call (target 1.7x), taking turns one round at a time.

#include "requests/ChargingProfileSourceOcpp1.h"

#include "clients/secc/SccDbusInterface.h"
#include "smartcharge/SmartChargingTypes.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {

const QString kSecc = QStringLiteral("de.tolvik.SCC");

// Builds a day-long answer of 24 one-hour periods: period i starts at i * 3600 s, so the last
// begins at 82800 of the 86400 s. The limits cycle through 6.5, 8.7, 10.9 and 13.1.
QString compositeText()
{
    libsmartcharge::CompositeSchedule composite;
    composite.evseId = 1;
    composite.duration = 86400;
    composite.scheduleStart = QDateTime::currentDateTimeUtc();
    for (int i = 0; i < 24; ++i) {
        libsmartcharge::ChargingSchedulePeriod period;
        period.startPeriod = i * 3600;
        period.limit = 6.5 + (i % 4) * 2.2;
        period.numberPhases = 3;
        composite.chargingSchedulePeriod.push_back(period);
    }
    return QString(composite);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Installed before the station and the fakes start, so Qt messages of this process are dropped
    // and writing them costs no time in the measured rounds.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    // The reply is scripted once and serves both sides of the comparison. Without it neither side
    // could be measured, so the bench ends with 1.
    if (!fakes.start() || !fakes.replyWith(kSecc, QStringLiteral("getCompositeSchedule"), {compositeText()}))
        return 1;

    const QDBusConnection bus = station::connectPrivateBus(QStringLiteral("bench-cp"));
    SccDbusInterface secc(kSecc, QStringLiteral("/"), bus);
    // The bare calls get a connection of their own, so they don't share one with the
    // SccDbusInterface.
    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    ocpp::GetCompositeSchedule_Req request;
    request.connectorId = ocpp::type::OptionalInt::of(1);
    request.duration = ocpp::type::OptionalInt::of(86400);
    request.chargingRateUnit = 1;

    double bareSeconds = 0;
    long rounds = 0;
    // Only registered here and run later by runBenchmarks. The lambda captures secc, request and
    // both sums by reference, so they have to live until then.
    benchmark::RegisterBenchmark("ocpp16_get_composite_schedule", [&](benchmark::State& state) {
        for (auto _ : state) {
            QByteArray payload;
            // Only this lambda counts as the round's time. The payload is declared outside it so
            // that the check for Accepted stays untimed.
            state.SetIterationTime(stationtest::secondsOf([&] {
                const ocpp::GetCompositeSchedule_Conf answer = ocpp16profiles::AskCompositeSchedule(&secc, request);
                payload = QJsonDocument(answer.toJson()).toJson(QJsonDocument::Compact);
            }));
            if (!payload.contains("\"Accepted\""))
                state.SkipWithError("no schedule");
            // Summed apart from the iteration time. Running in the same round, the bare call meets
            // the same machine load as the full one.
            bareSeconds += stationtest::secondsOf([&] {
                QDBusMessage call = QDBusMessage::createMethodCall(kSecc, QStringLiteral("/"), kSecc,
                                                                   QStringLiteral("getCompositeSchedule"));
                call << 86400 << true << false << true;
                if (bareBus.call(call).type() != QDBusMessage::ReplyMessage)
                    state.SkipWithError("bare call failed");
            });
            ++rounds;
        }
    })->UseManualTime()->Iterations(300);
    // Registered second, as the sums are still zero here and get filled while the first benchmark
    // runs.
    stationtest::registerMeanBaseline("bare_get_composite_schedule", bareSeconds, rounds);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // The verdict is kept until the fakes and the station are shut down, so a missed target cleans
    // up like a met one. With a bare mean of 1 ms the target is 1.7 ms.
    const bool ok = stationtest::reportRatio(times, "ocpp16_get_composite_schedule", "bare_get_composite_schedule", 1.7);
    fakes.stop();
    stationtest::shutdownStation();
    return ok ? 0 : 1;
}
