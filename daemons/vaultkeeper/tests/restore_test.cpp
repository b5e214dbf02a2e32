// Restore of surviving values from the backup files, over real LMDB files.

#include "RegistryFixture.h"
#include "StoreTestSupport.h"

#include "restore/factoryVaultKeeper.h"
#include "stationtest/LogCapture.h"

#include <QFileInfo>
#include <QJsonObject>

using storetest::mdbRecords;
using storetest::surviveRecord;

namespace {

class VaultkeeperStoreRestore : public storetest::RegistryTest
{
protected:
    // A database with committed records, the given ones on the survive list.
    Api_DB* seed(quint32 hash, const QMap<QString, QByteArray>& records, const QStringList& surviving)
    {
        Api_DB* db = Api_DB::getInstance(hash);
        EXPECT_EQ(db->DB_Init(), DBErrorCode::Ok);
        EXPECT_EQ(db->DB_openTran(false), DBErrorCode::Ok);
        for (auto it = records.constBegin(); it != records.constEnd(); ++it)
            EXPECT_EQ(db->DB_WriteRaw(it.key(), it.value()), DBErrorCode::Ok);
        for (const QString& key : surviving)
            EXPECT_EQ(db->DB_WriteKeyToSurviveList(key), DBErrorCode::Ok);
        EXPECT_EQ(db->DB_commit(), DBErrorCode::Ok);
        return db;
    }

    // What a factory reset does to one database before the restore.
    void backupAndDelete(Api_DB* db)
    {
        ASSERT_EQ(db->DB_openTran(false), DBErrorCode::Ok);
        ASSERT_EQ(db->DB_CreateDBBackup(), DBErrorCode::Ok);
        ASSERT_EQ(db->DB_DeleteDBFiles(), DBErrorCode::Ok);
    }

    factoryVaultKeeper keeper;
};

TEST_F(VaultkeeperStoreRestore, SurvivingKeyComesBackAndTheBackupGoes)
{
    Api_DB* db = seed(1001, {{"s", "old value"}, {"n", "not surviving"}}, {"s"});
    backupAndDelete(db);
    ASSERT_TRUE(QFileInfo::exists(backupFile(1001)));
    ASSERT_FALSE(QFileInfo::exists(dbDir(1001)));

    EXPECT_EQ(keeper.restoreFromBackupFiles({1001}), DBErrorCode::Ok);
    const QMap<QByteArray, QByteArray> expected{
        {"s", "old value"}, {"MetadataFactoryResetSurviveList", surviveRecord({"s"})}};
    EXPECT_EQ(mdbRecords(dbDir(1001)), expected);
    EXPECT_FALSE(QFileInfo::exists(backupFile(1001)));
}

TEST_F(VaultkeeperStoreRestore, EveryKeyIsCommittedAndTheFileDeletedOnce)
{
    Api_DB* db = seed(1002, {{"a", QByteArray("\x01\x02", 2)}, {"b", "bee"}, {"c", "gone"}}, {"b", "a"});
    backupAndDelete(db);
    stationtest::LogCapture log;
    EXPECT_EQ(keeper.restoreFromBackupFiles({1002}), DBErrorCode::Ok);
    const QMap<QByteArray, QByteArray> expected{
        {"a", QByteArray("\x01\x02", 2)}, {"b", "bee"}, {"MetadataFactoryResetSurviveList", surviveRecord({"b", "a"})}};
    EXPECT_EQ(mdbRecords(dbDir(1002)), expected);
    EXPECT_FALSE(QFileInfo::exists(backupFile(1002)));
    for (const stationtest::LogLine& line : log.records())
        EXPECT_EQ(line.type == QtCriticalMsg, false) << line.text.toStdString();
}

TEST_F(VaultkeeperStoreRestore, MissingBackupIsSkippedAndOthersAreRestored)
{
    Api_DB* db = seed(1004, {{"k", "v"}}, {"k"});
    backupAndDelete(db);
    stationtest::LogCapture log;
    EXPECT_EQ(keeper.restoreFromBackupFiles({1003, 1004}), DBErrorCode::Ok);
    EXPECT_TRUE(log.lines(QtCriticalMsg, QStringLiteral("default")).contains(
        QStringLiteral("restoreFromBackupFiles DB_CheckAndLoadBackupToJson error: -100 dbhash: 1003")));
    EXPECT_EQ(mdbRecords(dbDir(1004)).value("k"), QByteArray("v"));
    // The last step decides the result.
    EXPECT_EQ(keeper.restoreFromBackupFiles({1004, 1003}), DBErrorCode::NotFound);
}

TEST_F(VaultkeeperStoreRestore, KeyWithoutValueIsRestoredEmpty)
{
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_1005_backup.ini"),
                               R"({"MetadataFactoryResetSurviveList":["e","v"],"v":"dg=="})"));
    EXPECT_EQ(keeper.restoreFromBackupFiles({1005}), DBErrorCode::Ok);
    const QMap<QByteArray, QByteArray> expected{
        {"e", ""}, {"v", "v"}, {"MetadataFactoryResetSurviveList", surviveRecord({"e", "v"})}};
    EXPECT_EQ(mdbRecords(dbDir(1005)), expected);
}

TEST_F(VaultkeeperStoreRestore, ExistingKeyKeepsItsRecordAndStaysOnTheList)
{
    seed(1006, {{"x", "current"}}, {});
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_1006_backup.ini"),
                               R"({"MetadataFactoryResetSurviveList":["x","y"],"x":"b2xk","y":"dg=="})"));
    stationtest::LogCapture log;
    EXPECT_EQ(keeper.restoreFromBackupFiles({1006}), DBErrorCode::Ok);
    EXPECT_TRUE(log.lines(QtCriticalMsg, QStringLiteral("default")).contains(
        QStringLiteral("restoreFromBackupFiles DB_WriteRaw error: -98 dbhash: 1006")));
    const QMap<QByteArray, QByteArray> expected{
        {"x", "current"}, {"y", "v"}, {"MetadataFactoryResetSurviveList", surviveRecord({"x", "y"})}};
    EXPECT_EQ(mdbRecords(dbDir(1006)), expected);
    EXPECT_FALSE(QFileInfo::exists(backupFile(1006)));
}

TEST_F(VaultkeeperStoreRestore, DamagedBackupStaysForTheNextRestore)
{
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_1007_backup.ini"), "{broken"));
    Api_DB* db = seed(1008, {{"k", "v"}}, {"k"});
    backupAndDelete(db);
    EXPECT_EQ(keeper.restoreFromBackupFiles({1007, 1008}), DBErrorCode::Ok);
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_1007_backup.ini")), QByteArray("{broken"));
    EXPECT_EQ(mdbRecords(dbDir(1008)).value("k"), QByteArray("v"));
    // Keys that cannot be records restore nothing, so the file stays too.
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_1007_backup.ini"),
                               R"({"MetadataFactoryResetSurviveList":["",7]})"));
    EXPECT_EQ(keeper.restoreFromBackupFiles({1007}), DBErrorCode::BadContent);
    EXPECT_TRUE(QFileInfo::exists(backupFile(1007)));
}

TEST_F(VaultkeeperStoreRestore, NothingToRestore)
{
    stationtest::LogCapture log;
    EXPECT_EQ(keeper.restoreFromBackupFiles({}), DBErrorCode::NoInstance);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(keeper.completeRestore(), DBErrorCode::Ok);
    EXPECT_EQ(keeper.partialFill(1009, QStringLiteral("App")), DBErrorCode::Ok);
    EXPECT_FALSE(QFileInfo::exists(dbDir(1009)));
}

} // namespace
