// The logs handler with the real CSMS proxy (its frames recorded at the gateway's place), the
// real persistency and trouble-code daemons, the stand-in's system-log manager on the private
// bus, and nginx and pyftpdlib on loopback as upload sinks; the request conversion and the
// security log without a bus.

#include "CertificateFixture.h"

#include "logs/CLogsHandler.h"
#include "logs/LogRequests.h"
#include "logs/SecurityLog.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "config/CChargePointConfiguration.h"
#include "csms/CCentralSystemProxy.h"
#include "errors/cErrorHandler.h"
#include "keysmith/CPkcs11Key.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "setup/CProductSetup.h"
#include "stationtest/Process.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "store/CDatabase.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimer>

using namespace olvtest;
using namespace logrequests;

namespace {

const char* const kSysLog = "de.Velmora.sysCtrl.SysLogManager";

ocpp::type::DateTime at(const char* text)
{
    return ocpp::type::DateTime::FromString(QString::fromLatin1(text));
}

ocpp::GetDiagnostics_Req diagnostics(const QString& location, int retries = -1, int interval = -1)
{
    ocpp::GetDiagnostics_Req request;
    request.location = QUrl(location);
    if (retries >= 0)
        request.retries = ocpp::type::OptionalInt::of(retries);
    if (interval >= 0)
        request.retryInterval = ocpp::type::OptionalInt::of(interval);
    return request;
}

ocpp::GetLog_Req getLog(const QString& location, int logType, int requestId, int retries = -1, int interval = -1)
{
    ocpp::GetLog_Req request;
    request.log.remoteLocation = location;
    request.logType = logType;
    if (requestId >= 0)
        request.requestId = ocpp::type::OptionalInt::of(requestId);
    if (retries >= 0)
        request.retries = ocpp::type::OptionalInt::of(retries);
    if (interval >= 0)
        request.retryInterval = ocpp::type::OptionalInt::of(interval);
    return request;
}

// ---------------------------------------------------------------------------------------------
// Without a bus

TEST(LogRequests, DoubleSlashesCollapseOnceExceptAfterTheScheme)
{
    const struct
    {
        QByteArray in;
        QByteArray out;
    } cases[] = {
        {"http://host//dir//", "http://host/dir/"},
        {"ftp://host//a///b", "ftp://host/a//b"},
        {"//x", "/x"},
        {"a://b//c", "a://b/c"},
        {"http://host/plain", "http://host/plain"},
        {"", ""},
        {"http://h//" + QByteArray(8192, 'a'), "http://h//" + QByteArray(8192, 'a')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseDoubleSlashes(c.in), c.out) << c.in.left(40).constData();
    const QByteArray limit = "http://h//" + QByteArray(8182, 'a');
    ASSERT_EQ(limit.size(), 8192);
    EXPECT_EQ(CollapseDoubleSlashes(limit), "http://h/" + QByteArray(8182, 'a'));
}

TEST(LogRequests, RequestsBecomeUploadOrders)
{
    ocpp::GetLog_Req log = getLog(QStringLiteral("https://logs.example/up/"), SecurityLog, 7, 3, 20);
    log.log.oldestTimestamp = at("2024-05-01T10:00:00Z");
    const auto order = ToUploadOrder(log);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->kind, GetLog);
    EXPECT_EQ(order->logType, SecurityLog);
    EXPECT_EQ(order->requestId, std::optional<int>(7));
    EXPECT_EQ(order->destination, QUrl("https://logs.example/up/"));
    EXPECT_EQ(order->retries, 3);
    EXPECT_EQ(order->retryInterval, 20);
    EXPECT_EQ(order->windowStart, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(order->windowEnd.isValid());

    ocpp::GetDiagnostics_Req diag = diagnostics(QStringLiteral("ftp://user:pw@host:2121//dir//"));
    diag.stopTime = at("2024-05-02T00:00:00Z");
    const auto diagOrder = ToUploadOrder(diag);
    ASSERT_TRUE(diagOrder);
    EXPECT_EQ(diagOrder->kind, GetDiagnostics);
    EXPECT_EQ(diagOrder->logType, DiagnosticsLog);
    EXPECT_FALSE(diagOrder->requestId);
    EXPECT_EQ(diagOrder->destination.toString(), "ftp://user:pw@host:2121/dir/");
    EXPECT_EQ(diagOrder->retries, 0);
    EXPECT_EQ(diagOrder->retryInterval, 0);
    EXPECT_EQ(diagOrder->windowEnd, QDateTime(QDate(2024, 5, 2), QTime(0, 0), Qt::UTC));

    const struct
    {
        const char* name;
        Request request;
    } refused[] = {
        {"no requestId", getLog(QStringLiteral("http://h/"), DiagnosticsLog, -1)},
        {"no logType", getLog(QStringLiteral("http://h/"), -1, 1)},
        {"no remoteLocation", getLog(QString(), SecurityLog, 1)},
        {"no location", diagnostics(QString())},
        {"invalid location", diagnostics(QStringLiteral("http://[::1"))},
    };
    for (const auto& c : refused)
        EXPECT_FALSE(ToUploadOrder(c.request)) << c.name;
}

TEST(LogRequests, FileNamesCarryAFreshUuid)
{
    const QString a = NewLogFileName(DiagnosticsLog);
    const QString b = NewLogFileName(SecurityLog);
    EXPECT_TRUE(QRegularExpression("^diag_log_[0-9a-f]{32}\\.json$").match(a).hasMatch()) << a.toStdString();
    EXPECT_TRUE(QRegularExpression("^security_log_[0-9a-f]{32}\\.json$").match(b).hasMatch()) << b.toStdString();
    EXPECT_NE(NewLogFileName(DiagnosticsLog), a);
}

TEST(SecurityLog, TheTwentyOneEventsAndTheirWeight)
{
    const QStringList critical{"FirmwareUpdated",        "SettingSystemTime", "StartupOfTheDevice",
                               "ResetOrReboot",          "SecurityLogWasCleared", "MemoryExhaustion",
                               "TamperDetectionActivated", "FailedToGenerateCSR"};
    const QStringList names{"FirmwareUpdated",
                            "FailedToAuthenticateAtCsms",
                            "CsmsFailedToAuthenticate",
                            "SettingSystemTime",
                            "StartupOfTheDevice",
                            "ResetOrReboot",
                            "SecurityLogWasCleared",
                            "ReconfigurationOfSecurityParameters",
                            "MemoryExhaustion",
                            "InvalidMessages",
                            "AttemptedReplayAttacks",
                            "TamperDetectionActivated",
                            "InvalidFirmwareSignature",
                            "InvalidFirmwareSigningCertificate",
                            "InvalidCsmsCertificate",
                            "InvalidChargingStationCertificate",
                            "InvalidTLSVersion",
                            "InvalidTLSCipherSuite",
                            "FullFactoryReset",
                            "PartialFactoryReset",
                            "FailedToGenerateCSR"};
    ASSERT_EQ(names.size(), securitylog::kEventCount);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(securitylog::EventName(i), names[i]);
        EXPECT_EQ(securitylog::IsCritical(i), critical.contains(names[i])) << i;
    }
    EXPECT_TRUE(securitylog::EventName(21).isEmpty());
    EXPECT_TRUE(securitylog::EventName(-1).isEmpty());
    const QJsonObject record =
        securitylog::EventRecord(20, QDateTime(QDate(2024, 5, 1), QTime(10, 0, 1, 250), Qt::UTC), "boot-9");
    EXPECT_EQ(QJsonDocument(record).toJson(QJsonDocument::Compact),
              R"({"bootid":"boot-9","critical":true,"event":"FailedToGenerateCSR","techinfo":"","timestamp":"2024-05-01T10:00:01.250Z"})");
}

TEST(SecurityLog, WindowsSelectTheEntries)
{
    const QJsonArray log = QJsonDocument::fromJson(R"([
        {"event":"A","timestamp":"2024-05-01T08:00:00Z"},
        {"event":"B","timestamp":"2024-05-01T10:00:00.000Z"},
        "not an object",
        {"event":"C"},
        {"event":"D","timestamp":"2024-05-01T12:00:00+02:00"},
        {"event":"E","timestamp":"2024-05-01T12:30:00Z"},
        {"event":"F","timestamp":"yesterday"}])")
                               .array();
    const QDateTime ten(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    const QDateTime noon(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    const struct
    {
        const char* name;
        QDateTime start, end;
        QStringList events;
    } cases[] = {
        {"open", {}, {}, {"A", "B", "D", "E", "F"}}, // no "timestamp": never taken
        {"from ten", ten, {}, {"B", "D", "E"}},
        // A time that cannot be read lies in no bounded window, an open end included.
        {"until ten", {}, ten, {"A", "B", "D"}},
        {"ten to noon", ten, noon, {"B", "D"}},
        {"nothing", noon.addDays(1), {}, {}},
    };
    for (const auto& c : cases) {
        const QByteArray text = securitylog::FilteredLog(log, c.start, c.end);
        QStringList events;
        for (const QJsonValue& v : QJsonDocument::fromJson(text).array())
            events << v[QStringLiteral("event")].toString();
        EXPECT_EQ(events, c.events) << c.name;
        EXPECT_EQ(text, QJsonDocument::fromJson(text).toJson(QJsonDocument::Indented)) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// The handler

class RecordingLink : public ocpp16::IGatewayLink
{
public:
    // A CSMS that answers every call at once: the proxy sends one CALL at a time.
    void Enqueue(const QByteArray& frame, bool) override
    {
        const QJsonArray array = QJsonDocument::fromJson(frame).array();
        frames << array;
        if (answering && array[0].toInt() == 2) {
            const QByteArray answer = "[3,\"" + array[1].toString().toUtf8() + "\",{}]";
            QTimer::singleShot(0, answering, [proxy = answering, answer] { proxy->onWebsocketGatewayDataReceived(answer); });
        }
    }
    int GatewayStatus() const override { return 1; }
    void SetBootAccepted() override {}
    ocpp16::CCentralSystemProxy* answering = nullptr;
    // "Action status" (with " requestId" when there is one) of each notification sent.
    QStringList notifications(const QString& action) const
    {
        QStringList out;
        for (const QJsonArray& frame : frames) {
            if (frame[2].toString() != action)
                continue;
            const QJsonObject payload = frame[3].toObject();
            QString line = payload[QStringLiteral("status")].toString();
            if (payload.contains(QStringLiteral("requestId")))
                line += QLatin1Char(' ') + QString::number(payload[QStringLiteral("requestId")].toInt());
            out << line;
        }
        return out;
    }
    QList<QJsonArray> frames;
};

stationtest::TroubleCodeDaemons& troubleCodes()
{
    // The persistency daemon is the one of the services' fixture.
    persistency();
    static stationtest::TroubleCodeDaemons daemons;
    return daemons;
}

struct Sinks
{
    Sinks()
    {
        stationtest::station(); // every path below lies in the scratch root
        dir = station::qpath(QStringLiteral("/run/uploads"));
        QDir().mkpath(dir + "/pki");
        pki = std::make_unique<uploadtest::TestPki>(dir + "/pki");
        nginx = std::make_unique<uploadtest::Nginx>(dir + "/nginx", pki.get());
        ftp = std::make_unique<uploadtest::FtpServer>(dir + "/ftp");
    }
    QString dir;
    std::unique_ptr<uploadtest::TestPki> pki;
    std::unique_ptr<uploadtest::Nginx> nginx;
    std::unique_ptr<uploadtest::FtpServer> ftp;
};

Sinks& sinks()
{
    static Sinks made;
    return made;
}

class Logs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sinks().nginx->ok()) << sinks().nginx->log().toStdString();
        ASSERT_TRUE(sinks().ftp->ok());
        ASSERT_TRUE(troubleCodes().ensureReady());
        persistency().client->deleteRecord(QStringLiteral("Securitylog"));
        bus = station::connectPrivateBus(QStringLiteral("olvedo-logs-test"));
        faultwarden = std::make_unique<tBusLink<FaultwardenDbusInterface>>(
            new FaultwardenDbusInterface(QStringLiteral("de.tolvik.Faultwarden"), QStringLiteral("/"), bus));
        errors = std::make_unique<cErrorHandler>(*faultwarden);
        configuration = std::make_unique<ocpp::CChargePointConfiguration>(nullptr);
        proxy = std::make_unique<ocpp16::CCentralSystemProxy>(link, *configuration, nullptr);
        link.answering = proxy.get();
        setup.setCpVendor(QStringLiteral("Velmora"));
        store = std::make_unique<CDatabase>(&setup, configuration.get(), persistency().client.get());
        DeviceIdentificationData id;
        id.comSoftwareVersion = "1.2.3";
        id.comHardwareVersion = "B";
        id.powerSoftwareVersion = "4.5";
        id.powerHardwareVersion = "C";
        id.partNumber = "PN-1";
        id.koramIdentification = "KORAM-7";
        id.serialNumber = "SN-42";
        id.country = "RDW";
        id.deviceType = "OcppChargePoint_v0";
        id.productionTimestamp = "2023-11-05T08:15:00Z";
        store->SetChargePointIdentification(id);
        handler = makeHandler();
    }
    std::unique_ptr<CLogsHandler> makeHandler(std::shared_ptr<Adaptors::ISysLogManagerDBusInterface> manager = {})
    {
        auto made = std::make_unique<CLogsHandler>(*store, *persistency().client, *errors, *proxy, manager, brand);
        made->setRetryIntervalUnit(20);
        return made;
    }
    QStringList statuses(bool log) const
    {
        return link.notifications(log ? QStringLiteral("LogStatusNotification")
                                      : QStringLiteral("DiagnosticsStatusNotification"));
    }
    // Starts and processes the request; the job's end (upload running false) awaited.
    void run(const Request& request, int timeoutMs = 10000)
    {
        ASSERT_TRUE(handler->startLogRequest(request));
        handler->processLogRequest();
        ASSERT_TRUE(waitFor([&] { return !handler->isUploadRunning(); }, timeoutMs));
    }
    QString nginxPath(const QString& path) const { return sinks().dir + "/nginx/www" + path; }

    QDBusConnection bus{QString()};
    std::unique_ptr<tBusLink<FaultwardenDbusInterface>> faultwarden;
    std::unique_ptr<cErrorHandler> errors;
    std::unique_ptr<ocpp::CChargePointConfiguration> configuration;
    RecordingLink link;
    std::unique_ptr<ocpp16::CCentralSystemProxy> proxy;
    CProductSetup setup;
    std::unique_ptr<CDatabase> store;
    Brand brand;
    std::unique_ptr<CLogsHandler> handler;
};

TEST_F(Logs, DiagnosticsGoAsOneCompactDocumentAndTheFileIsDeleted)
{
    troubleCodes().proxy().PurgeDTCs().waitForFinished();
    troubleCodes().proxy().SetDTCActive(0x402001, QString()).waitForFinished();
    ASSERT_TRUE(troubleCodes().waitListed("active_dtcs", 0x402001));
    brand.features = {cBranding::IsLogUploadHttpRequestPUT};
    const QString location = sinks().nginx->url(QStringLiteral("//dav//diag//"));
    stationtest::LogCapture log;
    run(diagnostics(location));
    const QString name = handler->getFileName();
    EXPECT_EQ(statuses(false), (QStringList{"Uploading", "Uploaded"}));
    EXPECT_TRUE(log.contains("[CLogsHandler] Successfully finished upload of " + station::qpath("/tmp/" + name)
                             + ", status 0"));
    EXPECT_EQ(handler->uploadState(), CLogsHandler::Idle);
    const QByteArray stored = readFile(nginxPath("/dav/diag/" + name));
    ASSERT_FALSE(stored.isEmpty()) << sinks().nginx->log().toStdString();
    const QJsonObject document = QJsonDocument::fromJson(stored).object();
    EXPECT_EQ(QJsonDocument(document).toJson(QJsonDocument::Compact), stored) << "compact, keys in order";
    const QJsonObject id = document["identification"].toObject();
    EXPECT_EQ(id["perfPower"].toString(), "19.2");
    EXPECT_EQ(id["prodDate"].toString(), "2023-11-05");
    EXPECT_EQ(id["vendorName"].toString(), "Velmora");
    EXPECT_EQ(id["ident"].toString(), "SN-42");
    EXPECT_EQ(id["comp"]["comBoard"]["swRev"].toString(), "1.2.3");
    EXPECT_EQ(id["comp"]["pwrBoard"]["hwRev"].toString(), "C");
    EXPECT_EQ(document["header"]["KORAM-String"].toString(), "KORAM-7");
    EXPECT_EQ(document["header"]["Timesource"].toString(), "OCPP");
    EXPECT_TRUE(document["dtcs"]["active_dtcs"].toArray().contains(0x402001)) << stored.constData();
    EXPECT_FALSE(QFileInfo::exists(station::qpath("/tmp/" + name)));
}

TEST_F(Logs, SecurityLogGoesByFtpFilteredAndWithTheRequestId)
{
    QJsonArray events;
    for (int hour = 8; hour < 14; ++hour)
        events.append(securitylog::EventRecord(hour % 21, QDateTime(QDate(2024, 5, 1), QTime(hour, 0), Qt::UTC), "b"));
    persistency().client->storeValue(QStringLiteral("Securitylog"),
                                      QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact)), true,
                                      true, PersClient::SurviveFlagUnchanged);
    handler = makeHandler();
    ASSERT_EQ(handler->securityLog().size(), 6);
    ocpp::GetLog_Req request = getLog(sinks().ftp->url(QStringLiteral("/")), SecurityLog, 41);
    request.log.oldestTimestamp = at("2024-05-01T10:00:00Z");
    request.log.latestTimestamp = at("2024-05-01T12:00:00Z");
    run(request);
    EXPECT_EQ(statuses(true), (QStringList{"Uploading 41", "Uploaded 41"}));
    const QByteArray stored = sinks().ftp->stored("/" + handler->getFileName());
    EXPECT_EQ(stored, securitylog::FilteredLog(events, QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC),
                                               QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC)));
    EXPECT_EQ(QJsonDocument::fromJson(stored).array().size(), 3);
}

