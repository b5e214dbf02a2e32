/*
 * Opens, creates, upgrades and removes the SQLite files of one directory, and stores settings in
 * one of them. Init comes first: it fills m_path and opens a connection for each file, which the
 * other methods reach through db(). Public operations hold m_lock from preparing a statement until
 * its result is read, while the private helpers behind Init rely on the lock it has taken. Setting
 * writes all pass through writeSetting and reads through readRow. Text and number sit in separate
 * columns, where NULL means that the setting has no value of that kind.
 */
#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"

#include "station/runtime.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::DatabaseFileInfo;
using ocpp2::SettingName;
using ocpp2::StepError;

namespace ocpp2 {

const char* PersistResultName(PersistResult result)
{
    switch (result) {
    case PersistResult::Ok:
        return "OK";
    case PersistResult::InvalidArgument:
        return "Invalid argument";
    case PersistResult::NonUniqueMessageId:
        return "Non-Unique MessageId";
    case PersistResult::DatabaseError:
        return "Database Error";
    }
    // Reached only by a value that is none of the listed results. The empty text lets the caller
    // print it without a null check.
    return "";
}

} // namespace ocpp2

QString COcpp2Persistency::DefaultDirectory()
{
    return station::qpath(QStringLiteral("/media/persistence/ocpp/"));
}

QString COcpp2Persistency::FilePath(DatabaseFile file) const
{
    return m_path[static_cast<int>(file)];
}

bool COcpp2Persistency::SetFileMaxSize(DatabaseFile file, std::size_t bytes)
{
    QMutexLocker locker(&m_lock);
    return db(file).SetMaxSize(bytes);
}

std::int64_t COcpp2Persistency::MaxPageCount(DatabaseFile file)
{
    QMutexLocker locker(&m_lock);
    SqlStatement statement = db(file).Prepare("PRAGMA max_page_count;");
    if (!statement.IsValid() || statement.Step() != SQLITE_ROW)
        return -1;
    return statement.ColumnInt64(0, nullptr, -1);
}

// Stops at the first file that can't be opened or created and returns false; files opened before
// it stay open.
bool COcpp2Persistency::Init(const char* directory)
{
    if (!directory) {
        qCritical("[Ocpp2Persistency] Can't init from null ptr");
        return false;
    }
    const QString dir = QString::fromUtf8(directory);
    if (!QFileInfo(dir).isDir() && !QDir().mkpath(dir)) {
        qCritical("[Ocpp2Persistency] Failed to create ocpp persistency path \"%s\"", directory);
        return false;
    }
    // All paths are set before the first open, because openFile looks its path up here.
    // RemoveDatabaseFiles therefore knows every file even when an open fails halfway.
    for (const DatabaseFileInfo& info : ocpp2::kDatabaseFiles)
        m_path[static_cast<int>(info.file)] = QDir(dir).filePath(QString::fromLatin1(info.fileName));

    QMutexLocker locker(&m_lock);
    for (const DatabaseFileInfo& info : ocpp2::kDatabaseFiles) {
        if (!openFile(info))
            return false;
        // SQLite doesn't keep a page limit in the file, so it is set at each start. The result is
        // not checked: a limit that can't be set doesn't fail Init.
        db(info.file).SetMaxSize(info.maxSize);
    }
    return true;
}

// The presence of the file decides between opening and creating. An existing file is only brought
// up to date, and the creation script runs on a new one alone. The caller holds m_lock.
bool COcpp2Persistency::openFile(const DatabaseFileInfo& info)
{
    SqlDB& connection = db(info.file);
    const QByteArray path = QFile::encodeName(m_path[static_cast<int>(info.file)]);
    if (QFileInfo::exists(QString::fromUtf8(path))) {
        if (!connection.Open(path.constData(), SqlDB::kOpenExisting)) {
            qCritical("[Ocpp2Persistency] %s", info.openFailure);
            return false;
        }
        // Failures of these two upgrades are logged but don't stop the start, so the file is still
        // reported as open.
        if (info.file == DatabaseFile::Settings)
            ensureMonitorTable();
        else if (info.file == DatabaseFile::GatewayCache)
            MigrateProxyMessageTable();
        return true;
    }
    if (!connection.Open(path.constData(), SqlDB::kOpenCreate)) {
        qCritical("[Ocpp2Persistency] Failed to create database file: %s", path.constData());
        return false;
    }
    if (!connection.Exec(info.creationScript)) {
        // The joined text is itself the format string, so createFailure may contain no conversion
        // other than one %s for the path.
        qCritical(("[Ocpp2Persistency] " + QByteArray(info.createFailure)).constData(), path.constData());
        // A half-made file would be taken as complete by the next start.
        connection.Close();
        QFile::remove(QString::fromUtf8(path));
        // A rollback journal left behind would be taken by SQLite as belonging to the next
        // database of the same name.
        QFile::remove(QString::fromUtf8(path + "-journal"));
        return false;
    }
    return true;
}

