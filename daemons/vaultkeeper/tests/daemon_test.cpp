// VaultKeeper as a process on a private bus: the interface from outside (busctl and a Qt
// client), its flags, restarts, bad input, the update-controller gate of demo mode and the
// start-up recovery of an interrupted factory reset.

#include "DaemonFixture.h"
#include "RegistryFixture.h"
#include "StoreTestSupport.h"

#include "buspeers/ScriptedPeer.h"
#include "DltReader.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "stationtest/DaemonRunner.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <csignal>

using namespace vktest;

namespace vktest {

// One value family: its method names and a value of its D-Bus type, written then changed.
struct FamilyCase
{
    const char* name;
    QVariant first;
    QVariant second;
};

void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace vktest

namespace {

const QString kController = QStringLiteral("de.Velmora.systemController");
const QString kControllerInterface = QStringLiteral("de.Velmora.sysCtrl.UpdateController");

// Collects demoModeChanged from the bus.
class DemoSignals : public QObject
{
    Q_OBJECT
public:
    QList<bool> seen;
public Q_SLOTS:
    void onChanged(bool status) { seen.append(status); }
};

QString methodsOf(const QString& introspection)
{
    QStringList names;
    const QRegularExpression method(QStringLiteral("<method name=\"([A-Za-z0-9]+)\""));
    auto it = method.globalMatch(introspection);
    while (it.hasNext())
        names.append(it.next().captured(1));
    return names.join(QLatin1Char(' '));
}

} // namespace

class VaultKeeperDaemon : public DaemonTest
{
};

TEST_F(VaultKeeperDaemon, BusctlReachesBothWriterForms)
{
    ASSERT_TRUE(startDaemon());
    const QString reg = busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "registerToDB", "s", "demo"});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^iu 1 (\\d+)$")).match(reg);
    ASSERT_TRUE(m.hasMatch()) << reg.toStdString();
    const QString hash = m.captured(1);

    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "writeIntToDB", "usibbb", hash, "k", "7",
                      "true", "false", "true"}),
              QStringLiteral("i 1"));
    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "readIntFromDB", "us", hash, "k"}),
              QStringLiteral("ii 1 7"));
    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "writeIntToDB", "usibb", hash, "k", "8",
                      "true", "true"}),
              QStringLiteral("i 1"));
    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "readIntFromDB", "us", hash, "k"}),
              QStringLiteral("ii 1 8"));
    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "readIntFromDB", "us", hash, "never"}),
              QStringLiteral("ii -100 0"));
    // The same name again gives the same hash.
    EXPECT_EQ(busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "registerToDB", "s", "demo"}), reg);
}

TEST_F(VaultKeeperDaemon, IntrospectionListsBothOverloadsAndByteArrays)
{
    ASSERT_TRUE(startDaemon());
    const QDBusMessage introspect = bus().call(
        QDBusMessage::createMethodCall(kService, QStringLiteral("/"), QStringLiteral("org.freedesktop.DBus.Introspectable"),
                                       QStringLiteral("Introspect")));
    ASSERT_EQ(introspect.arguments().size(), 1);
    const QString xml = introspect.arguments().first().toString();
    const QString methods = methodsOf(xml);
    for (const char* family : {"Msg", "Raw", "Int", "UInt", "Int64", "UInt64"}) {
        const QString writer = QStringLiteral("write%1ToDB").arg(QLatin1String(family));
        EXPECT_EQ(methods.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(writer))), 2) << writer.toStdString();
        EXPECT_TRUE(methods.contains(QStringLiteral("read%1FromDB").arg(QLatin1String(family))));
    }
    for (const char* name : {"registerToDB", "commitDB", "deleteDB", "deleteKeyDB", "factoryReset", "dumpContents",
                             "fillContents", "encryptContents"})
        EXPECT_TRUE(methods.contains(QLatin1String(name))) << name;
    EXPECT_EQ(xml.count(QStringLiteral("type=\"ay\"")), 3);
    EXPECT_FALSE(xml.contains(QStringLiteral("a(y)")));
    EXPECT_FALSE(xml.contains(QStringLiteral("DbError")));
    EXPECT_TRUE(xml.contains(QStringLiteral("demoModeChanged")));
}

