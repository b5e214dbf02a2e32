// The WLAN reader's service start (four proxies, thirteen signals, thirteen property reads)
// against thirteen bare Properties.Get round trips to the same stand-in, in one run, taking
// turns in short batches (1.6x).

#include "core/CDatabase.h"
#include "readers/CWlanSync.h"
#include "setup/CBaseConfiguration.h"

#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/BareReads.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/Station.h"

#include <QCoreApplication>
#include <QDBusConnection>

#include <benchmark/benchmark.h>

namespace {

const QString kConnectionManager = QStringLiteral("de.Velmora.ConnectionManager");
const QString kWifi = QStringLiteral("de.Velmora.ZURovu.WifiNetStatus");
const QString kConfig = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");

struct Read
{
    const QString& interface;
    const char* path;
    const char* property;
};

// The reader's thirteen start reads.
const Read kReads[] = {
    {kWifi, "/NetworkStatus", "wifi_ssid"},          {kConfig, "/Config", "is_wifi_client_enabled"},
    {kWifi, "/NetworkStatus", "wifi_ip_address"},    {kWifi, "/NetworkStatus", "wifi_ipv6_address"},
    {kWifi, "/NetworkStatus", "wifi_netmask"},       {kWifi, "/NetworkStatus", "wifi_ipv6_prefixlength"},
    {kWifi, "/NetworkStatus", "wifi_gateway"},       {kWifi, "/NetworkStatus", "wifi_ipv6_gateway"},
    {kWifi, "/NetworkStatus", "wifi_nameservers"},   {kWifi, "/NetworkStatus", "wifi_dhcp_active"},
    {kWifi, "/NetworkStatus", "Wifi_hostname"},      {kWifi, "/NetworkStatus", "wifi_signal_strength"},
    {kConfig, "/Config", "readHotspotInfo"},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    stationtest::station();
    standin::StandinClient sim;
    if (!sim.start())
        return 1;
    sim.storeProperty(kWifi, "wifi_ssid", "bench");
    sim.storeProperty(kConfig, "readHotspotInfo", R"({"encryption":"WPA2"})");

    const QDBusConnection bareBus = station::connectPrivateBus(QStringLiteral("bench-bare"));
    std::vector<stationtest::BareRead> bareReads;
    for (const Read& read : kReads)
        bareReads.push_back(
            {kConnectionManager, QString::fromLatin1(read.path), read.interface, QString::fromLatin1(read.property)});
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub(setup);
    CWlanSync reader(hub);
    // The start and its baseline take turns in short batches, so that the bus's and the
    // machine's swings fall on both. The start drops its proxies for deletion: they go with it.
    const stationtest::AlternatedPair pair(
        "wlan_reader_start", "bare_wlan_round_trips",
        [&] {
            reader.onDBUSSig_serviceStarted();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return hub.GetWlanSsid() == QLatin1String("bench") && hub.GetHotspotEncryption() == QLatin1String("WPA2");
        },
        [&] { return stationtest::bareReadsOnce(bareBus, bareReads); });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    return pair.report("", 1.6) ? 0 : 1;
}
