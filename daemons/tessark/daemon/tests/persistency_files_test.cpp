// The five files: creation with their scripts, limits, migrations of older files, removal
// and failures of the directory and the scripts.

#include "PersistencyFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using ocpp2::DatabaseFile;
using persistencytest::sqliteShell;
using persistencytest::storeDirectory;

namespace {

// Checks the five database files from their creation to their removal, mostly by comparing them
// with the table below, which gives each file's name, size limit and creation script. The tests
// prepare the directory first, with old files made by the sqlite3 program or with obstacles in
// place of files, and only then call init. They judge the result by the store's return values, its
// log lines and what sqlite3 reads from the files. Several tests walk the table by index and rely
// on its order being the one in which Init handles the files.
struct QuotedFile
{
    DatabaseFile file;
    const char* name;
    // In bytes. SQLite counts its limit in pages, so the tests divide by 4096: 209715200 bytes are
    // 51200 pages.
    std::size_t limit;
    const char* script;
};

// The creation scripts as the files of installed stations were made by them.
const QuotedFile kQuoted[] = {
    {ocpp2::DatabaseFile::Settings, "settings_v1.db", 83886080,
     "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_setting\" ( \"key\"      INTEGER NOT NULL, \"name\"\t    TEXT NOT NULL COLLATE BINARY, \"svalue\"   TEXT DEFAULT NULL COLLATE BINARY, \"nvalue\"   INTEGER DEFAULT NULL, PRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID; CREATE TABLE \"tbl_modelvar\" (\t\"key\"\tTEXT NOT NULL COLLATE BINARY,\t\"varvalue\"\tTEXT NOT NULL COLLATE BINARY,\t\"meta\"\tTEXT DEFAULT NULL,\tPRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID;CREATE TABLE \"tbl_securityevent\" (    \"key\"\tINTEGER NOT NULL,    \"evtype\"\tTEXT NOT NULL COLLATE BINARY,    \"tstamp\"\tTEXT NOT NULL COLLATE NOCASE,    \"bootid\"\tTEXT NOT NULL COLLATE NOCASE,    \"critical\"\tINTEGER NOT NULL,    \"techinfo\"\tTEXT,    PRIMARY KEY(\"key\" AUTOINCREMENT));CREATE TABLE \"tbl_monitor\" (\"id\"         INTEGER NOT NULL,\"component\"  TEXT DEFAULT NULL,\"variable\"   TEXT DEFAULT NULL,\"eventorigin\" TEXT DEFAULT NULL,\"vmrecord\"   TEXT DEFAULT NULL,\"removed\"    INTEGER NOT NULL DEFAULT 0,\"extra\"      TEXT DEFAULT NULL, PRIMARY KEY(\"id\") ) WITHOUT ROWID"},
    {ocpp2::DatabaseFile::Metering, "metering_v2.db", 104857600,
     "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_metervalue\" (    \"pkey\"\tINTEGER NOT NULL,    \"json\"\tTEXT NOT NULL COLLATE BINARY,    \"transactionid\"\tTEXT NOT NULL COLLATE NOCASE,    \"sampletype\"   INTEGER DEFAULT 0,    PRIMARY KEY(\"pkey\" AUTOINCREMENT)); CREATE INDEX \"idx_mval_transid\" ON \"tbl_metervalue\" (\"transactionid\");"},
    {ocpp2::DatabaseFile::GatewayCache, "gwcache_v1.db", 209715200,
     "PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_proxymsg\" (    \"msgid\"\tTEXT NOT NULL COLLATE NOCASE,    \"packid\"\tINTEGER NOT NULL,    \"action\"\tTEXT NOT NULL COLLATE NOCASE,    \"timeoutseconds\"\tINTEGER NOT NULL,    \"isrequest\"\tINTEGER NOT NULL,    \"msg\"\tTEXT NOT NULL COLLATE BINARY,    \"tcreate\"\tTEXT NOT NULL COLLATE NOCASE,    \"transactionid\"\tTEXT COLLATE NOCASE,    \"retrycounter\"\tINTEGER NOT NULL,    PRIMARY KEY(\"msgid\") ON CONFLICT ABORT); CREATE INDEX \"idx_proxymsg_packid\" ON \"tbl_proxymsg\" (\"packid\");"},
    {ocpp2::DatabaseFile::AuthorizationCache, "authcache_v1.db", 52428800,
     "PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_authcache\" (    \"idtoken\"   TEXT NOT NULL COLLATE NOCASE,    \"tokentype\" INTEGER NOT NULL,    \"authitem\"  TEXT NOT NULL COLLATE BINARY,    \"usecount\"  INTEGER NOT NULL DEFAULT 0,    \"tlastuse\"  TEXT NOT NULL COLLATE NOCASE,    \"tcreate\"   INTEGER COLLATE NOCASE,    PRIMARY KEY(\"idtoken\",\"tokentype\") );"},
    {ocpp2::DatabaseFile::PersistentVariables, "persistentvar_v1.db", 5242880,
     "PRAGMA auto_vacuum = \"0\";PRAGMA foreign_keys=OFF;CREATE TABLE \"tbl_modelvar\" (\t\"key\"\tTEXT NOT NULL COLLATE BINARY,\t\"varvalue\"\tTEXT NOT NULL COLLATE BINARY,\t\"meta\"\tTEXT DEFAULT NULL,\tPRIMARY KEY(\"key\") ON CONFLICT REPLACE) WITHOUT ROWID;"},
};

QString inDirectory(const char* name)
{
    return QDir(storeDirectory()).filePath(QString::fromLatin1(name));
}

// A file made by the sqlite3 program from a script.
void makeWithSqlite3(const QString& path, const QString& script)
{
    QDir().mkpath(QFileInfo(path).path());
    sqliteShell(path, script);
    // In a helper a fatal assertion leaves only the helper. The test is marked as failed but runs
    // on after the call.
    ASSERT_TRUE(QFileInfo::exists(path));
}

class FilesTest : public persistencytest::StoreTest
{
protected:
    // No store in SetUp: the tests prepare the directory first.
    void SetUp() override {}
    // The temporary byte array lives until the end of the full expression, so the pointer stays
    // valid for the whole Init call.
    bool init() { return store->Init(storeDirectory().toUtf8().constData()); }
};

TEST_F(FilesTest, FirstInitCreatesEveryFileWithItsQuotedSchemaAndLimit)
{
    ASSERT_TRUE(init()) << qPrintable(log.dump());
    for (const QuotedFile& quoted : kQuoted) {
        SCOPED_TRACE(quoted.name);
        const QString reference = root.file(QStringLiteral("/reference/") + quoted.name);
        // The same script is run by the sqlite3 program into a file outside the store's directory.
        // Both schemas then come out of the same tool in the same form and can be compared as
        // text.
        makeWithSqlite3(reference, QString::fromUtf8(quoted.script));
        EXPECT_EQ(file(quoted.file), inDirectory(quoted.name));
        const QString schema = query(quoted.file, QStringLiteral(".schema"));
        // Without this check two empty schemas would pass as equal.
        EXPECT_FALSE(schema.isEmpty());
        EXPECT_EQ(schema, sqliteShell(reference, QStringLiteral(".schema")));
        EXPECT_EQ(store->MaxPageCount(quoted.file), std::int64_t(quoted.limit / 4096));
        // Confirms the page size by which the limit was divided in the line above.
        EXPECT_EQ(query(quoted.file, QStringLiteral("PRAGMA page_size;")), QStringLiteral("4096\n"));
    }
    // The message queue as the proxy's table and packet-id index.
    EXPECT_EQ(query(DatabaseFile::GatewayCache, QStringLiteral(".schema")),
              QStringLiteral("CREATE TABLE IF NOT EXISTS \"tbl_proxymsg\" (    \"msgid\"\tTEXT NOT NULL COLLATE NOCASE,    "
                             "\"packid\"\tINTEGER NOT NULL,    \"action\"\tTEXT NOT NULL COLLATE NOCASE,    "
                             "\"timeoutseconds\"\tINTEGER NOT NULL,    \"isrequest\"\tINTEGER NOT NULL,    \"msg\"\tTEXT "
                             "NOT NULL COLLATE BINARY,    \"tcreate\"\tTEXT NOT NULL COLLATE NOCASE,    "
                             "\"transactionid\"\tTEXT COLLATE NOCASE,    \"retrycounter\"\tINTEGER NOT NULL,    "
                             "PRIMARY KEY(\"msgid\") ON CONFLICT ABORT);\nCREATE INDEX \"idx_proxymsg_packid\" ON "
                             "\"tbl_proxymsg\" (\"packid\");\n"));
    EXPECT_EQ(query(DatabaseFile::Settings, QStringLiteral("SELECT count(*) FROM tbl_setting;")), QStringLiteral("0\n"));
}

TEST_F(FilesTest, SecondInitOpensTheFilesWithoutRunningAScript)
{
    ASSERT_TRUE(init());
    store->StoreSettingNumber(2, 41);
    QStringList versions;
    // SQLite raises schema_version with each change of the schema. Equal numbers before and after
    // the reopening show that no creation or migration statement touched a file.
    for (const QuotedFile& quoted : kQuoted)
        versions << query(quoted.file, QStringLiteral("PRAGMA schema_version;"));
    log.clear();
    ASSERT_TRUE(reopen()) << qPrintable(log.dump());
    QStringList after;
    for (const QuotedFile& quoted : kQuoted)
        after << query(quoted.file, QStringLiteral("PRAGMA schema_version;"));
    EXPECT_EQ(after, versions);
    std::int64_t seq = 0;
    EXPECT_TRUE(store->ReadSettingNumber(2, seq));
    EXPECT_EQ(seq, 41);
    EXPECT_EQ(log.size(), 0) << qPrintable(log.dump());
    // The limits hold per connection, so the reopened store set them again.
    EXPECT_EQ(store->MaxPageCount(DatabaseFile::GatewayCache), 51200);
}

TEST_F(FilesTest, DirectoryThatCannotBeCreatedFailsBeforeAnyFile)
{
    // A plain file stands where a directory is needed, so the path cannot be created, whatever the
    // permissions of the user running the test.
    ASSERT_TRUE(root.writeFile(QStringLiteral("/media/persistence/ocpp"), "a file in its place"));
    EXPECT_FALSE(init());
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to create ocpp persistency path \"%1\"")
                                 .arg(storeDirectory())))
        << qPrintable(log.dump());
    // A null directory is refused with a message of its own and does not reach the path handling.
    EXPECT_FALSE(store->Init(nullptr));
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Can't init from null ptr")));
}

