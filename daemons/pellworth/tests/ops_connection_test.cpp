// The connection operations over loopback, curl as the client: the server and the real store
// in the test process, every signal the handler sends to the D-Bus writer recorded in order.

#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "standin/StandinClient.h"
#include "types/ocpp/OcppConnectionDetails.h"
#include "Owners.h"

#include <stationtest/DaemonRunner.h>
#include <stationtest/LogCapture.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// One answer as curl saw it. The status stays 0 when no HTTP answer came, because curl then prints
// 000 or nothing, so a failed transfer shows up as a wrong status in the comparison.
struct Reply
{
    int status = 0;
    QByteArray body;
};

// What reached the writer, one "name(argument)" entry per signal.
class cRecorder
{
public:
    // Connects every observed signal with the handler itself as context object. The connections
    // therefore end with the handler and not with the recorder, while the lambdas hold the
    // recorder's address: nothing may emit once the recorder is gone. A signal emitted in the
    // handler's own thread is noted before the emit returns, so the entries stand in emission
    // order.
    explicit cRecorder(cOpenAPIHandler& h)
    {
        text(h, &cOpenAPIHandler::connectionEthIpV4AddressChanged, "ipv4");
        text(h, &cOpenAPIHandler::connectionEthNetmaskChanged, "netmask");
        text(h, &cOpenAPIHandler::connectionEthGatewayChanged, "gateway");
        text(h, &cOpenAPIHandler::connectionEthIpV6AddressChanged, "ipv6");
        text(h, &cOpenAPIHandler::connectionEthIpV6PrefixLengthChanged, "prefix");
        text(h, &cOpenAPIHandler::connectionEthIpV6GatewayChanged, "gateway6");
        text(h, &cOpenAPIHandler::connectionEthNameServersChanged, "dns");
        text(h, &cOpenAPIHandler::connectionEthHostNameChanged, "hostname");
        flag(h, &cOpenAPIHandler::connectionEthDHCPChanged, "dhcp");
        flag(h, &cOpenAPIHandler::sigConnectionOcppEnabledChanged, "ocppEnabled");
        flag(h, &cOpenAPIHandler::sigFieldBridgeStatusChanged, "modbus");
        flag(h, &cOpenAPIHandler::connectionPlcChanged, "plc");
        text(h, &cOpenAPIHandler::deleteConnectionEebusDeviceSig, "eebusDelete");
        text(h, &cOpenAPIHandler::connectionWlanConfigChanged, "wlanConfig");
        flag(h, &cOpenAPIHandler::turnWifiClientOnOff, "wlan");
        flag(h, &cOpenAPIHandler::turnLteOnOff, "lte");
        flag(h, &cOpenAPIHandler::LteAutoConnectionEnabledChanged, "lteAuto");
        text(h, &cOpenAPIHandler::sigLteConnectionLteNetworkTypeChanged, "lteType");
        // The helpers below take signals with one argument only, so signals with more or none are
        // connected by hand. The two-argument form of arg() fills both places in one pass, so a
        // percent sign in a network name is not taken for a placeholder. Name "Net" and type "4G"
        // give "lteSelect(Net,4G)".
        QObject::connect(&h, &cOpenAPIHandler::selectLteNetwork, &h, [this](const QString& name, const QString& type) {
            seen << QStringLiteral("lteSelect(%1,%2)").arg(name, type);
        });
        QObject::connect(&h, &cOpenAPIHandler::sigLTEManualConnection, &h,
                         [this](const QString& apn, const QString& user, const QString& password) {
                             seen << QStringLiteral("lteApn(%1,%2,%3)").arg(apn, user, password);
                         });
        flag(h, &cOpenAPIHandler::turnHotspotOnOff, "hotspot");
        // Signals without arguments are noted with empty brackets, so each entry keeps the form
        // name(argument) and a test can tell them from a signal that carried an empty text only by
        // the name.
        QObject::connect(&h, &cOpenAPIHandler::sigRequestWlanScan, &h, [this] { seen << "scan()"; });
        QObject::connect(&h, &cOpenAPIHandler::turnWlanApDisconnect, &h, [this] { seen << "wlanDisconnect()"; });
        QObject::connect(&h, &cOpenAPIHandler::connectionHotspotInfoChanged, &h, [this](const QJsonObject& info) {
            seen << QStringLiteral("hotspotInfo(%1)").arg(QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact)));
        });
        QObject::connect(&h, &cOpenAPIHandler::DisconnectFromOCPPSig, &h, [this] { seen << "ocppDisconnect()"; });
        // The entry marks just the position in the order. The model is kept apart as JSON so that
        // a test can compare it key by key instead of matching one long text.
        QObject::connect(&h, &cOpenAPIHandler::InitConnectionSig, &h,
                         [this](OpenAPI::OAIOcppConnectionWrite model) {
                             seen << "ocppConnect()";
                             connectModel = model.asJsonObject();
                         });
    }
    // Grows over the whole life of the fixture. A test clears it before the request it wants to
    // judge, otherwise the entries of earlier requests count as well.
    QStringList seen;
    // Holds the model of the latest connect only. It keeps its old content when a request is
    // refused, so a test resets it before each request.
    QJsonObject connectModel;

private:
    // Notes signals with a single text. The lambda keeps the bare pointer to the name, so the name
    // must outlive the connection, which the string literals passed by the constructor do. An
    // empty value is noted too: "gateway()" means the signal came with an empty text, while a
    // missing entry means it never came.
    void text(cOpenAPIHandler& h, void (cOpenAPIHandler::*signal)(QString), const char* name)
    {
        QObject::connect(&h, signal, &h, [this, name](const QString& value) {
            seen << QStringLiteral("%1(%2)").arg(QLatin1String(name), value);
        });
    }
    // The same for signals with a truth value, which is spelled out: true under the name "dhcp"
    // becomes "dhcp(true)". It is a separate function because the signal's parameter type is part
    // of the member pointer's type.
    void flag(cOpenAPIHandler& h, void (cOpenAPIHandler::*signal)(bool), const char* name)
    {
        QObject::connect(&h, signal, &h, [this, name](bool value) {
            seen << QStringLiteral("%1(%2)").arg(QLatin1String(name), QLatin1String(value ? "true" : "false"));
        });
    }
};

// Each test gets its own store, handler, recorder and server, so what one test stores is not seen
// by the next through these objects. The outside services reached through outside() and fakes()
// are not members, which is why tests that change their bus registration put it back at the end.
class ConnectionOps : public ::testing::Test
{
protected:
    // Brings the parts up in the order they depend on each other. An ASSERT that fails here ends
    // the setup and the test body is not run, so the tests can use all four members without
    // checking them.
    void SetUp() override
    {
        stationtest::station();
        // The owners of the settings: a write is answered once its owner took it.
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(fakes().isRunning());
        handler = QSharedPointer<cOpenAPIHandler>::create(store);
        // Connected before the server listens, so no request can emit a signal that the recorder
        // misses.
        recorder = std::make_unique<cRecorder>(*handler);
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // number is known only after the start and is read from serverPort() when a request is
        // built.
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 0);
        server->run();
        ASSERT_TRUE(server->isListening());
    }

    // curl runs beside the event loop that serves it.
    Reply call(const char* method, const QString& path, const QByteArray& body = {})
    {
        QProcess curl;
        // The -w option makes curl append a line break and the status code after the body. A GET
        // of a link state prints the JSON, a line break and 200, which is cut apart again below.
        // The 10 seconds limit a request that never gets an answer.
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-X"), QString::fromLatin1(method),
                              QStringLiteral("-w"), QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"),
                              QStringLiteral("10")};
        // The test is for null and not for empty: the default argument is null and sends neither a
        // body nor a content type, as GET and DELETE need it, while an empty but non-null array
        // would still be sent as an empty body.
        if (!body.isNull())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path);
        curl.start(QStringLiteral("curl"), arguments);
        // Waiting with QProcess::waitForFinished() would block the thread in which the server has
        // to answer, and curl would run into its time limit. The 15 seconds are longer than curl's
        // own 10, so curl gives up first and its output can still be read.
        EXPECT_TRUE(stationtest::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000));
        const QByteArray out = curl.readAllStandardOutput();
        // The last line break is the one written by -w, since the code after it has none, so a
        // body with line breaks of its own stays whole. If curl printed nothing, the position is
        // -1 and the status becomes 0.
        const int cut = out.lastIndexOf('\n');
        return {out.mid(cut + 1).toInt(), out.left(cut)};
    }

    // The order of the members matters at the end of a test, as they are destroyed from the last
    // to the first: the server stops taking requests, then the recorder goes, then the handler's
    // reference, and the store that both were built on goes last.
    cDatabase store;
    QSharedPointer<cOpenAPIHandler> handler;
    std::unique_ptr<cRecorder> recorder;
    std::unique_ptr<cRestServerHandler> server;
};