TEST_F(Logs, RetriesFollowTheRequest)
{
    // A file where the directory would be: the server refuses the PUT until it is gone.
    brand.features = {cBranding::IsLogUploadHttpRequestPUT};
    const struct
    {
        const char* name;
        int retries, interval;
        int clearAfterFailures; // the sink takes the file after this many failures; 0: never
        QStringList expected;
    } cases[] = {
        {"retries 0", 0, -1, 0, {"Uploading", "UploadFailed"}},
        {"2 retries, no interval", 2, 0, 0, {"Uploading", "UploadFailed"}},
        {"2 retries every 60 s", 2, 60, 0,
         {"Uploading", "UploadFailed", "Uploading", "UploadFailed", "Uploading", "UploadFailed"}},
        {"success on the second", 2, 60, 1, {"Uploading", "UploadFailed", "Uploading", "Uploaded"}},
    };
    for (const auto& c : cases) {
        QDir(nginxPath("/dav/blocked")).removeRecursively();
        ASSERT_TRUE(writeFile(nginxPath("/dav/blocked"), "in the way"));
        link.frames.clear();
        ASSERT_TRUE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/blocked/"), c.retries, c.interval)));
        handler->processLogRequest();
        if (c.clearAfterFailures) {
            ASSERT_TRUE(waitFor([&] { return statuses(false).count("UploadFailed") == c.clearAfterFailures; }));
            QFile::remove(nginxPath("/dav/blocked"));
        }
        ASSERT_TRUE(waitFor([&] { return !handler->isUploadRunning(); }, 15000)) << c.name;
        EXPECT_EQ(statuses(false), c.expected) << c.name;
        const QString local = station::qpath("/tmp/" + handler->getFileName());
        EXPECT_EQ(QFileInfo::exists(local), !c.clearAfterFailures) << c.name << " local file kept only on failure";
    }
    QDir(nginxPath("/dav/blocked")).removeRecursively();
}

