/*
 * Opens SQLite files and runs SQL on them, with one class owning the connection and another owning
 * a prepared statement. After a successful Open, Prepare compiles the SQL, values are bound from
 * index 1, Step runs it, and columns are read from index 0 while Step returns SQLITE_ROW. A failed
 * Prepare gives an empty statement on which later calls return an error, a default or nothing, so
 * callers may check late. The connection's mutex covers Exec, Prepare, Close and the handle swap
 * in Open, but not binding, stepping or reading, which callers must serialize themselves.
 */
#include "core/SqlDB.h"

#include "station/runtime.h"

#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include <sys/stat.h>

namespace {

// The daemon keeps five small files open for its whole life: their page caches grow with use
// instead of a bulk allocation per connection at open, and stay bounded.
constexpr int kCacheKiB = 256;

// The local static runs the configuration once per process, even when several threads open
// databases at the same time.
void ConfigureMemoryOnce()
{
    // Only possible before SQLite initialises; if someone else in the process came first,
    // SQLite keeps its defaults.
    static const bool configured = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0) == SQLITE_OK;
    (void)configured;
}

// Takes the group's and others' bits off a file that exists, and creates a missing one private.
// The owner's bits stay: a file its owner made read-only must still be refused for writing.
bool makePrivate(const char* path)
{
    struct stat info = {};
    // Mode 0644 becomes 0600 and 0444 becomes 0400, while 0600 needs no chmod. The mask 07700 also
    // strips the file type bits that stat reports along with the mode.
    if (::stat(path, &info) == 0)
        return (info.st_mode & 077) == 0 || ::chmod(path, info.st_mode & 07700) == 0;
    return station::makePrivateFile(path);
}

} // namespace

// ---- SqlStatement ----

SqlStatement::~SqlStatement()
{
    sqlite3_finalize(m_statement);
}

// Emptying the source leaves one owner, so the handle is finalized once.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept : m_statement(std::exchange(other.m_statement, nullptr)) {}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept
{
    // Equal handles mean a self-move or two empty statements; finalizing in the first case would
    // destroy the handle being kept.
    if (other.m_statement != m_statement) {
        sqlite3_finalize(m_statement);
        m_statement = std::exchange(other.m_statement, nullptr);
    }
    return *this;
}

// Returns SQLite's own code: SQLITE_ROW when a row can be read, SQLITE_DONE at the end. An empty
// statement yields SQLITE_ERROR, so callers handle it on their usual failure path.
int SqlStatement::Step()
{
    if (!m_statement) {
        qCritical("[SqlDB] Can't step through invalid statement");
        return SQLITE_ERROR;
    }
    return sqlite3_step(m_statement);
}

// sqlite3_reset repeats the error of the last step, so a code other than SQLITE_OK does not mean
// that the reset failed. Bound values survive it; ClearBindings sets them to NULL.
int SqlStatement::Reset()
{
    return m_statement ? sqlite3_reset(m_statement) : SQLITE_OK;
}

int SqlStatement::ClearBindings()
{
    return m_statement ? sqlite3_clear_bindings(m_statement) : SQLITE_OK;
}

int SqlStatement::ColumnCount() const
{
    if (!m_statement)
        return 0;
    const int count = sqlite3_column_count(m_statement);
    return count > 0 ? count : 0;
}

bool SqlStatement::readable(const char* what) const
{
    if (m_statement)
        return true;
    qCritical("[SqlDB] Reading %s value from invalid statement", what);
    return false;
}

namespace {

// Sets the flag and tells whether the column holds a value.
bool present(sqlite3_stmt* statement, int index, bool* isNull)
{
    // The type must be asked before the value is read, because a converting read can leave the
    // reported type undefined.
    const bool null = sqlite3_column_type(statement, index) == SQLITE_NULL;
    if (isNull)
        *isNull = null;
    return !null;
}

void setNull(bool* isNull)
{
    if (isNull)
        *isNull = true;
}

} // namespace

// Both SQL NULL and an empty statement give the default and set the flag, if one was passed; the
// other numeric readers do the same.
std::int32_t SqlStatement::ColumnInt(int index, bool* isNull, std::int32_t defaultValue) const
{
    if (!readable("int32")) {
        setNull(isNull);
        return defaultValue;
    }
    return present(m_statement, index, isNull) ? sqlite3_column_int(m_statement, index) : defaultValue;
}