// Builds the body expected with a 422: an array with one object per entry, in the order given.
// Comparing two arrays is sensitive to that order, while the keys inside an object are not. The
// pair {"ipV4", "isBlank"} becomes an object with property "ipV4" and error "isBlank".
QJsonArray errors(std::initializer_list<std::pair<const char*, const char*>> entries)
{
    QJsonArray array;
    for (const auto& [property, error] : entries)
        array.append(QJsonObject{{"property", property}, {"error", error}});
    return array;
}

// The checks are static functions, so this test needs neither server nor store and does without
// the fixture.
TEST(Validators, AddressesAndNames)
{
    struct Case
    {
        // Every check has the same signature, so one table can hold the cases of all four and call
        // them through this pointer.
        bool (*check)(QString);
        const char* text;
        bool passes;
    };
    // An IPv4 address needs four parts up to 255 without leading zeros, and an IPv6 address all
    // eight groups written out, so "fe80::1" fails. The cases ending in a line break matter
    // because a pattern closed by a dollar sign alone also matches before a final line break. For
    // the OCPP id the empty text passes, and "localhost1" passes while "my localhost" does not.
    const Case cases[] = {
        {&cOpenAPIHandler::CheckFormat_ipv4, "192.168.1.10", true},
        {&cOpenAPIHandler::CheckFormat_ipv4, "0.0.0.0", true},
        {&cOpenAPIHandler::CheckFormat_ipv4, "255.255.255.255", true},
        {&cOpenAPIHandler::CheckFormat_ipv4, "192.168.001.10", false},
        {&cOpenAPIHandler::CheckFormat_ipv4, "256.1.1.1", false},
        {&cOpenAPIHandler::CheckFormat_ipv4, "1.2.3", false},
        {&cOpenAPIHandler::CheckFormat_ipv4, "8.8.8.8,1.1.1.1", false},
        {&cOpenAPIHandler::CheckFormat_ipv4, "1.2.3.4\n", false},
        {&cOpenAPIHandler::CheckFormat_ipv6, "fe80:0:0:0:0:0:0:1", true},
        {&cOpenAPIHandler::CheckFormat_ipv6, "FE80:0:0:0:0:0:ABCD:1", true},
        {&cOpenAPIHandler::CheckFormat_ipv6, "fe80::1", false},
        {&cOpenAPIHandler::CheckFormat_ipv6, "fe80:0:0:0:0:0:0:12345", false},
        {&cOpenAPIHandler::CheckFormat_hostname, "box-1", true},
        {&cOpenAPIHandler::CheckFormat_hostname, "-box", false},
        {&cOpenAPIHandler::CheckFormat_hostname, "box.local", false},
        {&cOpenAPIHandler::CheckFormat_hostname, "box\n", false},
        {&cOpenAPIHandler::CheckFormat_ipv6, "fe80:0:0:0:0:0:0:1\n", false},
        {&cOpenAPIHandler::CheckFormat_ocppId, "", true},
        {&cOpenAPIHandler::CheckFormat_ocppId, "CP01", true},
        {&cOpenAPIHandler::CheckFormat_ocppId, "localhost1", true},
        {&cOpenAPIHandler::CheckFormat_ocppId, "CP/01", false},
        {&cOpenAPIHandler::CheckFormat_ocppId, "CP\r\n01", false},
        {&cOpenAPIHandler::CheckFormat_ocppId, "CP%0D%0a01", false},
        {&cOpenAPIHandler::CheckFormat_ocppId, "at-127.0.0.1", false},
        {&cOpenAPIHandler::CheckFormat_ocppId, "my localhost", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.check(QString::fromLatin1(c.text)), c.passes);
    }
    // 63 characters is the longest label DNS allows. The two checks stand on either side of that
    // limit: 63 letters pass and the 64th makes the name invalid.
    const QString label63(63, QLatin1Char('a'));
    EXPECT_TRUE(cOpenAPIHandler::CheckFormat_hostname(label63));
    EXPECT_FALSE(cOpenAPIHandler::CheckFormat_hostname(label63 + QLatin1Char('a')));

    // The capture starts after the table, so the many calls above do not count. The three calls
    // end in three different ways, one accepted and two refused for different reasons, and each
    // message must appear exactly once. The texts are matched as they are logged, so rewording
    // them in the handler breaks this test.
    stationtest::LogCapture log;
    cOpenAPIHandler::CheckFormat_ipv4(QStringLiteral("10.0.0.1"));
    cOpenAPIHandler::CheckFormat_ipv4(QStringLiteral("10.0.0.01"));
    cOpenAPIHandler::CheckFormat_ipv4(QStringLiteral("x"));
    EXPECT_EQ(log.count(QStringLiteral("[ip-check] a match found")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ip-check]False from Range")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ip-check]False form REX")), 1);
}

