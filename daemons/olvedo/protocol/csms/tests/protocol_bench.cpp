// The protocol layer against the bare libraries doing the same work, measured in one run (the
// persistency rows as overheads over our own persistency client), each side taking turns with
// its baseline:
//   a ChangeConfiguration of a persistent key        vs  one vaultclient write of its KeyValue text  (1.3x)
//   LoadConfiguration                                 vs  one read and one write per persistent key   (0.95x)
//   GetConfiguration of every key, written            vs  the same 73 pairs with QJsonDocument alone  (1.3x)
//   one transactional enqueue with 2000 pending       vs  one vaultclient write of the joined list    (1.4x)
//   a SetChargingProfile of 48 periods dispatched     vs  QJsonDocument parsing the same payload      (2.4x)
//   a CSMS CALL read, answered and its CALLRESULT     vs  a bare websocket client echoing the same    (6.5x)
//   written, through gateway and proxy                    two texts on the socket alone, all threads
//                                                         of both on one core
// The persistency rows run against the real VaultKeeper on a private bus. The round trips talk
// to one websocket echo peer on loopback: the station's DataTransfer comes back as the CSMS's
// CALL, its CALLRESULT comes back as the answer to the station's request.

#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "csms/CGatewayLink.h"
#include "link/CWSGateway.h"
#include "link/Metatypes.h"

#include "BenchTurns.h"
#include "EchoPeer.h"
#include "OneCore.h"

#include "config/CChargePointConfiguration.h"
#include "config/KeyTable.h"
#include "station/runtime.h"
#include "stationtest/BenchTimes.h"
#include "stationtest/BenchVault.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "vaultclient/VaultClient.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

PersClient::iVaultClient* g_vault = nullptr;

class NullLink : public ocpp16::IGatewayLink
{
public:
    void Enqueue(const QByteArray&, bool) override {}
    int GatewayStatus() const override { return 0; }
    void SetBootAccepted() override {}
};

class ProfileStub : public ocpp16::CChargePointStub
{
public:
    void OnCallError(ocpp16::ICentralSystemProxy&, const quint64&, const QString&, const ocpp16::COcppDatagram&,
                     const QString&, const QString&, const QJsonObject&) override
    {
    }
    void OnSetChargingProfileReq(ocpp16::ICentralSystemProxy&, const ocpp16::COcppDatagram&,
                                 const ocpp::SetChargingProfile_Req& req) override
    {
        periods += req.csChargingProfiles.chargingSchedule.chargingSchedulePeriod.size();
    }
    qsizetype periods = 0;
};

// Each side and its baseline take turns (in short batches for runs of microseconds): the
// disk's flushes and the machine's busy spells fall on both.
struct Persistent
{
    ocpp::CChargePointConfiguration config{g_vault};
    int value = 60;
    int bareValue = 60;
};

bool changeConfiguration(Persistent& p)
{
    ocpp::type::ConfigurationStatus status;
    p.config.ChangeConfiguration({QStringLiteral("HeartbeatInterval"), QString::number(++p.value)}, status);
    return status == ocpp::type::ConfigurationStatus::Accepted;
}

bool vaultKeyWrite(Persistent& p)
{
    g_vault->storeValue(QStringLiteral("HeartbeatInterval"),
                        QStringLiteral(R"({"key":"HeartbeatInterval","readonly":false,"value":"%1"})").arg(++p.bareValue),
                        true, true, PersClient::SurviveFlagUnchanged);
    return true;
}

bool loadConfiguration(ocpp::CChargePointConfiguration& config)
{
    config.LoadConfiguration(QStringLiteral("/etc/config/branding/none.json"));
    return true;
}

bool vaultReadWriteEachKey()
{
    for (int row = 0; row < ocpp::kConfigurationKeyCount; ++row) {
        const ocpp::ConfigurationKeyInfo& info = ocpp::config::keyRows()[row].info;
        if (!info.persistent)
            continue;
        const QString name = QString::fromLatin1(info.name);
        QString stored;
        g_vault->read(name, stored, QString());
        g_vault->storeValue(name, stored, true, true, PersClient::SurviveFlagUnchanged);
    }
    return true;
}