TEST_F(Logs, UnreachableSinkFailsAfterItsRetriesAndReportsUploadFailure)
{
    // Nothing listens there: every attempt fails at the connection.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/logs/").arg(stationtest::freePort());
    run(getLog(nowhere, DiagnosticsLog, 5, 1, 1));
    EXPECT_EQ(statuses(true), (QStringList{"Uploading 5", "UploadFailure 5", "Uploading 5", "UploadFailure 5"}));
    EXPECT_TRUE(link.notifications("DiagnosticsStatusNotification").isEmpty());
    handler->sendStatusNotification(0);
    handler->sendStatusNotification(1);
    // The second goes once the CSMS answered the first.
    EXPECT_TRUE(waitFor([&] { return statuses(false) == QStringList{"Idle"}; }, 5000)) << statuses(false).join(' ').toStdString();
    EXPECT_EQ(statuses(true).last(), "Idle 5");
}

TEST_F(Logs, AnAttemptOfNoKnownOutcomeIsAFailedOne)
{
    // The first attempt fails for real; the retry is still 20 s away when an outcome of a kind the
    // handler does not know arrives. Left running, the job would refuse every later request.
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1/logs/").arg(stationtest::freePort());
    ASSERT_TRUE(handler->startLogRequest(getLog(nowhere, SecurityLog, 6, 1, 1000)));
    handler->processLogRequest();
    ASSERT_TRUE(waitFor([&] { return statuses(true).size() == 2; }, 10000));
    ASSERT_EQ(statuses(true), (QStringList{"Uploading 6", "UploadFailure 6"}));
    ASSERT_TRUE(handler->isUploadRunning());

    stationtest::LogCapture log;
    libCommon::CRawCurlUploadProcess::ProcessResult result;
    result.kind = static_cast<libCommon::CRawCurlUploadProcess::ErrorType>(5);
    result.errorText = QStringLiteral("unclassified");
    const QString local = station::qpath("/tmp/" + handler->getFileName());
    handler->onLogsUploadFinished(local, result);
    EXPECT_FALSE(handler->isUploadRunning());
    EXPECT_TRUE(log.contains("[CLogsHandler] Failed upload of " + local + ", error unclassified on 1 try"));
    EXPECT_TRUE(waitFor([&] { return statuses(true).size() == 3; }, 5000));
    EXPECT_EQ(statuses(true), (QStringList{"Uploading 6", "UploadFailure 6", "UploadFailure 6"}));
    EXPECT_TRUE(handler->startLogRequest(getLog(sinks().nginx->url("/dav/"), SecurityLog, 7)));
}