// Runs each body through a PUT and checks three things together: the status, the body of the
// answer, and the signals that went out. The signals show what would be written, so an accepted
// request with a wrong order and a refused request with any signal both fail.
TEST_F(ConnectionOps, EthernetWrites)
{
    struct Case
    {
        const char* name;
        const char* body;
        int status;
        QJsonArray errors;   // the 422 body
        QStringList emitted; // in order, only when accepted
    };
    // One character over the limit of a host name label, used after the table because its body is
    // put together at run time.
    const QString label64(64, QLatin1Char('a'));
    // Without a usable DHCP flag the request is treated as static, so a body with just a host name
    // is refused for the flag and for the blank address as well. A body that is no JSON at all
    // gives the same two errors, as if it were empty. An IPv6 address without its prefix length
    // key is left out altogether, which is why the shortened "fe80::1" is accepted there and
    // refused once a prefix length comes with it.
    const Case cases[] = {
        {"DHCP alone", R"({"dhcpActive": true})", 200, {}, {"dhcp(true)"}},
        {"DHCP with name and server", R"({"dhcpActive": true, "hostname": "box", "dnsServerAddress": "8.8.8.8"})",
         200, {}, {"dhcp(true)", "dns(8.8.8.8)", "hostname(box)"}},
        {"static, all fields",
         R"({"dhcpActive": false, "ipV4": "192.168.1.10", "ipV4Subnetmask": "255.255.0.0",
             "ipV4GatewayAddress": "192.168.1.1", "ipV6": "fe80:0:0:0:0:0:0:1", "ipV6PrefixLength": "64",
             "ipV6GatewayAddress": "fe80:0:0:0:0:0:0:fe", "dnsServerAddress": "1.1.1.1", "hostname": "wallbox"})",
         200, {},
         {"dhcp(false)", "ipv4(192.168.1.10)", "netmask(255.255.0.0)", "gateway(192.168.1.1)",
          "ipv6(fe80:0:0:0:0:0:0:1)", "prefix(64)", "gateway6(fe80:0:0:0:0:0:0:fe)", "dns(1.1.1.1)",
          "hostname(wallbox)"}},
        {"empty texts clear", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV4GatewayAddress": "", "ipV6": "", "ipV6PrefixLength": "", "dnsServerAddress": "", "hostname": ""})",
         200, {},
         {"dhcp(false)", "ipv4(10.0.0.2)", "netmask(255.0.0.0)", "gateway()", "ipv6()", "prefix()", "dns()",
          "hostname()"}},
        {"IPv6 without prefix length is ignored",
         R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0", "ipV6": "fe80::1"})", 200, {},
         {"dhcp(false)", "ipv4(10.0.0.2)", "netmask(255.0.0.0)"}},
        {"no DHCP flag", R"({"hostname": "box"})", 422, errors({{"dhcp", "wrongFormat"}, {"ipV4", "isBlank"}}), {}},
        {"DHCP flag of the wrong type", R"({"dhcpActive": "yes", "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0"})",
         422, errors({{"dhcp", "wrongFormat"}}), {}},
        {"empty address", R"({"dhcpActive": false, "ipV4": ""})", 422, errors({{"ipV4", "isBlank"}}), {}},
        {"leading zero", R"({"dhcpActive": false, "ipV4": "192.168.001.10", "ipV4Subnetmask": "255.0.0.0"})", 422,
         errors({{"ipV4", "wrongFormat"}}), {}},
        {"part over 255", R"({"dhcpActive": false, "ipV4": "256.1.1.1"})", 422, errors({{"ipV4", "wrongFormat"}}), {}},
        {"netmask missing", R"({"dhcpActive": false, "ipV4": "10.0.0.2"})", 422,
         errors({{"ipV4Subnetmask", "isBlank"}}), {}},
        {"netmask empty", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": ""})", 422,
         errors({{"ipV4Subnetmask", "isBlank"}}), {}},
        {"netmask wrong", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0"})", 422,
         errors({{"ipV4Subnetmask", "wrongFormat"}}), {}},
        // The address is not written either: a refused request changes nothing.
        {"wrong gateway", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV4GatewayAddress": "10.0.0"})",
         422, errors({{"ipV4GatewayAddress", "wrongFormat"}}), {}},
        {"shortened IPv6", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV6": "fe80::1", "ipV6PrefixLength": "64"})",
         422, errors({{"ipV6", "wrongFormat"}}), {}},
        {"prefix 129", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV6": "fe80:0:0:0:0:0:0:1", "ipV6PrefixLength": "129"})",
         422, errors({{"ipV6PrefixLength", "outOfBoundary [0, 128]"}}), {}},
        {"prefix not a number", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV6": "fe80:0:0:0:0:0:0:1", "ipV6PrefixLength": "abc"})",
         422, errors({{"ipV6PrefixLength", "wrongFormat"}}), {}},
        {"prefix without address", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV6": "", "ipV6PrefixLength": "64"})",
         422, errors({{"ipV6PrefixLength", "wrongFormat"}}), {}},
        {"wrong IPv6 gateway", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
             "ipV6GatewayAddress": "fe80::fe"})",
         422, errors({{"ipV6GatewayAddress", "wrongFormat"}}), {}},
        {"two name servers", R"({"dhcpActive": true, "dnsServerAddress": "8.8.8.8,1.1.1.1"})", 422,
         errors({{"dnsServerAddress", "wrongFormat"}}), {}},
        {"host name with leading dash", R"({"dhcpActive": true, "hostname": "-box"})", 422,
         errors({{"hostname", "wrongFormat"}}), {}},
        {"host name with a dot", R"({"dhcpActive": true, "hostname": "box.local"})", 422,
         errors({{"hostname", "wrongFormat"}}), {}},
        {"every error in order", R"({"ipV4": "1.1.1.01", "ipV4GatewayAddress": "x", "ipV6": "x",
             "ipV6PrefixLength": "1", "ipV6GatewayAddress": "y", "dnsServerAddress": "z", "hostname": "a b"})",
         422,
         errors({{"dhcp", "wrongFormat"}, {"ipV4", "wrongFormat"}, {"ipV4GatewayAddress", "wrongFormat"},
                 {"ipV6", "wrongFormat"}, {"ipV6GatewayAddress", "wrongFormat"}, {"dnsServerAddress", "wrongFormat"},
                 {"hostname", "wrongFormat"}}),
         {}},
        {"not JSON", "{dhcpActive", 422, errors({{"dhcp", "wrongFormat"}, {"ipV4", "isBlank"}}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives through the whole table, so the entries of the previous case have to
        // go first.
        recorder->seen.clear();
        const Reply reply = call("PUT", QStringLiteral("/api/v2/connection/ethernet"), c.body);
        EXPECT_EQ(reply.status, c.status) << reply.body.constData();
        // A refusal answers with the list of errors, and the comparison includes their order. Any
        // other status in this table is a 200, whose body must be empty.
        if (c.status == 422)
            EXPECT_EQ(QJsonDocument::fromJson(reply.body).array(), c.errors) << reply.body.constData();
        else
            EXPECT_TRUE(reply.body.isEmpty());
        // For a refused case the expected list is empty. This is what proves that the fields are
        // all checked before the first signal is emitted, as with the wrong gateway that follows a
        // valid address and netmask.
        EXPECT_EQ(recorder->seen, c.emitted);
    }
    // A refusal is a warning of the daemon's own log, not of the service log.
    {
        // Opened in a block of its own so that it covers only this one request and not those of
        // the table above.
        stationtest::LogCapture log;
        EXPECT_EQ(call("PUT", QStringLiteral("/api/v2/connection/ethernet"), R"({"dhcpActive": true, "hostname": "-box"})")
                      .status,
                  422);
        const QString warning = QStringLiteral("[cOpenAPIHandler] putConnectionEthernet - hostname wrong ");
        // "default" is the category Qt uses for messages logged without one. The second check
        // makes sure that the same text does not also go out under "svc".
        EXPECT_TRUE(log.contains(QStringLiteral("default"), QtWarningMsg, warning)) << qPrintable(log.dump());
        EXPECT_FALSE(log.contains(QStringLiteral("svc"), QtWarningMsg, warning));
    }
    recorder->seen.clear();
    // The limit of 63 characters seen in the validator test is checked here through the HTTP
    // operation too, to show that the PUT really uses that check and emits not even the DHCP flag,
    // which was valid.
    const Reply longName = call("PUT", QStringLiteral("/api/v2/connection/ethernet"),
                                QStringLiteral(R"({"dhcpActive": true, "hostname": "%1"})").arg(label64).toUtf8());
    EXPECT_EQ(longName.status, 422);
    EXPECT_TRUE(recorder->seen.isEmpty());
}

// Fills the store directly, without any owner on the bus, and reads it back through the GET
// operations.
TEST_F(ConnectionOps, EthernetReads)
{
    store.SetEthDhcpActive(false);
    store.SetEthIpV4(QStringLiteral("192.168.1.10"));
    store.SetEthHostname(QStringLiteral("wallbox"));
    store.SetEthMacAddress(QStringLiteral("00:11:22:33:44:55"));
    // The two link states get opposite values, so an operation that reads the wrong one of them is
    // noticed.
    store.SetEthernetConnectionstate(true);
    store.SetConnectionNetworkConnectedJson(false);
    const Reply settings = call("GET", QStringLiteral("/api/v2/connection/ethernet"));
    ASSERT_EQ(settings.status, 200);
    const QJsonObject read = QJsonDocument::fromJson(settings.body).object();
    EXPECT_EQ(read.value("ipV4").toString(), "192.168.1.10");
    EXPECT_EQ(read.value("hostname").toString(), "wallbox");
    EXPECT_EQ(read.value("macAddress").toString(), "00:11:22:33:44:55");
    // Compared as a JSON value and not with toBool(), which also gives false for a key that is
    // missing or has another type.
    EXPECT_EQ(read.value("dhcpActive"), QJsonValue(false));

    const Reply link = call("GET", QStringLiteral("/api/v2/connection/ethernet/connected"));
    EXPECT_EQ(link.status, 200);
    // The whole object is compared, so an additional key in the answer fails the test as well.
    EXPECT_EQ(QJsonDocument::fromJson(link.body).object(), (QJsonObject{{"connected", true}}));
    const Reply network = call("GET", QStringLiteral("/api/v2/connection/network/connected"));
    EXPECT_EQ(network.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(network.body).object(), (QJsonObject{{"connected", false}}));
}

// A valid request is accepted in states 0 and 2 and refused in state 5, for the switch and for the
// removal alike. A body without a real truth value is refused even in state 0, so the refusals of
// the table have two separate causes, and neither may emit anything.
TEST_F(ConnectionOps, OcppSwitchAndRemoveOnlyWhileIdle)
{
    struct Case
    {
        int state; // 0 Unplugged, 2 Error, 5 Charging
        const char* method;
        const char* path;
        // Null for a DELETE, which is sent without a body.
        const char* body;
        int status;
        QStringList emitted;
    };
    const Case cases[] = {
        {0, "PUT", "/api/v2/connection/ocpp/enabled", R"({"enabled": true})", 200, {"ocppEnabled(true)"}},
        {2, "PUT", "/api/v2/connection/ocpp/enabled", R"({"enabled": false})", 200, {"ocppEnabled(false)"}},
        {5, "PUT", "/api/v2/connection/ocpp/enabled", R"({"enabled": true})", 422, {}},
        {0, "PUT", "/api/v2/connection/ocpp/enabled", R"({"enabled": "on"})", 422, {}},
        {0, "PUT", "/api/v2/connection/ocpp/enabled", R"({})", 422, {}},
        {0, "DELETE", "/api/v2/connection/ocpp", nullptr, 200, {"ocppDisconnect()"}},
        {2, "DELETE", "/api/v2/connection/ocpp", nullptr, 200, {"ocppDisconnect()"}},
        {5, "DELETE", "/api/v2/connection/ocpp", nullptr, 422, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " in state " + std::to_string(c.state) + " " + (c.body ? c.body : ""));
        // The state is set in the store before each request, so the cases do not depend on the
        // order in which they stand in the table.
        store.SetActualChargingState(c.state);
        recorder->seen.clear();
        // The null pointer is turned into a null array, for which call() leaves out the body and
        // its content type.
        const Reply reply = call(c.method, QString::fromLatin1(c.path), c.body ? QByteArray(c.body) : QByteArray());
        EXPECT_EQ(reply.status, c.status);
        // These operations refuse with a fixed line of text and not with the list of errors that
        // the Ethernet operation returns.
        EXPECT_EQ(reply.body, c.status == 422 ? QByteArray("Content is Unprocessable") : QByteArray());
        EXPECT_EQ(recorder->seen, c.emitted);
    }
}