bool getConfiguration(ocpp::CChargePointConfiguration& config)
{
    ocpp::GetConfiguration_Conf conf;
    config.GetConfiguration({}, conf);
    return !QJsonDocument(conf.toJson()).toJson(QJsonDocument::Compact).isEmpty();
}

bool qJsonPairs()
{
    QJsonArray keys;
    for (int row = 0; row < ocpp::kConfigurationKeyCount; ++row) {
        const ocpp::ConfigurationKeyInfo& info = ocpp::config::keyRows()[row].info;
        keys.append(QJsonObject{{QStringLiteral("key"), QString::fromLatin1(info.name)},
                                {QStringLiteral("readonly"), info.readOnly},
                                {QStringLiteral("value"), QString::number(row)}});
    }
    return !QJsonDocument(QJsonObject{{QStringLiteral("configurationKey"), keys}}).toJson(QJsonDocument::Compact).isEmpty();
}

const QJsonObject kMeterValues{{"connectorId", 1},
                               {"transactionId", 7},
                               {"meterValue", QJsonArray{QJsonObject{{"timestamp", "2024-05-01T10:00:00Z"},
                                                                     {"sampledValue", QJsonArray{QJsonObject{{"value", "1"}}}}}}}};

// 2000 frames pending, as a restart after a long outage finds them.
struct Pending
{
    Pending()
    {
        QStringList pending;
        for (int i = 1; i <= 2000; ++i)
            pending << QString::fromUtf8(QJsonDocument(QJsonArray{2, QString::number(i), "MeterValues", kMeterValues})
                                             .toJson(QJsonDocument::Compact));
        g_vault->storeValue(QStringLiteral("TransactionalRequestsPendingKey"), pending.join(QLatin1Char('&')), true,
                            true, PersClient::SurviveFlagUnchanged);
        proxy.onPersistencyInitialized();
        const QByteArray frame =
            QJsonDocument(QJsonArray{2, "1", "MeterValues", kMeterValues}).toJson(QJsonDocument::Compact);
        QStringList list;
        for (int i = 0; i < 2001; ++i)
            list << QString::fromUtf8(frame);
        joined = list.join(QLatin1Char('&'));
    }
    ocpp::CChargePointConfiguration config{nullptr};
    NullLink link;
    ocpp16::CCentralSystemProxy proxy{link, config, g_vault};
    QString joined;
};

QByteArray profileFrame()
{
    QJsonArray periods;
    for (int i = 0; i < 48; ++i)
        periods.append(QJsonObject{{"startPeriod", i * 1800}, {"limit", 6 + i % 10}});
    const QJsonObject profile{{"chargingProfileId", 1},
                              {"stackLevel", 0},
                              {"chargingProfilePurpose", "TxDefaultProfile"},
                              {"chargingProfileKind", "Absolute"},
                              {"chargingSchedule", QJsonObject{{"chargingRateUnit", "A"}, {"chargingSchedulePeriod", periods}}}};
    return QJsonDocument(QJsonObject{{"connectorId", 1}, {"csChargingProfiles", profile}}).toJson(QJsonDocument::Compact);
}

struct Profiles
{
    const QByteArray frame = "[2,\"p1\",\"SetChargingProfile\"," + profileFrame() + "]";
    ocpp::CChargePointConfiguration config{nullptr};
    NullLink link;
    ocpp16::CCentralSystemProxy proxy{link, config, nullptr};
    ProfileStub stub;
};

bool setChargingProfileDispatch(Profiles& p)
{
    const qsizetype before = p.stub.periods;
    ocpp16::COcppDatagram dgram;
    dgram.Deserialize(p.frame, nullptr, nullptr);
    p.stub.ChargePointStub_ProcessDatagram(0, dgram, dgram.action, p.proxy);
    return p.stub.periods == before + 48;
}

