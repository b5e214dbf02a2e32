// One charging session of the charge point with its own connector and transaction machine
// against a strict OCPP 1.6 CSMS: StartTransaction, a periodic MeterValues and StopTransaction
// carry one transaction id, each answer reaches the connector, and the CSMS finds every
// payload valid.

#include "ChargePointHost.h"

#include "clients/emm/CEnergyMeterBuslinkInterface.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

namespace {

using cptest::Host;
using namespace cp16;

QJsonObject payloadOf(const QString& line)
{
    return QJsonDocument::fromJson(line.section(QLatin1Char(' '), line.startsWith(QLatin1String("START")) ? 2 : 1)
                                       .toUtf8())
        .object();
}

// The host started with a vehicle plugged in, authorization by the CSMS, once in the state
// (registered unless given): a transaction waits for the answer to its StartTransaction.
void startPlugged(Host& host, eChargePointState reached = NormalOp)
{
    V2GStatus vehicle;
    vehicle.ChargeState = 3;
    host.store.SetV2GStatus(vehicle);
    host.store.SetAuthType(0);
    host.start();
    ASSERT_TRUE(host.waitState(reached)) << qPrintable(host.log.dump());
}

// A card the CSMS accepted.
ocpp::type::AuthorizationData card(const QString& tag)
{
    ocpp::type::AuthorizationData auth;
    auth.idTag = auth.idToken = tag;
    auth.idTokenType = 8;
    auth.status = 0;
    return auth;
}

// A transaction started for the card: the CSMS's START line, empty when none came.
QString startCard(Host& host, const QString& tag)
{
    IConnector& connector = host.chargePoint->connector();
    const ocpp::type::AuthorizationData auth = card(tag);
    connector.SetAuthorizationData(auth);
    if (!connector.StartTransaction(auth, false))
        return QString();
    return host.csmsLine(QStringLiteral("START "));
}

TEST(Session, StartMeterValuesStopOnOneTransactionId)
{
    Host host(QStringLiteral("accept-60-session"), true);
    startPlugged(host);
    IConnector& connector = host.chargePoint->connector();
    const QString started = startCard(host, QStringLiteral("TAG1"));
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

// openssl's verdict on an OCMF text ("OCMF|payload|{"SA":..,"SD":hex}") and a DER public key.
bool opensslVerifies(const QString& ocmf, const QByteArray& publicKeyDer, QString* output)
{
    const int bar = ocmf.indexOf(QLatin1Char('|'), 5);
    if (!ocmf.startsWith(QLatin1String("OCMF|")) || bar < 0)
        return false;
    const QJsonObject signature = QJsonDocument::fromJson(ocmf.mid(bar + 1).toUtf8()).object();
    const QString dir = station::qpath(QStringLiteral("/tmp/fiscal-openssl"));
    QDir().mkpath(dir);
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir + QLatin1Char('/') + QLatin1String(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("dgst"), QStringLiteral("-sha256"), QStringLiteral("-keyform"), QStringLiteral("DER"),
                   QStringLiteral("-verify"), write("key.der", publicKeyDer), QStringLiteral("-signature"),
                   write("sig.der", QByteArray::fromHex(signature.value(QStringLiteral("SD")).toString().toLatin1())),
                   write("payload", ocmf.mid(5, bar - 5).toUtf8())});
    openssl.waitForFinished(10000);
    *output = QString::fromUtf8(openssl.readAllStandardOutput() + openssl.readAllStandardError());
    return openssl.exitStatus() == QProcess::NormalExit && openssl.exitCode() == 0
           && output->contains(QLatin1String("Verified OK"));
}

// Calibration law on the stand-in's meter, the host started plugged in as startPlugged does, and
// the meter's latest reading made fresh: a start on one older than ten seconds is refused.
void startFiscal(Host& host, CEnergyMeterBuslinkInterface& meter, eChargePointState reached = NormalOp)
{
    host.setup.setUseExternalEM(true);
    host.setup.setRequireEichrechtEM(true);
    host.store.SetEichrechtEnabled(true);
    ASSERT_NO_FATAL_FAILURE(startPlugged(host, reached));
    QJsonArray readings = QJsonDocument::fromJson(meter.energyImported().toUtf8()).array();
    ASSERT_FALSE(readings.isEmpty());
    QJsonObject reading = readings.at(0).toObject();
    const qint64 monotonicSeconds = QDeadlineTimer::current().deadline() / 1000;
    reading.insert(QStringLiteral("monotonicTimestampBegin"), monotonicSeconds);
    reading.insert(QStringLiteral("monotonicTimestampEnd"), monotonicSeconds);
    readings.replace(0, reading);
    ASSERT_TRUE(host.services.outside.setProperty(QStringLiteral("de.velmorakro.emm"), QStringLiteral("energyImported"),
                                                  QString::fromUtf8(QJsonDocument(readings).toJson(QJsonDocument::Compact))));
}

// A fiscal run on the stand-in's meter: with calibration law the start waits for the meter's
// signed reading, which follows as the transaction's Transaction.Begin value; the
// StopTransaction carries the signed end reading first, with the transaction's tag. Both
// signatures verify with the meter's public key (openssl); a changed payload does not.
TEST(Session, FiscalRunStopsWithTheSignedEndReadingFirstThatOpensslVerifies)
{
    Host host(QStringLiteral("accept-60-fiscal"), true);
    CEnergyMeterBuslinkInterface meter(QStringLiteral("de.velmorakro.emm"), QStringLiteral("/"), host.bus);
    ASSERT_NO_FATAL_FAILURE(startFiscal(host, meter));
    IConnector& connector = host.chargePoint->connector();

    const ocpp::type::AuthorizationData auth = card(QStringLiteral("04A1B2C3"));
    connector.SetAuthorizationData(auth);
    ASSERT_TRUE(connector.StartTransaction(auth, false)) << qPrintable(host.log.dump());
    const QString started = host.csmsLine(QStringLiteral("START "), 30000);
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    const int transactionId = started.section(QLatin1Char(' '), 1, 1).toInt();
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    // The signed start reading follows as a MeterValues of the transaction.
    const QJsonObject begun = payloadOf(host.csmsLine(QStringLiteral("METER "), 10000));
    EXPECT_EQ(begun.value("transactionId").toInt(), transactionId);
    const QJsonObject beginValue =
        begun.value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(beginValue.value("format").toString(), "SignedData") << qPrintable(QJsonDocument(begun).toJson());
    EXPECT_EQ(beginValue.value("context").toString(), "Transaction.Begin");

    ASSERT_TRUE(connector.StopTransaction(4, {QStringLiteral("04A1B2C3"), 8}));
    const QJsonObject stopped = payloadOf(host.csmsLine(QStringLiteral("STOP "), 30000));
    ASSERT_FALSE(stopped.isEmpty()) << qPrintable(host.log.dump());
    EXPECT_EQ(stopped.value("transactionId").toInt(), transactionId);
    EXPECT_GE(stopped.value("meterStop").toInt(), payloadOf(started).value("meterStart").toInt());
    const QJsonObject first = stopped.value("transactionData").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(first.value("format").toString(), "SignedData") << qPrintable(QJsonDocument(stopped).toJson());
    EXPECT_EQ(first.value("context").toString(), "Transaction.End");
    const QString ocmf = first.value("value").toString();
    const int bar = ocmf.indexOf(QLatin1Char('|'), 5);
    EXPECT_EQ(QJsonDocument::fromJson(ocmf.mid(5, bar - 5).toUtf8()).object().value("ID").toString(), "04A1B2C3")
        << qPrintable(ocmf);

    const QByteArray key = QByteArray::fromBase64(
        QJsonDocument::fromJson(meter.identifications().toUtf8()).array().at(0).toObject().value("publickey").toString().toLatin1());
    ASSERT_FALSE(key.isEmpty());
    QString verdict;
    EXPECT_TRUE(opensslVerifies(ocmf, key, &verdict)) << qPrintable(verdict) << qPrintable(ocmf);
    EXPECT_TRUE(opensslVerifies(beginValue.value("value").toString(), key, &verdict)) << qPrintable(verdict);
    QString changed = ocmf;
    changed.replace(QLatin1String("04A1B2C3"), QLatin1String("04A1B2C4"));
    EXPECT_FALSE(opensslVerifies(changed, key, &verdict)) << qPrintable(verdict);
    EXPECT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionIdle; }, 10000));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// A fiscal start while the CSMS has not yet accepted the BootNotification waits for the meter's
