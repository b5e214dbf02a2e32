// One charging session of the charge point with its own connector and transaction machine
// against a strict OCPP 1.6 CSMS: StartTransaction, a periodic MeterValues and StopTransaction
// carry one transaction id, each answer reaches the connector, and the CSMS finds every
// payload valid.

#include "ChargePointHost.h"

#include <QJsonDocument>

namespace {

using cptest::Host;
using namespace cp16;

QJsonObject payloadOf(const QString& line)
{
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), line.startsWith(QLatin1String("START")) ? 2 : 1)
                                       .toUtf8())
        .object();
}

TEST(Session, StartMeterValuesStopOnOneTransactionId)
{
    Host host(QStringLiteral("accept-60-session"), true);
    V2GStatus vehicle;
    vehicle.ChargeState = 3;
    host.store.SetV2GStatus(vehicle);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    IConnector& connector = host.chargePoint->connector();

    ocpp::type::AuthorizationData auth;
    auth.idTag = auth.idToken = QStringLiteral("TAG1");
    auth.idTokenType = 8;
    auth.status = 0;
    connector.SetAuthorizationData(auth);
    ASSERT_TRUE(connector.StartTransaction(auth, false)) << qPrintable(host.log.dump());
    const QString started = host.csmsLine(QStringLiteral("START "));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    const int transactionId = started.section(QLatin1Char(' '), 1, 1).toInt();
    EXPECT_EQ(payloadOf(started).value("idTag").toString(), "TAG1");
    EXPECT_EQ(payloadOf(started).value("connectorId").toInt(), 1);
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    EXPECT_TRUE(stationtest::waitFor([&] { return host.store.IsChargingAllowed(); }, 5000));

    connector.SendMeterValues(4, QString(), false);
    const QJsonObject meter = payloadOf(host.csmsLine(QStringLiteral("METER ")));
    EXPECT_EQ(meter.value("transactionId").toInt(), transactionId);
    EXPECT_EQ(meter.value("connectorId").toInt(), 1);

    ASSERT_TRUE(connector.StopTransaction(4, {QStringLiteral("TAG1"), 8}));
    const QJsonObject stopped = payloadOf(host.csmsLine(QStringLiteral("STOP ")));
    EXPECT_EQ(stopped.value("transactionId").toInt(), transactionId);
    EXPECT_EQ(stopped.value("reason").toString(), "Local");
    EXPECT_EQ(stopped.value("idTag").toString(), "TAG1");
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionIdle; }, 10000))
        << connector.Transaction().GetState();
    EXPECT_FALSE(host.store.IsChargingAllowed());
    EXPECT_EQ(host.csmsLines(QStringLiteral("START ")).size(), 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("STOP ")).size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

} // namespace
