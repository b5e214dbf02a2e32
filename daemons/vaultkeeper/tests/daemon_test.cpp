// VaultKeeper as a process on a private bus: the interface from outside (busctl and a Qt
// client), its flags, restarts, bad input, the update-controller gate of demo mode and the
// start-up recovery of an interrupted factory reset.

#include "DaemonFixture.h"
#include "RegistryFixture.h"
#include "StoreTestSupport.h"

#include "buspeers/ScriptedPeer.h"
#include "standin/StandinClient.h"
#include "DltReader.h"
#include "stationtest/Station.h"
#include "stationtest/Wait.h"
#include "stationtest/DaemonRunner.h"
#include "stationtest/VaultKeeper.h"
#include "station/runtime.h"

#include <climits>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>
#include <tuple>

using namespace vktest;

namespace vktest {

// One value family: its method names and a value of its D-Bus type, written then changed.
struct FamilyCase
{
    // The part between "write" and "ToDB", and between "read" and "FromDB". It also names the test
    // instance.
    const char* name;
    // The QVariant's type decides the D-Bus signature of the call, so it has to match the family
    // exactly: 7u for UInt, not 7.
    QVariant first;
    QVariant second;
};

// Found by GoogleTest for this type, so that a failure shows the family's name instead of the raw
// bytes of the struct.
void PrintTo(const FamilyCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace vktest

namespace {

const QString kController = QStringLiteral("de.Velmora.systemController");
const QString kControllerInterface = QStringLiteral("de.Velmora.sysCtrl.UpdateController");

// Collects demoModeChanged and FactoryResetReinit from the bus.
class DemoSignals : public QObject
{
    Q_OBJECT
public:
    // Both lists keep the order of arrival and repeated values, so a test can check the number of
    // signals as well as their content.
    QList<bool> seen;
    QList<int> resets;
public Q_SLOTS:
    void onChanged(bool status) { seen.append(status); }
    void onReset(int code) { resets.append(code); }
};

// Opening for writing truncates, so a second call replaces an earlier script. A short write or a
// failed permission change gives false, and the owner's execute bit lets the script be started
// directly.
bool writeExecutable(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size()
           && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// Returns the method names separated by blanks. An overloaded method appears once for each
// overload, which is what lets the caller count them.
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
    // busctl prints the signature and then the values, so a good registration reads "iu 1 <hash>":
    // code 1 and the unsigned hash. The pattern is anchored, so extra output would not match.
    const QString reg = busctl({"call", "de.tolvik.PMNG", "/", "de.tolvik.PMNG", "registerToDB", "s", "demo"});
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^iu 1 (\\d+)$")).match(reg);
    ASSERT_TRUE(m.hasMatch()) << reg.toStdString();
    const QString hash = m.captured(1);

    // The six-argument form: hash, key, value, then the update, commit and survive flags. The
    // five-argument form further down leaves out the last flag, and D-Bus tells the two apart by
    // signature alone.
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
    // A missing key still gets a complete reply: -100 as the code and 0 in the value's place, so
    // the signature stays "ii".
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
        // Two matches stand for the five- and the six-argument writer. The word boundaries make
        // sure that whole names are counted.
        EXPECT_EQ(methods.count(QRegularExpression(QStringLiteral("\\b%1\\b").arg(writer))), 2) << writer.toStdString();
        EXPECT_TRUE(methods.contains(QStringLiteral("read%1FromDB").arg(QLatin1String(family))));
    }
    for (const char* name : {"registerToDB", "commitDB", "deleteDB", "deleteKeyDB", "factoryReset", "dumpContents",
                             "fillContents", "encryptContents"})
        EXPECT_TRUE(methods.contains(QLatin1String(name))) << name;
    // The three byte arrays belong to the Raw family: one in each of its two writers and one in
    // its reader. Each new method with a byte array changes this number.
    EXPECT_EQ(xml.count(QStringLiteral("type=\"ay\"")), 3);
    // This would be an array of one-byte structures, which an ordinary client could not pass as a
    // plain byte array.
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

    // The two flags are update and commit: false, true creates the key and commits it at once.
    // With update false an existing key is refused, as the second write shows.
    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.first, false, true}), 1);
    QDBusMessage reply = call(reader, {hash, QStringLiteral("v")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(0).toInt(), 1);
    EXPECT_EQ(reply.arguments().at(1), c.first);
    // The reply has to carry the code and then the family's own type, for example "ii" for Int,
    // "ix" for Int64 and "iay" for Raw. A value widened or turned into a string on the way would
    // show here.
    EXPECT_EQ(reply.signature(),
              QStringLiteral("i") + QLatin1String(QDBusMetaType::typeToSignature(c.first.userType())));

    // Create-only on an existing key is refused; with the update flag it replaces.
    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.second, false, true}), -98);
    // Repeats the refused write with update and survive set, so it covers replacement and the
    // six-argument form in one call.
    EXPECT_EQ(callCode(writer, {hash, QStringLiteral("v"), c.second, true, true, true}), 1);
    reply = call(reader, {hash, QStringLiteral("v")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1), c.second);

    // Even without a value to return, the reader answers with the missing-key code as its first
    // value, whatever the family's type is.
    EXPECT_EQ(callCode(reader, {hash, QStringLiteral("absent")}), -100);
}

