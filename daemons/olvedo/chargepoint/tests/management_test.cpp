// The CSMS's management calls against the strict CSMS: configuration, the authorization cache
// and the local list, messages on request and the firmware status reports that follow the
// system controller's update state, across a restart.

#include "ChargePointHost.h"

#include "auth/CAuthorizationCache.h"
#include "auth/CLocalAuthorizationList.h"

#include <QRegularExpression>

namespace mgmt {

using cptest::Host;
using namespace cp16;

void registerAt(Host& host)
{
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    ASSERT_FALSE(host.csmsLine(QStringLiteral("STATUS 1")).isEmpty());
}

// The CSMS's call and the answer it logged.
QString call(Host& host, const QString& action, const QString& json)
{
    host.csmsCall(action, json);
    return host.csmsLine(QStringLiteral("CALL ") + action).section(QLatin1Char(' '), 2);
}

void expectNoFailures(Host& host)
{
    EXPECT_TRUE(host.failures().isEmpty()) << qPrintable(host.failures().join('\n'));
}

TEST(Management, ConfigurationIsReadAndChangedAndTheIntervalFollowsEveryChange)
{
    Host host(QStringLiteral("accept-60-config"));
    registerAt(host);
    QList<uint> intervals;
    QObject::connect(host.chargePoint.get(), &CChargePointImpl::sigClockAlignedIntervalChanged,
                     [&](uint seconds) { intervals.append(seconds); });

    const QJsonObject read =
        QJsonDocument::fromJson(call(host, QStringLiteral("GetConfiguration"),
                                     QStringLiteral(R"({"key":["HeartbeatInterval","NoSuchKey"]})"))
                                    .toUtf8())
            .object();
    ASSERT_EQ(read.value(QStringLiteral("configurationKey")).toArray().size(), 1);
    EXPECT_EQ(read.value(QStringLiteral("configurationKey"))[0][QStringLiteral("key")].toString(),
              QStringLiteral("HeartbeatInterval"));
    EXPECT_EQ(read.value(QStringLiteral("unknownKey")).toArray(), QJsonArray{QStringLiteral("NoSuchKey")});
    const QJsonObject all = QJsonDocument::fromJson(call(host, QStringLiteral("GetConfiguration"), QStringLiteral("{}"))
                                                        .toUtf8())
                                .object();
    EXPECT_GT(all.value(QStringLiteral("configurationKey")).toArray().size(), 10);

    EXPECT_EQ(call(host, QStringLiteral("ChangeConfiguration"),
                   QStringLiteral(R"({"key":"ClockAlignedDataInterval","value":"900"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_EQ(host.configuration.GetClockAlignedDataInterval(), 900);
    ASSERT_TRUE(stationtest::waitFor([&] { return intervals.size() == 1; }, 2000));
    EXPECT_EQ(intervals.takeFirst(), 900u);

    // A refused key is followed by the signal too; a negative interval is emitted as 0.
    host.configuration.SetClockAlignedDataInterval(-5);
    EXPECT_EQ(call(host, QStringLiteral("ChangeConfiguration"), QStringLiteral(R"({"key":"NoSuchKey","value":"1"})")),
              QStringLiteral(R"({"status":"NotSupported"})"));
    ASSERT_EQ(intervals.size(), 1);
    EXPECT_EQ(intervals.takeFirst(), 0u);
    expectNoFailures(host);
}

ocpp::type::IdTagInfo acceptedForAnHour()
{
    ocpp::type::IdTagInfo info;
    info.status = ocpp::type::status::Accepted;
    info.expiryDate = ocpp::type::DateTime(QDateTime::currentDateTimeUtc().addSecs(3600));
    return info;
}

TEST(Management, ClearCacheEmptiesTheStoredCacheEvenWhenItIsDisabled)
{
    Host host(QStringLiteral("accept-60-clearcache"));
    host.configuration.SetAuthorizationCacheEnabled(false);
    registerAt(host);
    host.chargePoint->authorizationCache().Update(QStringLiteral("Cached-1"), acceptedForAnHour());

    EXPECT_EQ(call(host, QStringLiteral("ClearCache"), QStringLiteral("{}")), QStringLiteral(R"({"status":"Accepted"})"));
    ocpp::type::IdTagInfo info;
    EXPECT_FALSE(host.chargePoint->authorizationCache().FindAuthorization(QStringLiteral("Cached-1"), info));
    ocpp::CAuthorizationCache reloaded(&host.configuration, &host.vault);
    reloaded.Load();
    EXPECT_FALSE(reloaded.FindAuthorization(QStringLiteral("Cached-1"), info));
    expectNoFailures(host);
}

TEST(Management, TheLocalListFollowsItsVersions)
{
    Host host(QStringLiteral("accept-60-locallist"));
    host.configuration.SetLocalAuthListEnabled(true);
    registerAt(host);
    ocpp::CLocalAuthorizationList& list = host.chargePoint->localAuthorizationList();
    const QString version = QStringLiteral("GetLocalListVersion");

    // Never loaded: the list's initial version.
    EXPECT_EQ(call(host, version, QStringLiteral("{}")), QStringLiteral(R"({"listVersion":0})"));

    struct Step
    {
        const char* request;
        const char* answer;
        int versionAfter;
    };
    const Step steps[] = {
        {R"({"listVersion":7,"updateType":"Full","localAuthorizationList":[{"idTag":"A-1","idTagInfo":{"status":"Accepted"}}]})",
         "Accepted", 7},
        // Full replaces without a version check.
        {R"({"listVersion":3,"updateType":"Full","localAuthorizationList":[{"idTag":"B-1","idTagInfo":{"status":"Accepted"}}]})",
         "Accepted", 3},
        {R"({"listVersion":3,"updateType":"Differential","localAuthorizationList":[{"idTag":"C-1","idTagInfo":{"status":"Accepted"}}]})",
         "VersionMismatch", 3},
        {R"({"listVersion":2,"updateType":"Differential","localAuthorizationList":[]})", "VersionMismatch", 3},
        {R"({"listVersion":4,"updateType":"Differential","localAuthorizationList":[{"idTag":"C-1","idTagInfo":{"status":"Accepted"}}]})",
         "Accepted", 4},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.request);
        EXPECT_EQ(call(host, QStringLiteral("SendLocalList"), QString::fromLatin1(step.request)),
                  QStringLiteral(R"({"status":"%1"})").arg(QLatin1String(step.answer)));
        EXPECT_EQ(list.version, ocpp::type::OptionalInt::of(step.versionAfter));
    }
    ocpp::type::IdTagInfo info;
    EXPECT_FALSE(list.FindAuthorization(QStringLiteral("A-1"), info));
    EXPECT_TRUE(list.FindAuthorization(QStringLiteral("B-1"), info));
    EXPECT_TRUE(list.FindAuthorization(QStringLiteral("C-1"), info));
    EXPECT_EQ(call(host, version, QStringLiteral("{}")), QStringLiteral(R"({"listVersion":4})"));

    // Disabled, the stored list is not reported.
    host.configuration.SetLocalAuthListEnabled(false);
    EXPECT_EQ(call(host, version, QStringLiteral("{}")), QStringLiteral(R"({"listVersion":-1})"));
    expectNoFailures(host);
}

TEST(Management, TriggeredStatusNotificationsGoConnectorZeroFirst)
{
    Host host(QStringLiteral("accept-60-trigstatus"));
    host.configuration.setSocketLockConfig(2);
    registerAt(host);
    const QString trigger = QStringLiteral("TriggerMessage");

    const int before = host.csmsLines(QStringLiteral("STATUS")).size();
    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"StatusNotification"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    ASSERT_TRUE(stationtest::waitFor([&] { return host.csmsLines(QStringLiteral("STATUS")).size() == before + 2; }, 5000));
    const QStringList both = host.csmsLines(QStringLiteral("STATUS")).mid(before);
    EXPECT_TRUE(both[0].startsWith(QStringLiteral("STATUS 0 "))) << qPrintable(both.join('\n'));
    EXPECT_TRUE(both[1].startsWith(QStringLiteral("STATUS 1 Available"))) << qPrintable(both.join('\n'));

    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"StatusNotification","connectorId":1})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    ASSERT_TRUE(stationtest::waitFor([&] { return host.csmsLines(QStringLiteral("STATUS")).size() == before + 3; }, 5000));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("STATUS")).last().startsWith(QStringLiteral("STATUS 1 ")));

    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"StatusNotification","connectorId":2})")),
              QStringLiteral(R"({"status":"Rejected"})"));
    // A Heartbeat asked for after it shows that nothing else was sent meanwhile.
    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"Heartbeat"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_FALSE(host.csmsLine(QStringLiteral("HEARTBEAT")).isEmpty());
    EXPECT_EQ(host.csmsLines(QStringLiteral("STATUS")).size(), before + 3);
    expectNoFailures(host);
}

