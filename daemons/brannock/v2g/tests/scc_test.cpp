// The V2G application object on its real parts: the store, the persistency daemon, the SLAC,
// SDP and V2GTP sockets on "eth1" of a bridge in the test's own network namespace, the modem
// simulator and a vehicle emulator on the other ports, the modem's journal in a file and the
// platform scripts as recording stubs under the scratch root.

#include "v2g/app/SCC.h"
#include "v2g/app/TariffSheriffAdapter.h"

#include "Captured.h"
#include "HalvardTest.h"
#include "Powerline.h"
#include "SessionSupport.h"

#include "core/store/cDatabase.h"
#include "core/tests/ManualTimers.h"
#include "limits/core/MaxCurrentSheriff.h"
#include "limits/core/tests/SheriffRig.h"
#include "states/phase/cAutomaticPhaseSwitch.h"
#include "v2g/certs/SecureStorage.h"
#include "v2g/plc/cJournalWatcher.h"

#include "buslink/cBusLink.h"
#include "clients/branding/cBranding.h"
#include "halvard/MMEFrame.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "plcmodem/PlcModem.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/ListenerSoak.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Process.h"
#include "stationtest/Station.h"
#include "stationtest/VaultKeeper.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace V2G;

namespace {

const QString kPmng = PersistencyDbusInterface::staticInterfaceName();
const QString kStationMac = QStringLiteral("02:00:00:00:00:5E");
const char kStationAddress[] = "fe80::5e";
const char kVehicleAddress[] = "fe80::e5";

// Time of the attempt: advanced by every sleep and every wait; each takes up to `realCapMs` of
// real time, so sockets and the modem answer while long waits pass quickly. A wait for events is
// a real one for that time, ended by the thread's events and by wake() as the daemon's is.
class TestClock : public ISessionClock
{
public:
    void sleepMs(int ms) override
    {
        now += ms;
        if (realCapMs > 0)
            QThread::msleep(unsigned(std::min(ms, realCapMs.load())));
        if (onSleep)
            onSleep(now, ms);
    }
    void processEvents() override { QCoreApplication::processEvents(); }
    qint64 nowMs() const override { return now; }
    void waitForEvents(int ms) override
    {
        now += ms;
        if (onWait)
            onWait();
        m_events.wait(longWaitMs > 0 ? longWaitMs.load() : std::min(ms, realCapMs.load()));
    }
    void wake() override { m_events.wake(); }

    std::atomic<qint64> now{0};
    std::atomic<int> realCapMs{0};
    std::function<void(qint64, int)> onSleep;
    // Called on the attempt's thread as it begins each wait for the vehicle.
    std::function<void()> onWait;
    // Above 0: each wait for events lasts up to this long in real time, whatever its bound, so
    // that only a wake ends it soon.
    std::atomic<int> longWaitMs{0};

private:
    EventWait m_events;
};

// Offers the test chain's leaf with its sub-CA once a test has made one.
class TestStorage : public SecureStorage
{
public:
    bool configureSSLContext(SSL_CTX* context, int) override
    {
        if (chainDir.isEmpty())
            return false;
        const QByteArray leaf = (chainDir + QStringLiteral("/leaf.pem")).toLocal8Bit();
        const QByteArray key = (chainDir + QStringLiteral("/leaf.key")).toLocal8Bit();
        if (SSL_CTX_use_certificate_file(context, leaf.constData(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(context, key.constData(), SSL_FILETYPE_PEM) != 1)
            return false;
        FILE* file = std::fopen((chainDir + QStringLiteral("/sub.pem")).toLocal8Bit().constData(), "r");
        X509* sub = file ? PEM_read_X509(file, nullptr, nullptr, nullptr) : nullptr;
        if (file)
            std::fclose(file);
        SSL_CTX_clear_extra_chain_certs(context);
        return sub && SSL_CTX_add_extra_chain_cert(context, sub) == 1;
    }
    QString getPEID() override { return QStringLiteral("DEABCE1234567"); }

    static QString chainDir;
};
QString TestStorage::chainDir;

bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

int openDescriptors() { return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot).size()); }

class Scc : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ManualTimerFactory::installed();
        stationtest::station();
        ASSERT_TRUE(v2gtest::buildPowerline());
        ASSERT_TRUE(stationtest::startVaultKeeper(vault));
        bus = new QDBusConnection(station::connectPrivateBus(QStringLiteral("scc-test")));
        proxy = new PersistencyDbusInterface(kPmng, QStringLiteral("/"), *bus);
        link = new cBusLink(*proxy);
        client = new PersClient::VaultClient(*link);
        ASSERT_TRUE(stationtest::waitFor([] { return link->isServiceAvailable(); }, 5000));
        ASSERT_TRUE(client->registerApp(QStringLiteral("Brannock")));

        const auto& root = stationtest::station().root;
        const QString stub = stationtest::builtProgram(QStringLiteral("platform/sim/scriptstub/recording-stub.sh"));
        for (const char* program : {"/bin/systemctl", "/usr/bin/plcmng.sh"}) {
            root.makeDir(QFileInfo(QString::fromLatin1(program)).path());
            QFile::remove(root.file(QString::fromLatin1(program)));
            ASSERT_TRUE(QFile::copy(stub, root.file(QString::fromLatin1(program))));
        }
        // The SECC's own certificate files: their presence lets a session offer TLS.
        for (const QString& path : {certificatePath(0), privateKeyPath(0)}) {
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write("present");
        }
    }
    static void TearDownTestSuite()
    {
        delete client;
        delete link;
        delete proxy;
        delete bus;
        vault.reset();
    }

    void SetUp() override
    {
        client->storeValue(QStringLiteral("sessionID"), quint64(1), true, true, PersClient::SurviveFlagUnchanged);
        client->storeValue(QStringLiteral("isSessionPaused"), 0, true, true, PersClient::SurviveFlagUnchanged);
        const auto& root = stationtest::station().root;
        root.makeDir(QStringLiteral("/run"));
        journal = root.file(QStringLiteral("/run/plchost.journal"));
        QFile::remove(journal);
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        store.setKoramId(QStringLiteral("KORAM01"));
        store.setSeccHlcRequest(true);
        store.setChargeState(3);
    }

    std::unique_ptr<SCC> make(TransportTimeouts timeouts = {}, QObject* ledReader = nullptr,
                              ITariffSheriff* tariffSheriff = nullptr,
                              std::chrono::milliseconds socketPoll = std::chrono::milliseconds(5),
                              MaxCurrentSheriff* sheriff = nullptr)
    {
        SccSetup setup;
        setup.ledReader = ledReader;
        setup.tariffSheriff = tariffSheriff;
        setup.sheriff = sheriff;
        setup.vault = client;
        setup.store = &store;
        setup.interfaceName = QStringLiteral("eth1");
        setup.interfaceMac = kStationMac;
        setup.linkLocal = QString::fromLatin1(kStationAddress);
        setup.secureStorage = new TestStorage;
        setup.clock = &clock;
        setup.journal = [path = journal] { return Plc::makeFileJournalReader(path); };
        setup.timeouts = timeouts;
        setup.socketPoll = socketPoll;
        setup.chainCheck = [] { return true; };
        auto scc = std::make_unique<SCC>(setup);
        QObject::connect(scc.get(), &SCC::signalSccAppEvent, scc.get(), [this](int e) { record("event", e); },
                         Qt::DirectConnection);
        QObject::connect(scc.get(), &SCC::signalNewError, scc.get(),
                         [this](cErrorHandler::eErrorId id) { record("error", int(id)); }, Qt::DirectConnection);
        QObject::connect(scc.get(), &SCC::signalChargingEnded, scc.get(), [this] { record("ended", 0); },
                         Qt::DirectConnection);
        return scc;
    }
    void writeJournal(const QString& line)
    {
        QFile file(journal);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write((line + QLatin1Char('\n')).toUtf8());
    }

    void record(const char* kind, int value)
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.push_back(std::string(kind) + " " + std::to_string(value));
    }
    int count(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count(seen.begin(), seen.end(), what));
    }

    // A paused session in persistency, reloaded by the application once its own queued writes
    // are done (they would overwrite it). A paused session skips the new key, so the attempt
    // waits for the vehicle at once; the vehicle's SessionSetup ends the pause.
    static void pauseStored(SCC& scc)
    {
        ASSERT_TRUE(scc.waitPersistencyWritten(std::chrono::seconds(10)));
        ASSERT_TRUE(client->storeValue(QStringLiteral("isSessionPaused"), 1, true, true,
                                       PersClient::SurviveFlagUnchanged));
        scc.onReloadPersistency();
    }

    // Waits until persistency holds the value: the application queues its writes.
    template <typename T> static ::testing::AssertionResult holds(const char* key, T expected)
    {
        T value{};
        if (stationtest::waitFor([&] { return client->read(QLatin1String(key), value, T{}) && value == expected; }, 10000))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << key << " holds " << value << ", not " << expected;
    }

    static std::unique_ptr<stationtest::DaemonRunner> vault;
    static QDBusConnection* bus;
    static PersistencyDbusInterface* proxy;
    static cBusLink* link;
    static PersClient::VaultClient* client;

    QString journal;
    cDatabase store;
    TestClock clock;
    std::mutex mutex;
    std::vector<std::string> seen;
};

std::unique_ptr<stationtest::DaemonRunner> Scc::vault;
QDBusConnection* Scc::bus = nullptr;
PersistencyDbusInterface* Scc::proxy = nullptr;
cBusLink* Scc::link = nullptr;
PersClient::VaultClient* Scc::client = nullptr;

TEST_F(Scc, InitTakesTheStoredSessionIdBuildsTheTariffsAndReportsInitDone)
{
    ASSERT_TRUE(client->storeValue(QStringLiteral("sessionID"), quint64(0x100000005ULL), true, true,
                                   PersClient::SurviveFlagUnchanged));
    ASSERT_TRUE(client->storeValue(QStringLiteral("isSessionPaused"), 1, true, true, PersClient::SurviveFlagUnchanged));
    auto scc = make();
    ASSERT_TRUE(scc->init());

    EXPECT_EQ(count("event 19"), 1);
    EXPECT_EQ(scc->sessionId(), 5u); // the low 32 bits only
    EXPECT_FALSE(scc->sessionPaused());
    EXPECT_TRUE(holds("isSessionPaused", 0));
    // The id the first session takes is reserved by storing its successor.
    EXPECT_TRUE(holds("sessionID", quint64(6)));
    EXPECT_EQ(store.getTargetSOC(), -1);
    // The certificate is read when the store's PEID is first asked for, not at the start.
    EXPECT_EQ(scc->peid(), nullptr);
    int peidUpdates = 0;
    QObject::connect(&store, &iDatabase::sigUpdatedDatabaseData, [&peidUpdates](int id) {
        peidUpdates += id == iDatabase::UPID_PEID;
    });
    EXPECT_EQ(store.getPEID(), QStringLiteral("DEABCE1234567"));
    ASSERT_NE(scc->peid(), nullptr);
    EXPECT_EQ(*scc->peid(), QStringLiteral("DEABCE1234567"));
    EXPECT_EQ(store.getPEID(), QStringLiteral("DEABCE1234567"));
    EXPECT_EQ(peidUpdates, 1);

    const Exi_ISO_SalesTariffType* converted = scc->convertedSalesTariff();
    ASSERT_NE(converted, nullptr);
    EXPECT_EQ(converted->SalesTariffID, 1);
    EXPECT_EQ(converted->SalesTariffEntry, nullptr);
    EXPECT_FALSE(converted->IdFlag || converted->SalesTariffDescriptionFlag || converted->NumEPriceLevelsFlag);

    const Exi_ISO_SalesTariffType* tariff = scc->defaultSalesTariff();
    ASSERT_NE(tariff, nullptr);
    EXPECT_EQ(tariff->SalesTariffID, 1);
    EXPECT_FALSE(tariff->IdFlag || tariff->SalesTariffDescriptionFlag);
    ASSERT_TRUE(tariff->NumEPriceLevelsFlag);
    EXPECT_EQ(tariff->NumEPriceLevels, 1);
    const Exi_ISO_SalesTariffEntryType* entry = tariff->SalesTariffEntry;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->NextSalesTariffEntryPtr, nullptr);
    EXPECT_FALSE(entry->EPriceLevelFlag);
    ASSERT_EQ(entry->TimeIntervalElementId, 98);
    const auto* interval = static_cast<const Exi_ISO_RelativeTimeIntervalType*>(entry->TimeInterval);
    EXPECT_EQ(interval->start, 0u);
    EXPECT_FALSE(interval->durationFlag);
    ASSERT_TRUE(entry->ConsumptionCostFlag);
    const Exi_ISO_ConsumptionCostType* cost = entry->ConsumptionCost;
    EXPECT_EQ(cost->NextConsumptionCostPtr, nullptr);
    EXPECT_EQ(cost->startValue->Value, 0);
    EXPECT_EQ(cost->startValue->Multiplier, 0);
    ASSERT_NE(cost->Cost, nullptr);
    EXPECT_EQ(cost->Cost->costKind, 0u); // relativePricePercentage
    EXPECT_EQ(cost->Cost->amount, 10u);
    EXPECT_FALSE(cost->Cost->amountMultiplierFlag);
    EXPECT_EQ(cost->Cost->NextCostPtr, nullptr);

    // A reservation takes the id and reserves its successor.
    EXPECT_TRUE(scc->reserveSessionId());
    EXPECT_EQ(scc->sessionId(), 5u);
    EXPECT_TRUE(holds("sessionID", quint64(7)));
}

