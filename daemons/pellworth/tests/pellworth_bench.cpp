// The API version route, the charging limits and a list of 50 vehicles through the daemon's
// HTTP side (request handler, router, the daemon's handler and store) against a bare handler
// of Debian's HTTP server writing the same version reply; one connection per
// request, closed by the server, client and servers in one loop. Each row takes turns with its
// baseline.

#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "BareDocuments.h"
#include "HttpRoundTrip.h"
#include "stationtest/TakingTurns.h"
#include <standin/StandinClient.h>
#include <station/runtime.h>
#include <stationtest/BenchTimes.h>
#include <stationtest/Process.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
#include <QTcpSocket>
#include <QHttpEngine/QHttpServer>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <unistd.h>
#include <chrono>

namespace {

quint16 g_daemonPort = 0;
quint16 g_barePort = 0;
quint16 g_documentsPort = 0;

// One request on its own loopback connection, closed by the server; false when the reply does
// not start with head or end with tail.
bool request(quint16 port, const QByteArray& request, const QByteArray& head, const QByteArray& tail)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    client.write(request);
    QByteArray reply;
    stationtest::waitForEvents(
        [&] {
            reply += client.readAll();
            return client.state() == QAbstractSocket::UnconnectedState;
        },
        5000);
    reply += client.readAll();
    return reply.startsWith(head) && reply.endsWith(tail);
}

// The bare handler answers the empty document, the daemon the store's version record.
const QByteArray kRequest = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// Charging operations reading the store: the limits record, and the vehicle list of 50 entries
// mapped one by one; the same documents built by the bare libraries from the store's records.
const QByteArray kLimits = "GET /api/v2/charging/limits HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kVehicles = "GET /api/v2/vehicles HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
// The Ethernet settings read from the store, and a full static write checked field by field and
// answered once the connection manager (the stand-in) has taken each setting, against the same
// bare handler setting the same properties with plain bus calls.
const QByteArray kEthernetGet = "GET /api/v2/connection/ethernet HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
const QByteArray kEthernetBody =
    R"({"dhcpActive": false, "ipV4": "192.168.1.10", "ipV4Subnetmask": "255.255.255.0", "ipV4GatewayAddress": "192.168.1.1",)"
    R"( "ipV6": "fe80:0:0:0:0:0:0:10", "ipV6PrefixLength": "64", "ipV6GatewayAddress": "fe80:0:0:0:0:0:0:1",)"
    R"( "dnsServerAddress": "192.168.1.1", "hostname": "wallbox"})";
const QByteArray kEthernetPut = "PUT /api/v2/connection/ethernet HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                                "Content-Length: "
                                + QByteArray::number(kEthernetBody.size()) + "\r\n\r\n" + kEthernetBody;

// A self-signed certificate made for this benchmark.
const char* const kCertificate =
    "-----BEGIN CERTIFICATE-----\n"
    "MIIBjjCCATWgAwIBAgIUf8doUSdGgCQsNl0Df3HkKdLKHewwCgYIKoZIzj0EAwIw\n"
    "HDEaMBgGA1UEAwwRQmVuY2ggQ2VydGlmaWNhdGUwIBcNMjYxMjE4MTEyODM5WhgP\n"
    "MjEyNjExMjQxMTI4MzlaMBwxGjAYBgNVBAMMEUJlbmNoIENlcnRpZmljYXRlMFkw\n"
    "EwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEEHNGqECGYCcJVY6kjuGFyb32tvX+4zQG\n"
    "vICyFrvcQHe5jKoJbMZW1N4W54VLVjT8OvsXVC8Q/QVGZacrYAuFIaNTMFEwHQYD\n"
    "VR0OBBYEFI1UW0h3PnFi1/uW9Nm1JcNuPCg0MB8GA1UdIwQYMBaAFI1UW0h3PnFi\n"
    "1/uW9Nm1JcNuPCg0MA8GA1UdEwEB/wQFMAMBAf8wCgYIKoZIzj0EAwIDRwAwRAIg\n"
    "Y67JTpBHmUttvpzNPgtY/RVDlFqctVsicj+14WvtJDcCIGM5IPZcXWlQZsW8XIru\n"
    "NwLIrJKxegkOKYpl1FpHRTHY\n"
    "-----END CERTIFICATE-----\n";

