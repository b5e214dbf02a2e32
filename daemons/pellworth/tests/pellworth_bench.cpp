// The API version route, the charging limits and a list of 50 vehicles through the daemon's
// HTTP side (request handler, router, the daemon's handler and store) against a bare handler
// of Debian's HTTP server writing the same version reply; one connection per
// request, closed by the server, client and servers in one loop.

#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"

#include "BareDocuments.h"
#include "HttpRoundTrip.h"
#include <standin/StandinClient.h>
#include <station/runtime.h>
#include <stationtest/BenchTimes.h>
#include <stationtest/Process.h>
#include <stationtest/Station.h>

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSslCertificate>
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

const QByteArray kRequest = "GET /api/v2/api-spec-version HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// The bare handler answers the empty document, the daemon the store's version record.
void BM_BareHandler(benchmark::State& state) { vantorbench::roundTrip(state, g_barePort, kRequest, "HTTP/1.0 200", "\r\n\r\n{}"); }
void BM_Daemon(benchmark::State& state)
{
    vantorbench::roundTrip(state, g_daemonPort, kRequest, "HTTP/1.0 200", "\r\n\r\n{\"version\":\"0.119.0\"}");
}

BENCHMARK(BM_BareHandler)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Daemon)->Unit(benchmark::kMicrosecond);

// Charging operations reading the store: the limits record, and the vehicle list of 50 entries
// mapped one by one; the same documents built by the bare libraries from the store's records.
void limitsRow(benchmark::State& state, quint16 port)
{
    vantorbench::roundTrip(state, port, "GET /api/v2/charging/limits HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                           "HTTP/1.0 200", "}");
}
void vehiclesRow(benchmark::State& state, quint16 port)
{
    vantorbench::roundTrip(state, port, "GET /api/v2/vehicles HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", "HTTP/1.0 200",
                           "}]");
}
void BM_ChargingLimits(benchmark::State& state) { limitsRow(state, g_daemonPort); }
void BM_BareLimits(benchmark::State& state) { limitsRow(state, g_documentsPort); }
void BM_Vehicles50(benchmark::State& state) { vehiclesRow(state, g_daemonPort); }
void BM_BareVehicles50(benchmark::State& state) { vehiclesRow(state, g_documentsPort); }
BENCHMARK(BM_ChargingLimits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareLimits)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Vehicles50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareVehicles50)->Unit(benchmark::kMicrosecond);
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
void BM_EthernetGet(benchmark::State& state) { vantorbench::roundTrip(state, g_daemonPort, kEthernetGet, "HTTP/1.0 200", "}"); }
void BM_EthernetPut(benchmark::State& state)
{
    vantorbench::roundTrip(state, g_daemonPort, kEthernetPut, "HTTP/1.0 200", "\r\n\r\n");
}
void BM_BareEthernetGet(benchmark::State& state)
{
    vantorbench::roundTrip(state, g_documentsPort, kEthernetGet, "HTTP/1.0 200", "}");
}
void BM_BareEthernetPut(benchmark::State& state)
{
    vantorbench::roundTrip(state, g_documentsPort, kEthernetPut, "HTTP/1.0 200", "\r\n\r\n");
}
BENCHMARK(BM_EthernetGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEthernetGet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EthernetPut)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareEthernetPut)->Unit(benchmark::kMicrosecond);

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
void BM_BareCertificatesDecode(benchmark::State& state)
{
    const QString chain = g_pem + g_pem + g_pem;
    for (auto _ : state) {
        QJsonObject json;
        for (const char* group : {"device", "ocpp", "plugNChargePrivateEnvironment", "plugNChargePublicEnvironment"})
            json.insert(QLatin1String(group), bareGroup(chain, g_pem));
        benchmark::DoNotOptimize(json);
    }
}
void BM_CertificatesJson(benchmark::State& state)
{
    for (auto _ : state) {
        g_store->SetRootCertificate(QStringLiteral("ocpp-"), g_pem);
        benchmark::DoNotOptimize(g_store->GetSystemCertificatesJson());
    }
}
BENCHMARK(BM_BareCertificatesDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CertificatesJson)->Unit(benchmark::kMicrosecond);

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

void BM_BareThreadStarts(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<QThread>> threads;
        std::vector<std::unique_ptr<cInitProbe>> objects;
        g_inits = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 22; ++i) {
            threads.push_back(std::make_unique<QThread>());
            objects.push_back(std::make_unique<cInitProbe>());
            objects.back()->moveToThread(threads.back().get());
            QObject::connect(threads.back().get(), &QThread::started, objects.back().get(), &cInitProbe::Init);
            threads.back()->start();
        }
        waitForInits(22);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (const auto& thread : threads) {
            thread->quit();
            thread->wait();
        }
    }
}

void BM_StartReaders(benchmark::State& state)
{
    tReaderTable table;
    for (const sReaderEntry& entry : readerTable())
        table.push_back({entry.threadName, [](IDatabase&) { return std::make_unique<cInitProbe>(); },
                         entry.startedByStartReaders});
    for (auto _ : state) {
        g_inits = 0;
        const auto start = std::chrono::steady_clock::now();
        cDatabase store(cDatabase::kHeartBeatIntervalMs, table);
        store.StartReaders(nullptr);
        waitForInits(22);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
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

    tReaderTable table;
    for (const sReaderEntry& entry : readerTable())
        table.push_back({entry.threadName, [](IDatabase&) { return std::make_unique<cInitProbe>(); },
                         entry.startedByStartReaders});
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

BENCHMARK(BM_BareThreadStarts)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartReaders)->UseManualTime()->Iterations(20)->Unit(benchmark::kMicrosecond);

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

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    // At least half the bare handler's requests per second: at most twice its time.
    const bool http = stationtest::reportRatio(times, "BM_Daemon", "BM_BareHandler", 1.6);
    // Each route at most twice the time of the bare libraries building the same document.
    const bool ethernetGet = stationtest::reportRatio(times, "BM_EthernetGet", "BM_BareEthernetGet", 1.6);
    const bool ethernetPut = stationtest::reportRatio(times, "BM_EthernetPut", "BM_BareEthernetPut", 2.0);
    const bool certificates = stationtest::reportRatio(times, "BM_CertificatesJson", "BM_BareCertificatesDecode", 1.2);
    const bool readers = stationtest::reportRatio(times, "BM_StartReaders", "BM_BareThreadStarts", 1.3);
    const bool limits = stationtest::reportRatio(times, "BM_ChargingLimits", "BM_BareLimits", 1.5);
    const bool vehicleList = stationtest::reportRatio(times, "BM_Vehicles50", "BM_BareVehicles50", 1.9);
    reportReaderMemory();
    return http && ethernetGet && ethernetPut && certificates && readers && limits && vehicleList ? 0 : 1;
}

#include "pellworth_bench.moc"
