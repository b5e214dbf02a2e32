// The HEMS manager as a process: its command line chosen in-process on a logger of the test's
// own, and Calderan itself as a child on the private bus with the real persistency and
// trouble-code daemons, the peer fakes' co-processor and the node SHIP peer on the fixed SHIP
// port (so the binary has its own network namespace); its log read from the private DLT.
#include "ProcessRig.h"

#include "daemon/CDaemon.h"
#include "logging/CEasierLogger.h"
#include "ship/TrustStore.h"

#include "DltReader.h"
#include "LiveDataFakes.h"
#include "LurkingClient.h"
#include "ShipPeer.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/KillLoop.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ResidentMemory.h"
#include "stationtest/Station.h"
#include "stationtest/TimeoutScale.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace shiptest;

namespace {

const QString& kService = kHemsService;
const QString kNetlogMessage = QStringLiteral("Invalid parameter -netlog. Expected -netlog <portNr>");
const QString kLogMessage = QStringLiteral("Invalid parameter -log. Expected -log path_to_file");

// ---- The command line ----

struct CommandLine
{
    const char* name;
    QStringList arguments;
    int mode;
    quint16 netPort; // listened on in net mode
    int netlogMessages;
    int logMessages;
};

class CommandLineTest : public ::testing::TestWithParam<CommandLine>
{
};

TEST_P(CommandLineTest, FirstAppliedOptionWinsAndBadOnesAreReported)
{
    stationtest::station(); // the stack's level file is looked for under the scratch root
    CommandLine line = GetParam();
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    for (QString& argument : line.arguments)
        argument.replace(QStringLiteral("$DIR"), directory.path());

    stationtest::LogCapture log;
    CEasierLogger logger;
    CDaemon::applyCommandLine(line.arguments, logger);

    EXPECT_EQ(logger.mode(), line.mode);
    EXPECT_EQ(log.lines(QtCriticalMsg).count(kNetlogMessage), line.netlogMessages);
    EXPECT_EQ(log.lines(QtCriticalMsg).count(kLogMessage), line.logMessages);
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), line.netlogMessages + line.logMessages);
    if (line.mode == CEasierLogger::Net) {
        // The server listens from its own thread, a moment later.
        QTcpSocket client;
        EXPECT_TRUE(stationtest::waitFor(
            [&] {
                client.abort();
                client.connectToHost(QStringLiteral("127.0.0.1"), line.netPort);
                return client.waitForConnected(200);
            },
            3000))
            << "trace server on " << line.netPort;
    }
    if (line.mode == CEasierLogger::File)
        EXPECT_TRUE(QFile::exists(directory.filePath(QStringLiteral("calderan.log"))));

    // Only without an applied option does the stack make warnings and worse alone.
    zez_logging::Logger::setDefaultLevel(zez_logging::Level::INFO);
    configureStackLogging(logger.mode());
    EXPECT_EQ(zez_logging::Logger::getDefaultLevel(),
              line.mode == CEasierLogger::Default ? zez_logging::Level::WARN : zez_logging::Level::INFO);
}

