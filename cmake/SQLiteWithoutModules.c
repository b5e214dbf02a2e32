/* The entry points by which SQLite registers its full-text (FTS3/4, FTS5) and R-tree modules
 * with each new connection. Defined here, they keep the archive's modules out of the program:
 * a connection then has every built-in function and table but those virtual-table modules. */

typedef struct sqlite3 sqlite3;

int sqlite3Fts3Init(sqlite3* db);
int sqlite3Fts5Init(sqlite3* db);
int sqlite3RtreeInit(sqlite3* db);

int sqlite3Fts3Init(sqlite3* db)
{
    (void)db;
    return 0;
}

int sqlite3Fts5Init(sqlite3* db)
{
    (void)db;
    return 0;
}

int sqlite3RtreeInit(sqlite3* db)
{
    (void)db;
    return 0;
}