TEST(Management, TriggeredMeterValuesAndBootNotification)
{
    Host host(QStringLiteral("accept-60-trigmeter"));
    registerAt(host);
    const QString trigger = QStringLiteral("TriggerMessage");
    ocpp::type::SampledValue sample;
    sample.value = QStringLiteral("1234");
    sample.context = 7;
    ocpp::type::MeterValue value;
    value.timestamp = ocpp::type::DateTime(QDateTime::currentDateTimeUtc());
    value.sampledValue = {sample};
    host.connector->triggerReading.connectorId = ocpp::type::OptionalInt::of(1);
    host.connector->triggerReading.meterValue = {value};
    host.connector->readingSink = [&](const ocpp::MeterValues_Req& request) {
        host.chargePoint->proxy().MeterValues(request, 30);
    };

    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"MeterValues","connectorId":2})")),
              QStringLiteral(R"({"status":"Rejected"})"));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] MeterValues trigger rejected. Wrong connector 2")));
    EXPECT_TRUE(host.connector->preparedContexts.isEmpty());

    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"MeterValues"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_TRUE(host.csmsLine(QStringLiteral("METER")).contains(QStringLiteral("\"1234\"")));
    EXPECT_EQ(host.connector->preparedContexts, QList<int>{7});

    host.connector->triggerReading = ocpp::MeterValues_Req();
    host.connector->triggerRefusal = QStringLiteral(" No transaction");
    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"MeterValues","connectorId":1})")),
              QStringLiteral(R"({"status":"Rejected"})"));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] MeterValues trigger rejected. No transaction")));

    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"BootNotification"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("BOOT")), QStringLiteral("BOOT 2"));
    EXPECT_EQ(call(host, trigger, QStringLiteral(R"({"requestedMessage":"DiagnosticsStatusNotification"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_EQ(host.logs.statusKinds, QList<int>{1});
    expectNoFailures(host);
}

TEST(Management, TriggeredFirmwareStatusReportsOnlyReportableStates)
{
    Host host(QStringLiteral("accept-60-trigfirmware"));
    registerAt(host);
    const QString trigger = QStringLiteral(R"({"requestedMessage":"FirmwareStatusNotification"})");
    host.store.SetUpdateState(2); // Verifying: nothing to tell
    EXPECT_EQ(call(host, QStringLiteral("TriggerMessage"), trigger), QStringLiteral(R"({"status":"Accepted"})"));
    host.store.SetUpdateState(0);
    EXPECT_EQ(call(host, QStringLiteral("TriggerMessage"), trigger), QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE Idle"));
    EXPECT_EQ(host.csmsLines(QStringLiteral("FIRMWARE")).size(), 1);
    expectNoFailures(host);
}

const QString kUpdate = QStringLiteral("de.Velmora.sysCtrl.UpdateController");
const QString kStartDownload = QStringLiteral("startDownload");

int stored(Host& host, const char* key)
{
    int value = -2;
    host.vault.read(QLatin1String(key), value, -2);
    return value;
}

TEST(Management, AFirmwareUpdateIsReportedStepByStep)
{
    Host host(QStringLiteral("accept-60-firmware"));
    registerAt(host);
    standin::StandinClient& outside = host.services.outside;
    ASSERT_TRUE(outside.replyWith(kUpdate, kStartDownload, {0}));
    const int callsBefore = outside.callCount(kUpdate, kStartDownload);

    EXPECT_EQ(call(host, QStringLiteral("UpdateFirmware"),
                   QStringLiteral(R"({"location":"ftp://fwuser:s3cret@files.example/fw.bin","retrieveDate":"2026-01-02T03:04:05Z"})")),
              QStringLiteral("{}"));
    ASSERT_TRUE(outside.waitForCalls(kUpdate, kStartDownload, callsBefore + 1, 5000));
    const QJsonArray args = outside.calls(kUpdate, kStartDownload).last().toObject()[QStringLiteral("args")].toArray();
    // The download gets the whole location, the log none of its credentials.
    EXPECT_EQ(args[0].toString(), QStringLiteral("ftp://fwuser:s3cret@files.example/fw.bin"));
    EXPECT_EQ(args[1].toString(), QStringLiteral("2026-01-02T03:04:05Z"));
    EXPECT_EQ(args[2].toString(), QString());
    EXPECT_EQ(args[3].toInt(), 0);
    EXPECT_EQ(args[4].toInt(), 5);
    EXPECT_TRUE(host.log.contains(QStringLiteral("Download from: ftp://files.example/fw.bin at time: 2026-01-02T03:04:05Z")));
    EXPECT_FALSE(host.log.contains(QStringLiteral("s3cret")));
    EXPECT_TRUE(host.chargePoint->firmwareWatch());

    // The system controller walks its states; the ones the CSMS is not told about are skipped.
    const struct
    {
        int state;
        const char* reported;
    } walk[] = {{10, "Downloading"}, {1, "Downloaded"}, {2, nullptr}, {4, "Installing"}, {13, "Installed"}};
    for (const auto& step : walk) {
        SCOPED_TRACE(step.state);
        host.store.SetUpdateState(step.state);
        // The data store's notice is queued: the report goes out once the loop runs.
        QCoreApplication::processEvents();
        if (step.reported)
            EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE ") + QLatin1String(step.reported));
        if (step.state == 10)
            EXPECT_EQ(stored(host, "UpdateProcessEnded"), 0);
    }
    EXPECT_EQ(host.csmsLines(QStringLiteral("FIRMWARE")).size(), 4);
    // The confirmation of the last report ends the update for the next boot.
    ASSERT_TRUE(stationtest::waitFor([&] { return stored(host, "UpdateProcessEnded") == 1; }, 5000));
    EXPECT_TRUE(host.log.contains(QStringLiteral("[ChargePointImpl] Firmware Update Successful")));
    EXPECT_TRUE(host.securityEvents.filter(QRegularExpression(QStringLiteral("^0 1 "))).size() == 1)
        << qPrintable(host.securityEvents.join('\n'));
    expectNoFailures(host);
}

// States set back to back, before the main thread takes a single notice: each state the update
// service announced still reaches the CSMS, in order (a download that fails at once was
// reported as DownloadFailed alone).
TEST(Management, BackToBackUpdateStatesAreEachReported)
{
    Host host(QStringLiteral("accept-60-fwquick"));
    registerAt(host);
    standin::StandinClient& outside = host.services.outside;
    ASSERT_TRUE(outside.replyWith(kUpdate, kStartDownload, {0}));
    const struct
    {
        QList<int> states;
        QStringList reports;
    } cases[] = {
        {{10, 11}, {"Downloading", "DownloadFailed"}},
        // Verifying has no report of its own.
        {{10, 1, 2, 4, 13}, {"Downloading", "Downloaded", "Installing", "Installed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reports.last().toStdString());
        const int callsBefore = outside.callCount(kUpdate, kStartDownload);
        EXPECT_EQ(call(host, QStringLiteral("UpdateFirmware"),
                       QStringLiteral(R"({"location":"https://files.example/fw.bin","retrieveDate":"2026-01-02T03:04:05Z"})")),
                  QStringLiteral("{}"));
        ASSERT_TRUE(outside.waitForCalls(kUpdate, kStartDownload, callsBefore + 1, 5000));
        ASSERT_TRUE(host.chargePoint->firmwareWatch());
        for (const int state : c.states)
            host.store.SetUpdateState(state);
        for (const QString& report : c.reports)
            EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")).toStdString(), ("FIRMWARE " + report).toStdString());
    }
    EXPECT_EQ(host.csmsLines(QStringLiteral("FIRMWARE")).size(), 6);
    ASSERT_TRUE(outside.replyDefault(kUpdate, kStartDownload));
    expectNoFailures(host);
}

TEST(Management, ARefusedDownloadIsReportedAsFailed)
{
    Host host(QStringLiteral("accept-60-fwrefused"));
    registerAt(host);
    ASSERT_TRUE(host.services.outside.replyWith(kUpdate, kStartDownload, {1}));
    EXPECT_EQ(call(host, QStringLiteral("UpdateFirmware"),
                   QStringLiteral(R"({"location":"https://files.example/fw.bin","retrieveDate":"2026-01-02T03:04:05Z","retries":2,"retryInterval":30})")),
              QStringLiteral("{}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE DownloadFailed"));
    EXPECT_FALSE(host.chargePoint->firmwareWatch());
    EXPECT_TRUE(host.log.contains(QStringLiteral("Couldn't start Download As there's The Download request has been "
                                                 "rejected due to an ongoing update is happening")));
    const QJsonArray args =
        host.services.outside.calls(kUpdate, kStartDownload).last().toObject()[QStringLiteral("args")].toArray();
    EXPECT_EQ(args[3].toInt(), 2);
    EXPECT_EQ(args[4].toInt(), 30);
    // No longer watched: later states are not reported.
    host.store.SetUpdateState(10);
    QCoreApplication::processEvents();
    EXPECT_EQ(call(host, QStringLiteral("TriggerMessage"), QStringLiteral(R"({"requestedMessage":"Heartbeat"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_FALSE(host.csmsLine(QStringLiteral("HEARTBEAT")).isEmpty());
    EXPECT_EQ(host.csmsLines(QStringLiteral("FIRMWARE")).size(), 1);
    ASSERT_TRUE(host.services.outside.replyDefault(kUpdate, kStartDownload));
    expectNoFailures(host);
}

TEST(Management, WithoutTheUpdateServiceTheDownloadFails)
{
    Host host(QStringLiteral("accept-60-fwnoservice"));
    registerAt(host);
    standin::StandinClient& outside = host.services.outside;
    const QString systemController = QStringLiteral("de.Velmora.systemController");
    const int callsBefore = outside.callCount(kUpdate, kStartDownload);
    ASSERT_TRUE(outside.setServiceRegistered(systemController, false));
    ASSERT_TRUE(stationtest::waitFor([&] { return !host.bus.interface()->isServiceRegistered(systemController); }, 5000));
    QCoreApplication::processEvents();

    EXPECT_EQ(call(host, QStringLiteral("UpdateFirmware"),
                   QStringLiteral(R"({"location":"https://files.example/fw.bin","retrieveDate":"2026-01-02T03:04:05Z"})")),
              QStringLiteral("{}"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE DownloadFailed"));
    EXPECT_FALSE(host.chargePoint->firmwareWatch());
    EXPECT_TRUE(outside.setServiceRegistered(systemController, true));
    EXPECT_EQ(outside.callCount(kUpdate, kStartDownload), callsBefore);
    expectNoFailures(host);
}

TEST(Management, TheBootReportsAnUnconfirmedUpdateEndOnce)
{
    Host host(QStringLiteral("accept-60-fwboot"));
    sysCtrl::update::data::CUpdateHistoryEntry last;
    last.UpdateSource = 2; // OCPP
    host.store.SetLastUpdate(last);
    host.store.SetUpdateState(13);
    ASSERT_TRUE(host.vault.storeValue(QStringLiteral("UpdateProcessEnded"), 0, true, true,
                                      PersClient::MetadataSurviveFlagType(0)));
    host.start();
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE Installed"));
    ASSERT_TRUE(stationtest::waitFor([&] { return stored(host, "UpdateProcessEnded") == 1; }, 5000));
    EXPECT_TRUE(host.log.contains(QStringLiteral("Update from OCPP Finished Successfully - Update Backend")));
    // A second boot finds the update ended.
    EXPECT_EQ(call(host, QStringLiteral("TriggerMessage"), QStringLiteral(R"({"requestedMessage":"BootNotification"})")),
              QStringLiteral(R"({"status":"Accepted"})"));
    EXPECT_EQ(host.csmsLine(QStringLiteral("BOOT")), QStringLiteral("BOOT 2"));
    EXPECT_EQ(host.csmsLines(QStringLiteral("FIRMWARE")).size(), 1);
    expectNoFailures(host);
}

TEST(Management, ReportsWhileOfflineFollowTheNextBoot)
{
    Host host(QStringLiteral("accept-60-fwoffline"));
    host.start(false);
    ASSERT_EQ(host.chargePoint->state(), Offline);
    host.store.SetUpdateState(10);
    host.chargePoint->sendFirmwareStatusNotification(10);
    EXPECT_TRUE(host.chargePoint->firmwareFollowUp());
    EXPECT_EQ(stored(host, "UpdateProcessEnded"), 0);
    EXPECT_TRUE(host.csmsLines(QStringLiteral("FIRMWARE")).isEmpty());

    ASSERT_TRUE(host.services.outside.emitSignal(cptest::kNetwork, QStringLiteral("sigNewRouteAdded")));
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());
    EXPECT_EQ(host.csmsLine(QStringLiteral("FIRMWARE")), QStringLiteral("FIRMWARE Downloading"));
    EXPECT_FALSE(host.chargePoint->firmwareFollowUp());
    expectNoFailures(host);
}

const QString kRpMessage = QStringLiteral("de.Velmora.RPMessage");
const QString kICan = QStringLiteral("de.Velmora.RPMsg.iCan");
const QString kLockUnlock = QStringLiteral("methLockUnlockConnector");

standin::StandinClient& coprocessor()
{
    return cptest::peerFakes();
}

// The co-processor on the bus for one test.
struct CoprocessorOnBus
{
    explicit CoprocessorOnBus(Host& host) : fakes(coprocessor())
    {
        EXPECT_TRUE(fakes.setServiceRegistered(kRpMessage, true));
        EXPECT_TRUE(stationtest::waitFor(
            [&] { return host.log.contains(QStringLiteral("[ChargePointImpl] RPMessage service available")); }, 5000));
    }
    ~CoprocessorOnBus()
    {
        fakes.replyDefault(kICan, kLockUnlock);
        fakes.failPropertyRead(kICan, QStringLiteral("propIcanSocketLockConfig"), QString());
        fakes.setServiceRegistered(kRpMessage, false);
    }
    standin::StandinClient& fakes;
};

TEST(Management, UnlockConnectorIsRefusedWithoutALockOrForAnotherConnector)
{
    Host host(QStringLiteral("accept-60-unlockrefused"));
    registerAt(host);
    const QString unlock = QStringLiteral("UnlockConnector");
    const QString notSupported = QStringLiteral(R"({"status":"NotSupported"})");
    // Without the co-processor.
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":1})")), notSupported);

    CoprocessorOnBus coprocessor(host);
    standin::StandinClient& fakes = coprocessor.fakes;
    const int asked = fakes.callCount(kICan, kLockUnlock);
    ASSERT_TRUE(fakes.setProperty(kICan, QStringLiteral("propIcanSocketLockConfig"), 0u));
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":1})")), notSupported);
    ASSERT_TRUE(fakes.setProperty(kICan, QStringLiteral("propIcanSocketLockConfig"), 1u));
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":2})")), notSupported);
    ASSERT_TRUE(fakes.failPropertyRead(kICan, QStringLiteral("propIcanSocketLockConfig"),
                                       QStringLiteral("org.freedesktop.DBus.Error.Failed")));
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":1})")), notSupported);
    ASSERT_TRUE(fakes.failPropertyRead(kICan, QStringLiteral("propIcanSocketLockConfig"), QString()));

    // A known lock failure: the power board is not asked.
    host.chargePoint->onUpdatedFatalErrorCodeList({{0x402001, 0}});
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":1})")), QStringLiteral(R"({"status":"UnlockFailed"})"));
    host.chargePoint->onUpdatedFatalErrorCodeList({});
    // The power board refuses.
    ASSERT_TRUE(fakes.replyWith(kICan, kLockUnlock, {false}));
    EXPECT_EQ(call(host, unlock, QStringLiteral(R"({"connectorId":1})")), QStringLiteral(R"({"status":"UnlockFailed"})"));
    EXPECT_EQ(fakes.callCount(kICan, kLockUnlock), asked + 1);
    expectNoFailures(host);
}

TEST(Management, UnlockConnectorStopsTheTransactionAndAnswersWithThePowerBoard)
{
    Host host(QStringLiteral("accept-60-unlock"));
    registerAt(host);
    CoprocessorOnBus coprocessor(host);
    standin::StandinClient& fakes = coprocessor.fakes;
    ASSERT_TRUE(fakes.setProperty(kICan, QStringLiteral("propIcanSocketLockConfig"), 1u));
    ASSERT_TRUE(fakes.replyWith(kICan, kLockUnlock, {true}));
    const int asked = fakes.callCount(kICan, kLockUnlock);
    host.connector->transaction.state = TransactionOngoing;

    host.csmsCall(QStringLiteral("UnlockConnector"), QStringLiteral(R"({"connectorId":1})"));
    ASSERT_TRUE(fakes.waitForCalls(kICan, kLockUnlock, asked + 1, 5000));
    EXPECT_EQ(fakes.calls(kICan, kLockUnlock).last().toObject()[QStringLiteral("args")].toArray(), QJsonArray{false});
    EXPECT_EQ(host.connector->stoppedReasons, QList<int>{10});
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return host.log.contains(QStringLiteral("[CChargePointImpl] waiting for PowerBoard Response")); }, 5000));
    EXPECT_TRUE(host.csmsLines(QStringLiteral("CALL UnlockConnector")).isEmpty());

    // The socket outlet's state arrives later and answers the call.
    host.store.SetSocketOutletLockState(2);
    EXPECT_EQ(host.csmsLine(QStringLiteral("CALL UnlockConnector")), QStringLiteral(R"(CALL UnlockConnector {"status":"Unlocked"})"));

    // A call the proxy gave up on: a late result of the power board answers nothing.
    host.store.SetSocketOutletLockState(0);
    QCoreApplication::processEvents();
    host.csmsCall(QStringLiteral("UnlockConnector"), QStringLiteral(R"({"connectorId":1})"));
    ASSERT_TRUE(fakes.waitForCalls(kICan, kLockUnlock, asked + 2, 5000));
    ASSERT_TRUE(stationtest::waitFor(
        [&] { return host.log.dump().count(QStringLiteral("waiting for PowerBoard Response")) == 2; }, 5000));
    const int answersBefore = host.log.dump().count(QStringLiteral("Send UnlockConnector .Conf"));
    emit host.chargePoint->proxy().sigResponseTimedOut(0, QStringLiteral("UnlockConnector"));
    QCoreApplication::processEvents();
    host.store.SetSocketOutletLockState(2);
    QCoreApplication::processEvents();
    EXPECT_EQ(host.log.dump().count(QStringLiteral("Send UnlockConnector .Conf")), answersBefore);
    expectNoFailures(host);
}