TEST_F(Scc, ModemThatNeverComesUpEndsTheAttemptByExitThree)
{
    auto scc = make();
    ASSERT_TRUE(scc->init());
    stationtest::LogCapture log;
    // Every reset shows in the modem's journal and ends after 4 s with plchost restarted, but
    // the firmware never reports itself running.
    int resets = 0;
    int sleepsInReset = -1;
    clock.onSleep = [&](qint64, int) {
        if (log.count(QStringLiteral("[cPLCMonitor] Forcing reset of QCA device")) > resets) {
            ++resets;
            sleepsInReset = 0;
            scc->modemMonitor().CatchedNewPlchostTraceEntries(
                QStringLiteral("%1 eth1 00:B0:52:00:00:01 Write /lib/firmware/qca/QCA700x.nvm (1) (1a2b:3C4d)")
                    .arg(100 + resets));
        } else if (sleepsInReset >= 0 && ++sleepsInReset == 4) {
            sleepsInReset = -1;
            scc->modemMonitor().CatchedNewPlchostTraceEntries(
                QStringLiteral("%1 eth1 00:B0:52:00:00:01 plchost started").arg(resets));
        }
    };
    scc->run();

    EXPECT_EQ(scc->lastExit(), 3);
    EXPECT_EQ(log.count(QStringLiteral("[SCC] Waiting that the QCA becomes operational.")), 40);
    // The seconds left when each reset was asked.
    std::vector<int> resetsAt;
    int left = -1;
    for (const QString& line : log.lines()) {
        const int at = line.indexOf(QStringLiteral("operational. "));
        if (at >= 0)
            left = line.mid(at + 13).section(QLatin1Char(' '), 0, 0).toInt();
        if (line.contains(QStringLiteral("[SCC] QCA is taking too much time to be ready as usual")))
            resetsAt.push_back(left);
    }
    EXPECT_EQ(resetsAt, (std::vector<int>{30, 20, 10, 0}));
    EXPECT_EQ(count("error 6"), 1);
    EXPECT_EQ(count("error 32"), 1);
    EXPECT_EQ(count("event 26"), 1);
    EXPECT_EQ(count("ended 0"), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] Leaving run() [3]")));
    // Leaving, the attempt asks for one more reset with the host program restarted.
    const auto& root = stationtest::station().root;
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            return root.readFile(QStringLiteral("/usr/bin/plcmng.sh.calls")).count('\n') == 5 &&
                   root.readFile(QStringLiteral("/bin/systemctl.calls")) == "restart plc-post-up-eth1.service\n";
        },
        3000))
        << root.readFile(QStringLiteral("/usr/bin/plcmng.sh.calls")).constData();
}

// Exit 7 keeps the session but stops the sockets and the stepping: a hundred attempts leave
// no descriptor behind.
TEST_F(Scc, ErrorWhileWaitingForTheVehicleLeavesNoDescriptorsBehind)
{
    writeJournal(v2gtest::kModemUp);
    auto scc = make();
    ASSERT_TRUE(scc->init());
    // A paused session skips the new key, so the attempt reaches the vehicle wait at once.
    pauseStored(*scc);
    ASSERT_TRUE(scc->sessionPaused());
    stationtest::LogCapture log;
    int polls = 0;
    clock.onWait = [&] {
        if (++polls % 3 == 0)
            store.setChargeState(2);
    };
    int before = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        store.setChargeState(3);
        scc->run();
        ASSERT_EQ(scc->lastExit(), 7) << attempt;
        if (attempt == 0)
            before = openDescriptors();
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(log.count(QStringLiteral("[SCC] Charging state set to error state ==> Leaving run() [7]")), 100);
    EXPECT_FALSE(log.contains(QStringLiteral("[SCC] Reset Session Done")));
    EXPECT_EQ(count("ended 0"), 100);
    EXPECT_TRUE(scc->sessionPaused());
}

// The vehicle side of discovery and the V2GTP connection on pev0.
sockaddr_in6 address(const char* text, uint16_t port)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    inet_pton(AF_INET6, text, &a.sin6_addr);
    a.sin6_scope_id = if_nametoindex("pev0");
    return a;
}

bool readable(int fd, int ms = 5000)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

// The captured discovery request with the security byte; empty when the vectors lack it.
halvardtest::Bytes discoveryRequest(uint8_t security)
{
    halvardtest::Bytes request;
    for (const auto& f : halvardtest::vectors()["sdp_frames"])
        if (f["capture"] == "ISO-2_AC_DS5366" && f["kind"] == "SDP request")
            request = halvardtest::fromHex(f["v2gtp_hex"].get<std::string>());
    if (request.size() != 10)
        return {};
    request[8] = security;
    return request;
}

// Sends `count` discovery requests and reads no answer, as a vehicle that has given up; the
// number sent.
int abandonedRequests(uint8_t security, int count)
{
    const halvardtest::Bytes request = discoveryRequest(security);
    const int udp = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 group = address("ff02::1", 15118);
    int sent = 0;
    for (int i = 0; i < count && !request.empty(); ++i)
        sent += sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group),
                       sizeof(group)) == ssize_t(request.size());
    ::close(udp);
    return sent;
}

// Sends a discovery request with the security byte; the announced port, 0 when none came.
uint16_t discover(uint8_t security, uint8_t& offered)
{
    const halvardtest::Bytes request = discoveryRequest(security);
    if (request.empty())
        return 0;
    const int udp = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 group = address("ff02::1", 15118);
    uint16_t port = 0;
    for (int tries = 0; tries < 5 && port == 0; ++tries) {
        sendto(udp, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&group), sizeof(group));
        uint8_t answer[64];
        if (readable(udp, 1000) && recv(udp, answer, sizeof(answer), 0) == 28) {
            port = uint16_t(answer[24] << 8 | answer[25]);
            offered = answer[26];
        }
    }
    ::close(udp);
    return port;
}

// The retry after a failed TLS attempt offers no TLS, a second failure falls back to basic
// charging, and the counter returns to 0 so the next session offers TLS again.
TEST_F(Scc, FailedTlsConnectionFallsBackToTcpThenToBasicCharging)
{
    writeJournal(v2gtest::kModemUp);
    TransportTimeouts timeouts;
    timeouts.accept = std::chrono::milliseconds(300);
    auto scc = make(timeouts);
    ASSERT_TRUE(scc->init());
    pauseStored(*scc);
    stationtest::LogCapture log;
    clock.realCapMs = 2;
    std::atomic<uint8_t> offered{0xFF};
    std::atomic<int> announced{0};
    // The vehicle is matched once the attempt waits for it, then asks for TLS.
    clock.onWait = [&] {
        if (!log.contains(QStringLiteral("[SCC] SLAC finished"))) {
            const uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 0, 1};
            const uint8_t mac[6] = {2, 0, 0, 0, 0, 0xE5};
            scc->IndSlacStarted(runId, mac);
            scc->IndSlacFinished(runId, true);
        }
    };
    std::atomic<bool> stop{false};
    std::thread vehicle([&] {
        while (!stop) {
            if (!log.contains(QStringLiteral("[SCC] waiting for SECC Discovery message...")) ||
                log.contains(QStringLiteral("[SCC] Leaving run()")) || announced) {
                QThread::msleep(5);
                continue;
            }
            uint8_t security = 0xFF;
            if (discover(0x00, security)) {
                offered = security;
                announced = 1;
            }
        }
    });

    scc->run();
    EXPECT_EQ(scc->lastExit(), 10);
    EXPECT_EQ(offered, 0x00);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] fallback to V2G without TLS")));
    EXPECT_EQ(count("ended 0"), 0); // the retry timer ends this attempt
    EXPECT_EQ(count("event 0"), 1);
    EXPECT_EQ(scc->connectionAttemptsFailed(), 1);
    EXPECT_GT(scc->retryConnectionRemainingTime(), 0);
    ManualTimer* retry = nullptr;
    for (const auto& timer : ManualTimerFactory::installed().timers)
        if (timer && timer->objectName() == QStringLiteral("retryConnectionTimer") && timer->parent() == scc.get())
            retry = timer.data();
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->interval(), 4000);
    ASSERT_TRUE(retry->isActive());
    retry->fire();
    EXPECT_EQ(count("ended 0"), 1);
    EXPECT_EQ(scc->retryConnectionRemainingTime(), 0);

    // The retry: the same request is answered without TLS and fails again.
    log.clear();
    announced = 0;
    offered = 0xFF;
    scc->run();
    EXPECT_EQ(scc->lastExit(), 11);
    EXPECT_EQ(offered, 0x10);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] TLS mode is Off")));
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] fallback to BC due to V2G connection attempt limit")));
    EXPECT_TRUE(log.contains(QStringLiteral("default"), QtWarningMsg,
                             QStringLiteral("[SCC] resetSession fallbackToBC: true  setDTC: false")))
        << qPrintable(log.dump());
    EXPECT_GE(count("event 33"), 1);
    EXPECT_EQ(scc->connectionAttemptsFailed(), 0);

    // And the next session offers TLS again.
    log.clear();
    announced = 0;
    offered = 0xFF;
    scc->run();
    EXPECT_EQ(offered, 0x00);
    stop = true;
    vehicle.join();
}

// A root, a sub-CA and the SECC's leaf, EC P-256 keys made by the openssl tool in dir.
bool makeTestChain(const QString& dir)
{
    const std::string d = dir.toStdString();
    const std::string ec = "openssl ecparam -name prime256v1 -genkey -noout -out ";
    return shell("cd '" + d + "' && " + ec + "root.key && " + ec + "sub.key && " + ec +
                 "leaf.key"
                 " && openssl req -x509 -new -key root.key -subj '/CN=Test V2G Root' -days 2 -sha256"
                 " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
                 " -out root.pem"
                 " && printf 'basicConstraints=critical,CA:TRUE,pathlen:0\\nkeyUsage=critical,keyCertSign,cRLSign\\n'"
                 " > ca.ext"
                 " && printf 'basicConstraints=critical,CA:FALSE\\nkeyUsage=critical,digitalSignature,keyAgreement\\n'"
                 " > leaf.ext"
                 " && openssl req -new -key sub.key -subj '/CN=Test CPO Sub-CA' -out sub.csr"
                 " && openssl x509 -req -in sub.csr -CA root.pem -CAkey root.key -set_serial 2 -days 2 -sha256"
                 " -extfile ca.ext -out sub.pem 2>/dev/null"
                 " && openssl req -new -key leaf.key -subj '/CN=DEABCE1234567' -out leaf.csr"
                 " && openssl x509 -req -in leaf.csr -CA sub.pem -CAkey sub.key -set_serial 3 -days 2 -sha256"
                 " -extfile leaf.ext -out leaf.pem 2>/dev/null");
}

// The vehicle's end of the V2GTP connection, plain or TLS; every read is bounded by the
// socket's receive time-out.
class VehicleLink
{
public:
    ~VehicleLink()
    {
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        SSL_CTX_free(context);
        if (fd >= 0)
            ::close(fd);
    }

