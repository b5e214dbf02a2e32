// Both persistency clients against a persistency service in its own process: the fake, and
// the persistency daemon once it is built. Wire signatures are read back with busctl monitor.

#include "vaultclient/VaultClient.h"
#include "vaultclient/VaultClientDI.h"

#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"

#include "buspeers/BusMonitor.h"
#include "stationtest/LogCapture.h"
#include "buspeers/QtPrinters.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "station/runtime.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

namespace {

using PersClient::MetadataSurviveFlagType;
using PersClient::SurviveFlagCleared;
using PersClient::SurviveFlagSet;
using PersClient::SurviveFlagUnchanged;

// The monitor and the fake's control calls use this name too, and the log text expected after a
// restart spells it out.
const QString kPmng = QStringLiteral("de.tolvik.PMNG");
// Being a std::string, it makes the comparison with GetParam() one of text, not of pointers. The
// parameters below are its c_str(), so it must outlive the tests.
const std::string kFake = "platform/sim/fakepmng/FakePmng";

class VaultService : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        stationtest::station();
        program = stationtest::builtProgram(QString::fromLatin1(GetParam()));
        // The fake is always built with the tests; the daemon joins once it exists.
        if (!QFile::exists(program) && GetParam() != kFake)
            GTEST_SKIP() << "not built: " << GetParam();
        ASSERT_TRUE(startService());
        // Each object is built on the one before: connection, proxy, link, client. The service
        // already has its bus name by now.
        bus = std::make_unique<QDBusConnection>(station::connectPrivateBus(QStringLiteral("vault")));
        proxy = std::make_shared<PersistencyDbusInterface>(kPmng, QStringLiteral("/"), *bus);
        link = std::make_shared<cBusLink>(*proxy);
        client = std::make_unique<PersClient::VaultClient>(*link);
        ASSERT_TRUE(link->isServiceAvailable());
    }

    void TearDown() override
    {
        // The client goes before the link it was built on, and both go while the service still
        // runs.
        client.reset();
        link.reset();
        // gtest runs TearDown even when SetUp skipped the test, and then no runner was made.
        if (service)
            service->terminate();
    }

    // True only once the bus name is taken. The restart test calls it a second time while the
    // connection, link and client stay the same.
    bool startService()
    {
        service = std::make_unique<stationtest::DaemonRunner>(program);
        return service->start() && service->waitForBusName(kPmng);
    }

    // The process ending and the link hearing of it are separate events, so this waits for the
    // second. Callers check the resulting state themselves.
    void stopService()
    {
        service->terminate();
        stationtest::waitFor([&] { return !link->isServiceAvailable(); }, 5000);
    }

    QString program;
    std::unique_ptr<stationtest::DaemonRunner> service;
    std::unique_ptr<QDBusConnection> bus;
    std::shared_ptr<PersistencyDbusInterface> proxy;
    std::shared_ptr<cBusLink> link;
    std::unique_ptr<PersClient::VaultClient> client;
};

// The suffix comes from the index because gtest names may not hold the slashes of the paths. Any
// index but 0 is named Daemon.
INSTANTIATE_TEST_SUITE_P(Services, VaultService,
                         ::testing::Values(kFake.c_str(), "daemons/vaultkeeper/VaultKeeper"),
                         [](const auto& info) { return std::string(info.index == 0 ? "Fake" : "Daemon"); });

// Stores and reads one value of every type; a key never stored reads as the default.
template <typename T>
void roundTrip(PersClient::iVaultClient& c, const QString& key, const T& value, const T& fallback)
{
    // Starts as the value, not the fallback, so a failed read that leaves it untouched is caught:
    // with -42 and 7, it must become 7.
    T out = value;
    EXPECT_FALSE(c.read(key, out, fallback)) << key.toStdString();
    EXPECT_EQ(out, fallback) << key.toStdString();
    EXPECT_TRUE(c.storeValue(key, value, true, true, SurviveFlagUnchanged)) << key.toStdString();
    EXPECT_TRUE(c.read(key, out, fallback)) << key.toStdString();
    EXPECT_EQ(out, value) << key.toStdString();
}