std::int64_t SqlStatement::ColumnInt64(int index, bool* isNull, std::int64_t defaultValue) const
{
    if (!readable("int64")) {
        setNull(isNull);
        return defaultValue;
    }
    return present(m_statement, index, isNull) ? sqlite3_column_int64(m_statement, index) : defaultValue;
}

double SqlStatement::ColumnDouble(int index, bool* isNull, double defaultValue) const
{
    if (!readable("double")) {
        setNull(isNull);
        return defaultValue;
    }
    return present(m_statement, index, isNull) ? sqlite3_column_double(m_statement, index) : defaultValue;
}

// SQL NULL gives a null string and sets the flag, while a stored empty text gives an empty string
// with the flag cleared.
QString SqlStatement::ColumnText(int index, bool* isNull) const
{
    if (!readable("string")) {
        setNull(isNull);
        return QString();
    }
    const unsigned char* text =
        sqlite3_column_type(m_statement, index) == SQLITE_NULL ? nullptr : sqlite3_column_text(m_statement, index);
    if (!text) {
        setNull(isNull);
        return QString();
    }
    if (isNull)
        *isNull = false;
    // The size is asked after the text was fetched, so it counts UTF-8 bytes. fromUtf8 copies
    // them, as SQLite's pointer is valid only until the next step or finalize.
    return QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_column_bytes(m_statement, index));
}

void SqlStatement::ColumnBlob(int index, QByteArray& out) const
{
    out.clear();
    if (!readable("blob"))
        return;
    // The blob is fetched before its size, the order SQLite needs for a matching pair. A
    // zero-length blob comes as a null pointer, so it looks the same to the caller as NULL.
    const void* bytes = sqlite3_column_blob(m_statement, index);
    const int size = sqlite3_column_bytes(m_statement, index);
    if (bytes && size > 0)
        out = QByteArray(static_cast<const char*>(bytes), size);
}

bool SqlStatement::bindResult(int index, int rc) const
{
    if (rc == SQLITE_OK)
        return true;
    qCritical("[SqlDB] Failed to bind parameter %d, error %d %s", index, rc, sqlite3_errstr(rc));
    return false;
}

namespace {

bool bindable(sqlite3_stmt* statement)
{
    if (statement)
        return true;
    qCritical("[SqlDB] Can't bind parameter to invalid statement");
    return false;
}

// With SQLITE_STATIC, SQLite keeps only the pointer, and the caller must leave the bytes unchanged
// until the statement is finalized or the parameter rebound. SQLITE_TRANSIENT makes it copy them
// during the bind.
sqlite3_destructor_type lifetime(bool isStatic)
{
    return isStatic ? SQLITE_STATIC : SQLITE_TRANSIENT;
}

} // namespace

bool SqlStatement::BindText(int index, const QByteArray& text, bool isStatic)
{
    if (!bindable(m_statement))
        return false;
    return bindResult(index, sqlite3_bind_text(m_statement, index, text.constData(), text.size(), lifetime(isStatic)));
}

// Reads up to the terminating zero, and turns a null pointer into SQL NULL. The QByteArray
// overload passes an explicit size instead.
bool SqlStatement::BindText(int index, const char* text, bool isStatic)
{
    if (!bindable(m_statement))
        return false;
    if (!text)
        return bindResult(index, sqlite3_bind_null(m_statement, index));
    return bindResult(index, sqlite3_bind_text(m_statement, index, text, -1, lifetime(isStatic)));
}

bool SqlStatement::BindText(int index, const QString& text)
{
    if (!bindable(m_statement))
        return false;
    const QByteArray utf8 = text.toUtf8();
    // The UTF-8 buffer dies when this method returns, so SQLite has to copy it.
    return bindResult(index, sqlite3_bind_text(m_statement, index, utf8.constData(), utf8.size(), SQLITE_TRANSIENT));
}

bool SqlStatement::BindBlob(int index, const QByteArray& bytes, bool isStatic)
{
    if (!bindable(m_statement))
        return false;
    return bindResult(index, sqlite3_bind_blob(m_statement, index, bytes.constData(), bytes.size(), lifetime(isStatic)));
}

bool SqlStatement::BindNull(int index)
{
    return bindable(m_statement) && bindResult(index, sqlite3_bind_null(m_statement, index));
}

bool SqlStatement::BindInt(int index, std::int32_t value)
{
    return bindable(m_statement) && bindResult(index, sqlite3_bind_int(m_statement, index, value));
}

