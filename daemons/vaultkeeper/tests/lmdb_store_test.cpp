// The LMDB store on real environments in a scratch persistence directory; the bytes on disk
// are checked with mdb_dump.

#include "StoreTestSupport.h"

#include "lmdb_db/LMDB_DB.h"

#include "jsonkeys.h"
#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <lmdb.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using storetest::mdbRecords;
using storetest::surviveRecord;

namespace {

// The hash names the database on disk: 4711 gives the directory perDB_4711 and the file
// perDB_4711_backup.ini. Several tests spell these paths out, and those of neighbours such as
// kHash + 4 = 4715, so a new value here means new literals there.
constexpr quint32 kHash = 4711;

// Each test starts with an initialised environment and an open transaction on it. Commit ends that
// transaction, so a test that goes on writing after a commit has to call openTranDB again.
class VaultkeeperStoreLmdb : public ::testing::Test
{
protected:
    // A failed ASSERT leaves only this helper, not the test that called it. Where going on would
    // be pointless, the caller wraps the call in ASSERT_NO_FATAL_FAILURE.
    void open(LMDB_DB& store)
    {
        ASSERT_EQ(store.initDB(), DBErrorCode::Ok);
        ASSERT_EQ(store.openTranDB(false), DBErrorCode::Ok);
    }
    void SetUp() override { open(db); }
    // Closing without a commit drops what a test left pending. Some tests have already closed the
    // environment or deleted its files by then, so closeEnv must also cope with having nothing
    // open.
    void TearDown() override { db.closeEnv(); }

    // Closes and opens the environment again, so that reads see only what was committed.
    void reopen()
    {
        // The close discards the open transaction. Without it, the reads that follow would be
        // answered from pending changes and prove nothing about the disk.
        db.closeEnv();
        open(db);
    }
    QString dir() const { return db.directoryPath(); }
    QString backupPath() const { return db.backupFilePath(); }

