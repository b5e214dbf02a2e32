// The station's security log, tbl_securityevent of "settings_v1.db".

#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"

#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::StepError;
using ocpp2::StoreTime;

namespace {

// Critical flag of each event type, in the order of the enumeration.
constexpr bool kCritical[] = {true,  false, false, true,  true,  true,  true,  false, true,  false, false,
                              true,  false, false, false, false, false, false, false, false, true};
// Without this, a new event type lacking a flag would make kCritical[number] read past the array.
// Only the count is checked, so reordering the enumeration means reordering the flags by hand.
static_assert(sizeof kCritical / sizeof kCritical[0] == ocpp2::type::SecurityEvent::count(),
              "one flag per security event");

// LoadSecurityLog reads these columns by position, 0 for the type up to 4 for the boot id, so
// their order must match it. The trailing space lets a WHERE or ORDER BY follow directly.
const char kSelectColumns[] = "SELECT `evtype`, `tstamp`, `critical`, `techinfo`, `bootid` FROM `tbl_securityevent` ";

} // namespace

// Inserts one event. If the database is full, it drops the oldest tenth of the log and tries once
// more; other failures are logged and the event is lost.
void COcpp2Persistency::StoreSecurityEvent(ocpp2::type::SecurityEvent event, const QString& bootId,
                                           const ocpp::type::DateTime& time, const QString& techInfo)
{
    const int number = event.number();
    // An unset event is still stored, with an empty name and not critical.
    const bool known = event.isSet();
    const QByteArray name = known ? ocpp2::type::SecurityEvent::text(number).toUtf8() : QByteArray("");
    // The name and stamp are bound without a copy, so they are made before the loop and serve both
    // attempts.
    const QByteArray stamp = StoreTime(time);

    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    for (int attempt = 0; attempt < 2; ++attempt) {
        SqlStatement statement = settings.Prepare("INSERT INTO `tbl_securityevent` (`evtype`, `tstamp`, `critical`, "
                                                  "`techinfo`, `bootid`) VALUES(?1, ?2, ?3, ?4, ?5);");
        // The test of known comes first, so an unset event's number never indexes the flags. Empty
        // technical information is stored as NULL, which LoadSecurityLog gives back as an empty
        // string.
        const bool bound = statement.BindText(1, name, true) && statement.BindText(2, stamp, true)
                           && statement.BindInt(3, known && kCritical[number] ? 1 : 0)
                           && (techInfo.isEmpty() ? statement.BindNull(4) : statement.BindText(4, techInfo))
                           && statement.BindText(5, bootId);
        if (!bound)
            return;
        const int rc = statement.Step();
        if (rc == SQLITE_DONE)
            return;
        qCritical("[Ocpp2Persistency] Failed to execute statement to store security event %s. %s", name.constData(),
                  StepError(settings, rc).constData());
        // The log shares its file with the settings: a full file would also lose the
        // sequence number and the boot reason. The oldest events give way, once.
        if (rc != SQLITE_FULL || attempt > 0)
            return;
        // Finalizes the failed insert before the delete runs on the same connection; the next pass
        // prepares a new one.
        statement = SqlStatement();
        removeOldestSecurityEvents();
    }
}

// Takes no lock itself: StoreSecurityEvent calls it with m_lock held.
void COcpp2Persistency::removeOldestSecurityEvents()
{
    SqlDB& settings = db(DatabaseFile::Settings);
    // Adding 9 rounds the tenth up, so a log with any rows loses at least one: 25 rows give 34 /
    // 10 = 3, a single row gives 1, an empty log 0. The lowest keys go first.
    SqlStatement statement = settings.Prepare(
        "DELETE FROM `tbl_securityevent` WHERE `key` IN (SELECT `key` FROM `tbl_securityevent` ORDER BY `key` ASC "
        "LIMIT (SELECT (COUNT(*) + 9) / 10 FROM `tbl_securityevent`));");
    const int rc = statement.Step();
    if (rc != SQLITE_DONE) {
        qCritical("[Ocpp2Persistency] Failed to remove the oldest security events. %s",
                  StepError(settings, rc).constData());
        return;
    }
    // Changes() reports the latest completed write on the connection, so it must be read before
    // another one runs.
    qWarning("[Ocpp2Persistency] Settings database is full: removed the %d oldest security events",
             settings.Changes());
}

// Writes the events between two optional, inclusive bounds as a JSON array, newest first. An
// invalid time leaves that side open. On failure, out keeps its former content; with no matching
// rows it becomes an empty array.
void COcpp2Persistency::LoadSecurityLog(QByteArray& out, const ocpp::type::DateTime& from,
                                        const ocpp::type::DateTime& to)
{
    const QByteArray fromText = StoreTime(from);
    const QByteArray toText = StoreTime(to);
    QByteArray sql = kSelectColumns;
    // Parameters are numbered by the bounds present: with both, from is ?1 and to is ?2; with only
    // to, that one is ?1. The index below follows the same rule.
    if (from.isValid() && to.isValid())
        sql += "WHERE `tstamp` >= ?1 AND `tstamp` <= ?2 ";
    else if (from.isValid())
        sql += "WHERE `tstamp` >= ?1 ";
    else if (to.isValid())
        sql += "WHERE `tstamp` <= ?1 ";
    // Comparing and sorting as text works because StoreTime writes all stamps in one UTC form.
    // With the descending order, the limit cuts off the oldest events.
    sql += "ORDER BY `tstamp` DESC LIMIT 10000;";

    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    // The length includes the terminating zero that QByteArray keeps after its data, which lets
    // SQLite use the text without copying it.
    SqlStatement statement = settings.Prepare(sql.constData(), sql.size() + 1);
    if (!statement.IsValid())
        return;
    int index = 1;
    if (from.isValid() && !statement.BindText(index++, fromText, true))
        return;
    if (to.isValid() && !statement.BindText(index, toText, true))
        return;
    try {
        nlohmann::json events = nlohmann::json::array();
        int rc = SQLITE_ROW;
        while ((rc = statement.Step()) == SQLITE_ROW) {
            events.push_back({{"timestamp", statement.ColumnText(1).toStdString()},
                              {"event", statement.ColumnText(0).toStdString()},
                              {"critical", statement.ColumnInt(2) != 0},
                              {"bootid", statement.ColumnText(4).toStdString()},
                              {"techinfo", statement.ColumnText(3).toStdString()}});
        }
        // A read that breaks off is discarded whole, so a partial log is not passed on as
        // complete.
        if (rc != SQLITE_DONE) {
            qCritical("[Ocpp2Persistency] Failed to execute statement to read security log items. %s",
                      StepError(settings, rc).constData());
            return;
        }
        out = QByteArray::fromStdString(events.dump());
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to write the security log as JSON: %s. In %s", e.what(),
                  "virtual void COcpp2Persistency::LoadSecurityLog(QByteArray&, const ocpp::type::DateTime&, const "
                  "ocpp::type::DateTime&)");
    }
}
