// The three small readers through the real store: the connection manager's SIM identity into
// the real persistency daemon (stand-in), the authorization daemon's calibration-law switch
// (peer fake and the real daemon) and the provider backend's lifetime energy (peer fake and
// the real daemon).

#include "ServicesFixture.h"

#include "readers/CDBPermiraSync.h"
#include "readers/CDBSaltmarshSync.h"
#include "readers/CDBZURovuSync.h"

#include "clients/auth/CPermiraBusLink.h"
#include "stationtest/DbusMonitor.h"

#include <QDir>

#include <atomic>
#include <csignal>

using namespace olvtest;

namespace {

const QString kModem = QStringLiteral("de.Velmora.ZURovu.ModemNetStatus");

// Starts with the connection manager absent and both identity fields set to "none", so a value
// found later can only have been written by the reader during the test. The base set-up runs last
// and therefore meets this state.
class ModemReader : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(outside(), kConnectionManager, false));
        for (const char* key : {"simIMSI", "simICCID"})
            persistency().client->storeValue(QString::fromLatin1(key), QStringLiteral("none"), true, true,
                                             PersClient::SurviveFlagUnchanged);
        // The properties are in place before the service name appears, so the reader can find them
        // as soon as it asks.
        ASSERT_TRUE(outside().storeProperty(kModem, QStringLiteral("modem_iccid"), QStringLiteral("8949000000000000001")));
        ASSERT_TRUE(outside().storeProperty(kModem, QStringLiteral("modem_sim_imsi"), QStringLiteral("262010000000001")));
        StoreFixture::SetUp();
    }
};

TEST_F(ModemReader, StoresTheSimWhenTheModemReportsItChangedAndAfterARestartToo)
{
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("void CDBZURovuSync::Init() initializing...")); }));
    // Without this wait the name could be registered before the reader watches for it, and the
    // registration would go unnoticed.
    settle(store->modemReader()); // its watcher is armed
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBZURovuSync] Dbus is available ")));
    // Started only now, so the calls and writes counted below all come after the reader has
    // settled.
    stationtest::DbusMonitor monitor;
    ASSERT_TRUE(monitor.start());
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, true));
    ASSERT_TRUE(waitFor([&] {
        return log.contains(QStringLiteral("void CDBZURovuSync::onZURovuServiceStarted() onZURovuAvailable"));
    })) << qPrintable(log.dump());
    // Nothing is read before the modem says it is ready.
    EXPECT_TRUE(propertyCalls(monitor, "Get", "modem_iccid").isEmpty());
    EXPECT_EQ(stored(QStringLiteral("simIMSI")), QStringLiteral("none"));

    // This signal, and not the registration, makes the reader fetch the identity.
    ASSERT_TRUE(outside().emitSignal(kModem, QStringLiteral("modem_initialized")));
    // The wait is on simICCID because it is written second; once it is there, simIMSI can be
    // checked without waiting. The two writes captured below confirm that order.
    ASSERT_TRUE(waitFor([&] { return stored(QStringLiteral("simICCID")) == QLatin1String("8949000000000000001"); }));
    EXPECT_EQ(stored(QStringLiteral("simIMSI")), QStringLiteral("262010000000001"));
    const QStringList writes = monitor.arguments(QStringLiteral("writeMsgToDB"));
    ASSERT_EQ(writes.size(), 2) << qPrintable(monitor.text());
    EXPECT_TRUE(writes.at(0).contains(QStringLiteral("\"simIMSI\""))) << qPrintable(writes.at(0));
    EXPECT_TRUE(writes.at(1).contains(QStringLiteral("\"simICCID\""))) << qPrintable(writes.at(1));

    // The same SIM again: read, but nothing logged and nothing written.
    ASSERT_TRUE(outside().emitSignal(kModem, QStringLiteral("modem_initialized")));
    // Waiting for the second read shows that the repeated signal was handled. Without it, the
    // checks for no further log line and no further write could pass simply by running too early.
    ASSERT_TRUE(waitFor([&] { return propertyCalls(monitor, "Get", "modem_sim_imsi").size() == 2; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(log.count(QStringLiteral("ICCID and IMSI are read from ZURovu successfully")), 1);
    EXPECT_EQ(monitor.arguments(QStringLiteral("writeMsgToDB")).size(), 2);

    // A restart of the connection manager, then a new SIM: the proxy is made again and the
    // new identity stored.
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, false));
    // Changed while the name is gone, so the new ICCID can reach the store only through a fresh
    // read after the restart. The IMSI stays the same: one differing field is enough for the
    // reader to store again.
    ASSERT_TRUE(outside().storeProperty(kModem, QStringLiteral("modem_iccid"), QStringLiteral("8949000000000000002")));
    ASSERT_TRUE(setRegistered(outside(), kConnectionManager, true));
    ASSERT_TRUE(waitFor([&] {
        return log.count(QStringLiteral("void CDBZURovuSync::onZURovuServiceStarted() onZURovuAvailable")) == 2;
    }));
    EXPECT_FALSE(log.contains(QStringLiteral("interface is not valid")));
    ASSERT_TRUE(outside().emitSignal(kModem, QStringLiteral("modem_initialized")));
    ASSERT_TRUE(waitFor([&] { return stored(QStringLiteral("simICCID")) == QLatin1String("8949000000000000002"); }));
    // Three signals were sent but only two brought a changed identity, hence two log lines.
    EXPECT_EQ(log.count(QStringLiteral("ICCID and IMSI are read from ZURovu successfully")), 2);
}