const CommandLine kCommandLines[] = {
    {"HighestPort", {"-netlog", "65534"}, CEasierLogger::Net, 65534, 0, 0},
    {"PortTooHigh", {"-netlog", "65535"}, CEasierLogger::Default, 0, 1, 0},
    {"PortZero", {"-netlog", "0"}, CEasierLogger::Default, 0, 1, 0},
    {"PortWithoutDigits", {"-netlog", "abc"}, CEasierLogger::Default, 0, 1, 0},
    {"PortNegative", {"-netlog", "-5"}, CEasierLogger::Default, 0, 1, 0},
    {"PortLeadingDigitsCount", {"-netlog", "4001x"}, CEasierLogger::Net, 4001, 0, 0},
    {"NetlogLast", {"-netlog"}, CEasierLogger::Default, 0, 1, 0},
    {"NetThenLogGivesNetOnly", {"-netlog", "5000", "-log", "$DIR/calderan.log"}, CEasierLogger::Net, 5000, 0, 0},
    {"DltThenNetGivesDltOnly", {"-log", "dlt", "-netlog", "5000"}, CEasierLogger::Dlt, 0, 0, 0},
    {"StrayArgumentsAreSkipped", {"stray", "-v", "-netlog", "4000"}, CEasierLogger::Net, 4000, 0, 0},
    {"BadPortThenTheNextOptionApplies", {"-netlog", "-log", "dlt"}, CEasierLogger::Dlt, 0, 1, 0},
    {"BadPortThenGoodPort", {"-netlog", "0", "-netlog", "4002"}, CEasierLogger::Net, 4002, 1, 0},
    {"LogFile", {"-log", "$DIR/calderan.log"}, CEasierLogger::File, 0, 0, 0},
    {"UnopenableFileFallsBackToDlt", {"-log", "$DIR/missing/calderan.log"}, CEasierLogger::Dlt, 0, 0, 0},
    {"LogLast", {"-log"}, CEasierLogger::Default, 0, 0, 1},
    {"NoOption", {"calderan", "--verbose"}, CEasierLogger::Default, 0, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Calderan, CommandLineTest, ::testing::ValuesIn(kCommandLines),
                         [](const ::testing::TestParamInfo<CommandLine>& info) { return std::string(info.param.name); });

// ---- The process ----

const QString kRetry = QStringLiteral("Could not register with persistency:");
const QString kRegistered = QStringLiteral("Successfully registered with persistency.");
const QString kRun = QStringLiteral("[EEBus Server] Configuration is intialized - run the server");
const QString kUp = QStringLiteral("[EEBus Server] Ship and Spine are up and Running - Launch DBus Interface!");

class CalderanProcess : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { startProcessPeers(troubleCodes, fakes); }
    static void TearDownTestSuite() { stopProcessPeers(troubleCodes, fakes); }

    void SetUp() override
    {
        ASSERT_TRUE(fakes && troubleCodes);
        ASSERT_NO_FATAL_FAILURE(freshProcessRoot(*fakes));
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
    }
    void TearDown() override
    {
        if (HasFailure() && dlt) {
            dlt->readLines();
            for (const QString& line : dlt->lines())
                if (line.contains(QStringLiteral(" HEMS ")))
                    std::fprintf(stderr, "%s\n", qPrintable(line));
        }
        if (daemon)
            daemon->terminate(SIGKILL, 5000);
        daemon.reset();
        stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000);
        vault.reset();
        dlt.reset();
    }

    bool startDaemon(const QStringList& arguments = {})
    {
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/calderan/Calderan")), arguments);
        // No mDNS daemon in here: discovery is absent and retried, the rest goes on.
        daemon->addEnvironment(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/system_bus_socket"));
        return daemon->start();
    }
    bool startVault()
    {
        vault = std::make_unique<Vault>();
        return vault->start();
    }
    // The persistency daemon with the energy manager paired, and Calderan serving; the
    // manager's credentials and a stranger's.
    void startWithPairedManager(eebustest::PemCredentials& manager, eebustest::PemCredentials& stranger)
    {
        ASSERT_TRUE(startVault());
        ASSERT_TRUE(m_credentials.isValid());
        manager = eebustest::makePemCredentials(m_credentials.path().toStdString(), "peer");
        stranger = eebustest::makePemCredentials(m_credentials.path().toStdString(), "stranger");
        ASSERT_NO_FATAL_FAILURE(trustEnergyManager(*vault, manager));
        ASSERT_TRUE(startDaemon());
        ASSERT_TRUE(daemon->waitForBusName(kService, 30000));
        ASSERT_TRUE(waitLog(kUp, 1));
    }
    int logCount(const QString& ending)
    {
        dlt->readLines();
        return dlt->count(ending + QLatin1Char(']'));
    }
    bool waitLog(const QString& ending, int count, int timeoutMs = 10000)
    {
        return stationtest::waitFor([&] { return logCount(ending) >= count; }, timeoutMs);
    }
    // The line's count-th time, waited for at least timeoutMs and beyond as long as the reader
    // still takes lines the daemon wrote before it: a crowd makes it log thousands of lines a
    // second, which on two busy cores reach the reader many seconds late. Past timeoutMs it fails
    // once the reader has had nothing new for 5 s.
    bool waitLogDrained(const QString& ending, int count, int timeoutMs)
    {
        QElapsedTimer total, quiet;
        total.start();
        quiet.start();
        int lines = dlt->lineCount();
        return stationtest::waitFor(
            [&] {
                if (logCount(ending) >= count)
                    return true;
                if (dlt->lineCount() != lines) {
                    lines = dlt->lineCount();
                    quiet.restart();
                }
                return total.elapsed() >= stationtest::scaled(timeoutMs) && quiet.elapsed() >= stationtest::scaled(5000);
            },
            180000)
               && logCount(ending) >= count;
    }
    // Until the reader has had nothing new for quietMs: what the daemon logged is through the
    // log daemon, whose library drops what overflows its buffer.
    void waitLogQuiet(int quietMs)
    {
        QElapsedTimer quiet;
        quiet.start();
        int lines = dlt->lineCount();
        stationtest::waitFor(
            [&] {
                dlt->readLines();
                if (dlt->lineCount() != lines) {
                    lines = dlt->lineCount();
                    quiet.restart();
                }
                return quiet.elapsed() >= stationtest::scaled(quietMs);
            },
            180000);
    }
    // SIGTERM ends it in order with status 0 and its last line.
    void expectOrderlyStop()
    {
        EXPECT_EQ(daemon->terminate(SIGTERM, 15000), 0);
        EXPECT_TRUE(waitLogDrained(QStringLiteral("HEMS Manager exit!"), 1, 15000));
        EXPECT_FALSE(daemon->output().contains(QStringLiteral("QThread: Destroyed while thread is still running")))
            << qPrintable(daemon->output());
        daemon.reset();
    }

    static QString busctl(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
        tool.waitForFinished(10000);
        return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
    }

    static stationtest::TroubleCodeDaemons* troubleCodes;
    static standin::StandinClient* fakes;
    std::unique_ptr<logwelltest::DltReader> dlt;
    std::unique_ptr<Vault> vault;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    QTemporaryDir m_credentials;
};