// clock: the accepted BootNotification synchronizes it, and the start goes on with its signed
// reading at once rather than ending when the meter's 60 s are over.
TEST(Session, AFiscalStartBeforeTheBootIsAcceptedGoesOnOnceTheClockIsSynchronized)
{
    Host host(QStringLiteral("pending-3-fiscalwait"), true);
    CEnergyMeterBuslinkInterface meter(QStringLiteral("de.velmorakro.emm"), QStringLiteral("/"), host.bus);
    ASSERT_NO_FATAL_FAILURE(startFiscal(host, meter, PendingAccept));
    IConnector& connector = host.chargePoint->connector();
    const ocpp::type::AuthorizationData auth = card(QStringLiteral("04A1B2C5"));
    connector.SetAuthorizationData(auth);
    ASSERT_TRUE(connector.StartTransaction(auth, false)) << qPrintable(host.log.dump());
    EXPECT_TRUE(host.log.contains(QStringLiteral("Waiting for energy meter to get ready for fiscal reading")))
        << qPrintable(host.log.dump());
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    const QString started = host.csmsLine(QStringLiteral("START "), 20000);
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == TransactionOngoing; }, 10000));
    const QJsonObject begun = payloadOf(host.csmsLine(QStringLiteral("METER "), 10000));
    const QJsonObject beginValue =
        begun.value("meterValue").toArray().at(0).toObject().value("sampledValue").toArray().at(0).toObject();
    EXPECT_EQ(beginValue.value("format").toString(), "SignedData") << qPrintable(QJsonDocument(begun).toJson());
    EXPECT_EQ(beginValue.value("context").toString(), "Transaction.Begin");
    EXPECT_FALSE(host.log.contains(QStringLiteral("Energy Meter is not getting ready")));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// After the CSMS confirmed the start, the connected car's details go out once as the vendor
