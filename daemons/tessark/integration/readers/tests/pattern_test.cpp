// What all readers share: one bus connection named "/", a start that runs once, fresh proxies
// and one connection per signal after any number of service restarts, and the start-up
// readiness the SECC and authorization readers give with the connection details.

#include "ReaderFixture.h"

#include "readers/CDBICanSync.h"
#include "readers/CDBPermiraSync.h"
#include "readers/CDBV2GSync.h"
#include "readers/HubReaders.h"

#include "stationtest/ThreadObjects.h"

#include <QDBusConnection>

using namespace readertest;

namespace {

class ReaderPattern : public ReaderFixture
{
protected:
    void startAll()
    {
        readers::InstallHubReaders(*hub);
        hub->StartSyncThreads();
    }
    // Drops and re-acquires every fake's name; waits for each reader's stop and fresh read.
    void restartAll()
    {
        const QList<QPair<QString, int>> stops = {
            {QStringLiteral("[CDBICanSync] ICan Service was stopped during runtime"), 2},
            {QStringLiteral("[CDBV2GSync] V2G Service was stopped during runtime"), 1},
            {QStringLiteral("[CDBPermiraSync] Service was stopped during runtime"), 1},
            {QStringLiteral("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime"), 1},
        };
        QVector<int> before;
        for (const auto& stop : stops)
            before.append(log.count(stop.first));
        const int icanReads = hub->calls("SetEvseState");
        const int seccReads = hub->calls("SetHmiCurrent"); // the last step of its start read
        const int permiraReads = hub->calls("MarkCalibrationLawReady");
        for (const QString& service : {kCoprocessorService, kSccService, kPermiraService, kSaltmarshService})
            ASSERT_TRUE(registerService(service, false));
        for (int i = 0; i < stops.size(); ++i)
            ASSERT_TRUE(waitForLog(stops[i].first, before[i] + stops[i].second)) << stops[i].first.toStdString();
        for (const QString& service : {kCoprocessorService, kSccService, kPermiraService, kSaltmarshService})
            ASSERT_TRUE(registerService(service, true));
        ASSERT_TRUE(waitForCalls("SetEvseState", icanReads + 1));
        ASSERT_TRUE(waitForCalls("SetHmiCurrent", seccReads + 1));
        ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", permiraReads + 1));
    }
};

} // namespace

TEST_F(ReaderPattern, RestartsLeaveEachHandlerConnectedOnce)
{
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", true));
    ASSERT_TRUE(fakes->storeProperty(kSaltmarsh, "cumulativeChargingDetails", R"({"totalEnergy":5})"));
    for (const QString& service : {kCoprocessorService, kSccService, kPermiraService, kSaltmarshService})
        ASSERT_TRUE(registerService(service, true));
    startAll();
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 1));

    restartAll();
    restartAll();
    EXPECT_EQ(log.count("[CDBICanSync] ICan Service was stopped during runtime"), 4);
    EXPECT_EQ(log.count("[CDBV2GSync] V2G Service was stopped during runtime"), 2);

    hub->resetCalls();
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigUiStateGroundMonitor", {true}));
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigIcanStateEVSE", {5u}));
    ASSERT_TRUE(fakes->emitSignal(kScc, "sigIsV2GPLCEnabledChanged", {true}));
    ASSERT_TRUE(fakes->emitSignal(kScc, "sigPropHMICurrentLimitChanged", {13}));
    ASSERT_TRUE(fakes->emitSignal(kPermira, "sigCalibrationLawConfigChanged", {true}));
    ASSERT_TRUE(fakes->emitSignal(kPermira, "sigCalibrationLawConfigChanged", {false}));
    // The last signal of each reader marks the ones before it handled.
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));
    ASSERT_TRUE(waitForCalls("SetEichrechtEnabled", 2));
    ASSERT_TRUE(waitFor([&] { return hub->GetHmiCurrent() == 13 && !hub->IsEichrechtEnabled(); }));
    EXPECT_EQ(hub->calls("SetGroundMonitoring"), 1);
    EXPECT_EQ(hub->calls("SetEvseState"), 1);
    EXPECT_EQ(hub->calls("SetPlcEnabled"), 1);
    EXPECT_EQ(hub->calls("SetHmiCurrent"), 1);
    EXPECT_EQ(hub->calls("SetEichrechtEnabled"), 2);

    // The provider-backend client is read again through its fresh proxy.
    ASSERT_TRUE(waitFor([&] {
        hub->RefreshTotalEnergy();
        return hub->GetTotalEnergy() == 5.0;
    }));

    // All readers on one connection to the private bus, named "/".
    EXPECT_TRUE(QDBusConnection(QStringLiteral("/")).isConnected());
}