TEST_F(Logs, RequestsThatCannotBeServedAreRefusedOrFailAtOnce)
{
    stationtest::LogCapture log;
    EXPECT_FALSE(handler->startLogRequest(diagnostics(QStringLiteral("http://[::1"))));
    EXPECT_TRUE(log.contains("[CLogsHandler] Conversion of Request Format Failed"));
    EXPECT_FALSE(handler->startLogRequest(getLog(sinks().nginx->url("/dav/"), SecurityLog, -1)));

    // The service logs are asked for, but no log manager is there.
    brand.features = {cBranding::OCPP_DiagUploadWithServiceLogs};
    EXPECT_FALSE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/"))));
    EXPECT_TRUE(log.contains("[CLogsHandler] Log manager Dbus interface is not available yet"));
    EXPECT_TRUE(handler->startLogRequest(getLog(sinks().nginx->url("/dav/"), SecurityLog, 3)));

    // The file cannot be written: a directory holds its name.
    brand.features.clear();
    ASSERT_TRUE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/"))));
    ASSERT_TRUE(QDir().mkpath(station::qpath("/tmp/" + handler->getFileName())));
    handler->processLogRequest();
    EXPECT_FALSE(handler->isUploadRunning());
    EXPECT_EQ(statuses(false), QStringList{"UploadFailed"});
    EXPECT_TRUE(log.contains("failed to collect DiagnosticsLog data"));
}