class VaultKeeperFamilies : public DaemonTest, public ::testing::WithParamInterface<FamilyCase>
{
};

// Five- and six-argument writes of every family reach the store and read back with the
// family's D-Bus type.
TEST_P(VaultKeeperFamilies, WriteUpdateAndReadBack)
{
    const FamilyCase& c = GetParam();
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("families"));
    ASSERT_NE(hash, 0u);
    const QString writer = QStringLiteral("write%1ToDB").arg(QLatin1String(c.name));
    const QString reader = QStringLiteral("read%1FromDB").arg(QLatin1String(c.name));

    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.first, false, true}), 1);
    QDBusMessage reply = call(reader, {hash, QStringLiteral("v")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(0).toInt(), 1);
    EXPECT_EQ(reply.arguments().at(1), c.first);
    EXPECT_EQ(reply.signature(),
              QStringLiteral("i") + QLatin1String(QDBusMetaType::typeToSignature(c.first.userType())));

    // Create-only on an existing key is refused; with the update flag it replaces.
    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.second, false, true}), -98);
    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.second, true, true, true}), 1);
    reply = call(reader, {hash, QStringLiteral("v")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1), c.second);

    EXPECT_EQ(callCode(reader, {hash, QStringLiteral("absent")}), -100);
}

INSTANTIATE_TEST_SUITE_P(
    AllFamilies, VaultKeeperFamilies,
    ::testing::Values(FamilyCase{"Msg", QStringLiteral("text"), QStringLiteral("other \u00e4 text")},
                      FamilyCase{"Raw", QByteArray("\x00\x01\xff", 3), QByteArray()},
                      FamilyCase{"Int", -7, INT32_MAX},
                      FamilyCase{"UInt", 7u, UINT32_MAX},
                      FamilyCase{"Int64", qlonglong(-1099511627776), qlonglong(INT64_MIN)},
                      FamilyCase{"UInt64", qulonglong(1) << 63, qulonglong(UINT64_MAX)}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

class VaultKeeperRestart : public DaemonTest, public ::testing::WithParamInterface<int>
{
};

// A write without commit is visible at once, lost with the process; committed data stays.
TEST_P(VaultKeeperRestart, UncommittedWriteIsLostCommittedStays)
{
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("restart"));
    ASSERT_NE(hash, 0u);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("k"), 1, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("k"), 2, true, false}), 1);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("pending"), QStringLiteral("x"), false, false}), 1);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 2);

    const int status = stopDaemon(GetParam());
    if (GetParam() == SIGTERM) {
        EXPECT_EQ(status, 1);
    }
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(registerApp(QStringLiteral("restart")), hash);
    reply = call("readIntFromDB", {hash, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 1);
    EXPECT_EQ(callCode("readMsgFromDB", {hash, QStringLiteral("pending")}), -100);
}

INSTANTIATE_TEST_SUITE_P(Stops, VaultKeeperRestart, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGTERM ? "Terminated" : "Killed");
                         });

// Pending changes become durable with commitDB, with a six-argument write (its survive step
// commits first), and with deleteKeyDB.
TEST_F(VaultKeeperDaemon, CommitsThatMakePendingWritesDurable)
{
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("commits"));
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("a"), 1, false, false}), 1);
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("b"), 2, false, false}), 1);
    // The survive step commits "b"; "c" itself stays pending.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("c"), 3, false, false, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("d"), 4, false, false}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("gone"), 5, false, true}), 1);
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("gone")}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("e"), 6, false, false}), 1);
    ASSERT_TRUE(restartDaemon(SIGKILL));
    for (const auto& expected : {std::make_pair("a", 1), std::make_pair("b", 2), std::make_pair("c", 3),
                                 std::make_pair("d", 4), std::make_pair("gone", -100), std::make_pair("e", -100)}) {
        const QDBusMessage reply = call("readIntFromDB", {hash, QString::fromLatin1(expected.first)});
        ASSERT_EQ(reply.arguments().size(), 2);
        if (expected.second == -100)
            EXPECT_EQ(reply.arguments().at(0).toInt(), -100) << expected.first;
        else
            EXPECT_EQ(reply.arguments().at(1).toInt(), expected.second) << expected.first;
    }
}

