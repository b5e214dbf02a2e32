// The Ethernet reader: ten start reads in their order straight into the hub, ten change
// signals through their slots, the prefix length as decimal text.

#include "PeripheralFixture.h"

#include "readers/CEthernetSync.h"

using namespace readertest;

namespace {

// The writes of one full read in their order. Tests compare the whole list, which also shows that
// no value is written twice. SetEthernetConnected comes last, and the waits rely on it: once it is
// seen, the other writes of the read are done.
const QStringList kEthernetStartWrites = {"SetEthernetDhcpActive",   "SetEthernetIpV4Gateway",     "SetEthernetIpV4Address",
                                  "SetEthernetIpV6Address",  "SetEthernetIpV6Gateway",     "SetEthernetIpV6PrefixLength",
                                  "SetEthernetNameservers",  "SetEthernetIpV4Netmask",     "SetEthernetHostname",
                                  "SetEthernetConnected"};

// Drives CEthernetSync from a simulated connection manager, whose properties are stored in sim and
// whose name is switched with registerOutside(). With the name present the reader reads at once,
// otherwise when the name appears; later changes come in as signals. Each way ends in hub setters,
// which the tests check both by value and by the recorded order of writes.
class EthernetReader : public PeripheralFixture
{
protected:
    void start()
    {
        startReader<CEthernetSync>(EReader::Ethernet, [this](CEthernetSync& reader) { startedWith = reader.Init(); });
        ASSERT_TRUE(waitFor([&] { return startedWith != -1; }));
    }
    // ASSERT_TRUE returns from this helper only: a failed store marks the test as failed, but its
    // remaining lines still run.
    void store(const char* property, const QVariant& value) { ASSERT_TRUE(sim->storeProperty(kEthernet, property, value)); }
    void storeLink()
    {
        store("eth_connected", true);
        store("eth_dhcp_active", true);
        store("eth_gateway", "192.168.1.1");
        store("eth_ip_address", "192.168.1.20");
        store("eth_ipv6_address", "fd00::20");
        store("eth_ipv6_gateway", "fd00::1");
        // A number on the bus but text in the hub, where 64 is expected as "64".
        store("eth_ipv6_prefixlength", 64);
        store("eth_nameservers", "192.168.1.1");
        store("eth_netmask", "255.255.255.0");
        store("hostname", "station-1");
    }
    std::atomic<int> startedWith{-1};
};

} // namespace

TEST_F(EthernetReader, ServiceThereIsReadInTheGivenOrder)
{
    storeLink();
    // The name comes after the values, since its presence is what lets the reader read them.
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    EXPECT_EQ(startedWith, 1);
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    EXPECT_EQ(peripheral->writes(), kEthernetStartWrites);
    EXPECT_TRUE(log.contains("[CEthernetSync]: Starting ethernet network status processing"));
    EXPECT_TRUE(log.contains("[CEthernetSync]: Dbus is available - start reading immediately"));
    // The start read does not go through the change slots.
    EXPECT_FALSE(log.contains("[CEthernetSync]: eth DHCP State"));
    EXPECT_FALSE(log.contains("[CEthernetSync]: eth onEthHostname"));
    EXPECT_TRUE(hub->IsEthernetConnected());
    EXPECT_TRUE(hub->IsEthernetDhcpActive());
    EXPECT_EQ(hub->GetEthernetIpV4Address(), "192.168.1.20");
    EXPECT_EQ(hub->GetEthernetIpV4Netmask(), "255.255.255.0");
    EXPECT_EQ(hub->GetEthernetIpV4Gateway(), "192.168.1.1");
    EXPECT_EQ(hub->GetEthernetIpV6Address(), "fd00::20");
    EXPECT_EQ(hub->GetEthernetIpV6Gateway(), "fd00::1");
    EXPECT_EQ(hub->GetEthernetIpV6PrefixLength(), "64");
    EXPECT_EQ(hub->GetEthernetNameservers(), "192.168.1.1");
    EXPECT_EQ(hub->GetEthernetHostname(), "station-1");
}

TEST_F(EthernetReader, UnreadableStartValuesCountAsEmptyButTheHostNameIsKept)
{
    storeLink();
    hub->SetEthernetHostname(QStringLiteral("earlier"));
    const QString failed = QStringLiteral("org.freedesktop.DBus.Error.Failed");
    // One property for each way of failing: the number becomes "0", the flag becomes false, and
    // the host name is not written, so the hub keeps "earlier".
    for (const char* property : {"eth_ipv6_prefixlength", "eth_connected", "hostname"})
        ASSERT_TRUE(sim->failPropertyRead(kEthernet, property, failed));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    // The wait works although eth_connected cannot be read, because the failed read still ends in
    // a write, of false.
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    EXPECT_EQ(hub->GetEthernetIpV6PrefixLength(), "0");
    EXPECT_FALSE(hub->IsEthernetConnected());
    EXPECT_EQ(hub->GetEthernetHostname(), "earlier");
    EXPECT_TRUE(log.contains("[CEthernetSync]: readEthHostname could not read the host name"));
    // A property that can be read still arrives, so one failure does not end the round.
    EXPECT_EQ(hub->GetEthernetIpV4Address(), "192.168.1.20");
    // Lifts the three failures, so that they do not stay in the simulator beyond this test.
    for (const char* property : {"eth_ipv6_prefixlength", "eth_connected", "hostname"})
        ASSERT_TRUE(sim->failPropertyRead(kEthernet, property, QString()));
}

