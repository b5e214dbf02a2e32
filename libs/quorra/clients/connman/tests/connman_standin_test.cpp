// The connection manager as the outside-services stand-in serves it, seen through the
// proxies and through busctl as an independent client.

#include "clients/connman/ModemNetworkStatusDbusInterface.h"
#include "clients/connman/NetConfigSettingsDbusInterface.h"
#include "clients/connman/NetworkControllerDbusInterface.h"
#include "clients/connman/WifiNetworkStatusDbusInterface.h"

#include "buspeers/QtPrinters.h"
#include "standin/StandinClient.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const QString kConnman = QStringLiteral("de.Velmora.ConnectionManager");

class ConnmanStandin : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        stationtest::station();
        standin = new standin::StandinClient();
        ASSERT_TRUE(standin->start());
    }
    static void TearDownTestSuite()
    {
        delete standin;
        standin = nullptr;
    }
    void SetUp() override
    {
        // An ASSERT in SetUpTestSuite only leaves that function, and a failed start leaves the
        // pointer set. So both the pointer and the running state are checked before a test uses
        // them.
        ASSERT_TRUE(standin && standin->isRunning());
        bus = station::connectPrivateBus(QStringLiteral("connman-standin"));
    }

    // Runs busctl as a child process against the test bus and returns its standard output. The
    // exit code and the error output are not looked at: a call that fails gives an empty or short
    // text, which the callers notice because the members they look for are absent.
    static QString busctl(const QStringList& arguments)
    {
        QProcess p;
        p.start(QStringLiteral("busctl"), QStringList{QStringLiteral("--address=") + station::qbusAddress()} + arguments);
        // NotRunning also covers a program that could not be started. If the ten seconds run out,
        // the output so far is returned and the QProcess destructor kills the child.
        stationtest::waitFor([&] { return p.state() == QProcess::NotRunning; }, 10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }

    static standin::StandinClient* standin;
    // QDBusConnection has no default constructor, so the member begins as a placeholder that SetUp
    // replaces before the test body runs.
    QDBusConnection bus{QString()};
};

standin::StandinClient* ConnmanStandin::standin = nullptr;

TEST_F(ConnmanStandin, BusctlListsTheFourStatusInterfaces)
{
    struct Expected
    {
        const char* interface;
        int methods, properties, signalCount;
    };
    // Exact numbers, not minimums: a member added to or dropped from one of these interfaces must
    // be changed here too. ModemNetStatus, for example, must list 3 methods, 20 properties and 13
    // signals.
    const Expected expected[] = {
        {"de.Velmora.ZURovu.EthernetStatus", 0, 11, 10},
        {"de.Velmora.ZURovu.GlobalNetStatus", 0, 1, 1},
        {"de.Velmora.ZURovu.ModemNetStatus", 3, 20, 13},
        {"de.Velmora.ZURovu.WifiNetStatus", 2, 20, 19},
    };
    for (const Expected& e : expected) {
        SCOPED_TRACE(e.interface);
        const QString text = busctl({QStringLiteral("introspect"), kConnman, QStringLiteral("/NetworkStatus"),
                                     QString::fromLatin1(e.interface)});
        int methods = 0, properties = 0, signalCount = 0;
        for (const QString& line : text.split(QLatin1Char('\n'))) {
            // busctl pads its columns with blanks, which simplified() reduces to one each. A
            // member line such as ".wifi_ssid property s ..." then has its kind in cols[1].
            const QStringList cols = line.simplified().split(QLatin1Char(' '));
            // Skips the heading, the interface's own line and blank lines, since only members
            // begin with a dot. The size check comes first and keeps cols[1] within range.
            if (cols.size() < 2 || !cols[0].startsWith(QLatin1Char('.')))
                continue;
            // Each comparison adds 0 or 1, so a line raises at most one of the three counters.
            methods += cols[1] == QLatin1String("method");
            properties += cols[1] == QLatin1String("property");
            signalCount += cols[1] == QLatin1String("signal");
        }
        EXPECT_EQ(methods, e.methods) << text.toStdString();
        EXPECT_EQ(properties, e.properties);
        EXPECT_EQ(signalCount, e.signalCount);
    }
}

TEST_F(ConnmanStandin, TextsOfTheConnectionManager)
{
    ModemNetworkStatusDbusInterface modem(kConnman, QStringLiteral("/NetworkStatus"), bus);
    EXPECT_EQ(modem.modem_status(), QStringLiteral("notEquipped"));
    EXPECT_EQ(modem.modem_supported_network_modes(),
              (QStringList{QStringLiteral("2G"), QStringLiteral("4G"), QStringLiteral("automatic")}));

    NetConfigSettingsDbusInterface config(kConnman, QStringLiteral("/Config"), bus);
    auto type = config.getModemNetworkType();
    // The call returns at once with a pending reply. Waiting here bounds the time, whereas value()
    // on an unfinished reply would block.
    ASSERT_TRUE(stationtest::waitFor([&] { return type.isFinished(); }, 5000));
    EXPECT_EQ(type.value(), QStringLiteral("automatic"));
    // Text that is not JSON gives an empty object, so the checks below fail instead of crashing.
    const QJsonObject hotspot = QJsonDocument::fromJson(config.readHotspotInfo().toUtf8()).object();
    EXPECT_TRUE(hotspot.contains(QStringLiteral("ssid")));
    EXPECT_TRUE(hotspot.contains(QStringLiteral("password")));
    EXPECT_EQ(hotspot.value(QStringLiteral("encryption")).toString(), QStringLiteral("wpa2"));

    NetworkControllerDbusInterface controller(kConnman, QStringLiteral("/NetworkController"), bus);
    // All five addresses must have six fields of two hex digits each. A text without a colon gives
    // a single field and ends the test at the size check.
    for (const QString& mac : {controller.wifi_mac_address(), controller.ethernet_mac_address(), controller.lte_mac_address(),
                               controller.plc_mac_address(), controller.wlan_ap_mac_address()}) {
        const QStringList fields = mac.split(QLatin1Char(':'));
        ASSERT_EQ(fields.size(), 6) << mac.toStdString();
        for (const QString& field : fields) {
            bool hex = false;
            field.toInt(&hex, 16);
            // Both conditions are needed: "a" and "1ff" are valid hex numbers but have the wrong
            // length, and "zz" has the right length but is no number.
            EXPECT_TRUE(hex && field.size() == 2) << mac.toStdString();
        }
    }
    EXPECT_TRUE(controller.is_backend_reachable());
}

