// The charging operations over HTTP: the daemon's HTTP side in the test process on loopback
// with a real store and writer, curl as the client, the peer fakes on the private bus as the
// SECC daemon and dbus-monitor as the witness of the direct calls.

#include "core/cOpenAPIHandler.h"
#include "core/cRestServerHandler.h"
#include "store/cDatabase.h"
#include "Owners.h"

#include <standin/StandinClient.h>
#include <stationtest/DaemonRunner.h>
#include <stationtest/DbusMonitor.h>
#include <stationtest/LogCapture.h>
#include <stationtest/Station.h>
#include <stationtest/Wait.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

const QString kScc = QStringLiteral("de.tolvik.SCC");
const QString kSccInterface = QStringLiteral("de.tolvik.SCC");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kPnc = QStringLiteral("de.Velmora.chargeAuth.PnCAuthorization");
const QString kNfc = QStringLiteral("de.Velmora.chargeAuth.nfcAuthorization");
constexpr int kReadingTimeoutMs = 1500;

stationtest::DbusMonitor& monitor()
{
    static std::unique_ptr<stationtest::DbusMonitor> m = [] {
        auto made = std::make_unique<stationtest::DbusMonitor>();
        EXPECT_TRUE(made->start());
        return made;
    }();
    return *m;
}

bool setRegistered(const QString& service, bool on)
{
    if (stationtest::busNameOwned(service) == on)
        return true;
    return fakes().setServiceRegistered(service, on)
        && stationtest::waitFor([&] { return stationtest::busNameOwned(service) == on; }, 5000);
}

struct Reply
{
    int status = 0;
    QByteArray body;
    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
};

class ChargingOps : public ::testing::Test
{
protected:
    void SetUp() override
    {
        stationtest::station();
        ASSERT_TRUE(fakes().isRunning());
        ASSERT_TRUE(setRegistered(kScc, true));
        // The system controller owns the phase and relay settings: their writes wait for it.
        ASSERT_TRUE(outside().isRunning());
        monitor();
        handler = QSharedPointer<cOpenAPIHandler>::create(store, kReadingTimeoutMs);
        server = std::make_unique<cRestServerHandler>(store, handler, QHostAddress::LocalHost, 0);
        server->run();
        ASSERT_TRUE(server->isListening());
        record();
    }
    void TearDown() override { server.reset(); }

    // curl runs beside the event loop that serves it; the body, then the status on its own line.
    Reply call(const QString& method, const QString& path, const QByteArray& body = QByteArray())
    {
        QProcess curl;
        QStringList arguments{QStringLiteral("-s"), QStringLiteral("-X"), method, QStringLiteral("-w"),
                              QStringLiteral("\n%{http_code}"), QStringLiteral("--max-time"), QStringLiteral("10")};
        if (!body.isNull())
            arguments << QStringLiteral("-H") << QStringLiteral("Content-Type: application/json")
                      << QStringLiteral("--data-binary") << QString::fromUtf8(body);
        arguments << QStringLiteral("http://127.0.0.1:%1%2").arg(server->serverPort()).arg(path);
        curl.start(QStringLiteral("curl"), arguments);
        const bool done = stationtest::waitFor([&] { return curl.state() == QProcess::NotRunning; }, 15000);
        EXPECT_TRUE(done) << "curl hung on " << qPrintable(path);
        const QByteArray out = curl.readAllStandardOutput();
        const int cut = out.lastIndexOf('\n');
        return {out.mid(cut + 1).toInt(), out.left(cut)};
    }

