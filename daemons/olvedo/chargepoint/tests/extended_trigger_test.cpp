// ExtendedTriggerMessage against the strict CSMS: the answer for every requested message, the
// log status and the client certificate's signing request it starts after that answer, and
// the refusal during a firmware update.

#include "certificates/ICertificateHelper.h"

#include "ChargePointHost.h"
#include "readers/CDBSysCtrlSync.h"

namespace exttrigger {

using cptest::Host;

// Only the signing requests matter here; they are recorded.
class CsrJobs : public ::ICertificateHelper
{
public:
    // Each request is kept as "name usage" in one string, and true is returned so that the charge
    // point can accept the trigger.
    bool generateCSR(const QString& commonName, CertificateUsage usage) override
    {
        csrs.append(commonName + QLatin1Char(' ') + QString::number(usage));
        return true;
    }
    bool storeCertificate(const QString&, CertificateUsage) override { return false; }
    bool checkCertificates() override { return false; }
    QList<ocpp::type::CertificateHashData> getInstalledCertificateHashes(const QString&,
                                                                        QSharedPointer<QStringList>) override
    {
        return {};
    }
    bool findInstalledCertificate(const QString&, const ocpp::type::CertificateHashData&, QString&) override
    {
        return false;
    }
    QList<ocpp::type::OCSPRequestData> getOcspRequestData(const QByteArray&, const QString&) override { return {}; }

    QStringList csrs;
};

// A started charge point with a certificate helper, brought to NormalOp before the test body runs.
struct Station
{
    explicit Station(const QString& identity) : host(identity)
    {
        host.certificateJobs = &jobs;
        host.start();
        // EXPECT rather than ASSERT, because GoogleTest's fatal assertions return from the
        // function and cannot be used in a constructor.
        EXPECT_TRUE(host.waitState(cp16::NormalOp)) << qPrintable(host.log.dump());
        // The start-up status of connector 1 has to be in before a test counts STATUS lines;
        // otherwise it could arrive later and look like a triggered one.
        EXPECT_FALSE(host.csmsLine(QStringLiteral("STATUS 1")).isEmpty());
        DeviceIdentificationData id;
        id.koramIdentification = QStringLiteral("KORAM-7");
        host.store.SetChargePointIdentification(id);
    }
    // The extra text is pasted into the JSON right behind the requested message, so it must bring
    // its own leading comma, as in ,"connectorId":1.
    QString trigger(const QString& requested, const QString& extra = QString())
    {
        host.csmsCall(QStringLiteral("ExtendedTriggerMessage"),
                      QStringLiteral(R"({"requestedMessage":"%1"%2})").arg(requested, extra));
        // Drops the first two words, "CALL" and the action, and keeps the rest whole, so the JSON
        // answer survives even if it contains spaces.
        return host.csmsLine(QStringLiteral("CALL ExtendedTriggerMessage")).section(QLatin1Char(' '), 2);
    }
    // Index of the last captured log line holding the text; -1 when none.
    int lastLogIndex(const QString& text) const
    {
        const QStringList lines = host.log.lines();
        for (int i = lines.size() - 1; i >= 0; --i)
            if (lines[i].contains(text))
                return i;
        return -1;
    }