// Starts from one complete body and changes a single key per case, so a refusal can only come from
// that key.
TEST_F(ConnectionOps, OcppConnect)
{
    // All of these keys are valid together. A new mandatory key has to be added here, otherwise
    // every accepted case turns into a refusal.
    const QJsonObject complete{{"backendUrl", "wss://backend.example/ocpp"}, {"backendPort", 443},
                               {"backendOcppVersion", "1.6"},          {"chargePointId", "CP01"},
                               {"backendTlsEnabled", true},            {"backendPassword", "s3cret"}};
    struct Case
    {
        const char* name;
        QJsonObject body;
        bool accepted;
    };
    // Returns a changed copy and leaves the base untouched. A key that exists is replaced, so
    // with("backendPort", "443") swaps the number for a text, and a new one such as the EVSE id is
    // added.
    auto with = [&](const char* key, const QJsonValue& value) {
        QJsonObject body = complete;
        body.insert(key, value);
        return body;
    };
    // Returns a copy that lacks the key, which is a different case from an empty value.
    auto without = [&](const char* key) {
        QJsonObject body = complete;
        body.remove(key);
        return body;
    };
    // The identifier is compared with some care: "localhost1" is accepted while "localhost" and
    // the loop-back address are not. A line break is refused in its percent-encoded form too, so
    // the check looks at the text as sent.
    const Case cases[] = {
        {"complete", complete, true},
        {"with EVSE id", with("evseId", "DE*ABC*E1"), true},
        {"localhost1", with("chargePointId", "localhost1"), true},
        {"no TLS flag", without("backendTlsEnabled"), false},
        {"no URL", without("backendUrl"), false},
        {"port as text", with("backendPort", "443"), false},
        {"slash in id", with("chargePointId", "CP/01"), false},
        {"encoded line break", with("chargePointId", "CP%0D%0A01"), false},
        {"loop-back address", with("chargePointId", "127.0.0.1"), false},
        {"localhost", with("chargePointId", "localhost"), false},
        {"EVSE id with slash", with("evseId", "E/1"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->seen.clear();
        // Emptied so that the model of an earlier accepted case cannot satisfy the comparison of
        // this one.
        recorder->connectModel = {};
        const Reply reply = call("POST", QStringLiteral("/api/v2/connection/ocpp/connect"),
                                 QJsonDocument(c.body).toJson(QJsonDocument::Compact));
        EXPECT_EQ(reply.status, c.accepted ? 200 : 422);
        // One signal and nothing else for an accepted body, none for a refused one.
        EXPECT_EQ(recorder->seen, c.accepted ? QStringList{"ocppConnect()"} : QStringList{});
        // The whole model, the password with it, is passed on.
        for (auto it = c.body.begin(); c.accepted && it != c.body.end(); ++it)
            EXPECT_EQ(recorder->connectModel.value(it.key()), it.value()) << qPrintable(it.key());
    }
}

TEST_F(ConnectionOps, OcppReads)
{
    // Nothing has been stored yet, and that is answered with 204 and not with an empty object.
    EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/ocpp")).status, 204);
    ocpp::data::OcppConnectionDetails details;
    details.ServerUrl = QStringLiteral("wss://b");
    details.port = 80;
    details.OcppVersion = QStringLiteral("1.6");
    details.CpId = QStringLiteral("CP01");
    details.Password = QStringLiteral("never-shown");
    // The store holds the settings as one text, so the structure is filled first and then
    // converted. The handler has to read that text back to find the id checked below.
    store.SetOcppSettings(details.ToString());
    const Reply settings = call("GET", QStringLiteral("/api/v2/connection/ocpp"));
    EXPECT_EQ(settings.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(settings.body).object().value("chargePointId").toString(), "CP01");
    // Searches the raw body, so the password is found under whatever key it might appear.
    EXPECT_FALSE(settings.body.contains("never-shown"));

    // The store keeps a list of objects, the operation answers with the bare version texts: the
    // object with version "1.6" becomes the entry "1.6", in the same order.
    store.SetOcppStandardVersions(QStringLiteral(R"([{"version": "1.6"}, {"version": "2.0.1"}])"));
    const Reply versions = call("GET", QStringLiteral("/api/v2/connection/ocpp/standard-versions"));
    EXPECT_EQ(versions.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(versions.body).array(), (QJsonArray{"1.6", "2.0.1"})) << versions.body.constData();

    store.SetOcppEnabledStatus(true);
    store.SetOcppConnectionStatus(true);
    EXPECT_EQ(QJsonDocument::fromJson(call("GET", QStringLiteral("/api/v2/connection/ocpp/enabled")).body).object(),
              (QJsonObject{{"enabled", true}}));
    EXPECT_EQ(QJsonDocument::fromJson(call("GET", QStringLiteral("/api/v2/connection/ocpp/connected")).body).object(),
              (QJsonObject{{"connected", true}}));
}

// The switches for Modbus and PLC take the same body but refuse it differently, so the status and
// the text are both part of the case.
TEST_F(ConnectionOps, ModbusAndPlc)
{
    struct Case
    {
        const char* path;
        const char* body;
        int status;
        // Only the end of the body is compared, since the refusal of the Modbus switch is an HTML
        // page whose beginning does not matter here. An empty value matches any body, so the
        // accepted cases do not check it.
        QByteArray bodyEnd;
        QStringList emitted;
    };
    // The number 1 is not taken as true, and a text that is no JSON is refused in the same way. An
    // empty object gives 404 with a plain text for PLC, where the Modbus switch answers 422.
    const Case cases[] = {
        {"/api/v2/connection/modbus/enabled", R"({"enabled": true})", 200, {}, {"modbus(true)"}},
        {"/api/v2/connection/modbus/enabled", R"({"enabled": 1})", 422, "</html>", {}},
        {"/api/v2/connection/modbus/enabled", "nonsense", 422, "</html>", {}},
        {"/api/v2/connection/plc/enabled", R"({"enabled": false})", 200, {}, {"plc(false)"}},
        {"/api/v2/connection/plc/enabled", R"({})", 404, "Content is malformed", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        recorder->seen.clear();
        const Reply reply = call("PUT", QString::fromLatin1(c.path), c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_TRUE(reply.body.endsWith(c.bodyEnd)) << reply.body.constData();
        EXPECT_EQ(recorder->seen, c.emitted);
    }
    // The reading side is filled through the store. The PUT requests above only emitted signals
    // and are not what these answers rest on.
    store.SetFieldBridgeEnabledStatus(true);
    store.SetConnectionPlcEnabled(true);
    EXPECT_EQ(QJsonDocument::fromJson(call("GET", QStringLiteral("/api/v2/connection/modbus/enabled")).body).object(),
              (QJsonObject{{"enabled", true}}));
    EXPECT_EQ(QJsonDocument::fromJson(call("GET", QStringLiteral("/api/v2/connection/plc/enabled")).body).object(),
              (QJsonObject{{"enabled", true}}));
}

TEST_F(ConnectionOps, EebusPairingAsksTheEnergyManager)
{
    const QString ship = QStringLiteral("de.tolvik.HEMS_Mgr.ShipController");
    const QString connectTo = QStringLiteral("connectTo");
    struct Case
    {
        const char* path;
        QVariantList reply; // empty: an error reply
        int status;
        // A path of the form name.identifier is cut at its dot, and the result is in small
        // letters: "BOX.ABC123" is sent as "abc123". With more than one dot nothing is cut, so
        // "a.b.c" is sent whole.
        const char* skiSent;
    };
    const Case cases[] = {
        {"box.abc123", {true}, 200, "abc123"},
        {"abc123", {true}, 200, "abc123"},
        {"BOX.ABC123", {true}, 200, "abc123"},
        {"AbC123", {true}, 200, "abc123"},
        {"a.b.c", {true}, 200, "a.b.c"},
        {"abc123", {false}, 500, "abc123"},
        {"abc123", {}, 500, "abc123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // An empty list stands for an error reply, because a normal reply of this method carries a
        // value. The answer has to be in place before the request goes out.
        if (c.reply.isEmpty())
            ASSERT_TRUE(fakes().replyWithError(ship, connectTo, QStringLiteral("org.freedesktop.DBus.Error.Failed"), "no"));
        else
            ASSERT_TRUE(fakes().replyWith(ship, connectTo, c.reply));
        // Cleared after the reply was set and right before the request, so the single call
        // expected below can only come from this case.
        ASSERT_TRUE(fakes().clearCalls());
        const Reply reply = call("POST", QStringLiteral("/api/v2/connection/eebus/paired/%1").arg(c.path));
        EXPECT_EQ(reply.status, c.status);
        const QJsonArray calls = fakes().calls(ship, connectTo);
        ASSERT_EQ(calls.size(), 1);
        // The identifier is sent with a second argument that is an empty text. Both are part of
        // the comparison.
        EXPECT_EQ(calls.at(0).toObject().value("args").toArray(), (QJsonArray{c.skiSent, ""}));
    }

    // The manager off the bus: refused, and the request is still answered.
    ASSERT_TRUE(fakes().replyWith(ship, connectTo, {true}));
    ASSERT_TRUE(fakes().setServiceRegistered(QStringLiteral("de.tolvik.HEMS_Mgr"), false));
    EXPECT_EQ(call("POST", QStringLiteral("/api/v2/connection/eebus/paired/abc123")).status, 500);
    ASSERT_TRUE(fakes().setServiceRegistered(QStringLiteral("de.tolvik.HEMS_Mgr"), true));
}

// Checks the removal by three results at once: the status, the signal with its argument, and the
// call that arrives at the energy manager. Afterwards it reads both device lists.
TEST_F(ConnectionOps, EebusUnpairingAndLists)
{
    // Each entry holds the identifier, the name and whether the device is connected, as the reads
    // at the end of the test show.
    store.SetPairedEEBusDevicesList({{QStringLiteral("abc123"), QStringLiteral("box"), true},
                                     {QStringLiteral("def456"), QStringLiteral("heater"), false}});
    store.SetAvailableEEBusDevicesList({{QStringLiteral("fff000"), QStringLiteral("pump")}});
    struct Case
    {
        const char* path;
        // An identifier alone is looked up in the paired list without regard to case, and the
        // signal carries the name found there: "DEF456" becomes "heater.def456". A text with a dot
        // is passed on as it is, even though "old.style" is not in the list.
        int status;
        QStringList emitted;
    };
    // A device that is not paired does not exist: 404, as for an unknown card, and nothing sent.
    const Case cases[] = {
        {"def456", 200, {"eebusDelete(heater.def456)"}},
        {"DEF456", 200, {"eebusDelete(heater.def456)"}},
        {"old.style", 200, {"eebusDelete(old.style)"}},
        {"999999", 404, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        recorder->seen.clear();
        ASSERT_TRUE(fakes().clearCalls());
        EXPECT_EQ(call("DELETE", QStringLiteral("/api/v2/connection/eebus/paired/%1").arg(c.path)).status, c.status);
        EXPECT_EQ(recorder->seen, c.emitted);
        // The number of calls must equal the number of signals: one removal for each accepted
        // request and none for the unknown device.
        EXPECT_EQ(fakes().callCount(QStringLiteral("de.tolvik.HEMS_Mgr.ShipController"),
                                    QStringLiteral("removeDeviceFromTrustStore")),
                  c.emitted.size());
    }
    const Reply paired = call("GET", QStringLiteral("/api/v2/connection/eebus/paired"));
    EXPECT_EQ(paired.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(paired.body).array();
    // Both devices are still listed after the removals above, since the request itself does not
    // change the stored list. The size is asserted because the entries are then read by index.
    ASSERT_EQ(list.size(), 2) << paired.body.constData();
    EXPECT_EQ(list.at(0).toObject().value("name").toString(), "box");
    EXPECT_EQ(list.at(0).toObject().value("connected"), QJsonValue(true));
    const Reply available = call("GET", QStringLiteral("/api/v2/connection/eebus/available"));
    EXPECT_EQ(QJsonDocument::fromJson(available.body).array(), (QJsonArray{QJsonObject{{"name", "pump"}, {"ski", "fff000"}}}))
        << available.body.constData();
}

const QString kWifiStatus = QStringLiteral("de.Velmora.ZURovu.WifiNetStatus");

// Takes the JSON out of a recorded entry by cutting the prefix in front and one bracket at the
// end. For wlanConfig({"a":1}) with its 19 characters that leaves 7 from position 11 on. The entry
// must be one of this signal; text that does not parse gives an empty object, which then fails the
// comparison.
QJsonObject configOf(const QString& seen)
{
    const QString prefix = QStringLiteral("wlanConfig(");
    return QJsonDocument::fromJson(seen.mid(prefix.size(), seen.size() - prefix.size() - 1).toUtf8()).object();
}

TEST_F(ConnectionOps, WlanFullConnectAsksTwiceWhetherTheAccessPointIsOpen)
{
    // The network name contains quotation marks on purpose. They have to survive the parsing and
    // the second encoding into the configuration text.
    const QByteArray valid = R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
        "ipV4GatewayAddress": "", "ipV6": "", "ipV6PrefixLength": "", "ssid": "Home \"AP\"", "password": "pw-12345"})";
    struct Case
    {
        const char* name;
        QByteArray body;
        bool open;
        int status;
        // A valid body leads to two questions and a refused one to a single question, so the first
        // is asked before the body is judged and the second only after it passed.
        int openCalls;
    };
    // The case without IPv6 keys is refused here although the Ethernet operation accepts the same
    // kind of body. An access point that is open refuses a body that is otherwise valid.
    const Case cases[] = {
        {"valid, closed AP", valid, false, 200, 2},
        {"valid, open AP", valid, true, 422, 2},
        {"no DHCP flag", R"({"ssid": "Home", "password": "pw-12345"})", false, 422, 1},
        {"static without IPv6 keys", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
            "ssid": "Home", "password": "pw-12345"})", false, 422, 1},
        {"prefix not a number", R"({"dhcpActive": false, "ipV4": "10.0.0.2", "ipV4Subnetmask": "255.0.0.0",
            "ipV6": "fe80:0:0:0:0:0:0:1", "ipV6PrefixLength": "abc", "ssid": "Home", "password": "pw-12345"})",
         false, 422, 1},
        {"no password", R"({"dhcpActive": true, "ssid": "Home"})", false, 422, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The answer is set first and the record cleared afterwards, so the count below covers
        // only the questions of this request.
        ASSERT_TRUE(outside().replyWith(kWifiStatus, QStringLiteral("isWlanAP_open"), {c.open}));
        ASSERT_TRUE(outside().clearCalls());
        recorder->seen.clear();
        int failures = 0;
        // Counts the notices of a failed connection that the store sends out; the comparison adds
        // 1 for a match and 0 otherwise. The direct connection runs the lambda inside the emit, so
        // the count is complete as soon as the answer has arrived.
        const auto counting = QObject::connect(&store, &cDatabase::sigUpdatedDatabaseData, &store, [&](IDatabase::eDatabasePropertyId id) {
            failures += id == IDatabase::UPID_WlanAccessPointConnectionFailed;
        }, Qt::DirectConnection);
        stationtest::LogCapture log;
        const Reply reply = call("POST", QStringLiteral("/api/v2/connection/wlan-client/connect"), c.body);
        // The lambda refers to a counter that ends with this pass of the loop, while the store
        // lives on. Without this line a later notice would write to a variable that no longer
        // exists.
        QObject::disconnect(counting);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(outside().calls(kWifiStatus, QStringLiteral("isWlanAP_open")).size(), c.openCalls);
        // Each refusal is announced exactly once, whether the body or the open access point caused
        // it.
        EXPECT_EQ(failures, c.status == 422 ? 1 : 0);
        EXPECT_FALSE(log.contains(QStringLiteral("pw-12345"))) << "the passphrase is never logged";
        // A refused request has no recorded entry, so the comparison of its content below has to
        // be skipped.
        if (c.status != 200) {
            EXPECT_TRUE(recorder->seen.isEmpty());
            continue;
        }
        ASSERT_EQ(recorder->seen.size(), 1);
        // The whole object is compared. The empty gateway and IPv6 address are passed on as empty
        // texts, while the empty prefix length of the body has no entry at all.
        EXPECT_EQ(configOf(recorder->seen.at(0)),
                  (QJsonObject{{"wifi_connectShort", false}, {"wifi_dhcpActive", false}, {"wifi_ipV4Address", "10.0.0.2"},
                               {"wifi_ipV4Subnetmask", "255.0.0.0"}, {"wifi_ipV4GatewayAddress", ""},
                               {"wifi_ipV6Address", ""}, {"wifi_ssid", "Home \"AP\""}, {"wifi_password", "pw-12345"}}));
        // The parsed comparison above cannot see the layout, so the raw text is checked for the
        // line break and the four spaces of Qt's indented form.
        EXPECT_TRUE(recorder->seen.at(0).contains("\n    \"wifi_ssid\"")) << "indented JSON";
    }

    // The connection manager off the bus: its answer reads as closed, a valid connect goes on
    // to the writer, which cannot hand it over: not reported as done.
    ASSERT_TRUE(outside().setServiceRegistered(QStringLiteral("de.Velmora.ConnectionManager"), false));
    recorder->seen.clear();
    // Here the body is the valid one and yet the answer is 503, with the name of the service that
    // could not be reached. The signal is still emitted, as the check of the recorded entries
    // shows.
    const Reply away = call("POST", QStringLiteral("/api/v2/connection/wlan-client/connect"), valid);
    EXPECT_EQ(away.status, 503);
    EXPECT_EQ(QJsonDocument::fromJson(away.body).object(),
              (QJsonObject{{"error", "serviceUnavailable"}, {"service", "de.Velmora.ConnectionManager"}}));
    EXPECT_EQ(recorder->seen.size(), 1);
    // Registered again, because the tests after this one need the service on the bus.
    ASSERT_TRUE(outside().setServiceRegistered(QStringLiteral("de.Velmora.ConnectionManager"), true));
}

// A write is answered by what its owner did with it: taken (200), refused (502), unanswered
// within the writer's 3 s (504), or not on the bus (503), with a JSON body naming the service.
// While the owner keeps silent the daemon serves other clients.
TEST_F(ConnectionOps, WritesAnswerWhatTheOwnerDidWithThem)
{
    const QString config = QStringLiteral("de.Velmora.ZURovu.ConfigSettings");
    const QString member = QStringLiteral("set_wifi_ap_enabled");
    const QString manager = QStringLiteral("de.Velmora.ConnectionManager");
    enum eOwner { TAKES, REFUSES, SILENT, AWAY };
    struct Case
    {
        const char* name;
        eOwner owner;
        int status;
        // Null when the write was taken, in which case the body must be empty.
        const char* error;
    };
    const Case cases[] = {
        {"taken", TAKES, 200, nullptr},
        {"refused", REFUSES, 502, "writeRefused"},
        {"silent", SILENT, 504, "noAnswer"},
        {"away", AWAY, 503, "serviceUnavailable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(outside().clearCalls());
        // The default reply serves two cases, the one that is taken and the one where the service
        // is away and cannot reply anyway. It also removes the error or the silence left by the
        // case before.
        ASSERT_TRUE(c.owner == REFUSES ? outside().replyWithError(config, member, "org.freedesktop.DBus.Error.AccessDenied", "no")
                    : c.owner == SILENT ? outside().replyNever(config, member)
                                        : outside().replyDefault(config, member));
        ASSERT_TRUE(outside().setServiceRegistered(manager, c.owner != AWAY));
        // Waits until the bus itself shows the change. A request sent too early could still meet
        // the state of the previous case.
        ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(manager) == (c.owner != AWAY); }, 5000));

        // Started by hand and not through call(), which returns only after the answer has come.
        // The silent case needs a second request while this one is open. Its limit of 20 seconds
        // lies far above the writer's 3, so the daemon's answer ends the request and not curl.
        QProcess put;
        put.start(QStringLiteral("curl"), {"-s", "-X", "PUT", "-w", "\n%{http_code}", "--max-time", "20", "-H",
                                          "Content-Type: application/json", "--data-binary", R"({"enabled": true})",
                                          QStringLiteral("http://127.0.0.1:%1/api/v2/connection/hotspot/enabled")
                                              .arg(server->serverPort())});
        // First waits until the write has really reached the owner. Only then does an answered GET
        // show that the daemon serves others during the wait. The first request must still be open
        // at that moment, otherwise the two did not overlap and the check would prove nothing.
        if (c.owner == SILENT) {
            // The writer waits for the owner; the HTTP side goes on serving meanwhile.
            ASSERT_TRUE(outside().waitForCalls(config, member, 1, 5000));
            EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/hotspot/enabled")).status, 200);
            EXPECT_EQ(put.state(), QProcess::Running) << "answered before the owner's time ran out";
        }
        ASSERT_TRUE(stationtest::waitFor([&] { return put.state() == QProcess::NotRunning; }, 15000));
        const QByteArray out = put.readAllStandardOutput();
        // Splits the output as call() does, at the line break that stands before the status code.
        const int cut = out.lastIndexOf('\n');
        EXPECT_EQ(out.mid(cut + 1).toInt(), c.status) << out.constData();
        if (c.error)
            EXPECT_EQ(QJsonDocument::fromJson(out.left(cut)).object(),
                      (QJsonObject{{"error", c.error}, {"service", manager}}));
        else
            EXPECT_TRUE(out.left(cut).isEmpty());
        // Exactly one call, also when the owner refuses or keeps silent: a failed write is not
        // repeated. An owner that is away receives none.
        EXPECT_EQ(outside().callCount(config, member), c.owner == AWAY ? 0 : 1);
    }
    // The last case leaves the service off the bus, so both the reply and the name are restored
    // for the tests that follow.
    ASSERT_TRUE(outside().replyDefault(config, member));
    ASSERT_TRUE(outside().setServiceRegistered(manager, true));
}

// Goes through the remaining wireless operations with a table that compares only the number of
// signals. The content is then checked for the two requests where it is not obvious.
TEST_F(ConnectionOps, WlanShortConnectSettingsAndSwitches)
{
    struct Case
    {
        const char* method;
        const char* path;
        const char* body;
        int status;
        // Only the number is compared, and it is 1 for each accepted request and 0 for each
        // refused one.
        int emitted; // signals
    };
    // The hotspot password is tested on either side of its minimum: "1234567" with seven
    // characters is refused and "12345678" with eight is accepted. Incomplete bodies differ in
    // status: 400 for the hotspot and the switches, 422 for the client's connection.
    const Case cases[] = {
        {"POST", "/api/v2/connection/wlan-client/connect-short", R"({"ssid": "Home", "password": "pw-12345"})", 200, 1},
        {"POST", "/api/v2/connection/wlan-client/connect-short", R"({"ssid": "Home", "password": ""})", 422, 0},
        {"POST", "/api/v2/connection/wlan-client/connect-short", "not json", 422, 0},
        {"PUT", "/api/v2/connection/wlan-client/connected", R"({"dhcpActive": true})", 200, 1},
        {"PUT", "/api/v2/connection/wlan-client/connected", R"({"ssid": "x"})", 422, 0},
        {"PUT", "/api/v2/connection/wlan-client/connected", R"({"dhcpActive": false, "ipV4": "10.0.0.2",
            "ipV4Subnetmask": "255.0.0.0", "ipV6": "fe80:0:0:0:0:0:0:1", "ipV6PrefixLength": "x"})", 422, 0},
        {"PUT", "/api/v2/connection/hotspot", R"({"ssid": "Box", "password": "1234567", "encryption": "WPA2"})", 422, 0},
        {"PUT", "/api/v2/connection/hotspot", R"({"ssid": "Box", "password": "12345678", "encryption": "WPA2"})", 200, 1},
        {"PUT", "/api/v2/connection/hotspot", R"({"ssid": "Box"})", 400, 0},
        {"PUT", "/api/v2/connection/wlan/enabled", R"({"enabled": true})", 200, 1},
        {"PUT", "/api/v2/connection/hotspot/enabled", R"({"enabled": false})", 200, 1},
        // A switch is changed only by a truth value.
        {"PUT", "/api/v2/connection/wlan/enabled", R"({})", 400, 0},
        {"PUT", "/api/v2/connection/wlan/enabled", R"({"enabled": "true"})", 400, 0},
        {"PUT", "/api/v2/connection/hotspot/enabled", R"({"enabled": null})", 400, 0},
        {"DELETE", "/api/v2/connection/wlan-client/connected", nullptr, 200, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + (c.body ? c.body : ""));
        recorder->seen.clear();
        const Reply reply = call(c.method, QString::fromLatin1(c.path), c.body ? QByteArray(c.body) : QByteArray());
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(recorder->seen.size(), c.emitted) << qPrintable(recorder->seen.join(' '));
    }
    // What the short connect and the hotspot hand on.
    recorder->seen.clear();
    // Their statuses were already checked in the table, so only the recorded configurations matter
    // here. The two entries must come in the order of the requests.
    call("POST", QStringLiteral("/api/v2/connection/wlan-client/connect-short"), R"({"ssid": "Home", "password": "pw-12345"})");
    call("PUT", QStringLiteral("/api/v2/connection/wlan-client/connected"), R"({"dhcpActive": true})");
    ASSERT_EQ(recorder->seen.size(), 2);
    // The short connect names no addressing mode in its body, yet the configuration says that DHCP
    // is active.
    EXPECT_EQ(configOf(recorder->seen.at(0)), (QJsonObject{{"wifi_connectShort", true}, {"wifi_dhcpActive", true},
                                                           {"wifi_ssid", "Home"}, {"wifi_password", "pw-12345"}}));
    // A change of the settings passes on what the body contained. It has no network name or
    // password, so neither key appears, not even as an empty text.
    EXPECT_EQ(configOf(recorder->seen.at(1)), (QJsonObject{{"wifi_connectShort", false}, {"wifi_dhcpActive", true}}));
}

