#pragma once
// The monitor table of a real settings file, written with the store's statements: custom
// monitors as rows, cleared predefined monitors as marker rows. Reading it back gives the
// rows for the charge point's start-up sequence.

#include "MonitorTable.h"
#include "SqliteModelStore.h"

#include <nlohmann/json.hpp>

namespace dmtest {

class SqliteMonitorTable : public SqliteModelStore
{
public:
    void ClearMonitors() override { sqlite3_exec(Db(), "DELETE FROM `tbl_monitor`;", nullptr, nullptr, nullptr); }
    void RemoveMonitor(int id, bool predefined) override
    {
        Run(predefined ? "REPLACE INTO `tbl_monitor` (`id`, `removed`) VALUES(?1, 1);"
                       : "DELETE FROM `tbl_monitor` WHERE `id` = ?1",
            {QByteArray::number(id)});
    }
    void StoreCustomMonitor(const MonitoringRecord& record) override
    {
        const QByteArray json = QByteArray::fromStdString(nlohmann::json(record.monitor).dump());
        Run("REPLACE INTO `tbl_monitor` (`id`, `component`, `variable`, `eventorigin`, `vmrecord`, `removed`, `extra`) "
            "VALUES(?1, ?2, ?3, ?4, ?5, 0, NULL);",
            {QByteArray::number(record.monitor.id), record.variable->GetComponent()->GetUniqueName().toUtf8(),
             record.variable->GetUniqueKey().toUtf8(), json, record.eventNotificationType.toString().toUtf8()});
    }

    // The stored rows as the start-up reads them.
    MonitorTable Load() const
    {
        MonitorTable table;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db(), "SELECT `id`, `component`, `variable`, `eventorigin`, `vmrecord`, `removed` FROM "
                                 "`tbl_monitor` ORDER BY `id`;",
                           -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
            MonitorTable::Row row;
            const int id = sqlite3_column_int(st, 0);
            row.removed = sqlite3_column_int(st, 5) != 0;
            if (!row.removed) {
                row.component = text(st, 1);
                row.variable = text(st, 2);
                const nlohmann::json json = nlohmann::json::parse(text(st, 3).toStdString(), nullptr, false);
                try {
                    row.monitor = json.get<type::VariableMonitoring>();
                } catch (const std::exception&) {
                    continue;
                }
                row.origin.fromString(text(st, 4));
            }
            table.rows[id] = row;
        }
        sqlite3_finalize(st);
        return table;
    }

private:
    static QString text(sqlite3_stmt* st, int column)
    {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, column));
        return t ? QString::fromUtf8(t) : QString();
    }
    void Run(const char* sql, const QList<QByteArray>& values)
    {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(Db(), sql, -1, &st, nullptr);
        for (int i = 0; i < values.size(); ++i)
            sqlite3_bind_text(st, i + 1, values[i].constData(), values[i].size(), SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_finalize(st);
    }
};

} // namespace dmtest