TEST_F(FilesTest, FailingCreationScriptLeavesNoFileAndFailsInit)
{
    // Parallel to kQuoted: entry i is the name that the log uses for file i. A new database file
    // needs an entry in both, at the same position.
    const char* messages[] = {"settings", "metering cache", "gateway cache", "auth cache", "persistent variables"};
    for (int i = 0; i < ocpp2::kDatabaseFileCount; ++i) {
        SCOPED_TRACE(kQuoted[i].name);
        // Each round starts from an empty directory, otherwise files from the previous round would
        // be opened instead of created.
        QDir(storeDirectory()).removeRecursively();
        // SQLite cannot start a write where its journal should go: the script's first table fails.
        ASSERT_TRUE(QDir().mkpath(inDirectory(kQuoted[i].name) + QStringLiteral("-journal")));
        log.clear();
        store = std::make_unique<COcpp2Persistency>();
        EXPECT_FALSE(init());
        EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to create %1 database: %2")
                                     .arg(QLatin1String(messages[i]), inDirectory(kQuoted[i].name))))
            << qPrintable(log.dump());
        // Nothing half-made may stay behind, as the next Init would find the file and open it
        // without running the script.
        EXPECT_FALSE(QFileInfo::exists(inDirectory(kQuoted[i].name)));
        // Init works through the files in order and stops at the first failure. With i = 2 the
        // settings and metering files exist, while the authorization cache and the persistent
        // variables have not been started.
        for (int earlier = 0; earlier < i; ++earlier)
            EXPECT_TRUE(QFileInfo::exists(inDirectory(kQuoted[earlier].name)));
        for (int later = i + 1; later < ocpp2::kDatabaseFileCount; ++later)
            EXPECT_FALSE(QFileInfo::exists(inDirectory(kQuoted[later].name)));
    }
}