TEST_F(ReaderPattern, EveryReaderEndsInItsOwnThread)
{
    // Qt's D-Bus thread may post to a reader's proxies and watcher until they are destroyed, and
    // wake the thread they live in: so they go while that thread still runs.
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", true));
    for (const QString& service : {kCoprocessorService, kSccService, kPermiraService, kSaltmarshService})
        ASSERT_TRUE(registerService(service, true));
    stationtest::ForeignDestructions foreign({QStringLiteral("IcanProcessingThread"), QStringLiteral("V2GProcessingThread"),
                                              QStringLiteral("PermiraProcessingThread"), QStringLiteral("SaltmarshThread")});
    startAll();
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 1));
    hub.reset();
    EXPECT_GE(foreign.seen(), 4);
    const QStringList faults = foreign.found() + foreign.alive();
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
}

TEST_F(ReaderPattern, ASecondStartDoesNothing)
{
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", true));
    ASSERT_TRUE(registerService(kCoprocessorService, true));
    CDBICanSync* ican = startReader<CDBICanSync>(EReader::ICan, [](CDBICanSync& reader) { reader.Init(); });
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    QMetaObject::invokeMethod(ican, "Init", Qt::QueuedConnection);
    ASSERT_TRUE(waitForLog("[CDBICanSync] Starting ICAN Processing", 2));

    hub->resetCalls();
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigUiStateGroundMonitor", {true}));
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigIcanStateEVSE", {5u}));
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    EXPECT_EQ(hub->calls("SetGroundMonitoring"), 1);
    EXPECT_EQ(hub->calls("SetStationIdentification"), 0); // no second full read
    EXPECT_EQ(log.count("[CDBICanSync] Dbus is available - start reading immediately"), 1);
}

TEST_F(ReaderPattern, SeccAuthorizationAndConnectionDetailsMakeTheDaemonReady)
{
    ASSERT_TRUE(fakes->storeProperty(kPermira, "isCalibrationLawConfigEnabled", false));
    ASSERT_TRUE(registerService(kSccService, true));
    ASSERT_TRUE(registerService(kPermiraService, true));
    startAll();
    ASSERT_TRUE(waitForCalls("MarkPowerStatusReady", 1));
    ASSERT_TRUE(waitForCalls("MarkCalibrationLawReady", 1));
    EXPECT_EQ(noticeCount(IdStartupInputsReady), 0);

    ocpp::data::OcppConnectionDetails details;
    details.ServerUrl = QStringLiteral("wss://csms.example/ocpp");
    details.CpId = QStringLiteral("CP-1");
    hub->SetOcppConnectionDetails(details);
    EXPECT_EQ(noticeCount(IdStartupInputsReady), 1);
}

TEST_F(ReaderPattern, APeerThatNeverAnswersBlocksOnlyItsReader)
{
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanIsInitialized", true));
    ASSERT_TRUE(fakes->storeProperty(kICan, "propIcanSocketoutletLockState", 1u));
    ASSERT_TRUE(fakes->replyNever(kICan, "methLockUnlockConnector"));
    for (const QString& service : {kCoprocessorService, kSccService})
        ASSERT_TRUE(registerService(service, true));
    QVector<QPair<QString, bool>> answers;
    QObject::connect(hub.get(), &CDatabase::sigIcanUnlockConnectorResult, hub.get(),
                     [&answers](QString id, bool ok) { answers.append({id, ok}); });
    startAll();
    ASSERT_TRUE(waitForCalls("SetEvseState", 1));
    ASSERT_TRUE(waitForCalls("SetHmiCurrent", 1));

    hub->RequestUnlockConnector(QStringLiteral("m-stuck"));
    ASSERT_TRUE(fakes->waitForCalls(kICan, "methLockUnlockConnector", 1, 5000));
    ASSERT_TRUE(fakes->emitSignal(kICan, "sigIcanStateEVSE", {6u}));
    // The SECC reader and the hub go on while the co-processor reader waits.
    ASSERT_TRUE(fakes->emitSignal(kScc, "sigPropHMICurrentLimitChanged", {21}));
    ASSERT_TRUE(waitFor([&] { return hub->GetHmiCurrent() == 21; }));
    EXPECT_TRUE(answers.isEmpty());
    EXPECT_EQ(hub->calls("SetEvseState"), 1);

    // The peer leaves the bus: the waited call fails, the queued signal follows.
    fakes->stop();
    ASSERT_TRUE(waitFor([&] { return !answers.isEmpty(); }));
    EXPECT_EQ(answers.first(), qMakePair(QStringLiteral("m-stuck"), false));
    ASSERT_TRUE(waitForCalls("SetEvseState", 2));
    EXPECT_EQ(hub->GetEvseState(), 6);
    ASSERT_TRUE(fakes->start()) << fakes->lastError().toStdString(); // for the tests after this one
}