// The values sit at the edges of their types. Raw holds a zero byte and 0xff, with the length
// given so that the zero does not cut it short, and then shrinks to nothing. The first Int64 is
// -2^40, which does not fit 32 bits, and the first UInt64 is 2^63, one more than a signed 64-bit
// integer can hold.
INSTANTIATE_TEST_SUITE_P(
    AllFamilies, VaultKeeperFamilies,
    ::testing::Values(FamilyCase{"Msg", QStringLiteral("text"), QStringLiteral("other \u00e4 text")},
                      FamilyCase{"Raw", QByteArray("\x00\x01\xff", 3), QByteArray()},
                      FamilyCase{"Int", -7, INT32_MAX},
                      FamilyCase{"UInt", 7u, UINT32_MAX},
                      FamilyCase{"Int64", qlonglong(-1099511627776), qlonglong(INT64_MIN)},
                      FamilyCase{"UInt64", qulonglong(1) << 63, qulonglong(UINT64_MAX)}),
    [](const ::testing::TestParamInfo<FamilyCase>& info) { return std::string(info.param.name); });

// The parameter is the signal that ends the daemon, so the same expectations hold for an orderly
// stop and for a kill.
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
    // Leaves k at 1 on disk and 2 in the open transaction. The read below has to see the 2, the
    // read after the restart the 1.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("k"), 2, true, false}), 1);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("pending"), QStringLiteral("x"), false, false}), 1);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 2);

    const int status = stopDaemon(GetParam());
    // Status 1 is the daemon's exit code after an orderly stop. After SIGKILL it has no exit code
    // of its own, so the value is not compared.
    if (GetParam() == SIGTERM) {
        EXPECT_EQ(status, 1);
    }
    ASSERT_TRUE(startDaemon());
    // The registration was made durable without a commit by the client: the same name has to find
    // the same hash, or the reads below would look into another database.
    EXPECT_EQ(registerApp(QStringLiteral("restart")), hash);
    reply = call("readIntFromDB", {hash, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 1);
    // The key was created without a commit, so it has to be gone altogether, not present with an
    // empty value.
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
    // Makes "a" durable. What follows up to the kill uses no further commitDB, so the other keys
    // depend on the commits inside the writes and the delete.
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("b"), 2, false, false}), 1);
    // The survive step commits "b"; "c" itself stays pending.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("c"), 3, false, false, true}), 1);
    // Like "c", this write has no commit of its own. Both are expected after the kill because the
    // committing write of "gone" and its deletion follow.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("d"), 4, false, false}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("gone"), 5, false, true}), 1);
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("gone")}), 1);
    // Written after the last commit, so the kill has to lose it. SIGKILL is used because the
    // daemon gets no chance to finish anything.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("e"), 6, false, false}), 1);
    ASSERT_TRUE(restartDaemon(SIGKILL));
    // Here -100 stands for a missing key, and other numbers are the stored value. The reply's
    // first element is compared in the one case and its second in the other.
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

// One application's pending writes stay its own: another application's writes and commits,
// in every form, leave them uncommitted, and a kill loses them while the other's stay.
TEST_F(VaultKeeperDaemon, AnotherApplicationsCommitsLeaveTheseWritesPending)
{
    ASSERT_TRUE(startDaemon());
    const quint32 a = registerApp(QStringLiteral("first"));
    const quint32 b = registerApp(QStringLiteral("second"));
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    // Committed starting values for the first application. After the kill both have to read 1
    // again; a 2 in either would mean that somebody else's commit took a pending write along.
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("x"), 1, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("y"), 1, true, true}), 1);
    // The pair x, y is meant to be committed together.
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("x"), 2, true, false}), 1);
    // The second application commits between the two halves of the pair. If the applications
    // shared a transaction, x = 2 would reach the disk here without y = 2.
    EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("k"), 10, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("y"), 2, true, false}), 1);
    // The survive flag brings in the commit inside the survive step, and commitDB follows. With
    // the committing write and deleteKeyDB below, the other commit paths are covered as well.
    EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("k"), 11, true, false, true}), 1);
    EXPECT_EQ(callCode("commitDB", {b}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("gone"), 1, true, true}), 1);
    EXPECT_EQ(callCode("deleteKeyDB", {b, QStringLiteral("gone")}), 1);
    // Registration commits the registration table.
    EXPECT_NE(registerApp(QStringLiteral("third")), 0u);
    // Until its commit the first application reads its own pending values.
    const QDBusMessage pending = call("readIntFromDB", {a, QStringLiteral("x")});
    ASSERT_EQ(pending.arguments().size(), 2);
    EXPECT_EQ(pending.arguments().at(1).toInt(), 2);

    ASSERT_TRUE(restartDaemon(SIGKILL));
    // The first application falls back to 1 and 1, while the second keeps its committed 11 and its
    // deletion of "gone".
    for (const auto& expected : {std::make_tuple(a, "x", 1), std::make_tuple(a, "y", 1), std::make_tuple(b, "k", 11),
                                 std::make_tuple(b, "gone", -100)}) {
        const QDBusMessage reply = call("readIntFromDB", {std::get<0>(expected), QLatin1String(std::get<1>(expected))});
        ASSERT_EQ(reply.arguments().size(), 2);
        const int code = reply.arguments().at(0).toInt();
        // Folds code and value into one number: the value if the read succeeded, otherwise the
        // code. A missing key therefore compares as -100.
        EXPECT_EQ(code == 1 ? reply.arguments().at(1).toInt() : code, std::get<2>(expected)) << std::get<1>(expected);
    }
}