// Answers the CSMS's DataTransfer at once and counts the answers to its own.
class EchoStub : public ocpp16::CChargePointStub
{
public:
    void OnCallError(ocpp16::ICentralSystemProxy&, const quint64&, const QString&, const ocpp16::COcppDatagram&,
                     const QString&, const QString&, const QJsonObject&) override
    {
        ++errors;
    }
    void OnDataTransferReq(ocpp16::ICentralSystemProxy& proxy, const ocpp16::COcppDatagram& dgram,
                           const ocpp::DataTransfer_Req& req) override
    {
        ocpp::DataTransfer_Conf conf;
        conf.status = 0; // Accepted
        conf.data = req.data;
        proxy.DataTransfer(dgram.messageId, conf);
    }
    void OnDataTransferConf(ocpp16::ICentralSystemProxy&, const quint64&, const ocpp16::COcppDatagram&,
                            const ocpp::DataTransfer_Conf&) override
    {
        ++answers;
    }
    int answers = 0;
    int errors = 0;
};

const QByteArray kDataTransferCall = R"([2,"17","DataTransfer",{"data":"42","vendorId":"Bench"}])";
const QByteArray kDataTransferResult = R"([3,"17",{"data":"42","status":"Accepted"}])";

// Loopback latency swings on a shared machine: the station's round trip and the bare client's
// take turns, one at a time, each on its own echo peer; the row is the median of the rounds'
// ratios.
double s_bareEchoSeconds = 0;
long s_bareEchoRounds = 0;
std::vector<double> s_echoRatios;

// Wired as the daemon wires them: the gateway in a thread of its own, the proxy and the charge
// point in the main thread.
class Station
{
public:
    explicit Station(unsigned short port) : m_gateway(new ocpp16::CWSGateway), m_link(*m_gateway)
    {
        m_gateway->SetExclusiveTlsCheck([] { return false; });
        QObject::connect(m_gateway, &ocpp16::CWSGateway::sigWebsocketReceivedData, &proxy,
                         &ocpp16::CCentralSystemProxy::onWebsocketGatewayDataReceived, Qt::QueuedConnection);
        QObject::connect(&proxy, &ocpp16::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                         [this](const ocpp16::COcppDatagram& dgram, bool) {
                             stub.ChargePointStub_ProcessDatagram(0, dgram, dgram.action, proxy);
                         });
        QObject::connect(&proxy, &ocpp16::CCentralSystemProxy::sigReceivedResponse, &proxy,
                         [this](qulonglong reqId, const QString& action, bool, const ocpp16::COcppDatagram& dgram) {
                             stub.ChargePointStub_ProcessDatagram(reqId, dgram, action, proxy);
                         });
        m_gateway->moveToThread(&m_thread);
        m_gateway->ConnectTo(QUrl(QStringLiteral("ws://127.0.0.1:%1/CP1").arg(port)), QString(), QString(), QString());
        m_thread.start();
        QMetaObject::invokeMethod(m_gateway, "onStartBackendConnection", Qt::QueuedConnection);
        QMetaObject::invokeMethod(m_gateway, "onTimer", Qt::QueuedConnection);
    }
    ~Station()
    {
        m_gateway->RequestExit();
        m_thread.quit();
        m_thread.wait();
        delete m_gateway;
    }
    bool connected() const
    {
        return m_gateway->connectionStatus() == ocpp16::WebsocketGatewayConnectionStatus::Connected;
    }

private:
    QThread m_thread;
    ocpp16::CWSGateway* m_gateway;
    ocpp16::CGatewayLink m_link;
    ocpp::CChargePointConfiguration m_config{nullptr};

public:
    ocpp16::CCentralSystemProxy proxy{m_link, m_config, nullptr};
    EchoStub stub;
};