stationtest::TroubleCodeDaemons* CalderanProcess::troubleCodes = nullptr;
standin::StandinClient* CalderanProcess::fakes = nullptr;

TEST_F(CalderanProcess, RegistersOnceThePersistencyDaemonAnswersThenServesItsObjects)
{
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(waitLog(kRetry, 1));
    QElapsedTimer sinceFirst;
    sinceFirst.start();
    ASSERT_TRUE(waitLog(kRetry, 2, 3000));
    // A precise one-second retry, seen through the DLT round trip.
    EXPECT_GT(sinceFirst.elapsed(), 700);
    EXPECT_LT(sinceFirst.elapsed(), 1600);
    EXPECT_TRUE(logCount(QStringLiteral("HEMS  starting - version:  2.2.2.0")) == 1);
    // Nothing of the server starts before the registration.
    EXPECT_EQ(logCount(kRun), 0);
    EXPECT_FALSE(stationtest::busNameOwned(kService));

    ASSERT_TRUE(startVault());
    ASSERT_TRUE(daemon->waitForBusName(kService, 30000)) << qPrintable(daemon->output());
    EXPECT_TRUE(waitLog(kUp, 1));
    EXPECT_EQ(logCount(kRegistered), 1);
    EXPECT_EQ(logCount(kRun), 1);
    EXPECT_EQ(logCount(kUp), 1);
    const int retries = logCount(kRetry);
    EXPECT_GE(retries, 2);

    const QString tree = busctl({QStringLiteral("tree"), QStringLiteral("--list"), kService});
    for (const char* path : {"/", "/LoadControl", "/ShipController", "/CoordiatedCharging", "/LoadControlSimulation"})
        EXPECT_TRUE(tree.split('\n').contains(QString::fromLatin1(path))) << path << "\n" << qPrintable(tree);
    const QString main = busctl({QStringLiteral("introspect"), kService, QStringLiteral("/")});
    EXPECT_TRUE(main.contains(QStringLiteral(".version ")) && main.contains(QStringLiteral("\"2.2.2.0\"")))
        << qPrintable(main);

    // Each interface's members come out in their declared order, as a reader of the raw
    // introspection sees them.
    const std::vector<std::pair<const char*, QStringList>> declared{
        {"/",
         {"version", "loadControlAvailable", "selfConsumptionAvailable", "coordinatedChargingAvailable",
          "billChargingSummary", "json_useCaseInfo", "startStopSimulationMode", "propJsonHemsUseCaseInfo",
          "json_useCaseInfoChanged", "propHeartbeatTimeout", "propSelfProducedEnergyPercentage",
          "propGridProducedEnergyPercentage", "propSelfProducedPowerFromBill", "propGridProducedPowerFromBill",
          "propBillDataChangedId", "propBillingSummary", "sigJsonHemsUseCaseInfoChanged",
          "sigGridProducedEnergyPercentage", "sigSelfProducedEnergyPercentage", "sigBillingSummary",
          "sigErrorHeartbeatTimeout", "sigErrorBlackoutProtectionFailed", "sigErrorSelfConsumptionFailed",
          "sigErrorCoordinatedChargingFailed", "sigErrorCertificateError", "sigErrorInvalidValues"}},
        {"/ShipController",
         {"json_connectedDevice", "ownSKI", "ownDeviceName", "json_foundServicesList", "propInitialTimeoutExceeded",
          "json_trustStoreDeviceList", "eebusServices", "connectedDeviceChanged", "sigNewEMSDeviceInformation",
          "foundServicesListChanged", "trustStoreDeviceListChanged", "sigInitialTimeoutExceeded",
          "sigConnectionAttemptFailed", "EEBusServicesChanged", "connectTo", "removeDeviceFromTrustStore",
          "clearTrustStore"}},
        {"/LoadControl",
         {"LPCLimitUpdate", "LPCLimitInWatt", "LoadLimitUpdate", "LoadControlAvailabilityUpdate", "json_loadLimits",
          "LoadControlAvailability"}},
    };
    for (const auto& [path, members] : declared) {
        const QString xml = busctl({QStringLiteral("introspect"), QStringLiteral("--xml-interface"), kService,
                                    QString::fromLatin1(path)});
        QStringList seen;
        QXmlStreamReader reader(xml.toUtf8());
        bool own = false;
        while (!reader.atEnd()) {
            reader.readNext();
            const QStringRef element = reader.name();
            if (reader.isStartElement() && element == QLatin1String("interface"))
                own = reader.attributes().value(QLatin1String("name")).startsWith(QLatin1String("de.tolvik.HEMS_Mgr"));
            else if (own && reader.isStartElement()
                     && (element == QLatin1String("method") || element == QLatin1String("property")
                         || element == QLatin1String("signal")))
                seen << reader.attributes().value(QLatin1String("name")).toString();
        }
        EXPECT_EQ(seen, members) << path << "\n" << qPrintable(xml);
    }
    const QString ship = busctl({QStringLiteral("introspect"), QStringLiteral("--xml-interface"), kService,
                                 QStringLiteral("/ShipController")});
    EXPECT_EQ(ship.count(QRegularExpression(QStringLiteral("<arg [^>]*name=\"success\"[^>]*/>"))), 2)
        << qPrintable(ship);

    // Registered stays registered: no further attempt.
    EXPECT_EQ(logCount(kRetry), retries);
    expectOrderlyStop();
}

