// The device model's persistent variable values (tbl_modelvar of the settings file and of the
// persistent-variable file) and the custom monitors with the markers of cleared predefined
// monitors (tbl_monitor of the settings file).

#include "core/COcpp2Persistency.h"

#include "core/PersistencyFormat.h"
#include "core/StoredMonitor.h"

#include "devicemodel/Component.h"

#include <QMutexLocker>

#include <sqlite3.h>

using ocpp2::DatabaseFile;
using ocpp2::StepError;
namespace cmodel = ocpp2::cmodel;

namespace {

const char* monitorStatusName(const ocpp2::type::SetMonitoringStatusEnum& status)
{
    static const char* const names[] = {"Accepted",  "UnknownComponent", "UnknownVariable", "UnsupportedMonitorType",
                                        "Rejected", "Duplicate"};
    const int n = status.number();
    return n >= 0 && n < int(sizeof names / sizeof *names) ? names[n] : "";
}

} // namespace

bool COcpp2Persistency::readVariable(DatabaseFile file, cmodel::IVariable& variable)
{
    const QString key = variable.GetKey();
    QMutexLocker locker(&m_lock);
    SqlStatement statement = db(file).Prepare("SELECT `varvalue` FROM `tbl_modelvar` WHERE `key`=?1;");
    if (!statement.BindText(1, key))
        return false;
    const int rc = statement.Step();
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW) {
        qCritical("[Ocpp2Persistency] Failed to execute statement to read model variable %s. %s", qPrintable(key),
                  StepError(db(file), rc).constData());
        return false;
    }
    bool isNull = false;
    const QString value = statement.ColumnText(0, &isNull);
    if (isNull)
        return false;
    if (!variable.SetValueFromString(value, true)) {
        qWarning("[Ocpp2Persistency] Variable %s is malformed in persistency", qPrintable(key));
        return false;
    }
    return true;
}

bool COcpp2Persistency::storeVariable(DatabaseFile file, const cmodel::IVariable& variable)
{
    const QString key = variable.GetKey();
    QString value;
    variable.GetValueString(value);
    QMutexLocker locker(&m_lock);
    SqlStatement statement =
        db(file).Prepare("REPLACE INTO `tbl_modelvar` (`key`, `varvalue`, `meta`) VALUES(?1, ?2, NULL);");
    if (!statement.BindText(1, key) || !statement.BindText(2, value))
        return false;
    const int rc = statement.Step();
    if (rc == SQLITE_DONE)
        return true;
    qCritical("[Ocpp2Persistency] Failed to execute statement to store model variable %s. %s", qPrintable(key),
              StepError(db(file), rc).constData());
    return false;
}

bool COcpp2Persistency::ReadModelVariable(cmodel::IVariable& variable)
{
    return readVariable(DatabaseFile::Settings, variable);
}

bool COcpp2Persistency::StoreModelVariable(const cmodel::IVariable& variable)
{
    return storeVariable(DatabaseFile::Settings, variable);
}

bool COcpp2Persistency::ReadPersistentVariable(cmodel::IVariable& variable)
{
    return readVariable(DatabaseFile::PersistentVariables, variable);
}

bool COcpp2Persistency::StorePersistentVariable(const cmodel::IVariable& variable)
{
    return storeVariable(DatabaseFile::PersistentVariables, variable);
}

void COcpp2Persistency::clearTable(DatabaseFile file, const char* sql, const char* what)
{
    QMutexLocker locker(&m_lock);
    if (!db(file).Exec(sql))
        qCritical("[Ocpp2Persistency] Failed to execute statement to clear %s. Error. %s", what,
                  db(file).ErrorMessage());
}

void COcpp2Persistency::ClearModelVariables()
{
    clearTable(DatabaseFile::Settings, "DELETE FROM `tbl_modelvar`;", "modelvar");
}

void COcpp2Persistency::ClearPersistentVariables()
{
    clearTable(DatabaseFile::PersistentVariables, "DELETE FROM `tbl_modelvar`;", "modelvar");
}

void COcpp2Persistency::ClearMonitors()
{
    clearTable(DatabaseFile::Settings, "DELETE FROM `tbl_monitor`;", "monitors");
}

