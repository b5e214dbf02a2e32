// The proxy on the real websocket gateway against a strict OCPP 2.0.1 CSMS (npm ocpp-rpc) on
// loopback, with the store on real SQLite files: every frame either side sends must pass the
// CSMS's schema checks.

#include "CsmsFixture.h"

#include "core/COcpp2Persistency.h"

#include "stationtest/ScratchRoot.h"
#include "stationtest/Wait.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace msg = ocpp2::message;

namespace {

// The CSMS script under node, its standard output read line by line.
class StrictCsms
{
public:
    StrictCsms()
    {
        const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("NODE_PATH"), source + QStringLiteral("/platform/npm/node_modules"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral("node"),
                        {source + QStringLiteral("/daemons/tessark/csms/tests/peers/strict_csms.js")});
    }
    ~StrictCsms()
    {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QStringList lines()
    {
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_lines;
    }
    QString waitForLine(const QString& prefix, int timeoutMs = 10000)
    {
        QString found;
        stationtest::waitFor(
            [&] {
                m_process.waitForReadyRead(10);
                for (const QString& line : lines()) {
                    if (line.startsWith(prefix) && !m_taken.contains(line)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        m_taken << found;
        return found;
    }
    QStringList failures()
    {
        return lines().filter(QRegularExpression(QStringLiteral("^FAIL")));
    }

private:
    QProcess m_process;
    QStringList m_lines;
    QStringList m_taken;
};

} // namespace

TEST(CsmsGateway, BootResetAndQueuedTransactionEventsThroughAStrictCsms)
{
    ocpp::RegisterMetatypes(); // as the program entry does: the datagrams cross queued connections
    stationtest::ScratchRoot root;
    COcpp2Persistency store;
    ASSERT_TRUE(store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData()));
    StrictCsms csms;
    const QString port = csms.waitForLine(QStringLiteral("PORT ")).mid(5);
    ASSERT_FALSE(port.isEmpty());

    ocpp::CWSGateway gateway(QStringLiteral("ocpp2.0.1"));
    ocpp2::CCentralSystemProxy proxy(&gateway, &store);
    csmstest::TestChargePoint chargePoint;
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                     [&](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::QueuedConnection);
    QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                     [&](const ocpp::COcppDatagram& d) {
                         if (d.action == QLatin1String("BootNotification"))
                             emit gateway.sigSetCSMSBootAccepted();
                         chargePoint.OnDatagram(d, proxy);
                     },
                     Qt::QueuedConnection);

    // Three transaction events queued while no connection exists.
    QString ids[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(proxy.Request(csmstest::transactionEvent(i), &ids[i], true, 1, true, 5));
    QStringList stored;
    store.LoadMessageIds(stored);
    EXPECT_EQ(stored, QStringList({ids[0], ids[1], ids[2]}));

    ocpp::WSGatewayInitParameters p;
    p.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(port));
    p.securityProfile = 0;
    bool connected = false;
    QObject::connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, &proxy,
                     [&](ocpp::WebsocketGatewayConnectionStatus s) {
                         connected = s == ocpp::WebsocketGatewayConnectionStatus::Connected;
                     });
    gateway.onInitRetryBackOffRandomRange(0);
    gateway.onRetryBackOffWaitMinimumChanged(1);
    gateway.onInit(p);
    gateway.onStartBackendConnection();
    EXPECT_EQ(csms.waitForLine(QStringLiteral("CONNECT ")), QStringLiteral("CONNECT CP-1"));

    msg::BootNotificationRequest boot;
    boot.chargingStation.model = QStringLiteral("Wallbox");
    boot.chargingStation.vendorName = QStringLiteral("Vendor");
    boot.reason = csmstest::enumOf<ocpp2::type::BootReasonEnum>("PowerUp");
    ASSERT_TRUE(stationtest::waitFor([&] { return connected; }, 8000));
    ASSERT_TRUE(proxy.Request(boot, nullptr, false, 5));
    EXPECT_EQ(csms.waitForLine(QStringLiteral("BOOT")), QStringLiteral("BOOT"));
    EXPECT_EQ(csms.waitForLine(QStringLiteral("RESET ")), QStringLiteral("RESET Accepted"));

    // Re-sent in turn from the time-out pass once the boot is accepted, each under its own id.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(csms.waitForLine(QStringLiteral("TE "), 15000), QStringLiteral("TE %1 %2").arg(i).arg(ids[i]));
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            stored.clear();
            store.LoadMessageIds(stored);
            return stored.isEmpty();
        },
        5000));
    EXPECT_TRUE(csms.failures().isEmpty()) << qPrintable(csms.failures().join('\n'));
    gateway.RequestExit();
}