TEST_F(EthernetReader, ChangeSignalsLogAndStore)
{
    start();
    EXPECT_EQ(startedWith, 0);
    EXPECT_TRUE(log.contains("[CEthernetSync]: dbus is not registered!!!"));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    // The late start read has to be finished before the writes are cleared below; otherwise its
    // values would mix with those of the signals.
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));

    struct Case
    {
        const char* signal;
        QVariant value;
        const char* line; // empty: no line
    };
    // The double spaces and the quotes come from QDebug, which puts a space between its items and
    // quotes a QString. The connection signal stands last because the wait below looks for its
    // write.
    const Case cases[] = {
        {"eth_dhcp_state_changed", false, "[CEthernetSync]: eth DHCP State  changed  false"},
        {"eth_ipv6_prefixlength_changed", 64, "[CEthernetSync]: eth ipv6 prefix length changed  64"},
        {"eth_gateway_changed", "10.0.0.1", "[CEthernetSync]: ethernet ip4 gateway changed  \"10.0.0.1\""},
        {"eth_ipv6_gateway_changed", "fe80::1", "[CEthernetSync]: eth ip6 gateway changed  \"fe80::1\""},
        {"eth_ip_address_changed", "10.0.0.5", "[CEthernetSync]: ethernet ip4 address changed  \"10.0.0.5\""},
        {"eth_ipv6_address_changed", "fe80::5", "[CEthernetSync]: eth ip6 address changed  \"fe80::5\""},
        {"eth_nameservers_changed", "10.0.0.53", "[CEthernetSync]: eth nameserver changed  \"10.0.0.53\""},
        {"eth_netmask_changed", "255.0.0.0", "[CEthernetSync]: eth ip4 netmask changed  \"255.0.0.0\""},
        {"eth_Hostname_changed", "box", "[CEthernetSync]: eth onEthHostname  changed  \"box\""},
        {"sigEthernetConnectionStateChanged", true, ""},
    };
    peripheral->clearWrites();
    for (const Case& c : cases)
        ASSERT_TRUE(sim->emitSignal(kEthernet, c.signal, {c.value}));
    // Signals arrive in the order sent, so this write means that the nine before it are stored
    // too.
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    // Ten signals and ten writes: each slot stores its value once and no signal sets off a new
    // full read.
    EXPECT_EQ(peripheral->writes().size(), 10);
    for (const Case& c : cases)
        if (*c.line) {
            EXPECT_TRUE(log.contains("default", QtInfoMsg, QString::fromUtf8(c.line))) << c.line << "\n"
                                                                                       << log.dump().toStdString();
        }
    EXPECT_FALSE(hub->IsEthernetDhcpActive());
    EXPECT_EQ(hub->GetEthernetIpV6PrefixLength(), "64");
    EXPECT_EQ(hub->GetEthernetIpV4Gateway(), "10.0.0.1");
    EXPECT_EQ(hub->GetEthernetIpV6Gateway(), "fe80::1");
    EXPECT_EQ(hub->GetEthernetIpV4Address(), "10.0.0.5");
    EXPECT_EQ(hub->GetEthernetIpV6Address(), "fe80::5");
    EXPECT_EQ(hub->GetEthernetNameservers(), "10.0.0.53");
    EXPECT_EQ(hub->GetEthernetIpV4Netmask(), "255.0.0.0");
    EXPECT_EQ(hub->GetEthernetHostname(), "box");
    EXPECT_TRUE(hub->IsEthernetConnected());
}

TEST_F(EthernetReader, AfterTwoRestartsEachSignalArrivesOnceAndAllIsReadAgain)
{
    storeLink();
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(registerOutside(kConnectionManager, false));
        ASSERT_TRUE(waitForLog("[CEthernetSync]: Service was stopped during runtime", drop));
        EXPECT_EQ(hub->GetEthernetHostname(), "station-1"); // kept while away
        // Cleared while the service is away, so the comparison below sees this restart's read
        // alone. Clearing after the registration could wipe out its first writes.
        peripheral->clearWrites();
        ASSERT_TRUE(registerOutside(kConnectionManager, true));
        ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
        // A reader still tied to the earlier service would read twice here and make the list
        // longer than one round.
        EXPECT_EQ(peripheral->writes(), kEthernetStartWrites);
    }
    peripheral->clearWrites();
    ASSERT_TRUE(sim->emitSignal(kEthernet, "eth_netmask_changed", {"255.255.0.0"}));
    ASSERT_TRUE(sim->emitSignal(kEthernet, "sigEthernetConnectionStateChanged", {false}));
    ASSERT_TRUE(waitForWrites("SetEthernetConnected", 1));
    // The host name serves as a marker behind the two signals under test. A second delivery of
    // either would already be in the list when this write is seen.
    ASSERT_TRUE(sim->emitSignal(kEthernet, "eth_Hostname_changed", {"marker"}));
    ASSERT_TRUE(waitForWrites("SetEthernetHostname", 1));
    EXPECT_EQ(peripheral->writes(),
              QStringList({"SetEthernetIpV4Netmask", "SetEthernetConnected", "SetEthernetHostname"}));
}
