#pragma once
// A persistency provider on the model-variable table of a real settings file: the store
// creates the file, this writes and reads tbl_modelvar rows with the store's statements.

#include "devicemodel/Component.h"

#include "core/COcpp2Persistency.h"
#include "core/DatabaseFiles.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QString>

namespace dmtest {

class SqliteModelStore : public ocpp2::cmodel::IModelPersistencyProvider
{
public:
    // Creates the store's files in the directory; false when that fails.
    bool Open(const QString& directory)
    {
        if (!m_store.Init(directory.toUtf8().constData()))
            return false;
        const QByteArray path = m_store.FilePath(ocpp2::DatabaseFile::Settings).toUtf8();
        if (sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            return false;
        return sqlite3_prepare_v2(m_db, kReplace, -1, &m_replace, nullptr) == SQLITE_OK &&
               sqlite3_prepare_v2(m_db, kSelect, -1, &m_select, nullptr) == SQLITE_OK;
    }
    ~SqliteModelStore()
    {
        sqlite3_finalize(m_replace);
        sqlite3_finalize(m_select);
        sqlite3_close(m_db);
    }

    void StoreVariable(const ocpp2::cmodel::IVariable& variable) override
    {
        QString text;
        variable.GetValueString(text);
        Replace(variable.GetKey().toUtf8(), text.toUtf8());
    }
    // The bare statement: one row replaced.
    bool Replace(const QByteArray& key, const QByteArray& value)
    {
        sqlite3_bind_text(m_replace, 1, key.constData(), key.size(), SQLITE_TRANSIENT);
        sqlite3_bind_text(m_replace, 2, value.constData(), value.size(), SQLITE_TRANSIENT);
        const bool done = sqlite3_step(m_replace) == SQLITE_DONE;
        sqlite3_reset(m_replace);
        return done;
    }
    // As the store reads a row back at start: the text with force true.
    bool Restore(ocpp2::cmodel::IVariable& variable)
    {
        const QByteArray key = variable.GetKey().toUtf8();
        sqlite3_bind_text(m_select, 1, key.constData(), key.size(), SQLITE_TRANSIENT);
        bool ok = false;
        if (sqlite3_step(m_select) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_select, 0));
            ok = variable.SetValueFromString(QString::fromUtf8(text, sqlite3_column_bytes(m_select, 0)), true);
        }
        sqlite3_reset(m_select);
        return ok;
    }

    void ClearModelVariables() override {}
    void ClearMonitors() override {}
    void RemoveMonitor(int, bool) override {}
    void StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord&) override {}
    void ClearPersistentVariables() override {}

protected:
    sqlite3* Db() const { return m_db; }
    COcpp2Persistency& Store() { return m_store; }

private:
    static constexpr const char* kReplace =
        "REPLACE INTO `tbl_modelvar` (`key`, `varvalue`, `meta`) VALUES(?1, ?2, NULL);";
    static constexpr const char* kSelect = "SELECT `varvalue` FROM `tbl_modelvar` WHERE `key`=?1;";

    COcpp2Persistency m_store;
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_replace = nullptr;
    sqlite3_stmt* m_select = nullptr;
};

} // namespace dmtest
