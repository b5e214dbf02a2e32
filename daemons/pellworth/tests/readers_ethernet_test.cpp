// The Ethernet reader against the stand-in's connection manager on the private bus: the read
// delayed after every start, the one retry of an empty IPv4 address and netmask, restarts
// inside the delay, and the forwarded change signals.

#include "ReaderHarness.h"

#include "readers/cEthernetStatusReader.h"

#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks when the Ethernet reader reads and what it passes on, by serving properties from a
// simulated connection manager and comparing the ordered calls in a recording store. A service
// start schedules a full read after a first delay; if address and netmask both come back empty, a
// second delay leads to one more read of just these two. The delays are constructor arguments, so
// each test picks values that bring the wanted step forward or keep it out of the way. Host-name
// signals serve as markers that show when everything sent earlier has been handled.
const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
// Properties and signals are addressed by this name, while registration on the bus goes by
// kConnectionManager.
const QString kEthernet = QStringLiteral("de.Velmora.ZURovu.EthernetStatus");
// The tests count this line to see the retry decision itself, apart from the retry that follows.
// Its text stays the same whatever delay the reader was given, so it also matches with 300 ms.
const QString kRetryLine = QStringLiteral("Failed to fetch IPv4 and Netmask, Retry within 15 sec...");

// One process for all tests of the run, started on first use. Properties set by one test are still
// there in the next, so the fixture serves its defaults again each time.
standin::StandinClient& outside()
{
    static std::unique_ptr<standin::StandinClient> client = [] {
        stationtest::station();
        auto c = std::make_unique<standin::StandinClient>();
        EXPECT_TRUE(c->start()) << qPrintable(c->output());
        return c;
    }();
    return *client;
}

// Returns at once when the name already has the wanted state, so a call does not necessarily cause
// a stop or start in the reader. A restart needs a call with false followed by one with true.
bool setRegistered(bool on)
{
    if (stationtest::busNameOwned(kConnectionManager) == on)
        return true;
    return outside().setServiceRegistered(kConnectionManager, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(kConnectionManager) == on; }, 5000);
}

// The eleven reads of one delayed read, in order, for the values serve() puts in place.
QStringList delayedRead(const QString& address, const QString& netmask)
{
    // The order is part of the check, as the tests compare whole lists. The netmask comes after
    // the address, which lets a test wait for the netmask call and know that both are done.
    return {"SetEthDhcpActive(true)",
            "SetEthIpV4GatewayAddress(192.168.7.1)",
            "SetEthIpV4(" + address + ")",
            "SetEthIpV6(fd00::7)",
            "SetEthIpV6GatewayAddress(fd00::1)",
            "SetEthIpV6PrefixLength()",
            "SetEthMacAddress(02:00:00:00:00:07)",
            "SetEthDnsServerAddress(192.168.7.2)",
            "SetEthIpV4Subnetmask(" + netmask + ")",
            "SetEthHostname(wallbox-7)",
            "SetEthernetConnectionstate(true)"};
}

// Gives each test a fresh log and store while the simulated process stays shared. Readers are
// created inside the test bodies, so they are destroyed before the store and log they work with.
class EthernetReader : public ::testing::Test
{
protected:
    // Used where a delay should pass quickly. Waiting four times as long, 1200 ms, then serves as
    // the check that no further read follows.
    static constexpr int kShortDelayMs = 300;