TEST_F(VaultKeeperDaemon, BadInputGetsClearAnswersAndSparesOtherApplications)
{
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("good"));
    ASSERT_NE(hash, 0u);
    // Left uncommitted on purpose. The refused calls that follow must neither commit it nor throw
    // it away, which the end of the test checks.
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("kept"), QStringLiteral("v"), false, false}), 1);

    // Flipping some bits of the one registered hash gives a number that differs from it. Calls
    // with it have to answer -91 and must not create a database.
    const quint32 unknown = hash ^ 0x5a5a5a5au;
    EXPECT_EQ(callCode("readIntFromDB", {unknown, QStringLiteral("k")}), -91);
    EXPECT_EQ(callCode("writeIntToDB", {unknown, QStringLiteral("k"), 1, true, true}), -91);
    EXPECT_EQ(callCode("writeIntToDB", {unknown, QStringLiteral("k"), 1, true, true, true}), -91);
    EXPECT_EQ(callCode("commitDB", {unknown}), -91);
    EXPECT_EQ(callCode("deleteKeyDB", {unknown, QStringLiteral("k")}), -91);
    // A registered hash gets -97 rather than the unknown-hash code, so deleteDB refuses even a
    // valid application.
    EXPECT_EQ(callCode("deleteDB", {hash}), -97);
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("missing")}), -100);

    // Keys LMDB cannot hold.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QString(), 1, true, true}), -92);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QString(600, QLatin1Char('k'))}), -92);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QString(600, QLatin1Char('k')), QStringLiteral("v"), true, true}), -92);
    EXPECT_EQ(callCode("registerToDB", {QString()}), -92);
    EXPECT_EQ(callCode("registerToDB", {QString(600, QLatin1Char('n'))}), -92);

    // A wrong signature is refused by the bus layer.
    const QDBusMessage wrong = call("writeIntToDB", {hash, QStringLiteral("k"), QStringLiteral("seven"), true, true});
    EXPECT_EQ(wrong.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(wrong.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    // The pending write of before survived all of it and the daemon still serves.
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
    const QDBusMessage reply = call("readMsgFromDB", {hash, QStringLiteral("kept")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toString(), QStringLiteral("v"));
    // A new registration needs a working registration table, so this shows more than that the
    // process still answers.
    EXPECT_NE(registerApp(QStringLiteral("other")), 0u);
}

TEST_F(VaultKeeperDaemon, PropertiesAnswerAsSpecified)
{
    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(readProperty(QStringLiteral("encryptedContents")), QVariant(QString()));
    // The write is accepted, but the next read still gives an empty string: the property does not
    // hand back what was written.
    EXPECT_EQ(writeProperty(QStringLiteral("defaultConfig"), QStringLiteral("{\"a\":1}")).type(),
              QDBusMessage::ReplyMessage);
    EXPECT_EQ(readProperty(QStringLiteral("defaultConfig")), QVariant(QString()));
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
    // Without the update controller on the bus, demo mode cannot be switched.
    writeProperty(QStringLiteral("demoModeEnable"), true);
    // A refused change shows only here. The write itself is not checked, since the value that is
    // read back is what counts.
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
}

TEST_F(VaultKeeperDaemon, MissingPersistenceDirectoryEndsWith160WithoutTheName)
{
    // SetUp has just created the directory, so it is taken away again before the daemon starts.
    ASSERT_TRUE(QDir(persistence()).removeRecursively());
    // Started directly and not with startDaemon(), which waits for the bus name. Here the process
    // is expected to end without having taken it.
    daemon = stationtest::vaultKeeper();
    ASSERT_TRUE(daemon->start());
    EXPECT_EQ(daemon->waitForExit(10000), 160);
    EXPECT_FALSE(stationtest::busNameOwned(kService));
}

TEST_F(VaultKeeperDaemon, SecondInstanceIdlesWithoutTouchingTheDatabases)
{
    logwelltest::DltReader dlt(stationtest::station().dlt.port());
    // The log reader has to listen before the daemons start, or the line waited for below could go
    // by unseen.
    ASSERT_TRUE(dlt.start());
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("first"));
    // The first instance holds an open write transaction on this database.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("k"), 1, false, false}), 1);

    const auto second = stationtest::vaultKeeper();
    // No wait for the bus name here, because the first instance keeps it. The log line tells when
    // the second one has noticed that.
    ASSERT_TRUE(second->start());
    EXPECT_TRUE(dlt.waitForLine(QStringLiteral("[VaultKeeper] interface already registered]"), 10000));
    // The second instance stays alive without a name instead of ending with an error, and stops on
    // SIGTERM with the same status 1 as a serving daemon.
    EXPECT_TRUE(second->isRunning());
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("k")}), 1);
    EXPECT_EQ(second->terminate(SIGTERM, 5000), 1);
    // The first instance's transaction was open the whole time. That it still commits shows that
    // the second start did not disturb the database.
    EXPECT_EQ(callCode("commitDB", {hash}), 1);
}

