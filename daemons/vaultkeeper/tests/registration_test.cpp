// The database facade and application registration over real LMDB files.

#include "RegistryFixture.h"
#include "StoreTestSupport.h"

#include "facade/Api_DBStatic.h"
#include "registration/registerManager.h"

#include "stationtest/DaemonRunner.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <memory>

using storetest::mdbRecords;
using storetest::RegistryTest;
using storetest::ScriptedFactory;
using storetest::surviveRecord;

namespace {

QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian<quint32>(value, bytes.data());
    return bytes;
}

// Registers names in a separate process over the same directory; its "name=hash" lines.
QString probe(const QStringList& names)
{
    QProcess process;
    process.start(stationtest::builtProgram(QStringLiteral("daemons/vaultkeeper/tests/vaultkeeper_store_probe")), names);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("probe failed: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Registers "A" with the scripted hash 1000 on an empty table.
quint32 registerFirst(ScriptedFactory& scripted, registerManager& registry)
{
    setProcessObjFactory(&scripted);
    registry.fillNameIDMap();
    scripted.script = {1000};
    quint32 a = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("A"), a), DBErrorCode::Ok);
    return a;
}

using VaultkeeperStoreFacade = RegistryTest;
using VaultkeeperStoreRegistration = RegistryTest;

TEST_F(VaultkeeperStoreFacade, OneObjectPerHashCreatedWithoutTouchingTheDisk)
{
    Api_DB* first = Api_DB::getInstance(9001);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Api_DB::getInstance(9001), first);
    EXPECT_NE(Api_DB::getInstance(9002), first);
    EXPECT_FALSE(QFileInfo::exists(dbDir(9001)));
    EXPECT_EQ(first->DB_Init(), DBErrorCode::Ok);
    EXPECT_TRUE(QFileInfo(dbDir(9001)).isDir());
}

TEST_F(VaultkeeperStoreFacade, NoFactoryNoObject)
{
    setProcessObjFactory(nullptr);
    EXPECT_EQ(Api_DB::getInstance(9099), nullptr);
    EXPECT_EQ(Api_DB::generateNewHash(), 0u);
}

TEST_F(VaultkeeperStoreFacade, NewHashAvoidsEveryHashOfTheRegistry)
{
    ScriptedFactory scripted;
    scripted.script = {77};
    setProcessObjFactory(&scripted);
    Api_DB::getInstance(Api_DB::kDaemonHash);
    Api_DB::getInstance(Api_DB::kRegistrationHash);
    EXPECT_EQ(Api_DB::generateNewHash(), 77u);
    ASSERT_EQ(scripted.calls.size(), 1);
    const QList<quint32> inUse = scripted.calls.first();
    EXPECT_TRUE(inUse.contains(Api_DB::kDaemonHash));
    EXPECT_TRUE(inUse.contains(Api_DB::kRegistrationHash));
    EXPECT_TRUE(std::is_sorted(inUse.begin(), inUse.end()));
    EXPECT_EQ(inUse, Api_DB::instanceHashes());
}

TEST_F(VaultkeeperStoreFacade, ReservedHashes)
{
    EXPECT_TRUE(Api_DB::isReservedHash(12345));
    EXPECT_TRUE(Api_DB::isReservedHash(54321));
    for (const quint32 other : {0u, 1u, 12346u, 54320u, 0xFFFFFFFFu})
        EXPECT_FALSE(Api_DB::isReservedHash(other)) << other;
}

// Each construction reseeds with the current second: draws repeat within one second, and
// generateHash skips a repeated value that is in use.
TEST_F(VaultkeeperStoreFacade, ConstructionReseedsTheGenerator)
{
    for (int attempt = 0; attempt < 5; ++attempt) {
        const qint64 second = QDateTime::currentSecsSinceEpoch();
        Api_DB a(nullptr);
        const quint32 first = processRandomGenerator().generate();
        const quint32 second1 = processRandomGenerator().generate();
        Api_DB b(nullptr);
        const quint32 again = processRandomGenerator().generate();
        Api_DB c(nullptr);
        Api_DBAddOns addOns;
        const quint32 avoided = addOns.generateHash({first});
        if (QDateTime::currentSecsSinceEpoch() != second)
            continue; // crossed a second boundary
        EXPECT_EQ(again, first);
        EXPECT_EQ(avoided, second1);
        return;
    }
    FAIL() << "no attempt stayed within one second";
}

TEST_F(VaultkeeperStoreFacade, StaticDirectoryTest)
{
    const std::unique_ptr<IApi_DBStatic> statics(factory.createStatic());
    EXPECT_EQ(statics->checkDBDirMount(), DBErrorCode::Ok);
    ASSERT_TRUE(QDir(root.file(QStringLiteral("/media/persistence"))).removeRecursively());
    EXPECT_EQ(statics->checkDBDirMount(), DBErrorCode::NotMounted);
}

