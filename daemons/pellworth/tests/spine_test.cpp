// The daemon as it runs on the station, in a network namespace of its own (port 5003 is
// fixed): start-up, the routes answered by curl, the routes the station does not offer, a
// taken port, an absent bus and the end on SIGTERM.

#include "DltReader.h"

#include <stationtest/DaemonRunner.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Reply
{
    int curlExit = -1;
    int status = 0;
    QByteArray body;
};

// curl writes the body, then the status on a line of its own.
Reply curl(const QString& method, const QString& url, const QStringList& extra = {})
{
    QProcess process;
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-X"), method, QStringLiteral("-w"),
                          QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("10")};
    process.start(QStringLiteral("curl"), arguments + extra + QStringList{url});
    Reply reply;
    if (!process.waitForFinished(15000))
        return reply;
    reply.curlExit = process.exitCode();
    QByteArray out = process.readAllStandardOutput();
    const int cut = out.lastIndexOf('\n');
    reply.status = out.mid(cut + 1).toInt();
    reply.body = out.left(cut);
    return reply;
}

Reply call(const QString& method, const QString& path, const QStringList& extra = {})
{
    return curl(method, QStringLiteral("http://127.0.0.1:5003") + path, extra);
}

// How long the daemon may take to start serving (or to find its port taken).
constexpr int kStartMs = 10000;

class Spine : public ::testing::Test
{
protected:
    void SetUp() override { stationtest::station(); }

    // Started and answering on 5003.
    void startDaemon(const QStringList& environment = {}, bool waitForHttp = true)
    {
        // The daemon's DLT lines as its log daemon passes them on: libdlt's own copy on the
        // daemon's output is printed from each logging thread through one shared buffer, and
        // lines logged at once by the start's reader threads lose their text there.
        dlt = std::make_unique<logwelltest::DltReader>(stationtest::station().dlt.port());
        ASSERT_TRUE(dlt->start());
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")), QStringList{});
        for (const QString& assignment : environment)
            daemon->addEnvironment(assignment);
        ASSERT_TRUE(daemon->start());
        if (waitForHttp)
            ASSERT_TRUE(stationtest::waitFor([] { return call(QStringLiteral("GET"), QStringLiteral("/")).status == 404; }, kStartMs))
                << qPrintable(log());
    }
    // The index of the first DLT line that holds the text, once there is one (-1 after the wait).
    int loggedAt(const QString& text, int timeoutMs = 15000)
    {
        int at = -1;
        stationtest::waitFor(
            [&] {
                dlt->readLines();
                for (int i = 0; i < dlt->lineCount() && at < 0; ++i)
                    if (dlt->lines().at(i).contains(text))
                        at = i;
                return at >= 0;
            },
            timeoutMs);
        return at;
    }
    bool logged(const QString& text, int timeoutMs = 15000) { return loggedAt(text, timeoutMs) >= 0; }
    // Both: what the daemon printed itself, then its DLT lines.
    QString log()
    {
        dlt->readLines();
        return daemon->output() + QLatin1Char('\n') + dlt->lines().join(QLatin1Char('\n'));
    }

    std::unique_ptr<logwelltest::DltReader> dlt;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
};

TEST_F(Spine, ServesOnLoopbackAndEndsOnSigterm)
{
    startDaemon();
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/api-spec-version")).status, 200);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/nowhere")).status, 404);
    // A known path with a method it does not take.
    EXPECT_EQ(call(QStringLiteral("PATCH"), QStringLiteral("/api/v2/api-spec-version")).status, 404);
    const Reply logout = call(QStringLiteral("POST"), QStringLiteral("/api/v2/jwt/logout"));
    EXPECT_EQ(logout.status, 200);
    EXPECT_TRUE(logout.body.isEmpty());
    EXPECT_FALSE(log().contains(QStringLiteral("postLogout")));

    // A body over the limit is refused before it is read, and the daemon serves on.
    QTemporaryFile big;
    ASSERT_TRUE(big.open());
    big.write(QByteArray(1024 * 1024 + 1, 'x'));
    big.flush();
    EXPECT_EQ(call(QStringLiteral("PUT"), QStringLiteral("/api/v2/charging/limits"),
                   {QStringLiteral("--data-binary"), QLatin1Char('@') + big.fileName()})
                  .status,
              413);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/api-spec-version")).status, 200);

    // Loopback only: another loopback address is refused (curl: could not connect).
    EXPECT_EQ(curl(QStringLiteral("GET"), QStringLiteral("http://127.0.0.2:5003/api/v2/api-spec-version")).curlExit, 7);

    // Start-up in its order: the constructors' lines (printed before the log is set up), then
    // the starting line, then the server.
    EXPECT_TRUE(daemon->output().contains(QStringLiteral("[cOpenAPIHandler] Create cOpenAPIRouter"))) << qPrintable(log());
    const int starting = loggedAt(QStringLiteral("PLWH  starting - version:  0.0.1"));
    const int handlers = loggedAt(QStringLiteral("[cOpenAPIHandler] create Api Handler"));
    EXPECT_TRUE(starting >= 0 && handlers > starting) << qPrintable(log());
    EXPECT_TRUE(dlt->lines().at(std::max(starting, 0)).contains(QStringLiteral("ECU1 PLWH SVC-"))) << "application PLWH";
    EXPECT_TRUE(logged(QStringLiteral("ECU1 PLWH PLWH"))) << "application and context PLWH";

    EXPECT_EQ(daemon->terminate(), 0);
    EXPECT_TRUE(logged(QStringLiteral("pellworth Exits!"))) << qPrintable(log());
    EXPECT_TRUE(logged(QStringLiteral("[cDaemon] Exiting"))) << qPrintable(log());
}