    void SetUp() override
    {
        ASSERT_TRUE(outside().isRunning());
        // An earlier test may have ended while the name was off, for example after a failed
        // assertion.
        ASSERT_TRUE(setRegistered(true));
        serve(QStringLiteral("192.168.7.50"), QStringLiteral("255.255.255.0"));
    }
    // Replaces every served value, with only address and netmask open to the caller. An assertion
    // that fails here ends this method alone; a test that calls it carries on with the failure
    // recorded.
    void serve(const QString& address, const QString& netmask)
    {
        standin::StandinClient& sim = outside();
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_dhcp_active", true));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_gateway", QStringLiteral("192.168.7.1")));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_ip_address", address));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_ipv6_address", QStringLiteral("fd00::7")));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_ipv6_gateway", QStringLiteral("fd00::1")));
        // A length of 0 means none: the store shows the empty text.
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_ipv6_prefixlength", 0));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_mac_address", QStringLiteral("02:00:00:00:00:07")));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_nameservers", QStringLiteral("192.168.7.2")));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_netmask", netmask));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "hostname", QStringLiteral("wallbox-7")));
        ASSERT_TRUE(sim.storeProperty(kEthernet, "eth_connected", true));
    }
    // A host-name signal is handled after everything before it, timers that fired included.
    bool settled(const QString& marker)
    {
        // The marker must be new since the last store.clear(), or an earlier entry would satisfy
        // the wait. It leaves a SetEthHostname call of its own in the store, which callsWithout()
        // takes out again.
        return outside().emitSignal(kEthernet, "eth_Hostname_changed", {marker})
            && stationtest::waitFor([&] { return store.calls().contains("SetEthHostname(" + marker + ")"); }, 5000);
    }
    // Before its delayed read a start stores nothing, so its end shows only by a signal that
    // arrives: a host name is signalled until one does, then the store starts afresh.
    bool following()
    {
        // Signals sent before the reader has connected are lost, so one is sent per round. 25
        // rounds of 200 ms give the start about 5 seconds.
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (!outside().emitSignal(kEthernet, "eth_Hostname_changed", {QStringLiteral("start")}))
                return false;
            if (stationtest::waitFor([&] { return store.count() > 0; }, 200)) {
                // Several "start" signals may still be on their way when the first arrives. The
                // different text "started" is sent after them all, so once it is stored none is
                // left to turn up after the clear.
                const bool settledNow = settled("started");
                store.clear();
                return settledNow;
            }
        }
        return false;
    }
    QStringList callsWithout(const QString& marker) const
    {
        // Works on a copy and removes only the marker's own entry; the host name from the delayed
        // read, wallbox-7, stays in the list.
        QStringList calls = store.calls();
        calls.removeAll("SetEthHostname(" + marker + ")");
        return calls;
    }

    stationtest::LogCapture log;
    cRecordingDatabase store;
};

TEST_F(EthernetReader, NothingIsStoredBeforeTheDelayThenElevenReadsAndNoRetry)
{
    constexpr int kDelayMs = 1200;
    QElapsedTimer clock;
    // Started before the reader is built, so the measured time covers the whole delay.
    clock.start();
    cReaderThread<cEthernetStatusReader> reader(store, kDelayMs, kShortDelayMs);
    // Eleven calls make up one full read; the marker afterwards would expose a twelfth.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 11; }, 10000));
    EXPECT_GE(clock.elapsed(), kDelayMs);
    EXPECT_TRUE(log.contains("[cEthernetStatusReader] Dbus is available - start reading immediately"));
    ASSERT_TRUE(settled("m1"));
    EXPECT_EQ(callsWithout("m1"), delayedRead("192.168.7.50", "255.255.255.0"));
    // The decision follows the reads in the same turn: a marker after them sees it made.
    EXPECT_FALSE(log.contains(kRetryLine));
    EXPECT_TRUE(log.contains("Current IPv4 is  \"192.168.7.50\""));
    EXPECT_TRUE(log.contains("void cEthernetStatusReader::readEthstateConnection() DBusInterface is valid"));

    // The real store holds the link and the overall state it derives from it.
    EXPECT_EQ(store.GetEthernetConnectionstateJson(), (QJsonObject{{"connected", true}}));
    EXPECT_EQ(store.GetConnectionNetworkConnectedJson(), (QJsonObject{{"connected", true}}));
}

TEST_F(EthernetReader, OnlyBothEmptyGiveOneRetryOfTheTwoValues)
{
    struct Case
    {
        // Both texts are served as they stand and also build the expected list, where an empty one
        // shows as empty brackets.
        const char* address;
        const char* netmask;
        bool retry;
    };
    // The second and third case each leave one value filled, which is enough to prevent a retry.
    const Case cases[] = {{"", "", true}, {"", "255.255.0.0", false}, {"10.0.0.9", "", false}};
    // Runs on across the cases: the first takes a1 and a2, the others a3 and a4.
    int marker = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("address '%1', netmask '%2'").arg(c.address, c.netmask).toStdString());
        log.clear();
        store.clear();
        serve(c.address, c.netmask);
        // Lives for one case only, so its timers and signals do not reach into the next, which
        // starts with an empty log and store.
        cReaderThread<cEthernetStatusReader> reader(store, kShortDelayMs, kShortDelayMs);
        ASSERT_TRUE(stationtest::waitFor([&] { return store.count() >= 11; }, 5000));
        const QString first = QStringLiteral("a%1").arg(++marker);
        ASSERT_TRUE(settled(first));
        EXPECT_EQ(callsWithout(first), delayedRead(c.address, c.netmask));
        EXPECT_EQ(log.count(kRetryLine), c.retry ? 1 : 0);
        if (!c.retry)
            continue;

        // The retry reads what is served then, and only the two.
        store.clear();
        ASSERT_TRUE(outside().storeProperty(kEthernet, "eth_ip_address", QStringLiteral("10.0.0.5")));
        // The netmask is the second of the two values, so its call marks the end of the retry.
        ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetEthIpV4Subnetmask").size() == 1; }, 5000));
        const QString second = QStringLiteral("a%1").arg(++marker);
        ASSERT_TRUE(settled(second));
        EXPECT_EQ(callsWithout(second), (QStringList{"SetEthIpV4(10.0.0.5)", "SetEthIpV4Subnetmask()"}));
        // A retry never schedules another.
        EXPECT_FALSE(stationtest::waitFor([&] { return store.calls("SetEthIpV4Subnetmask").size() > 1; },
                                          4 * kShortDelayMs));
        EXPECT_EQ(log.count(kRetryLine), 1);
    }
}