    // TLS when a trusted root is given: TLS 1.2 with the cipher suite of the protocol and the
    // station's chain checked against that root.
    bool connect(uint16_t port, const QString& trustedRoot)
    {
        fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const timeval bound{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        const sockaddr_in6 secc = address(kStationAddress, port);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&secc), sizeof secc) != 0)
            return false;
        if (trustedRoot.isEmpty())
            return true;
        context = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);
        SSL_CTX_set_cipher_list(context, "ECDHE-ECDSA-AES128-SHA256");
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        if (SSL_CTX_load_verify_locations(context, trustedRoot.toLocal8Bit().constData(), nullptr) != 1)
            return false;
        ssl = SSL_new(context);
        SSL_set_fd(ssl, fd);
        if (SSL_connect(ssl) != 1)
            return false;
        verified = SSL_get_verify_result(ssl) == X509_V_OK;
        if (X509* peer = SSL_get1_peer_certificate(ssl)) {
            char name[128] = {};
            X509_NAME_get_text_by_NID(X509_get_subject_name(peer), NID_commonName, name, sizeof name);
            peerName = name;
            X509_free(peer);
        }
        return true;
    }

    // Sends one request framed as V2GTP; the decoded answer, null when none came.
    nlohmann::json exchange(const halvardtest::Bytes& exi)
    {
        const halvardtest::Bytes message = halvardtest::frame(exi);
        if (exi.empty() || !transfer(const_cast<uint8_t*>(message.data()), message.size(), true))
            return {};
        halvardtest::Bytes response(8);
        if (!transfer(response.data(), 8, false))
            return {};
        const uint32_t length =
            uint32_t(response[4]) << 24 | uint32_t(response[5]) << 16 | uint32_t(response[6]) << 8 | response[7];
        if (length > 65536)
            return {};
        response.resize(8 + length);
        if (!transfer(response.data() + 8, length, false))
            return {};
        return halvardtest::decodeSent(response);
    }

    // Bytes as given, framed or not.
    bool send(const halvardtest::Bytes& bytes) { return transfer(const_cast<uint8_t*>(bytes.data()), bytes.size(), true); }

    // True when the station ends the connection (end of stream, alert or reset) within
    // `limitMs`; whatever it sends before is read and dropped.
    bool endedByStation(int limitMs)
    {
        QElapsedTimer waited;
        waited.start();
        uint8_t sink[4096];
        while (waited.elapsed() < limitMs) {
            errno = 0;
            const int n = ssl ? SSL_read(ssl, sink, int(sizeof sink)) : int(::read(fd, sink, sizeof sink));
            if (n > 0)
                continue;
            const bool timedOut = (errno == EAGAIN || errno == EWOULDBLOCK)
                                  && (!ssl || SSL_get_error(ssl, n) == SSL_ERROR_SYSCALL);
            if (!timedOut)
                return true;
            if (ssl)
                ERR_clear_error();
        }
        return false;
    }

    bool verified = false;
    std::string peerName;

private:
    bool transfer(uint8_t* data, size_t size, bool out)
    {
        for (size_t done = 0; done < size;) {
            const int n = ssl ? (out ? SSL_write(ssl, data + done, int(size - done))
                                     : SSL_read(ssl, data + done, int(size - done)))
                              : int(out ? ::write(fd, data + done, size - done) : ::read(fd, data + done, size - done));
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    int fd = -1;
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
};

// The daemon's tariff sheriff on a profile stack of its own with a transaction profile of
// 11040 W: charge parameters first Ongoing, then Finished with that PMax. Without the profile
// the stack gives no PMax.
struct TariffRig
{
    explicit TariffRig(iDatabase& store, bool withProfile = true) : sheriff(store)
    {
        stack.onPersistencyInitialized();
        sheriff.setProfileStack(&stack);
        ok = !withProfile;
        if (ok)
            return;
        bool parsed = false;
        libsmartcharge::ChargingProfile profile(
            QStringLiteral(R"({"chargingProfileKind":0,"chargingProfilePurpose":3,"id":7,"stackLevel":1,
                "chargingSchedule":[{"chargingRateUnit":0,"id":1,"startSchedule":"2026-03-10T11:59:00Z",
                "chargingSchedulePeriod":[{"limit":11040,"startPeriod":0}]}]})"),
            &parsed);
        ok = parsed && stack.addProfile(profile, libsmartcharge::ChargingLimitSourceEnum::CSO);
    }

    ::ManualClock clock;
    ::MemoryVault vault;
    ChargeProfileStack stack{clock, vault};
    cTariffSheriff sheriff;
    CTariffSheriffAdapter adapter{sheriff};
    bool ok = false;
};

constexpr int kB2 = 3;
constexpr int kC2 = 5;

// What the scripted vehicle sent and got.
struct Exchange
{
    std::string request;
    nlohmann::json answer;
    int evseAtAnswer; // the store's EVSE state when the answer arrived
};
struct VehicleRun
{
    std::vector<uint8_t> firstOffers; // the answers to the requests of `askFirst`
    uint8_t offered = 0xFF;
    uint16_t port = 0;
    bool connected = false;
    bool verified = false;
    std::string peerName;
    std::vector<Exchange> steps;

    std::vector<std::string> codes() const
    {
        std::vector<std::string> out;
        for (const Exchange& step : steps)
            out.push_back(step.request + " " + halvardtest::responseCode(step.answer));
        return out;
    }
    std::string value(size_t step, const char* key) const
    {
        if (step >= steps.size())
            return "<no step>";
        const nlohmann::json* found = halvardtest::findKey(steps[step].answer, key);
        return found ? (found->is_string() ? found->get<std::string>() : found->dump()) : std::string();
    }
};

const std::vector<std::string> kWholeSession = {
    "supportedAppProtocolReq OK_SuccessfulNegotiation", "SessionSetupReq OK_NewSessionEstablished",
    "ServiceDiscoveryReq OK",          "PaymentServiceSelectionReq OK",
    "AuthorizationReq OK",             "ChargeParameterDiscoveryReq OK",
    "ChargeParameterDiscoveryReq OK",  "PowerDeliveryReq OK",
    "ChargingStatusReq OK",            "ChargingStatusReq OK",
    "ChargingStatusReq OK",            "PowerDeliveryReq OK",
    "SessionStopReq OK"};

std::string idText(quint64 id)
{
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llX", static_cast<unsigned long long>(id));
    return hex;
}

class ScriptedVehicle : public Scc
{
protected:
    // One attempt of the application with a vehicle running the captured session over its
    // sockets: SLAC matched as soon as the attempt waits, discovery with the security byte,
    // TLS checked against the trusted root when one is given; SessionSetup with the id to
    // resume (0: a new session), three ChargingStatus, SessionStop Terminate or Pause. The
    // contactors follow power delivery one wait step later.
    VehicleRun attempt(SCC& scc, stationtest::LogCapture& log, uint8_t security, const QString& trustedRoot,
                       std::uint64_t resumeId, bool pause)
    {
        return attemptWith(scc, log, security, trustedRoot,
                           [&](VehicleLink& link, VehicleRun& run) { wholeSession(link, run, resumeId, pause); });
    }

    // The captured session on a connected link: SessionSetup with the id to resume (0: a new
    // session), three ChargingStatus, SessionStop Terminate or Pause.
    void wholeSession(VehicleLink& link, VehicleRun& run, std::uint64_t resumeId, bool pause)
    {
        {
            std::uint64_t sid = resumeId;
            auto send = [&](const std::string& message, int occurrence = 1,
                            const std::function<void(nlohmann::json&)>& edit = {}) {
                const halvardtest::Bytes request = v2gtest::capturedRequest(message, sid, occurrence, edit);
                if (aroundRequest)
                    aroundRequest(message, true);
                nlohmann::json answer = link.exchange(request);
                if (aroundRequest)
                    aroundRequest(message, false);
                run.steps.push_back({message, answer, store.getICanEVSEState()});
                return !answer.is_null();
            };
            if (!send("supportedAppProtocolReq") || !send("SessionSetupReq"))
                return;
            const nlohmann::json* id = halvardtest::findKey(run.steps.back().answer, "SessionID");
            if (!id || !id->is_string())
                return;
            sid = std::stoull(id->get<std::string>(), nullptr, 16);
            bool ok = send("ServiceDiscoveryReq") && send("PaymentServiceSelectionReq") && send("AuthorizationReq") &&
                      send("ChargeParameterDiscoveryReq") && send("ChargeParameterDiscoveryReq") &&
                      send("PowerDeliveryReq");
            for (int i = 0; ok && i < 3; ++i)
                ok = send("ChargingStatusReq");
            evseTarget = kB2;
            ok = ok && send("PowerDeliveryReq", 2) && send("SessionStopReq", 1, [pause](nlohmann::json& request) {
                     if (pause)
                         *const_cast<nlohmann::json*>(halvardtest::findKey(request, "ChargingSession")) = 1;
                 });
        }
    }

    // One attempt as above whose vehicle, once connected (and through TLS when a root is
    // given), follows the script instead of the captured session.
    VehicleRun attemptWith(SCC& scc, stationtest::LogCapture& log, uint8_t security, const QString& trustedRoot,
                           const std::function<void(VehicleLink&, VehicleRun&)>& script)
    {
        clock.realCapMs = 2;
        std::atomic<bool> matched{false};
        evseTarget = kC2;
        clock.onWait = [&] {
            if (!matched.exchange(true)) {
                if (beforeMatch)
                    beforeMatch();
                const uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 0, 2};
                const uint8_t mac[6] = {2, 0, 0, 0, 0, 0xE5};
                scc.IndSlacStarted(runId, mac);
                scc.IndSlacFinished(runId, true);
            }
        };
        clock.onSleep = [&](qint64, int ms) {
            if (ms == 50)
                store.setICanEVSEState(evseTarget);
        };
        VehicleRun run;
        // Requests are kept from here on; what came before belongs to no vehicle of this attempt.
        const QString reading = QStringLiteral("[SDPConnection]: Entering SDP thread");
        const int discoveries = log.count(reading);
        std::thread vehicle([&] {
            if (!stationtest::waitFor([&] { return log.count(reading) > discoveries; }, 10000))
                return;
            for (const uint8_t asked : askFirst) {
                uint8_t offered = 0xFF;
                discover(asked, offered);
                run.firstOffers.push_back(offered);
            }
            const uint16_t port = discover(security, run.offered);
            run.port = port;
            VehicleLink link;
            run.connected = port != 0 && link.connect(port, trustedRoot);
            run.verified = link.verified;
            run.peerName = link.peerName;
            if (run.connected)
                script(link, run);
        });
        scc.run();
        vehicle.join();
        clock.onSleep = nullptr;
        clock.onWait = nullptr;
        return run;
    }

    // The test chain made in the scratch root, offered by the station from now on; the root
    // the vehicle trusts, empty when the chain could not be made.
    static QString offerTestChain(const stationtest::ScratchRoot& scratch)
    {
        if (!makeTestChain(scratch.path()))
            return {};
        TestStorage::chainDir = scratch.path();
        return scratch.path() + QStringLiteral("/root.pem");
    }

    // The application with the real tariff sheriff, offering the test chain over TLS; null when
    // the chain, the sheriff's profile or the start failed. `root`: what the vehicle trusts.
    std::unique_ptr<SCC> tlsStation(const stationtest::ScratchRoot& scratch, TariffRig& tariff, QString& root,
                                    TransportTimeouts timeouts = {})
    {
        root = offerTestChain(scratch);
        if (root.isEmpty() || !tariff.ok)
            return nullptr;
        auto scc = make(timeouts, nullptr, &tariff.adapter);
        return scc->init() ? std::move(scc) : nullptr;
    }

    // The EVSE state the contactors take at the next wait step.
    std::atomic<int> evseTarget{kC2};
    // Called on the attempt's thread right before the vehicle matches.
    std::function<void()> beforeMatch;
    // Security bytes the vehicle asks for, each answered, before its own request.
    std::vector<uint8_t> askFirst;
    // Called by the captured session right before (true) and after (false) each request.
    std::function<void(const std::string& request, bool before)> aroundRequest;

    int errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return int(std::count_if(seen.begin(), seen.end(), [](const std::string& e) { return e.rfind("error", 0) == 0; }));
    }
    void forget()
    {
        std::lock_guard<std::mutex> lock(mutex);
        seen.clear();
    }
    void SetUp() override
    {
        Scc::SetUp();
        writeJournal(v2gtest::kModemUp);
        // A three-phase supply, the contactors open, the vehicle authorized.
        store.setIcanPhaseDetectedL2(true);
        store.setIcanPhaseDetectedL3(true);
        store.setICanEVSEState(kB2);
        store.setChargingAllowed(true);
    }
};

