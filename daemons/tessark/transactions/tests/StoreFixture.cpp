/*
 * Works on the cache file over a separate, short-lived SQLite connection, so tests check what is
 * on disk and not what the store object remembers.
 */
#include "StoreFixture.h"

#include <sqlite3.h>

namespace authtest {

namespace {

int collect(void* out, int, char** values, char**)
{
    static_cast<QStringList*>(out)->append(QString::fromUtf8(values[0] ? values[0] : ""));
    // Any other value would make sqlite3_exec abort.
    return 0;
}

bool run(const QString& file, const char* sql, QStringList* rows)
{
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(file.toUtf8().constData(), &db) == SQLITE_OK;
    ok = ok && sqlite3_exec(db, sql, rows ? collect : nullptr, rows, nullptr) == SQLITE_OK;
    // A failed open can still leave a handle, so both outcomes close it.
    sqlite3_close(db);
    return ok;
}

} // namespace

bool StoreTest::exec(const char* sql) const
{
    return run(store->FilePath(ocpp2::DatabaseFile::AuthorizationCache), sql, nullptr);
}

QStringList StoreTest::cachedRows() const
{
    QStringList rows;
    run(store->FilePath(ocpp2::DatabaseFile::AuthorizationCache), "SELECT idtoken FROM tbl_authcache ORDER BY rowid;",
        &rows);
    return rows;
}

} // namespace authtest