TEST_F(CalderanProcess, FactoryResetClosesTheEnergyManagerAndRunsTheServerAgainEachTime)
{
    ASSERT_TRUE(startVault());
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const eebustest::PemCredentials peerCredentials = eebustest::makePemCredentials(directory.path().toStdString(), "peer");
    ASSERT_FALSE(peerCredentials.ski.empty());
    ASSERT_NO_FATAL_FAILURE(trustEnergyManager(*vault, peerCredentials));
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kService, 30000));
    ASSERT_TRUE(waitLog(kUp, 1));

    std::optional<nlohmann::json> discovery;
    std::unique_ptr<eebustest::ShipPeer> peer = connectEnergyManager(peerCredentials, &discovery);
    ASSERT_TRUE(peer && discovery) << "the energy manager never read the device";
    EXPECT_FALSE(discovery->at("features").empty());
    // The energy manager's support per use case, compact on "/".
    const QString support = busctl({QStringLiteral("get-property"), kService, QStringLiteral("/"), kService,
                                    QStringLiteral("propJsonHemsUseCaseInfo")});
    EXPECT_TRUE(support.startsWith(QStringLiteral("s \"{")) && !support.mid(2).contains(QLatin1Char(' '))) << qPrintable(support);

    PersistencyDbusInterface persistency(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"),
                                         station::connectPrivateBus(QStringLiteral("calderan-daemon-test")));
    // The full reset (no application hash) is the one that tells every client.
    const auto reset = [&] {
        QDBusPendingReply<int> reply = persistency.factoryReset(0);
        reply.waitForFinished();
        EXPECT_FALSE(reply.isError()) << qPrintable(reply.error().message());
        return reply.isError() ? -1000 : reply.value();
    };
    const int firstReset = reset();
    ASSERT_TRUE(waitLog(QStringLiteral("Received factory init - teardown and reinitialize"), 1)) << firstReset;
    // The cleared trust store ends the energy manager's connection.
    EXPECT_TRUE(stationtest::waitFor([&] { return peer->waitExit(10) != -2; }, 15000));
    ASSERT_TRUE(waitLog(kRegistered, 2));
    ASSERT_TRUE(waitLog(kUp, 2, 15000));

    // A second reset runs the whole cycle again.
    const int secondReset = reset();
    ASSERT_TRUE(waitLog(QStringLiteral("Received factory init - teardown and reinitialize"), 2)) << secondReset;
    ASSERT_TRUE(waitLog(kUp, 3, 15000));
    EXPECT_EQ(logCount(kRegistered), 3);
    EXPECT_EQ(logCount(kRun), 3);
    EXPECT_TRUE(stationtest::busNameOwned(kService));
    expectOrderlyStop();
}