    // The writer-bound signals of these operations, in the order emitted.
    void record()
    {
        auto* h = handler.data();
        auto log = [this](QString line) { emitted << line; };
        connect(h, &cOpenAPIHandler::chargingLimitsCurrentChanged, [log](int v) { log(QStringLiteral("current %1").arg(v)); });
        connect(h, &cOpenAPIHandler::chargingLimitsPowerChanged, [log](double v) { log(QStringLiteral("power %1").arg(v)); });
        connect(h, &cOpenAPIHandler::chargingUserLimitCurrentChanged,
                [log](int v) { log(QStringLiteral("userCurrent %1").arg(v)); });
        connect(h, &cOpenAPIHandler::chargingUserLimitPowerChanged,
                [log](double v) { log(QStringLiteral("userPower %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigChargingMaxCurrentSelect, [log](uint v) { log(QStringLiteral("maxCurrent %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigChargeingPhaseTypeSelectedChanged,
                [log](const QString& v) { log(QStringLiteral("phaseType ") + v); });
        connect(h, &cOpenAPIHandler::sigRelaisSwitchEnabledChanged,
                [log](bool v) { log(QStringLiteral("relais %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigRelayPhaseSwitchModeChanged, [log](int v) { log(QStringLiteral("mode %1").arg(v)); });
        connect(h, &cOpenAPIHandler::pvOptimizationModeChanged, [log](const QString& v) { log(QStringLiteral("pv ") + v); });
        connect(h, &cOpenAPIHandler::sigDirectAuthorizationChanged,
                [log](const QString& v) { log(QStringLiteral("direct ") + v); });
        connect(h, &cOpenAPIHandler::freeChargingEnabledChanged, [log](bool v) { log(QStringLiteral("free %1").arg(v)); });
        connect(h, &cOpenAPIHandler::ocppRemoteStartChargingChanged,
                [log](bool v) { log(QStringLiteral("remoteStart %1").arg(v)); });
        connect(h, &cOpenAPIHandler::vehicleConnectionTimeoutChanged,
                [log](int v) { log(QStringLiteral("timeout %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigV2gEnabledChanged, [log](bool v) { log(QStringLiteral("v2g %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigMaxAsymmetryLimitChanged,
                [log](int v) { log(QStringLiteral("asymmetry %1").arg(v)); });
        connect(h, &cOpenAPIHandler::sigV2GGridConfigurationChanged,
                [log](const QString& v) { log(QStringLiteral("gridConfiguration ") + v); });
        connect(h, &cOpenAPIHandler::sigV2gGridRegulationsSettingsChanged,
                [log](const QString& v) { log(QStringLiteral("regulations ") + v); });
        connect(h, &cOpenAPIHandler::deleteRfidCardsCardSig, [log](const QString& v) { log(QStringLiteral("deleteCard ") + v); });
        connect(h, &cOpenAPIHandler::InitiateRegisterRFID, [log] { log(QStringLiteral("readCard")); });
    }
    template <typename Signal, typename Slot>
    void connect(cOpenAPIHandler* h, Signal signal, Slot slot)
    {
        QObject::connect(h, signal, h, slot);
    }

    Reply put(const char* path, const QByteArray& body) { return call(QStringLiteral("PUT"), QString::fromLatin1(path), body); }
    Reply get(const char* path) { return call(QStringLiteral("GET"), QString::fromLatin1(path)); }

    cDatabase store;
    QSharedPointer<cOpenAPIHandler> handler;
    std::unique_ptr<cRestServerHandler> server;
    QStringList emitted;
};

TEST_F(ChargingOps, WritesAnswerAndEmitAsTheirChecksDecide)
{
    store.SetSystemGridMinCurrentCapabilityJson(6);
    store.SetSystemGridMaxCurrentCapabilityJson(16);
    struct Case
    {
        const char* path;
        QByteArray body;
        int status;
        QStringList emitted;
    };
    const Case cases[] = {
        {"/api/v2/charging/limits", R"({"maxCurrent": 16, "maxPower": 11.5})", 200, {"current 16", "power 11.5"}},
        {"/api/v2/charging/limits", R"({"maxCurrent": 16})", 400, {}},
        {"/api/v2/charging/limits", "not json", 400, {}},
        {"/api/v2/charging/user-limit-current", R"({"value": 6})", 200, {"userCurrent 6"}},
        {"/api/v2/charging/user-limit-current", R"({"value": 16})", 200, {"userCurrent 16"}},
        {"/api/v2/charging/user-limit-current", R"({"value": 5})", 422, {}},
        {"/api/v2/charging/user-limit-current", R"({"value": 17})", 422, {}},
        {"/api/v2/charging/user-limit-current", R"({"value": "8"})", 400, {}},
        {"/api/v2/charging/user-limit-power", R"({"value": 7})", 200, {"userPower 7"}},
        {"/api/v2/charging/user-limit-power", R"({})", 400, {}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max16A"})", 200, {"maxCurrent 11"}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max6A"})", 200, {"maxCurrent 6"}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max32A"})", 200, {"maxCurrent 15"}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max17A"})", 400, {}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": 16})", 400, {}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({})", 400, {}},
        {"/api/v2/charging/phase-type/selected", R"({"value": "threePhases"})", 200, {"phaseType threePhases"}},
        {"/api/v2/charging/phase-type/selected", R"({"value": "threePhase"})", 400, {}},
        {"/api/v2/charging/phase-type/selected", R"({"value": "OnePhase"})", 400, {}},
        {"/api/v2/charging/phase-type/selected", R"({})", 400, {}},
        {"/api/v2/system/relais-switch/enabled", R"({"enabled": true})", 200, {"relais 1"}},
        {"/api/v2/system/relais-switch/enabled", "", 400, {}},
        {"/api/v2/system/relais-switch/enabled", R"({"enabled": false})", 200, {"relais 0"}},
        {"/api/v2/system/relais-switch/state", R"({"value": "automatic"})", 200, {"mode 2"}},
        {"/api/v2/system/relais-switch/state", R"({"value": "twoPhase"})", 422, {}},
        {"/api/v2/system/relais-switch/state", R"({"val": "automatic"})", 400, {}},
        {"/api/v2/charging/pvoptimization/mode", R"({"value": "pvPlus"})", 200, {"pv pvPlus"}},
        {"/api/v2/charging/pvoptimization/mode", R"({"value": "pvMinus"})", 422, {}},
        {"/api/v2/charging/pvoptimization/mode", R"({"mode": "pvOnly"})", 400, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.toStdString());
        emitted.clear();
        const Reply reply = call(QStringLiteral("PUT"), QString::fromLatin1(c.path), c.body);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200)
            EXPECT_TRUE(reply.body.isEmpty()) << reply.body.constData();
        EXPECT_EQ(emitted, c.emitted);
    }
    // The last accepted code and phase type were stored at once.
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseSelectedJson().value("value").toString(), QStringLiteral("max32A"));
    EXPECT_EQ(store.GetChargingPhaseTypeSelectedJson().value("value").toString(), QStringLiteral("threePhases"));
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/max-current-per-phase/selected")).json(),
              QJsonDocument(QJsonObject{{"value", "max32A"}}));
}

TEST_F(ChargingOps, TheWriterSendsTheCodeBehindTheAnswer)
{
    const QString systemController = QStringLiteral("de.Velmora.systemController");
    const QString member = QStringLiteral("methSetSelectedMaxCurrent");
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(outside().setServiceRegistered(systemController, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(systemController); }, 5000));
    const int before = monitor().arguments(member).size();
    const char* path = "/api/v2/charging/max-current-per-phase/selected";
    // A refused text sends nothing; the next accepted one is the only write seen.
    EXPECT_EQ(put(path, R"({"value": "max17A"})").status, 400);
    EXPECT_EQ(put(path, R"({"value": "max16A"})").status, 200);
    ASSERT_TRUE(stationtest::waitFor([&] { return monitor().arguments(member).size() > before; }, 5000));
    const QStringList sent = monitor().arguments(member);
    EXPECT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.last().simplified(), QStringLiteral("11"));
    EXPECT_EQ(monitor().signatureOf(member), QStringLiteral("u"));
}

// The service log gets each choice piece by piece: the stream's blank between the pieces and
// the chosen text in quotes.
TEST_F(ChargingOps, ChosenCurrentAndPhaseTypeAreLoggedPieceByPiece)
{
    stationtest::LogCapture log;
    const struct
    {
        const char* path;
        QByteArray body;
        const char* logged;
    } cases[] = {
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max16A"})",
         R"(Grid configuration : Configure current via web app to be  "max16A"  mapped to be  11)"},
        {"/api/v2/charging/phase-type/selected", R"({"value": "threePhases"})",
         R"(Grid configuration : Configure charging phase via web app to be  "threePhases")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_EQ(put(c.path, c.body).status, 200);
        EXPECT_TRUE(log.contains(QStringLiteral("svc"), QtInfoMsg, QLatin1String(c.logged))) << qPrintable(log.dump());
    }
}

TEST_F(ChargingOps, UserLimitWithoutGridRecordTakesOnlyZero)
{
    EXPECT_EQ(call(QStringLiteral("PUT"), QStringLiteral("/api/v2/charging/user-limit-current"), R"({"value": 0})").status, 200);
    EXPECT_EQ(call(QStringLiteral("PUT"), QStringLiteral("/api/v2/charging/user-limit-current"), R"({"value": 1})").status, 422);
    EXPECT_EQ(emitted, QStringList{"userCurrent 0"});
}

TEST_F(ChargingOps, ChargingStateIsDisabledUnderAnExternalLock)
{
    store.SetActualChargingState(5);
    const QString path = QStringLiteral("/api/v2/charging/state");
    EXPECT_EQ(call(QStringLiteral("GET"), path).json(), QJsonDocument(QJsonObject{{"value", "Charging"}}));
    // Only a string equal to the lock's name counts.
    store.SetChargingRestrictions(R"([{"restriction": 1, "maxCurrent": 0}, {"restriction": "other", "maxCurrent": 6}])");
    EXPECT_EQ(call(QStringLiteral("GET"), path).json(), QJsonDocument(QJsonObject{{"value", "Charging"}}));
    store.SetChargingRestrictions(R"([{"restriction": "other"}, {"restriction": "externalChargingLock", "maxCurrent": 0}])");
    const Reply locked = call(QStringLiteral("GET"), path);
    EXPECT_EQ(locked.status, 200);
    EXPECT_EQ(locked.json(), QJsonDocument(QJsonObject{{"value", "Disabled"}}));
    const Reply restrictions = call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/restrictions"));
    ASSERT_EQ(restrictions.status, 200);
    ASSERT_EQ(restrictions.json().array().size(), 2);
    EXPECT_EQ(restrictions.json().array().at(1).toObject(),
              (QJsonObject{{"restriction", "externalChargingLock"}, {"maxCurrent", 0}}));
}

TEST_F(ChargingOps, ChoiceRequiredAfterDiagnosisOrInstallerResetWithoutSwitch)
{
    struct Case
    {
        bool hardwareSwitch;
        int method;
        bool required;
    };
    const Case cases[] = {{false, 4, true}, {false, 2, true}, {false, 1, false}, {false, 3, false},
                          {false, 0, false}, {true, 4, false}, {true, 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hardwareSwitch << " " << c.method);
        store.SetFactoryResetMethod(c.method);
        store.SetRotarySwitch(c.hardwareSwitch);
        store.SetDipSwitch(!c.hardwareSwitch);
        const QJsonDocument expected(QJsonObject{{"required", c.required}});
        EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/max-current-per-phase/required")).json(),
                  expected);
        // The phase type looks at the other switch.
        const bool byInstaller = c.method == 2 || c.method == 4;
        const QJsonDocument other(QJsonObject{{"required", c.hardwareSwitch && byInstaller}});
        EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/phase-type/required")).json(), other);
    }
}

TEST_F(ChargingOps, OfferedListsComeFromTheStore)
{
    const Reply currents = call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/max-current-per-phase"));
    ASSERT_EQ(currents.status, 200);
    EXPECT_EQ(currents.json().array().size(), 10);
    EXPECT_EQ(currents.json().array().at(5).toObject(), (QJsonObject{{"value", "max16A"}}));
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/phase-type")).json().array(),
              (QJsonArray{QJsonObject{{"value", "onePhase"}}, QJsonObject{{"value", "threePhases"}}}));
    store.SetChargingLimits(20, 13.8);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/limits")).json(),
              QJsonDocument(QJsonObject{{"maxCurrent", 20}, {"maxPower", 13.8}}));
}

TEST_F(ChargingOps, RelaisSwitchStateAsksTheSeccForFixedPhases)
{
    const QString path = QStringLiteral("/api/v2/system/relais-switch/state");
    const int before = monitor().arguments(QStringLiteral("methRequestPhaseSwitch")).size();
    // "automatic" never reaches the SECC daemon.
    EXPECT_EQ(call(QStringLiteral("PUT"), path, R"({"value": "automatic"})").status, 200);

    ASSERT_TRUE(fakes().replyWith(kSccInterface, QStringLiteral("methRequestPhaseSwitch"), {true}));
    EXPECT_EQ(call(QStringLiteral("PUT"), path, R"({"value": "threePhase"})").status, 200);
    ASSERT_TRUE(monitor().waitFor(QStringLiteral("methRequestPhaseSwitch")));
    const QStringList sent = monitor().arguments(QStringLiteral("methRequestPhaseSwitch"));
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(monitor().signatureOf(QStringLiteral("methRequestPhaseSwitch")), QStringLiteral("i"));
    EXPECT_EQ(sent.last().simplified(), QStringLiteral("3"));

    ASSERT_TRUE(fakes().replyWith(kSccInterface, QStringLiteral("methRequestPhaseSwitch"), {false}));
    EXPECT_EQ(call(QStringLiteral("PUT"), path, R"({"value": "onePhase"})").status, 422);
    ASSERT_TRUE(fakes().replyWithError(kSccInterface, QStringLiteral("methRequestPhaseSwitch"),
                                       QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("busy")));
    EXPECT_EQ(call(QStringLiteral("PUT"), path, R"({"value": "onePhase"})").status, 422);
    ASSERT_TRUE(setRegistered(kScc, false));
    EXPECT_EQ(call(QStringLiteral("PUT"), path, R"({"value": "onePhase"})").status, 422);
    ASSERT_TRUE(setRegistered(kScc, true));
    ASSERT_TRUE(fakes().replyDefault(kSccInterface, QStringLiteral("methRequestPhaseSwitch")));
    EXPECT_EQ(emitted, (QStringList{"mode 2", "mode 1"}));
    // Still serving.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("/api/v2/charging/limits")).status, 200);
}

// The grid configuration with every required key.
QJsonObject gridConfiguration()
{
    return {{"controlMode", 1}, {"droopOverFrequency", 5}, {"droopUnderFrequency", 5},
            {"enableBrandSpecificStartupMode", false}, {"enableLfsmO", true}, {"enableLfsmU", true},
            {"enableStartupFunctionForAllServices", false}, {"evseCountryInfo", "AT"}, {"evseServiceUnavailable", false},
            {"lowerFrequencyStartupCheck", 49.9}, {"lowerVoltageStartupCheck", 85}, {"maxAsymmetryLimit", 20},
            {"observationTimeStartupCheck", 60}, {"pfSet", 1.0}, {"qSet", 0.5}, {"thresholdOverFrequency", 50.2},
            {"thresholdOverVoltage1Fault", 110.5}, {"thresholdUnderFrequency", 49.8}, {"thresholdUnderVoltage1Fault", 85.5},
            {"timeOverVoltage1Fault", 1.5}, {"timeUnderVoltage1Fault", 1.5}, {"upperFrequencyStartupCheck", 50.1},
            {"upperVoltageStartupCheck", 110}};
}

TEST_F(ChargingOps, SessionsAnswerNoContentWhenThereIsNone)
{
    EXPECT_EQ(get("/api/v2/charging/statistic").status, 204);
    const Reply last = get("/api/v2/charging/last-started-session");
    EXPECT_EQ(last.status, 204);
    EXPECT_TRUE(last.body.isEmpty());

    QJsonObject session{{"startDateTime", "2026-12-18T10:00:00Z"}, {"energyConsumption", 4.2}, {"chargingRate", 11.0},
                        {"authorizationCause", "Unknown"}, {"vehicleUri", ""}, {"latestSOC", 40}, {"targetSOC", 80},
                        {"remainingTime", "01:00"}, {"estimatedFinishingTime", "11:00"}, {"brand", "B"},
                        {"model", "M"}, {"name", "Family"}, {"range", 200}};
    store.SetLastStartedSession(QString::fromUtf8(QJsonDocument(session).toJson()));
    EXPECT_EQ(get("/api/v2/charging/last-started-session").status, 204);
    session.insert("authorizationCause", "RFID");
    store.SetLastStartedSession(QString::fromUtf8(QJsonDocument(session).toJson()));
    const Reply started = get("/api/v2/charging/last-started-session");
    EXPECT_EQ(started.status, 200);
    EXPECT_EQ(started.json().object().value("authorizationCause").toString(), QStringLiteral("RFID"));
    EXPECT_EQ(started.json().object().value("name").toString(), QStringLiteral("Family"));
}

TEST_F(ChargingOps, DirectAuthorizationIsDeniedUnderOcppOrFreeCharging)
{
    const char* path = "/api/v2/charging/direct-authorization";
    pellworth::freeCharging::data::cChargingFreeCharging free; // the store starts with free charging on
    free.enabled = false;
    store.SetFreeCharging(free);
    store.SetChargingDirectAuthorizationState(0);
    const QString stored = store.GetChargingDirectAuthorizationStateJson().value("value").toString();
    const Reply first = get(path);
    EXPECT_EQ(first.json(), QJsonDocument(QJsonObject{{"value", stored}})) << first.body.constData();

    // The PUT takes "allow" and "deny" only, never the GET's words.
    const struct
    {
        QByteArray body;
        int status;
        QByteArray answer;
    } cases[] = {{R"({"value": "allow"})", 200, ""},
                 {R"({"value": "deny"})", 200, ""},
                 {R"({"value": "allowed"})", 404, "Content is malformed"},
                 {R"({"value": "Allow"})", 404, "Content is malformed"},
                 {R"({})", 404, "Content is malformed"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        const Reply reply = put(path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
    }
    EXPECT_EQ(emitted, (QStringList{"direct allow", "direct deny"}));

    free.enabled = true;
    store.SetFreeCharging(free);
    EXPECT_EQ(get(path).json(), QJsonDocument(QJsonObject{{"value", "denied"}}));
    free.enabled = false;
    store.SetFreeCharging(free);
    store.SetOcppEnabledStatus(true);
    EXPECT_EQ(get(path).json(), QJsonDocument(QJsonObject{{"value", "denied"}}));
    // Refused under OCPP, and said so.
    emitted.clear();
    EXPECT_EQ(put(path, R"({"value": "deny"})").status, 409);
    EXPECT_TRUE(emitted.isEmpty());
}

TEST_F(ChargingOps, SessionSettingsTable)
{
    const struct
    {
        const char* path;
        QByteArray body;
        int status;
        QStringList emitted;
    } cases[] = {
        {"/api/v2/charging/free-charging", R"({"enabled": true})", 200, {"free 1"}},
        {"/api/v2/charging/free-charging", R"({"enabled": "yes"})", 404, {}},
        {"/api/v2/connection/ocpp/remote-start-charging-enabled", R"({"enabled": false})", 200, {"remoteStart 0"}},
        {"/api/v2/connection/ocpp/remote-start-charging-enabled", R"({})", 404, {}},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", R"({"timeout": 15})", 200, {"timeout 15"}},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", R"({"timeout": 180})", 200, {"timeout 180"}},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", R"({"timeout": 14})", 404, {}},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", R"({"timeout": 181})", 404, {}},
        {"/api/v2/connection/ocpp/vehicle-connection-timeout", R"({})", 404, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.toStdString());
        emitted.clear();
        const Reply reply = put(c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.status == 404 ? QByteArray("Content is malformed") : QByteArray());
        EXPECT_EQ(emitted, c.emitted);
    }
    // The calibration law holds free charging either way.
    store.SetSystemEnableCalibrationLawEnable(true);
    emitted.clear();
    EXPECT_EQ(put("/api/v2/charging/free-charging", R"({"enabled": true})").status, 404);
    EXPECT_EQ(put("/api/v2/charging/free-charging", R"({"enabled": false})").status, 404);
    EXPECT_TRUE(emitted.isEmpty());
}

TEST_F(ChargingOps, V2gTable)
{
    QJsonObject partial = gridConfiguration();
    partial.remove("qSet");
    const QByteArray complete = QJsonDocument(gridConfiguration()).toJson(QJsonDocument::Compact);
    const struct
    {
        const char* path;
        QByteArray body;
        int status;
        QStringList emitted;
    } cases[] = {
        {"/api/v2/system/v2g/enabled", R"({"enabled": false})", 200, {"v2g 0"}},
        {"/api/v2/system/v2g/enabled", "", 404, {}},
        {"/api/v2/system/v2g/grid-configuration", QJsonDocument(partial).toJson(), 400, {}},
        {"/api/v2/system/v2g/grid-regulations/settings", R"({"powerDelayTime": 1, "underVoltageMeasurementTime": 2})", 400, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body.toStdString());
        emitted.clear();
        EXPECT_EQ(put(c.path, c.body).status, c.status);
        EXPECT_EQ(emitted, c.emitted);
    }
    store.SetV2GEnabled(true);
    EXPECT_EQ(put("/api/v2/system/v2g/enabled", R"({"enabled": false})").status, 200);
    EXPECT_EQ(store.GetV2GEnabledJson(), (QJsonObject{{"enabled", false}}));

    // A configuration the SECC answers with no is not reported as set.
    ASSERT_TRUE(fakes().replyWith(kSccInterface, QStringLiteral("methCustomGridSettings"), {false}));
    const Reply refused = put("/api/v2/system/v2g/grid-configuration", complete);
    EXPECT_EQ(refused.status, 502);
    EXPECT_EQ(refused.json().object(), (QJsonObject{{"error", "writeRefused"}, {"service", kScc}}));
    ASSERT_TRUE(fakes().replyWith(kSccInterface, QStringLiteral("methCustomGridSettings"), {true}));

    // The asymmetry limit first, then the whole text; the store keeps the SECC's own record
    // until its reader brings the new one.
    const QString published = store.GetV2GGridConfiguration();
    emitted.clear();
    EXPECT_EQ(put("/api/v2/system/v2g/grid-configuration", complete).status, 200);
    ASSERT_EQ(emitted.size(), 2);
    EXPECT_EQ(emitted.at(0), QStringLiteral("asymmetry 20"));
    EXPECT_TRUE(emitted.at(1).startsWith(QStringLiteral("gridConfiguration ")));
    EXPECT_EQ(QJsonDocument::fromJson(emitted.at(1).mid(18).toUtf8()).object(), gridConfiguration());
    EXPECT_EQ(store.GetV2GGridConfiguration(), published);

    // Regulations are only sent; the store keeps the old ones until the readers bring news.
    const QString before = store.GetV2gGridRegulationsSettings();
    emitted.clear();
    EXPECT_EQ(put("/api/v2/system/v2g/grid-regulations/settings",
                  R"({"powerDelayTime": 1, "underVoltageMeasurementTime": 2, "underVoltageThreshold": 3.5})")
                  .status,
              200);
    ASSERT_EQ(emitted.size(), 1);
    EXPECT_EQ(store.GetV2gGridRegulationsSettings(), before);

    for (const auto& [code, available] : {std::pair{"AT", true}, {"at", false}, {"DE", false}}) {
        store.SetSelectedCountry(QString::fromLatin1(code));
        EXPECT_EQ(get("/api/v2/system/v2g/grid-regulations/available").json(),
                  QJsonDocument(QJsonObject{{"available", available}}))
            << code;
    }
    store.SetV2GCountryInfo(QStringLiteral("DE"));
    EXPECT_EQ(get("/api/v2/system/v2g/country-info").json(), QJsonDocument(QJsonObject{{"country", "DE"}}));
    store.SetV2GCountryInfo(QStringLiteral("NoContent"));
    const Reply none = get("/api/v2/system/v2g/country-info");
    EXPECT_EQ(none.status, 204);
    EXPECT_TRUE(none.body.isEmpty());
    // The power controller's own flag, read at the request; unreachable reads as not required.
    const QString systemController = QStringLiteral("de.Velmora.systemController");
    const QString power = QStringLiteral("de.Velmora.sysCtrl.PowerController");
    const char* required = "/api/v2/system/v2g/grid-regulations/required";
    ASSERT_TRUE(outside().isRunning());
    ASSERT_TRUE(outside().setServiceRegistered(systemController, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(systemController); }, 5000));
    for (bool onboarding : {true, false}) {
        ASSERT_TRUE(outside().setProperty(power, QStringLiteral("isOnboarding"), onboarding));
        EXPECT_EQ(get(required).json(), QJsonDocument(QJsonObject{{"required", onboarding}}));
    }
    ASSERT_TRUE(outside().setProperty(power, QStringLiteral("isOnboarding"), true));
    ASSERT_TRUE(outside().setServiceRegistered(systemController, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return !stationtest::busNameOwned(systemController); }, 5000));
    EXPECT_EQ(get(required).json(), QJsonDocument(QJsonObject{{"required", false}}));
}

TEST_F(ChargingOps, CardReadingAnswersWithinItsTimeOut)
{
    const char* lastRead = "/api/v2/rfid-cards/last-read";
    store.SetRfidCardParamString(QStringLiteral("3"), QStringLiteral("Tag"), QStringLiteral("04AB"), 0);
    EXPECT_EQ(get(lastRead).status, 204);
    EXPECT_EQ(put("/api/v2/rfid-cards/reading/enable", QByteArray()).status, 200);
    EXPECT_EQ(emitted, QStringList{"readCard"});
    EXPECT_EQ(get(lastRead).status, 204); // still idle
    store.SetRfidCardsReadingStatusString(QStringLiteral("success"));
    const Reply read = get(lastRead);
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.json(), QJsonDocument(QJsonObject{{"id", "3"}, {"uuid", "04AB"}}));