    // Declared before the store, so the scratch root exists before the store is constructed and is
    // destroyed after it.
    stationtest::ScratchRoot root;
    LMDB_DB db{kHash};
};

TEST(VaultkeeperStoreResultCodes, LmdbResultsMapByTheFixedTable)
{
    // Failures of the stored data or of the transaction give DbFailure. A full reader table, a
    // resized map, system errors such as EACCES and numbers that are no LMDB code at all, such as
    // -1, give NoInstance.
    const struct
    {
        int lmdb;
        DBErrorCode code;
    } table[] = {
        {MDB_SUCCESS, DBErrorCode::Ok},
        {MDB_NOTFOUND, DBErrorCode::NotFound},
        {MDB_KEYEXIST, DBErrorCode::KeyExists},
        {MDB_PAGE_NOTFOUND, DBErrorCode::DbFailure},
        {MDB_CORRUPTED, DBErrorCode::DbFailure},
        {MDB_INVALID, DBErrorCode::DbFailure},
        {MDB_MAP_FULL, DBErrorCode::DbFailure},
        {MDB_PAGE_FULL, DBErrorCode::DbFailure},
        {MDB_INCOMPATIBLE, DBErrorCode::DbFailure},
        {MDB_BAD_TXN, DBErrorCode::DbFailure},
        {MDB_BAD_VALSIZE, DBErrorCode::DbFailure},
        {MDB_READERS_FULL, DBErrorCode::NoInstance},
        {MDB_MAP_RESIZED, DBErrorCode::NoInstance},
        {EACCES, DBErrorCode::NoInstance},
        {-1, DBErrorCode::NoInstance},
    };
    for (const auto& row : table)
        EXPECT_EQ(dbErrorFromLmdb(row.lmdb), row.code) << row.lmdb;
}

TEST(VaultkeeperStoreResultCodes, ValuesAndNames)
{
    // Success is 1, not 0, and the failures run from -88 down to -100. The numbers leave the
    // process: the kill test reads 1 and -100 out of D-Bus replies, so renumbering an entry breaks
    // callers.
    const struct
    {
        DBErrorCode code;
        int value;
        const char* name;
    } table[] = {
        {DBErrorCode::Ok, 1, "Ok"},
        {DBErrorCode::ReservedCode, -88, "ReservedCode"},
        {DBErrorCode::CipherError, -89, "CipherError"},
        {DBErrorCode::NotAllowed, -90, "NotAllowed"},
        {DBErrorCode::UnknownHash, -91, "UnknownHash"},
        {DBErrorCode::BadContent, -92, "BadContent"},
        {DBErrorCode::FileError, -93, "FileError"},
        {DBErrorCode::NoInstance, -94, "NoInstance"},
        {DBErrorCode::NoFreeHash, -95, "NoFreeHash"},
        {DBErrorCode::NotMounted, -96, "NotMounted"},
        {DBErrorCode::DbFailure, -97, "DbFailure"},
        {DBErrorCode::KeyExists, -98, "KeyExists"},
        {DBErrorCode::NotInitialised, -99, "NotInitialised"},
        {DBErrorCode::NotFound, -100, "NotFound"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(toInt(row.code), row.value);
        EXPECT_STREQ(dbErrorCodeName(row.code), row.name);
    }
    // Zero belongs to no code, so it shows that a number outside the table still gets a printable
    // name instead of a null pointer.
    EXPECT_STREQ(dbErrorCodeName(static_cast<DBErrorCode>(0)), "Unknown");
}

TEST_F(VaultkeeperStoreLmdb, IntegerIsStoredAsLittleEndianBytes)
{
    // Four different bytes make the order visible: 0x01020304 is stored low byte first, as 04 03
    // 02 01.
    ASSERT_EQ(db.writeInt32(QStringLiteral("k"), 0x01020304), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    // The dump prints key and value on lines of their own, each after one space. The line breaks
    // at both ends of the pattern pin whole lines, so a longer key or a value with extra bytes
    // would not match.
    EXPECT_TRUE(storetest::mdbDumpText(dir()).contains(QStringLiteral("\n k\n \\04\\03\\02\\01\n")))
        << storetest::mdbDumpText(dir()).toStdString();
}

TEST_F(VaultkeeperStoreLmdb, EveryFamilyStoresItsBytesWithoutTagOrTerminator)
{
    // Text is stored as UTF-8: the two non-ASCII letters take two bytes each, so four characters
    // become six bytes.
    ASSERT_EQ(db.writeString(QStringLiteral("text"), QStringLiteral("gr\u00fc\u00df")), DBErrorCode::Ok);
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end.
    ASSERT_EQ(db.writeRaw(QStringLiteral("raw"), QByteArray("\x00\x01\xff", 3)), DBErrorCode::Ok);
    ASSERT_EQ(db.writeInt32(QStringLiteral("i32"), -2), DBErrorCode::Ok);
    ASSERT_EQ(db.writeUInt32(QStringLiteral("u32"), 0xA0B0C0D0u), DBErrorCode::Ok);
    ASSERT_EQ(db.writeInt64(QStringLiteral("i64"), -3), DBErrorCode::Ok);
    ASSERT_EQ(db.writeUInt64(QStringLiteral("u64"), 0x0102030405060708ull), DBErrorCode::Ok);
    // A null string is stored as a record with an empty value, not refused and not left out. The
    // key has a non-ASCII letter to show that keys are UTF-8 too.
    ASSERT_EQ(db.writeString(QStringLiteral("K\u00e9y"), QString()), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);

    // Signed numbers are stored in two's complement, low byte first: -2 in 32 bits is fe ff ff ff,
    // and -3 in 64 bits is fd followed by seven ff.
    const QMap<QByteArray, QByteArray> expected{
        {"text", "gr\xc3\xbc\xc3\x9f"},
        {"raw", QByteArray("\x00\x01\xff", 3)},
        {"i32", "\xfe\xff\xff\xff"},
        {"u32", "\xd0\xc0\xb0\xa0"},
        {"i64", "\xfd\xff\xff\xff\xff\xff\xff\xff"},
        {"u64", "\x08\x07\x06\x05\x04\x03\x02\x01"},
        {"K\xc3\xa9y", ""},
    };
    // Comparing the whole map also rules out extra records, such as a type tag kept beside a
    // value.
    EXPECT_EQ(mdbRecords(dir()), expected);
}

TEST_F(VaultkeeperStoreLmdb, ValuesReadBackInEveryFamilyAndAcrossFamilies)
{
    // None of these keys exists yet, so the update calls also show that an update creates a
    // missing record.
    ASSERT_EQ(db.updateString(QStringLiteral("s"), QStringLiteral("\u20ac 1")), DBErrorCode::Ok);
    ASSERT_EQ(db.updateRaw(QStringLiteral("r"), QByteArray("\x00z", 2)), DBErrorCode::Ok);
    ASSERT_EQ(db.updateInt32(QStringLiteral("i"), -2), DBErrorCode::Ok);
    ASSERT_EQ(db.updateUInt64(QStringLiteral("u"), 0xFFFFFFFFFFFFFFFFull), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    // From here on the values come from the committed file, not from the transaction that wrote
    // them.
    reopen();

    QString text = QStringLiteral("prefix:");
    EXPECT_EQ(db.readString(QStringLiteral("s"), text), DBErrorCode::Ok);
    EXPECT_EQ(text, QStringLiteral("prefix:\u20ac 1")); // appends
    QByteArray raw = "old";
    EXPECT_EQ(db.readRaw(QStringLiteral("r"), raw), DBErrorCode::Ok);
    EXPECT_EQ(raw, QByteArray("\x00z", 2)); // replaces
    qint32 i32 = 0;
    EXPECT_EQ(db.readInt32(QStringLiteral("i"), i32), DBErrorCode::Ok);
    EXPECT_EQ(i32, -2);
    quint32 u32 = 0;
    // Records carry no type, so the same four bytes fe ff ff ff read as -2 when signed and as
    // 0xFFFFFFFE when unsigned.
    EXPECT_EQ(db.readUInt32(QStringLiteral("i"), u32), DBErrorCode::Ok);
    EXPECT_EQ(u32, 0xFFFFFFFEu);
    qint64 i64 = 0;
    EXPECT_EQ(db.readInt64(QStringLiteral("u"), i64), DBErrorCode::Ok);
    EXPECT_EQ(i64, -1);
    quint64 u64 = 0;
    EXPECT_EQ(db.readUInt64(QStringLiteral("u"), u64), DBErrorCode::Ok);
    EXPECT_EQ(u64, 0xFFFFFFFFFFFFFFFFull);
    // A longer value gives its first bytes.
    EXPECT_EQ(db.readUInt32(QStringLiteral("u"), u32), DBErrorCode::Ok);
    EXPECT_EQ(u32, 0xFFFFFFFFu);
}

TEST_F(VaultkeeperStoreLmdb, NumberReadOfAShorterValueStaysInsideIt)
{
    // The bytes 34 12 fill the low end of the 64-bit result and the six missing ones count as
    // zero, which gives 0x1234. Reading eight bytes regardless would run past the end of the
    // record.
    ASSERT_EQ(db.writeRaw(QStringLiteral("two"), QByteArray("\x34\x12", 2)), DBErrorCode::Ok);
    ASSERT_EQ(db.writeRaw(QStringLiteral("none"), QByteArray()), DBErrorCode::Ok);
    qint64 value = 99;
    EXPECT_EQ(db.readInt64(QStringLiteral("two"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 0x1234);
    // Starting at 99 shows that an empty record does overwrite the output with 0, whereas a
    // missing key leaves it as it was.
    quint32 empty = 99;
    EXPECT_EQ(db.readUInt32(QStringLiteral("none"), empty), DBErrorCode::Ok);
    EXPECT_EQ(empty, 0u);
}

TEST_F(VaultkeeperStoreLmdb, MissingKeyKeepsTheOutputAndTheTransaction)
{
    // This pending write is the probe: if a failed lookup aborted the transaction, the record
    // would be missing from the dump at the end.
    ASSERT_EQ(db.writeInt32(QStringLiteral("pending"), 7), DBErrorCode::Ok);
    QString text = QStringLiteral("unchanged");
    EXPECT_EQ(db.readString(QStringLiteral("never"), text), DBErrorCode::NotFound);
    EXPECT_EQ(text, QStringLiteral("unchanged"));
    qint32 number = 5;
    EXPECT_EQ(db.readInt32(QStringLiteral("never"), number), DBErrorCode::NotFound);
    EXPECT_EQ(number, 5);
    ASSERT_EQ(db.writeInt32(QStringLiteral("after"), 8), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    // The keys come out of a QMap and are therefore sorted, so "after" stands before "pending"
    // although it was written later.
    EXPECT_EQ(mdbRecords(dir()).keys(), (QList<QByteArray>{"after", "pending"}));
}

TEST_F(VaultkeeperStoreLmdb, NothingIsDurableBeforeCommit)
{
    ASSERT_EQ(db.writeInt32(QStringLiteral("a"), 1), DBErrorCode::Ok);
    ASSERT_EQ(db.updateString(QStringLiteral("b"), QStringLiteral("x")), DBErrorCode::Ok);
    // The survive list is itself a record written in the same transaction, so it has to stay
    // invisible until the commit as well.
    ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("a")), DBErrorCode::Ok);
    // The dump looks at the environment from outside the open transaction, and LMDB shows such a
    // reader only the last committed state.
    EXPECT_TRUE(mdbRecords(dir()).isEmpty());
    reopen();
    qint32 value = 0;
    EXPECT_EQ(db.readInt32(QStringLiteral("a"), value), DBErrorCode::NotFound);

    ASSERT_EQ(db.writeInt32(QStringLiteral("a"), 1), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    reopen();
    EXPECT_EQ(db.readInt32(QStringLiteral("a"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 1);
}

// Each database's transaction is its own: the writes and commits of another database make
// none of its pending changes durable, and it goes on reading them until its own commit.
TEST_F(VaultkeeperStoreLmdb, PendingChangesStayPendingWhileAnotherDatabaseWritesAndCommits)
{
    // Left pending on purpose while the second database writes and commits.
    ASSERT_EQ(db.writeInt32(QStringLiteral("a"), 1), DBErrorCode::Ok);
    // Hash 4713, and so a directory and an LMDB environment of its own. LMDB allows one write
    // transaction per environment, so two stores sharing one could not both hold changes open.
    LMDB_DB other(kHash + 2);
    ASSERT_NO_FATAL_FAILURE(open(other));
    ASSERT_EQ(other.writeInt32(QStringLiteral("b"), 2), DBErrorCode::Ok);
    ASSERT_EQ(db.updateInt32(QStringLiteral("c"), 3), DBErrorCode::Ok);
    ASSERT_EQ(other.commit(), DBErrorCode::Ok);
    // The other store's commit has just succeeded, yet neither "a" nor "c" may have reached this
    // store's disk.
    EXPECT_TRUE(mdbRecords(dir()).isEmpty());
    EXPECT_EQ(mdbRecords(other.directoryPath()).keys(), (QList<QByteArray>{"b"}));

    // The other one writes again without a commit; this one's commit leaves that pending.
    ASSERT_EQ(other.openTranDB(false), DBErrorCode::Ok);
    // The value 20 stays in the transaction while the disk keeps 2. The checks below tell the two
    // apart by reading through the store (20) and through the dump (2).
    ASSERT_EQ(other.updateInt32(QStringLiteral("b"), 20), DBErrorCode::Ok);
    qint32 value = 0;
    EXPECT_EQ(db.readInt32(QStringLiteral("a"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 1);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(mdbRecords(dir()).keys(), (QList<QByteArray>{"a", "c"}));
    EXPECT_EQ(mdbRecords(other.directoryPath()).value("b"), QByteArray("\x02\0\0\0", 4));
    EXPECT_EQ(other.readInt32(QStringLiteral("b"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 20);
    // Closing without a commit loses the other's pending change only.
    other.closeEnv();
    ASSERT_NO_FATAL_FAILURE(open(other));
    EXPECT_EQ(other.readInt32(QStringLiteral("b"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 2);
    other.closeEnv();
}

TEST_F(VaultkeeperStoreLmdb, WriteCreatesOnlyUpdateReplacesDeleteRemoves)
{
    ASSERT_EQ(db.writeInt32(QStringLiteral("k"), 1), DBErrorCode::Ok);
    // A refused create must leave the first value in place and the transaction usable, because the
    // updates below run in the same one.
    EXPECT_EQ(db.writeInt32(QStringLiteral("k"), 2), DBErrorCode::KeyExists);
    EXPECT_EQ(db.updateInt32(QStringLiteral("k"), 3), DBErrorCode::Ok);
    EXPECT_EQ(db.updateInt32(QStringLiteral("new"), 4), DBErrorCode::Ok);
    qint32 value = 0;
    EXPECT_EQ(db.readInt32(QStringLiteral("k"), value), DBErrorCode::Ok);
    EXPECT_EQ(value, 3);
    EXPECT_EQ(db.deleteKey(QStringLiteral("k")), DBErrorCode::Ok);
    // The transaction sees its own deletion before any commit.
    EXPECT_EQ(db.readInt32(QStringLiteral("k"), value), DBErrorCode::NotFound);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    // "k" was created and deleted within one transaction, so the commit leaves no trace of it.
    EXPECT_EQ(mdbRecords(dir()).keys(), QList<QByteArray>{"new"});
}

// Refusals that LMDB survives keep what the caller was told had been written.
TEST_F(VaultkeeperStoreLmdb, HarmlessRefusalsKeepPendingChanges)
{
    // Each row is one call that must fail with the given code and leave the transaction alive.
    // Removing from a list that does not exist gives NotFound, while removing an unlisted key from
    // an existing list succeeds. No row may create the list, or the third one loses its meaning.
    const struct
    {
        const char* name;
        std::function<DBErrorCode(LMDB_DB&)> refusal;
        DBErrorCode expected;
    } table[] = {
        {"create-only write of an existing key",
         [](LMDB_DB& s) { return s.writeString(QStringLiteral("existing"), QStringLiteral("x")); },
         DBErrorCode::KeyExists},
        {"delete of a missing key", [](LMDB_DB& s) { return s.deleteKey(QStringLiteral("missing")); },
         DBErrorCode::NotFound},
        {"removal from an absent survive list",
         [](LMDB_DB& s) { return s.deleteKeyFromSurviveList(QStringLiteral("existing")); }, DBErrorCode::NotFound},
        {"read of a missing key",
         [](LMDB_DB& s) {
             QByteArray v;
             return s.readRaw(QStringLiteral("missing"), v);
         },
         DBErrorCode::NotFound},
        {"empty key", [](LMDB_DB& s) { return s.updateInt32(QString(), 1); }, DBErrorCode::BadContent},
        {"key beyond the LMDB limit", [](LMDB_DB& s) { return s.updateInt32(QString(512, QLatin1Char('k')), 1); },
         DBErrorCode::BadContent},
        {"survive list entry beyond the key limit",
         [](LMDB_DB& s) { return s.writeKeyToSurviveList(QString(512, QLatin1Char('k'))); },
         DBErrorCode::BadContent},
    };
    int n = 0;
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh name per row: earlier rows have already committed theirs with the same value 42,
        // so a reused name would hide a lost write.
        const QString pending = QStringLiteral("pending%1").arg(n++);
        ASSERT_EQ(db.writeInt32(QStringLiteral("existing"), 1), DBErrorCode::Ok);
        ASSERT_EQ(db.commit(), DBErrorCode::Ok);
        ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);
        ASSERT_EQ(db.updateInt32(pending, 42), DBErrorCode::Ok);
        // The refusal comes between the pending write and the commit, so a refusal that aborted
        // the transaction would show in the commit's result and in the missing record.
        EXPECT_EQ(row.refusal(db), row.expected);
        ASSERT_EQ(db.commit(), DBErrorCode::Ok);
        // 42 is 0x2a, stored as 2a 00 00 00.
        EXPECT_EQ(mdbRecords(dir()).value(pending.toLatin1()), QByteArray("\x2a\0\0\0", 4));
        ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);
        // The next row starts with a create-only write of "existing" and would get KeyExists if
        // the record were still there. The deletion stays pending, and that write runs in the same
        // transaction.
        ASSERT_EQ(db.deleteKey(QStringLiteral("existing")), DBErrorCode::Ok);
    }
}

TEST_F(VaultkeeperStoreLmdb, LongestKeyLmdbHoldsIsAccepted)
{
    // 511 bytes is LMDB's default key limit, and the refusals above use 512, so the two tests hold
    // both sides of the boundary. The characters are ASCII, so characters and bytes count the
    // same.
    const QString longest(511, QLatin1Char('k'));
    EXPECT_EQ(db.writeInt32(longest, 1), DBErrorCode::Ok);
    EXPECT_EQ(db.writeKeyToSurviveList(longest), DBErrorCode::Ok);
    EXPECT_EQ(db.commit(), DBErrorCode::Ok);
}

TEST_F(VaultkeeperStoreLmdb, OperationsWithoutTransactionAreRefused)
{
    // Uses up the transaction opened in SetUp. The environment stays open, so the refusals below
    // come from the missing transaction alone.
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(db.commit(), DBErrorCode::NotInitialised);
    EXPECT_EQ(db.writeInt32(QStringLiteral("k"), 1), DBErrorCode::NotInitialised);
    QString text;
    EXPECT_EQ(db.readString(QStringLiteral("k"), text), DBErrorCode::NotInitialised);
    EXPECT_EQ(db.writeKeyToSurviveList(QStringLiteral("k")), DBErrorCode::NotInitialised);
    QStringList list;
    EXPECT_EQ(db.getSurviveList(list), DBErrorCode::NotInitialised);
    // The fill holds a valid member on purpose: an empty object would be refused as BadContent and
    // hide the code wanted here.
    EXPECT_EQ(db.dataFill(QJsonObject{{"k", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "AA=="}}}}),
              DBErrorCode::NotInitialised);
    // A dump returns no error code, so an empty object is the answer both for no transaction and
    // for nothing to dump.
    EXPECT_TRUE(db.dataDump().isEmpty());

    // This store is never initialised. Opening a transaction then gives NotInitialised, while
    // deleting the files and writing the backup give DbFailure.
    LMDB_DB fresh(kHash + 1);
    EXPECT_EQ(fresh.openTranDB(false), DBErrorCode::NotInitialised);
    EXPECT_EQ(fresh.deleteDBFiles(), DBErrorCode::DbFailure);
    EXPECT_EQ(fresh.createSurviveDBBackup(), DBErrorCode::DbFailure);
    EXPECT_FALSE(QFileInfo::exists(fresh.directoryPath())); // construction touches no disk
}

TEST_F(VaultkeeperStoreLmdb, InitIsIdempotentAndCreatesTheLayout)
{
    // The umask belongs to the whole process, so the old value is kept to be put back. With 002 a
    // directory may keep its group write bit, which the mode 0775 below depends on.
    const mode_t previous = ::umask(002);
    LMDB_DB other(kHash + 2);
    EXPECT_EQ(other.initDB(), DBErrorCode::Ok);
    // A second init on an open store succeeds and leaves it usable, so callers need not track
    // whether it has been done.
    EXPECT_EQ(other.initDB(), DBErrorCode::Ok);
    ASSERT_EQ(other.openTranDB(false), DBErrorCode::Ok);
    EXPECT_EQ(other.openTranDB(false), DBErrorCode::Ok); // reused
    ASSERT_EQ(other.writeInt32(QStringLiteral("k"), 1), DBErrorCode::Ok);
    ASSERT_EQ(other.commit(), DBErrorCode::Ok);
    ::umask(previous);

    EXPECT_EQ(other.directoryPath(), root.file(QStringLiteral("/media/persistence/perDB_4713")));
    struct stat st{};
    ASSERT_EQ(::stat(QFile::encodeName(other.directoryPath()).constData(), &st), 0);
    // The mask 07777 strips the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 07777, 0775u);
    ASSERT_EQ(::stat(QFile::encodeName(other.directoryPath() + QStringLiteral("/data.mdb")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const QString dump = storetest::mdbDumpText(other.directoryPath());
    // 104857600 bytes are 100 MiB. The two tests that fill the map choose their amounts of data by
    // this size.
    EXPECT_TRUE(dump.contains(QStringLiteral("mapsize=104857600\n"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QStringLiteral("maxreaders=1\n"))) << dump.toStdString();
    other.closeEnv();
}

TEST_F(VaultkeeperStoreLmdb, PersistencePathThatIsNoDirectory)
{
    // The environment is closed before its directory is removed, so no open LMDB files remain
    // beneath it.
    db.closeEnv();
    ASSERT_TRUE(QDir(root.file(QStringLiteral("/media/persistence"))).removeRecursively());
    EXPECT_EQ(LMDB_DB::checkDBDirMount(), DBErrorCode::NotMounted);
    EXPECT_EQ(db.initDB(), DBErrorCode::NotInitialised);

    // Now the path exists but is a regular file. The check must look for a directory, not just for
    // something under that name.
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence"), "not a directory"));
    stationtest::LogCapture log;
    EXPECT_EQ(LMDB_DB::checkDBDirMount(), DBErrorCode::NotMounted);
    EXPECT_TRUE(log.lines(QtWarningMsg, QStringLiteral("svc")).contains(
        QStringLiteral("[VaultKeeper]  static DBErrorCode LMDB_DB::checkDBDirMount()  directory is not mounted")));
    EXPECT_EQ(db.initDB(), DBErrorCode::NotInitialised);
    EXPECT_EQ(db.openTranDB(false), DBErrorCode::NotInitialised);
}

TEST_F(VaultkeeperStoreLmdb, UnwritablePersistenceDirectory)
{
    // Permission bits do not stop root, so the init would succeed and the test would fail for no
    // fault of the store.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into any directory";
    const QByteArray persistence = QFile::encodeName(root.file(QStringLiteral("/media/persistence")));
    // 0555 leaves the directory readable but takes the write bit, so the check for a directory
    // passes and creating perDB_4714 inside it is what fails.
    ASSERT_EQ(::chmod(persistence.constData(), 0555), 0);
    LMDB_DB other(kHash + 3);
    EXPECT_EQ(other.initDB(), DBErrorCode::NotInitialised);
    ::chmod(persistence.constData(), 0775);
}

TEST_F(VaultkeeperStoreLmdb, EnvironmentThatCannotOpenGivesNotInitialised)
{
    // A regular file where the environment directory belongs.
    LMDB_DB other(kHash + 4);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4715"), "x"));
    EXPECT_EQ(other.initDB(), DBErrorCode::NotInitialised);
    // A directory whose data file is not an LMDB file: the open fails every retry.
    LMDB_DB broken(kHash + 5);
    // 8192 bytes of "x" hold no valid LMDB header, so the directory is usable and only opening the
    // environment fails.
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4716/data.mdb"), QByteArray(8192, 'x')));
    EXPECT_EQ(broken.initDB(), DBErrorCode::NotInitialised);
    EXPECT_EQ(broken.openTranDB(false), DBErrorCode::NotInitialised);
}

TEST_F(VaultkeeperStoreLmdb, FullMapAbortsTheTransactionAndKeepsCommittedData)
{
    // Committed before the map fills up, this record shows that the failure costs the open
    // transaction and nothing older.
    ASSERT_EQ(db.writeString(QStringLiteral("kept"), QStringLiteral("safe")), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);

    // 1 << 20 bytes are 1 MiB. With page overhead on top, fewer than 100 such values fit into the
    // map of 100 MiB.
    const QByteArray chunk(1 << 20, 'v');
    DBErrorCode code = DBErrorCode::Ok;
    int written = 0;
    // The limit of 200 ends the loop even if no write ever fails. The counter includes the failing
    // write, and its bound of 110 below lies just above the size of the map.
    while (code == DBErrorCode::Ok && written < 200)
        code = db.writeRaw(QStringLiteral("big%1").arg(written++), chunk);
    EXPECT_EQ(code, DBErrorCode::DbFailure);
    EXPECT_LT(written, 110);
    // The transaction is gone with everything pending in it.
    EXPECT_EQ(db.writeRaw(QStringLiteral("after"), "x"), DBErrorCode::NotInitialised);
    EXPECT_EQ(db.commit(), DBErrorCode::NotInitialised);

    reopen();
    QString text;
    EXPECT_EQ(db.readString(QStringLiteral("kept"), text), DBErrorCode::Ok);
    EXPECT_EQ(text, QStringLiteral("safe"));
    QByteArray raw;
    // The write of "big0" had returned Ok, but it was pending when the map ran full and went with
    // the transaction. Ok from a write promises nothing before the commit.
    EXPECT_EQ(db.readRaw(QStringLiteral("big0"), raw), DBErrorCode::NotFound);
}

TEST_F(VaultkeeperStoreLmdb, FillThatOverflowsTheMapIsAStorageFailureNotAnExistingKey)
{
    ASSERT_EQ(db.writeString(QStringLiteral("kept"), QStringLiteral("safe")), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);
    // 90 MiB pending leave too little room for one more value of 16 MiB.
    const QByteArray chunk(1 << 20, 'v');
    for (int i = 0; i < 90; ++i)
        ASSERT_EQ(db.writeRaw(QStringLiteral("pending%1").arg(i), chunk), DBErrorCode::Ok) << i;
    // 16 << 20 bytes are 16 MiB, about 22 million characters of Base64. Together with the 90 MiB
    // pending, the decoded value needs 106 MiB of a 100 MiB map.
    const QString big = QString::fromLatin1(QByteArray(16 << 20, 'w').toBase64());
    const QJsonObject fill{{"huge", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, big}}}};

    stationtest::LogCapture log;
    EXPECT_EQ(db.dataFill(fill), DBErrorCode::DbFailure);
    EXPECT_TRUE(log.contains(QStringLiteral("allready exist!!!"))) << qPrintable(log.dump());
    // A caller cannot commit the remainder after this failure: the 90 pending values are gone too,
    // and a new transaction has to be opened.
    EXPECT_EQ(db.commit(), DBErrorCode::NotInitialised) << "the fill aborts the transaction";

    reopen();
    EXPECT_EQ(mdbRecords(dir()).keys(), QList<QByteArray>{"kept"});
}

TEST_F(VaultkeeperStoreLmdb, DeleteDBFilesRemovesTheDirectoryButNotTheBackup)
{
    ASSERT_EQ(db.writeString(QStringLiteral("s"), QStringLiteral("v")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("s")), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);
    ASSERT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok);
    // Written after the backup and never committed, so the deletion has to work with a transaction
    // still open and holding changes.
    ASSERT_EQ(db.writeString(QStringLiteral("pending"), QStringLiteral("p")), DBErrorCode::Ok);

    EXPECT_EQ(db.deleteDBFiles(), DBErrorCode::Ok);
    EXPECT_FALSE(QFileInfo::exists(dir()));
    EXPECT_TRUE(QFileInfo::exists(backupPath()));
    // Deleting the files also closes the store. It needs initDB again before any use, and a second
    // deletion finds nothing to delete and gives DbFailure.
    EXPECT_EQ(db.openTranDB(false), DBErrorCode::NotInitialised);
    EXPECT_EQ(db.deleteDBFiles(), DBErrorCode::DbFailure);

    open(db);
    EXPECT_TRUE(QFileInfo(dir()).isDir());
    QString text;
    // The backup still holds "s", yet the new database starts empty: initialising does not restore
    // the backup by itself.
    EXPECT_EQ(db.readString(QStringLiteral("s"), text), DBErrorCode::NotFound);
    QStringList list;
    // A database without a list record answers Ok and adds nothing, so a caller sees no difference
    // between no list and an empty one.
    EXPECT_EQ(db.getSurviveList(list), DBErrorCode::Ok);
    EXPECT_TRUE(list.isEmpty());

    // Initialised without a transaction is enough.
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(db.deleteDBFiles(), DBErrorCode::Ok);
    EXPECT_FALSE(QFileInfo::exists(dir()));
}

TEST_F(VaultkeeperStoreLmdb, SurviveListKeepsOrderAndHoldsEachKeyOnce)
{
    // The second "b" succeeds without a second entry, and the first keeps its place: b, a, b, c
    // gives b, a, c.
    for (const char* key : {"b", "a", "b", "c"})
        ASSERT_EQ(db.writeKeyToSurviveList(QString::fromLatin1(key)), DBErrorCode::Ok);
    ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("a")), DBErrorCode::Ok);
    ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("not on it")), DBErrorCode::Ok);
    // The call appends to the caller's list, so "before" must still stand in front. A caller
    // reusing a list has to clear it first.
    QStringList list{QStringLiteral("before")};
    ASSERT_EQ(db.getSurviveList(list), DBErrorCode::Ok);
    EXPECT_EQ(list, (QStringList{"before", "b", "c"}));
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(mdbRecords(dir()).value("MetadataFactoryResetSurviveList"),
              QByteArray(R"({"MetadataFactoryResetSurviveList":["b","c"]})"));

    ASSERT_EQ(db.openTranDB(false), DBErrorCode::Ok);
    ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("b")), DBErrorCode::Ok);
    ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("c")), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    // Removing the last key leaves a record with an empty array; the record itself is not deleted.
    EXPECT_EQ(mdbRecords(dir()).value("MetadataFactoryResetSurviveList"),
              QByteArray(R"({"MetadataFactoryResetSurviveList":[]})"));
}

TEST_F(VaultkeeperStoreLmdb, DamagedSurviveListIsReportedAndRepaired)
{
    // Each row breaks the record one step later: text that does not parse, JSON that is no object,
    // an object without the member, a member of the wrong type. An empty record and broken JSON
    // share a warning.
    const struct
    {
        const char* name;
        QByteArray record;
        const char* warning;
    } table[] = {
        {"empty", QByteArray(), "getSurviveList empty json doc"},
        {"not JSON", "{not json", "getSurviveList empty json doc"},
        {"not an object", "[\"a\"]", "getSurviveList not a json object"},
        {"member missing", "{\"other\":[]}", "getSurviveList no survive list key"},
        {"member not an array", "{\"MetadataFactoryResetSurviveList\":\"a\"}", "getSurviveList survive list not an array"},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // Either repair leaves a sound list behind, so the damaged record is written anew for each
        // of the two.
        for (const bool repairByAdd : {true, false}) {
            ASSERT_EQ(db.updateRaw(QStringLiteral("MetadataFactoryResetSurviveList"), row.record), DBErrorCode::Ok);
            stationtest::LogCapture log;
            QStringList list{QStringLiteral("untouched")};
            // On damage the output is left alone, so the caller must go by the code and not by
            // whether the list is empty.
            EXPECT_EQ(db.getSurviveList(list), DBErrorCode::BadContent);
            EXPECT_EQ(list, QStringList{"untouched"});
            EXPECT_TRUE(log.lines(QtWarningMsg, QStringLiteral("svc")).contains(QString::fromLatin1(row.warning)));
            // A damaged list must not pass for an empty one, for which the backup returns Ok. No
            // file may appear either.
            EXPECT_EQ(db.createSurviveDBBackup(), DBErrorCode::BadContent);
            EXPECT_FALSE(QFileInfo::exists(backupPath()));

            if (repairByAdd) {
                ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("n")), DBErrorCode::Ok);
                list.clear();
                ASSERT_EQ(db.getSurviveList(list), DBErrorCode::Ok);
                EXPECT_EQ(list, QStringList{"n"});
            } else {
                // "n" was never listed. The removal still replaces the damaged record with an
                // empty list, where an absent list would have given NotFound.
                ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("n")), DBErrorCode::Ok);
                list.clear();
                ASSERT_EQ(db.getSurviveList(list), DBErrorCode::Ok);
                EXPECT_TRUE(list.isEmpty());
            }
        }
    }
}