// On port 4711 a silent client and an untrusted one deaf to the close at the manager's own
// address, and 8 of each kind (silent, stopped in the ClientHello, untrusted) from an address
// per kind, each back as soon as it is closed: the paired energy manager is served beside them
// each time it comes (the HEMS manager keeps one place). Crowds that turn over by the thousand
// a second are the SHIP stack's tests: each connection costs the HEMS manager a few log lines.
TEST_F(CalderanProcess, PairedEnergyManagerIsServedBesideClientsThatNeverGetToTrust)
{
    eebustest::PemCredentials manager, stranger;
    ASSERT_NO_FATAL_FAILURE(startWithPairedManager(manager, stranger));
    // The server listens a moment after the service name.
    ASSERT_TRUE(stationtest::waitFor([] {
        const int fd = eebustest::connectLoopback(4711);
        if (fd >= 0)
            ::close(fd);
        return fd >= 0;
    }, 10000));
    std::vector<std::unique_ptr<eebustest::LurkingClient>> crowd;
    crowd.push_back(std::make_unique<eebustest::LurkingClient>(4711, eebustest::Lurk::SilentTcp, stranger));
    crowd.push_back(std::make_unique<eebustest::LurkingClient>(4711, eebustest::Lurk::UntrustedTls, stranger));
    const eebustest::LurkingClient& silent = *crowd.front();
    const eebustest::Lurk kinds[] = {eebustest::Lurk::SilentTcp, eebustest::Lurk::PartialHello,
                                     eebustest::Lurk::UntrustedTls};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i)
            crowd.push_back(std::make_unique<eebustest::LurkingClient>(4711, kinds[k], stranger,
                                                                       "127.0.0." + std::to_string(2 + k)));
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            return std::all_of(crowd.begin(), crowd.end(), [](const auto& holder) { return holder->connections() > 0; });
        },
        10000));
    // The connected device as the bus serves it: the crowd's log lines overflow the log
    // library's buffer on loaded cores, and a dropped line would read as a connection kept.
    const auto connectedDevice = [] {
        return busctl({QStringLiteral("get-property"), kService, QStringLiteral("/ShipController"),
                       kService + QStringLiteral(".ShipController"), QStringLiteral("json_connectedDevice")});
    };
    const QString ski = QString::fromStdString(manager.ski);
    for (int round = 1; round <= 6; ++round) {
        eebustest::ShipPeer peer;
        ASSERT_TRUE(peer.start({"--cert", manager.certificateFile, "--key", manager.keyFile, "--trust",
                                credentials("hemsmgr").ski, "--connect", "wss://127.0.0.1:4711/ship/"}));
        ASSERT_TRUE(peer.waitEvent("discovery")) << "round " << round << ": " << ::testing::PrintToString(peer.lines());
        ASSERT_TRUE(stationtest::waitFor([&] { return connectedDevice().contains(ski, Qt::CaseInsensitive); }, 30000))
            << "round " << round << ": " << qPrintable(connectedDevice());
        ASSERT_TRUE(peer.command({{"cmd", "close"}, {"reason", "round"}}));
        EXPECT_EQ(peer.waitExit(5000), 0);
        // Gone from the HEMS manager before the next one comes: it serves one at a time.
        ASSERT_TRUE(stationtest::waitFor(
            [&] {
                const QString device = connectedDevice();
                return device.startsWith(QLatin1String("s \"")) && !device.contains(ski, Qt::CaseInsensitive);
            },
            30000))
            << "round " << round << ": " << qPrintable(connectedDevice());
    }
    EXPECT_GT(silent.connections(), 0);
    // Told many times, behind the crowd's lines in the log.
    EXPECT_TRUE(waitLog(QStringLiteral("[ShipControl] Unknown connection request - rejecting"), 1, 30000));
    // The crowd gone and its lines drained first: its flood would leave the stop's last line no
    // room in the log library's buffer.
    crowd.clear();
    waitLogQuiet(3000);
    expectOrderlyStop();
}