void COcpp2Persistency::StoreCustomMonitor(const cmodel::MonitoringRecord& record)
{
    if (!record.variable)
        return;
    std::string json;
    try {
        json = nlohmann::json(record.monitor).dump();
    } catch (const nlohmann::json::exception& e) {
        qCritical("[Ocpp2Persistency] Failed to serialize monitor to JSON: %s. In %s", e.what(),
                  "virtual void COcpp2Persistency::StoreCustomMonitor(const ocpp2::cmodel::MonitoringRecord&)");
        return;
    }
    const cmodel::IComponent* component = record.variable->GetComponent();
    const QString componentName = component ? component->GetUniqueName() : QString();
    const QString variableKey = record.variable->GetUniqueKey();
    const QByteArray typeName = ocpp2::MonitorTypeName(record.eventNotificationType).toUtf8();
    const QByteArray jsonText = QByteArray::fromStdString(json);
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement =
        settings.Prepare("REPLACE INTO `tbl_monitor` (`id`, `component`, `variable`, `eventorigin`, `vmrecord`, "
                         "`removed`, `extra`) VALUES(?1, ?2, ?3, ?4, ?5, 0, NULL);");
    if (!statement.BindInt(1, record.monitor.id) || !statement.BindText(2, componentName)
        || !statement.BindText(3, variableKey) || !statement.BindText(4, jsonText, true)
        || !statement.BindText(5, typeName, true))
        return;
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to store monitor with id %d. %s", record.monitor.id,
                  StepError(settings, rc).constData());
}

void COcpp2Persistency::RemoveMonitor(int id, bool predefined)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = predefined
                                 ? settings.Prepare("REPLACE INTO `tbl_monitor` (`id`, `removed`) VALUES(?1, 1);")
                                 : settings.Prepare("DELETE FROM `tbl_monitor` WHERE `id` = ?1");
    if (!statement.BindInt(1, id))
        return;
    const int rc = statement.Step();
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to add or replace %s monitor with id %d. %s",
                  predefined ? "predefined" : "custom", id, StepError(settings, rc).constData());
}

void COcpp2Persistency::LoadClearedPredefinedMonitors(QList<int>& ids)
{
    ids.clear();
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare("SELECT `id` FROM `tbl_monitor` WHERE `removed`=1;");
    if (!statement.IsValid())
        return;
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        bool isNull = false;
        const int id = statement.ColumnInt(0, &isNull);
        if (!isNull)
            ids.append(id);
    }
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to read cleared predefined monitors. %s",
                  StepError(settings, rc).constData());
}

void COcpp2Persistency::LoadCustomMonitors(const ocpp::type::DateTime& now,
                                           const std::vector<cmodel::IComponent*>& components)
{
    QMutexLocker locker(&m_lock);
    SqlDB& settings = db(DatabaseFile::Settings);
    SqlStatement statement = settings.Prepare(
        "SELECT `id`, `component`, `variable`, `eventorigin`, `vmrecord` FROM `tbl_monitor` WHERE `removed`=0;");
    if (!statement.IsValid())
        return;
    int rc;
    while ((rc = statement.Step()) == SQLITE_ROW) {
        bool idNull = false, componentNull = false, variableNull = false, jsonNull = false, typeNull = false;
        const int id = statement.ColumnInt(0, &idNull);
        const QString componentName = statement.ColumnText(1, &componentNull);
        const QString variableKey = statement.ColumnText(2, &variableNull);
        const QString json = statement.ColumnText(3, &jsonNull);
        const QString typeName = statement.ColumnText(4, &typeNull);
        ocpp2::type::EventNotificationEnum type;
        if (idNull || componentName.isEmpty() || variableKey.isEmpty() || typeNull
            || !ocpp2::MonitorTypeFromName(typeName, type) || json.isEmpty())
            continue;
        cmodel::IComponent* component = nullptr;
        for (cmodel::IComponent* candidate : components) {
            if (candidate && candidate->GetUniqueName() == componentName) {
                component = candidate;
                break;
            }
        }
        if (!component)
            continue;
        auto* variable = const_cast<cmodel::IVariable*>(component->FindVariableByKey(variableKey));
        if (!variable)
            continue;
        ocpp2::type::VariableMonitoring monitor;
        std::string error;
        if (!ocpp2::ReadStoredMonitor(json.toUtf8(), monitor, error)) {
            qWarning("[Ocpp2Persistency] Failed to deserialize descriptor of monitor with id %d: %s", id,
                     error.c_str());
            continue;
        }
        if (monitor.id != id) {
            qWarning("[Ocpp2Persistency] A custom monitor with id %d on variable %s was stored in the persistency "
                     "under the id %d. This is a BUG!",
                     monitor.id, qPrintable(variableKey), id);
            monitor.id = id;
        }
        ocpp2::type::SetMonitoringResult result;
        if (!component->AddMonitor(*variable, monitor, type, now, result))
            qWarning("[Ocpp2Persistency] Failed to apply persistently stored custom monitor with id %d on variable "
                     "%s, status %s",
                     id, qPrintable(variableKey), monitorStatusName(result.status));
    }
    if (rc != SQLITE_DONE)
        qCritical("[Ocpp2Persistency] Failed to execute statement to read custom monitors. %s",
                  StepError(settings, rc).constData());
}