TEST_F(VaultkeeperStoreRegistration, EmptyRootIsVirgin)
{
    registerManager registry(&factory);
    EXPECT_EQ(registry.fillNameIDMap(), DBErrorCode::NotFound);
    EXPECT_TRUE(registry.isVirgin());
    for (const quint32 hash : {0u, 12345u, 54321u, 1u})
        EXPECT_FALSE(registry.isHashRegistered(hash)) << hash;
    QList<quint32> hashes{1};
    registry.getAllHashes(hashes);
    EXPECT_TRUE(hashes.isEmpty());
    // The scan leaves the registration database's transaction open.
    Api_DB* db = Api_DB::getInstance(Api_DB::kRegistrationHash);
    EXPECT_EQ(db->DB_WriteInt32(QStringLiteral("in the open transaction"), 1), DBErrorCode::Ok);
    EXPECT_EQ(db->DB_commit(), DBErrorCode::Ok);
}

TEST_F(VaultkeeperStoreRegistration, RegisteredNamesAreStoredAndSurviveARestart)
{
    registerManager registry(&factory);
    ASSERT_EQ(registry.fillNameIDMap(), DBErrorCode::NotFound);
    quint32 a = 0;
    quint32 b = 0;
    ASSERT_EQ(registry.registerApplication(QStringLiteral("A"), a), DBErrorCode::Ok);
    ASSERT_EQ(registry.registerApplication(QStringLiteral("B"), b), DBErrorCode::Ok);
    for (const quint32 hash : {a, b}) {
        EXPECT_NE(hash, 0u);
        EXPECT_FALSE(Api_DB::isReservedHash(hash));
    }
    EXPECT_NE(a, b);

    const QMap<QByteArray, QByteArray> expected{
        {"key0", "A"},
        {"key1", "B"},
        {"A", le32(a)},
        {"B", le32(b)},
        {"MetadataFactoryResetSurviveList", surviveRecord({"key0", "A", "key1", "B"})},
    };
    EXPECT_EQ(mdbRecords(dbDir(Api_DB::kRegistrationHash)), expected);

    quint32 again = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("A"), again), DBErrorCode::Ok);
    EXPECT_EQ(again, a);
    EXPECT_EQ(mdbRecords(dbDir(Api_DB::kRegistrationHash)), expected);

    QString name;
    EXPECT_TRUE(registry.findNameByHash(b, name));
    EXPECT_EQ(name, QStringLiteral("B"));
    quint32 found = 0;
    EXPECT_TRUE(registry.findHashByName(QStringLiteral("A"), found));
    EXPECT_EQ(found, a);
    EXPECT_FALSE(registry.findHashByName(QStringLiteral("C"), found));
    // With entries, the reserved databases count as registered.
    EXPECT_TRUE(registry.isHashRegistered(Api_DB::kRegistrationHash));
    EXPECT_TRUE(registry.isHashRegistered(Api_DB::kDaemonHash));
    EXPECT_FALSE(registry.isHashRegistered(a + 1 == b ? b + 1 : a + 1));
    QList<quint32> hashes;
    registry.getAllHashes(hashes);
    EXPECT_EQ(hashes, (QList<quint32>{a, b}));

    // Another process over the same directory finds the same table.
    EXPECT_EQ(probe({}), QStringLiteral("A=%1\nB=%2\n").arg(a).arg(b));
    registerManager reloaded(&factory);
    EXPECT_EQ(reloaded.fillNameIDMap(), DBErrorCode::NotFound);
    EXPECT_FALSE(reloaded.isVirgin());
    hashes.clear();
    reloaded.getAllHashes(hashes);
    EXPECT_EQ(hashes, (QList<quint32>{a, b}));
}

TEST_F(VaultkeeperStoreRegistration, NameRegisteredByAnotherProcessIsLoaded)
{
    const QString line = probe({QStringLiteral("Remote")});
    ASSERT_TRUE(line.startsWith(QStringLiteral("Remote="))) << line.toStdString();
    registerManager registry(&factory);
    EXPECT_EQ(registry.fillNameIDMap(), DBErrorCode::NotFound);
    quint32 hash = 0;
    EXPECT_TRUE(registry.findHashByName(QStringLiteral("Remote"), hash));
    EXPECT_EQ(QStringLiteral("Remote=%1\n").arg(hash), line);
}

TEST_F(VaultkeeperStoreRegistration, LoadingStopsAtTheFirstMissingIndex)
{
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/perDB_12345")));
    ASSERT_TRUE(storetest::mdbLoad(dbDir(Api_DB::kRegistrationHash),
                                   {{"key0", "X"}, {"X", le32(7)}, {"key2", "Z"}, {"Z", le32(9)}}));
    registerManager registry(&factory);
    EXPECT_EQ(registry.fillNameIDMap(), DBErrorCode::NotFound);
    EXPECT_FALSE(registry.isVirgin());
    QList<quint32> hashes;
    registry.getAllHashes(hashes);
    EXPECT_EQ(hashes, QList<quint32>{7});
    quint32 hash = 0;
    EXPECT_FALSE(registry.findHashByName(QStringLiteral("Z"), hash));
}