    // A read that outlives its time-out answers nothing, until the next one starts.
    EXPECT_EQ(put("/api/v2/rfid-cards/reading/enable", QByteArray()).status, 200);
    ASSERT_TRUE(stationtest::waitFor([&] { return handler->rfidReadingTimedOut(); }, kReadingTimeoutMs + 3000));
    EXPECT_EQ(get(lastRead).status, 204);
    EXPECT_EQ(put("/api/v2/rfid-cards/reading/enable", QByteArray()).status, 200);
    EXPECT_EQ(get(lastRead).status, 200);
}

TEST_F(ChargingOps, CardsInTheAuthorizationDaemon)
{
    ASSERT_TRUE(setRegistered(kPermira, true));
    const struct
    {
        QByteArray body;
        int status;
        QByteArray answer;
    } refused[] = {{R"({"shortName": "", "uuid": "04AB"})", 422, "Content is Unprocessable"},
                   {R"({"uuid": "04AB"})", 422, "Content is Unprocessable"},
                   {R"({"shortName": "Tag"})", 422, "Content is Unprocessable"}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body.toStdString());
        const Reply reply = call(QStringLiteral("POST"), QStringLiteral("/api/v2/rfid-cards"), c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.answer);
    }
    EXPECT_TRUE(fakes().calls(kNfc, QStringLiteral("methAddNFCCard")).isEmpty());

    ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methAddNFCCard"), {QStringLiteral("")}));
    const Reply wrong = call(QStringLiteral("POST"), QStringLiteral("/api/v2/rfid-cards"), R"({"shortName": "Tag", "uuid": "zz"})");
    EXPECT_EQ(wrong.status, 422);
    EXPECT_EQ(wrong.json(), QJsonDocument(QJsonArray{QJsonObject{{"property", "uuid"}, {"error", "wrongFormat"}}}));
    ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methAddNFCCard"), {QStringLiteral("12")}));
    const Reply added = call(QStringLiteral("POST"), QStringLiteral("/api/v2/rfid-cards"), R"({"shortName": "Tag", "uuid": "04AB"})");
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(added.json(), QJsonDocument(QJsonObject{{"id", "12"}}));

    // One card, by its id as sent.
    ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methGetNFCCardInfo"),
                                  {QStringLiteral(R"({"ID": "Ab1", "UUID": "04AB", "Name": "Tag"})")}));
    const Reply card = get("/api/v2/rfid-cards/Ab1");
    EXPECT_EQ(card.status, 200);
    EXPECT_EQ(card.json(), QJsonDocument(QJsonObject{{"id", "Ab1"}, {"uuid", "04AB"}, {"shortName", "Tag"}}));
    const QJsonArray asked = fakes().calls(kNfc, QStringLiteral("methGetNFCCardInfo"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(QJsonDocument(asked.last().toObject()).toJson().contains("Ab1"));
    // No text, no object, or an object naming no card: no such card.
    for (const char* info : {"", "[]", "{}"}) {
        ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methGetNFCCardInfo"), {QString::fromLatin1(info)}));
        EXPECT_EQ(get("/api/v2/rfid-cards/nope").status, 404) << info;
    }

    ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methUpdateNFCCard"), {false}));
    EXPECT_EQ(put("/api/v2/rfid-cards/12", R"({"shortName": "Tag", "uuid": "04AB"})").status, 422);
    ASSERT_TRUE(fakes().replyWith(kNfc, QStringLiteral("methUpdateNFCCard"), {true}));
    EXPECT_EQ(put("/api/v2/rfid-cards/12", R"({"shortName": "", "uuid": "04AB"})").status, 200);
    EXPECT_EQ(put("/api/v2/rfid-cards/12", R"({"uuid": "04AB"})").status, 422);

    // A card the store does not list does not exist; a listed one is removed through the writer.
    emitted.clear();
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/v2/rfid-cards/UnKnown7")).status, 404);
    EXPECT_TRUE(emitted.isEmpty());
    store.SetRfidCardsList(QStringLiteral(R"([{"ID": "UnKnown7", "UUID": "04AB", "Name": "Tag"}])"));
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/v2/rfid-cards/UnKnown7")).status, 200);
    EXPECT_EQ(emitted, QStringList{"deleteCard UnKnown7"});

    // The daemon gone: the answers of each operation, and the server serves on.
    ASSERT_TRUE(setRegistered(kPermira, false));
    EXPECT_EQ(get("/api/v2/rfid-cards/12").status, 404);
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("/api/v2/rfid-cards"), R"({"shortName": "Tag", "uuid": "04AB"})").status, 500);
    EXPECT_EQ(put("/api/v2/rfid-cards/12", R"({"shortName": "Tag", "uuid": "04AB"})").status, 422);
    EXPECT_EQ(get("/api/v2/rfid-cards").status, 200);
    ASSERT_TRUE(setRegistered(kPermira, true));
}