// The update controller of the stand-in gates demo mode; in demo mode writers answer 1
// without storing, reads and deletes go on.
TEST_F(VaultKeeperDaemon, DemoModeFollowsTheUpdateController)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(startDaemon());
    const quint32 hash = registerApp(QStringLiteral("demo"));
    // An application without data, used for trial resets. Resets that still succeed while the
    // daemon has not heard of the update hit this one and leave the other's values alone.
    const quint32 probe = registerApp(QStringLiteral("probe"));
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("before"), 1, false, true}), 1);
    // Once the reader has reached the update controller (no update), demo mode switches.
    ASSERT_TRUE(stationtest::waitFor(
        [&] {
            // Writes and reads on every round, because a refused change leaves the property as it
            // was and is not tried again by the daemon. A single write before the reader is ready
            // would have no effect.
            writeProperty(QStringLiteral("demoModeEnable"), true);
            return readProperty(QStringLiteral("demoModeEnable")).toBool();
        },
        5000));
    // Back to off, so that the signals recorded below begin from a known state.
    writeProperty(QStringLiteral("demoModeEnable"), false);
    ASSERT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));

    // An update starts: a reset of the probe application is refused once the daemon knows.
    ASSERT_TRUE(sim.setProperty(kControllerInterface, QStringLiteral("isUpdateOngoing"), true));
    // -90 is NotAllowed. The update state reaches the daemon with a delay, so the reset is
    // repeated until the refusal shows that it has arrived.
    ASSERT_TRUE(stationtest::waitFor([&] { return callCode("factoryReset", {probe}) == -90; }, 5000));
    DemoSignals demo;
    ASSERT_TRUE(bus().connect(kService, QStringLiteral("/"), kService, QStringLiteral("demoModeChanged"), &demo,
                              SLOT(onChanged(bool))));
    // This attempt is refused during the update. It must not emit a signal either: the list
    // checked below holds the one change that succeeds later.
    writeProperty(QStringLiteral("demoModeEnable"), true);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));

    ASSERT_TRUE(sim.setProperty(kControllerInterface, QStringLiteral("isUpdateOngoing"), false));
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
    // Success is reported although nothing is stored, for a new key, for the six-argument form and
    // for an existing key. The reads that follow find "demo" missing and "before" still at 1, not
    // 9.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("demo"), 5, true, true}), 1);
    EXPECT_EQ(callCode("writeMsgToDB", {hash, QStringLiteral("demo"), QStringLiteral("x"), true, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("before"), 9, true, true}), 1);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("demo")}), -100);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("before")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 1);
    // Demo mode refuses the full reset with the same -90 as a running update, although the
    // controller reports no update any more.
    EXPECT_EQ(callCode("factoryReset", {0u}), -90);
    // Deleting is real in demo mode: the key committed at the start is gone afterwards.
    EXPECT_EQ(callCode("deleteKeyDB", {hash, QStringLiteral("before")}), 1);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("before")}), -100);
    // The condition is never true, so this waits out its 200 ms and gives an unwanted second
    // signal time to arrive before the list is compared again.
    stationtest::waitFor([] { return false; }, 200);
    EXPECT_EQ(demo.seen, QList<bool>{true});

    // Demo mode is kept in the daemon's own database.
    ASSERT_TRUE(restartDaemon(SIGTERM));
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(true));
    // The receiver lives on the stack while the connection is shared by name, so the subscription
    // is ended before the object goes.
    bus().disconnect(kService, QStringLiteral("/"), kService, QStringLiteral("demoModeChanged"), &demo,
                     SLOT(onChanged(bool)));
}

// The update controller leaves the bus during an update and comes back: while it is away
// demo mode cannot change, and a new proxy reads the update state again on its return.
TEST_F(VaultKeeperDaemon, UpdateControllerLeavesAndRejoins)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    // The update is set before the daemon starts, so it has to learn the state by reading it and
    // not from a change signal.
    ASSERT_TRUE(sim.setProperty(kControllerInterface, QStringLiteral("isUpdateOngoing"), true));
    ASSERT_TRUE(startDaemon());
    const quint32 probe = registerApp(QStringLiteral("probe"));
    ASSERT_TRUE(stationtest::waitFor([&] { return callCode("factoryReset", {probe}) == -90; }, 5000));

    // Away: a reset is allowed again, demo mode still cannot change.
    ASSERT_TRUE(sim.setServiceRegistered(kController, false));
    // Each accepted reset empties the probe, so polling with it does no harm. Missing the
    // controller lifts the block on resets but not the one on demo mode: the two checks treat an
    // absent controller differently.
    EXPECT_TRUE(stationtest::waitFor([&] { return callCode("factoryReset", {probe}) == 1; }, 5000));
    writeProperty(QStringLiteral("demoModeEnable"), true);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));

    // Back without an update: demo mode switches.
    ASSERT_TRUE(sim.storeProperty(kControllerInterface, QStringLiteral("isUpdateOngoing"), false));
    ASSERT_TRUE(sim.setServiceRegistered(kController, true));
    EXPECT_TRUE(stationtest::waitFor(
        [&] {
            writeProperty(QStringLiteral("demoModeEnable"), true);
            return readProperty(QStringLiteral("demoModeEnable")).toBool();
        },
        5000));
}