void ProxyRoundTrip(benchmark::State& state)
{
    // Made first: the threads started below inherit it.
    const olvtest::OneCore core;
    // A bare client writes one text's bytes: one client, and its peer, per text.
    const sendaltest::EchoPeer callPeer;
    const sendaltest::EchoPeer resultPeer;
    sendaltest::BareClient bareCall(callPeer.port());
    sendaltest::BareClient bareResult(resultPeer.port());
    const sendaltest::EchoPeer peer;
    if (!peer.ok() || !bareCall.ok() || !bareResult.ok())
        return state.SkipWithError("no echo peer");
    Station station(peer.port());
    if (!stationtest::waitFor([&] { return station.connected(); }, 5000))
        return state.SkipWithError("gateway did not connect");
    ocpp::DataTransfer_Req req;
    req.vendorId = QStringLiteral("Bench");
    req.data = QStringLiteral("42");
    // Which side goes first alternates round by round, so that neither always finds the core's
    // caches as the other left them.
    for (auto _ : state) {
        const int before = station.stub.answers;
        bool answered = true;
        const auto bareRound = [&] {
            return stationtest::secondsOf([&] {
                answered = bareCall.echo(kDataTransferCall) && bareResult.echo(kDataTransferResult) && answered;
            });
        };
        const bool bareFirst = s_bareEchoRounds % 2 == 1;
        const double bareBefore = bareFirst ? bareRound() : 0;
        const double own = stationtest::secondsOf([&] {
            station.proxy.DataTransfer(req, 30);
            answered = stationtest::waitForEvents([&] { return station.stub.answers != before; }, 5000)
                       && station.stub.errors == 0 && answered;
        });
        const double bare = bareFirst ? bareBefore : bareRound();
        state.SetIterationTime(own);
        s_bareEchoSeconds += bare;
        s_echoRatios.push_back(own / bare);
        ++s_bareEchoRounds;
        if (!answered)
            return state.SkipWithError("no answer");
    }
}

BENCHMARK(ProxyRoundTrip)->UseManualTime()->Iterations(2000);

void silent(QtMsgType, const QMessageLogContext&, const QString&) {}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The echo peer lives in this process: a write to a client that already left must fail.
    std::signal(SIGPIPE, SIG_IGN);
    ocpp16::RegisterMetatypes();
    stationtest::registerMeanBaseline("BareEchoTwoTexts", s_bareEchoSeconds, s_bareEchoRounds);
    stationtest::BenchVault vault(QStringLiteral("olvedo-bench"), QStringLiteral("OCPP"));
    if (!vault.ready())
        return 1;
    g_vault = &vault.client();
    qInstallMessageHandler(silent);

    Persistent persistent;
    const stationtest::AlternatedPair change("ChangeConfiguration", "VaultKeyWrite",
                                             [&] { return changeConfiguration(persistent); },
                                             [&] { return vaultKeyWrite(persistent); });
    ocpp::CChargePointConfiguration loaded(g_vault);
    loaded.PersistAllKeys();
    olvtest::BenchTurns load("LoadConfiguration", "VaultReadWriteEachKey", 15, [&] { return loadConfiguration(loaded); },
                             vaultReadWriteEachKey);
    ocpp::CChargePointConfiguration listed(nullptr);
    const stationtest::AlternatedPair get("GetConfiguration", "QJsonPairs", [&] { return getConfiguration(listed); },
                                          qJsonPairs);
    Pending pending;
    // Back to 2000 pending before each turn, untimed.
    olvtest::BenchTurns enqueue(
        "TransactionalEnqueue", "VaultListWrite", 21,
        [&] {
            pending.proxy.SendRequest(QStringLiteral("MeterValues"), kMeterValues, 30);
            return true;
        },
        [&] {
            g_vault->storeValue(QStringLiteral("BenchList"), pending.joined, true, true, PersClient::SurviveFlagUnchanged);
            return true;
        },
        [&] { pending.proxy.onPersistencyInitialized(); });
    Profiles profiles;
    const QByteArray profile = profiles.frame;
    const stationtest::AlternatedPair dispatch(
        "SetChargingProfileDispatch", "QJsonParseProfile", [&] { return setChargingProfileDispatch(profiles); },
        [&] { return QJsonDocument::fromJson(profile).isArray(); });

    stationtest::BenchTimes times;
    stationtest::runBenchmarks(argc, argv, times);
    bool ok = change.report("overhead ", 1.3);
    ok = load.report("overhead ", 0.95) && ok;
    ok = get.report("", 1.3) && ok;
    ok = enqueue.report("overhead ", 1.4) && ok;
    ok = dispatch.report("", 2.4) && ok;
    std::sort(s_echoRatios.begin(), s_echoRatios.end());
    ok = stationtest::reportRatioOf("ProxyRoundTrip", s_echoRatios.empty() ? 0 : s_echoRatios[s_echoRatios.size() / 2],
                                    "BareEchoTwoTexts", 1.0, 6.5,
                                    "(median of " + std::to_string(s_echoRatios.size()) + " rounds)")
         && ok;
    return ok ? 0 : 1;
}