TEST_F(VaultkeeperStoreLmdb, BackupHoldsSurvivingValuesSortedAsCompactJson)
{
    ASSERT_EQ(db.writeString(QStringLiteral("b"), QStringLiteral("bee")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeInt32(QStringLiteral("a"), 1), DBErrorCode::Ok);
    ASSERT_EQ(db.writeString(QStringLiteral("gone"), QStringLiteral("not surviving")), DBErrorCode::Ok);
    // The third key has no record. It stays in the list of the backup but gets no member with a
    // value.
    for (const char* key : {"b", "a", "no record"})
        ASSERT_EQ(db.writeKeyToSurviveList(QString::fromLatin1(key)), DBErrorCode::Ok);

    // Nothing has been committed yet, so the backup is built from what the transaction sees,
    // pending values included.
    ASSERT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok);
    EXPECT_EQ(backupPath(), root.file(QStringLiteral("/media/persistence/perDB_4711_backup.ini")));
    // The array keeps the order of the list, while the members are sorted by name, capital M
    // before small letters. The number 1 is 01 00 00 00, in Base64 AQAAAA==, and "bee" is YmVl.
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")),
              QByteArray(R"({"MetadataFactoryResetSurviveList":["b","a","no record"],"a":"AQAAAA==","b":"YmVl"})"));
    // Hidden entries are listed too, because the temporary file's name starts with a dot and a
    // leftover would go unnoticed otherwise.
    EXPECT_EQ(QDir(root.file(QStringLiteral("/media/persistence"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"config", "perDB_4711", "perDB_4711_backup.ini"}));

    QJsonObject loaded;
    EXPECT_EQ(db.checkAndLoadBackupJson(loaded), DBErrorCode::Ok);
    EXPECT_EQ(loaded.value(QStringLiteral("b")).toString(), QStringLiteral("YmVl"));
}