// The certificates' JSON read after a certificate changed (the daemon decodes on the first read
// after a change) against Qt's own decoding of the same PEM texts into the same document.
cDatabase* g_store = nullptr;
QString g_pem;
QJsonObject bareGroup(const QString& chainPem, const QString& rootPem)
{
    const auto decoded = [](const QSslCertificate& c) { return QJsonObject{{QStringLiteral("decoded"), c.toText()}}; };
    const QList<QSslCertificate> chain = QSslCertificate::fromData(chainPem.toUtf8(), QSsl::Pem);
    const QList<QSslCertificate> root = QSslCertificate::fromData(rootPem.toUtf8(), QSsl::Pem);
    QJsonArray subCAs;
    for (int i = 1; i < chain.size(); ++i)
        subCAs.append(decoded(chain.at(i)));
    return {{QStringLiteral("leaf"), decoded(chain.first())}, {QStringLiteral("subCAs"), subCAs},
            {QStringLiteral("rootCA"), decoded(root.first())}};
}
void bareCertificatesDecode()
{
    const QString chain = g_pem + g_pem + g_pem;
    QJsonObject json;
    for (const char* group : {"device", "ocpp", "plugNChargePrivateEnvironment", "plugNChargePublicEnvironment"})
        json.insert(QLatin1String(group), bareGroup(chain, g_pem));
    benchmark::DoNotOptimize(json);
}
void certificatesJson()
{
    g_store->SetRootCertificate(QStringLiteral("ocpp-"), g_pem);
    benchmark::DoNotOptimize(g_store->GetSystemCertificatesJson());
}

// Start-up of the reader threads: StartReaders until the 22 readers that start with the daemon
// have run Init in their threads, against starting 22 bare QThreads whose started signal
// reaches an empty slot of an object moved there.
std::atomic<int> g_inits{0};

class cInitProbe : public QObject
{
    Q_OBJECT
public Q_SLOTS:
    void Init() { ++g_inits; }
};

void waitForInits(int count)
{
    while (g_inits.load() < count)
        QThread::yieldCurrentThread();
}

// Seconds until 22 bare threads have started and run the slot; their ends are not timed.
double bareThreadStarts()
{
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<std::unique_ptr<cInitProbe>> objects;
    g_inits = 0;
    const double seconds = stationtest::secondsOf([&] {
        for (int i = 0; i < 22; ++i) {
            threads.push_back(std::make_unique<QThread>());
            objects.push_back(std::make_unique<cInitProbe>());
            objects.back()->moveToThread(threads.back().get());
            QObject::connect(threads.back().get(), &QThread::started, objects.back().get(), &cInitProbe::Init);
            threads.back()->start();
        }
        waitForInits(22);
    });
    for (const auto& thread : threads) {
        thread->quit();
        thread->wait();
    }
    return seconds;
}

tReaderTable probeReaders()
{
    tReaderTable table;
    for (const sReaderEntry& entry : readerTable())
        table.push_back({entry.threadName, [](IDatabase&) { return std::make_unique<cInitProbe>(); },
                         entry.startedByStartReaders});
    return table;
}