TEST_F(Logs, ARequestDuringARunningUploadLeavesThatUploadAlone)
{
    stationtest::LogCapture log;
    brand.features = {cBranding::IsLogUploadHttpRequestPUT};
    ASSERT_TRUE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/"))));
    const QString name = handler->getFileName();
    handler->processLogRequest();
    ASSERT_TRUE(handler->isUploadRunning());

    EXPECT_FALSE(handler->startLogRequest(getLog(sinks().nginx->url("/dav/"), SecurityLog, 3)));
    EXPECT_TRUE(log.contains("[CLogsHandler] A log upload is running, the request is not taken"));
    EXPECT_EQ(handler->getFileName(), name);

    ASSERT_TRUE(waitFor([&] { return !handler->isUploadRunning(); }, 10000));
    EXPECT_EQ(statuses(false), (QStringList{"Uploading", "Uploaded"}));
    EXPECT_TRUE(statuses(true).isEmpty());
    EXPECT_FALSE(readFile(nginxPath("/dav/" + name)).isEmpty()) << sinks().nginx->log().toStdString();
}

TEST_F(Logs, ServiceLogsUploadTheArchiveOfTheLogManager)
{
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    auto manager = std::make_shared<Adaptors::CSysLogManagerDBusInterfaceAdaptor>(bus);
    manager->Initialize();
    handler = makeHandler(manager);
    QObject::connect(manager.get(), &Adaptors::CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished,
                     handler.get(), &CLogsHandler::OnLogFileReady, Qt::QueuedConnection);
    brand.features = {cBranding::OCPP_DiagUploadWithServiceLogs, cBranding::IsLogUploadHttpRequestPUT};
    outside().clearCalls();

    ASSERT_TRUE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/sys/"))));
    EXPECT_EQ(handler->getFileName(), "syslog.tar.gz");
    handler->processLogRequest();
    ASSERT_TRUE(outside().waitForCalls(kSysLog, "methCompressSystemLogFiles", 1, 5000));
    const QString archive = station::qpath("/tmp/syslog.tar.gz");
    const QByteArray bytes("\x1f\x8b archive \x00\xff bytes", 20);
    ASSERT_TRUE(writeFile(archive, bytes));
    ASSERT_TRUE(outside().emitSignal(kSysLog, "sigCompressionFinished", {archive}));
    ASSERT_TRUE(waitFor([&] { return !handler->isUploadRunning(); }));
    EXPECT_EQ(readFile(nginxPath("/dav/sys/syslog.tar.gz")), bytes);
    EXPECT_EQ(statuses(false), (QStringList{"Uploading", "Uploaded"}));

    // An archive that never comes ends the job; a late one is not uploaded.
    link.frames.clear();
    handler->setArchiveTimeoutMs(300);
    ASSERT_TRUE(handler->startLogRequest(diagnostics(sinks().nginx->url("/dav/late/"))));
    handler->processLogRequest();
    ASSERT_TRUE(waitFor([&] { return !handler->isUploadRunning(); }));
    EXPECT_EQ(statuses(false), QStringList{"UploadFailed"});
    stationtest::LogCapture log;
    ASSERT_TRUE(writeFile(archive, bytes));
    ASSERT_TRUE(outside().emitSignal(kSysLog, "sigCompressionFinished", {archive}));
    ASSERT_TRUE(waitFor([&] { return log.contains("without a job waiting for it"); }));
    EXPECT_EQ(statuses(false), QStringList{"UploadFailed"});
    EXPECT_FALSE(QFileInfo::exists(nginxPath("/dav/late/syslog.tar.gz")));
}