TEST(Management, GetDiagnosticsIsServedOnlyWhenAnUploadCanStart)
{
    Host host(QStringLiteral("accept-60-diagnostics"));
    // Not registered: refused without a file name.
    host.start(false);
    const QString get = QStringLiteral("GetDiagnostics");
    const QString request = QStringLiteral(R"({"location":"ftp://logs.example//in///box/","retries":2})");
    ASSERT_TRUE(host.services.outside.emitSignal(cptest::kNetwork, QStringLiteral("sigNewRouteAdded")));
    ASSERT_TRUE(host.waitState(NormalOp)) << qPrintable(host.log.dump());

    EXPECT_EQ(call(host, get, request), QStringLiteral(R"({"fileName":"diag_log_0123.json"})"));
    ASSERT_EQ(host.logs.requests.size(), 1);
    const auto* diagnostics = std::get_if<ocpp::GetDiagnostics_Req>(&host.logs.requests[0]);
    ASSERT_NE(diagnostics, nullptr);
    EXPECT_EQ(diagnostics->retries, ocpp::type::OptionalInt::of(2));
    EXPECT_EQ(host.logs.processed, 1);

    // Refusals: each answers without a file name, also after the earlier upload.
    struct Refusal
    {
        const char* location;
        bool running;
        bool starts;
        const char* line;
    };
    const Refusal refusals[] = {
        {"sftp://logs.example/in/", false, true, "[ChargePointImpl]: Requested scheme is not supported"},
        {"https://logs.example/in/", true, true,
         "[ChargePointImpl] Get Diagnostics while another upload is running. filename:diag_log_0123.json"},
        {"https://logs.example/in/", false, false,
         "[ChargePointImpl] Get Diagnostics is rejected as it can't be processed now, Try again later"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.line);
        host.logs.running = refusal.running;
        host.logs.startResult = refusal.starts;
        EXPECT_EQ(call(host, get, QStringLiteral(R"({"location":"%1"})").arg(QLatin1String(refusal.location))),
                  QStringLiteral("{}"));
        EXPECT_TRUE(host.log.contains(QLatin1String(refusal.line)));
    }
    EXPECT_EQ(host.logs.processed, 1);
    expectNoFailures(host);
}

TEST(Management, GetLogReadsItsLocationAsUserInput)
{
    Host host(QStringLiteral("accept-60-getlog"));
    registerAt(host);
    host.logs.nextFileName = QStringLiteral("security_log_4567.json");
    const QString get = QStringLiteral("GetLog");
    const auto request = [](const char* location) {
        return QStringLiteral(R"({"logType":"SecurityLog","requestId":7,"log":{"remoteLocation":"%1"}})")
            .arg(QLatin1String(location));
    };
    struct Case
    {
        const char* location;
        bool accepted;
    };
    const Case cases[] = {
        {"logs.example/in", true},       // http
        {"ftp.logs.example/in", true},   // ftp
        {"ftps://logs.example/in", true},
        {"/var/log/messages", false},    // a local file
        {"file:///etc/passwd", false},
        {"gopher://logs.example/", false},
    };
    int starts = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.location);
        const QString answer = call(host, get, request(c.location));
        if (c.accepted) {
            ++starts;
            EXPECT_EQ(answer, QStringLiteral(R"({"filename":"security_log_4567.json","status":"Accepted"})"));
        } else {
            // The refusal names the file of the last upload.
            EXPECT_EQ(answer, QStringLiteral(R"({"filename":"security_log_4567.json","status":"Rejected"})"));
        }
        EXPECT_EQ(host.logs.requests.size(), starts);
    }
    const auto* first = std::get_if<ocpp::GetLog_Req>(&host.logs.requests[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->requestId, ocpp::type::OptionalInt::of(7));
    EXPECT_EQ(first->log.remoteLocation, QStringLiteral("logs.example/in"));

    // While an upload runs: Rejected with the running upload's file, never AcceptedCanceled.
    host.logs.running = true;
    EXPECT_EQ(call(host, get, request("https://logs.example/in")),
              QStringLiteral(R"({"filename":"security_log_4567.json","status":"Rejected"})"));
    EXPECT_EQ(host.logs.processed, starts);
    expectNoFailures(host);
}

} // namespace mgmt
