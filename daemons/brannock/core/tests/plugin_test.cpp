// A vehicle plugged into the whole daemon through its real inputs: the control-pilot states
// as the co-processor daemon signals them, the authorization as the charge-authorization
// daemon announces it; the charge states are taken from the served interface as any client
// sees them.

#include "DriverFixture.h"

#include "core/readers/cICanReader.h"

#include "clients/secc/SccDbusInterface.h"
#include "standin/StandinClient.h"
#include "station/runtime.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"

#include <QJsonDocument>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

const QString kIcan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kPermira = QStringLiteral("de.Velmora.permira");
const QString kPower = QStringLiteral("de.Velmora.sysCtrl.PowerController");

// Control-pilot states as the co-processor numbers them.
enum : uint { kA1 = 0, kB1 = 2, kB2 = 3, kC2 = 5 };

std::string text(const QList<int>& states)
{
    QStringList words;
    for (int state : states)
        words << QString::number(state);
    return words.join(' ').toStdString();
}

// With the modem scripts of the driver fixture: the powerline modem can be switched on.
class PlugIn : public BrannockDriver
{
protected:
    static void SetUpTestSuite()
    {
        BrannockDriver::SetUpTestSuite();
        if (HasFatalFailure())
            return;
        s_outside = std::make_unique<standin::StandinClient>();
        ASSERT_TRUE(s_outside->start());
        // The daemon under test serves its own name.
        s_peers = std::make_unique<standin::StandinClient>(QStringList{"--without", kService},
                                                           "platform/sim/peerfakes/peerfakes", "station.sim.PeerFakes");
        ASSERT_TRUE(s_peers->start());
    }
    static void TearDownTestSuite()
    {
        s_peers.reset();
        s_outside.reset();
        BrannockDriver::TearDownTestSuite();
    }

    // A station that has booted for a known reason in a known country, with its co-processor
    // up and refusing high-level communication.
    void prepareStation()
    {
        ASSERT_TRUE(s_outside->storeProperty(kPower, "rebootReason", "Touch Button"));
        ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanIsInitialized", true));
        ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanHlcAllowed", false));
        ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanStateEVSE", uint(kA1)));
        ASSERT_TRUE(s_peers->storeProperty(kPermira, "isAuthorized", false));
    }
    void controlPilot(uint state)
    {
        ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanStateEVSE", state));
        ASSERT_TRUE(s_peers->emitSignal(kIcan, "sigIcanStateEVSE", {state}));
    }
    void authorize(bool allowed)
    {
        ASSERT_TRUE(s_peers->storeProperty(kPermira, "isAuthorized", allowed));
        ASSERT_TRUE(s_peers->emitSignal(kPermira, "isAuthorizedChanged", {allowed}));
    }

    static std::unique_ptr<standin::StandinClient> s_outside;
    static std::unique_ptr<standin::StandinClient> s_peers;
};
std::unique_ptr<standin::StandinClient> PlugIn::s_outside;
std::unique_ptr<standin::StandinClient> PlugIn::s_peers;

TEST_F(PlugIn, AuthorizedPlugInPublishesEveryChargeStateOnTheBus)
{
    // The modem is on, but the co-processor forbids high-level communication: the vehicle
    // charges on the pilot alone, without waiting for a powerline link. Plugged in right after
    // the modem came on, it waits only for the board's answer to the new HLC request.
    prepareStation();
    m_daemon = std::make_shared<stationtest::DaemonRunner>(
        stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")), QStringList{"-i", "eth1"});
    ASSERT_TRUE(m_daemon->start());
    ASSERT_TRUE(m_daemon->waitForBusName(kService, 10000)) << m_daemon->output().toStdString();
    ASSERT_TRUE(m_dlt.waitForLine("[cICanReader] iCan Data Initialized!]", 5000));
    // Switched on as the web interface does it.
    EXPECT_EQ(busctl({"call", kService, "/", "de.tolvik.SCC", "methSetIsV2GPLCEnabled", "b", "true"}), "");
    ASSERT_TRUE(stationtest::waitFor(
        [] { return busctl({"get-property", kService, "/", "de.tolvik.SCC", "propIsV2GPLCEnabled"}) == "b true"; },
        5000));

    QDBusConnection listener = station::connectPrivateBus(QStringLiteral("plug-in-listener"));
    SccDbusInterface scc(kService, QStringLiteral("/"), listener);
    QList<int> states;
    QObject::connect(&scc, &SccDbusInterface::chargingStateChanged, [&states](int state) { states << state; });
    EXPECT_EQ(busctl({"get-property", kService, "/", "de.tolvik.SCC", "ChargeState"}), "i 0");

    // Each input and the charge state it leads to; the charge ends within five seconds, so the
    // vehicle's stop reads as a pause (4) rather than a finished charge (6).
    const struct
    {
        const char* input;
        std::function<void()> apply;
        int expected;
        int waitMs;
    } steps[] = {
        {"B1", [&] { controlPilot(kB1); }, 1, cICanReader::kHlcAnswerMs + 5000},
        {"authorized", [&] { authorize(true); }, 3, 5000},
        {"C2", [&] { controlPilot(kC2); }, 5, 5000},
        {"B2", [&] { controlPilot(kB2); }, 4, 5000},
        {"A1", [&] { controlPilot(kA1); }, 0, 5000},
    };
    QList<int> expected;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.input);
        step.apply();
        expected << step.expected;
        ASSERT_TRUE(stationtest::waitFor([&] { return states.size() >= expected.size(); }, step.waitMs))
            << "published so far: " << text(states);
        EXPECT_EQ(states.last(), step.expected);
    }
    EXPECT_EQ(states, expected) << "each state published once";
    EXPECT_TRUE(m_dlt.waitForLine("[cICanReader] Vehicle connect held until the power board answers the HLC request]"));
    EXPECT_TRUE(m_dlt.waitForLine(
        QStringLiteral("[cICanReader] The power board did not allow HLC within %1 ms]").arg(cICanReader::kHlcAnswerMs)));
    EXPECT_EQ(busctl({"get-property", kService, "/", "de.tolvik.SCC", "ChargeState"}), "i 0");
    EXPECT_LT(m_dlt.indexOf("HLC_WaitingForHLCLinkState::doEntry()]"), 0) << "no wait for a link";
}