TEST_F(Logs, SecuredUploadUsesTheOcppKeyOnTheToken)
{
    // The OCPP client key on a SoftHSM token, its key file a token reference; the sink's CA is
    // the station's trust store.
    const QString tokenDir = sinks().dir + "/token";
    const QString module = QStringLiteral("/usr/lib/softhsm/libsofthsm2.so");
    ASSERT_TRUE(QFileInfo::exists(module));
    ASSERT_TRUE(QDir().mkpath(tokenDir + "/tokens"));
    ASSERT_TRUE(writeFile(tokenDir + "/softhsm2.conf", "directories.tokendir = " + tokenDir.toUtf8()
                                                           + "/tokens\nobjectstore.backend = file\n"));
    qputenv("SOFTHSM2_CONF", (tokenDir + "/softhsm2.conf").toUtf8());
    qputenv("PKCS11_MODULE_PATH", module.toUtf8());
    const QString pin = QStringLiteral("135790");
    QByteArray out;
    ASSERT_TRUE(uploadtest::run("softhsm2-util", {"--init-token", "--free", "--label", "olvedo", "--pin", pin,
                                                  "--so-pin", "97531"}, &out)) << out.constData();
    ASSERT_TRUE(uploadtest::run("openssl", {"pkcs8", "-topk8", "-nocrypt", "-in", sinks().pki->path("client.key"),
                                            "-outform", "DER", "-out", tokenDir + "/client.der"}, &out));
    for (const auto& [file, type] : {std::pair{tokenDir + "/client.der", "privkey"},
                                     std::pair{sinks().pki->path("client.pem"), "cert"}})
        ASSERT_TRUE(uploadtest::run("pkcs11-tool", {"--module", module, "--token-label", "olvedo", "--login", "--pin",
                                                    pin, "--write-object", file, "--type", type, "--id", "01",
                                                    "--label", "client"}, &out)) << out.constData();
    ASSERT_TRUE(writeFile(station::qpath("/media/persistence/secrets/pkcs11/user.pin"), pin.toUtf8()));
    keysmith::CPkcs11Key key;
    key.token = QStringLiteral("olvedo");
    key.slot = 0;
    key.objectclass = 3;
    key.id = QByteArray("\x01", 1);
    key.label = "client";
    ASSERT_TRUE(writeFile(station::qpath("/media/persistence/secrets/ocpp/ocpp_privatekey.encr"), key.ToCompactJSON()));
    ASSERT_TRUE(writeFile(station::qpath("/media/persistence/secrets/ocpp/ocpp_x509.encr"),
                          readFile(sinks().pki->path("client.pem"))));
    ASSERT_TRUE(writeFile(station::qpath("/etc/ssl/certs/ca-certificates.crt"), readFile(sinks().pki->path("ca.pem"))));

    brand.features = {cBranding::IsLogUploadHttpRequestPUT};
    run(diagnostics(sinks().nginx->tlsUrl("/dav/anonymous/")));
    EXPECT_EQ(statuses(false), (QStringList{"Uploading", "UploadFailed"})) << "the site wants a client certificate";

    link.frames.clear();
    brand.features = {cBranding::IsLogUploadHttpRequestPUT, cBranding::OCPP_SecuredLogsUpload};
    stationtest::LogCapture log;
    run(diagnostics(sinks().nginx->tlsUrl("/dav/secured/")));
    EXPECT_EQ(statuses(false), (QStringList{"Uploading", "Uploaded"})) << log.lines().join("\n").toStdString();
    EXPECT_FALSE(readFile(nginxPath("/dav/secured/" + handler->getFileName())).isEmpty());
    EXPECT_FALSE(log.contains(pin)) << "the PIN of the token key is never logged";
}

