// The charging states' phase switches through the real application object of the served
// interface: the link wait asks for three phases and remembers the two in use, basic
// charging switches back, and the application's checks decide when the wait goes on.

#include "ChargingRig.h"

#include "core/dbus/SccDBusApp.h"
#include "grid/core/cGridSettingsManager.h"
#include "grid/mqtt/tests/MemoryVault.h"
#include "limits/core/cSystemLimits.h"
#include "limits/core/cTableSourceHandler.h"
#include "limits/core/cTariffSheriff.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The application object keeps process-wide parts bound to the first store it sees.
cDatabase& appStore()
{
    // The store is created on first use and never deleted, so it outlives each fixture and no
    // destructor order at process exit can pull it from under the application's parts. The price
    // is that values written by one test are still there in the next.
    static cDatabase* store = new cDatabase();
    return *store;
}

class RealAppPhaseSwitch : public ::testing::Test
{
protected:
    // Puts the shared store back to a known start: two phases in use, switching enabled, no
    // request or pending switch, and a grid that allows charging. A test that changes another
    // field of the store should have that field reset here too.
    void SetUp() override
    {
        db.setPhaseSwitchEnabled(true);
        db.setICanEVSEState(2);
        db.setHlcLimitation(false);
        db.setPhaseSwitchInfo(QJsonObject{{QStringLiteral("SwitchPossible"), true}});
        db.setActualPhaseTerminals(2);
        db.setPhaseSwitchRequest(0);
        db.setPhaseSwitchPending(false);
        db.setGridAllowance(GridAllowance{true, false, false});
        db.setEnergyFlow(0);
        db.setGridSafeMode(false);
        iCan::data::CICanCurrentLimit limit;
        limit.LimitL1 = limit.LimitL2 = limit.LimitL3 = 16;
        db.setICanCurrentLimit(limit);
        scc.readyForHlc = true;
    }

    // The phase counts the application object started switches to.
    QVector<int> triggeredSwitches()
    {
        // Reading empties the record, so each call reports just the switches since the previous
        // one. That is why the second check in the first test expects {2} and not {3, 2}.
        QVector<int> out = m_triggered;
        m_triggered.clear();
        return out;
    }
    void recordSwitches()
    {
        QObject::connect(&app, &SccDBusApp::sigTriggerPhaseSwitch, &app, [this](int n) { m_triggered << n; },
                         Qt::UniqueConnection);
    }

    ClockedTimerFactory& clock = ClockedTimerFactory::installed();
    cDatabase& db = appStore();
    MemoryVault vault;
    cSystemLimits limits{&db, &vault};
    V2G::GridSettings::cGridSettingsManager grid{db, vault, QStringLiteral("/etc/none/cfg"),
                                                 QStringLiteral("/etc/none/defaults")};
    tariff::cTableSourceHandler tableSource{db};
    cTariffSheriff sheriff{db};
    // Members are built in declaration order and destroyed in reverse, so the parts handed to the
    // application must stay declared above it.
    SccDBusApp app{QDBusConnection(QStringLiteral("none")), db, limits, tableSource, vault, sheriff, grid};
    RecordingScc scc;
    EventSink sink;
    stationtest::LogCapture log;

private:
    QVector<int> m_triggered;
};

TEST_F(RealAppPhaseSwitch, LinkWaitSwitchesToThreeAndBasicChargingSwitchesBack)
{
    recordSwitches();
    HLC_WaitingForHLCLinkState link(scc, &app, db);
    link.setMachine(&sink);
    link.doEntry();
    link.doAction();
    EXPECT_EQ(triggeredSwitches(), QVector<int>{3});
    // The stored request is the count to go back to, not the one just asked for: the switch goes
    // to 3 and the store remembers 2.
    EXPECT_EQ(db.getPhaseSwitchRequest(), 2);
    EXPECT_TRUE(db.getPhaseSwitchPending());
    EXPECT_FALSE(scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")));

    // The switch went through; basic charging takes the two phases back.
    db.setActualPhaseTerminals(3);
    // The test reports the finished switch itself by writing both values. Basic charging then
    // finds the stored 2, triggers that switch and clears the request to 0.
    db.setPhaseSwitchPending(false);
    HLC_ChargeWithBaseCommunicationState basic(scc, &app, db);
    basic.doAction();
    EXPECT_EQ(triggeredSwitches(), QVector<int>{2});
    EXPECT_EQ(db.getPhaseSwitchRequest(), 0);
}

struct RefusalCase
{
    const char* name;
    bool impossible;
    bool enabled;
    bool dutyCycle;
    const char* line;
};

// Both refusals leave the request at 0, so there is nothing to switch back later. They differ in
// what follows: inside the interval the duty cycle stays off, while with switching disabled the
// wait goes on with two phases.
TEST_F(RealAppPhaseSwitch, RefusedSwitchWaitsOnlyInsideTheMinimumInterval)
{
    const RefusalCase cases[] = {
        {"inside the minimum interval", true, true, false,
         "[apphlstates] Need to wait some time between consecutive phase switches"},
        {"switching disabled", false, false, true, "[apphlstates] Phase switch could not be triggered"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs this once per test, not once per case, so the loop repeats it. It
        // must come before the case's own settings, because it turns switching on again.
        SetUp();
        scc.clear();
        log.clear();
        app.onPhaseSwitchImpossibleChanged(c.impossible);
        db.setPhaseSwitchEnabled(c.enabled);
        recordSwitches();
        HLC_WaitingForHLCLinkState link(scc, &app, db);
        link.setMachine(&sink);
        link.doEntry();
        link.doAction();
        EXPECT_TRUE(triggeredSwitches().isEmpty());
        EXPECT_EQ(db.getPhaseSwitchRequest(), 0);
        EXPECT_EQ(scc.calls().contains(QStringLiteral("activateMaxCurrentSheriff(true)")), c.dutyCycle);
        EXPECT_TRUE(log.contains(QString::fromLatin1(c.line))) << qPrintable(log.dump());
    }
    app.onPhaseSwitchImpossibleChanged(false);
}

} // namespace