// Calderan killed (SIGKILL) and started again before each try, and a crowd from 40, then from
// 80 addresses, each sending its whole ClientHello and then nothing, back the moment it is
// closed or the port listens again, at port 4711 before the paired energy manager: the manager
// is served at its first connection each time, 20 times beside each crowd. The address it came
// from is kept on the persistent partition, which the restarted stack reads; kept in memory, a
// restart forgot it and the manager was served in none of 20 tries beside 40 addresses. Run by
// the test calderan_ship_crowd_after_restart, beside no other crowd.
TEST_F(CalderanProcess, PairedEnergyManagerIsServedBesideACrowdRightAfterEachRestart)
{
    if (!std::getenv("STATION_SHIP_CROWD"))
        GTEST_SKIP() << "runs as the test calderan_ship_crowd_after_restart";
    eebustest::PemCredentials manager, stranger;
    ASSERT_NO_FATAL_FAILURE(startWithPairedManager(manager, stranger));
    {
        std::unique_ptr<eebustest::ShipPeer> first = connectEnergyManager(manager);
        ASSERT_TRUE(first) << "the energy manager never read the device";
        ASSERT_TRUE(first->command({{"cmd", "close"}, {"reason", "paired"}}));
        EXPECT_EQ(first->waitExit(5000), 0);
    }
    const QString kept = station::qpath(QStringLiteral("/media/persistence/eebus/ship-trusted-addresses.json"));
    ASSERT_TRUE(stationtest::waitFor([&] { return QFile::exists(kept); }, 5000));
    QFile keptFile(kept);
    ASSERT_TRUE(keptFile.open(QIODevice::ReadOnly));
    const QByteArray keptText = keptFile.readAll();
    EXPECT_TRUE(keptText.contains("\"127.0.0.1\"") && keptText.contains(QByteArray::fromStdString(manager.ski)))
        << keptText.constData();

    int starts = 1;
    for (const int addresses : {40, 80}) {
        SCOPED_TRACE(std::to_string(addresses) + " addresses");
        eebustest::LurkingCrowd crowd(4711, eebustest::Lurk::StalledHello, stranger, addresses, true);
        int served = 0;
        const int tries = 20;
        for (int attempt = 1; attempt <= tries; ++attempt) {
            ASSERT_EQ(daemon->terminate(SIGKILL, stationtest::kKilledExitMs), 128 + SIGKILL);
            ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(kService); }, 5000));
            const int before = crowd.connections();
            ASSERT_TRUE(startDaemon());
            ASSERT_TRUE(waitLogDrained(kUp, ++starts, 30000)) << "try " << attempt;
            // The crowd is at the port before the manager.
            ASSERT_TRUE(stationtest::waitFor([&] { return crowd.connections() - before >= addresses; }, 15000))
                << "try " << attempt;
            eebustest::ShipPeer peer;
            ASSERT_TRUE(peer.start({"--cert", manager.certificateFile, "--key", manager.keyFile, "--trust",
                                    credentials("hemsmgr").ski, "--connect", "wss://127.0.0.1:4711/ship/"}));
            const bool read = peer.waitEvent("discovery", {}, 15000).has_value();
            EXPECT_TRUE(read) << "try " << attempt << ": " << ::testing::PrintToString(peer.lines());
            served += read ? 1 : 0;
            if (read)
                peer.command({{"cmd", "close"}, {"reason", "try"}});
            peer.stop();
        }
        EXPECT_EQ(served, tries);
        std::printf("[ crowd    ] %d addresses with stalled ClientHellos, Calderan restarted before each try: %d of %d "
                    "served\n",
                    addresses, served, tries);
    }
    // The crowd gone, its flood of lines through the log before the stop: a stop line logged
    // behind it would overflow the log library's buffer and be dropped.
    waitLogQuiet(3000);
    expectOrderlyStop();
}