// extension's ConnectedCarDetails on the CSMS's transaction id; an EVCCID from the SECC daemon
// follows as EVConnected while EVConnected is set.
TEST(Session, TheConnectedCarIsReportedOnceTheStartIsConfirmed)
{
    Host host(QStringLiteral("accept-60-cardetails"), true);
    V2GStatus vehicle;
    vehicle.ChargeState = 3;
    host.store.SetV2GStatus(vehicle);
    host.store.SetAuthType(0);
    scc::data::CConnectedCarDetails car;
    car.pcid = QStringLiteral("PCID-1");
    car.brand = QStringLiteral("Brand");
    car.model = QStringLiteral("Model S");
    host.store.SetConnectedCarDetails(car);
    host.configuration.SetValue(ocpp::EVConnected, true, false);
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    IConnector& connector = host.chargePoint->connector();

    // Before any start nothing is sent for the car.
    car.model = QStringLiteral("Model T");
    host.store.SetConnectedCarDetails(car);
    ocpp::type::AuthorizationData auth;
    auth.idTag = auth.idToken = QStringLiteral("TAG1");
    auth.idTokenType = 8;
    auth.status = 0;
    connector.SetAuthorizationData(auth);
    ASSERT_TRUE(connector.StartTransaction(auth, false));
    const QString started = host.csmsLine(QStringLiteral("START "));
    ASSERT_FALSE(started.isEmpty()) << qPrintable(host.log.dump());
    const int transactionId = started.section(QLatin1Char(' '), 1, 1).toInt();

    const QJsonObject details = payloadOf(host.csmsLine(QStringLiteral("DATATRANSFER ")));
    EXPECT_EQ(details.value("vendorId").toString(), "de.Velmora.config");
    EXPECT_EQ(details.value("messageId").toString(), "ConnectedCarDetails");
    EXPECT_EQ(QJsonDocument::fromJson(details.value("data").toString().toUtf8()).object(),
              QJsonObject({{"transactionId", transactionId}, {"PCID", "PCID-1"}, {"vehicleBrand", "Brand"},
                           {"vehicleModel", "Model T"}}));
    // Once per transaction: a later change of the details sends nothing more.
    car.model = QStringLiteral("Model U");
    host.store.SetConnectedCarDetails(car);
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return host.log.dump().count(QStringLiteral("ConnectedCarDetails Parameters: m_isTransactionIdRecieved= false")) == 2; },
        5000));

    host.chargePoint->onEVCCIDUpdate(QStringLiteral(R"({"EVCCID":"00:1A:2B:3C:4D:5E"})"));
    const QJsonObject connected = payloadOf(host.csmsLine(QStringLiteral("DATATRANSFER ")));
    EXPECT_EQ(connected.value("messageId").toString(), "EVConnected");
    EXPECT_EQ(QJsonDocument::fromJson(connected.value("data").toString().toUtf8()).object(),
              QJsonObject({{"transactionId", transactionId}, {"evccid", "VID:001A2B3C4D5E"}}));
    host.chargePoint->onEVCCIDUpdate(QStringLiteral("not json"));
    EXPECT_TRUE(host.log.contains(QStringLiteral("JSON Parse Error")));

    ASSERT_TRUE(connector.StopTransaction(4, {QStringLiteral("TAG1"), 8}));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("STOP ")).isEmpty());
    const QStringList sent = host.csmsLines(QStringLiteral("DATATRANSFER "));
    EXPECT_EQ(sent.size(), 2) << qPrintable(sent.join('\n'));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// A link that came back delivers the answer to an earlier transaction's StartTransaction from
