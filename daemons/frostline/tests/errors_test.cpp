// The trouble-code client against the real trouble-code daemon, watched by dbus-monitor: one
// call per change of an error id's state, the codes of each id, and the warning when the
// daemon is away or answers with an error.

#include "errors/ErrorHandler.h"

#include "standin/StandinClient.h"
#include "stationtest/DbusMonitor.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ProcessThreads.h"
#include "stationtest/Station.h"
#include "stationtest/ThreadObjects.h"
#include "stationtest/TroubleCodeDaemons.h"
#include "stationtest/Wait.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>
#include <unistd.h>

namespace {

const QString kActive = QStringLiteral("SetDTCActive");
const QString kPassive = QStringLiteral("SetDTCPassive");

class TroubleCodes : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        daemons = new stationtest::TroubleCodeDaemons;
        ASSERT_TRUE(daemons->startPersistency());
    }
    static void TearDownTestSuite()
    {
        delete daemons;
        daemons = nullptr;
    }
    void SetUp() override
    {
        ASSERT_TRUE(daemons->ensureReady());
        ASSERT_TRUE(monitor.start());
    }

    // Every call of the member so far, as "code freeze-frame".
    QStringList calls(const QString& member) const { return monitor.arguments(member); }
    // A marker call that dbus-monitor sees after everything sent before it.
    void settle(ErrorHandler& handler, int id)
    {
        handler.onNewError(ErrorHandler::eErrorId(id), true);
        ASSERT_TRUE(stationtest::waitFor([&] { return monitor.text().count(kActive) > 0
                                                   && calls(kActive).last().startsWith(QString::number(
                                                          ErrorHandler::troubleCodes(ErrorHandler::eErrorId(id)).last()));
                                           }, 5000));
    }

    static stationtest::TroubleCodeDaemons* daemons;
    stationtest::DbusMonitor monitor;
};
stationtest::TroubleCodeDaemons* TroubleCodes::daemons = nullptr;