// The authorization service begins absent, with its switch already on, so the first value the
// reader reports after a registration is true.
class PermiraReader : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(fakes(), kPermira, false));
        ASSERT_TRUE(fakes().storeProperty(kPermira, QStringLiteral("isCalibrationLawConfigEnabled"), true));
        StoreFixture::SetUp();
        // The reader exists only after the base set-up. The direct connection then runs the lambda
        // while the signal is being emitted; a queued one would look at the store later and prove
        // nothing about the order.
        reader = store->permiraReader();
        // What the store held when the configuration was told, in the reader's thread.
        QObject::connect(reader, &CDBPermiraSync::sigEichrechtEnabled, reader,
                         [this](bool) { storeAtSignal.append(store->IsEichrechtEnabled()); }, Qt::DirectConnection);
    }

    CDBPermiraSync* reader = nullptr;
    // Gets one entry per signal. An entry equal to the signal's own value means that the store had
    // been updated before the signal went out.
    QList<bool> storeAtSignal; // written in the reader's thread, read after waits
};

TEST_F(PermiraReader, AbsentAtStartThenReadOnRegistrationAndFollowed)
{
    // Made before the threads start, so that no early signal is missed and the counts below are
    // exact.
    Recorder<bool> told(reader, &CDBPermiraSync::sigEichrechtEnabled);
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBPermiraSync] dbus is not registered")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("[CDBPermiraSync] Starting charge authorization processing")));
    EXPECT_FALSE(reader->isConnected());

    ASSERT_TRUE(setRegistered(fakes(), kPermira, true));
    ASSERT_TRUE(waitFor([&] { return told.count() == 1; })) << qPrintable(log.dump());
    EXPECT_TRUE(told.at(0).at(0).toBool());
    EXPECT_TRUE(store->IsEichrechtEnabled());
    EXPECT_TRUE(reader->isConnected());
    // Waited for, unlike the store's value above, because the configuration takes over the switch
    // some time after the signal.
    EXPECT_TRUE(waitFor([&] { return configuration->GetEichrechtEnabled(); }));

    // Only the signal carries false; the property of the fake remains true. That is why the
    // registration further down makes the reader report true again: it reads the property anew
    // instead of keeping the last signalled value.
    ASSERT_TRUE(fakes().emitSignal(kPermira, QStringLiteral("sigCalibrationLawConfigChanged"), {false}));
    ASSERT_TRUE(waitFor([&] { return told.count() == 2; }));
    EXPECT_FALSE(store->IsEichrechtEnabled());
    EXPECT_TRUE(waitFor([&] { return !configuration->GetEichrechtEnabled(); }));
    EXPECT_EQ(storeAtSignal, (QList<bool>{true, false})); // the store first, then the configuration

    ASSERT_TRUE(setRegistered(fakes(), kPermira, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBPermiraSync] Service was stopped during runtime")); }));
    // Losing the service clears the connection state but not the switch, which keeps its last
    // value until the service is back.
    EXPECT_FALSE(reader->isConnected());
    EXPECT_FALSE(store->IsEichrechtEnabled()); // kept
    ASSERT_TRUE(setRegistered(fakes(), kPermira, true));
    ASSERT_TRUE(waitFor([&] { return told.count() == 3; }));
    EXPECT_TRUE(store->IsEichrechtEnabled());
}