// Covers the reading operations, some of which depend on whether a scan is running or have an
// effect of their own.
TEST_F(ConnectionOps, WlanReads)
{
    store.SetConnectionWlanEnabled(true);
    store.SetWifiScanPendingState(false);
    recorder->seen.clear();
    // Reading this switch starts a scan as long as none is pending. Two reads give two scans, so
    // the operation does not remember that it has asked before.
    EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/wlan/enabled")).status, 200);
    EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/wlan/enabled")).status, 200);
    EXPECT_EQ(recorder->seen, (QStringList{"scan()", "scan()"}));

    // "Home" is also the network of the stored configuration and is missing from the list of
    // available ones. "Odd" has no strength, which is answered as 0 and does not remove the entry.
    store.SetWlanApAvailableString(QStringLiteral(R"([{"name": "Home", "strength": 70}, {"name": "Cafe", "strength": 30}, {"name": "Odd"}])"));
    store.SetWifiConfig(QStringLiteral(R"({"ssid": "Home", "dhcpActive": true, "macAddress": "aa"})"));
    const Reply available = call("GET", QStringLiteral("/api/v2/connection/wlan-client/available"));
    EXPECT_EQ(available.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(available.body).array(),
              (QJsonArray{QJsonObject{{"ssid", "Cafe"}, {"signalStrength", 30}}, QJsonObject{{"ssid", "Odd"}, {"signalStrength", 0}}}))
        << available.body.constData();
    // The same two operations with a scan pending: the list answers 202 and not with the networks
    // stored before, and the switch can be read without starting another scan.
    store.SetWifiScanPendingState(true);
    recorder->seen.clear();
    EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/wlan-client/available")).status, 202);
    EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/wlan/enabled")).status, 200);
    EXPECT_TRUE(recorder->seen.isEmpty()) << "no scan while one is pending";

    // Only states 3 and 4 count as connected. The neighbours 0 and 5 and the values -1 and 7 give
    // 204 with an empty body, so an unexpected state is treated as not connected. The network name
    // in the answer comes from the configuration stored above.
    for (const auto& [state, status] : std::vector<std::pair<int, int>>{{3, 200}, {4, 200}, {0, 204}, {5, 204}, {-1, 204}, {7, 204}}) {
        SCOPED_TRACE(state);
        store.SetNewWlanConnectionStatus(state);
        const Reply connected = call("GET", QStringLiteral("/api/v2/connection/wlan-client/connected"));
        EXPECT_EQ(connected.status, status);
        if (status == 200)
            EXPECT_EQ(QJsonDocument::fromJson(connected.body).object().value("ssid").toString(), "Home");
        else
            EXPECT_TRUE(connected.body.isEmpty());
    }

    store.SetHotspotInfo(QStringLiteral(R"({"ssid": "Box", "password": "12345678", "encryption": "WPA2"})"));
    const Reply hotspot = call("GET", QStringLiteral("/api/v2/connection/hotspot"));
    EXPECT_EQ(hotspot.status, 200);
    // Unlike the OCPP settings, the hotspot is read back together with its password.
    EXPECT_EQ(QJsonDocument::fromJson(hotspot.body).object().value("password").toString(), "12345678");
}