TEST_F(ChargingOps, VehiclesTable)
{
    ASSERT_TRUE(setRegistered(kPermira, true));
    store.SetVehicleList(R"([{"id": 7, "UserDefinedName": "Family", "brand": "B", "model": "M", "image": "u"},
                             {"id": 9, "UserDefinedName": "Van"}])");
    const Reply list = get("/api/v2/vehicles");
    ASSERT_EQ(list.status, 200);
    EXPECT_EQ(list.json().array().at(1).toObject(),
              (QJsonObject{{"id", "9"}, {"name", "Van"}, {"brand", ""}, {"model", ""}, {"imageUri", ""}}));
    EXPECT_EQ(get("/api/v2/vehicles/7").json().object().value("name").toString(), QStringLiteral("Family"));
    EXPECT_EQ(get("/api/v2/vehicles/07").status, 404);

    const char* add = R"({"name": "Work", "brand": "B", "model": "M", "imageUri": "img"})";
    auto post = [&](const QByteArray& body) { return call(QStringLiteral("POST"), QStringLiteral("/api/v2/vehicles"), body); };
    const QString addCar = QStringLiteral("methAddCurrentCarToWhiteList");
    const QString addImage = QStringLiteral("methAddImageToIndividualWhiteListEntry");
    EXPECT_EQ(post(R"({"name": ""})").status, 400);
    EXPECT_EQ(post(R"({"brand": "B"})").status, 400);
    EXPECT_EQ(post(R"({"name": "Family"})").status, 422);
    EXPECT_TRUE(fakes().calls(kPnc, addCar).isEmpty());

    ASSERT_TRUE(fakes().replyWith(kPnc, addCar, {-1}));
    EXPECT_EQ(post(R"({"name": "family"})").status, 409); // another case is another name
    ASSERT_TRUE(fakes().replyWith(kPnc, addCar, {0}));
    EXPECT_EQ(post(add).status, 422);
    ASSERT_TRUE(fakes().replyWith(kPnc, addCar, {-5}));
    EXPECT_EQ(post(add).status, 422);
    ASSERT_TRUE(fakes().replyWithError(kPnc, addCar, QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("x")));
    EXPECT_EQ(post(add).status, 422);

    // Added even when the image is refused.
    ASSERT_TRUE(fakes().replyWith(kPnc, addCar, {23}));
    ASSERT_TRUE(fakes().replyWith(kPnc, addImage, {false}));
    const Reply added = post(add);
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(added.json(), QJsonDocument(QJsonObject{{"id", "23"}}));
    const QJsonArray images = fakes().calls(kPnc, addImage);
    ASSERT_FALSE(images.isEmpty());
    EXPECT_TRUE(QJsonDocument(images.last().toObject()).toJson(QJsonDocument::Compact).contains("img"));

    ASSERT_TRUE(fakes().replyWith(kPnc, QStringLiteral("methUpdateVehicleDetails"), {true}));
    EXPECT_EQ(put("/api/v2/vehicles/7", R"({"name": "N", "brand": "B", "model": "M"})").status, 200);
    EXPECT_EQ(put("/api/v2/vehicles/7", R"({"name": "N", "brand": "B"})").status, 422);
    ASSERT_TRUE(fakes().replyWith(kPnc, QStringLiteral("methDeleteIndividualWhiteListEntry"), {false}));
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/v2/vehicles/7")).status, 422);
    ASSERT_TRUE(fakes().replyWith(kPnc, QStringLiteral("methDeleteIndividualWhiteListEntry"), {true}));
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/v2/vehicles/7")).status, 200);

    // The service check comes first: with the daemon down every POST is 500.
    ASSERT_TRUE(setRegistered(kPermira, false));
    EXPECT_EQ(post(R"({"name": ""})").status, 500);
    EXPECT_EQ(call(QStringLiteral("DELETE"), QStringLiteral("/api/v2/vehicles/9")).status, 422);
    ASSERT_TRUE(setRegistered(kPermira, true));
}