#if defined(__x86_64__)
// Idle, the station announces its key identifier without OpenSSL or Qt Network; the first
// connection opens OpenSSL for the TLS handshake, and Qt Network for the trust question that
// reads the peer's certificate (here a stranger's, refused).
TEST_F(CalderanProcess, IdleItMapsNeitherOpenSslNorQtNetworkUntilTheFirstConnection)
{
    ASSERT_TRUE(startVault());
    ASSERT_TRUE(startDaemon());
    ASSERT_TRUE(daemon->waitForBusName(kService, 30000));
    ASSERT_TRUE(waitLog(kUp, 1));
    EXPECT_EQ(busctl({QStringLiteral("get-property"), kService, QStringLiteral("/ShipController"),
                      kService + QStringLiteral(".ShipController"), QStringLiteral("ownSKI")}),
              QStringLiteral("s \"%1\"").arg(QString::fromStdString(credentials("hemsmgr").ski)));
    for (const char* library : {"libssl.so", "libcrypto.so", "libQt5Network.so", "libkrb5.so"})
        EXPECT_FALSE(stationtest::mapsFile(daemon->pid(), library)) << library;

    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const eebustest::PemCredentials stranger = eebustest::makePemCredentials(directory.path().toStdString(), "stranger");
    const QString refused = QStringLiteral("[ShipControl] Unknown connection request - rejecting");
    // The server listens a moment after the service name.
    for (int attempt = 0; attempt < 5 && logCount(refused) == 0; ++attempt) {
        eebustest::ShipPeer peer;
        ASSERT_TRUE(peer.start({"--cert", stranger.certificateFile, "--key", stranger.keyFile, "--trust",
                                credentials("hemsmgr").ski, "--connect", "wss://127.0.0.1:4711/ship/"}));
        EXPECT_TRUE(peer.waitEvent("closed", {}, 10000));
        waitLog(refused, 1, 2000);
    }
    ASSERT_EQ(logCount(refused), 1);
    for (const char* library : {"libssl.so", "libQt5Network.so"})
        EXPECT_TRUE(stationtest::mapsFile(daemon->pid(), library)) << library;
    expectOrderlyStop();
}
#endif

TEST_F(CalderanProcess, WithoutPersistencyItRetriesEverySecondAndStillStopsOnSigterm)
{
    ASSERT_TRUE(startDaemon({QStringLiteral("-netlog"), QStringLiteral("0"), QStringLiteral("-log")}));
    ASSERT_TRUE(waitLog(kRetry, 3, 5000));
    // Both bad options reported, the start went on in the default mode.
    EXPECT_EQ(logCount(kNetlogMessage), 1);
    EXPECT_EQ(logCount(kLogMessage), 1);
    EXPECT_EQ(logCount(kRegistered), 0);
    EXPECT_EQ(logCount(kRun), 0);
    EXPECT_FALSE(stationtest::busNameOwned(kService));
    expectOrderlyStop();
}

TEST_F(CalderanProcess, TraceServerOfTheNetlogOptionTakesClients)
{
    ASSERT_TRUE(startVault());
    ASSERT_TRUE(startDaemon({QStringLiteral("stray"), QStringLiteral("-netlog"), QStringLiteral("5012x")}));
    ASSERT_TRUE(waitLog(kRegistered, 1));
    QTcpSocket client;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            client.abort();
            client.connectToHost(QStringLiteral("127.0.0.1"), 5012);
            return client.waitForConnected(500);
        },
        5000));
    EXPECT_EQ(logCount(kNetlogMessage), 0);
    expectOrderlyStop();
}

} // namespace