TEST_F(FilesTest, ExistingFileThatCannotBeOpenedFailsInitAtOnce)
{
    const char* messages[] = {"settings", "metering cache", "gateway cache", "auth cache", "persistent variables"};
    for (int i = 0; i < ocpp2::kDatabaseFileCount; ++i) {
        SCOPED_TRACE(kQuoted[i].name);
        QDir(storeDirectory()).removeRecursively();
        // A directory under the file's name exists but is no database.
        ASSERT_TRUE(QDir().mkpath(inDirectory(kQuoted[i].name)));
        log.clear();
        store = std::make_unique<COcpp2Persistency>();
        EXPECT_FALSE(init());
        // Since the name exists, Init takes the path for existing files. The message therefore
        // says "open" and not "create" as in the previous test.
        EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to open %1 database").arg(QLatin1String(messages[i]))))
            << qPrintable(log.dump());
        for (int later = i + 1; later < ocpp2::kDatabaseFileCount; ++later)
            EXPECT_FALSE(QFileInfo::exists(inDirectory(kQuoted[later].name)));
    }
}

TEST_F(FilesTest, ReadOnlyFileFailsInit)
{
    ASSERT_TRUE(init());
    // Destroys the store before the permissions change, so that the child's store is the only one
    // to open the files afterwards.
    store.reset();
    // Only the gateway cache is read-only for the unprivileged user.
    for (const QuotedFile& quoted : kQuoted)
        QFile::setPermissions(inDirectory(quoted.name), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadOther | QFileDevice::WriteOther);
    QFile::setPermissions(inDirectory("gwcache_v1.db"), QFileDevice::ReadOwner | QFileDevice::ReadOther);
    // Opens each directory from the store's up to the scratch root to other users. Without this
    // the child would fail on the path and not on the one read-only file. Write permission is
    // included because SQLite creates its journal next to the database.
    for (QString dir = storeDirectory(); dir.startsWith(root.path()); dir = QFileInfo(dir).path()) {
        QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ExeOther | QFileDevice::ReadOther
                                       | QFileDevice::WriteOther);
        if (dir == root.path())
            break;
    }
    // File permissions do not stop a privileged user, so the check has to run under another
    // identity. The lambda captures nothing and creates its own log capture and store; only the
    // bool comes back.
    EXPECT_TRUE(persistencytest::runUnprivileged([] {
        stationtest::LogCapture childLog;
        COcpp2Persistency unprivileged;
        // Init has to be the first operand: && evaluates from left to right, and the log lines
        // checked after it are those that Init wrote.
        return !unprivileged.Init(storeDirectory().toUtf8().constData())
               && childLog.contains(QStringLiteral("is not writable. Please check process permissions."))
               && childLog.contains(QStringLiteral("[Ocpp2Persistency] Failed to open gateway cache database"));
    }));
}