// The charge authorization daemon as some builds of it answer: the new id inside a structure,
// and no answer at all to the image.
class cStructurePeer : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() == QLatin1String("methAddCurrentCarToWhiteList")) {
            QDBusArgument id;
            id.beginStructure();
            id << 31;
            id.endStructure();
            connection.send(message.createReply(QVariantList{QVariant::fromValue(id)}));
        } else {
            ++silent;
        }
        return true;
    }
    std::atomic<int> silent{0};
};

TEST_F(ChargingOps, VehicleIdInAStructureAndASilentImageCall)
{
    ASSERT_TRUE(setRegistered(kPermira, false));
    QThread peerThread;
    peerThread.start();
    cStructurePeer peer;
    peer.moveToThread(&peerThread);
    QDBusConnection peerBus =
        QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("structurePeer"));
    ASSERT_TRUE(peerBus.isConnected());
    ASSERT_TRUE(peerBus.registerService(kPermira));
    ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/PnCAuthorizationInterface"), &peer));

    const Reply added = call(QStringLiteral("POST"), QStringLiteral("/api/v2/vehicles"), R"({"name": "Struct", "imageUri": "i"})");
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(added.json(), QJsonDocument(QJsonObject{{"id", "31"}}));
    EXPECT_EQ(peer.silent.load(), 1);
    EXPECT_EQ(get("/api/v2/charging/limits").status, 200);

    peerBus.unregisterObject(QStringLiteral("/PnCAuthorizationInterface"));
    peerBus.unregisterService(kPermira);
    QDBusConnection::disconnectFromBus(QStringLiteral("structurePeer"));
    peerThread.quit();
    peerThread.wait();
}

