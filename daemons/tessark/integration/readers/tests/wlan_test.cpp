// The WLAN reader: thirteen start reads in their order, the signal strength through the dBm
// estimate, the first quoted name server, the hotspot's encryption only as a string (the
// hotspot text itself never logged), and the re-reading slots.

#include "PeripheralFixture.h"

#include "readers/CWlanSync.h"

#include <limits>

using namespace readertest;

namespace {

// Compared as a whole with the recorded writes, so a missing, additional or reordered start read
// fails. The hotspot's encryption comes last, which is why the tests wait for that write to know
// that the start reads are through.
const QStringList kWlanStartWrites = {"SetWlanSsid",          "SetWlanEnabled",         "SetWlanIpV4Address",
                                  "SetWlanIpV6Address",   "SetWlanIpV4Netmask",     "SetWlanIpV6PrefixLength",
                                  "SetWlanIpV4Gateway",   "SetWlanIpV6Gateway",     "SetWlanNameservers",
                                  "SetWlanDhcpActive",    "SetWlanHostname",        "SetWlanSignalStrength",
                                  "SetHotspotEncryption"};
// The passphrase is there to be searched for in the log; the reader needs only the encryption.
const char* const kHotspot = R"({"ssid":"station-ap","encryption":"WPA2","passphrase":"s3cr3t-key"})";

class WlanReader : public PeripheralFixture
{
protected:
    void start()
    {
        // -1 stands for "Init() has not returned yet"; the result it leaves tells whether the
        // service was there, 1 if so.
        startReader<CWlanSync>(EReader::Wlan, [this](CWlanSync& reader) { startedWith = reader.Init(); });
        ASSERT_TRUE(waitFor([&] { return startedWith != -1; }));
    }
    void store(const char* property, const QVariant& value) { ASSERT_TRUE(sim->storeProperty(kWifi, property, value)); }
    // Every address differs from the others, so a value that lands in the wrong hub field shows
    // up. The client switch and the hotspot text belong to the configuration object, the rest to
    // the WLAN object.
    void storeLink()
    {
        store("wifi_ssid", "home");
        store("wifi_ip_address", "192.168.2.30");
        store("wifi_ipv6_address", "fd01::30");
        store("wifi_netmask", "255.255.255.0");
        store("wifi_ipv6_prefixlength", 64);
        store("wifi_gateway", "192.168.2.1");
        store("wifi_ipv6_gateway", "fd01::1");
        // The quotes inside the raw string are part of the value: the reader takes a name server
        // only from between quotes.
        store("wifi_nameservers", R"("192.168.2.1","8.8.8.8")");
        store("wifi_dhcp_active", true);
        // The capital letter belongs to the property's name; D-Bus names are case-sensitive.
        store("Wifi_hostname", "station-w");
        store("wifi_signal_strength", 100);
        ASSERT_TRUE(sim->storeProperty(kConfig, "is_wifi_client_enabled", true));
        ASSERT_TRUE(sim->storeProperty(kConfig, "readHotspotInfo", kHotspot));
    }
    // A signal behind earlier ones: once its value is stored, the earlier ones were handled.
    void settle()
    {
        // The netmask serves as marker because its slot stores the signal's argument. This leaves
        // "marker" in the hub and adds one write, which a test that compares the whole list of
        // writes has to expect.
        const int before = peripheral->writeCount("SetWlanIpV4Netmask");
        ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_netmask_changed", {QStringLiteral("marker")}));
        ASSERT_TRUE(waitForWrites("SetWlanIpV4Netmask", before + 1));
    }
    std::atomic<int> startedWith{-1};
};

} // namespace