TEST(TroubleCodeTable, EveryIdHasItsCodes)
{
    const struct
    {
        int id;
        QVector<int> codes;
    } rows[] = {
        {0, {16713987, 16713986}}, {1, {16711938}}, {2, {16712194}}, {3, {16711690}}, {4, {16712450}},
        {5, {16712706}},           {6, {1048613}},  {7, {16713986}}, {8, {16713474}}, {9, {16713218}},
        {10, {}},                  {12, {}},        {-1, {}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(ErrorHandler::troubleCodes(ErrorHandler::eErrorId(row.id)), row.codes) << row.id;
}

TEST_F(TroubleCodes, OneCallPerChangeOfState)
{
    ErrorHandler handler;
    for (int i = 0; i < 3; ++i)
        handler.onNewError(ErrorHandler::eRelayTemperature, true);
    handler.onNewError(ErrorHandler::eRelayTemperature, false);
    handler.onNewError(ErrorHandler::eRelayTemperature, false);
    ASSERT_TRUE(stationtest::waitFor([&] { return !calls(kPassive).isEmpty(); }, 5000));
    settle(handler, ErrorHandler::eLteTemperature);
    EXPECT_EQ(calls(kActive), (QStringList{"16712194 \"\"", "16713218 \"\""}));
    EXPECT_EQ(calls(kPassive), QStringList{"16712194"});
    EXPECT_EQ(monitor.signatureOf(kActive), QStringLiteral("is"));
    EXPECT_EQ(monitor.signatureOf(kPassive), QStringLiteral("i"));
}

TEST_F(TroubleCodes, StatesBelongToTheIdNotToTheCode)
{
    ErrorHandler handler;
    handler.onNewError(ErrorHandler::eComCpuTemperature, true);
    handler.onNewError(ErrorHandler::eEmmcTemperature, true);
    handler.onNewError(ErrorHandler::eEmmcTemperature, false);
    // A first report that is not active, and an id without codes, send nothing.
    handler.onNewError(ErrorHandler::eMcuTemperature, false);
    handler.onNewError(ErrorHandler::eErrorId(12), true);
    settle(handler, ErrorHandler::eLteTemperature);
    EXPECT_EQ(calls(kActive), (QStringList{"16713987 \"\"", "16713986 \"\"", "16713986 \"\"", "16713218 \"\""}));
    // Id 0 is still active, yet id 7 clears the shared code.
    EXPECT_EQ(calls(kPassive), QStringList{"16713986"});
    // Id 0 is active: reporting it again sends nothing.
    handler.onNewError(ErrorHandler::eComCpuTemperature, true);
    settle(handler, ErrorHandler::eEnergyMeterTemperature);
    EXPECT_EQ(calls(kActive).size(), 5);
}

TEST_F(TroubleCodes, RunsItsClientInANamedThread)
{
    ErrorHandler handler;
    // The kernel keeps 15 characters of a thread's name.
    EXPECT_TRUE(stationtest::waitFor([] { return stationtest::threadNames(::getpid()).contains("Dbus dtc client"); },
                                     2000));
}

TEST_F(TroubleCodes, ItsBusObjectsEndInTheClientThread)
{
    // Qt's D-Bus thread may post to the link's watcher until that is destroyed, and wake the
    // thread it lives in: so it goes while that thread still runs, and nothing is left there.
    stationtest::ForeignDestructions foreign({QStringLiteral("Dbus dtc client thread")});
    {
        ErrorHandler handler;
        handler.onNewError(ErrorHandler::eRelayTemperature, true);
        handler.onNewError(ErrorHandler::eRelayTemperature, false);
    }
    EXPECT_TRUE(foreign.found().isEmpty()) << foreign.found().join(QLatin1Char('\n')).toStdString();
}

TEST_F(TroubleCodes, DaemonAwayIsWarnedAboutAndTheStateIsKept)
{
    daemons->stopFaultwarden();
    stationtest::LogCapture log;
    {
        ErrorHandler handler;
        handler.onNewError(ErrorHandler::eRelayTemperature, true);
        EXPECT_TRUE(log.contains(QStringLiteral("[ErrorHandler] Could not set DTC 3 \"ServiceUnknown\"")))
            << log.dump().toStdString();
        handler.onNewError(ErrorHandler::eRelayTemperature, true);
        EXPECT_EQ(log.count(QStringLiteral("[ErrorHandler] Could not set DTC")), 1);
    }
    ASSERT_TRUE(daemons->startFaultwarden());
}

TEST_F(TroubleCodes, ErrorAnswerIsWarnedAboutAndNotRepeated)
{
    daemons->stopFaultwarden();
    standin::StandinClient fakes({}, QStringLiteral("platform/sim/peerfakes/peerfakes"),
                                 QStringLiteral("station.sim.PeerFakes"));
    ASSERT_TRUE(fakes.start());
    ASSERT_TRUE(fakes.setServiceRegistered(stationtest::TroubleCodeDaemons::faultwardenName, true));
    ASSERT_TRUE(fakes.replyWithError(QStringLiteral("de.tolvik.Faultwarden"), kPassive,
                                     QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("refused")));
    stationtest::LogCapture log;
    ErrorHandler handler;
    handler.onNewError(ErrorHandler::eHmiBoardSensorMissing, true);
    handler.onNewError(ErrorHandler::eHmiBoardSensorMissing, false);
    EXPECT_TRUE(log.contains(QStringLiteral("[ErrorHandler] Could not set DTC 3 \"org.freedesktop.DBus.Error.Failed\"")))
        << log.dump().toStdString();
    handler.onNewError(ErrorHandler::eHmiBoardSensorMissing, false);
    EXPECT_EQ(fakes.callCount(QStringLiteral("de.tolvik.Faultwarden"), kPassive), 1);
    EXPECT_EQ(fakes.callCount(QStringLiteral("de.tolvik.Faultwarden"), kActive), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ErrorHandler] Could not set DTC")), 1);
    fakes.stop();
    ASSERT_TRUE(stationtest::waitFor([] { return !stationtest::busNameOwned(stationtest::TroubleCodeDaemons::faultwardenName); }, 5000));
    ASSERT_TRUE(daemons->startFaultwarden());
}

} // namespace