    // Declared before the host, which holds a pointer to it: members are destroyed in reverse
    // order, so the helper outlives the host.
    CsrJobs jobs;
    Host host;
};

// The answers are compared as text, so this has to match the compact JSON form exactly, without
// spaces.
QString answer(const char* status)
{
    return QStringLiteral(R"({"status":"%1"})").arg(QLatin1String(status));
}

TEST(ExtendedTrigger, MessagesTriggerMessageServesAreNotImplementedAndNothingIsSent)
{
    Station station(QStringLiteral("accept-60-extnotimpl"));
    Host& host = station.host;
    // Taken after the start-up status, so an unchanged count at the end means that no trigger
    // produced one.
    const int statusesBefore = host.csmsLines(QStringLiteral("STATUS")).size();
    struct Case
    {
        const char* requested;
        const char* extra;
    };
    // MeterValues and StatusNotification come with and without a connector, to show that the
    // refusal does not depend on it.
    const Case cases[] = {{"BootNotification", ""},   {"FirmwareStatusNotification", ""}, {"Heartbeat", ""},
                          {"MeterValues", ""},        {"MeterValues", R"(,"connectorId":1)"},
                          {"StatusNotification", ""}, {"StatusNotification", R"(,"connectorId":0)"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.requested) + c.extra);
        EXPECT_EQ(station.trigger(QLatin1String(c.requested), QLatin1String(c.extra)), answer("NotImplemented"));
    }
    // A Heartbeat round trip after the last answer: anything triggered would have gone out before it.
    host.csmsCall(QStringLiteral("TriggerMessage"), QStringLiteral(R"({"requestedMessage":"Heartbeat"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL TriggerMessage")), QStringLiteral(R"(CALL TriggerMessage {"status":"Accepted"})"));
    ASSERT_FALSE(host.csmsLine(QStringLiteral("HEARTBEAT")).isEmpty());
    // The single Heartbeat is the one TriggerMessage just asked for; had the extended request for
    // it been served as well, there would be two. The single BOOT line is likewise the one from
    // start-up.
    EXPECT_EQ(host.csmsLines(QStringLiteral("HEARTBEAT")).size(), 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("BOOT")).size(), 1);
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS")).size(), statusesBefore);
    EXPECT_TRUE(host.csmsLines(QStringLiteral("FIRMWARE")).isEmpty());
    EXPECT_TRUE(host.csmsLines(QStringLiteral("METER")).isEmpty());
    EXPECT_TRUE(host.connector->preparedContexts.isEmpty());
    EXPECT_TRUE(station.jobs.csrs.isEmpty());
    EXPECT_TRUE(host.logs.statusKinds.isEmpty());
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(ExtendedTrigger, LogStatusIsSentAfterTheAnswer)
{
    Station station(QStringLiteral("accept-60-extlogstatus"));
    Host& host = station.host;

    // Through the logs handler, which knows the upload's state.
    EXPECT_EQ(station.trigger(QStringLiteral("LogStatusNotification")), answer("Accepted"));
    // The handler was asked exactly once; the size check at the end of the test relies on this
    // entry.
    EXPECT_EQ(host.logs.statusKinds, QList<int>{0});
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] Trigger LogStatusNotification")));

    // Without one no upload runs: Idle, sent by the charge point after its answer.
    host.chargePoint->setLogsHandler(nullptr);
    EXPECT_EQ(station.trigger(QStringLiteral("LogStatusNotification"), QStringLiteral(R"(,"connectorId":0)")),
              answer("Accepted"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("LOGSTATUS")), QStringLiteral("LOGSTATUS Idle -"));
    // Both lines come from the same log, so their positions give the order of sending. The last
    // match is needed because the first trigger of this test logged an answer too.
    const int answered = station.lastLogIndex(QStringLiteral(R"(Sending "ExtendedTriggerMessage" response)"));
    const int sent = station.lastLogIndex(QStringLiteral(R"(send "LogStatusNotification" request)"));
    // Without this check a missing answer would give -1, and any sent request would then count as
    // later.
    ASSERT_GE(answered, 0) << qPrintable(host.log.dump());
    EXPECT_GT(sent, answered) << qPrintable(host.log.dump());
    // Still the one entry from the first trigger: the detached handler was not asked again.
    EXPECT_EQ(host.logs.statusKinds.size(), 1);
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(ExtendedTrigger, TheClientCertificatesSigningRequestStartsUnlessAnUpdateRuns)
{
    Station station(QStringLiteral("accept-60-extcsr"));
    Host& host = station.host;

    EXPECT_EQ(station.trigger(QStringLiteral("SignChargePointCertificate")), answer("Accepted"));
    // The KORAM identification, and the usage "ocpp-" whatever the connection profile.
    EXPECT_EQ(station.jobs.csrs, QStringList{QStringLiteral("KORAM-7 0")});
    
    // As the system controller's reader reports a running update.
    ASSERT_TRUE(QMetaObject::invokeMethod(host.store.sysCtrlReader(), "onIsUpdateOngoingChanged", Qt::DirectConnection,
                                          Q_ARG(bool, true)));
    ASSERT_TRUE(host.store.IsUpdateOngoing());
    EXPECT_EQ(station.trigger(QStringLiteral("SignChargePointCertificate")), answer("Rejected"));
    // Still the one request from before the update, so the rejected trigger never reached the
    // helper.
    EXPECT_EQ(station.jobs.csrs.size(), 1);
    EXPECT_EQ(host.log.count(QStringLiteral("Request is rejected dunring Update Firmware")), 1);
    // Other triggers do not look at the update.
    EXPECT_EQ(station.trigger(QStringLiteral("LogStatusNotification")), answer("Accepted"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(ExtendedTrigger, WithoutTheCertificateHelperTheSigningRequestIsRejected)
{
    // A bare Host, since Station always installs the helper. For the same reason the call is
    // written out below and the whole CSMS line is compared, prefix included.
    Host host(QStringLiteral("accept-60-extnocsr"));
    host.start();
    ASSERT_TRUE(host.waitState(cp16::NormalOp)) << qPrintable(host.log.dump());
    host.csmsCall(QStringLiteral("ExtendedTriggerMessage"), QStringLiteral(R"({"requestedMessage":"SignChargePointCertificate"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL ExtendedTriggerMessage")),
              QStringLiteral(R"(CALL ExtendedTriggerMessage {"status":"Rejected"})"));
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

} // namespace exttrigger