// A list that names its own record keeps it as the array: a Base64 text in its place would
// make the restore refuse the file and lose every surviving value.
TEST_F(VaultkeeperStoreLmdb, BackupOfAListNamingItsOwnRecordKeepsTheArray)
{
    ASSERT_EQ(db.writeString(QStringLiteral("a"), QStringLiteral("x")), DBErrorCode::Ok);
    for (const char* key : {"a", "MetadataFactoryResetSurviveList"})
        ASSERT_EQ(db.writeKeyToSurviveList(QString::fromLatin1(key)), DBErrorCode::Ok);
    ASSERT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok);
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")),
              QByteArray(R"({"MetadataFactoryResetSurviveList":["a","MetadataFactoryResetSurviveList"],"a":"eA=="})"));
    QJsonObject loaded;
    // The loader accepts the file because the member is still an array. A string there would give
    // BadContent.
    EXPECT_EQ(db.checkAndLoadBackupJson(loaded), DBErrorCode::Ok);
}

// Values are the applications' own: database and backup files are the owner's only, under a
// permissive umask too, and a file left readable by an older run is restricted on open.
TEST_F(VaultkeeperStoreLmdb, FilesAreTheOwnersOnlyWhateverTheUmask)
{
    const auto modeOf = [](const QString& path) {
        struct stat st{};
        // A file that cannot be examined gives -1, so a missing file fails the comparison with
        // 0600 instead of passing.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    // With mask 0 the system removes no bits, so only the mode requested by the store restricts
    // the files; 077 shows that a strict mask takes no owner bits away.
    for (const mode_t mask : {mode_t(022), mode_t(0), mode_t(077)}) {
        SCOPED_TRACE(mask);
        const mode_t before = ::umask(mask);
        LMDB_DB other(kHash + 1);
        ASSERT_EQ(other.initDB(), DBErrorCode::Ok);
        ASSERT_EQ(other.openTranDB(false), DBErrorCode::Ok);
        ASSERT_EQ(other.writeInt32(QStringLiteral("a"), 1), DBErrorCode::Ok);
        ASSERT_EQ(other.writeKeyToSurviveList(QStringLiteral("a")), DBErrorCode::Ok);
        ASSERT_EQ(other.createSurviveDBBackup(), DBErrorCode::Ok);
        ::umask(before);
        EXPECT_EQ(modeOf(other.directoryPath() + QStringLiteral("/data.mdb")), 0600);
        EXPECT_EQ(modeOf(other.directoryPath() + QStringLiteral("/lock.mdb")), 0600);
        EXPECT_EQ(modeOf(other.backupFilePath()), 0600);
        other.closeEnv();
        // Each round uses the same hash. Files left from the round before would keep their modes,
        // and the next mask would not be tested on newly created ones.
        ASSERT_TRUE(QDir(other.directoryPath()).removeRecursively());
        ASSERT_TRUE(QFile::remove(other.backupFilePath()));
    }

    db.closeEnv();
    // Widened while the store is closed, so it is the next open that has to bring both files back
    // to 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(dir() + QStringLiteral("/data.mdb")).constData(), 0644), 0);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini"), "{}"));
    ASSERT_EQ(::chmod(QFile::encodeName(backupPath()).constData(), 0644), 0);
    open(db);
    EXPECT_EQ(modeOf(dir() + QStringLiteral("/data.mdb")), 0600);
    EXPECT_EQ(modeOf(backupPath()), 0600);
}

TEST_F(VaultkeeperStoreLmdb, EmptySurviveListWritesNoBackupAndKeepsAnOlderOne)
{
    // Having nothing to save counts as success, so Ok does not mean that a backup file exists.
    ASSERT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok); // no list at all
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
    // Adding and removing a key leaves a list record with an empty array, the second way for a
    // list to be empty.
    ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("k")), DBErrorCode::Ok);
    ASSERT_EQ(db.deleteKeyFromSurviveList(QStringLiteral("k")), DBErrorCode::Ok);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini"), "older"));
    ASSERT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok);
    // An empty list neither overwrites nor deletes an earlier backup; getting rid of one takes
    // deleteBackupFile.
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")), QByteArray("older"));
}