TEST_F(WlanReader, TextRules)
{
    // Through the level in dBm, 41 gives -70 and position 0, 50 gives -65 and position 1, 60 gives
    // -59 and position 2. The step to position 3 lies between 75 and 76. The extremes of int have
    // to end at the outer positions rather than overflow on the way.
    const QList<QPair<int, int>> strengths = {{100, 3}, {60, 2}, {50, 1}, {0, 0}, {41, 0}, {75, 2}, {76, 3}, {-20, 0},
                                              {std::numeric_limits<int>::max(), 3}, {std::numeric_limits<int>::min(), 0}};
    for (const auto& [value, position] : strengths)
        EXPECT_EQ(CWlanSync::SignalStrengthOf(value), position) << value;
    EXPECT_EQ(CWlanSync::LevelOf(100), -34);
    EXPECT_EQ(CWlanSync::LevelOf(60), -59);
    EXPECT_EQ(CWlanSync::LevelOf(50), -65);
    EXPECT_EQ(CWlanSync::LevelOf(41), -70);

    const QList<QPair<QString, QString>> servers = {
        {R"("10.0.0.1","10.0.0.2")", "10.0.0.1"},
        {R"(["9.9.9.9"])", "9.9.9.9"},
        {R"(x "1.2.3.4" "5.6.7.8")", "1.2.3.4"},
        {R"(10.0.0.1,"10.0.0.2")", ""},  // unquoted first part
        {R"(,"10.0.0.2")", ""},          // empty first part
        {R"("fd00::1")", ""},
        {R"("1.2.3"4.5.6.7")", "4.5.6.7"},  // a short quad, then a quad between its closing quote and the next
        {R"(""1.2.3.4")", "1.2.3.4"},
        {R"("1.2.3.4.5")", ""},
        {R"("1..3.4")", ""},
        {R"("1.2.3.4)", ""},
        {QStringLiteral("\"\u0661.2.3.4\""), ""},  // digits outside ASCII
        {"", ""},
    };
    // No result and an empty text are the same here, so the table writes "none found" as "".
    for (const auto& [text, first] : servers)
        EXPECT_EQ(CWlanSync::FirstNameServerOf(text).value_or(QString()), first) << text.toStdString();

    bool hasKey = false;
    EXPECT_EQ(CWlanSync::HotspotEncryptionOf(kHotspot, &hasKey), QStringLiteral("WPA2"));
    // A key with a value that is no string gives no result but still sets hasKey. The reader needs
    // the difference: a missing key is logged, a numeric value is passed over silently.
    EXPECT_FALSE(CWlanSync::HotspotEncryptionOf(R"({"encryption":3})", &hasKey).has_value());
    EXPECT_TRUE(hasKey);
    EXPECT_FALSE(CWlanSync::HotspotEncryptionOf("no json", &hasKey).has_value());
    // hasKey was true from the call before, so this also shows that the function resets it.
    EXPECT_FALSE(hasKey);
}

TEST_F(WlanReader, ServiceThereIsReadInTheGivenOrder)
{
    storeLink();
    // The service has to be there before start(), or Init() would find nothing to read.
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    EXPECT_EQ(startedWith, 1);
    ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 1));
    EXPECT_EQ(peripheral->writes(), kWlanStartWrites);
    EXPECT_TRUE(log.contains("[CWlanSync] Starting wifi reader Processing"));
    EXPECT_TRUE(log.contains("[CWlanSync] Dbus is available - start reading immediately"));
    // The inner quotes come from QDebug, which puts a QString in quotes. Of the two stored servers
    // only the first is named.
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[CWlanSync]: readWifi_DnsServerAddress  \"192.168.2.1\""))
        << log.dump().toStdString();
    // Searches the whole log, so a line of any category that carries the hotspot text would fail.
    EXPECT_FALSE(log.dump().contains("s3cr3t-key"));
    EXPECT_EQ(hub->GetWlanSsid(), "home");
    EXPECT_TRUE(hub->IsWlanEnabled());
    EXPECT_EQ(hub->GetWlanIpV4Address(), "192.168.2.30");
    EXPECT_EQ(hub->GetWlanIpV6Address(), "fd01::30");
    EXPECT_EQ(hub->GetWlanIpV4Netmask(), "255.255.255.0");
    EXPECT_EQ(hub->GetWlanIpV6PrefixLength(), 64);
    EXPECT_EQ(hub->GetWlanIpV4Gateway(), "192.168.2.1");
    EXPECT_EQ(hub->GetWlanIpV6Gateway(), "fd01::1");
    EXPECT_EQ(hub->GetWlanNameservers(), "192.168.2.1");
    EXPECT_TRUE(hub->IsWlanDhcpActive());
    EXPECT_EQ(hub->GetWlanHostname(), "station-w");
    EXPECT_EQ(hub->GetWlanSignalStrength(), 3);
    EXPECT_EQ(hub->GetHotspotEncryption(), "WPA2");
    EXPECT_EQ(peripheral->writeCount("SetHotspotEnabled"), 0); // only from its signal
}