// The captured AC session with external identification driven by a scripted vehicle over the
// application's own sockets, once on TCP and once on TLS with a chain made for the test: the
// answers are checked field by field, the charge parameters come from the real tariff
// sheriff on a transaction profile, and power delivery answers only once the store shows C2.
TEST_F(ScriptedVehicle, RunsTheWholeSessionOverTcpAndTls)
{
    stationtest::ScratchRoot scratch(false);
    ASSERT_TRUE(makeTestChain(scratch.path()));
    TariffRig tariff(store);
    ASSERT_TRUE(tariff.ok);

    struct Case
    {
        const char* name;
        uint8_t security;
        quint64 storedId;
    };
    for (const Case& c : {Case{"tcp", 0x10, 40}, Case{"tls", 0x00, 90}}) {
        SCOPED_TRACE(c.name);
        const bool tls = c.security == 0x00;
        TestStorage::chainDir = tls ? scratch.path() : QString();
        ASSERT_TRUE(client->storeValue(QStringLiteral("sessionID"), c.storedId, true, true,
                                       PersClient::SurviveFlagUnchanged));
        store.setICanEVSEState(kB2);
        // Brand and model as posted to the value-added services; none for the TLS run, whose
        // external identification brings no contract leaf to take them from.
        cILFEVModel vas;
        vas.setEVBrand(tls ? QString() : QStringLiteral("Zeta"));
        vas.setEVModel(tls ? QString() : QStringLiteral("Q1"));
        store.setEVModel(vas);
        forget();
        auto scc = make({}, nullptr, &tariff.adapter);
        ASSERT_TRUE(scc->init());
        pauseStored(*scc);
        stationtest::LogCapture log;
        const VehicleRun run =
            attempt(*scc, log, c.security, tls ? scratch.path() + QStringLiteral("/root.pem") : QString(), 0, false);
        const QJsonObject car = store.getConnectedCarDetails();
        EXPECT_EQ(car.value(QStringLiteral("brand")).toString(), tls ? QString() : QStringLiteral("Zeta"));
        EXPECT_EQ(car.value(QStringLiteral("model")).toString(), tls ? QString() : QStringLiteral("Q1"));
        EXPECT_EQ(log.contains(QStringLiteral("[SCC] Using brand delivered via VAS: Zeta")), !tls);
        EXPECT_EQ(log.contains(QStringLiteral("[SCC] Using model delivered via VAS: Q1")), !tls);
        EXPECT_EQ(log.contains(QStringLiteral("[SCC] No brand delivered via VAS - using brand from certificate:")), tls);
        EXPECT_EQ(log.contains(QStringLiteral("[SCC] No model delivered via VAS - using model from certificate:")), tls);

        EXPECT_EQ(run.offered, c.security);
        ASSERT_TRUE(run.connected) << log.lines().join('\n').toStdString();
        if (tls) {
            EXPECT_TRUE(run.verified);
            EXPECT_EQ(run.peerName, "DEABCE1234567");
        }
        EXPECT_EQ(scc->tlsUsed(), tls);
        ASSERT_EQ(run.codes(), kWholeSession) << log.lines().join('\n').toStdString();

        // The new session takes the stored id and reserves its successor by storing the one
        // after; the pause is over.
        const std::string hex = idText(c.storedId);
        EXPECT_EQ(run.value(1, "SessionID"), hex);
        EXPECT_TRUE(holds("sessionID", c.storedId + 2));
        EXPECT_TRUE(holds("isSessionPaused", 0));
        // Every later answer carries the session's id.
        for (size_t i = 2; i < run.steps.size(); ++i)
            EXPECT_EQ(run.value(i, "SessionID"), hex) << run.steps[i].request;
        EXPECT_EQ(run.value(2, "EnergyTransferMode"), "[1]") << run.steps[2].answer;
        // Without TLS no contract payment is offered.
        EXPECT_EQ(run.value(2, "PaymentOption"), tls ? "[0,1]" : "[1]") << run.steps[2].answer;
        EXPECT_EQ(run.value(4, "EVSEProcessing"), "0") << run.steps[4].answer;
        // Charge parameters: the sheriff is asked first, then the PMax schedule on tuple 1.
        EXPECT_EQ(run.value(5, "EVSEProcessing"), "1") << run.steps[5].answer;
        EXPECT_EQ(run.value(6, "EVSEProcessing"), "0") << run.steps[6].answer;
        EXPECT_EQ(run.value(6, "SAScheduleTupleID"), "1") << run.steps[6].answer;
        EXPECT_NE(run.value(6, "PMax").find("11040"), std::string::npos) << run.steps[6].answer;
        EXPECT_EQ(tariff.sheriff.getPMax(), 11040u);
        // The start is answered only with the contactors closed.
        EXPECT_EQ(run.steps[7].evseAtAnswer, kC2);
        for (size_t i = 8; i < 11; ++i) {
            EXPECT_EQ(run.value(i, "SAScheduleTupleID"), "1") << run.steps[i].answer;
            EXPECT_EQ(run.value(i, "EVSENotification"), "0") << run.steps[i].answer;
            // Set false; with external identification the stack leaves it out altogether.
            EXPECT_EQ(run.value(i, "ReceiptRequired"), "") << run.steps[i].answer;
        }
        EXPECT_EQ(run.steps[11].evseAtAnswer, kB2);

        EXPECT_EQ(count("event 39"), 1); // evPowerDeliveryStart
        EXPECT_EQ(count("event 28"), 1); // evSessionClose
        EXPECT_EQ(errors(), 0);
        EXPECT_TRUE(log.contains(QStringLiteral("[SCC] V2G Protocol finished. Wait some time until socket is closed.")));
        EXPECT_EQ(scc->lastExit(), 12);
    }
    TestStorage::chainDir.clear();
}

// Without a PMax from the profile stack the charge parameters take it from the current-limit
// consolidation's output on the three phases: the HMI setting, or the hardware limit below it.
TEST_F(ScriptedVehicle, PMaxWithoutProfilesFollowsTheConsolidatedOutput)
{
    TariffRig tariff(store, false);
    ASSERT_TRUE(tariff.ok);
    PhaseSwitch::cAutomaticPhaseSwitch phaseSwitch(store, nullptr);
    MaxCurrentSheriff sheriff(store, phaseSwitch);
    sheriff.init();
    store.setIcanPhaseDetectedL1(true);
    store.setGridSettingsChargingAllowed(true);
    store.setSysHwCurrLimit(32.0);

    struct Case
    {
        int hmi;
        const char* pMax;
    };
    for (const Case& c : {Case{16, "11040"}, Case{10, "6900"}, Case{40, "22080"}}) {
        SCOPED_TRACE(c.pMax);
        store.setHMICurrentLimit(c.hmi);
        sheriff.evaluate();
        store.setICanEVSEState(kB2);
        forget();
        auto scc = make({}, nullptr, &tariff.adapter, std::chrono::milliseconds(5), &sheriff);
        ASSERT_TRUE(scc->init());
        pauseStored(*scc);
        stationtest::LogCapture log;
        const VehicleRun run = attempt(*scc, log, 0x10, QString(), 0, false);
        ASSERT_TRUE(run.connected) << log.lines().join('\n').toStdString();
        ASSERT_EQ(run.codes(), kWholeSession) << log.lines().join('\n').toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("[SCC] getLocalChargingProfileLimit failed")));
        EXPECT_NE(run.value(6, "PMax").find(c.pMax), std::string::npos) << run.steps[6].answer;
        EXPECT_EQ(tariff.sheriff.getPMax(), unsigned(std::stoul(c.pMax)));
    }
}

// The brand's EVSE-ID template shapes the id the vehicle reads in SessionSetupRes: every "%1"
// stands for the KORAM identification and every "%2" for the PE identifier.
TEST_F(ScriptedVehicle, SessionSetupCarriesTheEvseIdOfTheBrandsTemplate)
{
    const auto& root = stationtest::station().root;
    const QString featureList = QStringLiteral("/media/persistence/config/branding/featurelist.json");
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/config/branding")));
    ASSERT_TRUE(root.writeFile(featureList, R"([{"feature":"V2G_EVSE_ID_Format","enabled":true,"value":"%1*%2*%1"}])"));
    delete cBranding::instance().data();
    TariffRig tariff(store);
    ASSERT_TRUE(tariff.ok);
    store.setICanEVSEState(kB2);
    forget();
    auto scc = make({}, nullptr, &tariff.adapter);
    ASSERT_TRUE(scc->init());
    pauseStored(*scc);
    stationtest::LogCapture log;
    const VehicleRun run = attempt(*scc, log, 0x10, QString(), 0, false);
    QFile::remove(root.file(featureList));
    delete cBranding::instance().data();
    ASSERT_TRUE(run.connected) << log.lines().join('\n').toStdString();
    ASSERT_EQ(run.codes(), kWholeSession) << log.lines().join('\n').toStdString();
    EXPECT_EQ(run.value(1, "EVSEID"), "KORAM01*DEABCE1234567*KORAM01") << run.steps[1].answer;
}

// A vehicle that has finished TLS sends a malformed V2GTP frame: the attempt ends with the
// station closing the connection within the session's socket time-out, and the next vehicles,
// over TLS and over TCP, run the whole session.
TEST_F(ScriptedVehicle, MalformedFramesAfterTlsEndTheAttemptAndTheNextVehicleIsServed)
{
    stationtest::ScratchRoot scratch(false);
    TariffRig tariff(store);
    QString root;
    TransportTimeouts timeouts;
    timeouts.socket = std::chrono::milliseconds(1500);
    auto scc = tlsStation(scratch, tariff, root, timeouts);
    ASSERT_TRUE(scc);

    using halvardtest::Bytes;
    const auto header = [](uint8_t version, uint8_t inverse, uint16_t type, uint32_t length) {
        return Bytes{version, inverse, uint8_t(type >> 8), uint8_t(type), uint8_t(length >> 24), uint8_t(length >> 16),
                     uint8_t(length >> 8), uint8_t(length)};
    };
    const auto join = [](Bytes a, const Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Bytes appProtocol = halvardtest::frame(v2gtest::capturedRequest("supportedAppProtocolReq", 0, 1, {}));
    const Bytes appProtocolExi(appProtocol.begin() + 8, appProtocol.end());
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"version 2", join(header(0x02, 0xFD, 0x8001, uint32_t(appProtocolExi.size())), appProtocolExi)},
        {"inverse not the version's", join(header(0x01, 0xFF, 0x8001, uint32_t(appProtocolExi.size())), appProtocolExi)},
        {"discovery request on the stream", join(header(0x01, 0xFE, 0x9000, 2), Bytes{0x10, 0x00})},
        {"unknown payload type", join(header(0x01, 0xFE, 0x1234, 4), Bytes{1, 2, 3, 4})},
        {"length beyond every buffer", join(header(0x01, 0xFE, 0x8001, 0xFFFFFFF0u), Bytes(64, 0x80))},
        {"length one past the receive buffer", join(header(0x01, 0xFE, 0x8001, 15353), Bytes(64, 0x80))},
        {"garbage longer than one read", join(header(0x01, 0xFE, 0x8001, 5121), Bytes(5121, 0x80))},
        {"zero length", header(0x01, 0xFE, 0x8001, 0)},
        {"garbage EXI", join(header(0x01, 0xFE, 0x8001, 32), Bytes(32, 0xFF))},
        {"truncated header", Bytes{0x01, 0xFE, 0x80}},
        {"truncated payload", join(header(0x01, 0xFE, 0x8001, uint32_t(appProtocolExi.size())),
                                   Bytes(appProtocolExi.begin(), appProtocolExi.begin() + 4))},
        {"a valid header, then nothing", header(0x01, 0xFE, 0x8001, uint32_t(appProtocolExi.size()))},
        {"garbage EXI after a valid exchange", {}},
    };
    stationtest::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        pauseStored(*scc);
        bool sent = false;
        bool ended = false;
        QElapsedTimer took;
        took.start();
        const VehicleRun run = attemptWith(*scc, log, 0x00, root, [&](VehicleLink& link, VehicleRun&) {
            if (c.bytes.empty() && link.exchange(v2gtest::capturedRequest("supportedAppProtocolReq", 0, 1, {})).is_null())
                return;
            sent = link.send(c.bytes.empty() ? join(header(0x01, 0xFE, 0x8001, 40), Bytes(40, 0xFF)) : c.bytes);
            ended = link.endedByStation(10000);
        });
        EXPECT_TRUE(run.connected && run.verified) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(sent) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(ended) << "the station kept the connection";
        EXPECT_LT(took.elapsed(), 15000);
        // The attempt is over: the retry timer or the attempt's end starts the next one.
        for (const auto& timer : ManualTimerFactory::installed().timers)
            if (timer && timer->objectName() == QStringLiteral("retryConnectionTimer") && timer->parent() == scc.get()
                && timer->isActive())
                timer->fire();
    }

    // The next vehicles: the whole session over TLS, then over TCP.
    for (const uint8_t security : {uint8_t(0x00), uint8_t(0x10)}) {
        SCOPED_TRACE(security == 0x00 ? "next over tls" : "next over tcp");
        store.setICanEVSEState(kB2);
        pauseStored(*scc);
        const VehicleRun next = attempt(*scc, log, security, security == 0x00 ? root : QString(), 0, false);
        ASSERT_TRUE(next.connected) << log.lines().join('\n').toStdString();
        EXPECT_EQ(next.offered, security);
        EXPECT_EQ(next.codes(), kWholeSession) << log.lines().join('\n').toStdString();
    }
    TestStorage::chainDir.clear();
}