TEST_F(ConnmanStandin, OneWifiStateAtBothPaths)
{
    // The property is set once, by interface and name without a path, then read at two paths. If
    // each object kept its own copy, one of the reads below would not give "home".
    ASSERT_TRUE(standin->setProperty(QStringLiteral("de.Velmora.ZURovu.WifiNetStatus"), QStringLiteral("wifi_ssid"),
                                     QStringLiteral("home")));
    WifiNetworkStatusDbusInterface status(kConnman, QStringLiteral("/NetworkStatus"), bus);
    WifiNetworkStatusDbusInterface hotspotReader(kConnman, QStringLiteral("/WifiNetStatus"), bus);
    EXPECT_EQ(status.wifi_ssid(), QStringLiteral("home"));
    EXPECT_EQ(hotspotReader.wifi_ssid(), QStringLiteral("home"));
}

TEST_F(ConnmanStandin, TroubleCodeDaemonAddressing)
{
    // In this addressing the service name is also the interface name, so one field serves for both
    // in the busctl call. The path doesn't always follow the name: GlobalNetStatus sits at
    // /NetworkStatus.
    struct Place
    {
        const char* service;
        const char* path;
    };
    const Place places[] = {
        {"de.Velmora.ZURovu.EthernetStatus", "/EthernetStatus"}, {"de.Velmora.ZURovu.GlobalNetStatus", "/NetworkStatus"},
        {"de.Velmora.ZURovu.ModemNetStatus", "/ModemNetStatus"}, {"de.Velmora.ZURovu.WifiNetStatus", "/WifiNetStatus"},
        {"de.Velmora.ZURovu.NetworkController", "/NetworkController"},
    };
    for (const Place& p : places) {
        SCOPED_TRACE(p.service);
        EXPECT_TRUE(stationtest::busNameOwned(QString::fromLatin1(p.service)));
        const QString text = busctl({QStringLiteral("introspect"), QString::fromLatin1(p.service), QString::fromLatin1(p.path),
                                     QString::fromLatin1(p.service)});
        // One property line is enough here; the exact member counts of the status interfaces are
        // checked through the shared service name.
        EXPECT_TRUE(text.contains(QStringLiteral("property"))) << text.toStdString();
    }
    NetworkControllerDbusInterface controller(QStringLiteral("de.Velmora.ZURovu.NetworkController"),
                                              QStringLiteral("/NetworkController"), bus);
    EXPECT_EQ(controller.wifi_mac_address().split(QLatin1Char(':')).size(), 6);
}

TEST_F(ConnmanStandin, PinPukAndPasswordsStayOutOfItsLog)
{
    NetworkControllerDbusInterface controller(kConnman, QStringLiteral("/NetworkController"), bus);
    NetConfigSettingsDbusInterface config(kConnman, QStringLiteral("/Config"), bus);
    WifiNetworkStatusDbusInterface wifi(kConnman, QStringLiteral("/NetworkStatus"), bus);
    // The four calls are sent without waiting in between, each carrying its own secret, so a
    // failure at the end names the one that reached the log.
    auto pin = controller.send_pin(QStringLiteral("4711"));
    auto puk = controller.send_puk(QStringLiteral("87654321"), QStringLiteral("4712"));
    auto hotspot = config.updateHotspotInfo(QStringLiteral("{\"ssid\":\"s\",\"password\":\"hotspot-s3cret\",\"encryption\":\"wpa2\"}"));
    auto wlan = wifi.setWlan_config(QStringLiteral("{\"ssid\":\"home\",\"psk\":\"wlan-s3cret\"}"));
    // A reply that is an error counts as finished too. Of the four, only the PIN call has its
    // result checked afterwards.
    ASSERT_TRUE(stationtest::waitFor([&] { return pin.isFinished() && puk.isFinished() && hotspot.isFinished() && wlan.isFinished(); },
                                     5000));
    EXPECT_TRUE(pin.value());
    ASSERT_TRUE(standin->waitForCalls(QStringLiteral("de.Velmora.ZURovu.WifiNetStatus"), QStringLiteral("setWlan_config"), 1, 5000));
    // The calls are recorded for the test, with their arguments in order.
    const QJsonArray pukCalls = standin->calls(QStringLiteral("de.Velmora.ZURovu.NetworkController"), QStringLiteral("send_puk"));
    ASSERT_EQ(pukCalls.size(), 1);
    EXPECT_EQ(pukCalls.first().toObject().value(QStringLiteral("signature")).toString(), QStringLiteral("ss"));
    const QString log = standin->output();
    // Shows that the log does record these calls. Without this line an empty log would pass every
    // check below.
    EXPECT_TRUE(log.contains(QStringLiteral("send_pin")));
    for (const char* secret : {"4711", "87654321", "4712", "hotspot-s3cret", "wlan-s3cret"})
        EXPECT_FALSE(log.contains(QString::fromLatin1(secret))) << secret;
}

} // namespace