TEST_F(ChargingOps, PluggedVehicleOnlyWhileConnectedWithPlc)
{
    store.SetConnectedCarDetails(R"({"id": 4, "UserDefinedName": "Family", "brand": "B", "model": "M"})");
    const struct
    {
        int state;
        bool plc;
        int status;
    } cases[] = {{5, true, 200}, {5, false, 204}, {0, true, 204}, {2, true, 204}, {3, true, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.state << " " << c.plc);
        store.SetActualChargingState(c.state);
        store.SetConnectionPlcEnabled(c.plc);
        const Reply reply = get("/api/v2/vehicles/plugged");
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 200)
            EXPECT_EQ(reply.json().object().value("name").toString(), QStringLiteral("Family"));
        else
            EXPECT_TRUE(reply.body.isEmpty());
    }
}

// An owner that refuses every write sent to it, or answers none, under the owner's own name.
class cStubbornOwner : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        ++received;
        if (refuse)
            connection.send(message.createErrorReply(QDBusError::AccessDenied, QStringLiteral("not now")));
        return true;
    }
    std::atomic<bool> refuse{true};
    std::atomic<int> received{0};
};

// The grid configuration as the SECC publishes it: each number but the control mode with its
// range.
QJsonObject publishedGridConfiguration()
{
    QJsonObject published;
    const QJsonObject plain = gridConfiguration();
    for (auto it = plain.begin(); it != plain.end(); ++it) {
        if (it.value().isDouble() && it.key() != QLatin1String("controlMode"))
            published.insert(it.key(), QJsonObject{{"value", it.value()}, {"min", 0}, {"max", 1000}});
        else
            published.insert(it.key(), it.value());
    }
    return published;
}