// Discovery requests that reached the socket before the vehicle matched, from an earlier
// vehicle that gave up, are dropped unanswered and decide nothing; every request of the
// vehicle gets the transport it asks for, also when it asks again for the other one. Each
// vehicle runs the whole session over the transport it was offered last.
TEST_F(ScriptedVehicle, EveryDiscoveryRequestIsAnsweredWithTheTransportItAsksFor)
{
    stationtest::ScratchRoot scratch(false);
    TariffRig tariff(store);
    QString root;
    auto scc = tlsStation(scratch, tariff, root);
    ASSERT_TRUE(scc);

    constexpr uint8_t kNone = 0xFF;
    struct Case
    {
        const char* name;
        uint8_t abandoned; // the earlier vehicle's security byte, kNone: no earlier vehicle
        std::vector<uint8_t> askedFirst;
        uint8_t security;
    };
    const std::vector<Case> cases{
        {"tls after an earlier vehicle's 50 tcp requests", 0x10, {}, 0x00},
        {"tcp after an earlier vehicle's 50 tls requests", 0x00, {}, 0x10},
        {"tls after its own tcp request", kNone, {0x10}, 0x00},
        {"tcp after its own tls request", kNone, {0x00}, 0x10},
        {"tls, tcp, then tls again", kNone, {0x00, 0x10}, 0x00},
    };
    stationtest::LogCapture log;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool tls = c.security == 0x00;
        store.setICanEVSEState(kB2);
        pauseStored(*scc);
        log.clear();
        int abandoned = 0;
        beforeMatch = [&] {
            if (c.abandoned != kNone)
                abandoned = abandonedRequests(c.abandoned, 50);
        };
        askFirst = c.askedFirst;
        const VehicleRun run = attempt(*scc, log, c.security, tls ? root : QString(), 0, false);

        EXPECT_EQ(run.firstOffers, c.askedFirst);
        EXPECT_EQ(run.offered, c.security);
        ASSERT_TRUE(run.connected) << log.lines().join('\n').toStdString();
        EXPECT_EQ(run.verified, tls);
        EXPECT_EQ(scc->tlsUsed(), tls);
        EXPECT_EQ(run.codes(), kWholeSession) << log.lines().join('\n').toStdString();
        // Without TLS no contract payment is offered.
        EXPECT_EQ(run.value(2, "PaymentOption"), tls ? "[0,1]" : "[1]") << run.steps[2].answer;
        if (c.abandoned != kNone) {
            ASSERT_EQ(abandoned, 50);
            EXPECT_TRUE(log.contains(
                QStringLiteral("[SDPConnection] 50 discovery requests sent before the vehicle was matched dropped")));
            // None of them reached the stack.
            EXPECT_EQ(log.count(QStringLiteral("[SCC] IndSECCDiscovery, security: %1").arg(c.abandoned)), 0)
                << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(scc->lastExit(), 12);
    }
    beforeMatch = nullptr;
    askFirst.clear();
    TestStorage::chainDir.clear();
}

// The listener's bound, over TCP and over TLS: while a vehicle is served, thousands of clients
// that leave mid-header and hundreds that stall are refused at once (one vehicle per session,
// with a log line when the limit is reached), the process holds no more memory after them,
// the served vehicle's session runs to its end and the next vehicle is served.
TEST_F(ScriptedVehicle, ClientsBeyondTheServedVehicleAreRefusedAndHoldNothing)
{
    stationtest::ScratchRoot scratch(false);
    TariffRig tariff(store);
    QString root;
    auto scc = tlsStation(scratch, tariff, root);
    ASSERT_TRUE(scc);

    const QString kLimitReached = QStringLiteral(
        "[V2GTPConnection] Connection limit of 1 reached: further V2G clients are refused until the next session");
    stationtest::LogCapture log;
    for (const uint8_t security : {uint8_t(0x10), uint8_t(0x00)}) {
        const bool tls = security == 0x00;
        SCOPED_TRACE(tls ? "tls" : "tcp");
        stationtest::SoakPlan plan;
        plan.ipv6Address = kStationAddress;
        plan.ipv6Interface = "pev0";
        plan.partial = std::string("\x01\xFE\x80\x01\x00\x00", 6);
        plan.halfOpen = 3000;
        plan.slow = 300;
        plan.completeRequests = 0;
        plan.slowDropWithinMs = 5000;
        long before = 0;
        long after = 0;
        stationtest::SoakResult result;
        const auto soakWhileServed = [&](const stationtest::SoakPlan& soak, bool measure) {
            store.setICanEVSEState(kB2);
            pauseStored(*scc);
            log.clear();
            return attemptWith(*scc, log, security, tls ? root : QString(), [&](VehicleLink& link, VehicleRun& run) {
                // Over TCP the vehicle's connection is made before the station has taken it.
                if (!stationtest::waitFor([&] { return log.contains(kLimitReached); }, 5000))
                    return;
                stationtest::SoakPlan bound = soak;
                bound.port = run.port;
                if (measure)
                    before = stationtest::residentKiB(getpid());
                result = stationtest::soakListener(bound);
                if (measure)
                    after = stationtest::residentKiB(getpid());
                wholeSession(link, run, 0, false);
            });
        };
        // A warm-up first: what the first session allocates for good is not what clients hold.
        soakWhileServed(stationtest::warmUpOf(plan, 50), false);
        const VehicleRun served = soakWhileServed(plan, true);
        ASSERT_TRUE(served.connected) << log.lines().join('\n').toStdString();
        EXPECT_EQ(served.codes(), kWholeSession) << log.lines().join('\n').toStdString();
        EXPECT_EQ(result.halfOpenSent, 0) << "clients let in beside the served vehicle";
        EXPECT_EQ(result.slowHeld, 0);
        EXPECT_EQ(log.count(kLimitReached), 1);
        stationtest::expectResidentGrowthBelow(before, after, 1024);

        // The next vehicle.
        store.setICanEVSEState(kB2);
        pauseStored(*scc);
        const VehicleRun next = attempt(*scc, log, security, tls ? root : QString(), 0, false);
        ASSERT_TRUE(next.connected) << log.lines().join('\n').toStdString();
        EXPECT_EQ(next.codes(), kWholeSession) << log.lines().join('\n').toStdString();
    }
    TestStorage::chainDir.clear();
}

// A session paused by the vehicle survives the attempt's end: the next attempt resumes it by
// its id, authorized without waiting although the permission is withdrawn meanwhile.
TEST_F(ScriptedVehicle, PausedSessionIsResumedByTheNextAttempt)
{
    TariffRig tariff(store);
    ASSERT_TRUE(tariff.ok);
    ASSERT_TRUE(client->storeValue(QStringLiteral("sessionID"), quint64(300), true, true,
                                   PersClient::SurviveFlagUnchanged));
    auto scc = make({}, nullptr, &tariff.adapter);
    ASSERT_TRUE(scc->init());
    pauseStored(*scc);
    stationtest::LogCapture log;
    const VehicleRun first = attempt(*scc, log, 0x10, QString(), 0, true);
    ASSERT_TRUE(first.connected);
    ASSERT_EQ(first.codes(), kWholeSession) << log.lines().join('\n').toStdString();
    EXPECT_EQ(count("event 43"), 1); // evSessionPause
    EXPECT_EQ(count("event 28"), 0);
    EXPECT_TRUE(scc->sessionPaused());
    EXPECT_TRUE(holds("isSessionPaused", 1));

    forget();
    store.setChargingAllowed(false);
    store.setICanEVSEState(kB2);
    const VehicleRun second = attempt(*scc, log, 0x10, QString(), 300, false);
    ASSERT_TRUE(second.connected);
    std::vector<std::string> resumed = kWholeSession;
    resumed[1] = "SessionSetupReq OK_OldSessionJoined";
    ASSERT_EQ(second.codes(), resumed) << log.lines().join('\n').toStdString();
    EXPECT_EQ(second.value(1, "SessionID"), idText(300));
    EXPECT_EQ(second.value(4, "EVSEProcessing"), "0") << second.steps[4].answer;
    EXPECT_TRUE(holds("sessionID", quint64(302)));
    EXPECT_TRUE(holds("isSessionPaused", 0));
    EXPECT_FALSE(scc->sessionPaused());
    EXPECT_EQ(count("event 28"), 1);
    EXPECT_EQ(errors(), 0);
}

// The persistency daemon stuck as in a slow commit: its process stopped until released, and at
// most for `cap`.
class ServiceStall
{
public:
    ServiceStall(pid_t pid, std::chrono::milliseconds cap) : m_pid(pid)
    {
        stationtest::signalChild(m_pid, SIGSTOP);
        m_resumer = std::thread([this, cap] {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_capped = !m_changed.wait_for(lock, cap, [this] { return m_released; });
            stationtest::signalChild(m_pid, SIGCONT);
        });
    }
    ~ServiceStall() { release(); }
    // Lets the daemon run again; true when it was still stopped (the cap had not passed).
    bool release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
        if (m_resumer.joinable())
            m_resumer.join();
        return !m_capped;
    }

private:
    const pid_t m_pid;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_capped = false;
    std::thread m_resumer;
};

// The fault of a loaded run: the persistency daemon stalls as in a slow commit, once from the
// SessionSetupReq to the PowerDeliveryReq that starts charging and once from the first
// ChargingStatusReq to the SessionStopReq. Every answer leaves within a small bound while the
// daemon is still stopped, and once it runs again the writes are there in order: the reserved
// id, the pause cleared by the setup and set by the stop; a restart then takes a new id.
TEST_F(ScriptedVehicle, AnswersLeaveWhileThePersistencyDaemonStalls)
{
    TariffRig tariff(store);
    ASSERT_TRUE(tariff.ok);
    ASSERT_TRUE(client->storeValue(QStringLiteral("sessionID"), quint64(700), true, true,
                                   PersClient::SurviveFlagUnchanged));
    auto scc = make({}, nullptr, &tariff.adapter);
    ASSERT_TRUE(scc->init());
    pauseStored(*scc);

    // Steps of the captured session (kWholeSession) that open and close a stall.
    const std::map<size_t, size_t> stalls = {{1, 7}, {8, 12}};
    size_t step = 0;
    std::vector<qint64> answerMs;
    std::vector<bool> stoppedThroughout;
    std::unique_ptr<ServiceStall> stall;
    QElapsedTimer took;
    aroundRequest = [&](const std::string&, bool before) {
        if (before) {
            if (stalls.count(step))
                stall = std::make_unique<ServiceStall>(vault->pid(), std::chrono::milliseconds(3000));
            took.start();
            return;
        }
        answerMs.push_back(took.elapsed());
        for (const auto& window : stalls)
            if (window.second == step && stall) {
                stoppedThroughout.push_back(stall->release());
                stall.reset();
            }
        ++step;
    };
    stationtest::LogCapture log;
    const VehicleRun run = attempt(*scc, log, 0x10, QString(), 0, true);
    aroundRequest = nullptr;
    ASSERT_EQ(run.codes(), kWholeSession) << log.lines().join('\n').toStdString();
    ASSERT_EQ(answerMs.size(), kWholeSession.size());
    for (size_t i = 1; i < answerMs.size(); ++i)
        EXPECT_LT(answerMs[i], 1000) << kWholeSession[i];
    EXPECT_EQ(stoppedThroughout, std::vector<bool>({true, true}))
        << "an answer came only after the persistency daemon ran again";
    EXPECT_EQ(run.value(1, "SessionID"), idText(700));
    EXPECT_EQ(count("event 43"), 1); // evSessionPause

    EXPECT_TRUE(holds("sessionID", quint64(702)));
    EXPECT_TRUE(holds("isSessionPaused", 1));
    EXPECT_FALSE(log.contains(QStringLiteral("[SCC] Could not store")));
    EXPECT_FALSE(log.contains(QStringLiteral("handed out before its reservation")));

    // A restart takes the stored value, never the id handed out before.
    scc.reset();
    auto restarted = make({}, nullptr, &tariff.adapter);
    ASSERT_TRUE(restarted->init());
    EXPECT_EQ(restarted->sessionId(), 702u);
    EXPECT_TRUE(holds("sessionID", quint64(703)));
}