// the stored queue while a new start waits for its own: the new one neither starts on it nor
// is cancelled by it, and no start failure is raised.
TEST(Session, AnEarlierStartsAnswerLeavesTheWaitingStartAlone)
{
    Host host(QStringLiteral("holdstart-60-earlier"), true);
    startPlugged(host);
    IConnector& connector = host.chargePoint->connector();
    ASSERT_FALSE(startCard(host, QStringLiteral("TAG1")).isEmpty()) << qPrintable(host.log.dump());
    ASSERT_TRUE(stationtest::waitFor([&] { return connector.Transaction().GetState() == 3; }, 10000));

    ocpp::StartTransaction_Conf earlier;
    earlier.transactionId = ocpp::type::OptionalInt::of(77);
    earlier.idTagInfo.status = ocpp::type::status::Accepted;
    host.chargePoint->OnStartTransactionConf(host.chargePoint->proxy(), quint64(0xFFFFFFFF), ocpp16::COcppDatagram(),
                                             earlier);
    EXPECT_EQ(connector.Transaction().GetState(), 3);
    EXPECT_FALSE(connector.Transaction().GetTransactionId().set);
    EXPECT_FALSE(host.errors.contains(qMakePair(int(ocpp16::StartRefused), true)));
    EXPECT_FALSE(host.log.contains(QStringLiteral("Transaction couldn't start properly"))) << qPrintable(host.log.dump());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

// The charge point torn down while a transaction runs (nothing more leaves it), then a new one
// on the same persistency without the status file telling of an abnormal exit: the
// transaction is stopped once, with PowerLoss, on the CSMS's transaction id.
struct Restart
{
    const char* identity;
    // Whether the CSMS answered the StartTransaction before the station went down.
    bool answered;
};

class SessionRestart : public ::testing::TestWithParam<Restart>
{
};

TEST_P(SessionRestart, StopsOnceWithPowerLossOnTheCsmsId)
{
    const Restart& c = GetParam();
    const QString identity = QLatin1String(c.identity);
    V2GStatus vehicle;
    vehicle.ChargeState = 3;
    {
        Host before(identity, true);
        before.store.SetV2GStatus(vehicle);
        before.store.SetAuthType(0);
        before.start();
        ASSERT_TRUE(before.waitState(NormalOp)) << qPrintable(before.log.dump());
        ocpp::type::AuthorizationData auth;
        auth.idTag = auth.idToken = QStringLiteral("TAG1");
        auth.idTokenType = 8;
        ASSERT_TRUE(before.chargePoint->connector().StartTransaction(auth, false));
        ASSERT_FALSE(before.csmsLine(QStringLiteral("START ")).isEmpty());
        const int awaited = c.answered ? TransactionOngoing : 3;
        ASSERT_TRUE(stationtest::waitFor(
            [&] { return before.chargePoint->connector().Transaction().GetState() == awaited; }, 10000));
    }
    Host after(identity, true);
    after.store.SetV2GStatus(vehicle);
    after.start();
    const QJsonObject stopped = payloadOf(after.csmsLine(QStringLiteral("STOP "), 30000));
    ASSERT_FALSE(stopped.isEmpty()) << qPrintable(after.log.dump());
    const QStringList starts = after.csmsLines(QStringLiteral("START "));
    ASSERT_FALSE(starts.isEmpty());
    // The id the CSMS gave to the start it answered: the first, or its resend after the restart.
    EXPECT_EQ(stopped.value("transactionId").toInt(), starts.last().section(QLatin1Char(' '), 1, 1).toInt())
        << qPrintable(after.log.dump());
    EXPECT_EQ(stopped.value("reason").toString(), "PowerLoss");
    EXPECT_EQ(stopped.value("idTag").toString(), "TAG1");
    EXPECT_TRUE(after.waitState(NormalOp, 20000)) << qPrintable(after.log.dump());
    EXPECT_EQ(after.chargePoint->connector().Transaction().GetState(), TransactionIdle);
    EXPECT_EQ(after.csmsLines(QStringLiteral("STOP ")).size(), 1);
    EXPECT_TRUE(after.failures().isEmpty()) << qPrintable(after.failures().join('\n'));
}

INSTANTIATE_TEST_SUITE_P(Session, SessionRestart,
                         ::testing::Values(Restart{"accept-60-ongoing", true}, Restart{"holdstart-60-queued", false}));

} // namespace