// A route that shows its value at once holds it only once its owner took the write: away (503),
// refusing (502) or silent past the writer's time-out (504), the value reads back as it was,
// over the route's GET and in the store. The grid configuration keeps the SECC's own record
// even when taken: its reader brings the new one.
TEST_F(ChargingOps, ARefusedOrUnansweredWriteLeavesTheValueAsItWas)
{
    const QString systemController = QStringLiteral("de.Velmora.systemController");
    standin::StandinClient* const controllerSim = &outside();
    standin::StandinClient* const seccSim = &fakes();
    ASSERT_TRUE(controllerSim->setServiceRegistered(systemController, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(systemController); }, 5000));
    ASSERT_TRUE(fakes().replyWith(kSccInterface, QStringLiteral("methCustomGridSettings"), {true}));
    QJsonObject otherGrid = gridConfiguration();
    otherGrid.insert("maxAsymmetryLimit", 30);
    const auto compact = [](const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); };
    const auto parsed = [](const QString& text) { return QJsonDocument::fromJson(text.toUtf8()).object(); };

    struct Route
    {
        const char* path;
        QByteArray body; // null: none
        QString owner;
        standin::StandinClient* sim;
        std::function<void()> seed;
        std::function<QJsonObject()> held;
        QJsonObject taken;
    };
    const std::vector<Route> routes = {
        {"/api/v2/system/v2g/enabled", R"({"enabled": true})", kScc, seccSim, [this] { store.SetV2GEnabled(false); },
         [this] { return store.GetV2GEnabledJson(); }, {{"enabled", true}}},
        {"/api/v2/system/v2g/grid-configuration", compact(otherGrid), kScc, seccSim,
         [&] { store.SetV2GGridConfiguration(QString::fromUtf8(compact(publishedGridConfiguration()))); },
         [&] { return parsed(store.GetV2GGridConfiguration()); }, publishedGridConfiguration()},
        {"/api/v2/system/onboarding", QByteArray(), systemController, controllerSim,
         [this] {
             pellworth::isOnBoarding::data::cIsOnBoarding onboarding;
             onboarding.onboarding = true;
             store.SetIsOnboardingStatus(onboarding);
         },
         [this] { return store.GetIsOnboardingFinishedJson(); }, {{"finished", true}}},
        {"/api/v2/system/disclaimer/confirmed", QByteArray(), systemController, controllerSim,
         [this] {
             pellworth::disclaimer::data::cDisclaimer disclaimer;
             disclaimer.confirmed = false;
             store.SetIsDisclaimerConfirmed(disclaimer);
         },
         [this] { return store.GetIsDisclaimerConfirmedJson(); }, {{"confirmed", true}}},
        {"/api/v2/charging/max-current-per-phase/selected", R"({"value": "max16A"})", systemController, controllerSim,
         [this] { store.SetChargingMaxCurrentPerPhaseSelected(6); },
         [this] { return store.GetChargingMaxCurrentPerPhaseSelectedJson(); }, {{"value", "max16A"}}},
        {"/api/v2/charging/phase-type/selected", R"({"value": "threePhases"})", systemController, controllerSim,
         [this] { store.SetChargingPhaseTypeSelected(QStringLiteral("onePhase")); },
         [this] { return store.GetChargingPhaseTypeSelectedJson(); }, {{"value", "threePhases"}}},
        {"/api/v2/system/temperature-units/selected", R"({"value": "fahrenheit"})", systemController, controllerSim,
         [this] { store.SetActualDefaultTempUnit(QStringLiteral("celsiusDegree")); },
         [this] { return store.GetActualDefaultTempUnitJson(); }, {{"value", "fahrenheit"}}},
        {"/api/v2/system/languages/selected", R"({"languageCode": "fr"})", systemController, controllerSim,
         [this] { store.SetCurrentLanguage(QStringLiteral("de")); },
         [this] { return store.GetCurrentLanguageJson(); }, {{"languageCode", "fr"}}},
        {"/api/v2/system/countries/selected", R"({"countryCode": "AT"})", systemController, controllerSim,
         [this] { store.SetSelectedCountry(QStringLiteral("DE")); },
         [this] { return store.GetSelectedCountryJson(); }, {{"countryCode", "AT"}}},
        {"/api/v2/system/update/auto-download", R"({"enabled": true})", systemController, controllerSim,
         [this] { store.SetSystemUpdateAutoDownloadEnabledStatus(false); },
         [this] { return store.GetSystemUpdateAutoDownloadEnabledStatusJson(); }, {{"enabled", true}}},
    };
    enum eOwner { AWAY, REFUSES, SILENT, TAKES };
    const struct
    {
        const char* name;
        eOwner owner;
        int status;
        const char* error;
    } owners[] = {
        {"away", AWAY, 503, "serviceUnavailable"},
        {"refuses", REFUSES, 502, "writeRefused"},
        {"silent", SILENT, 504, "noAnswer"},
        {"takes", TAKES, 200, nullptr},
    };

    QThread peerThread;
    peerThread.start();
    cStubbornOwner peer;
    peer.moveToThread(&peerThread);
    QDBusConnection peerBus =
        QDBusConnection::connectToBus(qEnvironmentVariable("STATION_BUS_ADDRESS"), QStringLiteral("stubbornOwner"));
    ASSERT_TRUE(peerBus.isConnected());
    ASSERT_TRUE(peerBus.registerVirtualObject(QStringLiteral("/"), &peer, QDBusConnection::SubPath));
    const auto owned = [](const QString& name, bool on) {
        return stationtest::waitFor([&] { return stationtest::busNameOwned(name) == on; }, 5000);
    };

    for (const Route& route : routes) {
        for (const auto& o : owners) {
            SCOPED_TRACE(std::string(route.path) + " owner " + o.name);
            route.seed();
            const QJsonObject before = route.held();
            const Reply shownBefore = get(route.path);
            ASSERT_TRUE(route.sim->setServiceRegistered(route.owner, o.owner == TAKES));
            ASSERT_TRUE(owned(route.owner, o.owner == TAKES));
            if (o.owner == REFUSES || o.owner == SILENT) {
                peer.refuse = o.owner == REFUSES;
                ASSERT_TRUE(peerBus.registerService(route.owner));
                ASSERT_TRUE(owned(route.owner, true));
            }
            peer.received = 0;

            const Reply reply = put(route.path, route.body);
            EXPECT_EQ(reply.status, o.status) << reply.body.constData();
            if (o.error) {
                EXPECT_EQ(reply.json().object(), (QJsonObject{{"error", o.error}, {"service", route.owner}}));
                EXPECT_EQ(peer.received.load() > 0, o.owner != AWAY);
                EXPECT_EQ(route.held(), before);
                const Reply shownAfter = get(route.path);
                EXPECT_EQ(shownAfter.status, shownBefore.status);
                EXPECT_EQ(shownAfter.body, shownBefore.body);
            } else {
                EXPECT_EQ(route.held(), route.taken);
            }

            if (o.owner == REFUSES || o.owner == SILENT) {
                ASSERT_TRUE(peerBus.unregisterService(route.owner));
                ASSERT_TRUE(owned(route.owner, false));
            }
            ASSERT_TRUE(route.sim->setServiceRegistered(route.owner, true));
            ASSERT_TRUE(owned(route.owner, true));
        }
    }
    peerBus.unregisterObject(QStringLiteral("/"), QDBusConnection::UnregisterTree);
    QDBusConnection::disconnectFromBus(QStringLiteral("stubbornOwner"));
    peerThread.quit();
    peerThread.wait();
}