// Property reads that fail are logged with the error type; the daemon keeps serving.
TEST_F(VaultKeeperDaemon, FailingControllerReadKeepsServing)
{
    buspeers::ScriptedPeer controller(kController);
    // A string in place of a bool, and no updateState at all. Both reads are expected to fail and
    // to be logged separately.
    controller.setProperty(QStringLiteral("isUpdateOngoing"), QStringLiteral("not a bool"));
    ASSERT_TRUE(controller.start());
    // Listening starts before the daemon, since the failing reads happen during its start.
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
    // The survive flag puts "keep" on the survive list, and "drop" is written without it. After
    // the recovery that difference decides which of the two is left.
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("keep"), 42, false, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {hash, QStringLiteral("drop"), 7, false, true}), 1);
    // The daemon has to be gone before this process opens the same databases and changes their
    // files.
    ASSERT_EQ(stopDaemon(SIGTERM), 1);

    // What the reset had done before it was cut off, with the store of this process.
    PersistMgrObjFactory factory;
    setProcessObjFactory(&factory);
    Api_DB* app = Api_DB::getInstance(hash);
    ASSERT_EQ(app->DB_Init(), DBErrorCode::Ok);
    ASSERT_EQ(app->DB_openTran(false), DBErrorCode::Ok);
    // The same order as in the daemon's reset of an application: first the backup with the
    // survivors, then the deletion. Stopping here leaves the value 42 in the backup file alone.
    ASSERT_EQ(app->DB_CreateDBBackup(), DBErrorCode::Ok);
    ASSERT_EQ(app->DB_DeleteDBFiles(), DBErrorCode::Ok);
    Api_DB* own = Api_DB::getInstance(Api_DB::kDaemonHash);
    ASSERT_EQ(own->DB_Init(), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_openTran(false), DBErrorCode::Ok);
    // The flag tells the next start that a reset was under way. Demo mode is stored as on, so that
    // finding it off later is the work of the recovery and not the default.
    ASSERT_EQ(own->DB_UpdateInt32(QStringLiteral("ConfigAfterFactoryResetFlag"), 1), DBErrorCode::Ok);
    ASSERT_EQ(own->DB_UpdateInt32(QStringLiteral("DemoModePersistency"), 1), DBErrorCode::Ok);
    // Both values have to be on disk before the daemon starts, since it reads them from there.
    ASSERT_EQ(own->DB_commit(), DBErrorCode::Ok);
    // The factory is local to this test, so the process must not keep a pointer to it.
    setProcessObjFactory(nullptr);
    // Makes sure that the prepared state is the intended one: a missing backup would make the
    // later checks fail for another reason.
    ASSERT_TRUE(QFile::exists(persistence(QStringLiteral("perDB_%1_backup.ini").arg(hash))));

    ASSERT_TRUE(startDaemon());
    EXPECT_EQ(registerApp(QStringLiteral("survivor")), hash);
    QDBusMessage reply = call("readIntFromDB", {hash, QStringLiteral("keep")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(0).toInt(), 1);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 42);
    EXPECT_EQ(callCode("readIntFromDB", {hash, QStringLiteral("drop")}), -100);
    EXPECT_EQ(readProperty(QStringLiteral("demoModeEnable")), QVariant(false));
    // The backup is used up by the recovery. Left in place, it could bring old values back at a
    // later start.
    EXPECT_FALSE(QFile::exists(persistence(QStringLiteral("perDB_%1_backup.ini").arg(hash))));
    ASSERT_EQ(stopDaemon(SIGTERM), 1);

    // Read after the daemon has stopped, straight from its own database. Both entries are four
    // zero bytes, the int32 value 0, so the flag and demo mode were stored as off and not just
    // changed in memory.
    const auto own54321 = storetest::mdbRecords(persistence(QStringLiteral("perDB_54321")));
    EXPECT_EQ(own54321.value("ConfigAfterFactoryResetFlag"), QByteArray(4, '\0'));
    EXPECT_EQ(own54321.value("DemoModePersistency"), QByteArray(4, '\0'));
}

class VaultKeeperReset : public DaemonTest
{
protected:
    // A pass-through "sudo" first on the daemon's PATH and the platform script, both
    // recording their calls.
    void installScript()
    {
        const QString root = station::qpath(QStringLiteral("/"));
        log = root + QStringLiteral("reset-calls.log");
        QFile::remove(log);
        ASSERT_TRUE(writeExecutable(root + QStringLiteral("fakebin/sudo"),
                                    QStringLiteral("#!/bin/sh\necho \"sudo $*\" >> %1\nexec \"$@\"\n").arg(log).toUtf8()));
        ASSERT_TRUE(writeExecutable(station::qpath(QStringLiteral("/usr/bin/updateConfigOnFactoryReset.sh")),
                                    QStringLiteral("#!/bin/sh\necho script >> %1\n").arg(log).toUtf8()));
    }
    bool startWithScript()
    {
        daemon = stationtest::vaultKeeper();
        daemon->addEnvironment(QStringLiteral("PATH=%1fakebin:%2").arg(station::qpath(QStringLiteral("/")),
                                                                        qEnvironmentVariable("PATH")));
        return daemon->start() && daemon->waitForBusName(kService);
    }
    QStringList calls() const
    {
        QFile file(log);
        // The log is created by the first call, so a missing file means that nothing ran and gives
        // an empty list.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int readInt(quint32 hash, const QString& key)
    {
        const QDBusMessage reply = call("readIntFromDB", {hash, key});
        if (reply.arguments().size() != 2)
            return INT_MIN;
        // Gives the value if the code is 1, otherwise the code itself, and INT_MIN for a malformed
        // reply. The tests store small positive numbers, so a -100 can be told from a value.
        return reply.arguments().at(0).toInt() == 1 ? reply.arguments().at(1).toInt() : reply.arguments().at(0).toInt();
    }
    // A with "keep" (surviving) and "drop", B with "x", all committed.
    void seedTwoApplications(quint32& a, quint32& b)
    {
        a = registerApp(QStringLiteral("A"));
        b = registerApp(QStringLiteral("B"));
        // The six-argument form with the last flag set is what marks "keep" as surviving; "drop"
        // and "x" are written without that flag.
        EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("keep"), 42, false, true, true}), 1);
        EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("drop"), 7, false, true}), 1);
        EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("x"), 1, false, true}), 1);
    }

    // Set by installScript(); the path inside the scratch root to which both scripts append.
    QString log;
};