bool SqlStatement::BindInt64(int index, std::int64_t value)
{
    return bindable(m_statement) && bindResult(index, sqlite3_bind_int64(m_statement, index, value));
}

bool SqlStatement::BindDouble(int index, double value)
{
    return bindable(m_statement) && bindResult(index, sqlite3_bind_double(m_statement, index, value));
}

// ---- SqlDB ----

SqlDB::~SqlDB()
{
    // sqlite3_close_v2 puts off the real close while statements are still open, so a statement may
    // outlive this object.
    if (m_db)
        sqlite3_close_v2(m_db);
}

// The source is left closed and without a mutex. Only the pointer to the mutex moves. No lock is
// taken, so no other thread may be using the source.
SqlDB::SqlDB(SqlDB&& other) noexcept
    : m_mutex(std::exchange(other.m_mutex, nullptr)),
      m_db(std::exchange(other.m_db, nullptr)),
      m_path(std::exchange(other.m_path, QString()))
{
}

SqlDB& SqlDB::operator=(SqlDB&& other) noexcept
{
    if (this != &other) {
        // Closes under the old mutex, so it must come before m_mutex is replaced.
        Close();
        m_mutex = std::exchange(other.m_mutex, nullptr);
        m_db = std::exchange(other.m_db, nullptr);
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

// Builds the new connection in a local and swaps it in only after all checks pass, so a failed
// call leaves the present connection open.
bool SqlDB::Open(const char* path, int flags)
{
    if (!path) {
        qCritical("[SqlDB] Null path");
        return false;
    }
    if (!(flags & SQLITE_OPEN_CREATE) && !QFileInfo::exists(QString::fromUtf8(path))) {
        qCritical("[SqlDB] No such file \"%s\"", path);
        return false;
    }
    // The files hold tokens and queued messages. SQLite gives its journals the mode of the
    // database file, so making that one private covers them too.
    if ((flags & SQLITE_OPEN_READWRITE) && !(flags & SQLITE_OPEN_MEMORY) && *path && std::strcmp(path, ":memory:") != 0
        && !makePrivate(path))
        qCritical("[SqlDB] Database file \"%s\" cannot be made private: %s", path, std::strerror(errno));
    // Has to precede sqlite3_open_v2, which initializes the library; after that, sqlite3_config is
    // refused.
    ConfigureMemoryOnce();
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path, &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. It carries the error
        // text and must still be closed.
        if (db) {
            qCritical("[SqlDB] Failed to open database %s. %s", path, sqlite3_errmsg(db));
            sqlite3_close_v2(db);
        } else {
            qCritical("[SqlDB] Failed to open database %s. Error code %s", path, sqlite3_errstr(rc));
        }
        return false;
    }
    // SQLite may open a write-protected file read-only and still report success. Without this
    // check, the failure would show only at the first write.
    if ((flags & SQLITE_OPEN_READWRITE) && sqlite3_db_readonly(db, "main") == 1) {
        qCritical("[SqlDB] Database file \"%s\" is not writable. Please check process permissions.", path);
        sqlite3_close_v2(db);
        return false;
    }
    // A negative cache_size is a size in KiB, so -256 means 256 KiB, while a positive number would
    // count pages. The result is ignored since the database works without the limit.
    const QByteArray cacheSize = "PRAGMA cache_size=-" + QByteArray::number(kCacheKiB) + ';';
    sqlite3_exec(db, cacheSize.constData(), nullptr, nullptr, nullptr);
    QMutexLocker locker(m_mutex);
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = db;
    m_path = QString::fromUtf8(path);
    return true;
}

void SqlDB::Close()
{
    QMutexLocker locker(m_mutex);
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
    m_path.clear();
}

// Runs the statements in the text until one fails; rows they produce are dropped. The error text
// is allocated by SQLite and must go back through sqlite3_free.
bool SqlDB::Exec(const char* sql)
{
    if (!sql) {
        qCritical("[SqlDB] Null sql");
        return false;
    }
    if (!m_db) {
        qCritical("[SqlDB] No database open");
        return false;
    }
    QMutexLocker locker(m_mutex);
    char* error = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    if (error) {
        qCritical("[SqlDB] Failed to execute SQL statement. %s", error);
        sqlite3_free(error);
    } else {
        qCritical("[SqlDB] Failed to execute SQL statement %s", sql);
    }
    return false;
}

// Compiles only the first statement in the text. The length is in bytes, and a negative one means
// up to the terminating zero.
SqlStatement SqlDB::Prepare(const char* sql, int length)
{
    if (!sql) {
        qCritical("[SqlDB] Can't create statement out of null");
        return SqlStatement();
    }
    if (!m_db) {
        qCritical("[SqlDB] No database open");
        return SqlStatement();
    }
    QMutexLocker locker(m_mutex);
    sqlite3_stmt* statement = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, sql, length, &statement, nullptr);
    if (rc != SQLITE_OK && statement) {
        sqlite3_finalize(statement);
        statement = nullptr;
    }
    // Text with no statement in it, such as only a comment, compiles to SQLITE_OK and a null
    // handle; that counts as a failure too.
    if (!statement) {
        qCritical("[SqlDB] Failed to create statement. %s", sqlite3_errmsg(m_db));
        return SqlStatement();
    }
    return SqlStatement(statement);
}