// Gives an existing settings file the monitor table if it lacks it. When the check itself fails,
// exists stays false and the creation is attempted anyway.
void COcpp2Persistency::ensureMonitorTable()
{
    SqlDB& settings = db(DatabaseFile::Settings);
    bool exists = false;
    {
        // The inner block destroys this statement before the table is created on the same
        // connection.
        SqlStatement check = settings.Prepare("SELECT name FROM sqlite_master WHERE type='table' AND name='tbl_monitor';");
        if (!check.IsValid()) {
            qCritical("[Ocpp2Persistency] Can't verify the existence of tbl_monitor. Assume the table doesn't exist.");
        } else {
            const int rc = check.Step();
            if (rc == SQLITE_ROW)
                exists = true;
            else if (rc != SQLITE_DONE)
                qCritical("[Ocpp2Persistency] Failed to execute statement to verify the existence of tbl_monitor. %s",
                          StepError(settings, rc).constData());
        }
    }
    if (exists)
        return;
    qInfo("[Ocpp2Persistency] Attempting to create tbl_monitor");
    if (!settings.Exec(ocpp2::kCreateMonitorTable))
        qCritical("[Ocpp2Persistency] Failed to create table tbl_monitor. The persistency of the monitors may not work.");
}

// Adds the column only where it is missing, so it can run at each start. If the count can't be
// read, the ALTER is tried as well; on a table that already has the column it fails and is logged.
void COcpp2Persistency::MigrateProxyMessageTable()
{
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    {
        SqlStatement count =
            cache.Prepare("SELECT COUNT(*) FROM PRAGMA_TABLE_INFO(\"tbl_proxymsg\") WHERE name = \"retrycounter\" ;");
        if (count.IsValid() && count.Step() == SQLITE_ROW && count.ColumnInt(0) != 0)
            return;
    }
    // SQLite accepts a NOT NULL column in ALTER only with a default that isn't NULL. Rows already
    // present read as 1.
    if (!cache.Exec("ALTER TABLE `tbl_proxymsg` ADD COLUMN `retrycounter` INTEGER NOT NULL DEFAULT 1 "))
        qCritical("[Ocpp2Persistency] Failed to execute the ALTER statement for adding the retryCounter coloumn");
}

// Every connection is closed before any file is deleted, including those whose files stay. Init
// has to run again before further use.
void COcpp2Persistency::RemoveDatabaseFiles()
{
    QMutexLocker locker(&m_lock);
    for (SqlDB& connection : m_db)
        connection.Close();
    for (const DatabaseFileInfo& info : ocpp2::kDatabaseFiles) {
        const QString& path = m_path[static_cast<int>(info.file)];
        // A null removeFailure marks a file that is kept. An empty path means that Init has not
        // set it.
        if (!info.removeFailure || path.isEmpty() || !QFileInfo::exists(path))
            continue;
        if (!QFile::remove(path))
            qCritical(("[Ocpp2Persistency] " + QByteArray(info.removeFailure)).constData(), qPrintable(path));
    }
}

// ---- settings ----

void COcpp2Persistency::writeSetting(int key, const char* sql, int length, const QByteArray* text,
                                     const std::int64_t* number)
{
    // The two pointers must match the placeholders in sql, and null means that the statement has
    // no such placeholder. The name is stored beside the key, but reads and deletes go by the key
    // alone.
    const char* name = SettingName(key);
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare(sql, length);
    if (!statement.BindInt(1, key) || !statement.BindText(2, name, true))
        return;
    if (text && !statement.BindText(3, *text, true))
        return;
    // The number follows the text as ?4 when both are given, as in StoreSetting. Alone, as in
    // StoreSettingNumber, it takes ?3.
    if (number && !statement.BindInt64(text ? 4 : 3, *number))
        return;
    const int rc = statement.Step();
    if (rc != SQLITE_DONE) {
        qCritical("[Ocpp2Persistency] Failed to execute statement to store setting %d %s. %s", key, name,
                  StepError(settings, rc).constData());
        return;
    }
    if (text && number)
        qInfo("Prepared statement is stepped to execute");
}