// The first read in roundTrip expects a key never stored, so each type has its own key and each
// caller its own app name.
void roundTripAll(PersClient::iVaultClient& c)
{
    roundTrip(c, QStringLiteral("text"), QStringLiteral("{\"a\":\"ü\"}"), QStringLiteral("none"));
    // The length is given because the bytes start with a zero, where a plain C string would end.
    roundTrip(c, QStringLiteral("raw"), QByteArray("\x00\x01\xff", 3), QByteArray("d"));
    roundTrip(c, QStringLiteral("int"), -42, 7);
    roundTrip(c, QStringLiteral("uint"), 4000000000u, 7u);
    roundTrip(c, QStringLiteral("int64"), -(qint64(1) << 40), qint64(7));
    // 9223372036854775808, one more than the largest qint64.
    roundTrip(c, QStringLiteral("uint64"), quint64(1) << 63, quint64(7));
}

TEST_P(VaultService, EveryTypeRoundTrips)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("roundtrip")));
    EXPECT_NE(client->getAppDBHash(), 0u);
    EXPECT_TRUE(client->isConnected());
    roundTripAll(*client);
}

TEST_P(VaultService, SharedClientRoundTripsToo)
{
    PersClient::VaultClientDI di(link);
    ASSERT_TRUE(di.registerApp(QStringLiteral("roundtrip-di")));
    roundTripAll(di);
}

TEST_P(VaultService, UpdateFlagGuardsExistingKeys)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("update")));
    // The third argument tells whether an existing key may be overwritten. False still creates k
    // with 1, then refuses 2; true replaces 1 with 3.
    EXPECT_TRUE(client->storeValue(QStringLiteral("k"), 1, false, true, SurviveFlagUnchanged));
    EXPECT_FALSE(client->storeValue(QStringLiteral("k"), 2, false, true, SurviveFlagUnchanged));
    int value = 0;
    EXPECT_TRUE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(client->storeValue(QStringLiteral("k"), 3, true, true, SurviveFlagUnchanged));
    EXPECT_TRUE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, 3);

    EXPECT_TRUE(client->deleteRecord(QStringLiteral("k")));
    EXPECT_FALSE(client->deleteRecord(QStringLiteral("k")));
    // value still holds 3 from the last read, so -1 shows that a miss writes the default.
    EXPECT_FALSE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, -1);
}

// Without registerApp each call must report failure, and read must still fill in the default.
TEST_P(VaultService, UnregisteredClientFails)
{
    QString text;
    EXPECT_FALSE(client->read(QStringLiteral("k"), text, QStringLiteral("dflt")));
    EXPECT_EQ(text, QStringLiteral("dflt"));
    EXPECT_FALSE(client->storeValue(QStringLiteral("k"), QStringLiteral("v"), true, true, SurviveFlagUnchanged));
    EXPECT_FALSE(client->deleteRecord(QStringLiteral("k")));
}

TEST_P(VaultService, RegisteringAgainKeepsTheHash)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("twice")));
    const uint hash = client->getAppDBHash();
    PersClient::VaultClient other(*link);
    ASSERT_TRUE(other.registerApp(QStringLiteral("twice")));
    EXPECT_EQ(other.getAppDBHash(), hash);
    // The hash follows the app name: equal for two clients under one name, replaced when a client
    // registers under another.
    ASSERT_TRUE(other.registerApp(QStringLiteral("another")));
    EXPECT_NE(other.getAppDBHash(), hash);
    EXPECT_NE(other.getAppDBHash(), 0u);
}

