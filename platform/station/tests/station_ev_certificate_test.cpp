// A vehicle's contract certificate asked for under OCPP 1.6 on the local run, as the SECC
// daemon's certificate installer asks the OCPP daemon: the request reaches the strict CSMS as a
// DataTransfer of the Plug and Charge extension, the CSMS's EXI response comes back over the bus
// in the OCPP daemon's answer record for the SECC's session, and the SECC daemon takes it in.

#include "RoadLog.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/EnergyManager.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

using stationtest::fileText;

const QString kSeccRead = QStringLiteral("[cOCPPReader] OCPP's Response for EV Certificate install/update received at");
const QString kSchema = QStringLiteral("urn:iso:15118:2:2013:MsgDef");
const QString kExiRequest = QStringLiteral("gAGYdGVzdC1jZXJ0aWZpY2F0ZS1pbnN0YWxsYXRpb24=");
// As the CSMS answers the station CP0001.
const QString kExiResponse = QString::fromLatin1(QByteArray("EXI-CP0001").toBase64());

QJsonObject record(const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

TEST(StationEvCertificate, TheCsmsResponseReachesTheSeccDaemon)
{
    stationtest::LocalRun station{{QStringLiteral("--ocpp-version"), QStringLiteral("1.6")}};
    ASSERT_TRUE(station.start()) << station.process.output().toStdString();
    const QString csmsLog = station.root + QStringLiteral("/csms.log");
    const QString stationLog = station.root + QStringLiteral("/station.log");
    ASSERT_TRUE(stationtest::waitFor([&] { return fileText(csmsLog).contains(QLatin1String(" CONFIGURED ")); }, 60000))
        << fileText(csmsLog).toStdString();
    // The SECC daemon listens to the OCPP daemon's answers once it has its proxy.
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return fileText(stationLog).contains(QLatin1String("[COCPPChargeModule] OCPP started")); }, 60000));
    EXPECT_FALSE(fileText(stationLog).contains(kSeccRead));

    qputenv("STATION_ROOT", station.root.toLocal8Bit());
    qputenv("STATION_BUS_ADDRESS", station.bus.toLocal8Bit());
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());

    const QString reply = stationtest::commandOutput(
        QStringLiteral("busctl"),
        {QStringLiteral("--address=") + station.bus, QStringLiteral("call"), QStringLiteral("de.velmora.OCPP"),
         QStringLiteral("/"), QStringLiteral("de.velmora.OCPP"), QStringLiteral("triggerGetIso15118EVCertificateRequest"),
         QStringLiteral("bssu"), QStringLiteral("false"), kSchema, kExiRequest, QStringLiteral("7")});
    ASSERT_TRUE(reply.trimmed().isEmpty()) << reply.toStdString();

    ASSERT_TRUE(stationtest::waitFor([&] { return fileText(stationLog).contains(kSeccRead); }, 60000))
        << fileText(csmsLog).toStdString();
    // The CSMS logs what it sent behind the send itself: the station may have read it first.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            const stationroad::CsmsLog sent(fileText(csmsLog));
            const std::vector<const stationroad::Call*> calls = sent.of(QStringLiteral("DataTransfer"));
            return !calls.empty() && !calls.front()->answer.isEmpty();
        },
        10000))
        << fileText(csmsLog).toStdString();

    // The CSMS had the vehicle's request and gave its response.
    const stationroad::CsmsLog log(fileText(csmsLog));
    EXPECT_TRUE(log.violations.isEmpty()) << log.violations.join(QLatin1Char('\n')).toStdString();
    const std::vector<const stationroad::Call*> transfers = log.of(QStringLiteral("DataTransfer"));
    ASSERT_EQ(transfers.size(), 1u) << fileText(csmsLog).toStdString();
    const stationroad::Call& transfer = *transfers.front();
    EXPECT_EQ(transfer.text("vendorId").toStdString(), "org.openchargealliance.iso15118pnc");
    EXPECT_EQ(transfer.text("messageId").toStdString(), "Get15118EVCertificate");
    const QJsonObject request = record(transfer.text("data"));
    EXPECT_EQ(request.value(QStringLiteral("iso15118SchemaVersion")).toString(), kSchema);
    EXPECT_EQ(request.value(QStringLiteral("action")).toString().toStdString(), "Install");
    EXPECT_EQ(request.value(QStringLiteral("exiRequest")).toString(), kExiRequest);
    EXPECT_EQ(transfer.answer.value(QStringLiteral("status")).toString().toStdString(), "Accepted");
    EXPECT_EQ(record(transfer.answer.value(QStringLiteral("data")).toString()).value(QStringLiteral("exiResponse")).toString(),
              kExiResponse);

    // The record the SECC daemon read: the CSMS's response for the SECC's session.
    const QStringList answers = monitor.arguments(QStringLiteral("sigGet15118EVCertificateResponse"));
    ASSERT_EQ(answers.size(), 1) << monitor.text().toStdString();
    QString text = answers.front();
    if (text.size() >= 2 && text.startsWith(QLatin1Char('"')) && text.endsWith(QLatin1Char('"')))
        text = text.mid(1, text.size() - 2);
    const QJsonObject answer = record(text);
    EXPECT_EQ(answer.value(QStringLiteral("exiResponse")).toString(), kExiResponse) << text.toStdString();
    EXPECT_EQ(answer.value(QStringLiteral("status")).toString().toStdString(), "OK");
    EXPECT_EQ(answer.value(QStringLiteral("sessionId")).toInt(-1), 7);
    EXPECT_EQ(fileText(stationLog).count(kSeccRead), 1);
}

} // namespace
