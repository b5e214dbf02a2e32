// Meter values sampled during transactions, in tbl_metervalue of "metering_v2.db".

#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"

#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::StepError;

// Serializes the value before taking the lock, so the conversion does not hold up other users of
// the store.
void COcpp2Persistency::CacheMeterValue(const ocpp2::type::MeterValue& value,
                                        const ocpp2::type::IdentifierString& transactionId, std::int32_t sampleType)
{
    // Declared outside the try block because the insert below binds its bytes without a copy and
    // needs them until Step has run.
    std::string json;
    try {
        // dump() throws when a string is not valid UTF-8; the value is then logged and dropped.
        json = nlohmann::json(value).dump();
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to serialize meter value to JSON: %s. In %s", e.what(),
                  "virtual void COcpp2Persistency::CacheMeterValue(const ocpp2::type::MeterValue&, const "
                  "ocpp2::type::IdentifierString&, int32_t)");
        return;
    }
    QMutexLocker locker(&m_lock);
    SqlDB& metering = db(DatabaseFile::Metering);
    SqlStatement statement = metering.Prepare(
        "INSERT INTO `tbl_metervalue` (`json`, `transactionid`, `sampletype`) VALUES(?1, ?2, ?3);");
    // toLatin1() returns a temporary that is gone after this condition, so SQLite must copy it
    // (false), while json outlives the statement and need not be copied (true). Failures were
    // already logged by Prepare or the bind.
    if (!statement.BindText(1, json.c_str(), true) || !statement.BindText(2, transactionId.toLatin1(), false)
        || !statement.BindInt(3, sampleType))
        return;
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to cache meter value. %s",
                  StepError(metering, rc).constData());
}

// Replaces the list with the transaction's values. Nothing is returned, so an empty list can mean
// no rows or a failed query.
void COcpp2Persistency::LoadMeterValues(QList<ocpp2::type::MeterValue>& values,
                                        const ocpp2::type::IdentifierString& transactionId)
{
    values.clear();
    QMutexLocker locker(&m_lock);
    SqlDB& metering = db(DatabaseFile::Metering);
    // The index alone would give caching order; the ORDER BY makes it a promise.
    SqlStatement statement =
        metering.Prepare("SELECT `json` FROM `tbl_metervalue` WHERE `transactionid`=?1 ORDER BY `pkey`;");
    if (!statement.BindText(1, transactionId.toLatin1(), false))
        return;
    int rc = SQLITE_ROW;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        const QByteArray text = statement.ColumnText(0).toUtf8();
        if (text.isEmpty())
            continue;
        // The element is appended first and parsed in place. If parsing throws, it is taken off
        // again, so a bad row costs only itself and the loop goes on.
        values.append(ocpp2::type::MeterValue());
        try {
            // The true argument makes the parser throw on malformed text, which the catch below
            // needs; the false one rejects comments in the JSON.
            nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, true, false)
                .get_to(values.last());
        } catch (const nlohmann::json::exception& e) {
            qCritical("[Ocpp2Persistency] Failed to deserialize meter value: %s.", e.what());
            values.removeLast();
        }
    }
    // Values read before the error stay in the list.
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to read meter values cache of transaction %s. %s",
                  qPrintable(transactionId), StepError(metering, rc).constData());
}

void COcpp2Persistency::ClearMeterValues()
{
    QMutexLocker locker(&m_lock);
    SqlDB& metering = db(DatabaseFile::Metering);
    // No transaction filter: the values of all transactions go.
    SqlStatement statement = metering.Prepare("DELETE FROM `tbl_metervalue`;");
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to delete all cached meter values. %s",
                  StepError(metering, rc).constData());
}