// Debian's vehicle emulator on pev0: its template without the settle time, plugged in and out.
class PevVehicle
{
public:
    explicit PevVehicle(const std::string& extraSed = std::string())
    {
        m_ini = (m_scratch.path() + "/pev.ini").toStdString();
        m_out = (m_scratch.path() + "/pev.out").toStdString();
        ready = stationtest::waitExit(stationtest::spawn({"pev", "-c"}, m_ini), 5000) == 0 &&
                shell("sed -i -e 's/^settle time = .*/settle time = 0/' " + extraSed + " " + m_ini);
    }
    ~PevVehicle() { unplug(); }
    void plugIn() { m_pid = stationtest::spawn({"pev", "-i", "pev0", "-p", m_ini, "-v"}, m_out); }
    void unplug()
    {
        if (m_pid > 0)
            stationtest::stop(m_pid, SIGTERM, 2000);
        m_pid = -1;
    }
    std::string output() const
    {
        QFile out(QString::fromStdString(m_out));
        out.open(QIODevice::ReadOnly);
        return out.readAll().toStdString();
    }
    bool ready = false;

private:
    stationtest::ScratchRoot m_scratch{false};
    std::string m_ini, m_out;
    pid_t m_pid = -1;
};

// The "SECC" thread running attempt after attempt as the daemon runs them; stop() ends it as the
// daemon does, the running attempt leaving at its next wait.
class AttemptLoop
{
public:
    explicit AttemptLoop(SCC& scc) : m_scc(scc)
    {
        m_thread.setObjectName(QStringLiteral("SECC"));
        scc.moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::started, &scc, &SCC::run, Qt::QueuedConnection);
        m_again = QObject::connect(&scc, &SCC::signalChargingEnded, &scc, &SCC::run,
                                   Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        m_thread.start();
    }
    ~AttemptLoop() { stop(); }
    // False when the thread still ran after `waitMs`.
    bool stop(unsigned long waitMs = 15000)
    {
        QObject::disconnect(m_again);
        if (m_thread.isFinished())
            return true;
        m_scc.stop();
        m_thread.requestInterruption();
        m_thread.quit();
        return m_thread.wait(waitMs);
    }

private:
    SCC& m_scc;
    QThread m_thread;
    QMetaObject::Connection m_again;
};

// The station's application object with the modem simulator up on the bridge, its log captured.
class SccOnTheBridge : public Scc
{
protected:
    std::unique_ptr<SCC> startStation(int realCapMs, std::chrono::milliseconds socketPoll = std::chrono::milliseconds(5))
    {
        writeJournal(v2gtest::kModemUp);
        if (!modem.Start())
            return nullptr;
        clock.realCapMs = realCapMs;
        auto scc = make({}, nullptr, nullptr, socketPoll);
        return scc->init() ? std::move(scc) : nullptr;
    }
    plcmodem::CPlcModem modem{"plc0", v2gtest::modemOptions()};
    stationtest::LogCapture log;
};

// The whole road over the bridge: the modem simulator takes the key, the vehicle emulator
// matches by SLAC, discovers the station and opens the V2GTP connection, which carries the
// captured supportedAppProtocol and SessionSetup; the vehicle closing its socket ends the
// attempt with error 7 by exit 12 and the next attempt starts, where malformed bytes end the
// session with error 10.
TEST_F(SccOnTheBridge, VehicleMatchesDiscoversConnectsAndItsCloseStartsANewAttempt)
{
    PevVehicle pev;
    ASSERT_TRUE(pev.ready);
    auto scc = startStation(50);
    ASSERT_TRUE(scc);
    quint64 firstId = 0;
    ASSERT_TRUE(client->read(QStringLiteral("sessionID"), firstId, quint64(0)));
    AttemptLoop attempts(*scc);
    const auto waiting = QStringLiteral("[SCC] Waiting for PEV request for start or resume charging session...");
    if (!stationtest::waitFor([&] { return log.contains(waiting); }, 15000)) {
        attempts.stop();
        FAIL() << log.lines().join('\n').toStdString();
    }
    pev.plugIn();
    const bool discovering = stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[SCC] waiting for SECC Discovery message...")); }, 15000);
    if (!discovering) {
        attempts.stop();
        FAIL() << pev.output();
    }
    EXPECT_EQ(count("event 1"), 1); // evMatchingSuccess
    EXPECT_EQ(scc->carMacAddress().size(), 17);

    uint8_t offered = 0xFF;
    const uint16_t port = discover(0x10, offered);
    EXPECT_EQ(offered, 0x10);
    const int tcp = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 secc6 = address(kStationAddress, port);
    const bool connected = port != 0 && ::connect(tcp, reinterpret_cast<const sockaddr*>(&secc6), sizeof(secc6)) == 0;
    std::vector<std::string> codes;
    for (const auto& v : halvardtest::vectors()["vectors"]) {
        if (!connected || codes.size() == 2)
            break;
        if (v["capture"] != "ISO-2_AC_DS5366" || v["direction"] != "EV->EVSE")
            continue;
        const halvardtest::Bytes message = halvardtest::frame(halvardtest::fromHex(v["exi_hex"].get<std::string>()));
        if (::write(tcp, message.data(), message.size()) != ssize_t(message.size()))
            break;
        halvardtest::Bytes response(8);
        size_t got = 0;
        while (got < response.size() && readable(tcp)) {
            const ssize_t n = ::read(tcp, response.data() + got, response.size() - got);
            if (n <= 0)
                break;
            got += size_t(n);
            if (got == 8) {
                const uint32_t length = uint32_t(response[4]) << 24 | uint32_t(response[5]) << 16 |
                                        uint32_t(response[6]) << 8 | response[7];
                response.resize(8 + length);
            }
        }
        codes.push_back(v["message"].get<std::string>() + " " +
                        halvardtest::responseCode(halvardtest::decodeSent(response)));
    }
    ::close(tcp);
    const bool ended = stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[SCC] ...Leaving run() [12]")) && log.count(waiting) >= 2; }, 15000);

    // The next vehicle sends bytes that are no V2GTP message: the stack refuses them, the
    // session fails with error 10 and the attempt after it starts.
    pev.unplug();
    pev.plugIn();
    const bool rediscovering = stationtest::waitFor(
        [&] { return log.count(QStringLiteral("[SCC] waiting for SECC Discovery message...")) >= 2; }, 15000);
    const uint16_t port2 = rediscovering ? discover(0x10, offered) : 0;
    const int tcp2 = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 secc2 = address(kStationAddress, port2);
    bool refused = false;
    if (port2 != 0 && ::connect(tcp2, reinterpret_cast<const sockaddr*>(&secc2), sizeof(secc2)) == 0) {
        const uint8_t malformed[] = {0x02, 0xFD, 0x80, 0x01, 0x00, 0x00, 0x00, 0x02, 0xAA, 0xBB};
        if (::write(tcp2, malformed, sizeof malformed) == ssize_t(sizeof malformed))
            refused = stationtest::waitFor(
                [&] {
                    return log.contains(QStringLiteral("[SCC] V2G Stack: Received message cannot be processed.")) &&
                           log.count(waiting) >= 3;
                },
                15000);
    }
    ::close(tcp2);
    attempts.stop();

    ASSERT_TRUE(connected);
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0].rfind("supportedAppProtocolReq OK", 0), 0u) << codes[0];
    EXPECT_EQ(codes[1], "SessionSetupReq OK_NewSessionEstablished");
    // The new session took the reserved id and reserved its successor.
    EXPECT_TRUE(holds("sessionID", firstId + 1));
    EXPECT_TRUE(ended);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] TCP socket has been closed by EVCC")));
    EXPECT_EQ(count("error 7"), 1);
    EXPECT_GE(log.count(QStringLiteral("[SCC] run, connectionAttemptFailedCounter:")), 2);
    EXPECT_TRUE(refused);
    EXPECT_EQ(count("error 10"), 1);
    EXPECT_EQ(log.count(QStringLiteral("[SCC] ...Leaving run() [12]")), 2);
}

// The key of the last set-key request a vehicle sent the modem, and the key the station had set
// last before it. The station sets the next session's key as soon as a session ends, so its
// latest key may already be that one.
struct MatchKeys
{
    halvardtest::Bytes station;
    halvardtest::Bytes vehicle;
};
MatchKeys lastMatchKeys(plcmodem::CPlcModem& modem)
{
    const halvardtest::Bytes stationMac = {0x02, 0, 0, 0, 0, 0x5E};
    halvardtest::Bytes station;
    MatchKeys last;
    for (const auto& f : modem.Received()) {
        if (f.size() < 60 || (f[15] | f[16] << 8) != 0x6008)
            continue;
        MMEFrame* parsed = nullptr;
        if (!MMEFrame::CreateFromBuffer(&parsed, f.data() + 14, f.size() - 14))
            continue;
        const halvardtest::Bytes key = parsed->GetParameter(MMEFrame::Params::NEW_KEY);
        delete parsed;
        if (std::equal(stationMac.begin(), stationMac.end(), f.begin() + 6))
            station = key;
        else
            last = {station, key};
    }
    return last;
}

// The captured supportedAppProtocolReq in its V2GTP frame.
halvardtest::Bytes appProtocolRequest()
{
    for (const auto& v : halvardtest::vectors()["vectors"])
        if (v["capture"] == "ISO-2_AC_DS5366" && v["message"] == "supportedAppProtocolReq")
            return halvardtest::frame(halvardtest::fromHex(v["exi_hex"].get<std::string>()));
    return {};
}

// The vehicle's side of a session once the station waits for its discovery (the attempt's n-th
// wait): discovery, connection, the captured handshake (its answer timed in microseconds) and the
// close, which ends the attempt by exit 12.
bool handshakeAndClose(stationtest::LogCapture& log, int n, long& answerUs)
{
    const int ended = log.count(QStringLiteral("Leaving run() [12]"));
    if (!stationtest::waitFor([&] { return log.count(QStringLiteral("[SCC] waiting for SECC Discovery message...")) >= n; },
                              30000))
        return false;
    uint8_t offered = 0xFF;
    const uint16_t port = discover(0x10, offered);
    const int tcp = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in6 to = address(kStationAddress, port);
    bool answered = false;
    const halvardtest::Bytes request = appProtocolRequest();
    const QString established = QStringLiteral("TCP communication established");
    const int connected = log.count(established);
    // Timed once the station holds the connection: the answer, not the accept.
    if (port != 0 && !request.empty() && ::connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) == 0 &&
        stationtest::waitFor([&] { return log.count(established) > connected; }, 5000)) {
        QElapsedTimer timer;
        timer.start();
        uint8_t header[8];
        answered = ::write(tcp, request.data(), request.size()) == ssize_t(request.size()) && readable(tcp) &&
                   ::read(tcp, header, sizeof header) > 0;
        answerUs = long(timer.nsecsElapsed() / 1000);
    }
    ::close(tcp);
    return answered && stationtest::waitFor([&] { return log.count(QStringLiteral("Leaving run() [12]")) > ended; }, 15000);
}