TEST_F(VaultKeeperReset, FullResetKeepsSurvivorsRegistrationsAndRunsTheScript)
{
    installScript();
    ASSERT_TRUE(startWithScript());
    quint32 a = 0;
    quint32 b = 0;
    seedTwoApplications(a, b);
    DemoSignals signals_;
    // Subscribed before the reset, because the signal goes out before the method's reply.
    ASSERT_TRUE(bus().connect(kService, QStringLiteral("/"), kService, QStringLiteral("FactoryResetReinit"), &signals_,
                              SLOT(onReset(int))));

    EXPECT_EQ(callCode("factoryReset", {0u}), 1);
    EXPECT_TRUE(stationtest::waitFor([&] { return !signals_.resets.isEmpty(); }, 3000));
    // The signal carries the same code 1 as the method's answer, and it arrives once.
    EXPECT_EQ(signals_.resets, QList<int>{1});
    // The exact list shows that the script ran once, through sudo and without arguments.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("sudo ") + station::qpath(QStringLiteral("/usr/bin/updateConfigOnFactoryReset.sh")),
                                    QStringLiteral("script")}));
    // The names still lead to the hashes they had before the reset, so a client can go on using
    // the hash it holds.
    EXPECT_EQ(registerApp(QStringLiteral("A")), a);
    EXPECT_EQ(registerApp(QStringLiteral("B")), b);
    EXPECT_EQ(readInt(a, QStringLiteral("keep")), 42);
    EXPECT_EQ(readInt(a, QStringLiteral("drop")), -100);
    EXPECT_EQ(readInt(b, QStringLiteral("x")), -100);
    // On disk, as LMDB's own tool sees it: A holds the survivor and its list, B nothing.
    EXPECT_EQ(storetest::mdbRecords(persistence(QStringLiteral("perDB_%1").arg(a))).keys(),
              (QList<QByteArray>{"MetadataFactoryResetSurviveList", "keep"}));
    EXPECT_TRUE(storetest::mdbRecords(persistence(QStringLiteral("perDB_%1").arg(b))).isEmpty());
    // The surviving key stays on the survive list for the next reset.
    EXPECT_EQ(callCode("factoryReset", {0u}), 1);
    // The value has now been through backup and restore twice, which works only if the restore
    // brought the survive list back as well.
    EXPECT_EQ(readInt(a, QStringLiteral("keep")), 42);
    bus().disconnect(kService, QStringLiteral("/"), kService, QStringLiteral("FactoryResetReinit"), &signals_,
                     SLOT(onReset(int)));
}

TEST_F(VaultKeeperReset, PartialResetTouchesOnlyThatApplication)
{
    installScript();
    ASSERT_TRUE(startWithScript());
    quint32 a = 0;
    quint32 b = 0;
    seedTwoApplications(a, b);

    EXPECT_EQ(callCode("factoryReset", {a}), 1);
    EXPECT_EQ(readInt(a, QStringLiteral("keep")), 42);
    EXPECT_EQ(readInt(a, QStringLiteral("drop")), -100);
    // The other application keeps a value that is on no survive list, where a full reset would
    // have removed it.
    EXPECT_EQ(readInt(b, QStringLiteral("x")), 1);
    // Resetting one application leaves the configuration files alone, so the log has not even been
    // created.
    EXPECT_TRUE(calls().isEmpty());
    // A hash mixed from both and a constant, expected to belong to no application. It is turned
    // down with -91 before any file is touched.
    EXPECT_EQ(callCode("factoryReset", {a ^ b ^ 0x1234u}), -91);
}

TEST_F(VaultKeeperReset, RefusedWhileAnUpdateRuns)
{
    standin::StandinClient sim;
    ASSERT_TRUE(sim.start());
    ASSERT_TRUE(sim.setProperty(kControllerInterface, QStringLiteral("isUpdateOngoing"), true));
    installScript();
    ASSERT_TRUE(startWithScript());
    const quint32 a = registerApp(QStringLiteral("A"));
    const quint32 probe = registerApp(QStringLiteral("probe"));
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("drop"), 7, false, true}), 1);
    // Until the daemon knows of the update, these resets may still succeed. They use the probe, so
    // the value in A stays untouched for the check below.
    ASSERT_TRUE(stationtest::waitFor([&] { return callCode("factoryReset", {probe}) == -90; }, 5000));
    // The poll used the partial reset; this one shows that hash 0 is refused by the same check.
    EXPECT_EQ(callCode("factoryReset", {0u}), -90);
    EXPECT_EQ(readInt(a, QStringLiteral("drop")), 7);
    EXPECT_TRUE(calls().isEmpty());
}

// The platform script's outcome is logged and never changes the reset's result; a script
// that hangs is stopped after the (shortened) wait, with what it started.
TEST_F(VaultKeeperReset, ScriptOutcomeNeverChangesTheResult)
{
    installScript();
    daemon = stationtest::vaultKeeper();
    daemon->addEnvironment(QStringLiteral("PATH=%1fakebin:%2").arg(station::qpath(QStringLiteral("/")), qEnvironmentVariable("PATH")));
    // With the default of 30 seconds the hanging script would outlast the test's own ten-second
    // call, so the wait is cut to half a second.
    daemon->addEnvironment(QStringLiteral("VAULTKEEPER_SCRIPT_WAIT_MS=500"));
    ASSERT_TRUE(daemon->start() && daemon->waitForBusName(kService));
    const quint32 a = registerApp(QStringLiteral("A"));
    const QString script = station::qpath(QStringLiteral("/usr/bin/updateConfigOnFactoryReset.sh"));
    const QString sleeper = station::qpath(QStringLiteral("/reset-sleeper.pid"));
    // The script starts a child in the background, writes down its process number and waits for
    // it. Killing the shell alone would leave the sleep running, and the number lets the test
    // check that.
    const std::string hangs = "sleep 60 & echo $! > " + sleeper.toStdString() + "\nwait";
    // The four rounds are a failing exit code, a crash by signal, a hang, and no script at all,
    // for which the null pointer stands.
    for (const char* body : std::initializer_list<const char*>{"exit 1", "kill -SEGV $$", hangs.c_str(), nullptr}) {
        if (body)
            ASSERT_TRUE(writeExecutable(script, QByteArray("#!/bin/sh\n") + body + "\n"));
        else
            QFile::remove(script);
        // Writes the value again in every round, with update set because the key may exist. Each
        // reset then has something to delete, and a skipped one would show.
        EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("drop"), 7, true, true}), 1);
        EXPECT_EQ(callCode("factoryReset", {0u}), 1) << (body ? body : "missing");
        EXPECT_EQ(readInt(a, QStringLiteral("drop")), -100);
    }
    QFile pidFile(sleeper);
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const int pid = pidFile.readAll().trimmed().toInt();
    ASSERT_GT(pid, 0);
    // Gone, or a zombie its new parent has not reaped yet.
    const auto running = [pid] {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            return false;
        // The name in parentheses may itself contain parentheses, so the last ")" is searched. In
        // "123 (sleep) S 1" it is at position 10, and the state letter follows two places later at
        // 12.
        const QByteArray fields = stat.readAll();
        const int end = fields.lastIndexOf(')');
        return end >= 0 && fields.mid(end + 2, 1) != "Z";
    };
    // The group is killed during the third reset and the system needs a moment to end the child,
    // so the check polls for up to two seconds.
    EXPECT_TRUE(stationtest::waitFor([&] { return !running(); }, 2000)) << "the script's sleep (pid " << pid << ") runs on";
}

