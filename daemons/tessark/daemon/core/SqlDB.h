#pragma once
// One SQLite connection (SqlDB) and one prepared statement of it (SqlStatement). Nothing here
// throws: failures are logged at critical level with "[SqlDB]" and SQLite's own texts, and
// reported through the result.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

struct sqlite3;
struct sqlite3_stmt;
class QMutex;

class SqlStatement
{
public:
    SqlStatement() = default;
    explicit SqlStatement(sqlite3_stmt* statement) : m_statement(statement) {}
    ~SqlStatement();
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool IsValid() const { return m_statement != nullptr; }

    // SQLite's result code (100 a row, 101 done); 1 on an invalid statement.
    int Step();
    int Reset();
    int ClearBindings();
    int ColumnCount() const;

    // Column reads (0-based). A NULL column or an invalid statement gives the default with
    // isNull true.
    std::int32_t ColumnInt(int index, bool* isNull = nullptr, std::int32_t defaultValue = 0) const;
    std::int64_t ColumnInt64(int index, bool* isNull = nullptr, std::int64_t defaultValue = 0) const;
    double ColumnDouble(int index, bool* isNull = nullptr, double defaultValue = 0.0) const;
    QString ColumnText(int index, bool* isNull = nullptr) const;
    void ColumnBlob(int index, QByteArray& out) const;

    // Binds (1-based). A static bind makes SQLite keep the caller's pointer: the bytes have
    // to stay alive until the statement is finalized. Otherwise SQLite copies at once.
    bool BindText(int index, const QByteArray& text, bool isStatic);
    // A null pointer binds NULL; otherwise the string up to its terminating zero.
    bool BindText(int index, const char* text, bool isStatic);
    // Always a copy of the UTF-8 form.
    bool BindText(int index, const QString& text);
    bool BindBlob(int index, const QByteArray& bytes, bool isStatic);
    bool BindNull(int index);
    bool BindInt(int index, std::int32_t value);
    bool BindInt64(int index, std::int64_t value);
    bool BindDouble(int index, double value);

private:
    bool bindResult(int index, int rc) const;
    bool readable(const char* what) const;

    sqlite3_stmt* m_statement = nullptr;
};

class SqlDB
{
public:
    // Open flags the store uses: read-write with full mutex, plus create for new files.
    static constexpr int kOpenExisting = 65538;
    static constexpr int kOpenCreate = 65542;

    // The mutex, when given, guards the connection swap and Exec/Prepare.
    explicit SqlDB(QMutex* mutex = nullptr) : m_mutex(mutex) {}
    ~SqlDB();
    SqlDB(SqlDB&& other) noexcept;
    SqlDB& operator=(SqlDB&& other) noexcept;
    SqlDB(const SqlDB&) = delete;
    SqlDB& operator=(const SqlDB&) = delete;

    // Opens or creates the file; a failure leaves an earlier connection as it was.
    bool Open(const char* path, int flags);
    void Close();
    // Runs one SQL text, which may hold several statements; each commits by itself.
    bool Exec(const char* sql);
    // length in bytes; the store passes the size of the literal including its zero.
    SqlStatement Prepare(const char* sql, int length);
    template <std::size_t N>
    SqlStatement Prepare(const char (&sql)[N])
    {
        return Prepare(sql, static_cast<int>(N));
    }

    // Limits the file through "PRAGMA max_page_count"; the limit lives per connection.
    bool SetMaxSize(std::size_t bytes);
    bool SetPageSize(std::size_t bytes);
    bool Vacuum();
    // Bytes of pages in use / of all pages: -1 no statement, -2 no row, -3 NULL.
    std::int64_t UsedSize();
    std::int64_t TotalSize();

    bool IsOpen() const { return m_db != nullptr; }
    // Rows changed by the last statement that finished.
    int Changes() const;
    const QString& Path() const { return m_path; }
    // The connection's last error message, "No database" while closed.
    const char* ErrorMessage() const;

private:
    std::int64_t sizeQuery(const char* sql, int length, const char* failure);

    QMutex* m_mutex = nullptr;
    sqlite3* m_db = nullptr;
    QString m_path;
};