int SqlDB::Changes() const
{
    return m_db ? sqlite3_changes(m_db) : 0;
}

// The text belongs to the connection and can change with its next call, so it must be used or
// copied at once.
const char* SqlDB::ErrorMessage() const
{
    return m_db ? sqlite3_errmsg(m_db) : "No database";
}

// Turns a byte limit into whole pages, rounded down: 1000000 bytes at 4096 per page give 244
// pages. SQLite does not store this limit in the file, so it has to be set again after each Open.
bool SqlDB::SetMaxSize(std::size_t bytes)
{
    SqlStatement pageSize = Prepare("PRAGMA page_size;");
    if (!pageSize.IsValid())
        return false;
    const int rc = pageSize.Step();
    if (rc != SQLITE_ROW) {
        qCritical("[SqlDB] Failed to execute PRAGMA to get page size. Error %d %s. %s", rc, sqlite3_errstr(rc),
                  ErrorMessage());
        return false;
    }
    // A NULL result counts as 4096, and the floor of 512, SQLite's smallest page size, keeps the
    // divisor above zero.
    int page = pageSize.ColumnInt(0, nullptr, 4096);
    if (page < 512)
        page = 512;
    if (bytes < static_cast<std::size_t>(page)) {
        qCritical("[SqlDB] Failed to set max DB size. Cant't set an adequate max_page_count value. Page size is %d. "
                  "Requested DB size %zu.",
                  page, bytes);
        return false;
    }
    pageSize = SqlStatement();
    const QByteArray pragma = "PRAGMA max_page_count=" + QByteArray::number(qulonglong(bytes / std::size_t(page)));
    return Exec(pragma.constData());
}

// Takes effect on a database that is still empty, or otherwise at a later VACUUM. SQLite ignores
// sizes other than powers of two from 512 to 65536 without an error, so true does not prove that
// the size was accepted.
bool SqlDB::SetPageSize(std::size_t bytes)
{
    const QByteArray pragma = "PRAGMA page_size=" + QByteArray::number(qulonglong(bytes)) + ';';
    return Exec(pragma.constData());
}

bool SqlDB::Vacuum()
{
    return Exec("VACUUM;");
}

// Negative results tell the failures apart: -1 when the query could not be prepared, -2 when it
// gave no row, -3 when the value was NULL.
std::int64_t SqlDB::sizeQuery(const char* sql, int length, const char* failure)
{
    SqlStatement statement = Prepare(sql, length);
    if (!statement.IsValid())
        return -1;
    const int rc = statement.Step();
    if (rc != SQLITE_ROW) {
        qCritical("[SqlDB] %s. Error %d %s. %s", failure, rc, sqlite3_errstr(rc), ErrorMessage());
        return -2;
    }
    bool isNull = false;
    const std::int64_t size = statement.ColumnInt64(0, &isNull);
    return isNull ? -3 : size;
}

// Leaves out free pages: 100 pages with 20 free at 4096 bytes give 327680, where TotalSize reports
// 409600.
std::int64_t SqlDB::UsedSize()
{
    // Declared as an array so that sizeof yields the length of the text with its terminating zero,
    // not the size of a pointer.
    static const char sql[] = "SELECT (page_count - freelist_count) * page_size as size FROM pragma_page_count(), "
                              "pragma_freelist_count(), pragma_page_size();";
    return sizeQuery(sql, sizeof sql, "Failed to calculate used space");
}

std::int64_t SqlDB::TotalSize()
{
    static const char sql[] = "SELECT (page_count * page_size) as size FROM pragma_page_count(), "
                              "pragma_freelist_count(), pragma_page_size();";
    return sizeQuery(sql, sizeof sql, "Failed to calculate total database space");
}