class VaultKeeperDump : public DaemonTest
{
protected:
    // Key and IV as openssl enc takes them.
    static QString keyHex(const QString& passPhrase)
    {
        // The phrase is padded with zero bytes to the 32 bytes of an AES-256 key: "passphrase" has
        // 10 characters and gets 22. Phrases longer than 32 characters do not fit this helper.
        QByteArray key = passPhrase.toLatin1();
        key.append(QByteArray(32 - key.size(), '\0'));
        return QString::fromLatin1(key.toHex());
    }
    // Sixteen bytes in hex, one AES block. It has to equal the daemon's own IV, or the first block
    // of the decrypted text would differ.
    static QString ivHex() { return QStringLiteral("564b2d706d6e672d64756d702d697631"); }

    static QByteArray openssl(const QStringList& args, const QByteArray& input)
    {
        QProcess process;
        // The options ask for base64 on a single line, the form in which the daemon exchanges
        // encrypted text. Key and IV are given directly, so openssl derives nothing from the
        // phrase.
        process.start(QStringLiteral("openssl"), QStringList{QStringLiteral("enc"), QStringLiteral("-aes-256-cbc"),
                                                             QStringLiteral("-a"), QStringLiteral("-A")} + args);
        process.write(input);
        // openssl handles the last block, with its padding, only at the end of its input.
        process.closeWriteChannel();
        if (!process.waitForFinished(10000) || process.exitCode() != 0)
            return {};
        return process.readAllStandardOutput().trimmed();
    }
    QString encrypt(const QString& passPhrase, const QByteArray& plain)
    {
        return QString::fromLatin1(openssl({QStringLiteral("-K"), keyHex(passPhrase), QStringLiteral("-iv"), ivHex()}, plain));
    }
    QByteArray decrypt(const QString& passPhrase, const QString& base64)
    {
        return openssl({QStringLiteral("-d"), QStringLiteral("-K"), keyHex(passPhrase), QStringLiteral("-iv"), ivHex()},
                       base64.toLatin1() + '\n');
    }
    static QString wrap(const QString& passPhrase, const QString& encrypted)
    {
        // Builds what fillContents expects: an array with exactly one object that holds the phrase
        // and the encrypted text. The phrase travels in the clear beside the text.
        return QString::fromUtf8(QJsonDocument(QJsonArray{QJsonObject{{QStringLiteral("passPhrase"), passPhrase},
                                                                       {QStringLiteral("encryptedContent"), encrypted}}})
                                     .toJson(QJsonDocument::Compact));
    }
    QJsonObject dumpWrapper(const QString& passPhrase)
    {
        const QDBusMessage reply = call("dumpContents", {passPhrase});
        EXPECT_EQ(reply.arguments().size(), 1);
        // value(0) gives an empty variant when the reply has no arguments, so an error reply ends
        // in failed expectations and an empty object.
        const QJsonArray array = QJsonDocument::fromJson(reply.arguments().value(0).toString().toUtf8()).array();
        EXPECT_EQ(array.size(), 1);
        return array.first().toObject();
    }
};