// The same kind of requests with two hardware versions: 0.3 and then 0.1. Most LTE operations
// answer 204 without a modem and must emit nothing, while a few work regardless of the hardware.
TEST_F(ConnectionOps, LteEquipmentGateAndWrites)
{
    // The hardware variant carries no modem.
    store.SetRvkMajorVersion(0);
    store.SetRvkMinorVersion(3);
    struct Case
    {
        const char* method;
        const char* path;
        const char* body;
        int status;
        QStringList emitted;
    };
    // For the network type an empty body gives 404 even without a modem, so the body is judged
    // before the hardware there. The switch takes only a truth value: the number 0 is refused with
    // 400 and not read as false. A connect needs the name of the access point and is refused when
    // only the user name is given.
    const Case gated[] = {
        {"GET", "/api/v2/connection/lte/network-connections/available", nullptr, 204, {}},
        {"GET", "/api/v2/connection/lte/network-connections/selected", nullptr, 204, {}},
        {"GET", "/api/v2/connection/lte/network-type", nullptr, 204, {}},
        {"GET", "/api/v2/connection/lte/auto-network-connections/enabled", nullptr, 204, {}},
        {"GET", "/api/v2/connection/lte/access-data", nullptr, 204, {}},
        {"PUT", "/api/v2/connection/lte/auto-network-connections/enabled", R"({"enabled": true})", 204, {}},
        {"PUT", "/api/v2/connection/lte/network-type", R"({"networkType": "4G"})", 204, {}},
        {"PUT", "/api/v2/connection/lte/network-type", R"({})", 404, {}},
        // Not gated.
        {"PUT", "/api/v2/connection/lte/enabled", R"({"enabled": true})", 200, {"lte(true)"}},
        {"PUT", "/api/v2/connection/lte/enabled", R"({})", 400, {}},
        {"PUT", "/api/v2/connection/lte/enabled", R"({"enabled": 0})", 400, {}},
        {"PUT", "/api/v2/connection/lte/network-connections/selected", R"({"name": "Net", "type": "4G"})", 200,
         {"lteSelect(Net,4G)"}},
        {"POST", "/api/v2/connection/lte/connect", R"({"apnName": "web", "apnUsername": "u", "password": "apn-pw"})", 200,
         {"lteApn(web,u,apn-pw)"}},
        {"POST", "/api/v2/connection/lte/connect", R"({"apnUsername": "u"})", 400, {}},
    };
    for (const Case& c : gated) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + (c.body ? c.body : ""));
        recorder->seen.clear();
        const Reply reply = call(c.method, QString::fromLatin1(c.path), c.body ? QByteArray(c.body) : QByteArray());
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 204)
            EXPECT_TRUE(reply.body.isEmpty());
        // For a gated write the expected list is empty, so a 204 means that the value was dropped
        // and not passed on quietly.
        EXPECT_EQ(recorder->seen, c.emitted);
    }

    // A variant with a modem.
    store.SetRvkMajorVersion(0);
    store.SetRvkMinorVersion(1);
    // Set together with the version because the operations below are meant to be checked with a
    // working connection, as in the test of the available networks.
    store.SetConnectionLteStatusJson(QStringLiteral("connected"));
    recorder->seen.clear();
    EXPECT_EQ(call("PUT", QStringLiteral("/api/v2/connection/lte/network-type"), R"({"networkType": "4G"})").status, 200);
    EXPECT_EQ(call("PUT", QStringLiteral("/api/v2/connection/lte/auto-network-connections/enabled"), R"({"enabled": false})").status, 200);
    EXPECT_EQ(call("PUT", QStringLiteral("/api/v2/connection/lte/auto-network-connections/enabled"), R"({})").status, 400);
    // Three requests but two entries, as the last one was refused. With the modem present an empty
    // body gives 400, and a valid one has the effect that the gate prevented above.
    EXPECT_EQ(recorder->seen, (QStringList{"lteType(4G)", "lteAuto(false)"}));
}

