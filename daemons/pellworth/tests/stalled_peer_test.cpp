// One stopped daemon holds up only the requests that need it: the daemon binary with its
// readers against the stand-in and the peer fakes, the peer fakes' process (the charge
// authorization and co-processor daemons among them) stopped with SIGSTOP while requests to it
// are pending. Port 5003 is fixed: the binary has its own network namespace.

#include "Owners.h"

#include <station/runtime.h>
#include <stationtest/DaemonRunner.h>
#include <stationtest/DbusMonitor.h>
#include <stationtest/Process.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <memory>
#include <vector>

namespace {

// One exchange by curl: its status, its body and how long it took from connect to the end.
class cExchange
{
public:
    cExchange(const char* method, const char* path, const char* body)
    {
        QStringList arguments{"-s", "-X", QLatin1String(method), "-w", "\n%{http_code} %{time_total}", "--max-time", "20"};
        if (body)
            arguments << "-H" << "Content-Type: application/json" << "--data-binary" << QLatin1String(body);
        arguments << QStringLiteral("http://127.0.0.1:5003") + QLatin1String(path);
        m_curl.start(QStringLiteral("curl"), arguments);
    }
    bool done() const { return m_curl.state() == QProcess::NotRunning; }
    // Read once it is done.
    void take()
    {
        const QByteArray out = m_curl.readAllStandardOutput();
        const int cut = out.lastIndexOf('\n');
        const QList<QByteArray> figures = out.mid(cut + 1).split(' ');
        status = figures.value(0).toInt();
        seconds = figures.value(1).toDouble();
        body = out.left(cut);
    }

    int status = 0;
    double seconds = 0;
    QByteArray body;

private:
    QProcess m_curl;
};

bool allDone(const std::vector<std::unique_ptr<cExchange>>& exchanges)
{
    for (const auto& exchange : exchanges)
        if (!exchange->done())
            return false;
    return true;
}

struct sRoute
{
    const char* method;
    const char* path;
    const char* body;
    const char* member; // the call to the stopped peer that shows the request is pending,
    const char* mark;   // with this in its arguments
    int status;
    const char* answer; // the JSON body, or nullptr for no check
};

class StalledPeer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(outside().isRunning());
        ASSERT_TRUE(fakes().isRunning());
        ASSERT_TRUE(outside().replyWith(QStringLiteral("de.Velmora.sysCtrl.ProtectionController"),
                                        QStringLiteral("verifyPUK"), {true}));
        ASSERT_TRUE(monitor.start());
        daemon = std::make_unique<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/pellworth/pellworth")));
        ASSERT_TRUE(daemon->start());
        ASSERT_TRUE(stationtest::waitFor(
            [] {
                cExchange probe("GET", "/", nullptr);
                stationtest::waitFor([&] { return probe.done(); }, 15000);
                probe.take();
                return probe.status == 404;
            },
            10000))
            << qPrintable(daemon->output());
    }
    void TearDown() override
    {
        if (stopped > 0)
            stationtest::signalChild(stopped, SIGCONT);
        daemon->terminate();
    }

    // Stops the process that serves the service and sends every stalled request at once; once
    // each has reached the daemon and waits for the stopped peer, the unrelated ones. These are
    // answered within 0.5 s while the others still wait; each of those ends after its own 3 s
    // time-out with the answer its route gives for a call that got no reply, none behind another.
    void expectOnlyTheirRequestsWait(const QString& service, const std::vector<sRoute>& stalled,
                                     const std::vector<sRoute>& unrelated)
    {
        const pid_t peer = pid_t(QDBusConnection(station::connectPrivateBus(QStringLiteral("stalled-peer-test")))
                                     .interface()
                                     ->servicePid(service)
                                     .value());
        ASSERT_GT(peer, 0);
        // The calls of a member with the mark in their arguments seen so far.
        const auto count = [this](const QString& member, const QString& mark) {
            int seen = 0;
            for (const QString& arguments : monitor.arguments(member))
                seen += arguments.contains(mark);
            return seen;
        };
        std::map<std::pair<QString, QString>, int> calls;
        for (const sRoute& route : stalled) {
            const std::pair<QString, QString> key{QLatin1String(route.member), QLatin1String(route.mark)};
            calls.try_emplace(key, count(key.first, key.second));
        }

        ASSERT_TRUE(stationtest::signalChild(peer, SIGSTOP));
        stopped = peer;
        std::vector<std::unique_ptr<cExchange>> pending;
        for (const sRoute& route : stalled) {
            pending.push_back(std::make_unique<cExchange>(route.method, route.path, route.body));
            ++calls[{QLatin1String(route.member), QLatin1String(route.mark)}];
        }
        for (const auto& call : calls)
            ASSERT_TRUE(stationtest::waitFor([&] { return count(call.first.first, call.first.second) >= call.second; }, 10000))
                << qPrintable(call.first.first);

        std::vector<std::unique_ptr<cExchange>> others;
        for (const sRoute& route : unrelated)
            others.push_back(std::make_unique<cExchange>(route.method, route.path, route.body));
        ASSERT_TRUE(stationtest::waitFor([&] { return allDone(others); }, 15000));
        EXPECT_FALSE(allDone(pending)) << "the stopped peer's requests ended before the others were answered";
        for (std::size_t i = 0; i < others.size(); ++i) {
            SCOPED_TRACE(std::string(unrelated[i].method) + " " + unrelated[i].path);
            others[i]->take();
            EXPECT_EQ(others[i]->status, unrelated[i].status) << others[i]->body.constData();
            EXPECT_LT(others[i]->seconds, 0.5);
            if (unrelated[i].answer)
                EXPECT_EQ(QJsonDocument::fromJson(others[i]->body), QJsonDocument::fromJson(unrelated[i].answer))
                    << others[i]->body.constData();
        }

        ASSERT_TRUE(stationtest::waitFor([&] { return allDone(pending); }, 20000));
        for (std::size_t i = 0; i < pending.size(); ++i) {
            SCOPED_TRACE(std::string(stalled[i].method) + " " + stalled[i].path);
            pending[i]->take();
            EXPECT_EQ(pending[i]->status, stalled[i].status) << pending[i]->body.constData();
            if (stalled[i].answer)
                EXPECT_EQ(QJsonDocument::fromJson(pending[i]->body), QJsonDocument::fromJson(stalled[i].answer))
                    << pending[i]->body.constData();
            // Its own time-out (the bus library's coarse timer may end it up to 5 % early), and
            // not another one's after it.
            EXPECT_GE(pending[i]->seconds, 2.8);
            EXPECT_LT(pending[i]->seconds, 4.5);
        }
        stationtest::signalChild(peer, SIGCONT);
        stopped = -1;
    }

    stationtest::DbusMonitor monitor;
    std::unique_ptr<stationtest::DaemonRunner> daemon;
    pid_t stopped = -1;
};