TEST_F(VaultkeeperStoreLmdb, FailedBackupWriteLeavesTheOldFile)
{
    ASSERT_EQ(db.writeString(QStringLiteral("k"), QStringLiteral("v")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("k")), DBErrorCode::Ok);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini"), "old complete file"));
    // The temporary file cannot be created: a directory is in its place.
    ASSERT_TRUE(root.makeDir(QStringLiteral("/media/persistence/.perDB_4711_backup.ini.tmp")));
    EXPECT_EQ(db.createSurviveDBBackup(), DBErrorCode::FileError);
    // The text goes to the temporary name first, so a failure there leaves the previous backup
    // whole, byte for byte.
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")), QByteArray("old complete file"));

    ASSERT_TRUE(QDir(root.file(QStringLiteral("/media/persistence/.perDB_4711_backup.ini.tmp"))).removeRecursively());
    EXPECT_EQ(db.createSurviveDBBackup(), DBErrorCode::Ok);
    // With the obstacle gone the same call replaces the old text completely. "v" is dg== in
    // Base64.
    EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")),
              QByteArray(R"({"MetadataFactoryResetSurviveList":["k"],"k":"dg=="})"));
    EXPECT_FALSE(QFileInfo::exists(root.file(QStringLiteral("/media/persistence/.perDB_4711_backup.ini.tmp"))));
}