TEST_P(VaultService, ServiceRestartNeedsRegisteringAgain)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("restart")));
    const uint hash = client->getAppDBHash();
    ASSERT_TRUE(client->storeValue(QStringLiteral("k"), 5, true, true, SurviveFlagUnchanged));

    stationtest::LogCapture log;
    stopService();
    EXPECT_FALSE(client->isConnected());
    // One limit covers all three calls. A call left waiting for a D-Bus reply would by default
    // take about 25 seconds to give up.
    QElapsedTimer timer;
    timer.start();
    int value = 0;
    EXPECT_FALSE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, -1);
    EXPECT_FALSE(client->storeValue(QStringLiteral("k"), 6, true, true, SurviveFlagUnchanged));
    EXPECT_FALSE(client->registerApp(QStringLiteral("restart")));
    EXPECT_LT(timer.elapsed(), 500) << "an absent service must fail at once";
    // A failed registration must leave the earlier hash in place.
    EXPECT_EQ(client->getAppDBHash(), hash);
    EXPECT_TRUE(log.contains(QStringLiteral("[VaultClient] Could not read int MSG from DB 3 \"The service de.tolvik.PMNG is not known or not available\"")))
        << log.lines().join('\n').toStdString();

    ASSERT_TRUE(startService());
    ASSERT_TRUE(stationtest::waitFor([&] { return client->isConnected(); }, 5000));
    ASSERT_TRUE(client->registerApp(QStringLiteral("restart")));
    EXPECT_EQ(client->getAppDBHash(), hash);
    // Overwriting is allowed here, so the test holds whether or not the 5 from before the restart
    // is still stored.
    EXPECT_TRUE(client->storeValue(QStringLiteral("k"), 6, true, true, SurviveFlagUnchanged));
    EXPECT_TRUE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, 6);
}

TEST_P(VaultService, SurvivingKeysOutliveTheOwnReset)
{
    // Three cases for one reset: kept has the flag, plain was never given it, and dropped gets it
    // and loses it again.
    ASSERT_TRUE(client->registerApp(QStringLiteral("survive")));
    ASSERT_TRUE(client->storeValue(QStringLiteral("kept"), 1, true, true, SurviveFlagSet));
    ASSERT_TRUE(client->storeValue(QStringLiteral("plain"), 2, true, true, SurviveFlagUnchanged));
    ASSERT_TRUE(client->storeValue(QStringLiteral("dropped"), 3, true, true, SurviveFlagSet));
    // The value stays 3, so only the flag differs from the store before. The last read below
    // expects this flag, 7, to end the key's survival.
    ASSERT_TRUE(client->storeValue(QStringLiteral("dropped"), 3, true, true, static_cast<MetadataSurviveFlagType>(7)));
    ASSERT_TRUE(client->factoryReset(false));
    int value = 0;
    EXPECT_TRUE(client->read(QStringLiteral("kept"), value, -1));
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(client->read(QStringLiteral("plain"), value, -1));
    EXPECT_FALSE(client->read(QStringLiteral("dropped"), value, -1));
}

TEST_P(VaultService, WireSignaturesSeenByTheMonitor)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("wire")));
    PersClient::VaultClientDI di(link);
    ASSERT_TRUE(di.registerApp(QStringLiteral("wire")));
    // Started after both registrations, so their calls are not in the list expected below.
    buspeers::BusMonitor monitor(kPmng);
    ASSERT_TRUE(monitor.start());

    const QString k = QStringLiteral("k");
    client->storeValue(k, QStringLiteral("v"), true, true, SurviveFlagUnchanged);
    client->storeValue(k, QStringLiteral("v"), true, true, SurviveFlagSet);
    client->storeValue(k, QStringLiteral("v"), true, true, SurviveFlagCleared);
    client->storeValue(k, QByteArray(), true, true, SurviveFlagUnchanged);
    client->storeValue(k, 1, true, true, SurviveFlagUnchanged);
    client->storeValue(k, 1u, true, true, SurviveFlagSet);
    client->storeValue(k, qint64(1), true, true, SurviveFlagUnchanged);
    client->storeValue(k, quint64(1), true, true, SurviveFlagUnchanged);
    quint64 big = 0;
    client->read(k, big, quint64(0));
    // The shared client commits after every store, also after a refused one.
    di.storeValue(k, 9, false, false, SurviveFlagUnchanged);

    // Each store sends u, the key as s, the value's type and two booleans; a third boolean goes
    // out only when the survive flag is Set or Cleared. So 1u with SurviveFlagSet gives u, s, u,
    // bbb: usubbb.
    const QVector<QPair<QString, QString>> expected = {
        {"writeMsgToDB", "ussbb"},   {"writeMsgToDB", "ussbbb"},  {"writeMsgToDB", "ussbbb"},
        {"writeRawToDB", "usaybb"},  {"writeIntToDB", "usibb"},   {"writeUIntToDB", "usubbb"},
        {"writeInt64ToDB", "usxbb"}, {"writeUInt64ToDB", "ustbb"}, {"readUInt64FromDB", "us"},
        {"writeIntToDB", "usibb"},   {"commitDB", "u"},
    };
    const auto seen = monitor.calls(expected.size());
    // Fatal, because the loop indexes both lists by the same i.
    ASSERT_EQ(seen.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].member, expected[i].first) << i;
        EXPECT_EQ(seen[i].signature, expected[i].second) << i;
    }
}