TEST_F(WlanReader, UnreadableStartValuesCountAsEmptyAndNameServersUnquotedStoreNothing)
{
    storeLink();
    ASSERT_TRUE(sim->failPropertyRead(kWifi, "wifi_signal_strength", "org.freedesktop.DBus.Error.Failed"));
    store("wifi_nameservers", "10.0.0.1");
    ASSERT_TRUE(sim->storeProperty(kConfig, "readHotspotInfo", "not json"));
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    // The signal strength is stored after the name servers' turn, so once it is there the missing
    // name server write is final and not just late.
    ASSERT_TRUE(waitForWrites("SetWlanSignalStrength", 1));
    EXPECT_EQ(hub->GetWlanSignalStrength(), 0); // L = -95
    EXPECT_EQ(peripheral->writeCount("SetWlanNameservers"), 0);
    EXPECT_TRUE(log.contains("[CWlanSync]: readWifi_DnsServerAddress No DnsServerAddress found in the given value."));
    // The hotspot is read after the signal strength, so its line may still be on the way here.
    ASSERT_TRUE(waitForLog("[CWlanSync]: readHotspotEncryption does not have encryption "));
    EXPECT_EQ(peripheral->writeCount("SetHotspotEncryption"), 0);
    // The text that failed to parse must not be quoted in the log either, since it could hold the
    // passphrase.
    EXPECT_FALSE(log.dump().contains("not json"));
    ASSERT_TRUE(sim->failPropertyRead(kWifi, "wifi_signal_strength", QString()));
}

TEST_F(WlanReader, ChangeSignalsAndReReadingSlots)
{
    storeLink();
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 1));

    // The re-reading slots take the property, not the signal's argument.
    store("wifi_ssid", "office");
    store("wifi_ipv6_address", "fd02::7");
    store("wifi_ipv6_prefixlength", 56);
    store("wifi_ipv6_gateway", "fd02::1");
    store("wifi_nameservers", R"("1.1.1.1")");
    // Had a slot stored its argument, the hub would show "ignored" instead of the property's new
    // value.
    for (const char* signal : {"wifi_ssid_changed", "wifi_ipv6_address_changed", "wifi_ipv6_gateway_changed",
                               "wifi_nameservers_changed"})
        ASSERT_TRUE(sim->emitSignal(kWifi, signal, {QStringLiteral("ignored")}));
    // Here the argument is 1 and the property 56; the hub has to show 56.
    ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_ipv6_prefixlength_changed", {1}));
    // The address, gateway and DHCP slots work the other way round: the properties keep their
    // start values, so the new ones can only come from the arguments.
    ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_ip_address_changed", {QStringLiteral("192.168.2.31")}));
    ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_gateway_changed", {QStringLiteral("192.168.2.254")}));
    ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_dhcp_active_changed", {false}));
    // Signals arrive asynchronously, and the values checked below are final only once the marker
    // behind them is stored.
    settle();
    EXPECT_EQ(hub->GetWlanSsid(), "office");
    EXPECT_EQ(hub->GetWlanIpV6Address(), "fd02::7");
    EXPECT_EQ(hub->GetWlanIpV6PrefixLength(), 56);
    EXPECT_EQ(hub->GetWlanIpV6Gateway(), "fd02::1");
    EXPECT_EQ(hub->GetWlanNameservers(), "1.1.1.1");
    EXPECT_EQ(hub->GetWlanIpV4Address(), "192.168.2.31");
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[CWlanSync]: onWifi_IpV4  \"192.168.2.31\""));
    EXPECT_EQ(hub->GetWlanIpV4Gateway(), "192.168.2.254");
    EXPECT_FALSE(hub->IsWlanDhcpActive());

    // Property and argument disagree on purpose: the argument holds a valid quoted server, the
    // property an unquoted one. The reader goes by the property, finds none and keeps 1.1.1.1.
    store("wifi_nameservers", "1.0.0.1");
    ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_nameservers_changed", {QStringLiteral(R"("9.9.9.9")")}));
    ASSERT_TRUE(waitForLog("[CWlanSync]: onWifi_DnsServerAddress No DnsServerAddress found in the given value."));
    EXPECT_EQ(hub->GetWlanNameservers(), "1.1.1.1");

    const QList<QPair<int, int>> strengths = {{100, 3}, {60, 2}, {50, 1}, {0, 0}, {41, 0}};
    for (const auto& [value, position] : strengths) {
        // Waits for one more write rather than for the value, because 0 and 41 both give position
        // 0 and the last step would not show as a change.
        const int before = peripheral->writeCount("SetWlanSignalStrength");
        ASSERT_TRUE(sim->emitSignal(kWifi, "wifi_signal_strength_changed", {value}));
        ASSERT_TRUE(waitForWrites("SetWlanSignalStrength", before + 1));
        EXPECT_EQ(hub->GetWlanSignalStrength(), position) << value;
    }

    ASSERT_TRUE(sim->emitSignal(kConfig, "wifi_client_enabled_changed", {false}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "wifi_ap_enabled_changed", {true}));
    // Both signals come from the same object in this order, so the hotspot's write also means that
    // the client's signal was handled.
    ASSERT_TRUE(waitForWrites("SetHotspotEnabled", 1));
    EXPECT_FALSE(hub->IsWlanEnabled());
    EXPECT_TRUE(hub->IsHotspotEnabled());
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[CWlanSync] onNewWlanEnabledStatus  false"));
    EXPECT_TRUE(log.contains("default", QtInfoMsg, "[CWlanSync] onNewHotSpotStatus  true"));

    // A numeric encryption stores nothing and says nothing; a string is stored.
    const int lines = log.size();
    ASSERT_TRUE(sim->emitSignal(kConfig, "hotspotInfoChanged", {QStringLiteral(R"({"encryption":3})")}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "hotspotInfoChanged", {QStringLiteral(R"({"encryption":"WPA3"})")}));
    // One write from the start and one for "WPA3"; the numeric text sent before it adds none.
    ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 2));
    EXPECT_EQ(hub->GetHotspotEncryption(), "WPA3");
    EXPECT_EQ(log.size(), lines);
}