TEST_F(VaultkeeperStoreLmdb, BackupFileChecks)
{
    // The last column tells whether the caller's object is replaced. Any file that parses to an
    // object is handed over, even if its list is missing or of the wrong type. NotFound stands for
    // both a missing file and a missing list, and only the object tells them apart.
    const struct
    {
        const char* name;
        const char* content; // null: no file
        DBErrorCode expected;
        bool stored;
    } table[] = {
        {"missing", nullptr, DBErrorCode::NotFound, false},
        {"empty", "", DBErrorCode::BadContent, false},
        {"not JSON", "MetadataFactoryResetSurviveList=a", DBErrorCode::BadContent, false},
        {"not an object", "[1,2]", DBErrorCode::BadContent, false},
        {"list missing", "{\"k\":\"dg==\"}", DBErrorCode::NotFound, true},
        {"list not an array", "{\"MetadataFactoryResetSurviveList\":{}}", DBErrorCode::BadContent, true},
        {"valid", "{\"MetadataFactoryResetSurviveList\":[\"k\"],\"k\":\"dg==\"}", DBErrorCode::Ok, true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        QFile::remove(backupPath());
        if (row.content) {
            ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini"), row.content));
        }
        // The member "before" is a marker: it survives if the output was not touched and
        // disappears if the loaded object took its place.
        QJsonObject loaded{{"before", 1}};
        EXPECT_EQ(db.checkAndLoadBackupJson(loaded), row.expected);
        EXPECT_EQ(loaded.contains(QStringLiteral("before")), !row.stored);
        if (row.content) {
            // Checking a backup must not change it, not even one that is refused.
            EXPECT_EQ(root.readFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini")), QByteArray(row.content));
        }
    }
}

TEST_F(VaultkeeperStoreLmdb, DeleteBackupFile)
{
    EXPECT_EQ(db.deleteBackupFile(), DBErrorCode::NotFound);
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/perDB_4711_backup.ini"), "{}"));
    EXPECT_EQ(db.deleteBackupFile(), DBErrorCode::Ok);
    EXPECT_FALSE(QFileInfo::exists(backupPath()));
}

TEST_F(VaultkeeperStoreLmdb, DumpLeavesOutSurvivingKeys)
{
    ASSERT_EQ(db.writeString(QStringLiteral("s"), QStringLiteral("survives")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeKeyToSurviveList(QStringLiteral("s")), DBErrorCode::Ok);
    // Two records exist here, "s" and the survive list itself, and both are left out of the dump.
    EXPECT_TRUE(db.dataDump().isEmpty());

    ASSERT_EQ(db.writeRaw(QStringLiteral("r"), QByteArray("\x00\xff", 2)), DBErrorCode::Ok);
    ASSERT_EQ(db.writeInt32(QStringLiteral("i"), 1), DBErrorCode::Ok);
    // The dump shows pending records, as nothing has been committed. The bytes 00 ff become AP8=.
    const QJsonObject expected{
        {"i", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "AQAAAA=="}}},
        {"r", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "AP8="}}},
    };
    EXPECT_EQ(db.dataDump(), expected);
}