// Car after car on one station, with no signal to the modem between them: a session ends, and
// the next vehicle is plugged in at once (while the station's new key settles) or once the
// station waits again. Each is matched with the key the station set last, after that key's
// wait has seen the old link go down, and the first answer of a session leaves at once.
TEST_F(SccOnTheBridge, NextVehiclesAreMatchedWithTheNewKeyWhenEverTheyArePluggedIn)
{
    PevVehicle pev("-e 's/^charge time = .*/charge time = 600/'"); // stays on the network once matched
    ASSERT_TRUE(pev.ready);
    // The key's wait (6 s, then readings 2 s apart) takes a second of real time per reading, so
    // that a vehicle answered during it would be matched before it ends; the sockets keep the
    // daemon's one-second receive time-out.
    auto scc = startStation(1000, std::chrono::seconds(1));
    ASSERT_TRUE(scc);
    AttemptLoop attempts(*scc);
    const auto waiting = QStringLiteral("[SCC] Waiting for PEV request for start or resume charging session...");
    const auto discovering = QStringLiteral("[SCC] waiting for SECC Discovery message...");
    const auto keyed = QStringLiteral("[cPLCMonitor] NMK set and QCA link is in valid state");
    // One session: matched, discovered, connected; the handshake answered and timed; closed.
    std::vector<long> firstAnswerUs;
    auto session = [&](int n) {
        long us = -1;
        const bool done = handshakeAndClose(log, n, us);
        if (us >= 0)
            firstAnswerUs.push_back(us);
        return done;
    };

    if (!stationtest::waitFor([&] { return log.contains(waiting); }, 30000)) {
        attempts.stop();
        FAIL() << log.lines().join('\n').toStdString();
    }
    pev.plugIn();
    const bool first = session(1);
    struct Next
    {
        const char* when;
        bool atOnce;
    };
    const Next next[] = {{"plugged in as the session ends", true}, {"plugged in once the station waits", false}};
    std::vector<std::string> failures;
    int n = 1;
    for (const Next& vehicle : next) {
        ++n;
        pev.unplug();
        if (!vehicle.atOnce && !stationtest::waitFor([&] { return log.count(waiting) >= n; }, 30000))
            failures.push_back(std::string(vehicle.when) + ": the station did not wait again");
        const int refusedBefore = log.count(QStringLiteral("CM_SLAC_PARM.REQ before the station is ready for a vehicle"));
        pev.plugIn();
        if (!session(n))
            failures.push_back(std::string(vehicle.when) + ": no session");
        if (log.count(keyed) < n)
            failures.push_back(std::string(vehicle.when) + ": the new key's wait failed");
        const MatchKeys keys = lastMatchKeys(modem);
        if (keys.vehicle != keys.station || keys.station.empty())
            failures.push_back(std::string(vehicle.when) + ": the vehicle holds another key than the station's");
        const int refused = log.count(QStringLiteral("CM_SLAC_PARM.REQ before the station is ready for a vehicle")) - refusedBefore;
        if (vehicle.atOnce != (refused > 0))
            failures.push_back(std::string(vehicle.when) + ": refused before the station was ready " +
                               std::to_string(refused) + " times");
    }
    const bool linked = modem.LinkUp();
    attempts.stop();

    EXPECT_TRUE(first) << log.lines().join('\n').toStdString();
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    EXPECT_FALSE(log.contains(QStringLiteral("Obtaining QCA Link Status failed")));
    EXPECT_FALSE(log.contains(QStringLiteral("Message discarded")));
    EXPECT_TRUE(linked);
    ASSERT_EQ(firstAnswerUs.size(), 3u);
    const long slowest = *std::max_element(firstAnswerUs.begin(), firstAnswerUs.end());
    // A limit, not a measured figure: the vehicle gives up on this answer after 2 s (the
    // message timing of ISO 15118-2).
    std::printf("supportedAppProtocolRes after its request: %.3f ms at most (target 2000 ms, bound: the vehicle's "
                "time-out for this answer) (%ld, %ld and %ld us) %s\n",
                double(slowest) / 1000.0, firstAnswerUs[0], firstAnswerUs[1], firstAnswerUs[2],
                slowest <= 2000000 ? "met" : "missed");
    // The stop of the discovery thread waited for its one-second receive before the first read.
    EXPECT_LT(slowest, 500000);
}

// A vehicle that leaves after its match (before it discovered the station, before it connected,
// or in its session without closing the connection): its unplug ends the wait for it at once,
// not after 18 s, 20 s or the connection's 60 s, and the next vehicle's waits run as usual.
TEST_F(SccOnTheBridge, AVehicleLeavingAfterItsMatchEndsTheWaitForItAtOnce)
{
    PevVehicle pev;
    ASSERT_TRUE(pev.ready);
    auto scc = startStation(50);
    ASSERT_TRUE(scc);
    AttemptLoop attempts(*scc);
    enum Stage { Matched, Discovered, InSession };
    struct Leaving
    {
        const char* when;
        Stage stage;
        QString end;
    };
    const Leaving cases[] = {
        {"before its discovery", Matched, QStringLiteral("Leaving run() [9]")},
        {"before its connection", Discovered, QStringLiteral("Leaving run() [11]")},
        {"in its session", InSession, QStringLiteral("[SCC] An V2G's TCP socket shutdown was conducted")},
    };
    int n = 0;
    for (const Leaving& c : cases) {
        SCOPED_TRACE(c.when);
        ++n;
        pev.plugIn();
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return log.count(QStringLiteral("[SCC] waiting for SECC Discovery message...")) >= n; }, 30000))
            << pev.output();
        uint8_t offered = 0xFF;
        const uint16_t port = c.stage >= Discovered ? discover(0x10, offered) : 0;
        const int tcp = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (c.stage == InSession) {
            const sockaddr_in6 to = address(kStationAddress, port);
            ASSERT_EQ(::connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof(to)), 0);
            ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(QStringLiteral("TCP communication established")); }, 5000));
        }
        pev.unplug();
        QElapsedTimer timer;
        timer.start();
        store.notifyCloseV2GConnection();
        EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(c.end); }, 70000));
        EXPECT_LT(timer.elapsed(), 5000);
        ::close(tcp);
    }
    EXPECT_EQ(count("error 7"), 0); // the session we shut down is no vehicle's failure
    pev.plugIn();
    long us = -1;
    EXPECT_TRUE(handshakeAndClose(log, n + 1, us)) << log.lines().join('\n').toStdString();
}

// Stands in for the LED reader: what the application asks of it, queued.
class LedSink : public QObject
{
    Q_OBJECT
public:
    std::vector<uint> events;
public slots:
    void SetSysCtrlLEDEvent(uint event) { events.push_back(event); }
};

TEST_F(Scc, StoreUpdatesGiveLedEventsAndDeauthorization)
{
    LedSink leds;
    auto scc = make({}, &leds);
    struct Case
    {
        const char* name;
        std::function<void(cDatabase&)> arrange;
        int update;
        std::vector<uint> leds;
        int deauthorized;
    };
    const std::vector<Case> cases = {
        {"lock active", [](cDatabase& db) { db.setICanChargeLock(true); }, 18, {6}, 0},
        {"lock released while plugged",
         [](cDatabase& db) {
             db.setICanChargeLock(false);
             db.setChargeState(1);
         },
         18, {2}, 0},
        {"lock released unplugged", [](cDatabase& db) { db.setChargeState(0); }, 18, {0}, 0},
        {"lock released, free charging, plugged",
         [](cDatabase& db) {
             db.setFreeCharging(true);
             db.setChargeState(1);
         },
         18, {}, 0},
        {"flow to the grid while charging",
         [](cDatabase& db) {
             db.setHlcAppState(23);
             db.setEnergyFlow(1);
         },
         12, {44}, 0},
        {"flow from the grid while charging", [](cDatabase& db) { db.setEnergyFlow(0); }, 12, {3}, 0},
        {"flow change outside charging", [](cDatabase& db) { db.setHlcAppState(2); }, 12, {}, 0},
        {"permission withdrawn while plugged",
         [](cDatabase& db) {
             db.setHlcAppState(24);
             db.setChargingAllowed(false);
         },
         62, {}, 1},
        {"permission withdrawn in another state", [](cDatabase& db) { db.setHlcAppState(2); }, 62, {}, 0},
        {"permission given while plugged",
         [](cDatabase& db) {
             db.setHlcAppState(24);
             db.setChargingAllowed(true);
         },
         62, {}, 0},
        {"lock active turns any LED event into 6", [](cDatabase& db) { db.setICanChargeLock(true); }, -1, {6}, 0},
    };
    for (const Case& c : cases) {
        leds.events.clear();
        const int before = count("event 35");
        c.arrange(store);
        if (c.update >= 0)
            scc->onDatabaseUpdate(c.update);
        else
            scc->triggerNewLedEvent(3);
        QCoreApplication::processEvents();
        EXPECT_EQ(leds.events, c.leds) << c.name;
        EXPECT_EQ(count("event 35") - before, c.deauthorized) << c.name;
    }
}

TEST_F(Scc, ModemOutOfOperationWithdrawsTheSessionAndPauseRequestsNeedAPausedSession)
{
    auto scc = make();
    ASSERT_TRUE(scc->init());
    stationtest::LogCapture log;

    scc->onPLCIsOutOfOperation();
    EXPECT_EQ(count("error 28"), 1);
    EXPECT_EQ(count("event 0"), 1);
    EXPECT_FALSE(scc->isSccReadyForHlcCommunication());
    store.setSeccHlcRequest(false);
    scc->onPLCIsOutOfOperation();
    EXPECT_EQ(count("error 28"), 1); // no session to fail without a request
    EXPECT_EQ(count("event 0"), 2);

    scc->requestRenegotiationDuringPause();
    EXPECT_EQ(count("event 17"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] Current session not in pause state")));
    pauseStored(*scc);
    scc->requestRenegotiationDuringPause();
    EXPECT_EQ(count("event 17"), 1);
    scc->requestRenegotiationDuringPauseOrStop();
    EXPECT_EQ(count("event 17"), 2);
    // The session reset keeps the pause, so the next attempt can resume it.
    scc->resetSession(false, false);
    EXPECT_TRUE(scc->sessionPaused());
    scc->ResetPauseState();
    EXPECT_FALSE(scc->sessionPaused());
    EXPECT_TRUE(holds("isSessionPaused", 0));

    // No connection: the close wait sees the socket shut at its first tick, and ends once.
    scc->startSocketCloseWait();
    EXPECT_TRUE(stationtest::waitFor([&] { return count("event 10") == 1; }, 2000));
    QThread::msleep(250);
    QCoreApplication::processEvents();
    EXPECT_EQ(count("event 10"), 1);

    // A reset with failure raises error 10; a fall-back closes the session for basic charging.
    scc->resetSession(true, true);
    EXPECT_EQ(count("error 10"), 1);
    scc->resetSession(true, false);
    EXPECT_EQ(count("event 33"), 2); // error 10 closes too
}

// The wait for the vehicle sleeps until what it looks at changes: each change made from another
// thread (the store's writers, the SLAC thread, the modem monitor, the state machine) ends it at
// once, though the wait itself would last a minute.
TEST_F(Scc, WhatTheWaitForTheVehicleLooksAtWakesItAtOnce)
{
    struct Case
    {
        const char* name;
        std::function<void(SCC&)> change;
        QString line;
    };
    const Case cases[] = {
        {"the HLC request withdrawn", [this](SCC&) { store.setSeccHlcRequest(false); },
         QStringLiteral("[SCC] GetSeccHlcRequestFlag became false ==> Leaving run() [5]")},
        {"the modem out of operation", [](SCC& scc) { scc.onPLCIsOutOfOperation(); },
         QStringLiteral("[SCC] m_isSccReadyForHlcCommunication false ==> Leaving run() [6]")},
        {"the charge state in error", [this](SCC&) { store.setChargeState(2); },
         QStringLiteral("[SCC] Charging state set to error state ==> Leaving run() [7]")},
        {"the paused session's vehicle back", [](SCC& scc) { scc.requestPauseEnd(); },
         QStringLiteral("[SCC] Session pause finished, starting reconnection")},
        {"the vehicle matched",
         [](SCC& scc) {
             const uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 0, 3};
             const uint8_t mac[6] = {2, 0, 0, 0, 0, 0xE5};
             scc.IndSlacStarted(runId, mac);
             scc.IndSlacFinished(runId, true);
         },
         QStringLiteral("[SCC] SLAC finished")},
    };
    writeJournal(v2gtest::kModemUp);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        store.setSeccHlcRequest(true);
        store.setChargeState(3);
        auto scc = make();
        ASSERT_TRUE(scc->init());
        // A paused session skips the new key, so the attempt reaches the vehicle wait at once.
        pauseStored(*scc);
        clock.longWaitMs = 60000;
        stationtest::LogCapture log;
        const auto waiting = QStringLiteral("[SCC] Waiting for PEV request for start or resume charging session...");
        AttemptLoop attempts(*scc);
        ASSERT_TRUE(stationtest::waitFor([&] { return log.contains(waiting); }, 10000));
        QElapsedTimer timer;
        timer.start();
        c.change(*scc);
        EXPECT_TRUE(stationtest::waitFor([&] { return log.contains(c.line); }, 10000));
        EXPECT_LT(timer.elapsed(), 5000);
        // No discovery follows: the vehicle is gone.
        store.notifyCloseV2GConnection();
        attempts.stop();
        clock.longWaitMs = 0;
    }
}

