// The HEMS manager as a process, idle with one energy manager (the node SHIP peer) connected,
// against a bare Qt Core + DBus + Network process holding one bus connection and one TLS
// connection with the same periodic waits: resident memory (target 1.6x, with what each
// resident set is made of) and CPU time over the same idle window (target 1.5x, no busy loop).
#include "LiveDataFakes.h"
#include "ShipPeer.h"
#include "ShipTestSupport.h"

#include "ship/TrustStore.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Process.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("de.tolvik.HEMS_Mgr");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
constexpr quint16 kBarePort = 4811;

// CPU seconds of a process's threads so far, in the scheduler's nanoseconds: an idle daemon
// stays below one clock tick of the user and system times over the window.
double cpuSeconds(pid_t pid)
{
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double seconds = 0;
    bool any = false;
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        std::ifstream schedstat((tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat")).toStdString());
        unsigned long long onCpuNs = 0;
        if (schedstat >> onCpuNs) {
            seconds += double(onCpuNs) / 1e9;
            any = true;
        }
    }
    return any ? seconds : -1;
}

// The idle window, shorter by STATION_BENCH_IDLE_SECONDS for a local look.
int idleSeconds()
{
    bool ok = false;
    const int configured = qEnvironmentVariableIntValue("STATION_BENCH_IDLE_SECONDS", &ok);
    return ok && configured > 0 ? configured : 60;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/system_bus_socket", 1);
    QDir().mkpath(station::qpath(QStringLiteral("/media/persistence/")));
    standin::StandinClient fakes({QStringLiteral("--without"), kService}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    if (!fakes.start()) {
        std::fprintf(stderr, "the peer fakes did not start\n");
        return 1;
    }
    fakes.setProperty(kICan, QStringLiteral("propIcanIsInitialized"), true);
    fakes.setProperty(kICan, QStringLiteral("propjIcanCurrentLimit"), livedata::kLimits);
    fakes.setProperty(kICan, QStringLiteral("propjIcanStateCharging"), livedata::chargingState(1, 1, 1));
    fakes.setProperty(kICan, QStringLiteral("propjIcanEnergy"), livedata::kEnergy);
    fakes.setProperty(kICan, QStringLiteral("propIcanStateSystem"), 2u);

    const shiptest::Credentials& own = shiptest::credentials(QStringLiteral("hemsmgr"));
    shiptest::installOwnCredentials(own);
    QTemporaryDir directory;
    const eebustest::PemCredentials peer = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
    auto vault = std::make_unique<shiptest::Vault>();
    bool ready = !peer.ski.empty() && vault->start();
    if (ready) {
        QFile file(QString::fromStdString(peer.certificateFile));
        TrustStore store(vault->client());
        store.read();
        ready = file.open(QIODevice::ReadOnly)
                && store.addToTrustStore(QStringLiteral("HEMS-Bench-1.") + QString::fromStdString(peer.ski),
                                         QSslCertificate(file.readAll(), QSsl::Pem),
                                         TrustLevel{zez_ship::TrustLevel::TRUST_VALUE_USER_USER_VERIFIED, 0, 8})
                && store.write();
    }

    stationtest::DaemonRunner daemon(stationtest::builtProgram(QStringLiteral("daemons/calderan/Calderan")));
    daemon.addEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket"));
    const QString certificate = directory.filePath(QStringLiteral("bare.crt"));
    const QString key = directory.filePath(QStringLiteral("bare.key"));
    {
        QFile c(certificate), k(key);
        ready = ready && c.open(QIODevice::WriteOnly) && c.write(own.certificatePem) > 0 && k.open(QIODevice::WriteOnly)
                && k.write(own.keyPem) > 0;
    }
    stationtest::DaemonRunner bare(stationtest::builtProgram(QStringLiteral("daemons/calderan/tests/calderan_bare_tls_process")),
                                   {QString::number(kBarePort), certificate, key});
    ready = ready && daemon.start() && daemon.waitForBusName(kService, 30000) && bare.start()
            && bare.waitForBusName(QStringLiteral("station.bench.BareTls"), 10000);

    // The energy manager connects and reads the device; the baseline holds one TLS connection.
    std::unique_ptr<eebustest::ShipPeer> energyManager;
    std::optional<nlohmann::json> discovery;
    for (int attempt = 0; ready && attempt < 5 && !discovery; ++attempt) {
        energyManager = std::make_unique<eebustest::ShipPeer>();
        if (!energyManager->start({"--cert", peer.certificateFile, "--key", peer.keyFile, "--trust", own.ski,
                                   "--connect", "wss://127.0.0.1:4711/ship/"}))
            break;
        discovery = energyManager->waitEvent("discovery", {}, 6000);
    }
    QSslSocket tls;
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    tls.connectToHostEncrypted(QStringLiteral("127.0.0.1"), kBarePort);
    ready = ready && discovery && tls.waitForEncrypted(5000);
    if (!ready) {
        std::fprintf(stderr, "the HEMS manager, its energy manager or the baseline did not come up\n%s\n",
                     qPrintable(daemon.output()));
        return 1;
    }

    // Idle: both settle for a moment, then the same window for both.
    stationtest::waitForEvents([] { return false; }, 2000);
    const double daemonStart = cpuSeconds(daemon.pid());
    const double bareStart = cpuSeconds(bare.pid());
    stationtest::waitForEvents([] { return false; }, idleSeconds() * 1000);
    const double daemonCpu = cpuSeconds(daemon.pid()) - daemonStart;
    const double bareCpu = cpuSeconds(bare.pid()) - bareStart;
    const long daemonKiB = stationtest::residentKiB(daemon.pid());
    const long bareKiB = stationtest::residentKiB(bare.pid());
    stationtest::printResidentParts("bare", bare.pid());
    stationtest::printResidentParts("Calderan", daemon.pid());
    std::printf("idle %d s: Calderan %.3f s CPU, %ld KiB; bare %.3f s CPU, %ld KiB\n", idleSeconds(), daemonCpu,
                daemonKiB, bareCpu, bareKiB);

    const bool memory = stationtest::reportRatioOf("calderan_idle_rss_one_peer", double(daemonKiB),
                                                   "bare_qt_dbus_network_rss_one_tls", double(bareKiB), 1.6);
    const bool cpu =
        stationtest::reportRatioOf("calderan_idle_cpu", daemonCpu, "bare_qt_loop_idle_cpu", bareCpu, 1.5);
    tls.disconnectFromHost();
    energyManager.reset();
    const int exit = daemon.terminate(SIGTERM, 15000);
    bare.terminate(SIGTERM, 5000);
    vault.reset();
    stationtest::shutdownStation();
    return memory && cpu && exit == 0 ? 0 : 1;
}