// Changes one condition at a time, in the order of the steps: LTE off gives 204, a pending scan
// 202, automatic selection 202, and only when none of these holds is the list returned.
TEST_F(ConnectionOps, LteAvailableNetworks)
{
    const QString path = QStringLiteral("/api/v2/connection/lte/network-connections/available");
    store.SetRvkMajorVersion(0);
    store.SetRvkMinorVersion(1);
    store.SetConnectionLteStatusJson(QStringLiteral("connected"));
    store.SetConnectionLteEnabled(false);
    EXPECT_EQ(call("GET", path).status, 204);
    store.SetConnectionLteEnabled(true);
    store.SetScanPendingState(true);
    EXPECT_EQ(call("GET", path).status, 202);
    store.SetScanPendingState(false);
    // The scan has ended here, so the 202 comes from the automatic selection alone.
    store.SetConnectionLteAutoNetworkConnectionsEnabledJason(true);
    EXPECT_EQ(call("GET", path).status, 202);
    store.SetConnectionLteAutoNetworkConnectionsEnabledJason(false);
    // No list has been stored so far. That is a 200 with an empty array, different from the 204
    // given while LTE is switched off.
    const Reply empty = call("GET", path);
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(empty.body).array(), QJsonArray());

    // Each technology is a single bit. Bits 14, 16 and 17 become "4G", and bits 1 and 2, which are
    // the values 2 and 4, become "2G". The value 8 and a missing value have no type.
    store.SetConnectionLteNetworkConnectionsAvailableJson(QStringLiteral(
        R"([{"operator-long": "A", "access-technology": 16384}, {"operator-long": "B", "access-technology": 65536},
            {"operator-long": "C", "access-technology": 131072}, {"operator-long": "D", "access-technology": 2},
            {"operator-long": "E", "access-technology": 4}, {"operator-long": "F", "access-technology": 8},
            {"operator-long": "G"}])"));
    // Started right before the request, so the warnings counted below belong to this list alone.
    stationtest::LogCapture log;
    const Reply list = call("GET", path);
    EXPECT_EQ(list.status, 200);
    QStringList seen;
    // Joins name and type into one text per network, for example "A:4G", which keeps the
    // comparison and its failure message on one line.
    for (const QJsonValue& entry : QJsonDocument::fromJson(list.body).array())
        seen << entry.toObject().value("name").toString() + QLatin1Char(':') + entry.toObject().value("type").toString();
    // A network without a known type stays in the list with an empty one, as "F:" and "G:" show.
    // The order is that of the stored list.
    EXPECT_EQ(seen, (QStringList{"A:4G", "B:4G", "C:4G", "D:2G", "E:2G", "F:", "G:"})) << list.body.constData();
    // One warning each for the entries F and G.
    EXPECT_EQ(log.count(QStringLiteral("Wrong network type")), 2);

    // The fallback to 2G counts as a connection just like the normal one, while searching does
    // not.
    for (const auto& [status, answered] : std::vector<std::pair<const char*, int>>{
             {"connected", 200}, {"fallbackTo2G", 200}, {"searching", 204}}) {
        SCOPED_TRACE(status);
        store.SetConnectionLteStatusJson(QString::fromLatin1(status));
        EXPECT_EQ(call("GET", QStringLiteral("/api/v2/connection/lte/connected")).status, answered);
    }
}