// Codes the fake gives only when told to, through its control object.
class FakeCodes : public VaultService
{
protected:
    // An ASSERT in a helper leaves only the helper, so after a refused command the test is marked
    // failed but goes on.
    void control(const char* member, const QVariant& argument)
    {
        QDBusMessage m = QDBusMessage::createMethodCall(kPmng, QStringLiteral("/sim"), QStringLiteral("de.tolvik.PMNG.Sim"),
                                                        QString::fromLatin1(member));
        m.setArguments({argument});
        ASSERT_EQ(bus->call(m).type(), QDBusMessage::ReplyMessage);
    }
};

// A derived fixture does not inherit the instantiation of its base, so these tests run against the
// fake alone.
INSTANTIATE_TEST_SUITE_P(Fake, FakeCodes, ::testing::Values(kFake.c_str()));

TEST_P(FakeCodes, RareResultsAreFailures)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("codes")));
    ASSERT_TRUE(client->storeValue(QStringLiteral("k"), 1, true, true, SurviveFlagUnchanged));
    stationtest::LogCapture log;

    control("failNext", -97);
    // The refused 2 must not replace the stored value: the read after the second registration
    // still finds 1.
    EXPECT_FALSE(client->storeValue(QStringLiteral("k"), 2, true, true, SurviveFlagUnchanged));
    EXPECT_TRUE(log.lines(QtWarningMsg).contains(QStringLiteral("Could not store int  \"k\"  in Persistency")));

    // With its database closed the app's read fails; registering again makes the stored 1
    // readable.
    control("closeDatabase", client->getAppDBHash());
    int value = 0;
    EXPECT_FALSE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_TRUE(log.lines(QtInfoMsg).contains(QStringLiteral("read readIntFromDB: failed on key \"k\" with DBErrorCode -94")));
    ASSERT_TRUE(client->registerApp(QStringLiteral("codes")));
    EXPECT_TRUE(client->read(QStringLiteral("k"), value, -1));
    EXPECT_EQ(value, 1);

    // One app is registered already, so a limit of 1 refuses a second name, and the client keeps
    // the hash it had.
    control("setHashLimit", 1);
    const uint hash = client->getAppDBHash();
    EXPECT_FALSE(client->registerApp(QStringLiteral("one too many")));
    EXPECT_EQ(client->getAppDBHash(), hash);
}

// The daemon changes demo mode only while it can ask the update controller, so this runs
// against the fake.
TEST_P(FakeCodes, DemoModeSkipsWritesAndRefusesResets)
{
    ASSERT_TRUE(client->registerApp(QStringLiteral("demo")));
    QVariant on(true);
    ASSERT_EQ(link->setProperty("demoModeEnable", on).message(), QStringLiteral("Success"));
    // In demo mode a store reports success though nothing is kept; the read just below falls back
    // to the default.
    EXPECT_TRUE(client->storeValue(QStringLiteral("k"), QStringLiteral("v"), true, true, SurviveFlagUnchanged));
    QString value;
    EXPECT_FALSE(client->read(QStringLiteral("k"), value, QStringLiteral("none")));
    EXPECT_EQ(value, QStringLiteral("none"));
    EXPECT_FALSE(client->factoryReset(false));

    QVariant off(false);
    ASSERT_FALSE(link->setProperty("demoModeEnable", off).isValid());
    QVariant now;
    ASSERT_FALSE(link->getProperty("demoModeEnable", now).isValid());
    EXPECT_EQ(now, QVariant(false));
    EXPECT_TRUE(client->storeValue(QStringLiteral("k"), QStringLiteral("v"), true, true, SurviveFlagUnchanged));
    EXPECT_TRUE(client->read(QStringLiteral("k"), value, QStringLiteral("none")));
    EXPECT_EQ(value, QStringLiteral("v"));
}

} // namespace
