#include "core/PersistencyFormat.h"

#include "core/SqlDB.h"

#include <sqlite3.h>

namespace ocpp2 {

QByteArray StoreTime(const ocpp::type::DateTime& time)
{
    if (!time.isValid())
        return QByteArray();
    // Callers may hand local or offset times; the stored texts compare only in one zone.
    return ocpp::type::DateTime(time.m_time.toUTC()).toString().toUtf8();
}

QByteArray StepError(const SqlDB& db, int rc)
{
    return "Error " + QByteArray::number(rc) + ' ' + sqlite3_errstr(rc) + ". " + db.ErrorMessage();
}

} // namespace ocpp2