TEST_F(Logs, SecurityEventsAreKeptAcrossRestarts)
{
    persistency().client->storeValue(QStringLiteral("Securitylog"), QStringLiteral("{not an array"), true, true,
                                     PersClient::SurviveFlagUnchanged);
    handler = makeHandler();
    EXPECT_TRUE(handler->securityLog().isEmpty()) << "unreadable: an empty log";

    handler->addSecurityEvent(20, true, QStringLiteral("boot-1"));
    handler->addSecurityEvent(7, false, QStringLiteral("boot-1"));
    handler->addSecurityEvent(21, true, QStringLiteral("boot-1"));
    QStringList sent;
    for (const QJsonArray& frame : link.frames)
        if (frame[2].toString() == "SecurityEventNotification")
            sent << frame[3]["type"].toString();
    EXPECT_EQ(sent, QStringList{"FailedToGenerateCSR"});

    QString stored;
    ASSERT_TRUE(persistency().client->read(QStringLiteral("Securitylog"), stored, QString()));
    const QJsonArray log = QJsonDocument::fromJson(stored.toUtf8()).array();
    EXPECT_EQ(QJsonDocument(log).toJson(QJsonDocument::Compact), stored.toUtf8());
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[0]["event"].toString(), "FailedToGenerateCSR");
    EXPECT_TRUE(log[0]["critical"].toBool());
    EXPECT_EQ(log[1]["event"].toString(), "ReconfigurationOfSecurityParameters");
    EXPECT_FALSE(log[1]["critical"].toBool());
    EXPECT_EQ(log[1]["bootid"].toString(), "boot-1");
    EXPECT_TRUE(log[1]["timestamp"].toString().endsWith('Z'));

    handler = makeHandler();
    EXPECT_EQ(handler->securityLog(), log);
}

TEST_F(Logs, SecurityLogKeepsTheNewestEvents)
{
    QJsonArray events;
    for (int i = 0; i < securitylog::kMaxEvents; ++i)
        events.append(securitylog::EventRecord(i % 21, QDateTime::fromSecsSinceEpoch(1700000000 + i, Qt::UTC),
                                               QString::number(i)));
    persistency().client->storeValue(QStringLiteral("Securitylog"),
                                     QString::fromUtf8(QJsonDocument(events).toJson(QJsonDocument::Compact)), true,
                                     true, PersClient::SurviveFlagUnchanged);
    handler = makeHandler();
    stationtest::LogCapture log;
    handler->addSecurityEvent(4, false, QStringLiteral("new-1"));
    handler->addSecurityEvent(4, false, QStringLiteral("new-2"));
    ASSERT_EQ(handler->securityLog().size(), securitylog::kMaxEvents);
    EXPECT_EQ(handler->securityLog().first()["bootid"].toString(), "2");
    EXPECT_EQ(handler->securityLog().last()["bootid"].toString(), "new-2");
    EXPECT_EQ(log.lines(QtWarningMsg).filter("the oldest are dropped").size(), 1);
}

} // namespace