// A page gone bad in the middle of a table: the read fails there and keeps what it read.
TEST_F(FilesTest, FailingReadsReturnWhatTheyGathered)
{
    ASSERT_TRUE(init());
    // Counts from 0 up to and including 999, which gives 1000 rows for each of the three tables.
    // That is enough to spread a table over many pages.
    const QString rows = QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) ");
    query(DatabaseFile::GatewayCache,
          rows + QStringLiteral("INSERT INTO tbl_proxymsg SELECT 'm' || i, 0, 'TransactionEvent', 0, 1, "
                                "printf('[2,\"m%d\",\"TransactionEvent\",{}]', i), 'x', NULL, 1 FROM n;"));
    query(DatabaseFile::Metering,
          rows + QStringLiteral("INSERT INTO tbl_metervalue (json, transactionid) SELECT printf('{\"sampledValue\":"
                                "[{\"value\":%d.0}],\"timestamp\":\"2026-01-01T00:00:00Z\"}', i), 'tx' FROM n;"));
    query(DatabaseFile::AuthorizationCache,
          rows + QStringLiteral("INSERT INTO tbl_authcache SELECT 't' || i, 0, printf('{\"idToken\":{\"idToken\":"
                                "\"t%d\",\"type\":\"Central\"}}', i), 1, 'x', 'x' FROM n;"));
    // The store must be gone before the files are changed behind SQLite's back.
    store.reset();
    for (const char* name : {"gwcache_v1.db", "metering_v2.db", "authcache_v1.db"}) {
        const QString table = QLatin1String(name) == QLatin1String("gwcache_v1.db") ? QStringLiteral("tbl_proxymsg")
                              : QLatin1String(name) == QLatin1String("metering_v2.db") ? QStringLiteral("tbl_metervalue")
                                                                                         : QStringLiteral("tbl_authcache");
        // dbstat lists the pages of a database by the table or index they belong to. Filtering by
        // the table's name and by leaf pages yields the pages that hold its rows, not those of its
        // indexes. The sqlite3 program must be built with dbstat for this.
        const QStringList leaves =
            sqliteShell(inDirectory(name), QStringLiteral("SELECT pageno FROM dbstat WHERE name='%1' AND pagetype='leaf' "
                                                          "ORDER BY pageno;")
                                               .arg(table))
                .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // With at least five leaves the middle one has intact leaves on both sides, so a read
        // finds some rows before it fails.
        ASSERT_GT(leaves.size(), 4) << name;
        QFile file(inDirectory(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // SQLite numbers pages from 1, so page 10 starts at byte 9 * 4096 = 36864. The whole page
        // is then overwritten, its header included. The file is closed at the end of each round,
        // before the store opens it again.
        ASSERT_TRUE(file.seek((leaves[leaves.size() / 2].toLongLong() - 1) * 4096));
        file.write(QByteArray(4096, '\x5a'));
    }
    log.clear();
    // Opening still succeeds, since the damage lies in a leaf page that is read only when the rows
    // are fetched.
    ASSERT_TRUE(reopen());

    QStringList ids;
    // The result is false, but the list keeps the ids read up to the bad page. A caller must not
    // take false to mean an empty list. The first id is m0, so the read started at the oldest
    // message.
    EXPECT_FALSE(store->LoadMessageIds(ids));
    EXPECT_GT(ids.size(), 0);
    EXPECT_LT(ids.size(), 1000);
    EXPECT_EQ(ids.first(), QStringLiteral("m0"));
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to execute statement to read ids of cached "
                                            "messages with guaranteed delivery. Error 11 database disk image is malformed.")))
        << qPrintable(log.dump());

    QList<ocpp2::type::MeterValue> values;
    // LoadMeterValues returns nothing, so the log line is the only sign that the list is
    // incomplete.
    store->LoadMeterValues(values, QStringLiteral("tx"));
    EXPECT_GT(values.size(), 0);
    EXPECT_LT(values.size(), 1000);
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to execute statement to read meter values cache "
                                            "of transaction tx. Error 11")));

    std::vector<ocpp2::AuthorizationCacheEntry> entries;
    EXPECT_FALSE(store->AuthozationCache_Load(entries));
    EXPECT_GT(entries.size(), 0u);
    EXPECT_LT(entries.size(), 1000u);
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to execute statement to read authorization cache. "
                                            "Error 11")));
}