TEST_F(VaultkeeperStoreLmdb, FillReplacesWritesAndSkipsMembersWithoutData)
{
    ASSERT_EQ(db.writeString(QStringLiteral("replaced"), QStringLiteral("old")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeString(QStringLiteral("kept"), QStringLiteral("keep me")), DBErrorCode::Ok);
    // "bmV3" is "new" in Base64. The last three members are an object without the data member, an
    // empty object and a plain string; they are skipped without failing the fill.
    const QJsonObject fill{
        {"replaced", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "bmV3"}}},
        {"added", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "AQAAAA=="}}},
        {"no data", QJsonObject{{"other", "bmV3"}}},
        {"empty object", QJsonObject{}},
        {"not an object", "bmV3"},
    };
    EXPECT_EQ(db.dataFill(fill), DBErrorCode::Ok);
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    const QMap<QByteArray, QByteArray> expected{
        {"added", QByteArray("\x01\0\0\0", 4)}, {"kept", "keep me"}, {"replaced", "new"}};
    // "kept" is not named in the fill and stays: a fill merges into the database and does not
    // clear it first.
    EXPECT_EQ(mdbRecords(dir()), expected);
}

TEST_F(VaultkeeperStoreLmdb, DumpFillsAnotherDatabase)
{
    ASSERT_EQ(db.writeString(QStringLiteral("text"), QStringLiteral("\u00e4")), DBErrorCode::Ok);
    ASSERT_EQ(db.writeUInt64(QStringLiteral("n"), 5), DBErrorCode::Ok);
    LMDB_DB other(kHash + 6);
    open(other);
    // The dump is taken from uncommitted records and can be passed on as it is, since dump and
    // fill use the same layout.
    ASSERT_EQ(other.dataFill(db.dataDump()), DBErrorCode::Ok);
    ASSERT_EQ(other.commit(), DBErrorCode::Ok);
    // The dump of the files shows committed records only, so both stores have to commit before
    // they can be compared.
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(mdbRecords(other.directoryPath()), mdbRecords(dir()));
    other.closeEnv();
}

TEST_F(VaultkeeperStoreLmdb, RefusedFillWritesNothing)
{
    ASSERT_EQ(db.writeString(QStringLiteral("pending"), QStringLiteral("p")), DBErrorCode::Ok);
    // An object without members is refused as BadContent, unlike one whose members are skipped.
    EXPECT_EQ(db.dataFill(QJsonObject()), DBErrorCode::BadContent);
    // "a" is valid and sorts before the key of 600 characters. If keys were checked only as they
    // are written, "a" would already be in the transaction when the long key is refused.
    const QJsonObject badKey{
        {"a", QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "bmV3"}}},
        {QString(600, QLatin1Char('x')), QJsonObject{{jsonkeys_PMNG::pmngDumpedData, "bmV3"}}},
    };
    EXPECT_EQ(db.dataFill(badKey), DBErrorCode::BadContent);
    // Unlike a fill that overflows the map, a refused one leaves the transaction open, and what
    // was pending before it can still be committed.
    ASSERT_EQ(db.commit(), DBErrorCode::Ok);
    EXPECT_EQ(mdbRecords(dir()).keys(), QList<QByteArray>{"pending"});
}

} // namespace