TEST_F(EthernetReader, TwoStartsInsideTheDelayGiveTwoReadsEachWithItsOwnRetry)
{
    serve(QString(), QString());
    // Long enough for the service to leave and return before the first delayed read is due, which
    // the zero count below confirms.
    constexpr int kDelayMs = 1500;
    cReaderThread<cEthernetStatusReader> reader(store, kDelayMs, kShortDelayMs);
    // The first start must have been handled before the name goes, otherwise the reader might see
    // one start only.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.contains("[cEthernetStatusReader] Dbus is available - start reading immediately"); }, 5000));
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(setRegistered(true));
    EXPECT_EQ(store.count(), 0);

    // Two starts give two full reads, and each finds both values empty and adds a retry: 2 + 2 = 4
    // netmask calls. The second start thus does not replace the first one's pending read.
    ASSERT_TRUE(stationtest::waitFor([&] { return store.calls("SetEthIpV4Subnetmask").size() == 4; }, 10000));
    ASSERT_TRUE(settled("b1"));
    // Two, not four, because a retry leaves the DHCP state alone.
    EXPECT_EQ(store.calls("SetEthDhcpActive").size(), 2);
    EXPECT_EQ(store.calls("SetEthIpV4").size(), 4);
    EXPECT_EQ(log.count(kRetryLine), 2);
    EXPECT_FALSE(stationtest::waitFor([&] { return store.calls("SetEthIpV4").size() > 4; }, 4 * kShortDelayMs));
}

TEST_F(EthernetReader, ASignalledAddressLeavesTheRetryDecisionToTheLastRead)
{
    serve(QString(), QString());
    constexpr int kDelayMs = 1000;
    // Keeps the retry itself far away, so that only the decision, seen by its log line, plays a
    // part.
    constexpr int kLongRetryMs = 60000;
    cReaderThread<cEthernetStatusReader> reader(store, kDelayMs, kLongRetryMs);
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count(kRetryLine) == 1; }, 10000));

    // The store takes the signalled address; the reader's own copy stays what it read.
    ASSERT_TRUE(outside().emitSignal(kEthernet, "eth_ip_address_changed", {QStringLiteral("10.1.1.1")}));
    // Both values are signalled as non-empty. Had the reader taken them over for its decision, the
    // second retry line awaited below would not appear.
    ASSERT_TRUE(outside().emitSignal(kEthernet, "eth_netmask_changed", {QStringLiteral("255.0.0.0")}));
    ASSERT_TRUE(settled("c1"));
    EXPECT_EQ(store.GetEthernetJson().value("ipV4").toString(), "10.1.1.1") << qPrintable(store.calls().join(' '));

    // A start whose service leaves again before its delayed read: that read finds no proxy,
    // stores nothing, and decides on the last read's empty texts.
    ASSERT_TRUE(setRegistered(false));
    ASSERT_TRUE(setRegistered(true));
    // Once the stop is logged, the reader has dealt with the first departure; the name is then
    // taken away again within the 1000 ms before the new start's read.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return log.count("[cEthernetStatusReader] Service was stopped during runtime") == 1; }, 5000));
    // Drops the signalled values and the marker, so that the zero count below speaks for the
    // delayed read alone.
    store.clear();
    ASSERT_TRUE(setRegistered(false));
    // The second line proves that the delayed read ran although it could fetch nothing.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.count(kRetryLine) == 2; }, 10000));
    EXPECT_EQ(store.count(), 0);
    // The address is among the first reads and the connection state is the last, so these two
    // lines show that the sequence went on to its end without a proxy.
    EXPECT_TRUE(log.contains("[cEthernetStatusReader] readEthIPAddress read problem"));
    EXPECT_TRUE(log.contains("[cEthernetStatusReader] readEthstateConnection read problem"));
    ASSERT_TRUE(setRegistered(true));
}