TEST_F(FilesTest, OldGatewayCacheGainsRetryCounterOneAndKeepsItsRows)
{
    QString oldScript = QString::fromUtf8(kQuoted[2].script);
    oldScript.remove(QStringLiteral("    \"retrycounter\"\tINTEGER NOT NULL,"));
    // QString::remove does nothing when the text is not found. This check makes sure that the
    // column is really gone and the file is an old one.
    ASSERT_FALSE(oldScript.contains(QStringLiteral("retrycounter")));
    oldScript += QStringLiteral(
        "INSERT INTO tbl_proxymsg (msgid, packid, action, timeoutseconds, isrequest, msg, tcreate) VALUES "
        "('old-1', 7, 'TransactionEvent', 20, 1, '[2,\"old-1\",\"TransactionEvent\",{}]', '2025-01-01T00:00:00Z'),"
        "('old-2', 8, 'TransactionEvent', 0, 1, '[2,\"old-2\",\"TransactionEvent\",{}]', '2025-01-01T00:00:01Z');");
    makeWithSqlite3(inDirectory("gwcache_v1.db"), oldScript);

    ASSERT_TRUE(init()) << qPrintable(log.dump());
    QStringList ids;
    ASSERT_TRUE(store->LoadMessageIds(ids));
    EXPECT_EQ(ids, (QStringList{QStringLiteral("old-1"), QStringLiteral("old-2")}));
    for (const QString& id : ids) {
        ocpp2::QueuedMessage message;
        ASSERT_TRUE(store->LoadMessage(id, message));
        EXPECT_EQ(message.retryCounter, 1);
        EXPECT_EQ(message.action, QStringLiteral("TransactionEvent"));
    }
    // Rows that existed before get their counter from the column's default of 1. SQLite accepts a
    // new NOT NULL column only with a default that is not NULL.
    EXPECT_EQ(query(DatabaseFile::GatewayCache,
                    QStringLiteral("SELECT dflt_value, \"notnull\" FROM pragma_table_info('tbl_proxymsg') WHERE "
                                   "name='retrycounter';")),
              QStringLiteral("1|1\n"));
    // New rows of the migrated table take the counter they are given.
    EXPECT_EQ(store->StoreMessage(QStringLiteral("new"), 0, "Heartbeat", true, "[2,\"new\",\"Heartbeat\",{}]", 0, 5),
              ocpp2::PersistResult::Ok);
    log.clear();
    ASSERT_TRUE(reopen());
    // The second start finds the column and does not migrate again. The counter 5 read below also
    // shows that the row stored in between was not set back to 1.
    EXPECT_FALSE(log.contains(QStringLiteral("retryCounter"))) << qPrintable(log.dump());
    ocpp2::QueuedMessage fresh;
    ASSERT_TRUE(store->LoadMessage(QStringLiteral("new"), fresh));
    EXPECT_EQ(fresh.retryCounter, 5);
}