// The client may leave before its owner answers; a write taken then is still stored.
TEST_F(ChargingOps, AWriteTakenAfterItsClientLeftIsStillStored)
{
    const QString systemController = QStringLiteral("de.Velmora.systemController");
    const QString power = QStringLiteral("de.Velmora.sysCtrl.PowerController");
    const QString member = QStringLiteral("methSetSelectedMaxCurrent");
    ASSERT_TRUE(outside().setServiceRegistered(systemController, true));
    ASSERT_TRUE(stationtest::waitFor([&] { return stationtest::busNameOwned(systemController); }, 5000));
    QFile scenario(QDir::temp().filePath(QStringLiteral("pellworth-late-current.json")));
    ASSERT_TRUE(scenario.open(QIODevice::WriteOnly | QIODevice::Truncate));
    scenario.write(R"({"replies": {"de.Velmora.sysCtrl.PowerController": {"methSetSelectedMaxCurrent": {"values": [], "afterMs": 1500}}}})");
    scenario.close();
    ASSERT_TRUE(outside().loadScenario(scenario.fileName())) << qPrintable(outside().lastError());
    ASSERT_TRUE(outside().clearCalls());
    store.SetChargingMaxCurrentPerPhaseSelected(6);

    QProcess leaving;
    leaving.start(QStringLiteral("curl"), {"-s", "-X", "PUT", "--max-time", "0.3", "-H", "Content-Type: application/json",
                                           "--data-binary", R"({"value": "max16A"})",
                                           QStringLiteral("http://127.0.0.1:%1/api/v2/charging/max-current-per-phase/selected")
                                               .arg(server->serverPort())});
    ASSERT_TRUE(stationtest::waitFor([&] { return leaving.state() == QProcess::NotRunning; }, 5000));
    EXPECT_NE(leaving.exitCode(), 0) << "the client left before any answer";
    EXPECT_EQ(store.GetChargingMaxCurrentPerPhaseSelectedJson(), (QJsonObject{{"value", "max6A"}}));
    EXPECT_TRUE(stationtest::waitFor(
        [&] { return store.GetChargingMaxCurrentPerPhaseSelectedJson() == QJsonObject{{"value", "max16A"}}; }, 10000));
    EXPECT_EQ(outside().callCount(power, member), 1);
    ASSERT_TRUE(outside().replyDefault(power, member));
}

} // namespace