// Seconds until the store's 22 readers have run Init in their threads; its end is not timed.
double startReaders(const tReaderTable& table)
{
    g_inits = 0;
    const auto start = std::chrono::steady_clock::now();
    cDatabase store(cDatabase::kHeartBeatIntervalMs, table);
    store.StartReaders(nullptr);
    waitForInits(22);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident memory that 22 running bare threads add, and that the store with its 23 probe
// readers (22 running) adds: a reader costs its thread and little more.
void reportReaderMemory()
{
    const pid_t self = getpid();
    long before = stationtest::residentKiB(self);
    std::vector<std::unique_ptr<QThread>> threads;
    std::vector<std::unique_ptr<cInitProbe>> objects;
    g_inits = 0;
    for (int i = 0; i < 22; ++i) {
        threads.push_back(std::make_unique<QThread>());
        objects.push_back(std::make_unique<cInitProbe>());
        objects.back()->moveToThread(threads.back().get());
        QObject::connect(threads.back().get(), &QThread::started, objects.back().get(), &cInitProbe::Init);
        threads.back()->start();
    }
    waitForInits(22);
    const long bare = stationtest::residentKiB(self) - before;
    for (const auto& thread : threads) {
        thread->quit();
        thread->wait();
    }

    const tReaderTable table = probeReaders();
    before = stationtest::residentKiB(self);
    g_inits = 0;
    cDatabase store(cDatabase::kHeartBeatIntervalMs, table);
    store.StartReaders(nullptr);
    waitForInits(22);
    const long readers = stationtest::residentKiB(self) - before;
    std::printf("RSS after the start with probe readers: %ld KiB added (22 bare threads: %ld KiB)\n", readers, bare);
    stationtest::reportRatioOf("store with reader threads KiB", double(std::max(readers, 1L)), "bare threads KiB",
                               double(std::max(bare, 1L)), 1.4);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    stationtest::station();
    if (!standin::StandinClient::shared().isRunning())
        return 1;
    cDatabase store;
    g_store = &store;
    const QString pem = QString::fromUtf8(kCertificate);
    g_pem = pem;
    for (const char* source : {"backend-", "ocpp-", "v2g-", "v2g-pub-"}) {
        store.SetLeafCertificate(source, pem + pem + pem);
        store.SetRootCertificate(source, pem);
    }
    store.SetChargingLimits(32, 22.0);
    QJsonArray vehicles;
    for (int id = 1; id <= 50; ++id)
        vehicles.append(QJsonObject{{"id", id}, {"UserDefinedName", QStringLiteral("Vehicle %1").arg(id)},
                                    {"brand", "Brand"}, {"model", "Model"}, {"image", "/images/car.png"}});
    store.SetVehicleList(QString::fromUtf8(QJsonDocument(vehicles).toJson(QJsonDocument::Compact)));
    cRestServerHandler daemon(store, {}, QHostAddress::LocalHost, 0);
    daemon.run();
    vantorbench::CBareHandler bareHandler;
    QHttpServer bare(&bareHandler);
    bare.listen(QHostAddress::LocalHost, 0);
    g_daemonPort = daemon.serverPort();
    g_barePort = bare.serverPort();
    pellworthbench::cBareDocuments documents;
    documents.serve(QStringLiteral("/api/v2/charging/limits"), store.GetChargingLimitsJson());
    documents.serve(QStringLiteral("/api/v2/vehicles"), store.GetVehicleList(),
                    {{"id", "id"}, {"UserDefinedName", "name"}, {"brand", "brand"}, {"model", "model"}, {"image", "imageUri"}});
    documents.serve(QStringLiteral("/api/v2/connection/ethernet"), store.GetEthernetJson());
    documents.accept(QStringLiteral("/api/v2/connection/ethernet"),
                     {{"dhcpActive", QJsonValue::Bool}, {"ipV4", QJsonValue::String}, {"ipV4Subnetmask", QJsonValue::String},
                      {"ipV4GatewayAddress", QJsonValue::String}, {"ipV6", QJsonValue::String},
                      {"ipV6PrefixLength", QJsonValue::String}, {"ipV6GatewayAddress", QJsonValue::String},
                      {"dnsServerAddress", QJsonValue::String}, {"hostname", QJsonValue::String}},
                     [bus = station::connectPrivateBus(QStringLiteral("bare-writes"))](const QJsonObject& body) {
                         const auto set = [&bus](const char* property, const QVariant& value) {
                             QDBusMessage call = QDBusMessage::createMethodCall(
                                 QStringLiteral("de.Velmora.ConnectionManager"), QStringLiteral("/NetworkStatus"),
                                 QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
                             call << QStringLiteral("de.Velmora.ZURovu.EthernetStatus") << QString::fromLatin1(property)
                                  << QVariant::fromValue(QDBusVariant(value));
                             bus.call(call);
                         };
                         set("eth_dhcp_active", body.value(QLatin1String("dhcpActive")).toBool());
                         set("eth_ip_address", body.value(QLatin1String("ipV4")).toString());
                         set("eth_netmask", body.value(QLatin1String("ipV4Subnetmask")).toString());
                         set("eth_gateway", body.value(QLatin1String("ipV4GatewayAddress")).toString());
                         set("eth_ipv6_address", body.value(QLatin1String("ipV6")).toString());
                         set("eth_ipv6_prefixlength", body.value(QLatin1String("ipV6PrefixLength")).toString().toInt());
                         set("eth_ipv6_gateway", body.value(QLatin1String("ipV6GatewayAddress")).toString());
                         set("eth_nameservers", body.value(QLatin1String("dnsServerAddress")).toString());
                         set("hostname", body.value(QLatin1String("hostname")).toString());
                     });
    QHttpServer documentsServer(&documents);
    documentsServer.listen(QHostAddress::LocalHost, 0);
    g_documentsPort = documentsServer.serverPort();

    // Each row takes turns with its baseline: requests of half a millisecond or so in batches,
    // the longer runs one of each a pair.
    const auto on = [](quint16 port, const QByteArray& text, const QByteArray& head, const QByteArray& tail) {
        return [port, text, head, tail] { return request(port, text, head, tail); };
    };
    const auto timed = [](auto run) {
        return [run] {
            bool ok = true;
            const double seconds = stationtest::secondsOf([&] { ok = run(); });
            return ok ? seconds : -1.0;
        };
    };
    const QByteArray ok200 = "HTTP/1.0 200";
    const stationtest::AlternatedPair version("BM_Daemon", "BM_BareHandler",
                                              on(g_daemonPort, kRequest, ok200, "\r\n\r\n{\"version\":\"0.119.0\"}"),
                                              on(g_barePort, kRequest, ok200, "\r\n\r\n{}"));
    const stationtest::AlternatedPair limits("BM_ChargingLimits", "BM_BareLimits", on(g_daemonPort, kLimits, ok200, "}"),
                                             on(g_documentsPort, kLimits, ok200, "}"));
    const stationtest::AlternatedPair vehicleRows("BM_Vehicles50", "BM_BareVehicles50",
                                                  on(g_daemonPort, kVehicles, ok200, "}]"),
                                                  on(g_documentsPort, kVehicles, ok200, "}]"));
    const stationtest::AlternatedPair ethernetGet("BM_EthernetGet", "BM_BareEthernetGet",
                                                  on(g_daemonPort, kEthernetGet, ok200, "}"),
                                                  on(g_documentsPort, kEthernetGet, ok200, "}"));
    const stationtest::TakingTurns ethernetPut("BM_EthernetPut", "BM_BareEthernetPut", 41,
                                                  timed(on(g_daemonPort, kEthernetPut, ok200, "\r\n\r\n")),
                                                  timed(on(g_documentsPort, kEthernetPut, ok200, "\r\n\r\n")));
    const stationtest::TakingTurns certificates("BM_CertificatesJson", "BM_BareCertificatesDecode", 11,
                                                   timed([] { certificatesJson(); return true; }),
                                                   timed([] { bareCertificatesDecode(); return true; }));
    const tReaderTable probes = probeReaders();
    const stationtest::TakingTurns readers("BM_StartReaders", "BM_BareThreadStarts", 31,
                                              [&probes] { return startReaders(probes); }, bareThreadStarts);

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    const bool http = version.report("", 1.5);
    const bool ethernetGetOk = ethernetGet.report("", 1.5);
    const bool ethernetPutOk = ethernetPut.report(2.1);
    const bool certificatesOk = certificates.report(1.2);
    const bool readersOk = readers.report(1.3);
    const bool limitsOk = limits.report("", 1.5);
    const bool vehicleList = vehicleRows.report("", 1.7);
    reportReaderMemory();
    return http && ethernetGetOk && ethernetPutOk && certificatesOk && readersOk && limitsOk && vehicleList ? 0 : 1;
}

#include "pellworth_bench.moc"