TEST_F(FilesTest, SettingsFileWithoutMonitorTableGetsItAtInit)
{
    QString oldScript = QString::fromUtf8(kQuoted[0].script);
    // tbl_monitor is the last table in the script, so cutting there leaves the three tables before
    // it complete and ends after a semicolon. Another statement can be appended directly.
    oldScript.truncate(oldScript.indexOf(QStringLiteral("CREATE TABLE \"tbl_monitor\"")));
    oldScript += QStringLiteral("INSERT INTO tbl_setting VALUES (2, 'seq', NULL, 17);");
    makeWithSqlite3(inDirectory("settings_v1.db"), oldScript);
    // Proves that the starting file lacks the table; otherwise the test would pass without any
    // migration.
    ASSERT_EQ(sqliteShell(inDirectory("settings_v1.db"),
                      QStringLiteral("SELECT count(*) FROM sqlite_master WHERE name='tbl_monitor';")),
              QStringLiteral("0\n"));

    ASSERT_TRUE(init()) << qPrintable(log.dump());
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Attempting to create tbl_monitor")));
    EXPECT_EQ(query(DatabaseFile::Settings,
                    QStringLiteral("SELECT group_concat(name, ',') FROM pragma_table_info('tbl_monitor');")),
              QStringLiteral("id,component,variable,eventorigin,vmrecord,removed,extra\n"));
    // The setting written before the migration must still be there, so the table was added to the
    // existing file and the file was not made anew.
    std::int64_t seq = 0;
    EXPECT_TRUE(store->ReadSettingNumber(2, seq));
    EXPECT_EQ(seq, 17);

    log.clear();
    ASSERT_TRUE(reopen());
    // The table is there on the second start, so no further attempt to create it is logged.
    EXPECT_FALSE(log.contains(QStringLiteral("tbl_monitor"))) << qPrintable(log.dump());
}