const char* const kPermiraNoAnswer = R"({"error": "noAnswer", "service": "de.Velmora.permira"})";

// The peer fakes' process serves the charge authorization, SECC, co-processor and HEMS daemons;
// the store, the system controller and the connection manager go on answering.
TEST_F(StalledPeer, TheChargingSidePeersStopped)
{
    expectOnlyTheirRequestsWait(
        QStringLiteral("de.Velmora.permira"),
        {
            {"GET", "/api/v2/rfid-cards/1", nullptr, "methGetNFCCardInfo", "", 404, nullptr},
            {"GET", "/api/v2/rfid-cards/2", nullptr, "methGetNFCCardInfo", "", 404, nullptr},
            {"GET", "/api/v2/rfid-cards/3", nullptr, "methGetNFCCardInfo", "", 404, nullptr},
            {"GET", "/api/v2/rfid-cards/4", nullptr, "methGetNFCCardInfo", "", 404, nullptr},
            {"GET", "/api/v2/rfid-cards/5", nullptr, "methGetNFCCardInfo", "", 404, nullptr},
            {"POST", "/api/v2/rfid-cards", R"({"shortName": "Garage", "uuid": "04A1B2C3"})", "methAddNFCCard", "", 422,
             R"([{"property": "uuid", "error": "wrongFormat"}])"},
            {"PUT", "/api/v2/rfid-cards/1", R"({"shortName": "Garage", "uuid": "04A1B2C3"})", "methUpdateNFCCard", "",
             422, nullptr},
            {"DELETE", "/api/v2/vehicles/1", nullptr, "methDeleteIndividualWhiteListEntry", "", 422, nullptr},
            {"PUT", "/api/v2/system/enable-calibration-law/enable", nullptr, "methEnableCalibrationLawConfig", "", 200,
             R"({"confirmed": false})"},
            {"PUT", "/api/v2/rfid-cards/reading/enable", nullptr, "methInitiateNFCCardRead", "", 504, kPermiraNoAnswer},
            {"PUT", "/api/v2/charging/free-charging", R"({"enabled": true})", "Set", "isFreeChargingEnabled", 504,
             kPermiraNoAnswer},
            {"GET", "/api/v2/productionmode", nullptr, "Get", "propICanReactivateProductionMode", 200,
             R"({"prodModeEnabled": false})"},
            {"PUT", "/api/v2/system/relais-switch/state", R"({"value": "onePhase"})", "methRequestPhaseSwitch", "", 422,
             nullptr},
            {"POST", "/api/v2/connection/eebus/paired/abc123", nullptr, "connectTo", "", 500, nullptr},
        },
        {
            {"GET", "/api/v2/api-spec-version", nullptr, nullptr, nullptr, 200, R"({"version": "0.119.0"})"},
            {"GET", "/api/v2/rfid-cards", nullptr, nullptr, nullptr, 200, nullptr},
            {"GET", "/api/v2/jwt/puk/validity/PukAbCd9731", nullptr, nullptr, nullptr, 200, nullptr},
            {"PUT", "/api/v2/system/temperature-units/selected", R"({"value": "fahrenheit"})", nullptr, nullptr, 200,
             nullptr},
            {"PUT", "/api/v2/connection/hotspot/enabled", R"({"enabled": false})", nullptr, nullptr, 200, nullptr},
        });
}