// The answer to a PIN is always 200 when the body has one. Whether it was taken stands only in the
// value "confirmed", so a client that looks at the status alone cannot tell a wrong PIN from a
// right one.
TEST_F(ConnectionOps, LtePinGoesToTheConnectionManagerOnly)
{
    const QString controller = QStringLiteral("de.Velmora.ZURovu.NetworkController");
    const QString sendPin = QStringLiteral("send_pin");
    struct Case
    {
        const char* name;
        QVariantList reply; // empty: an error reply
        bool confirmed;
    };
    // A wrong PIN and an error reply look the same to the client: both give false.
    const Case cases[] = {{"taken", {true}, true}, {"wrong PIN", {false}, false}, {"error reply", {}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.isEmpty())
            ASSERT_TRUE(outside().replyWithError(controller, sendPin, QStringLiteral("org.freedesktop.DBus.Error.Failed"), "no"));
        else
            ASSERT_TRUE(outside().replyWith(controller, sendPin, c.reply));
        ASSERT_TRUE(outside().clearCalls());
        stationtest::LogCapture log;
        const Reply reply = call("POST", QStringLiteral("/api/v2/connection/lte/pin"), R"({"pin": "4711"})");
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(QJsonDocument::fromJson(reply.body).object(), (QJsonObject{{"confirmed", c.confirmed}}));
        const QJsonArray calls = outside().calls(controller, sendPin);
        // One call for each request matters here, since a SIM card locks itself after a few wrong
        // attempts and a repeated call would use them up.
        ASSERT_EQ(calls.size(), 1);
        // The PIN is passed on as a text. As a number it would lose leading zeros.
        EXPECT_EQ(calls.at(0).toObject().value("args").toArray(), (QJsonArray{"4711"}));
        EXPECT_FALSE(log.contains(QStringLiteral("4711")));
    }
    // A body without a PIN is the one case refused by status.
    EXPECT_EQ(call("POST", QStringLiteral("/api/v2/connection/lte/pin"), R"({})").status, 404);

    ASSERT_TRUE(outside().setServiceRegistered(QStringLiteral("de.Velmora.ConnectionManager"), false));
    // With the service off the bus the request is answered like a refused PIN and not with the 503
    // that the writes give.
    const Reply absent = call("POST", QStringLiteral("/api/v2/connection/lte/pin"), R"({"pin": "4711"})");
    EXPECT_EQ(absent.status, 200);
    EXPECT_EQ(QJsonDocument::fromJson(absent.body).object(), (QJsonObject{{"confirmed", false}}));
    ASSERT_TRUE(outside().setServiceRegistered(QStringLiteral("de.Velmora.ConnectionManager"), true));
}

// Through the real writer to the connection manager's stand-in: an accepted PUT reaches its
// Ethernet properties, a refused one changes none of them.
TEST_F(ConnectionOps, EthernetReachesTheConnectionManagerOnlyWhenAccepted)
{
    const QString eth = QStringLiteral("de.Velmora.ZURovu.EthernetStatus");
    ASSERT_TRUE(outside().isRunning());
    const QString path = QStringLiteral("/api/v2/connection/ethernet");
    ASSERT_EQ(call("PUT", path, R"({"dhcpActive": false, "ipV4": "10.0.0.7", "ipV4Subnetmask": "255.0.0.0"})").status, 200);
    EXPECT_TRUE(stationtest::waitFor([&] { return outside().property(eth, "eth_ip_address").toString() == "10.0.0.7"; }, 5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return outside().property(eth, "eth_netmask").toString() == "255.0.0.0"; }, 5000));

    // Both writes have arrived by now, so the record begins with the refused request that follows.
    ASSERT_TRUE(outside().clearCalls());
    EXPECT_EQ(call("PUT", path, R"({"dhcpActive": false, "ipV4": "10.0.0.9", "ipV4Subnetmask": "255.255.0.0",
        "ipV4GatewayAddress": "10.0.0"})").status, 422);
    // The writer keeps order: once the host name of a later request arrived, nothing earlier is pending.
    ASSERT_EQ(call("PUT", path, R"({"dhcpActive": false, "ipV4": "10.0.0.7", "ipV4Subnetmask": "255.0.0.0", "hostname": "after"})").status, 200);
    // The host name is the last field to be emitted, so everything before it in the queue has been
    // delivered once it shows up. This replaces a fixed waiting time, which could never prove that
    // nothing more was coming.
    EXPECT_TRUE(stationtest::waitFor([&] { return outside().property(eth, "hostname").toString() == "after"; }, 5000));
    for (const QJsonValue& set : outside().calls(QString(), QStringLiteral("Set")))
        EXPECT_FALSE(QJsonDocument(set.toObject()).toJson().contains("10.0.0.9")) << QJsonDocument(set.toObject()).toJson().constData();
    EXPECT_EQ(outside().property(eth, "eth_ip_address").toString(), "10.0.0.7");
    // Compared as unequal to true, so a property that was never set passes as well as one that is
    // false.
    EXPECT_NE(outside().property(eth, "eth_dhcp_active"), QVariant(true));
}

} // namespace