TEST_F(FilesTest, RemoveDatabaseFilesKeepsThePersistentVariablesAndClosesTheStore)
{
    ASSERT_TRUE(init());
    store->StoreSettingNumber(2, 3);
    store->RemoveDatabaseFiles();
    for (const QuotedFile& quoted : kQuoted)
        EXPECT_EQ(QFileInfo::exists(inDirectory(quoted.name)), quoted.file == DatabaseFile::PersistentVariables)
            << quoted.name;

    // Every operation fails cleanly until the next Init.
    log.clear();
    std::int64_t number = 0;
    EXPECT_FALSE(store->ReadSettingNumber(2, number));
    EXPECT_EQ(store->StoreMessage(QStringLiteral("m"), 0, "Heartbeat", true, "[2]", 0, 1),
              ocpp2::PersistResult::DatabaseError);
    QStringList ids;
    EXPECT_FALSE(store->LoadMessageIds(ids));
    std::vector<ocpp2::AuthorizationCacheEntry> entries;
    EXPECT_FALSE(store->AuthozationCache_Load(entries));
    // Filled beforehand to show that LoadSecurityLog leaves the caller's buffer alone when no
    // database is open.
    QByteArray securityLog("untouched");
    store->LoadSecurityLog(securityLog, ocpp::type::DateTime::Invalid(), ocpp::type::DateTime::Invalid());
    EXPECT_EQ(securityLog, QByteArray("untouched"));
    store->StoreSettingNumber(2, 4);
    EXPECT_TRUE(log.contains(QStringLiteral("[SqlDB] No database open")));
    // A write on the closed store must not bring the deleted file back.
    EXPECT_FALSE(QFileInfo::exists(inDirectory("settings_v1.db")));

    // The same store object starts again on fresh files.
    ASSERT_TRUE(init());
    // Neither the 3 stored before the removal nor the 4 written while closed may show up: the
    // settings file is new.
    EXPECT_FALSE(store->ReadSettingNumber(2, number));
    store->StoreSettingNumber(2, 5);
    EXPECT_TRUE(store->ReadSettingNumber(2, number));
    EXPECT_EQ(number, 5);
}

// Each file once full: the write fails with its log line, reads and deletions keep working.
TEST_F(FilesTest, FullFilesRefuseWritesAndKeepReading)
{
    ASSERT_TRUE(init());
    // One message of this size takes up most of a 4096-byte page, so the small limits below are
    // reached after very few writes.
    const QByteArray bulk(3000, 'x');

    // Message queue.
    ASSERT_TRUE(store->SetFileMaxSize(DatabaseFile::GatewayCache, 4 * 4096));
    // The new file already has four pages: the schema, the table, the index of the primary key and
    // the packid index. The limit leaves no room for another page, and messages have to fit into
    // the existing ones.
    EXPECT_EQ(store->MaxPageCount(DatabaseFile::GatewayCache), 4);
    int stored = 0;
    ocpp2::PersistResult result = ocpp2::PersistResult::Ok;
    // The bound of 100 ends the loop if the limit does not take effect. A refused message is not
    // counted, so stored is the number of rows that must be readable afterwards.
    while (result == ocpp2::PersistResult::Ok && stored < 100) {
        result = store->StoreMessage(QStringLiteral("m%1").arg(stored), 0, "TransactionEvent", true, bulk, 0, 3);
        if (result == ocpp2::PersistResult::Ok)
            ++stored;
    }
    EXPECT_EQ(result, ocpp2::PersistResult::DatabaseError);
    EXPECT_GT(stored, 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[Ocpp2Persistency] Failed to execute statement to cache message with "
                                            "guaranteed delivery. Error 13 database or disk is full.")))
        << qPrintable(log.dump());
    QStringList ids;
    EXPECT_TRUE(store->LoadMessageIds(ids));
    EXPECT_EQ(ids.size(), stored);
    // Deleting works on a full file and frees the space of one message. The next one of the same
    // size is accepted without the file growing.
    store->RemoveMessage(ids.first());
    EXPECT_EQ(store->StoreMessage(QStringLiteral("after"), 0, "TransactionEvent", true, bulk, 0, 3),
              ocpp2::PersistResult::Ok);

    // Meter values.
    ASSERT_TRUE(store->SetFileMaxSize(DatabaseFile::Metering, 4 * 4096));
    ocpp2::type::MeterValue value;
    value.timestamp = ocpp::type::DateTime::FromString(QStringLiteral("2026-01-01T00:00:00Z"));
    // Sixty default readings make the JSON long enough to fill the file within the 40 attempts.
    value.sampledValue.resize(60);
    log.clear();
    // CacheMeterValue returns nothing, so the loop watches the log for the refusal. The log was
    // cleared before, so the line cannot stem from the queue part.
    for (int i = 0; i < 40 && !log.contains(QStringLiteral("to cache meter value")); ++i)
        store->CacheMeterValue(value, QStringLiteral("tx"), 0);
    EXPECT_TRUE(log.contains(QStringLiteral(
        "[Ocpp2Persistency] Failed to execute statement to cache meter value. Error 13 database or disk is full.")));
    QList<ocpp2::type::MeterValue> values;
    store->LoadMeterValues(values, QStringLiteral("tx"));
    EXPECT_FALSE(values.isEmpty());

    // Authorization cache.
    ASSERT_TRUE(store->SetFileMaxSize(DatabaseFile::AuthorizationCache, 3 * 4096));
    ocpp2::type::AuthorizationData data;
    data.idToken.type = ocpp2::type::IdTokenEnum(ocpp2_enum_decl::IdTokenEnum::ISO14443);
    const ocpp::type::DateTime now;
    bool updated = true;
    int cached = 0;
    // cached is also incremented after the update that fails. If the fifth update is refused, the
    // loop ends with cached = 5 and four rows in the table, hence the cached - 1 at the end.
    for (; cached < 400 && updated; ++cached) {
        data.idToken.idToken = QStringLiteral("TOKEN%1").arg(cached) + QString(30, QLatin1Char('0'));
        updated = store->AuthozationCache_Update(data, now);
    }
    EXPECT_FALSE(updated);
    // data.idToken is still the token that was refused, so no row matches. Touch returns true all
    // the same: finding nothing to update does not count as a failure.
    EXPECT_TRUE(store->AuthozationCache_Touch(data.idToken, now));
    std::vector<ocpp2::AuthorizationCacheEntry> entries;
    EXPECT_TRUE(store->AuthozationCache_Load(entries));
    EXPECT_EQ(int(entries.size()), cached - 1);
}

