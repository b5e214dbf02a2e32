// The wrapper over one SQLite connection: opening, statements, binds, reads and sizes.

#include "core/SqlDB.h"

#include "PersistencyFixture.h"

#include "stationtest/LogCapture.h"
#include "stationtest/ScratchRoot.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The tests open databases in a scratch directory, or a temporary one through an empty path, and
// check the wrapper's results together with its log lines. A connection hands out statements
// through Prepare, which are then bound, stepped and read. Failures come back as return values,
// mostly with a log line, so many tests check both. Tests of file modes do their opens through
// runUnprivileged, because root is not held back by mode bits.
class SqlDBTest : public ::testing::Test
{
protected:
    // The result is a temporary. A pointer from its constData() is valid only until the end of the
    // full expression, so the calls below use it in place.
    QByteArray path(const char* name) const { return QFile::encodeName(root.file(QStringLiteral("/") + name)); }

    // The first column of the first row of a query, as text.
    QString scalar(SqlDB& db, const char* sql)
    {
        // The length -1 means that the text is read up to its terminating zero.
        SqlStatement statement = db.Prepare(sql, -1);
        EXPECT_EQ(statement.Step(), SQLITE_ROW) << sql;
        return statement.ColumnText(0);
    }

    stationtest::ScratchRoot root;
    stationtest::LogCapture log;
};

TEST_F(SqlDBTest, MissingFileWithoutCreateFlagFailsAndCreatesNothing)
{
    SqlDB db;
    EXPECT_FALSE(db.Open(path("missing.db").constData(), SqlDB::kOpenExisting));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] No such file \"%1\"").arg(QString::fromUtf8(path("missing.db")))));
    // Opening with SQLite's create flag would have left a file here, so its absence shows that the
    // flag was not passed on.
    EXPECT_FALSE(QFileInfo::exists(QString::fromUtf8(path("missing.db"))));
    EXPECT_FALSE(db.IsOpen());
    // A null path is refused even when creating is allowed. It is not the same as an empty path,
    // which opens a temporary database.
    EXPECT_FALSE(db.Open(nullptr, SqlDB::kOpenCreate));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Null path")));
}