TEST_F(VaultKeeperDaemon, BadInputGetsClearAnswersAndSparesOtherApplications)
{
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("good"));
    ASSERT_NE(hash, 0u);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("kept"), QStringLiteral("v"), false, false}), 1);

    const quint32 unknown = hash ^ 0x5a5a5a5au;
    EXPECT_EQ(callCode("readIntFromDB", {unknown, QStringLiteral("k")}), -91);
    EXPECT_EQ(callCode("writeIntToDB", {unknown, QStringLiteral("k"), 1, true, true}), -91);
    EXPECT_EQ(callCode("writeIntToDB", {unknown, QStringLiteral("k"), 1, true, true, true}), -91);
    EXPECT_EQ(callCode("commitDB", {unknown}), -91);
    EXPECT_EQ(callCode("deleteKeyDB", {unknown, QStringLiteral("k")}), -91);
    EXPECT_EQ(callCode("deleteDB", {hash}), -97);
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("missing")}), -100);

    // Keys LMDB cannot hold.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QString(), 1, true, true}), -92);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QString(600, QLatin1Char('k'))}), -92);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QString(600, QLatin1Char('k')), QStringLiteral("v"), true, true}), -92);

    // A wrong signature is refused by the bus layer.
    const QDBusMessage wrong = call("writeIntToDB", {hash, QStringLiteral("k"), QStringLiteral("seven"), true, true});
    EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    // The pending write of before survived all of it and the daemon still serves.
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
    const QDBusMessage reply = call("readMsgFromDB", {hash, QStringLiteral("kept")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toString(), QStringLiteral("v"));
    EXPECT_NE(registerApp(QStringLiteral("other")), 0u);
}

TEST_F(VaultKeeperDaemon, PropertiesAnswerAsSpecified)
{
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(readProperty(QStringLiteral("encryptedContents")), QVariant(QString()));
    EXPECT_EQ(writeProperty(QStringLiteral("defaultConfig"), QStringLiteral("{\"a\":1}")).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(readProperty(QStringLiteral("defaultConfig")), QVariant(QString()));
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
    // Without the update controller on the bus, demo mode cannot be switched.
    writeProperty(QStringLiteral("demoModeEnable"), true);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
}

TEST_F(VaultKeeperDaemon, MissingPersistenceDirectoryEndsWith160WithoutTheName)
{
    ASSERT_TRUE(QDir(persistence()).removeRecursively());
    daemon.reset(new stationtest::DaemonRunner(stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper"))));
    ASSERT_TRUE(daemon->start());
    EXPECT_EQ(daemon->waitForExit(10000), 160);
    EXPECT_FALSE(stationtest::busNameOwned(kService));
}

TEST_F(VaultKeeperDaemon, SecondInstanceIdlesWithoutTouchingTheDatabases)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("first"));
    // The first instance holds an open write transaction on this database.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("k"), 1, false, false}), 1);

    stationtest::DaemonRunner second(stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/VaultKeeper")));
    ASSERT_TRUE(second.start());
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[VaultKeeper] interface already registered]"), 10000));
    EXPECT_TRUE(second.isRunning());
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("k")}), 1);
    EXPECT_EQ(second.terminate(SIGTERM, 5000), 1);
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
}