TEST_F(EthernetReader, ChangeSignalsAreForwardedAsReceived)
{
    // Used for both delays, so no delayed read mixes its eleven calls with the forwarded signals.
    constexpr int kLongDelayMs = 60000;
    cReaderThread<cEthernetStatusReader> reader(store, kLongDelayMs, kLongDelayMs);
    // Without this the first signals could be sent before the reader listens, and their calls
    // would be missing.
    ASSERT_TRUE(following());
    struct Case
    {
        const char* signal;
        QVariant value;
        QString call;
        // Left null where no log line is checked.
        QString line;
    };
    const Case cases[] = {
        {"eth_gateway_changed", QStringLiteral("10.2.0.1"), "SetEthIpV4GatewayAddress(10.2.0.1)",
         "[cEthernetStatusReader] ethernet ip4 gateway changed  \"10.2.0.1\""},
        {"eth_ip_address_changed", QStringLiteral("10.2.0.9"), "SetEthIpV4(10.2.0.9)",
         "[cEthernetStatusReader] ethernet ip4 address changed  \"10.2.0.9\""},
        {"eth_ipv6_address_changed", QStringLiteral("fd00::9"), "SetEthIpV6(fd00::9)",
         "[cEthernetStatusReader] eth ip6 address changed  \"fd00::9\""},
        {"eth_ipv6_gateway_changed", QStringLiteral("fd00::2"), "SetEthIpV6GatewayAddress(fd00::2)",
         "void cEthernetStatusReader::onEthIpv6GatewayChanged(QString) the ethernet ipv6 for gatway is changed"},
        {"eth_ipv6_prefixlength_changed", 64, "SetEthIpV6PrefixLength(64)",
         "[cEthernetStatusReader] eth ipv6 prefix length changed  64"},
        {"eth_ipv6_prefixlength_changed", 0, "SetEthIpV6PrefixLength()",
         "[cEthernetStatusReader] eth ipv6 prefix length changed  0"},
        {"eth_nameservers_changed", QStringLiteral("9.9.9.9"), "SetEthDnsServerAddress(9.9.9.9)",
         "void cEthernetStatusReader::onEthNameserversChanged(QString) the ethernet name server is changed"},
        {"eth_netmask_changed", QStringLiteral("255.255.0.0"), "SetEthIpV4Subnetmask(255.255.0.0)",
         "[cEthernetStatusReader] eth ip4 netmask changed  \"255.255.0.0\""},
        {"eth_dhcp_state_changed", false, "SetEthDhcpActive(false)", "[cEthernetStatusReader] eth DHCP State  changed  false"},
        {"sigEthernetConnectionStateChanged", false, "SetEthernetConnectionstate(false)", QString()},
    };
    // All signals go out before anything is awaited; the marker at the end covers them together,
    // and the comparison below also checks that their order is kept.
    for (const Case& c : cases)
        ASSERT_TRUE(outside().emitSignal(kEthernet, c.signal, {c.value})) << c.signal;
    ASSERT_TRUE(settled("renamed-9"));
    QStringList expected;
    // The expected list comes from the same table, so a new signal needs just one more row.
    for (const Case& c : cases) {
        expected << c.call;
        if (!c.line.isEmpty())
            EXPECT_TRUE(log.contains(c.line)) << qPrintable(c.line) << qPrintable(log.dump());
    }
    expected << "SetEthHostname(renamed-9)";
    EXPECT_EQ(store.calls(), expected);
    // The value is not logged with the name-server and IPv6 gateway lines.
    EXPECT_FALSE(log.contains("9.9.9.9"));

    // The host name is in the store (its own line) before the reader's line is written.
    const QStringList lines = log.lines();
    // Looks for a whole line, not a part of one, and gives -1 if there is none.
    const int logged = lines.indexOf("[cEthernetStatusReader] eth onEthHostname  changed  \"renamed-9\"");
    // Asks for at least 1, not 0, because the line before it is read next.
    ASSERT_GE(logged, 1) << qPrintable(log.dump());
    EXPECT_TRUE(lines[logged - 1].contains("SetEthHostname : Eth Hostname is changed")) << qPrintable(lines[logged - 1]);
}

} // namespace