// The files hold tokens and queued messages: owner only under any umask, and a file an
// earlier run left readable by others is narrowed on the next start without losing a row.
TEST_F(FilesTest, FilesAreOwnerOnlyWhateverTheUmask)
{
    const auto modeOf = [](const char* name) { return int(QFileInfo(inDirectory(name)).permissions()); };
    // Qt reports the rights of the owner and, separately, those of the current user. The test owns
    // the files, so both groups of bits are set and have to be in the expected value.
    const int ownerOnly = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                              | QFileDevice::WriteUser);
    // Neither mask takes away read access for others: 022 removes only write access, and 0 removes
    // nothing. The narrow permissions must therefore come from the store itself.
    for (const mode_t mask : {mode_t(022), mode_t(0)}) {
        SCOPED_TRACE(mask);
        QDir(storeDirectory()).removeRecursively();
        // The umask applies to the whole process. It is put back right after init, and the result
        // is asserted only afterwards, because a failed ASSERT leaves the test and would keep the
        // changed mask for the tests that follow.
        const mode_t before = ::umask(mask);
        store = std::make_unique<COcpp2Persistency>();
        const bool initialised = init();
        ::umask(before);
        ASSERT_TRUE(initialised) << qPrintable(log.dump());
        store->StoreSettingNumber(2, 7);
        for (const QuotedFile& quoted : kQuoted)
            EXPECT_EQ(modeOf(quoted.name), ownerOnly) << quoted.name;
    }
    store.reset();
    // Simulates files from an earlier run that group and others could read. The reopening has to
    // narrow them in place, and the 7 read at the end shows that the contents were kept.
    for (const QuotedFile& quoted : kQuoted)
        QFile::setPermissions(inDirectory(quoted.name), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                            | QFileDevice::ReadGroup | QFileDevice::ReadOther);
    ASSERT_TRUE(reopen()) << qPrintable(log.dump());
    for (const QuotedFile& quoted : kQuoted)
        EXPECT_EQ(modeOf(quoted.name), ownerOnly) << quoted.name;
    std::int64_t seq = 0;
    EXPECT_TRUE(store->ReadSettingNumber(2, seq));
    EXPECT_EQ(seq, 7);
}

} // namespace