// The update controller of the stand-in gates demo mode; in demo mode writers answer 1
// without storing, reads and deletes go on.
TEST_F(VaultKeeperDaemon, DemoModeFollowsTheUpdateController)
{
    buspeers::ScriptedPeer controller(kController);
    controller.setProperty(QStringLiteral("isUpdateOngoing"), true);
    controller.setProperty(QStringLiteral("updateState"), 3);
    ASSERT_TRUE(controller.start());
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("demo"));
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("before"), 1, false, true}), 1);
    // Both properties read: the reader is initialised with an update running.
    ASSERT_TRUE(controller.waitForCall(QStringLiteral("Get"), 5000, 2));

    DemoSignals demo;
    ASSERT_TRUE(bus().connect(kService, QStringLiteral("/"), kService, QStringLiteral("demoModeChanged"), &demo,
                              SLOT(onChanged(bool))));
    writeProperty(QStringLiteral("demoModeEnable"), true);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));

    controller.setProperty(QStringLiteral("isUpdateOngoing"), false);
    ASSERT_TRUE(controller.emitSignal(QStringLiteral("/UpdateController"), kControllerInterface,
                                      QStringLiteral("isUpdateOngoingChanged"), {false}));
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            writeProperty(QStringLiteral("demoModeEnable"), true);
            return readProperty(QStringLiteral("demoModeEnable")).toBool();
        },
        5000));
    EXPECT_TRUE(stationtest::waitFor([&] { return !demo.seen.isEmpty(); }, 3000));
    EXPECT_EQ(demo.seen, QList<bool>{true});

    // Unchanged value: no signal.
    writeProperty(QStringLiteral("demoModeEnable"), true);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("demo"), 5, true, true}), 1);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("demo"), QStringLiteral("x"), true, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("before"), 9, true, true}), 1);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("demo")}), -100);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("before")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 1);
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("before")}), 1);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("before")}), -100);
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(demo.seen, QList<bool>{true});

    // Demo mode is kept in the daemon's own database.
    ASSERT_TRUE(restartDaemon(SIGTERM));
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(true));
    bus().disconnect(kService, QStringLiteral("/"), kService, QStringLiteral("demoModeChanged"), &demo,
                     SLOT(onChanged(bool)));
}

// Property reads that fail are logged with the error type; the daemon keeps serving.
TEST_F(VaultKeeperDaemon, FailingControllerReadKeepsServing)
{
    buspeers::ScriptedPeer controller(kController);
    controller.setProperty(QStringLiteral("isUpdateOngoing"), QStringLiteral("not a bool"));
    ASSERT_TRUE(controller.start());
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(startDaemon());
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("Could not get updateState: org.freedesktop.DBus.Error.Failed]"), 5000));
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("Could not get isUpdateOngoing: org.freedesktop.DBus.Error.Failed]"), 5000));
    EXPECT_NE(registerApp(QStringLiteral("still")), 0u);
}

// A factory reset cut off after it deleted a database: the next start restores the
// surviving values from the backup file, stores demo mode off and clears the flag.
TEST_F(VaultKeeperDaemon, StartAfterInterruptedResetRestoresSurvivors)
{
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("survivor"));
    ASSERT_NE(hash, 0u);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("keep"), 42, false, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("drop"), 7, false, true}), 1);
    ASSERT_EQ(stopDaemon(SIGTERM), 1);

    // What the reset had done before it was cut off, with the store of this process.
    PersistMgrObjFactory factory;
    setProcessObjFactory(&factory);
    Api_DB* app = Api_DB::getInstance(hash);
    ASSERT_EQ(app->DB_Init(), DBErrorCode::Ok);
    ASSERT_EQ(app->DB_openTran(false), DBErrorCode::Ok);
    ASSERT_EQ(app->DB_CreateDBBackup(), DBErrorCode::Ok);
    ASSERT_EQ(app->DB_DeleteDBFiles(), DBErrorCode::Ok);
    Api_DB* own = Api_DB::getInstance(Api_DB::kDaemonHash);
    ASSERT_EQ(own->DB_Init(), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_openTran(false), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_UpdateInt32(QStringLiteral("ConfigAfterFactoryResetFlag"), 1), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_UpdateInt32(QStringLiteral("DemoModePersistency"), 1), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_commit(), DBErrorCode::Ok);
    setProcessObjFactory(nullptr);
    ASSERT_TRUE(QFile::exists(persistence(QStringLiteral("perDB_%1_backup.ini").arg(hash))));

    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(registerApp(QStringLiteral("survivor")), hash);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("keep")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(0).toInt(), 1);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 42);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("drop")}), -100);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
    EXPECT_FALSE(QFile::exists(persistence(QStringLiteral("perDB_%1_backup.ini").arg(hash))));
    ASSERT_EQ(stopDaemon(SIGTERM), 1);

    const auto own54321 = storetest::mdbRecords(persistence(QStringLiteral("perDB_54321")));
    EXPECT_EQ(own54321.value("ConfigAfterFactoryResetFlag"), QByteArray(4, '\0'));
    EXPECT_EQ(own54321.value("DemoModePersistency"), QByteArray(4, '\0'));
}

#include "daemon_test.moc"