TEST_F(VaultKeeperDump, DumpDecryptsIndependentlyAndFillsBack)
{
    ASSERT_TRUE(startDaemon());
    const quint32 a = registerApp(QStringLiteral("A"));
    const quint32 b = registerApp(QStringLiteral("B"));
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("k"), 7, false, true}), 1);
    EXPECT_EQ(callCode("writeMsgToDB", {b, QStringLiteral("s"), QStringLiteral("hello"), false, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("keep"), 1, false, true, true}), 1);

    const QJsonObject wrapper = dumpWrapper(QStringLiteral("passphrase"));
    // The dump leaves the phrase empty instead of returning the one it was made with, so the
    // caller has to put it in before filling back.
    EXPECT_EQ(wrapper.value(QStringLiteral("passPhrase")).toString(), QString());
    const QString encrypted = wrapper.value(QStringLiteral("encryptedContent")).toString();
    ASSERT_FALSE(encrypted.isEmpty());
    // Fixed IV: the same contents give the same text.
    EXPECT_EQ(dumpWrapper(QStringLiteral("passphrase")).value(QStringLiteral("encryptedContent")).toString(), encrypted);

    // Decrypting with openssl instead of the daemon keeps one mistake on both the writing and the
    // reading side from going unnoticed.
    const QByteArray plain = decrypt(QStringLiteral("passphrase"), encrypted);
    // The dumped data is the stored bytes in base64, four for the int32 7 and five for "hello".
    // "keep" does not appear here: keys on the survive list are left out of the dump, and so is
    // the list itself.
    const QByteArray expected = QJsonDocument(QJsonArray{
        QJsonObject{{QStringLiteral("A"), QJsonObject{{QStringLiteral("k"), QJsonObject{{QStringLiteral("dumpedData"), QStringLiteral("BwAAAA==")}}}}}},
        QJsonObject{{QStringLiteral("B"), QJsonObject{{QStringLiteral("s"), QJsonObject{{QStringLiteral("dumpedData"), QStringLiteral("aGVsbG8=")}}}}}}})
        .toJson(QJsonDocument::Compact);
    EXPECT_EQ(plain, expected);

    // The unchanged dump carries no pass phrase and is refused.
    EXPECT_EQ(callCode("fillContents", {QString::fromUtf8(QJsonDocument(QJsonArray{wrapper}).toJson())}), -89);
    // A phrase of allowed length that does not fit the text gives -89, the same code as a missing
    // one.
    EXPECT_EQ(callCode("fillContents", {wrap(QStringLiteral("wrongphrase"), encrypted)}), -89);

    // Both values move away from the state at the time of the dump, so the fill can show which of
    // them it brings back.
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("k"), 8, true, true}), 1);
    EXPECT_EQ(callCode("writeIntToDB", {b, QStringLiteral("keep"), 2, true, true}), 1);
    DemoSignals signals_;
    ASSERT_TRUE(bus().connect(kService, QStringLiteral("/"), kService, QStringLiteral("FactoryResetReinit"), &signals_,
                              SLOT(onReset(int))));
    EXPECT_EQ(callCode("fillContents", {wrap(QStringLiteral("passphrase"), encrypted)}), 1);
    EXPECT_TRUE(stationtest::waitFor([&] { return !signals_.resets.isEmpty(); }, 3000));
    // A fill announces itself with the same signal as a full reset, but with 2 where the reset
    // sends 1.
    EXPECT_EQ(signals_.resets, QList<int>{2});
    QDBusMessage reply = call("readIntFromDB", {a, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    EXPECT_EQ(reply.arguments().at(1).toInt(), 7);
    reply = call("readIntFromDB", {b, QStringLiteral("keep")});
    ASSERT_EQ(reply.arguments().size(), 2);
    // Stays at the new 2, because the dump held no value for this key and the fill does not remove
    // keys that it lacks.
    EXPECT_EQ(reply.arguments().at(1).toInt(), 2);
    bus().disconnect(kService, QStringLiteral("/"), kService, QStringLiteral("FactoryResetReinit"), &signals_,
                     SLOT(onReset(int)));
}

TEST_F(VaultKeeperDump, PassPhraseLengthIsChecked)
{
    ASSERT_TRUE(startDaemon());
    EXPECT_NE(registerApp(QStringLiteral("A")), 0u);
    // One character too short: the wrapper still comes back as one object, but without encrypted
    // content.
    EXPECT_EQ(dumpWrapper(QStringLiteral("1234567")).value(QStringLiteral("encryptedContent")).toString(), QString());
    // Both limits are tried from either side: 8 and 32 characters are accepted, 7 and 33 refused
    // with -89.
    for (const auto& c : {std::make_pair(7, -89), std::make_pair(8, 1), std::make_pair(32, 1), std::make_pair(33, -89)}) {
        EXPECT_EQ(callCode("encryptContents", {QString(c.first, QLatin1Char('p'))}), c.second) << c.first;
        // The property is filled only after a success. The refused 33 comes right after the
        // accepted 32, so the earlier text must not linger.
        EXPECT_EQ(readProperty(QStringLiteral("encryptedContents")).toString().isEmpty(), c.second != 1) << c.first;
    }
}

TEST_F(VaultKeeperDump, BadFillInputIsRefusedAndWritesNothing)
{
    ASSERT_TRUE(startDaemon());
    const quint32 a = registerApp(QStringLiteral("A"));
    EXPECT_EQ(callCode("writeIntToDB", {a, QStringLiteral("k"), 7, false, true}), 1);
    const QString phrase = QStringLiteral("passphrase");
    // The first rows break the outer wrapper, the later ones the text inside it after a successful
    // decryption. Malformed input gives -92 in both places, and a lone unknown application gives
    // -91. An empty array is valid and fills nothing.
    const struct
    {
        const char* what;
        QString input;
        int code;
    } cases[] = {
        {"empty", QString(), -92},
        {"not json", QStringLiteral("nonsense"), -92},
        {"object", QStringLiteral("{}"), -92},
        {"two items", QStringLiteral("[{},{}]"), -92},
        {"no object", QStringLiteral("[1]"), -92},
        {"no pass phrase", QStringLiteral("[{\"encryptedContent\":\"\"}]"), -92},
        {"no content", QStringLiteral("[{\"passPhrase\":\"passphrase\"}]"), -92},
        {"plain not json", wrap(phrase, encrypt(phrase, "garbage")), -92},
        {"plain object", wrap(phrase, encrypt(phrase, "{\"A\":{}}")), -92},
        {"unknown application", wrap(phrase, encrypt(phrase, "[{\"Z\":{\"k\":{\"dumpedData\":\"CQAAAA==\"}}}]")), -91},
        {"element not object", wrap(phrase, encrypt(phrase, "[5]")), -92},
        {"empty array", wrap(phrase, encrypt(phrase, "[]")), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(callCode("fillContents", {c.input}), c.code) << c.what;
    QDBusMessage reply = call("readIntFromDB", {a, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    // None of the rows may have changed the stored value, including the one that was accepted.
    EXPECT_EQ(reply.arguments().at(1).toInt(), 7);

    // A hand-written plain content, with one unknown application beside a known one.
    const QString mixed = wrap(phrase, encrypt(phrase, "[{\"Z\":{}},{\"A\":{\"k\":{\"dumpedData\":\"CQAAAA==\"}}}]"));
    EXPECT_EQ(callCode("fillContents", {mixed}), 1);
    reply = call("readIntFromDB", {a, QStringLiteral("k")});
    ASSERT_EQ(reply.arguments().size(), 2);
    // The value comes from the hand-written text and replaces the committed 7, so a fill does not
    // depend on a dump that the daemon made itself.
    EXPECT_EQ(reply.arguments().at(1).toInt(), 9);
}

#include "daemon_test.moc"
