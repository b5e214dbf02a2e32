// The guaranteed-delivery frames of the CSMS proxy in tbl_proxymsg of "gwcache_v1.db".

#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"

#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::PersistResult;
using ocpp2::StepError;

// Adds one message row under the lock. The caller learns whether the arguments were refused, a
// table constraint rejected the row, or the database failed in another way.
PersistResult COcpp2Persistency::StoreMessage(const QString& msgId, int packId, const char* action, bool isRequest,
                                              const QByteArray& msg, int timeoutSeconds, int retryCounter)
{
    // A null QString counts as empty too. The action is checked only for null, so an empty action
    // text is stored as it is.
    if (msgId.isEmpty() || !action || msg.isEmpty())
        return PersistResult::InvalidArgument;
    // Kept in a local declared before the statement: ?7 is bound without a copy, so the bytes must
    // live until the statement is finalized.
    const QByteArray created = ocpp2::StoreTime(ocpp::type::DateTime());

    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement =
        cache.Prepare("INSERT INTO `tbl_proxymsg` (`msgid`, `packid`, `action`, `timeoutseconds`, `isrequest`, `msg`, "
                      "`tcreate` , `retrycounter`) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8);");
    // An empty statement from a failed Prepare makes the first bind return false, so Step is not
    // reached. The id is copied when bound, while action, msg and created are only pointed at and
    // must stay unchanged until the insert has run.
    if (!statement.BindText(1, msgId) || !statement.BindInt(2, packId) || !statement.BindText(3, action, true)
        || !statement.BindInt(4, timeoutSeconds) || !statement.BindInt(5, isRequest ? 1 : 0)
        || !statement.BindText(6, msg.constData(), true) || !statement.BindText(7, created, true)
        || !statement.BindInt(8, retryCounter))
        return PersistResult::DatabaseError;
    const int rc = statement.Step();
    if (rc == SQLITE_DONE)
        return PersistResult::Ok;
    qCritical("[Ocpp2Persistency] Failed to execute statement to cache message with guaranteed delivery. %s",
              StepError(cache, rc).constData());
    // SQLite may return an extended code whose low byte is the primary one: 2067 (unique
    // constraint) & 0xff is 19, SQLITE_CONSTRAINT. Any other constraint on the table gives the
    // same result as a duplicate id.
    return (rc & 0xff) == SQLITE_CONSTRAINT ? PersistResult::NonUniqueMessageId : PersistResult::DatabaseError;
}

namespace {

// Binds the id (?1 or ?2) and the number, steps once; logs the failure with the id. A bind
// that fails leaves its parameter NULL, which matches no row, and the step still runs: a
// closed store then reports its "No database" here as well.
void updateById(SqlDB& cache, SqlStatement& statement, const QString& msgId, int idIndex, const int* number,
                const char* failure)
{
    statement.BindText(idIndex, msgId);
    // The number takes the parameter that the id leaves free. Both updates pass idIndex 2, so
    // their number goes to ?1; the delete passes null and binds only its id.
    if (number)
        statement.BindInt(idIndex == 1 ? 2 : 1, *number);
    const int rc = statement.Step();
    // An id that matches no row also ends in SQLITE_DONE, so it is not logged.
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to %s guaranteed delivery message%sid=%s. %s", failure,
                  number ? " with " : " ", qPrintable(msgId), StepError(cache, rc).constData());
}

} // namespace

void COcpp2Persistency::RemoveMessage(const QString& msgId)
{
    // Declared before the statement, the locker is destroyed after it, so the statement is
    // finalized while the lock is still held. The other methods here rely on the same order.
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("DELETE FROM `tbl_proxymsg` WHERE `msgid`=?1;");
    updateById(cache, statement, msgId, 1, nullptr, "delete a");
}

void COcpp2Persistency::UpdatePacketId(const QString& msgId, int packId)
{
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("UPDATE `tbl_proxymsg` SET `packid`=?1 WHERE `msgid`=?2;");
    updateById(cache, statement, msgId, 2, &packId, "update packet id of");
}

