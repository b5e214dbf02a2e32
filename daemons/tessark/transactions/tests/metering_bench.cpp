// A signed-reading request through the energy-meter facade (record built from the hub, sent
// through the bus link, reply waited for) against a bare QtDBus call of the same method and
// signature to the same stand-in meter, taking turns in short batches (target: within 1.4x).

#include "core/CDatabase.h"
#include "ocpp/CEnergyMeterFacade.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

const QString kEmm = QStringLiteral("de.velmorakro.emm");

class BenchSetup : public CProductSetup
{
public:
    BenchSetup() : CProductSetup(QPointer<cBranding>()) {}
    std::string GetCpVendor() const override { return "Vendor A"; }
    std::string GetEvseId() const override { return "DE*VLM*E0001*1"; }
};

// The daemon's log sink is outside what is measured.
void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    standin::StandinClient sim;
    // The meter answers at once with a session id and sends no reading: the round trip alone.
    if (!sim.start() || !sim.replyWith(kEmm, QStringLiteral("requestOCMFRecord"), {7u})) {
        std::fprintf(stderr, "stand-in did not start\n");
        return 1;
    }
    QDBusConnection bus = station::connectPrivateBus(QStringLiteral("metering-bench"));
    BenchSetup setup;
    CDatabase hub(setup);
    CEnergyMeterFacade::RegisterMetatypes();
    CEnergyMeterFacade facade(hub, bus);
    QDBusServiceWatcher watcher(QString(), bus, QDBusServiceWatcher::WatchForRegistration);
    facade.WatchService(watcher);
    facade.SetMeterClockSynchronized();
    unsigned session = 0;
    if (facade.GetMeterAvailability() != MeterAvailability::OcmfMeter
        || !facade.RequestOCMFRecord(3, {1, 4, -1, -1}, QStringLiteral("04A1B2C3"), 10, 10, session)) {
        std::fprintf(stderr, "the facade cannot request a reading\n");
        return 1;
    }
    const QString record = QStringLiteral(R"({"CI":"DE*VLM*E0001*1","CT":"EVSEID","FV":"1.0","GI":"Vendor A  ",)"
                                          R"("GS":"","ID":"04A1B2C3","IF":["RFID_PLAIN","OCPP_AUTH"],"IL":"VERIFIED",)"
                                          R"("IS":true,"IT":"ISO14443","PG":"T0","RD":[]})");

    QDBusMessage call = QDBusMessage::createMethodCall(kEmm, QStringLiteral("/"), kEmm, QStringLiteral("requestOCMFRecord"));
    call << record << 3;
    // Round trips swing with the bus daemon's scheduling: facade and bare call take turns in
    // short batches.
    const stationtest::AlternatedPair pair(
        "facade_RequestOCMFRecord", "bare_qtdbus_requestOCMFRecord",
        [&] {
            session = 0;
            return facade.RequestOCMFRecord(3, {1, 4, -1, -1}, QStringLiteral("04A1B2C3"), 10, 10, session)
                   && session == 7;
        },
        [&] { return bus.call(call).arguments().value(0).toUInt() == 7; });

    qInstallMessageHandler(quiet);
    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    qInstallMessageHandler(nullptr);
    return pair.report("", 1.4) ? 0 : 1;
}