// REPLACE writes a whole new row, so a number stored earlier under this key is gone and
// ReadSettingNumber then returns false.
void COcpp2Persistency::StoreSettingString(int key, const QString& value)
{
    static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, ?3, NULL);";
    const QByteArray utf8 = value.toUtf8();
    // sizeof counts the terminating zero too, a length that SQLite's prepare functions accept.
    writeSetting(key, sql, sizeof sql, &utf8, nullptr);
}

void COcpp2Persistency::StoreSetting(int key, const QByteArray& value, std::int64_t number)
{
    static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, ?3, ?4);";
    writeSetting(key, sql, sizeof sql, &value, &number);
}

void COcpp2Persistency::StoreSettingNumber(int key, std::int64_t number)
{
    static const char sql[] = "REPLACE INTO `tbl_setting` (`key`, `name`, `svalue`, `nvalue`) VALUES(?1, ?2, NULL, ?3);";
    writeSetting(key, sql, sizeof sql, nullptr, &number);
}

// The text is stored together with the number 0, so ReadSettingNumber succeeds with 0 for such a
// key. If serialization throws, the earlier value stays.
void COcpp2Persistency::StoreSettingJson(int key, const nlohmann::json& value)
{
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to serialize %s: %s", SettingName(key), e.what());
        return;
    }
    StoreSetting(key, QByteArray::fromStdString(text), 0);
}

// Deleting a key that isn't there also ends in SQLITE_DONE, so it passes silently.
void COcpp2Persistency::RemoveSetting(int key)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare("DELETE FROM `tbl_setting` WHERE key=?1;");
    if (!statement.BindInt(1, key))
        return;
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to remove setting %d %s. %s", key, SettingName(key),
                  StepError(settings, rc).constData());
}

namespace {

// Steps a settings read once: true with a row, false (logged when it failed) without.
bool readRow(SqlStatement& statement, const SqlDB& settings, int key)
{
    if (!statement.BindInt(1, key))
        return false;
    const int rc = statement.Step();
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to read setting %d %s. %s", key, SettingName(key),
                  StepError(settings, rc).constData());
    return false;
}

} // namespace

// True when at least one column holds a value. After StoreSettingNumber(key, 7) the result is
// true, with an empty value and number 7. Both outputs are overwritten as soon as a row is found.
bool COcpp2Persistency::ReadSetting(int key, QByteArray& value, std::int64_t& number)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare("SELECT `svalue`, `nvalue` FROM `tbl_setting` WHERE `key`=?1;");
    if (!readRow(statement, settings, key))
        return false;
    bool textNull = true;
    bool numberNull = true;
    value = statement.ColumnText(0, &textNull).toUtf8();
    number = statement.ColumnInt64(1, &numberNull);
    return !textNull || !numberNull;
}

// False both without a row and with a NULL text, for example after StoreSettingNumber. In the
// second case value has already been overwritten.
bool COcpp2Persistency::ReadSettingString(int key, QString& value)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare("SELECT `svalue` FROM `tbl_setting` WHERE `key`=?1;");
    if (!readRow(statement, settings, key))
        return false;
    bool isNull = true;
    value = statement.ColumnText(0, &isNull);
    return !isNull;
}

bool COcpp2Persistency::ReadSettingNumber(int key, std::int64_t& number)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare("SELECT `nvalue` FROM `tbl_setting` WHERE `key`=?1;");
    if (!readRow(statement, settings, key))
        return false;
    bool isNull = true;
    number = statement.ColumnInt64(0, &isNull);
    return !isNull;
}

bool COcpp2Persistency::ReadSettingJson(int key, nlohmann::json& value)
{
    QByteArray text;
    std::int64_t number = 0;
    // A setting holding only a number has an empty text. Leaving here keeps that ordinary case
    // from being parsed and logged as broken JSON.
    if (!ReadSetting(key, text, number) || text.isEmpty())
        return false;
    try {
        // parse either returns a complete document or throws before the assignment, so value keeps
        // its old content on failure.
        value = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, true, false);
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to deserialize %s: %s", SettingName(key), e.what());
        return false;
    }
    return true;
}