TEST_F(WlanReader, AfterTwoRestartsEachSignalArrivesOnceAndAllIsReadAgain)
{
    storeLink();
    ASSERT_TRUE(registerOutside(kConnectionManager, true));
    start();
    ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 1));
    // Twice, because a connection made anew at each return without dropping the old one would
    // deliver each signal several times.
    for (int drop = 1; drop <= 2; ++drop) {
        ASSERT_TRUE(registerOutside(kConnectionManager, false));
        ASSERT_TRUE(waitForLog("[CWlanSync] Service was stopped during runtime", drop));
        EXPECT_EQ(hub->GetWlanSsid(), "home"); // kept while away
        // Cleared while the service is away, so that the list afterwards holds the writes of this
        // return alone.
        peripheral->clearWrites();
        ASSERT_TRUE(registerOutside(kConnectionManager, true));
        ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 1));
        EXPECT_EQ(peripheral->writes(), kWlanStartWrites);
    }
    peripheral->clearWrites();
    // Only the names of the writes matter here. The "x" for the re-reading slots is harmless: they
    // read the properties, which still hold the values from storeLink(), so even the name servers
    // lead to a write.
    const QList<QPair<const char*, QVariant>> status = {
        {"wifi_ssid_changed", "x"},           {"wifi_ip_address_changed", "10.1.1.1"},
        {"wifi_ipv6_address_changed", "x"},   {"wifi_netmask_changed", "255.0.0.0"},
        {"wifi_ipv6_prefixlength_changed", 1}, {"wifi_gateway_changed", "10.1.1.254"},
        {"wifi_ipv6_gateway_changed", "x"},   {"wifi_nameservers_changed", "x"},
        {"wifi_dhcp_active_changed", false},  {"wifi_signal_strength_changed", 60}};
    for (const auto& [signal, value] : status)
        ASSERT_TRUE(sim->emitSignal(kWifi, signal, {value}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "wifi_client_enabled_changed", {false}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "wifi_ap_enabled_changed", {true}));
    ASSERT_TRUE(sim->emitSignal(kConfig, "hotspotInfoChanged", {QStringLiteral(R"({"encryption":"WPA3"})")}));
    ASSERT_TRUE(waitForWrites("SetHotspotEncryption", 1));
    // Gives a second delivery of the signals above the time to show up before the list is
    // compared.
    settle();
    // Thirteen signals give thirteen writes in the order they were sent, and the last netmask is
    // the marker from settle(). The host name is missing because none of the signals sent here
    // concerns it.
    EXPECT_EQ(peripheral->writes(),
              QStringList({"SetWlanSsid", "SetWlanIpV4Address", "SetWlanIpV6Address", "SetWlanIpV4Netmask",
                           "SetWlanIpV6PrefixLength", "SetWlanIpV4Gateway", "SetWlanIpV6Gateway", "SetWlanNameservers",
                           "SetWlanDhcpActive", "SetWlanSignalStrength", "SetWlanEnabled", "SetHotspotEnabled",
                           "SetHotspotEncryption", "SetWlanIpV4Netmask"}));
}