// The stand-in's process serves the system controller and the connection manager; the store and
// the charging-side daemons go on answering.
TEST_F(StalledPeer, TheSystemControllerAndConnectionManagerStopped)
{
    expectOnlyTheirRequestsWait(
        QStringLiteral("de.Velmora.systemController"),
        {
            {"GET", "/api/v2/jwt/puk/validity/PukAbCd9731", nullptr, "verifyPUK", "", 401,
             R"({"attempt": 0, "maxAttempts": 0, "remainingPenaltyTime": 0})"},
            {"POST", "/api/v2/system/factory-reset/exec", nullptr, "methIsfactoryResetPossible", "", 200,
             R"({"confirmed": false})"},
            {"POST", "/api/v2/system/update/download", nullptr, "startPendingDownload", "", 500, nullptr},
            {"GET", "/api/v2/system/v2g/grid-regulations/required", nullptr, "Get", "isOnboarding", 200,
             R"({"required": false})"},
            {"PUT", "/api/v2/system/temperature-units/selected", R"({"value": "fahrenheit"})", "Set",
             "selectedTemperatureUnit", 504, R"({"error": "noAnswer", "service": "de.Velmora.systemController"})"},
            {"POST", "/api/v2/connection/lte/pin", R"({"pin": "4711"})", "send_pin", "", 200, R"({"confirmed": false})"},
            {"PUT", "/api/v2/connection/hotspot/enabled", R"({"enabled": false})", "set_wifi_ap_enabled", "", 504,
             R"({"error": "noAnswer", "service": "de.Velmora.ConnectionManager"})"},
            {"POST", "/api/v2/connection/wlan-client/connect-short", R"({"ssid": "Home", "password": ""})",
             "isWlanAP_open", "", 422, nullptr},
            {"POST", "/api/v2/connection/wlan-client/connect", R"({"dhcpActive": true, "ssid": "Office", "password": "pw-12345"})",
             "isWlanAP_open", "", 504, R"({"error": "noAnswer", "service": "de.Velmora.ConnectionManager"})"},
        },
        {
            {"GET", "/api/v2/api-spec-version", nullptr, nullptr, nullptr, 200, R"({"version": "0.119.0"})"},
            {"GET", "/api/v2/rfid-cards", nullptr, nullptr, nullptr, 200, nullptr},
            {"GET", "/api/v2/productionmode", nullptr, nullptr, nullptr, 200, nullptr},
            {"PUT", "/api/v2/rfid-cards/reading/enable", nullptr, nullptr, nullptr, 200, nullptr},
            {"PUT", "/api/v2/charging/free-charging", R"({"enabled": false})", nullptr, nullptr, 200, nullptr},
        });
}

} // namespace