TEST_F(SqlDBTest, FailedOpenKeepsTheEarlierConnection)
{
    SqlDB db;
    ASSERT_TRUE(db.Open(path("a.db").constData(), SqlDB::kOpenCreate));
    // The row marks this database, so the later reads show which connection is still in use.
    ASSERT_TRUE(db.Exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (1);"));
    EXPECT_FALSE(db.Open(path("b.db").constData(), SqlDB::kOpenExisting));
    EXPECT_EQ(db.Path(), QString::fromUtf8(path("a.db")));
    EXPECT_EQ(scalar(db, "SELECT v FROM t;"), QStringLiteral("1"));

    // A directory is no database: SQLite refuses it with a handle, which is closed again.
    ASSERT_TRUE(root.makeDir(QStringLiteral("/dir.db")));
    EXPECT_FALSE(db.Open(path("dir.db").constData(), SqlDB::kOpenCreate));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Failed to open database"))) << qPrintable(log.dump());
    EXPECT_EQ(scalar(db, "SELECT v FROM t;"), QStringLiteral("1"));

    // A successful second open replaces the first connection.
    ASSERT_TRUE(db.Open(path("c.db").constData(), SqlDB::kOpenCreate));
    EXPECT_EQ(db.Path(), QString::fromUtf8(path("c.db")));
    // The new file has no table t, so the statement can't be prepared, which shows that queries no
    // longer reach a.db.
    EXPECT_FALSE(db.Prepare("SELECT v FROM t;").IsValid());
}

TEST_F(SqlDBTest, ReadOnlyFileIsRefusedForReadWrite)
{
    {
        // The inner scope ends this connection before the file's mode is changed.
        SqlDB db;
        ASSERT_TRUE(db.Open(path("ro.db").constData(), SqlDB::kOpenCreate));
        ASSERT_TRUE(db.Exec("CREATE TABLE t (v INTEGER);"));
    }
    ASSERT_EQ(chmod(path("ro.db").constData(), 0444), 0);
    // The scratch directory must be open to other users, or the unprivileged attempt would fail at
    // the directory and not at the file.
    ASSERT_EQ(chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    EXPECT_TRUE(persistencytest::runUnprivileged([&] {
        stationtest::LogCapture childLog;
        SqlDB db;
        const bool opened = db.Open(path("ro.db").constData(), SqlDB::kOpenExisting);
        // The lambda's result is all the outer test sees, so the state and the log line are
        // combined into one value.
        return !opened && !db.IsOpen()
               && childLog.contains(QStringLiteral("[SqlDB] Database file \"%1\" is not writable. Please check "
                                                   "process permissions.")
                                        .arg(QString::fromUtf8(path("ro.db"))));
    }));
}

// The daemon's own files lose the group's and others' bits, but a file its owner made
// read-only stays read-only and is refused for writing.
TEST_F(SqlDBTest, OpenNarrowsTheModeButKeepsTheOwnersBits)
{
    const QByteArray dir = path("own");
    ASSERT_EQ(mkdir(dir.constData(), 0755), 0);
    // The unprivileged side has to create files here itself, and SQLite also needs to write a
    // journal next to the database. Giving the directory to another user requires privileges, so
    // the test must start with them.
    ASSERT_EQ(chown(dir.constData(), 65534, 65534), 0);
    ASSERT_EQ(chmod(QFile::encodeName(root.path()).constData(), 0755), 0);
    const QByteArray shared = dir + "/shared.db";
    const QByteArray frozen = dir + "/frozen.db";
    EXPECT_TRUE(persistencytest::runUnprivileged([&] {
        stationtest::LogCapture childLog;
        // Both files are created by the user who opens them later, which makes that user their
        // owner. Each connection ends with its round, before the modes change.
        for (const QByteArray& file : {shared, frozen}) {
            SqlDB db;
            if (!db.Open(file.constData(), SqlDB::kOpenCreate) || !db.Exec("CREATE TABLE t (v INTEGER);"))
                return false;
        }
        // One file becomes writable for its group and readable for others, the other loses its
        // owner's write bit.
        if (chmod(shared.constData(), 0664) != 0 || chmod(frozen.constData(), 0444) != 0)
            return false;
        struct stat info = {};
        SqlDB db;
        // Opening takes 0664 down to 0600: the owner's bits stay and the rest go. The stat must
        // come after the open to see this.
        if (!db.Open(shared.constData(), SqlDB::kOpenExisting) || stat(shared.constData(), &info) != 0
            || (info.st_mode & 0777) != 0600)
            return false;
        SqlDB readOnly;
        // 0444 becomes 0400 although the open is refused, so the narrowing doesn't depend on
        // success, and the missing write bit is not added.
        return !readOnly.Open(frozen.constData(), SqlDB::kOpenExisting) && !readOnly.IsOpen()
               && stat(frozen.constData(), &info) == 0 && (info.st_mode & 0777) == 0400
               && childLog.contains(QStringLiteral("[SqlDB] Database file \"%1\" is not writable. Please check "
                                                   "process permissions.")
                                        .arg(QString::fromUtf8(frozen)));
    }));
}

TEST_F(SqlDBTest, EmptyPathOpensAPrivateTemporaryDatabase)
{
    SqlDB db;
    // SQLite takes an empty name as a request for a temporary database that vanishes with its
    // connection.
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    EXPECT_TRUE(db.Exec("CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (5);"));
    EXPECT_EQ(scalar(db, "SELECT v FROM t;"), QStringLiteral("5"));
    EXPECT_TRUE(db.Path().isEmpty());
}

TEST_F(SqlDBTest, ExecStopsAtTheFirstFailingStatementAndKeepsTheEarlierOnes)
{
    SqlDB db;
    ASSERT_TRUE(db.Open(path("x.db").constData(), SqlDB::kOpenCreate));
    // No transaction surrounds the three statements, so table t stays after the second one fails,
    // and the third is not run.
    EXPECT_FALSE(db.Exec("CREATE TABLE t (v INTEGER); INSERT INTO nothere VALUES (1); CREATE TABLE u (v);"));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Failed to execute SQL statement. no such table: nothere")));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='t';"), QStringLiteral("1"));
    EXPECT_EQ(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name='u';"), QStringLiteral("0"));
    EXPECT_FALSE(db.Exec(nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Null sql")));
}

TEST_F(SqlDBTest, ClosedConnectionFailsEveryOperation)
{
    SqlDB db;
    EXPECT_FALSE(db.Exec("SELECT 1;"));
    EXPECT_FALSE(db.Prepare("SELECT 1;").IsValid());
    // Exec and Prepare have each logged this once.
    EXPECT_EQ(log.count(QStringLiteral("[SqlDB] No database open")), 2);
    // Null text gets a message of its own, even on a closed connection.
    EXPECT_FALSE(db.Prepare(nullptr, 0).IsValid());
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Can't create statement out of null")));
    // One mebibyte would be an acceptable size, so only the closed connection can make this fail.
    EXPECT_FALSE(db.SetMaxSize(1 << 20));
    // -1 can't be mistaken for the size of an empty database, which would be 0.
    EXPECT_EQ(db.UsedSize(), -1);
    EXPECT_EQ(db.TotalSize(), -1);
    EXPECT_STREQ(db.ErrorMessage(), "No database");
    // Every failure of the wrapper is reported at critical level.
    EXPECT_EQ(log.lines(QtCriticalMsg).size(), log.size());
}

TEST_F(SqlDBTest, PrepareOfTextWithoutSqlGivesAnInvalidStatement)
{
    SqlDB db;
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    // For blank text SQLite reports success but gives no statement. The wrapper treats this like
    // the syntax error below, with the same message, hence the count of 2.
    EXPECT_FALSE(db.Prepare("  ").IsValid());
    EXPECT_FALSE(db.Prepare("SELEKT 1;").IsValid());
    EXPECT_EQ(log.count(QStringLiteral("[SqlDB] Failed to create statement.")), 2);
}

TEST_F(SqlDBTest, SetMaxSizeTurnsBytesIntoWholePages)
{
    struct Case
    {
        std::size_t bytes;
        bool ok;
        const char* pages; // expected max_page_count afterwards
    };
    // Bytes are divided by the page size and rounded down: 83886080 / 4096 = 20480, and 8191 gives
    // 1. 100 and 4095 give 0 and are refused, so the limit of 1 from the case before them stays in
    // force. The order of the cases therefore matters.
    const Case cases[] = {
        {83886080, true, "20480"}, {4096, true, "1"}, {8191, true, "1"}, {100, false, "1"}, {4095, false, "1"},
    };
    SqlDB db;
    // No table is created, because SQLite won't set the limit below the pages a file already has
    // and the limit of 1 couldn't be reached.
    ASSERT_TRUE(db.Open(path("size.db").constData(), SqlDB::kOpenCreate));
    ASSERT_EQ(scalar(db, "PRAGMA page_size;"), QStringLiteral("4096"));
    for (const Case& c : cases) {
        // Clearing the log ties a message to the current case only.
        log.clear();
        EXPECT_EQ(db.SetMaxSize(c.bytes), c.ok) << c.bytes;
        EXPECT_EQ(scalar(db, "PRAGMA max_page_count;"), QString::fromLatin1(c.pages)) << c.bytes;
        EXPECT_EQ(log.contains(QStringLiteral("[SqlDB] Failed to set max DB size. Cant't set an adequate "
                                              "max_page_count value. Page size is 4096. Requested DB size %1.")
                                   .arg(c.bytes)),
                  !c.ok);
    }
}

TEST_F(SqlDBTest, SizesCountPagesInUseAndAllPages)
{
    SqlDB db;
    ASSERT_TRUE(db.Open(path("used.db").constData(), SqlDB::kOpenCreate));
    // 40000 bytes need about ten pages, enough for the delete below to free some.
    ASSERT_TRUE(db.Exec("CREATE TABLE t (v BLOB); INSERT INTO t VALUES (zeroblob(40000));"));
    const std::int64_t total = db.TotalSize();
    EXPECT_EQ(total, QFileInfo(QString::fromUtf8(path("used.db"))).size());
    ASSERT_TRUE(db.Exec("DELETE FROM t;"));
    // Deleted content leaves its pages on SQLite's free list. They still belong to the file but no
    // longer count as used.
    EXPECT_EQ(db.TotalSize(), total);
    EXPECT_LT(db.UsedSize(), total);
    // Vacuum rebuilds the file without the free pages, so the two sizes meet.
    EXPECT_TRUE(db.Vacuum());
    EXPECT_EQ(db.TotalSize(), db.UsedSize());
}

TEST_F(SqlDBTest, StatementsAreMoveOnlyAndStepOnInvalidReturnsOne)
{
    SqlDB db;
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    SqlStatement first = db.Prepare("SELECT 1;");
    SqlStatement second(std::move(first));
    // The moved-from statement is used on purpose: it must be invalid, yet still answer calls.
    EXPECT_FALSE(first.IsValid());
    EXPECT_TRUE(second.IsValid());
    // 1 is SQLITE_ERROR, neither a row nor the end, so a loop that runs while Step() gives
    // SQLITE_ROW stops.
    EXPECT_EQ(first.Step(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Can't step through invalid statement")));
    // With nothing to reset or clear, both calls report SQLITE_OK, which is 0.
    EXPECT_EQ(first.Reset(), 0);
    EXPECT_EQ(first.ClearBindings(), 0);
    EXPECT_EQ(first.ColumnCount(), 0);
    EXPECT_EQ(second.ColumnCount(), 1);
    // Assigning to the emptied statement makes it usable again.
    first = std::move(second);
    EXPECT_EQ(first.Step(), SQLITE_ROW);
    EXPECT_EQ(first.Step(), SQLITE_DONE);
    // After the end, a reset makes the same statement start over from its first row.
    EXPECT_EQ(first.Reset(), SQLITE_OK);
    EXPECT_EQ(first.Step(), SQLITE_ROW);

    // Moving a connection hands over the handle; the source is closed.
    SqlDB moved(std::move(db));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(moved.IsOpen());
}

TEST_F(SqlDBTest, ColumnReadsTellNullFromZero)
{
    SqlDB db;
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    SqlStatement statement = db.Prepare("SELECT NULL, 0, 'text', x'0001', 2.5;");
    ASSERT_EQ(statement.Step(), SQLITE_ROW);
    bool isNull = false;
    // The third argument is the value returned for NULL.
    EXPECT_EQ(statement.ColumnInt(0, &isNull, 7), 7);
    EXPECT_TRUE(isNull);
    // A stored 0 wins over the default 7, and the flag left true by the read before is set back to
    // false.
    EXPECT_EQ(statement.ColumnInt(1, &isNull, 7), 0);
    EXPECT_FALSE(isNull);
    EXPECT_EQ(statement.ColumnInt64(0, &isNull, -9), -9);
    EXPECT_TRUE(isNull);
    EXPECT_EQ(statement.ColumnDouble(4, &isNull), 2.5);
    EXPECT_FALSE(isNull);
    EXPECT_TRUE(statement.ColumnText(0, &isNull).isNull());
    EXPECT_TRUE(isNull);
    EXPECT_EQ(statement.ColumnText(2, &isNull), QStringLiteral("text"));
    EXPECT_FALSE(isNull);
    // The old content shows that a read replaces the buffer, and that reading NULL empties it.
    QByteArray blob("stale");
    statement.ColumnBlob(3, blob);
    // The length is given because the first byte is zero, where a plain C string would already
    // end.
    EXPECT_EQ(blob, QByteArray("\x00\x01", 2));
    statement.ColumnBlob(0, blob);
    EXPECT_TRUE(blob.isEmpty());
    // NULL is a normal value, so none of these reads may log anything.
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
}

TEST_F(SqlDBTest, ReadsAndBindsOnAnInvalidStatementLogAndGiveDefaults)
{
    SqlStatement invalid;
    bool isNull = false;
    EXPECT_EQ(invalid.ColumnInt(0, &isNull, 3), 3);
    EXPECT_TRUE(isNull);
    // The flag is cleared again so that the next check can't pass on the result of the one before.
    isNull = false;
    EXPECT_EQ(invalid.ColumnInt64(0, &isNull, 4), 4);
    EXPECT_TRUE(isNull);
    // The flag's pointer may be null when the caller needs only the value.
    EXPECT_EQ(invalid.ColumnDouble(0, nullptr, 1.5), 1.5);
    EXPECT_TRUE(invalid.ColumnText(0).isEmpty());
    QByteArray blob("x");
    invalid.ColumnBlob(0, blob);
    EXPECT_TRUE(blob.isEmpty());
    // The message names the type that was read, so each of the five reads above must have left its
    // own line.
    for (const char* kind : {"int32", "int64", "double", "string", "blob"})
        EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Reading %1 value from invalid statement").arg(kind))) << kind;

    EXPECT_FALSE(invalid.BindInt(1, 1));
    EXPECT_FALSE(invalid.BindText(1, QStringLiteral("x")));
    EXPECT_FALSE(invalid.BindNull(1));
    EXPECT_EQ(log.count(QStringLiteral("[SqlDB] Can't bind parameter to invalid statement")), 3);
}

TEST_F(SqlDBTest, BindsOfEveryKindReachTheRow)
{
    SqlDB db;
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    // The columns have no declared type, so SQLite keeps each value in the type it was bound with.
    ASSERT_TRUE(db.Exec("CREATE TABLE t (a, b, c, d, e, f, g, h);"));
    SqlStatement insert = db.Prepare("INSERT INTO t VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    const QByteArray bytes("bytes");
    EXPECT_TRUE(insert.BindText(1, bytes, false));
    // A null pointer binds NULL, not empty text. The cast makes it a character pointer, so that
    // the call picks that overload.
    EXPECT_TRUE(insert.BindText(2, static_cast<const char*>(nullptr), false));
    EXPECT_TRUE(insert.BindText(3, QStringLiteral("\u00e9t\u00e9")));
    // The bytes belong to a temporary that is gone before Step(), so false, which asks for a copy,
    // is needed here.
    EXPECT_TRUE(insert.BindBlob(4, QByteArray("\x00\x02", 2), false));
    EXPECT_TRUE(insert.BindNull(5));
    EXPECT_TRUE(insert.BindInt(6, -7));
    // 1 << 40 doesn't fit in 32 bits, so a narrowing on the way in or out would show.
    EXPECT_TRUE(insert.BindInt64(7, 1LL << 40));
    EXPECT_TRUE(insert.BindDouble(8, 0.25));
    // Parameters count from 1 and the statement has eight. The failed bind leaves the others
    // intact, so the insert still goes through.
    EXPECT_FALSE(insert.BindInt(9, 1));
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] Failed to bind parameter 9, error 25 column index out of range")));
    ASSERT_EQ(insert.Step(), SQLITE_DONE);

    // typeof() distinguishes NULL from empty text, which would read much the same through
    // ColumnText.
    SqlStatement select = db.Prepare("SELECT a, typeof(b), c, d, typeof(e), f, g, h FROM t;");
    ASSERT_EQ(select.Step(), SQLITE_ROW);
    EXPECT_EQ(select.ColumnText(0), QStringLiteral("bytes"));
    EXPECT_EQ(select.ColumnText(1), QStringLiteral("null"));
    EXPECT_EQ(select.ColumnText(2), QStringLiteral("\u00e9t\u00e9"));
    QByteArray blob;
    select.ColumnBlob(3, blob);
    EXPECT_EQ(blob, QByteArray("\x00\x02", 2));
    EXPECT_EQ(select.ColumnText(4), QStringLiteral("null"));
    EXPECT_EQ(select.ColumnInt(5), -7);
    EXPECT_EQ(select.ColumnInt64(6), 1LL << 40);
    EXPECT_EQ(select.ColumnDouble(7), 0.25);
}

TEST_F(SqlDBTest, StaticBindsReadTheCallersBytesAtStepCopiedOnesAtBind)
{
    SqlDB db;
    ASSERT_TRUE(db.Open("", SqlDB::kOpenCreate));
    ASSERT_TRUE(db.Exec("CREATE TABLE t (kept, copied);"));
    QByteArray kept("before");
    QByteArray copied("before");
    SqlStatement insert = db.Prepare("INSERT INTO t VALUES (?1, ?2);");
    // With true SQLite keeps only the pointer. The caller's bytes must stay in place, neither
    // freed nor reallocated, until the statement has run.
    ASSERT_TRUE(insert.BindText(1, kept.data(), true));
    ASSERT_TRUE(insert.BindText(2, copied.data(), false));
    // The array is not shared, so data() returns the same buffer and the change happens in the
    // bytes SQLite points to.
    kept.data()[0] = 'B';
    copied.data()[0] = 'B';
    ASSERT_EQ(insert.Step(), SQLITE_DONE);
    SqlStatement select = db.Prepare("SELECT kept, copied FROM t;");
    ASSERT_EQ(select.Step(), SQLITE_ROW);
    // The change made between bind and step shows only in the value bound without a copy.
    EXPECT_EQ(select.ColumnText(0), QStringLiteral("Before"));
    EXPECT_EQ(select.ColumnText(1), QStringLiteral("before"));
}

} // namespace