// However long its wait, a stop asked as the daemon asks it ends the attempt waiting for the
// vehicle at once.
TEST_F(Scc, StopEndsTheWaitForTheVehicleAtOnce)
{
    writeJournal(v2gtest::kModemUp);
    auto scc = make();
    ASSERT_TRUE(scc->init());
    pauseStored(*scc);
    clock.longWaitMs = 60000;
    stationtest::LogCapture log;
    AttemptLoop attempts(*scc);
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains(QStringLiteral("[SCC] Waiting for PEV request for start or resume charging session...")); },
        10000));
    QElapsedTimer timer;
    timer.start();
    attempts.stop();
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] Stop requested ==> Leaving run()")));
    clock.longWaitMs = 0;
}

// The daemon's stop wherever a vehicle holds the attempt: waiting for its discovery request,
// its connection, its TLS handshake or its next message (silent, or talking on), and inside
// its PowerDelivery while the contactors do not close. Each time the "SECC" thread ends
// within the daemon's wait for it (the daemon frees what the thread uses after that wait),
// by the stop's own exit: no session error, no next attempt.
TEST_F(ScriptedVehicle, StopEndsTheAttemptWithinTheDaemonsWaitWhereverTheVehicleHoldsIt)
{
    stationtest::ScratchRoot scratch(false);
    const QString root = offerTestChain(scratch);
    ASSERT_FALSE(root.isEmpty());
    TariffRig tariff(store);
    ASSERT_TRUE(tariff.ok);
    constexpr unsigned long kDaemonWaitMs = 2500;
    enum Moment { Discovery, Connection, Handshake, Silent, Talking, Contactors };
    struct Case
    {
        const char* name;
        Moment moment;
    };
    const Case cases[] = {
        {"its discovery request", Discovery}, {"its connection", Connection},
        {"its TLS handshake", Handshake},     {"its next message, the vehicle silent", Silent},
        {"its next message, the vehicle talking", Talking},
        {"the contactors in its PowerDelivery", Contactors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forget();
        store.setICanEVSEState(kB2);
        auto scc = make({}, nullptr, &tariff.adapter);
        ASSERT_TRUE(scc->init());
        pauseStored(*scc);
        stationtest::LogCapture log;
        // The attempt's waits last what they say, as on the daemon's clock.
        clock.realCapMs = 50;
        evseTarget = c.moment == Contactors ? kB2 : kC2;
        std::atomic<bool> matched{false};
        clock.onWait = [&] {
            if (matched.exchange(true))
                return;
            const uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 0, 4};
            const uint8_t mac[6] = {2, 0, 0, 0, 0, 0xE5};
            scc->IndSlacStarted(runId, mac);
            scc->IndSlacFinished(runId, true);
        };
        clock.onSleep = [&](qint64, int ms) {
            if (ms == 50)
                store.setICanEVSEState(evseTarget);
        };

        std::atomic<bool> reached{false};
        std::atomic<bool> over{false};
        std::thread vehicle([&] {
            const auto hold = [&] { stationtest::waitFor([&] { return over.load(); }, 30000); };
            if (!stationtest::waitFor([&] { return log.contains(QStringLiteral("[SCC] Wallbox's EVSEID:")); }, 10000))
                return;
            if (c.moment == Discovery) {
                reached = true;
                return hold();
            }
            uint8_t offered = 0xFF;
            const uint16_t port = discover(c.moment == Handshake ? 0x00 : 0x10, offered);
            if (port == 0)
                return;
            if (c.moment == Connection) {
                reached = true;
                return hold();
            }
            VehicleLink link;
            if (c.moment == Handshake) {
                // Connected, but no client hello follows.
                const int tcp = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
                const sockaddr_in6 to = address(kStationAddress, port);
                if (::connect(tcp, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0
                    && stationtest::waitFor([&] { return log.contains(QStringLiteral("Client connection accepted")); },
                                            10000))
                    reached = true;
                hold();
                ::close(tcp);
                return;
            }
            if (!link.connect(port, QString()))
                return;
            std::uint64_t sid = 0;
            const auto send = [&](const char* message) {
                const nlohmann::json answer = link.exchange(v2gtest::capturedRequest(message, sid, 1, {}));
                if (const nlohmann::json* id = halvardtest::findKey(answer, "SessionID"); id && id->is_string())
                    sid = std::stoull(id->get<std::string>(), nullptr, 16);
                return !answer.is_null();
            };
            if (!send("supportedAppProtocolReq") || !send("SessionSetupReq"))
                return;
            if (c.moment == Silent) {
                reached = true;
                return hold();
            }
            for (const char* request : {"ServiceDiscoveryReq", "PaymentServiceSelectionReq", "AuthorizationReq",
                                        "ChargeParameterDiscoveryReq", "ChargeParameterDiscoveryReq"})
                if (!send(request))
                    return;
            if (c.moment == Contactors) {
                // Its answer waits for state C, which does not come.
                reached = true;
                send("PowerDeliveryReq");
                return hold();
            }
            if (!send("PowerDeliveryReq"))
                return;
            // Charging, the vehicle asks on until the station ends the connection.
            for (int asked = 0; !over && send("ChargingStatusReq"); ++asked)
                if (asked == 3)
                    reached = true;
        });

        AttemptLoop attempts(*scc);
        const bool there = stationtest::waitFor([&] { return reached.load(); }, 30000)
                           && (c.moment != Contactors || stationtest::waitFor([&] {
                                   return log.contains(QStringLiteral("[SCC] IndPowerDeliveryAC: Waiting for state C."));
                               }, 10000));
        EXPECT_TRUE(there) << log.lines().join('\n').toStdString();
        const int errorsBefore = errors();
        const int endsBefore = count("ended 0");
        QElapsedTimer took;
        took.start();
        const bool ended = attempts.stop(kDaemonWaitMs);
        const qint64 tookMs = took.elapsed();
        over = true;
        vehicle.join();
        clock.onWait = nullptr;
        clock.onSleep = nullptr;
        EXPECT_TRUE(ended) << "the \"SECC\" thread still ran " << tookMs << " ms after the stop";
        if (!ended)
            attempts.stop();
        EXPECT_EQ(scc->lastExit(), SessionAttempt::kExitStopped) << log.lines().join('\n').toStdString();
        EXPECT_TRUE(log.contains(QStringLiteral("[SCC] Stop requested ==> Leaving run()")));
        EXPECT_EQ(errors(), errorsBefore) << "a session error raised by the stop";
        EXPECT_EQ(count("ended 0"), endsBefore) << "a next attempt after the stop";
        EXPECT_FALSE(log.contains(QStringLiteral("Timeout for closing contactors")));
    }
}

TEST_F(Scc, VehicleDetailsFromSlacAndItsCertificateChain)
{
    auto scc = make();
    ASSERT_TRUE(scc->init());
    stationtest::LogCapture log;
    const uint8_t runId[8] = {0, 0, 0, 0, 0, 0, 1, 2};
    const uint8_t mac[6] = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    scc->IndSlacStarted(runId, mac);
    scc->IndSlacFinished(runId, true);
    EXPECT_EQ(scc->carMacAddress(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    scc->setBasicChargingEVDetails();
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[SCC] Triggering Dumb Car authorization request with whitelist "
                                                    "information, car MAC address: 0A:1B:2C:3D:4E:5F")))
        << log.dump().toStdString();
    EXPECT_EQ(store.getEVCCID(), QStringLiteral("0A:1B:2C:3D:4E:5F"));
    EXPECT_EQ(store.getConnectedCarDetails().value(QStringLiteral("EVCCID")).toString(),
              QStringLiteral("0A:1B:2C:3D:4E:5F"));

    // A leaf that does not decode: logged, the details stay, and the stack still gets true.
    const uint8_t garbage[] = {0x30, 0x03, 0x02, 0x01, 0x00};
    SccCertType chain[1] = {{garbage, sizeof garbage}};
    EXPECT_TRUE(scc->ValidateCertificateChain(1, chain, 1));
    EXPECT_TRUE(log.contains(QStringLiteral("[SCC] EV's Leaf certificate can not be processed!")));

    scc->resetChargingEVDetails();
    EXPECT_TRUE(store.getConnectedCarDetails().value(QStringLiteral("EVCCID")).toString().isEmpty());

    // A run id nobody announced matches to the null text.
    const uint8_t unknown[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    scc->IndSlacFinished(unknown, true);
    EXPECT_TRUE(scc->carMacAddress().isNull());
    scc->clearCarMacAddress();
    EXPECT_TRUE(scc->carMacAddress().isNull());

    store.setKomStateReprogramming(false);
    store.setPwrStateReprogramming(true);
    EXPECT_TRUE(scc->isUpdateOn());
    store.setPwrStateReprogramming(false);
    EXPECT_FALSE(scc->isUpdateOn());
}

// A self-signed EC leaf whose DER signature holds a zero byte (r or s with its top bit set
// is led by one): about every other certificate has one.
std::shared_ptr<X509> leafWithZeroInSignature()
{
    for (int attempt = 0; attempt < 64; ++attempt) {
        EVP_PKEY* key = EVP_EC_gen("prime256v1");
        std::shared_ptr<X509> cert(X509_new(), X509_free);
        X509_set_version(cert.get(), 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), attempt + 1);
        X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
        X509_NAME* name = X509_get_subject_name(cert.get());
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("EMAID1"), -1, -1, 0);
        X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Mobility"), -1, -1, 0);
        X509_set_issuer_name(cert.get(), name);
        X509_set_pubkey(cert.get(), key);
        const bool signedOk = X509_sign(cert.get(), key, EVP_sha256()) > 0;
        EVP_PKEY_free(key);
        const ASN1_BIT_STRING* signature = nullptr;
        X509_get0_signature(&signature, nullptr, cert.get());
        if (signedOk && signature
            && std::memchr(signature->data, 0, std::size_t(signature->length)) != nullptr)
            return cert;
    }
    return {};
}

// The connected car that ContractAuthentication writes carries the leaf's whole signature, as
// the chain validation took it: cut at its first zero byte, as it was, the signatures of half
// of all vehicles read alike.
TEST_F(Scc, ContractAuthenticationKeepsTheWholeLeafSignature)
{
    writeJournal(v2gtest::kModemUp);
    auto scc = make();
    ASSERT_TRUE(scc->init());
    // An attempt that makes the stack entity and leaves at the vehicle wait (exit 7).
    pauseStored(*scc);
    clock.onWait = [&] { store.setChargeState(2); };
    store.setChargeState(3);
    scc->run();
    ASSERT_EQ(scc->lastExit(), 7);
    clock.onWait = nullptr;

    const std::shared_ptr<X509> leaf = leafWithZeroInSignature();
    ASSERT_TRUE(leaf);
    unsigned char* der = nullptr;
    const int length = i2d_X509(leaf.get(), &der);
    ASSERT_GT(length, 0);
    SccCertType chain[1] = {{der, std::uint16_t(length)}};
    EXPECT_TRUE(scc->ValidateCertificateChain(scc->sessionId(), chain, 1));
    OPENSSL_free(der);

    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, leaf.get());
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(signature->data), signature->length);
    const auto carried = [&] {
        return store.getConnectedCarDetails().value(QStringLiteral("CertificateSignature")).toString();
    };
    store.setSeccAuthorizationType(3);
    store.setChargingAllowed(true);
    scc->IndContractAuthentication(scc->sessionId(), false);
    EXPECT_EQ(carried(), whole);
    EXPECT_EQ(store.getConnectedCarDetails().value(QStringLiteral("pcid")).toString(), QStringLiteral("EMAID1"));
}

} // namespace

#include "scc_test.moc"