// The real charge authorization daemon with its setting in the persistency service.
TEST_F(PermiraReader, FollowsTheRealAuthorizationDaemon)
{
    PersistencyDbusInterface proxy(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), persistency().bus);
    cBusLink link(proxy);
    PersClient::VaultClient vault(link);
    // The setting is stored under the daemon's own application name, and before the daemon starts,
    // so that it finds the value when it loads its settings.
    ASSERT_TRUE(vault.registerApp(QStringLiteral("permira")));
    ASSERT_TRUE(vault.storeValue(QStringLiteral("calibrationLawConfigEnabled"), 1, true, true, PersClient::SurviveFlagUnchanged));
    // The authorization daemon publishes itself once the system controller told it about OCPP.
    ASSERT_TRUE(setRegistered(outside(), kSystemController, true));
    stationtest::DaemonRunner permira(stationtest::builtProgram(QStringLiteral("daemons/permira/permira")));
    ASSERT_TRUE(permira.start());
    ASSERT_TRUE(permira.waitForBusName(kPermira, 10000)) << qPrintable(permira.output());
    CPermiraBusLink daemon(kPermira, QStringLiteral("/"), persistency().bus);
    // Having the bus name does not yet mean that the settings are loaded, so the reader is started
    // only after the daemon itself answers true.
    ASSERT_TRUE(waitFor([&] { return daemon.isCalibrationLawConfigEnabled(); }, 10000)); // its settings are read

    Recorder<bool> told(reader, &CDBPermiraSync::sigEichrechtEnabled);
    store->StartSyncThreads();
    // The service is already on the bus here, so the reader has to pick up the value at its start,
    // without a registration to trigger it.
    ASSERT_TRUE(waitFor([&] { return store->IsEichrechtEnabled(); })) << qPrintable(permira.output());
    QDBusPendingReply<bool> disabled = daemon.methDisableCalibrationLawConfig();
    disabled.waitForFinished();
    ASSERT_TRUE(disabled.isValid() && disabled.value());
    // The number of reports before the switch-off is not fixed, so the test asks for at least two
    // and looks at the last one.
    ASSERT_TRUE(waitFor([&] { return told.count() >= 2 && !told.at(told.count() - 1).at(0).toBool(); }));
    EXPECT_FALSE(store->IsEichrechtEnabled());
    EXPECT_TRUE(waitFor([&] { return !configuration->GetEichrechtEnabled(); }));
    // A killed process cannot sign off; the bus drops its name, and the reader must notice the
    // loss from that alone.
    permira.terminate(SIGKILL, 5000);
    EXPECT_TRUE(waitFor([&] { return !reader->isConnected(); }));
    ASSERT_TRUE(setRegistered(outside(), kSystemController, false));
}

class SaltmarshReader : public StoreFixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(setRegistered(fakes(), kSaltmarsh, false));
        // Runs before the base set-up, so reads() also counts a call made while the store is
        // starting.
        ASSERT_TRUE(monitor.start());
        StoreFixture::SetUp();
        reader = store->saltmarshReader();
    }
    // The store's question from the test's thread, as the charge point core asks it.
    double energy()
    {
        store->UpdateCumulativeEnergy();
        return store->GetCumulativeEnergy();
    }
    // Counts what the monitor has seen so far. It can lag behind the call that caused a read, so a
    // new read is waited for and compared with an earlier count.
    int reads() { return propertyCalls(monitor, "Get", "cumulativeChargingDetails").size(); }

    stationtest::DbusMonitor monitor;

    CDBSaltmarshSync* reader = nullptr;
};