TEST_F(Spine, RoutesTheStationDoesNotOfferAnswer404)
{
    struct Route
    {
        const char* method;
        const char* path;
        const char* name;
    };
    const Route routes[] = {
        {"GET", "/api/v2/allow-list/export", "getAllowListExport"},
        {"POST", "/api/v2/allow-list/import", "postAllowListImport"},
        {"GET", "/api/v2/charging/off-peak/available", "getChargingOffPeakAvailable"},
        {"GET", "/api/v2/charging/off-peak/enabled", "getChargingOffPeakEnabled"},
        {"PUT", "/api/v2/charging/off-peak/enabled", "putChargingOffPeakEnabled"},
        {"GET", "/api/v2/charging/off-peak/plans", "getChargingOffPeakPlans"},
        {"PUT", "/api/v2/charging/off-peak/plans", "putChargingOffPeakPlans"},
        {"GET", "/api/v2/charging/off-peak/randomised-delay", "getChargingOffPeakRandomisedDelay"},
        {"PUT", "/api/v2/charging/off-peak/randomised-delay", "putChargingOffPeakRandomisedDelay"},
        {"GET", "/api/v2/connection/hotspot/connected-devices", "getConnectionHotspotConnectedDevices"},
        {"GET", "/api/v2/connection/ocpp/allow-list-enabled", "getConnectionOcppAllowListEnabled"},
        {"PUT", "/api/v2/connection/ocpp/allow-list-enabled", "putConnectionOcppAllowListEnabled"},
        {"GET", "/api/v2/connection/rfid/enabled", "getConnectionRfidEnabled"},
        {"PUT", "/api/v2/connection/rfid/enabled", "putConnectionRfidEnabled"},
        {"POST", "/api/v2/jwt/login", "postLogin"},
        {"GET", "/api/v2/jwt/login/attempt-status", "getJwtLoginAttemptStatus"},
        {"GET", "/api/v2/jwt/puk/validity-status", "getJwtPukValidityStatus"},
        {"GET", "/api/v2/system/cable-detection", "getSystemCableDetection"},
        {"GET", "/api/v2/system/date-time/time-format", "getSystemDateTimeTimeFormat"},
        {"PUT", "/api/v2/system/date-time/time-format", "putSystemDateTimeTimeFormat"},
        {"GET", "/api/v2/system/errors/export", "getSystemErrorsExport"},
        {"GET", "/api/v2/system/geo-location", "getSystemGeoLocation"},
        {"PUT", "/api/v2/system/geo-location", "putSystemGeoLocation"},
        {"GET", "/api/v2/system/template-config/export", "getSystemTemplateConfigExport"},
        {"POST", "/api/v2/system/template-config/export", "postSystemTemplateConfigExport"},
        {"GET", "/api/v2/system/template-config/import", "getSystemTemplateConfigImport"},
        {"POST", "/api/v2/system/template-config/import", "postSystemTemplateConfigImport"},
        {"GET", "/api/v2/system/template-config/last-import", "getSystemTemplateConfigLastImport"},
        {"POST", "/api/v2/system/update/upload", "postSystemUpdateUpload"},
        {"GET", "/api/v2/system/user-config/export", "getSystemUserConfigExport"},
        {"POST", "/api/v2/system/user-config/export", "postSystemUserConfigExport"},
        {"GET", "/api/v2/system/user-config/import", "getSystemUserConfigImport"},
        {"POST", "/api/v2/system/user-config/import", "postSystemUserConfigImport"},
        {"GET", "/api/v2/system/user-config/last-import", "getSystemUserConfigLastImport"},
        {"POST", "/api/v2/vehicles/images", "postVehicleListVehiclesImages"},
        {"DELETE", "/api/v2/vehicles/v7/image", "deleteVehicleImageAssignment"},
    };
    startDaemon();
    for (const Route& route : routes) {
        SCOPED_TRACE(route.name);
        // Whatever the body.
        const Reply reply = call(QString::fromLatin1(route.method), QString::fromLatin1(route.path),
                                 {QStringLiteral("--data-binary"), QStringLiteral("{\"enabled\":true}")});
        EXPECT_EQ(reply.status, 404);
        EXPECT_TRUE(reply.body.contains("404 NOT FOUND")) << "the server's own error page";
        EXPECT_TRUE(logged(QStringLiteral("[ %1 : To be implemented]").arg(QString::fromLatin1(route.name))))
            << qPrintable(log().right(2000));
    }
    // The working upload beside the refused one still reaches its operation, which refuses a
    // form without Content-Type.
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("/api/v2/system/update/uploaded")).status, 400);
    EXPECT_TRUE(logged(QStringLiteral("The header key is not found !")));
    EXPECT_FALSE(log().contains(QStringLiteral("postSystemUpdateUploaded : To be implemented")));
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST_F(Spine, TakenPortLeavesTheDaemonRunning)
{
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, 5003));
    startDaemon({}, false);
    EXPECT_TRUE(logged(QStringLiteral("[cRestServerHandler] Unable to listen on the specified port."), kStartMs))
        << qPrintable(log());
    EXPECT_TRUE(logged(QStringLiteral("init done"))) << qPrintable(log());
    EXPECT_TRUE(daemon->isRunning());
    EXPECT_EQ(daemon->terminate(), 0);
}

TEST_F(Spine, AbsentBusStillServes)
{
    startDaemon({QStringLiteral("STATION_BUS_ADDRESS=unix:path=/nonexistent/pellworth-bus")});
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/api-spec-version")).status, 200);
    EXPECT_EQ(daemon->terminate(), 0);
}

} // namespace