TEST_F(VaultkeeperStoreRegistration, FailedStoreForgetsTheNewEntry)
{
    // "Z" has a hash record but no index in the table, so storing it as new fails.
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/perDB_12345")));
    ASSERT_TRUE(storetest::mdbLoad(dbDir(Api_DB::kRegistrationHash),
                                   {{"key0", "X"}, {"X", le32(7)}, {"key2", "Z"}, {"Z", le32(9)}}));
    registerManager registry(&factory);
    registry.fillNameIDMap();
    quint32 hash = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("Z"), hash), DBErrorCode::KeyExists);
    EXPECT_EQ(hash, 0u);
    EXPECT_FALSE(registry.findHashByName(QStringLiteral("Z"), hash));
    EXPECT_EQ(registry.registerApplication(QStringLiteral("Z"), hash), DBErrorCode::KeyExists);
    EXPECT_EQ(hash, 0u);

    // The failed attempts left nothing pending: the next name takes index 1 cleanly.
    quint32 y = 0;
    ASSERT_EQ(registry.registerApplication(QStringLiteral("Y"), y), DBErrorCode::Ok);
    const QMap<QByteArray, QByteArray> records = mdbRecords(dbDir(Api_DB::kRegistrationHash));
    EXPECT_EQ(records.value("key1"), QByteArray("Y"));
    EXPECT_EQ(records.value("Y"), le32(y));
    EXPECT_EQ(records.value("Z"), le32(9));
}

TEST_F(VaultkeeperStoreRegistration, DrawsThatAreTakenAreRejected)
{
    ScriptedFactory scripted;
    registerManager registry(&scripted);
    const quint32 a = registerFirst(scripted, registry);
    ASSERT_EQ(a, 1000u);

    scripted.calls.clear();
    scripted.script = {0, Api_DB::kRegistrationHash, Api_DB::kDaemonHash, a, 2000};
    quint32 b = 0;
    ASSERT_EQ(registry.registerApplication(QStringLiteral("B"), b), DBErrorCode::Ok);
    EXPECT_EQ(b, 2000u);
    EXPECT_EQ(scripted.calls.size(), 5);
}

TEST_F(VaultkeeperStoreRegistration, GivesUpAfter101Draws)
{
    ScriptedFactory scripted;
    registerManager registry(&scripted);
    const quint32 a = registerFirst(scripted, registry);
    const auto before = mdbRecords(dbDir(Api_DB::kRegistrationHash));

    scripted.calls.clear();
    scripted.fallback = a;
    quint32 b = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("B"), b), DBErrorCode::NoFreeHash);
    EXPECT_EQ(scripted.calls.size(), 101);
    EXPECT_EQ(b, 0u);
    EXPECT_FALSE(registry.findHashByName(QStringLiteral("B"), b));
    EXPECT_EQ(mdbRecords(dbDir(Api_DB::kRegistrationHash)), before);
}

// A name of the table's index form would put its hash record where the next index record
// goes and jam every later registration: refused, nothing written, the next name registers.
TEST_F(VaultkeeperStoreRegistration, NamesOfTheIndexFormAreRefused)
{
    registerManager registry(&factory);
    registry.fillNameIDMap();
    quint32 a = 0;
    ASSERT_EQ(registry.registerApplication(QStringLiteral("A"), a), DBErrorCode::Ok);
    const auto before = mdbRecords(dbDir(Api_DB::kRegistrationHash));

    for (const char* name : {"key0", "key1", "key2", "key17", "key007"}) {
        quint32 hash = 0;
        EXPECT_EQ(registry.registerApplication(QString::fromLatin1(name), hash), DBErrorCode::NotAllowed) << name;
        EXPECT_EQ(hash, 0u) << name;
        EXPECT_FALSE(registry.findHashByName(QString::fromLatin1(name), hash)) << name;
    }
    EXPECT_EQ(mdbRecords(dbDir(Api_DB::kRegistrationHash)), before);

    for (const char* name : {"key", "keyA", "key1x", "Key2", "mykey2", "key 2"}) {
        quint32 hash = 0;
        EXPECT_EQ(registry.registerApplication(QString::fromLatin1(name), hash), DBErrorCode::Ok) << name;
    }
    quint32 b = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("B"), b), DBErrorCode::Ok);
    EXPECT_EQ(mdbRecords(dbDir(Api_DB::kRegistrationHash)).value("key7"), QByteArray("B"));
}

TEST_F(VaultkeeperStoreRegistration, BrokenPersistenceDirectory)
{
    ASSERT_TRUE(QDir(root.file(QStringLiteral("/media/persistence"))).removeRecursively());
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence"), "a file"));
    registerManager registry(&factory);
    EXPECT_EQ(registry.fillNameIDMap(), DBErrorCode::NotMounted);
    EXPECT_FALSE(registry.isVirgin());
    quint32 hash = 0;
    EXPECT_EQ(registry.registerApplication(QStringLiteral("A"), hash), DBErrorCode::NotInitialised);
    EXPECT_EQ(hash, 0u);
    EXPECT_FALSE(registry.findHashByName(QStringLiteral("A"), hash));
}

} // namespace