// Needs neither store nor bus, as the parser is a static function. Only a JSON object with a
// numeric totalEnergy gives a value; a missing key, the number as a string, an array, empty text
// and text that is not JSON all give 0.
TEST(SaltmarshRules, TotalEnergyOfTheLifetimeStatistics)
{
    const std::pair<const char*, double> cases[] = {
        {R"({"totalEnergy": 1234.5, "totalChargingTime": 3600})", 1234.5},
        {R"({"totalEnergy": 0})", 0.0},
        {R"({"totalChargingTime": 3600})", 0.0},
        {R"({"totalEnergy": "1234.5"})", 0.0},
        {R"([1234.5])", 0.0},
        {"", 0.0},
        {"no json", 0.0},
    };
    for (const auto& [text, energy] : cases)
        EXPECT_EQ(CDBSaltmarshSync::TotalEnergyOf(QString::fromLatin1(text)), energy) << text;
}

TEST_F(SaltmarshReader, AnswersTheLifetimeEnergyOnlyWithAProxy)
{
    ASSERT_TRUE(fakes().storeProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"),
                                      QStringLiteral(R"({"totalEnergy": 1234.5, "totalChargingTime": 3600})")));
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBSaltmarshSync] Starting Saltmarsh Processing")); }));
    settle(reader);
    // Never seen: 0 without a bus call.
    EXPECT_EQ(energy(), 0.0);

    ASSERT_TRUE(setRegistered(fakes(), kSaltmarsh, true));
    // Asked repeatedly, because the proxy is made some time after the registration and the answer
    // is 0 until then.
    ASSERT_TRUE(waitFor([&] { return energy() == 1234.5; })) << qPrintable(log.dump());
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBSaltmarshSync] Got service started from Saltmarsh but interface is not valid")));
    ASSERT_TRUE(waitFor([&] { return reads() >= 1; }));
    const int before = reads();
    // An empty property must give 0 and not the 1234.5 of the previous question.
    ASSERT_TRUE(fakes().storeProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"), QString()));
    EXPECT_EQ(energy(), 0.0);
    EXPECT_TRUE(waitFor([&] { return reads() == before + 1; })); // one read per question, none of its own

    ASSERT_TRUE(setRegistered(fakes(), kSaltmarsh, false));
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime")); }));
    // The property holds 99 while the name is gone. An answer of 0 with an unchanged read count
    // shows that the reader does not ask without a proxy; after the registration below the same
    // property yields 99.
    ASSERT_TRUE(fakes().storeProperty(kSaltmarsh, QStringLiteral("cumulativeChargingDetails"),
                                      QStringLiteral(R"({"totalEnergy": 99})")));
    EXPECT_EQ(energy(), 0.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(reads(), before + 1);
    ASSERT_TRUE(setRegistered(fakes(), kSaltmarsh, true));
    EXPECT_TRUE(waitFor([&] { return energy() == 99.0; }));
}

// The real provider-backend daemon, in the test's own network namespace (its client service
// takes a fixed port); its statistics start at zero.
TEST_F(SaltmarshReader, AsksTheRealProviderBackendOnTheWire)
{
    // Both conditions are set up before the daemon is launched, and its bus name is then waited
    // for before the store's threads start. The reader thus takes the path for a service that is
    // already present.
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, true));
    ASSERT_TRUE(fakes().storeProperty(kICan, QStringLiteral("propIcanIsInitialized"), true));
    stationtest::DaemonRunner backend(stationtest::builtProgram(QStringLiteral("daemons/saltmarsh/Saltmarsh")));
    ASSERT_TRUE(backend.start());
    ASSERT_TRUE(backend.waitForBusName(kSaltmarsh, 15000)) << qPrintable(backend.output());
    stationtest::LogCapture log;
    store->StartSyncThreads();
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBSaltmarshSync] Dbus is available - start reading immediately")); }));
    // The proxy follows the line: ask until a question goes over the bus.
    ASSERT_TRUE(waitFor([&] { return energy() == 0.0 && reads() >= 1; })) << qPrintable(monitor.text());
    EXPECT_FALSE(log.contains(QStringLiteral("[CDBSaltmarshSync] Got service started from Saltmarsh but interface is not valid")));
    backend.terminate(SIGKILL, 5000);
    ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("[CDBSaltmarshSync] Saltmarsh Service was stopped during runtime")); }));
    // Takes back the registration made at the start of this test.
    ASSERT_TRUE(setRegistered(fakes(), kCoprocessor, false));
}

} // namespace