void COcpp2Persistency::UpdateRetryCounter(const QString& msgId, int retryCounter)
{
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("UPDATE `tbl_proxymsg` SET `retrycounter`=?1 WHERE `msgid`=?2;");
    updateById(cache, statement, msgId, 2, &retryCounter, "update retry counter of");
}

// Deletes every row that carries this packet id; unlike the removal by message id, it does not go
// through updateById.
void COcpp2Persistency::RemoveMessageByPacketId(unsigned packId)
{
    // 0 is what ResetPacketIds writes into all rows. Without this check, a call with 0 after a
    // reset would empty the queue.
    if (packId == 0)
        return;
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("DELETE FROM `tbl_proxymsg` WHERE `packid`=?1;");
    statement.BindInt64(1, packId);
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to delete a guaranteed delivery message packetid=%u. %s",
                  packId, StepError(cache, rc).constData());
}

// Lists the ids by ascending row id, which normally is the order of insertion. On a read error the
// result is false, but ids keeps what was read before it.
bool COcpp2Persistency::LoadMessageIds(QStringList& ids)
{
    ids.clear();
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("SELECT `msgid` FROM `tbl_proxymsg` ORDER BY ROWID ASC;");
    // Prepare has already logged the reason.
    if (!statement.IsValid())
        return false;
    int rc = SQLITE_ROW;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        const QString id = statement.ColumnText(0);
        // NULL and empty ids both arrive as an empty string. They are skipped because LoadMessage
        // refuses an empty id.
        if (!id.isEmpty())
            ids.append(id);
    }
    if (rc == SQLITE_DONE)
        return true;
    qCritical("[Ocpp2Persistency] Failed to execute statement to read ids of cached messages with guaranteed delivery. "
              "%s",
              StepError(cache, rc).constData());
    return false;
}

// Fills the message from its row. After a false result its fields may be untouched or partly
// overwritten, so callers must go by the return value alone.
bool COcpp2Persistency::LoadMessage(const QString& msgId, ocpp2::QueuedMessage& message)
{
    message.msgId = msgId;
    if (msgId.isEmpty())
        return false;
    QMutexLocker locker(&m_lock);
    SqlDB& cache = db(DatabaseFile::GatewayCache);
    SqlStatement statement = cache.Prepare("SELECT `packid`, `action`, `timeoutseconds`, `isrequest`, `msg` , "
                                           "`retrycounter` FROM `tbl_proxymsg` WHERE `msgid`=?1;");
    statement.BindText(1, msgId);
    const int rc = statement.Step();
    // No row on the first step means the id is not queued, for example because it was removed
    // after LoadMessageIds listed it. That is not an error and is not logged.
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW) {
        qCritical("[Ocpp2Persistency] Failed to execute statement to read cached message with guaranteed delivery "
                  "id=%s. %s",
                  qPrintable(msgId), StepError(cache, rc).constData());
        return false;
    }
    message.packId = statement.ColumnInt(0);
    message.action = statement.ColumnText(1);
    message.timeoutSeconds = static_cast<unsigned>(statement.ColumnInt(2));
    message.isRequest = statement.ColumnInt(3) != 0;
    message.msg = statement.ColumnText(4).toUtf8();
    message.retryCounter = statement.ColumnInt(5);
    // A row without a body counts as not loadable, although the fields above have been set by now.
    if (message.msg.isEmpty())
        return false;
    // A stored timeout of 0 becomes 30 seconds; a stored 45 stays 45.
    if (message.timeoutSeconds == 0)
        message.timeoutSeconds = 30;
    // The deadline is built from the timeout alone. The row's creation time is not read, so time
    // already spent in the queue is not deducted.
    message.deadline = utils::Timeout::CreateFromSeconds(message.timeoutSeconds, 0);
    return true;
}

// Clears the packet id of all rows. Until UpdatePacketId or StoreMessage writes a nonzero one,
// RemoveMessageByPacketId finds nothing to delete.
void COcpp2Persistency::ResetPacketIds()
{
    QMutexLocker locker(&m_lock);
    if (!db(DatabaseFile::GatewayCache).Exec("UPDATE `tbl_proxymsg` SET `packid`=0;"))
        qCritical("[Ocpp2Persistency] Failed to reset packet ids of cached proxy messages.");
}
