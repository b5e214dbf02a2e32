// The log collection on the real websocket gateway and CSMS link against a strict OCPP 2.0.1
// CSMS (npm ocpp-rpc), uploading to nginx and pyftpdlib on loopback, the security log in real
// SQLite files and the system-log manager served by the stand-in on the private bus.

#include "UploadPeers.h"

#include "logs/CGetLogRequests.h"
#include "logs/CLogsHandler.h"
#include "logs/ILogCollectionHost.h"

#include "clients/branding/cBranding.h"
#include "core/CDatabase.h"
#include "core/COcpp2Persistency.h"
#include "core/IErrorHandler.h"
#include "csms/CCentralSystemProxy.h"
#include "csms/CChargePointStub.h"
#include "ocpp/CSysLogManagerDBusInterfaceAdaptor.h"
#include "sendal/WSGateway.h"
#include "setup/CBaseConfiguration.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/LogCapture.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

using ocpp2::CGetLogRequests;
using ocpp2::CLogsHandler;

namespace {

const char* const kSysLog = "de.Velmora.sysCtrl.SysLogManager";

// The trouble-code source: two codes, nothing else is asked of it here.
class TroubleCodes : public IErrorHandler
{
public:
    void UpdateDtcLists() override {}
    void SetDtcActive(eErrorId) override {}
    void SetDtcPassive(eErrorId) override {}
    void UpdateTemperatureDtcs() override {}
    void GetDtcDetails(QJsonArray& details) override { details = codes; }
    void UpdateSocketLockFailure() override {}
    bool InitDtcTables() override { return true; }
    void SetTemperatureFlag(int) override {}
    void InitErrorIdMap() override {}
    void onNewError(eErrorId, bool) override {}
    // Public so that a test can compare the uploaded "dtcs" array with this very value.
    QJsonArray codes{QJsonObject{{"dtc", "0X402000"}, {"state", "active"}},
                     QJsonObject{{"dtc", "0X402006"}, {"state", "passive"}}};
};

class Branding : public cBranding
{
public:
    // A feature is on when it is in the set, so by default all are off: uploads use POST without
    // TLS settings, and diagnostics are the generated document. The handler asks anew for each
    // job, so a test may fill the set after the handler exists.
    bool checkFeature(eFeatures feature) override { return features.count(feature) != 0; }
    std::set<eFeatures> features;
};

class Host : public ocpp2::ILogCollectionHost
{
public:
    explicit Host(ocpp2::CCentralSystemProxy& proxy) : m_proxy(proxy) {}
    bool IsNormalOp() const override { return normalOp; }
    QString RegistrationStateName() const override { return normalOp ? "NormalOp" : "PendingAccept"; }
    // Answers and notifications are therefore sent without the guaranteed flag.
    bool QueueAllMessages() const override { return false; }
    // Two different ids keep the key and the certificate apart. They are asked for only with
    // OCPP_SecuredLogsUpload, which no test here switches on.
    int GetSecurityFileId(const QString& key) const override { return key == "Private_Key" ? 100 : 101; }
    ocpp2::CCentralSystemProxy& CsmsLink() override { return m_proxy; }
    bool normalOp = true;

private:
    ocpp2::CCentralSystemProxy& m_proxy;
};

// The charge point's GetLog handler forwards as the charge point object will.
class ChargePoint : public ocpp2::CChargePointStub
{
public:
    void OnCallError(const ocpp::COcppDatagram&, ocpp2::CCentralSystemProxy&) override {}
    void OnGetLogRequest(ocpp2::CCentralSystemProxy& proxy, const QString& msgId,
                         const ocpp2::message::GetLogRequest& msg) override
    {
        // Null between tests; a request arriving then is dropped without an answer.
        if (requests)
            requests->OnGetLogRequest(proxy, msgId, msg);
    }
    CGetLogRequests* requests = nullptr;
};

// The CSMS script; its output read line by line, each line taken once.
class Csms
{
public:
    Csms()
    {
        // STATION_SOURCE_DIR must point to the source tree: both the script and the node modules
        // are found from it. NODE_PATH lets the script load packages that do not lie beside it.
        const QString source = QString::fromLocal8Bit(qgetenv("STATION_SOURCE_DIR"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("NODE_PATH", source + "/platform/npm/node_modules");
        m_process.setProcessEnvironment(env);
        m_process.start("node", {source + "/daemons/tessark/logs/tests/peers/logs_csms.js"});
    }
    ~Csms()
    {
        m_process.kill();
        // Waiting after the kill keeps QProcess from being destroyed while its child still runs.
        m_process.waitForFinished(5000);
    }
    void getLog(const QJsonObject& params)
    {
        // The script takes one command per line, and compact JSON contains no line breaks, so the
        // request stays whole.
        m_process.write("GETLOG " + QJsonDocument(params).toJson(QJsonDocument::Compact) + '\n');
    }
    // Returns the oldest line with this prefix and takes it out of m_lines; other lines stay for
    // other callers. With "LSN Uploading 41" and "ANSWER {...}" waiting, next("ANSWER ") takes the
    // second and leaves the notification. An empty string means that the time ran out.
    QString next(const QString& prefix, int timeoutMs = 10000)
    {
        QString found;
        stationtest::waitFor(
            [&] {
                while (m_process.canReadLine())
                    m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
                for (int i = 0; i < m_lines.size(); ++i)
                    if (m_lines[i].startsWith(prefix)) {
                        found = m_lines[i];
                        m_lines.removeAt(i);
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }
    // mid(7) cuts off "ANSWER ". After a timeout the object is empty, so the caller's check of
    // "status" fails instead of hanging.
    QJsonObject answer() { return QJsonDocument::fromJson(next("ANSWER ").mid(7).toUtf8()).object(); }
    // The LogStatusNotifications seen so far, "status requestId" each.
    QStringList notifications()
    {
        // The lines are read but not consumed, so the count grows until clearNotifications is
        // called. Tests with several jobs must add up the notifications of the earlier ones.
        while (m_process.canReadLine())
            m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        QStringList out;
        for (const QString& l : m_lines)
            if (l.startsWith("LSN "))
                out << l.mid(4);
        return out;
    }
    // Earlier notifications are no longer reported (failures stay).
    void clearNotifications()
    {
        // Called for its side effect: it draws in the output still waiting in the pipe, so those
        // notifications are removed as well.
        notifications();
        // Backwards, because removeAt shifts the lines behind the removed one.
        for (int i = m_lines.size() - 1; i >= 0; --i)
            if (m_lines[i].startsWith("LSN "))
                m_lines.removeAt(i);
    }
    QStringList failures()
    {
        notifications();
        // FAIL lines are filtered but not removed, so a failure reported once also fails the
        // TearDown of later tests.
        return m_lines.filter(QRegularExpression("^FAIL"));
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

// A negative retries or interval leaves the field out of the request, which is how the handler's
// default of 0 is reached; passing 0 would send the field.
QJsonObject getLog(const QString& url, const char* logType, int requestId, int retries = -1, int interval = -1)
{
    QJsonObject params{{"log", QJsonObject{{"remoteLocation", url}}}, {"logType", logType}, {"requestId", requestId}};
    if (retries >= 0)
        params.insert("retries", retries);
    if (interval >= 0)
        params.insert("retryInterval", interval);
    return params;
}

// One CSMS connection for the whole binary (the gateway's first attempt waits its timer);
// each test gets a fresh handler, hub and status record on it.
struct Shared
{
    Shared()
    {
        stationtest::station();
        dir = station::qpath("/run/uploads");
        QDir().mkpath(dir);
        nginx = std::make_unique<uploadtest::Nginx>(dir + "/nginx");
        ftp = std::make_unique<uploadtest::FtpServer>(dir + "/ftp");
        standinOk = standin.start();
        // Before the queued connections below, whose arguments must be types known to Qt's
        // meta-type system.
        ocpp::RegisterMetatypes();
        // Emptied before store.Init opens the database files, not after.
        QDir(station::qpath("/media/persistence/ocpp")).removeRecursively();
        storeOk = store.Init(COcpp2Persistency::DefaultDirectory().toUtf8().constData());
        QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedCSMSRequest, &proxy,
                         [this](const ocpp::COcppDatagram& d) { chargePoint.OnDatagram(d, proxy); }, Qt::QueuedConnection);
        QObject::connect(&proxy, &ocpp2::CCentralSystemProxy::sigReceivedResponseFromCSMS, &proxy,
                         [this](const ocpp::COcppDatagram& d) {
                             // Takes the place of the charge point's boot handling: any answer to
                             // BootNotification counts as accepted, whatever status it carries.
                             if (d.action == QLatin1String("BootNotification"))
                                 emit gateway.sigSetCSMSBootAccepted();
                             chargePoint.OnDatagram(d, proxy);
                         },
                         Qt::QueuedConnection);
        // The script prints the port it listens on; mid(5) cuts off "PORT ".
        const QString port = csms.next("PORT ", 30000).mid(5);
        ocpp::WSGatewayInitParameters p;
        p.url = QUrl(QStringLiteral("ws://127.0.0.1:%1/ocpp/CP-1").arg(port));
        p.securityProfile = 0;
        gateway.onInitRetryBackOffRandomRange(0);
        gateway.onRetryBackOffWaitMinimumChanged(1);
        // Connected before onInit and onStartBackendConnection, so the first status change cannot
        // be missed.
        QObject::connect(&gateway, &ocpp::CWSGateway::sigWebsocketGatewayConnectionStatus, &proxy,
                         [this](ocpp::WebsocketGatewayConnectionStatus s) {
                             connected = s == ocpp::WebsocketGatewayConnectionStatus::Connected;
                         });
        gateway.onInit(p);
        gateway.onStartBackendConnection();
        if (csms.next("CONNECT ", 30000) != "CONNECT CP-1")
            return;
        // The CSMS sees the socket before our side ends its handshake; a boot sent earlier would
        // only be stored, not sent.
        if (!stationtest::waitFor([&] { return connected; }, 30000))
            return;
        ocpp2::message::BootNotificationRequest boot;
        boot.chargingStation.model = "Wallbox";
        boot.chargingStation.vendorName = "Vendor";
        boot.reason.fromString("PowerUp");
        // Node and the strict CSMS (it compiles its schemas on the first message) start slowly on a
        // loaded machine: the waits end as soon as each step is done.
        booted = proxy.Request(boot, nullptr, true, 30, false) && csms.next("BOOT", 30000) == "BOOT";
    }
    ~Shared() { gateway.RequestExit(); }

    QString dir;
    std::unique_ptr<uploadtest::Nginx> nginx;
    std::unique_ptr<uploadtest::FtpServer> ftp;
    standin::StandinClient standin;
    bool standinOk = false;
    COcpp2Persistency store;
    bool storeOk = false;
    Csms csms;
    ocpp::CWSGateway gateway{QStringLiteral("ocpp2.0.1")};
    // Declared after store and gateway, whose addresses it takes. Members are destroyed in reverse
    // order, so the proxy goes before both.
    ocpp2::CCentralSystemProxy proxy{&gateway, &store};
    ChargePoint chargePoint;
    bool connected = false;
    bool booted = false;
};

// Created by the first suite that runs and used by both, so the servers start only once.
Shared* g_shared = nullptr;

// The servers and the CSMS of all suites end after the last test.
class SharedEnd : public ::testing::Environment
{
public:
    // GoogleTest calls this after the last suite but before static objects are destroyed, so the
    // child processes do not end in the middle of static destruction. It also owns the environment
    // object registered below.
    void TearDown() override
    {
        delete g_shared;
        g_shared = nullptr;
    }
};
::testing::Environment* const g_sharedEnd = ::testing::AddGlobalTestEnvironment(new SharedEnd);

class LogCollection : public ::testing::Test
{
protected:
    // Runs once for LogCollection and again for SystemLogs, which inherits it; hence the check. It
    // must run before a fixture is constructed, because the fixture's members dereference
    // g_shared.
    static void SetUpTestSuite()
    {
        if (!g_shared)
            g_shared = new Shared; // ended by SharedEnd
    }

    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so a missing server is
        // reported as such and not as a failed upload.
        ASSERT_TRUE(s_nginx->ok()) << s_nginx->log().toStdString();
        ASSERT_TRUE(s_ftp->ok());
        ASSERT_TRUE(g_shared->standinOk);
        ASSERT_TRUE(g_shared->storeOk);
        ASSERT_TRUE(g_shared->booted);
        // CollectLogData opens its file but does not create the directory.
        QDir().mkpath(station::qpath("/tmp"));
        // The order is the one diagnosticsDocument reads: software and hardware revision of the
        // first board, then of the second, and so on up to the production date. "CUST-1" at index
        // 5 does not show up in the document.
        hub.SetStationIdentification({"4.2.1", "B3", "1.9.0", "P2", "SYS-77", "CUST-1", "KORAM-XYZ", "WB-0042", "DE",
                                      "AC22", "2025-11-03T10:15:00"});
        handler.SetRetryIntervalUnit(10); // a "second" of retryInterval lasts 10 ms here
        g_shared->chargePoint.requests = &requests;
        // A direct connection, so statuses gets each entry at the moment the handler emits it,
        // ahead of the notification on the websocket. The bool is formatted as a number:
        // "Uploading 1" means that the job goes on.
        QObject::connect(&handler, &CLogsHandler::sigSendLogStatusNotification,
                         [&](ocpp2::type::UploadLogStatusEnum s, bool processing) {
                             statuses << QStringLiteral("%1 %2").arg(s.toString()).arg(processing);
                         });
        // The CSMS outlives the tests; a notification left from the previous one would spoil the
        // counts.
        csms.clearNotifications();
    }
    void TearDown() override
    {
        // The charge point lives on in g_shared while requests dies with this fixture, so the
        // pointer must not stay set.
        g_shared->chargePoint.requests = nullptr;
        EXPECT_TRUE(csms.failures().isEmpty()) << qPrintable(csms.failures().join('\n'));
    }
    // Waits until the job has ended and its last notification reached the CSMS.
    void waitForJobEnd(int notifications)
    {
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return !handler.IsProcessing() && csms.notifications().size() >= notifications; }, 15000))
            << qPrintable(csms.notifications().join(", "));
        EXPECT_TRUE(stationtest::waitFor([&] { return !requests.IsLogUploadRunning(); }, 5000));
    }

    // Initialised when the fixture is constructed, by which time SetUpTestSuite has filled
    // g_shared.
    uploadtest::Nginx* const s_nginx = g_shared->nginx.get();
    uploadtest::FtpServer* const s_ftp = g_shared->ftp.get();
    standin::StandinClient* const s_standin = &g_shared->standin;
    const QString* const s_dir = &g_shared->dir;
    COcpp2Persistency& store = g_shared->store;
    Csms& csms = g_shared->csms;
    CProductSetup setup{QPointer<cBranding>()};
    CDatabase hub{setup};
    TroubleCodes troubleCodes;
    Branding branding;
    QDBusConnection bus = station::connectPrivateBus("tessark-logs-test");
    std::shared_ptr<Adaptors::CSysLogManagerDBusInterfaceAdaptor> logManager =
        std::make_shared<Adaptors::CSysLogManagerDBusInterfaceAdaptor>(bus);
    Host host{g_shared->proxy};
    // Holds references to the members above it and is itself referred to by requests below. Keep
    // this order, so that each one is built before its user and destroyed after it.
    CLogsHandler handler{hub, store, troubleCodes, logManager, branding, host};
    CGetLogRequests requests{handler, host};
    QStringList statuses; // "status isGetLogProcessing" of every status signal
};


// Anchored at both ends, so a name with a directory in front of it does not match.
const QRegularExpression kSecurityName("^security_log_[0-9a-f]{32}\\.json$");
const QRegularExpression kDiagName("^diag_log_[0-9a-f]{32}\\.json$");

TEST_F(LogCollection, SecurityLogIsPutIntoTheRequestedDirectoryAndRemovedLocally)
{
    using Event = ocpp2_enum_decl::SecurityEvent;
    store.StoreSecurityEvent(Event::StartupOfTheDevice, "b1",
                             ocpp::type::DateTime(QDateTime::fromString("2026-02-01T00:00:00Z", Qt::ISODate)), QString());
    store.StoreSecurityEvent(Event::InvalidMessages, "b2",
                             ocpp::type::DateTime(QDateTime::fromString("2026-03-01T00:00:00Z", Qt::ISODate)), "frame");
    // With PUT, the file is expected under its own name in the requested directory, which is where
    // the test reads it back.
    branding.features = {cBranding::IsLogUploadHttpRequestPUT};

    // The log object built here is replaced below, because the helper has no argument for a time
    // window.
    QJsonObject params = getLog(QString(), "SecurityLog", 41);
    // Only the later event lies in the window; the open upper bound is left out.
    params["log"] = QJsonObject{{"remoteLocation", s_nginx->url("/dav/logs/")}, {"oldestTimestamp", "2026-02-15T00:00:00Z"}};
    csms.getLog(params);
    const QJsonObject answer = csms.answer();
    EXPECT_EQ(answer["status"].toString(), "Accepted");
    const QString name = answer["filename"].toString();
    EXPECT_TRUE(kSecurityName.match(name).hasMatch()) << name.toStdString();

    waitForJobEnd(2);
    EXPECT_EQ(csms.notifications(), QStringList({"Uploading 41", "Uploaded 41"}));
    EXPECT_EQ(statuses, QStringList({"Uploading 1", "Uploaded 0"}));
    // The store holds both events, so a single entry in the uploaded array shows that the window
    // was applied.
    const QJsonArray events = QJsonDocument::fromJson(s_nginx->stored("/dav/logs/" + name)).array();
    ASSERT_EQ(events.size(), 1) << s_nginx->stored("/dav/logs/" + name).toStdString();
    EXPECT_FALSE(QFile::exists(station::qpath("/tmp/" + name)));
    EXPECT_EQ(requests.LastNotification().request.status.toString(), "Uploaded");
    EXPECT_EQ(requests.LastNotification().request.requestId, 41);
}

TEST_F(LogCollection, DiagnosticsDocumentIsPostedWithItsKeys)
{
    // No feature is set, so the handler generates the document itself and sends it by POST.
    csms.getLog(getLog(s_nginx->url("/post/diag"), "DiagnosticsLog", 7));
    const QJsonObject answer = csms.answer();
    EXPECT_EQ(answer["status"].toString(), "Accepted");
    EXPECT_TRUE(kDiagName.match(answer["filename"].toString()).hasMatch());
    waitForJobEnd(2);
    EXPECT_EQ(csms.notifications(), QStringList({"Uploading 7", "Uploaded 7"}));
    ASSERT_FALSE(s_nginx->posted().isEmpty());
    // The server is shared by all tests, so the newest body is the one that belongs to this job.
    const QJsonObject doc = QJsonDocument::fromJson(s_nginx->posted().last()).object();
    EXPECT_EQ(doc["dtcs"].toArray(), troubleCodes.codes);
    const QJsonObject header = doc["header"].toObject();
    EXPECT_EQ(header["Timesource"].toString(), "OCPP");
    EXPECT_EQ(header["KORAM-String"].toString(), "KORAM-XYZ");
    EXPECT_TRUE(QDateTime::fromString(header["Timestamp"].toString(), Qt::ISODateWithMs).isValid());
    const QJsonObject id = doc["identification"].toObject();
    // These values follow the list from SetUp by position: index 4 is partNum, 0 and 1 the
    // comBoard, 2 and 3 the pwrBoard, 8 cnty, 10 prodDate cut to ten characters.
    EXPECT_EQ(id["partNum"].toString(), "SYS-77");
    EXPECT_EQ(id["comp"].toObject()["comBoard"].toObject(), (QJsonObject{{"swRev", "4.2.1"}, {"hwRev", "B3"}}));
    EXPECT_EQ(id["comp"].toObject()["pwrBoard"].toObject(), (QJsonObject{{"swRev", "1.9.0"}, {"hwRev", "P2"}}));
    EXPECT_EQ(id["cnty"].toString(), "DE");
    EXPECT_EQ(id["prodDate"].toString(), "2025-11-03");
    EXPECT_EQ(id["ident"].toString(), "WB-0042");
    EXPECT_EQ(id["type"].toString(), "AC22");
    EXPECT_EQ(id["perfPower"].toString(), "19.2");
    // Only its presence is checked, since the value comes from GetCpVendor and not from the list
    // set in SetUp.
    EXPECT_TRUE(id.contains("vendorName"));
}

struct RetryCase
{
    const char* name;
    int retries;
    int interval;
    // The expected signals, written as the fixture records them: status, then 1 while the job goes
    // on or 0 at its end.
    QStringList statuses;
    // Compared with the handler's log line character by character, so a change of that text has to
    // be made here too.
    const char* plan;
};

TEST_F(LogCollection, FailedUploadsAreRetriedOnlyWithAnIntervalAndTheFileIsKept)
{
    // In the first case 2 retries give three uploads, each retry 10 * 10 ms after the failure. In
    // the second the interval is left out and becomes 0, so the 3 retries are not used and the
    // first failure is final.
    const std::vector<RetryCase> cases{
        {"retries 2 every 10 s", 2, 10,
         {"Uploading 1", "UploadFailure 1", "Uploading 1", "UploadFailure 1", "Uploading 1", "UploadFailure 0"},
         "[CLogsHandler] GetLogRequest should be retried 2every 10"},
        {"retries 3 without interval", 3, -1, {"Uploading 1", "UploadFailure 0"},
         "[CLogsHandler] GetLogRequest should be retried 3every 0"},
    };
    int requestId = 100;
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        stationtest::LogCapture log;
        // Notifications add up over the cases: the first brings 6, so the second starts at 6 and
        // waits for 8.
        const int before = csms.notifications().size();
        csms.getLog(getLog(s_nginx->url("/missing/"), "SecurityLog", ++requestId, c.retries, c.interval));
        const QJsonObject answer = csms.answer();
        ASSERT_EQ(answer["status"].toString(), "Accepted");
        waitForJobEnd(before + c.statuses.size());
        EXPECT_EQ(statuses, c.statuses);
        EXPECT_TRUE(log.contains(QLatin1String(c.plan))) << log.lines().join('\n').toStdString();
        const QStringList seen = csms.notifications().mid(before);
        ASSERT_EQ(seen.size(), c.statuses.size());
        // The CSMS sees the request id where the signal has the flag, so "Uploading 1" must match
        // "Uploading 101". section() takes the first word.
        for (int i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], c.statuses[i].section(' ', 0, 0) + " " + QString::number(requestId));
        // /missing/ fails on every attempt, and only a successful upload removes the local file.
        EXPECT_TRUE(QFile::exists(station::qpath("/tmp/" + answer["filename"].toString())));
    }
}

TEST_F(LogCollection, FtpRefusalEndsTheJobAndThePasswordStaysOutOfTheLog)
{
    // Started before the request, so that the lines of the whole job are searched for the
    // password.
    stationtest::LogCapture log;
    csms.getLog(getLog(s_ftp->url("/readonly/"), "DiagnosticsLog", 9));
    EXPECT_EQ(csms.answer()["status"].toString(), "Accepted");
    waitForJobEnd(2);
    EXPECT_EQ(csms.notifications(), QStringList({"Uploading 9", "UploadFailure 9"}));
    EXPECT_TRUE(log.contains("[CLogsHandler] Failed to upload the file due to FTP Error"));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QString::fromLatin1(uploadtest::FtpServer::password()))) << line.toStdString();

    // The same server takes the file where writing is allowed.
    csms.getLog(getLog(s_ftp->url("/"), "DiagnosticsLog", 10));
    const QString name = csms.answer()["filename"].toString();
    // Two notifications come from the refused job and two from this one, hence 4 here and mid(2)
    // below.
    waitForJobEnd(4);
    EXPECT_EQ(csms.notifications().mid(2), QStringList({"Uploading 10", "Uploaded 10"}));
    EXPECT_FALSE(s_ftp->stored("/" + name).isEmpty());
}

