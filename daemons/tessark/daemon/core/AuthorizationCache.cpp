// The persistent copy of the authorization cache, tbl_authcache of "authcache_v1.db".

#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"

#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::StepError;
using ocpp2::StoreTime;

// Runs a statement that yields no rows, so SQLITE_DONE is the only success; it is also the result
// when no row was affected. The failure text completes the sentence "Failed to execute statement
// to ...". The caller holds m_lock, so the error text is read before another thread can use the
// connection.
bool COcpp2Persistency::stepAuthCache(SqlStatement& statement, const char* failure)
{
    const int rc = statement.Step();
    if (rc == SQLITE_DONE)
        return true;
    qCritical("[Ocpp2Persistency] Failed to execute statement to %s. %s", failure,
              StepError(db(DatabaseFile::AuthorizationCache), rc).constData());
    return false;
}

bool COcpp2Persistency::AuthozationCache_Clear()
{
    // Declared before the statement, so the statement is destroyed first and the lock is still
    // held at that moment. The other methods here keep the same order.
    QMutexLocker locker(&m_lock);
    SqlStatement statement = db(DatabaseFile::AuthorizationCache).Prepare("DELETE FROM `tbl_authcache`;");
    return statement.IsValid() && stepAuthCache(statement, "clear authorization cache");
}

// Removes entries last used strictly before the given time; one used at exactly that time stays.
// The column is written through StoreTime as well, so both sides of the comparison have the same
// text format. Finding nothing to remove is a success.
bool COcpp2Persistency::AuthozationCache_RemoveExpired(const ocpp::type::DateTime& time)
{
    const QByteArray bound = StoreTime(time);
    QMutexLocker locker(&m_lock);
    SqlStatement statement =
        db(DatabaseFile::AuthorizationCache).Prepare("DELETE FROM `tbl_authcache` WHERE `tlastuse`<?1;");
    // The chain stops at the first failed bind, so the DELETE never runs with an unbound
    // parameter.
    return statement.BindText(1, bound, false)
           && stepAuthCache(statement, "clear expired items from authorization cache");
}

// An entry is identified by text and type together, so the same text under another type is left
// alone. Removing an absent token returns true.
bool COcpp2Persistency::AuthozationCache_Remove(const ocpp2::type::IdToken& token)
{
    QMutexLocker locker(&m_lock);
    SqlStatement statement = db(DatabaseFile::AuthorizationCache)
                                 .Prepare("DELETE FROM `tbl_authcache` WHERE `idtoken`=?1 AND `tokentype`=?2;");
    return statement.BindText(1, token.idToken.toLatin1(), false) && statement.BindInt(2, token.type.number())
           && stepAuthCache(statement, "remove auth cache item");
}

// Changes only an existing entry. For an unknown token the UPDATE affects no row, and the result
// is still true.
bool COcpp2Persistency::AuthozationCache_Touch(const ocpp2::type::IdToken& token, const ocpp::type::DateTime& time)
{
    const QByteArray lastUse = StoreTime(time);
    QMutexLocker locker(&m_lock);
    SqlStatement statement =
        db(DatabaseFile::AuthorizationCache)
            .Prepare("UPDATE `tbl_authcache` SET `tlastuse`=?1, `usecount`=`usecount`+1 WHERE `idtoken`=?2 AND "
                     "`tokentype`=?3;");
    return statement.BindText(1, lastUse, false) && statement.BindText(2, token.idToken.toLatin1(), false)
           && statement.BindInt(3, token.type.number())
           && stepAuthCache(statement, "update last use of auth cache item");
}

bool COcpp2Persistency::AuthozationCache_Update(const ocpp2::type::AuthorizationData& data,
                                                const ocpp::type::DateTime& time)
{
    std::string json;
    // Serialization can throw, for instance on text that is not valid UTF-8. It is done before the
    // database is touched, so a failure leaves the stored entry as it was.
    try {
        json = nlohmann::json(data).dump();
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to serialize AuthorizationData to JSON: %s. In %s", e.what(),
                  "virtual bool COcpp2Persistency::AuthozationCache_Update(const ocpp2::type::AuthorizationData&, "
                  "const ocpp::type::DateTime&)");
        return false;
    }
    const QByteArray lastUse = StoreTime(time);
    QMutexLocker locker(&m_lock);
    // The first store sets usecount to 1 and both times to ?4. A second store for the same token
    // makes usecount 2 and replaces authitem and tlastuse, but keeps tcreate. The conflict clause
    // needs a unique index on exactly these two columns.
    SqlStatement statement =
        db(DatabaseFile::AuthorizationCache)
            .Prepare("INSERT INTO `tbl_authcache` (`idtoken`, `tokentype`, `authitem`, `usecount`, `tlastuse`, "
                     "`tcreate`) VALUES(?1, ?2, ?3, 1, ?4, ?4) ON CONFLICT(`idtoken`, `tokentype`) DO UPDATE SET "
                     "`authitem`=excluded.`authitem`, `usecount`=`usecount`+1, `tlastuse`=excluded.`tlastuse`;");
    return statement.BindText(1, data.idToken.idToken.toLatin1(), false)
           && statement.BindInt(2, data.idToken.type.number()) && statement.BindText(3, json.c_str(), true)
           && statement.BindText(4, lastUse, false) && stepAuthCache(statement, "update auth cache item");
}

// Replaces the contents of entries. If stepping fails midway the result is false, but the entries
// read so far remain in the vector.
bool COcpp2Persistency::AuthozationCache_Load(std::vector<ocpp2::AuthorizationCacheEntry>& entries)
{
    entries.clear();
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::AuthorizationCache);
    SqlStatement statement = cache.Prepare("SELECT `authitem`, `tlastuse` FROM `tbl_authcache`;");
    if (!statement.IsValid())
        return false;
    int rc = SQLITE_ROW;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        const QByteArray text = statement.ColumnText(0).toUtf8();
        if (text.isEmpty())
            continue;
        ocpp2::AuthorizationCacheEntry entry;
        try {
            nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, true, false)
                .get_to(entry.data);
        } catch (const nlohmann::json::exception& e) {
            qCritical("[Ocpp2Persistency] Failed to deserialize AuthorizationData item from cache: %s", e.what());
            // One unreadable item costs only itself: it stays in the table, and the loop goes on
            // with the next row.
            continue;
        }
        const QString lastUse = statement.ColumnText(1);
        // A missing or unreadable time doesn't discard the entry; lastUse then holds a default
        // DateTime.
        if (!lastUse.isEmpty()) {
            entry.lastUse = ocpp::type::DateTime::FromString(lastUse);
            if (!entry.lastUse.isValid())
                entry.lastUse = ocpp::type::DateTime();
        }
        entries.push_back(std::move(entry));
    }
    // The loop ends on anything but a row, and only SQLITE_DONE means that the whole table was
    // read.
    if (rc == SQLITE_DONE)
        return true;
    qCritical("[Ocpp2Persistency] Failed to execute statement to read authorization cache. %s",
              StepError(cache, rc).constData());
    return false;
}