// A vehicle at the plug while the daemon restarts: the restarted daemon reads it as connected
// before its start-up question to the modem has been answered, and so before it knows whether
// it asks for high-level communication at all. The connect waits for that answer: with the
// modem on and the board allowing HLC, the vehicle gets its powerline link as after a plug-in.
TEST_F(PlugIn, VehicleAtThePlugThroughARestartWaitsForTheModemQuery)
{
    prepareStation();
    ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanHlcAllowed", true));
    const auto start = [&] {
        m_daemon = std::make_shared<stationtest::DaemonRunner>(
            stationtest::builtProgram(QStringLiteral("daemons/brannock/core/Brannock")), QStringList{"-i", "eth1"});
        ASSERT_TRUE(m_daemon->start());
    };
    // The modem is switched on and that is kept.
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(m_daemon->waitForBusName(kService, 10000)) << m_daemon->output().toStdString();
    EXPECT_EQ(busctl({"call", kService, "/", "de.tolvik.SCC", "methSetIsV2GPLCEnabled", "b", "true"}), "");
    ASSERT_TRUE(stationtest::waitFor(
        [] { return busctl({"get-property", kService, "/", "de.tolvik.SCC", "propIsV2GPLCEnabled"}) == "b true"; },
        5000));
    ASSERT_TRUE(m_dlt.waitForLine("(HLC Charging is possible)]", 5000));
    EXPECT_EQ(m_daemon->terminate(), 0);
    m_daemon.reset();

    // The vehicle is at the plug; the modem answers the restarted daemon's query only once the
    // vehicle has been read.
    const QString gate = scratch("/tmp/modem-query-gate");
    QFile::remove(gate);
    writeScript("/usr/bin/setV2GPLC.sh",
                "[ $# -eq 0 ] && { while [ ! -e " + gate + " ]; do sleep 0.05; done; exit 1; }\nexit 0");
    ASSERT_TRUE(s_peers->storeProperty(kIcan, "propIcanStateEVSE", uint(kB1)));
    ASSERT_TRUE(s_peers->clearCalls());
    m_dlt.readLines();
    const int restarted = m_dlt.lineCount();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(m_dlt.waitForLine("[cDaemon] Persistency value of the PLC State is Enabled]", 10000, restarted));
    // The initial read ends with the write-back of the SECC's flags, the vehicle read before it.
    ASSERT_TRUE(stationtest::waitFor(
        [] { return QJsonDocument(s_peers->calls(QString(), "Set")).toJson().contains("propSeccPowerDeliveryOn"); },
        10000));
    QFile open(gate);
    ASSERT_TRUE(open.open(QIODevice::WriteOnly));
    open.close();
    ASSERT_TRUE(m_dlt.waitForLine("[cICanReader] Initially Read EVSE State 2 , B1]", 5000, restarted));
    ASSERT_TRUE(m_daemon->waitForBusName(kService, 10000)) << m_daemon->output().toStdString();

    EXPECT_TRUE(m_dlt.waitForLine("HLC_WaitingForHLCLinkState::doEntry()]", 10000, restarted));
    EXPECT_TRUE(m_dlt.waitForLine("[cICanReader] Vehicle connect held until the SECC's HLC request is known]", 5000, restarted));
    EXPECT_LT(m_dlt.indexOf("HLC_WaitForAuthorizationBCState::doEntry()]", restarted), 0) << "not taken for basic charging";
    EXPECT_EQ(busctl({"get-property", kService, "/", "de.tolvik.SCC", "ChargeState"}), "i 1");
}

} // namespace