TEST_F(LogCollection, RequestsThatCannotStartAreRejectedWithTheCurrentFileName)
{
    // A job that waits for its retry keeps running while the requests below arrive.
    csms.getLog(getLog(s_nginx->url("/missing/"), "SecurityLog", 1, 1, 100000));
    const QString running = csms.answer()["filename"].toString();
    // Two statuses mean "Uploading" and the failure that starts the long wait, so the second
    // request meets a job between two attempts.
    ASSERT_TRUE(stationtest::waitFor([&] { return requests.IsLogUploadRunning() && statuses.size() >= 2; }, 10000));

    csms.getLog(getLog(s_nginx->url("/dav/"), "SecurityLog", 2));
    const QJsonObject answer = csms.answer();
    EXPECT_EQ(answer["status"].toString(), "Rejected");
    // The rejection comes before PrepareLogCollection, so the running job keeps its name and the
    // answer repeats it.
    EXPECT_EQ(answer["filename"].toString(), running);
    EXPECT_TRUE(handler.IsProcessing());
    // The id is stored only on acceptance; otherwise later notifications of job 1 would carry the
    // id 2.
    EXPECT_EQ(requests.LogRequestId(), 1);
}

TEST_F(LogCollection, UnsupportedSchemesAndOtherStatesAreRejected)
{
    struct Case
    {
        const char* name;
        QString url;
        bool normalOp;
    };
    // The last case has a supported URL, so nothing but the state can be the reason for its
    // rejection.
    const std::vector<Case> cases{
        {"sftp", "sftp://127.0.0.1/logs/", true},
        {"file", "file:///tmp/logs/", true},
        {"not NormalOp", s_nginx->url("/dav/"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.normalOp = c.normalOp;
        csms.getLog(getLog(c.url, "SecurityLog", 3));
        const QJsonObject answer = csms.answer();
        EXPECT_EQ(answer["status"].toString(), "Rejected");
        // The handler is new and no job has been prepared yet, so there is no file name to report.
        EXPECT_FALSE(answer.contains("filename"));
    }
    EXPECT_FALSE(handler.IsProcessing());
    EXPECT_TRUE(statuses.isEmpty());
}

TEST_F(LogCollection, UnwritableTmpFailsTheJobAtOnce)
{
    // Another station root whose /tmp is a file, for this request only (the bus socket and the
    // servers stay where they are).
    const QByteArray root = qgetenv("STATION_ROOT");
    // CollectLogData finds a plain file where it needs the directory /tmp, so opening the log file
    // below it fails.
    const QString other = *s_dir + "/blocked-root";
    QDir().mkpath(other);
    QFile blocker(other + "/tmp");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("STATION_ROOT", other.toUtf8());
    csms.getLog(getLog(s_nginx->url("/dav/"), "DiagnosticsLog", 5, 3, 1));
    EXPECT_EQ(csms.answer()["status"].toString(), "Accepted");
    // The root can be restored here: OnGetLogRequest sends the answer and runs the collection in
    // the same call, so by the time the answer has come back from the CSMS the file has already
    // been tried.
    qputenv("STATION_ROOT", root);
    waitForJobEnd(1);
    // Just one status in spite of 3 retries: a job that fails while collecting has made no upload
    // attempt to repeat.
    EXPECT_EQ(statuses, QStringList({"UploadFailure 0"}));
    EXPECT_EQ(csms.notifications(), QStringList({"UploadFailure 5"}));
}

TEST_F(LogCollection, AnAttemptOfNoKnownOutcomeIsAFailedOne)
{
    // The first attempt fails for real; the retry is still 10 "s" away when an outcome of a kind
    // the handler does not know arrives. Left running, the job would refuse every later GetLog.
    csms.getLog(getLog(s_nginx->url("/missing/"), "SecurityLog", 11, 1, 1000));
    const QString name = csms.answer()["filename"].toString();
    ASSERT_TRUE(stationtest::waitFor([&] { return statuses.size() == 2; }, 10000));
    ASSERT_EQ(statuses, QStringList({"Uploading 1", "UploadFailure 1"}));
    stationtest::LogCapture log;
    libCommon::CRawCurlUploadProcess::ProcessResult result;
    result.kind = static_cast<libCommon::CRawCurlUploadProcess::ErrorType>(5);
    result.errorText = "unclassified";
    // Called directly, as if the upload process had reported. m_attempt is already 1 of 1 retry,
    // so this failure stops the timer and ends the job, and the log line says "on 1 try".
    handler.onLogsUploadFinished(station::qpath("/tmp/" + name), result);
    waitForJobEnd(3);
    EXPECT_EQ(statuses.mid(2), QStringList({"UploadFailure 0"}));
    EXPECT_EQ(csms.notifications(), QStringList({"Uploading 11", "UploadFailure 11", "UploadFailure 11"}));
    EXPECT_TRUE(log.contains("[CLogsHandler] Failed upload of " + station::qpath("/tmp/" + name)
                             + ", error unclassified on 1 try"));
    csms.getLog(getLog(s_nginx->url("/dav/"), "SecurityLog", 12));
    EXPECT_EQ(csms.answer()["status"].toString(), "Accepted");
    // Three notifications from job 11 and two from this one. How this upload ends is not checked,
    // only that the job was accepted and came to an end.
    waitForJobEnd(5);
}

class SystemLogs : public LogCollection
{
protected:
    void SetUp() override
    {
        LogCollection::SetUp();
        // Set after the handler was built, which is early enough because it reads the features at
        // each request.
        branding.features = {cBranding::OCPP_DiagUploadWithServiceLogs, cBranding::IsLogUploadHttpRequestPUT};
        logManager->Initialize();
        ASSERT_TRUE(logManager->IsValid());
        // The charge point makes this connection once the system controller is on the bus.
        QObject::connect(logManager.get(), &Adaptors::CSysLogManagerDBusInterfaceAdaptor::sigCompressionFinished,
                         &handler, &CLogsHandler::onCompressionFinished, Qt::QueuedConnection);
        // The call count must start from zero, or a compression requested in an earlier test would
        // satisfy waitForCalls.
        s_standin->clearCalls();
    }
    // The log manager's archive, placed under the scratch root as the system controller would.
    QString archive(const QByteArray& content)
    {
        const QString path = station::qpath("/tmp/syslog.tar.gz");
        // Closed by its destructor on return, so the content is on disk before the caller
        // announces the path.
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return path;
    }
};

TEST_F(SystemLogs, DiagnosticsComeFromTheCompressedSystemLogs)
{
    csms.getLog(getLog(s_nginx->url("/dav/sys/"), "DiagnosticsLog", 21));
    const QJsonObject answer = csms.answer();
    EXPECT_EQ(answer["status"].toString(), "Accepted");
    // This name comes from the log manager and not from the generated diag_log pattern, as the
    // archive is its file.
    EXPECT_EQ(answer["filename"].toString(), "syslog.tar.gz");
    // Once this call is seen, the job is marked as waiting, so the finished signal below will be
    // accepted.
    ASSERT_TRUE(s_standin->waitForCalls(kSysLog, "methCompressSystemLogFiles", 1, 5000))
        << s_standin->lastError().toStdString();
    EXPECT_TRUE(statuses.isEmpty()); // nothing happens before the archive is ready

    const QString path = archive("archive-bytes");
    ASSERT_TRUE(s_standin->emitSignal(kSysLog, "sigCompressionFinished", {path}));
    waitForJobEnd(2);
    EXPECT_EQ(csms.notifications(), QStringList({"Uploading 21", "Uploaded 21"}));
    // The archive is uploaded byte for byte; the handler adds nothing to it.
    EXPECT_EQ(s_nginx->stored("/dav/sys/syslog.tar.gz"), QByteArray("archive-bytes"));
}

TEST_F(SystemLogs, AnArchiveNobodyAskedForIsNotUploaded)
{
    const QString path = archive("unrequested");
    // The web server's directory outlives the tests, so an archive uploaded by another one would
    // make the last check fail.
    QFile::remove(*s_dir + "/nginx/www/dav/sys/syslog.tar.gz");
    ASSERT_TRUE(s_standin->emitSignal(kSysLog, "sigCompressionFinished", {path}));
    stationtest::LogCapture log;
    // Waiting for this line proves that the signal has reached the handler; without it the empty
    // lists below would say nothing.
    ASSERT_TRUE(stationtest::waitFor([&] { return log.contains("without a waiting GetLog job"); }, 5000));
    EXPECT_TRUE(statuses.isEmpty());
    EXPECT_TRUE(s_nginx->stored("/dav/sys/syslog.tar.gz").isEmpty());
}

TEST_F(SystemLogs, AnEmptyArchivePathEndsTheJobWithUploadFailure)
{
    csms.getLog(getLog(s_nginx->url("/dav/sys/"), "DiagnosticsLog", 22));
    EXPECT_EQ(csms.answer()["status"].toString(), "Accepted");
    ASSERT_TRUE(s_standin->waitForCalls(kSysLog, "methCompressSystemLogFiles", 1, 5000));
    // StartUpload counts an empty path as a failed attempt. No retries were requested, so the job
    // ends at once and no "Uploading" is ever sent.
    ASSERT_TRUE(s_standin->emitSignal(kSysLog, "sigCompressionFinished", {QString()}));
    waitForJobEnd(1);
    EXPECT_EQ(statuses, QStringList({"UploadFailure 0"}));
    EXPECT_EQ(csms.notifications(), QStringList({"UploadFailure 22"}));

    // The station takes the next request.
    csms.getLog(getLog(s_nginx->url("/dav/sys/"), "DiagnosticsLog", 23));
    // Acceptance is the whole point here. No archive is announced for this job, so it is still
    // waiting when the test ends.
    EXPECT_EQ(csms.answer()["status"].toString(), "Accepted");
}

} // namespace
