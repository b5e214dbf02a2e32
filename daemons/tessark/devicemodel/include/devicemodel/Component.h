#pragma once
// The component base of the device model: identity, variable lookup, criteria and request
// matching, and the road from a changed variable to the observer, the monitors and the store.

#include "devicemodel/Variable.h"
#include "messages/DeviceModel.h"
#include "messages/Enums.h"
#include "messages/Monitoring.h"
#include "sendal/DateTime.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>
#include <vector>

namespace ocpp2 {
namespace cmodel {

class IComponent;

// One monitor installed on a variable of a component.
struct MonitoringRecord
{
    std::optional<ocpp::type::DateTime> lastTrigger;
    int clockAlignedSlot = 86401; // none
    IVariable* variable = nullptr;
    type::VariableMonitoring monitor;
    type::EventNotificationEnum eventNotificationType;
    bool alerting = false;

    // Periodic: whole seconds since the last trigger reach the interval; clock-aligned: the
    // slot index of now differs from the stored one. A due monitor records the firing.
    bool IsDue(const ocpp::type::DateTime& now);
    // Periodic types only: the timing starts again at the time (now when none is given).
    void Restart(const std::optional<ocpp::type::DateTime>& at = std::nullopt);
    void Replace(const type::VariableMonitoring& data, bool alert, type::EventNotificationEnum notificationType,
                 const ocpp::type::DateTime& now);
    // Empty records when there is no variable.
    type::Component GetComponentType() const;
    type::Variable GetVariableType() const;
};

// The monitor against the variable's characteristics; fills the result when refused.
bool ValidateMonitor(const type::VariableCharacteristics& characteristics, const type::VariableMonitoring& monitor,
                     type::SetMonitoringResult& result);
void SetStatus(type::SetMonitoringResult& result, ocpp2_enum_decl::SetMonitoringStatusEnum status,
               const char* reasonCode, const char* additionalInfo);

// Told synchronously of every change of a variable and of every monitor event.
class IMonitorsObserver
{
public:
    virtual void OnVariableChanged(IComponent& component, IVariable& variable) = 0;
    virtual void OnMonitorEvent(IComponent& component, IVariable& variable, MonitoringRecord& monitor,
                                type::EventNotificationEnum eventNotificationType) = 0;

protected:
    ~IMonitorsObserver() = default;
};

// Where persistent variables and monitors are stored; failures are the store's to log.
class IModelPersistencyProvider
{
public:
    virtual void StoreVariable(const IVariable& variable) = 0;
    virtual void ClearModelVariables() = 0;
    virtual void ClearMonitors() = 0;
    virtual void RemoveMonitor(int id, bool predefined) = 0;
    virtual void StoreCustomMonitor(const MonitoringRecord& record) = 0;
    virtual void ClearPersistentVariables() = 0;

protected:
    ~IModelPersistencyProvider() = default;
};

// Components are owned by value by the device model and never deleted through this
// interface, hence no virtual destructor.
class IComponent
{
public:
    IComponent(const QString& name, const QString& instance, IMonitorsObserver* observer,
               IModelPersistencyProvider* persistency)
        : m_observer(observer), m_persistency(persistency), m_name(name), m_instance(instance)
    {
    }
    IComponent(const IComponent&) = delete;
    IComponent& operator=(const IComponent&) = delete;

    virtual const QString& GetName() const { return m_name; }
    virtual QVector<IVariable*> GetVariables() = 0;
    virtual QVector<const IVariable*> GetVariables() const = 0;
    virtual QVector<MonitoringRecord>& GetMonitors() { return m_monitors; }
    virtual const QVector<MonitoringRecord>& GetMonitors() const { return m_monitors; }
    virtual bool IsAvailableAndEnabled() const { return IsAvailable() && IsEnabled(); }
    // name + "_" + instance; the "_" is always there.
    virtual QString GetUniqueName() const { return m_name + QLatin1Char('_') + m_instance; }
    virtual bool IsActive() const;
    virtual bool IsEnabled() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual bool HasProblem() const = 0;
    virtual bool MatchesCriterion(type::ComponentCriterionEnum criterion) const;
    // Alternatives: the first criterion that holds answers true; an empty list is false.
    virtual bool MatchesCriteria(const std::vector<type::ComponentCriterionEnum>& criteria) const;
    virtual bool MatchesComponent(const type::Component& component) const;
    virtual void Hook(int) {}
    virtual const QString& GetInstance() const { return m_instance; }
    virtual type::Component ToComponentType() const;
    virtual int GetEvseId() const { return 0; }
    virtual int GetConnectorId() const { return 0; }
    // Name and instance ignoring case.
    virtual IVariable* FindVariable(const type::Variable& variable);
    virtual const IVariable* FindVariable(const type::Variable& variable) const;
    // Unique key compared exactly.
    virtual const IVariable* FindVariableByKey(const QString& uniqueKey) const;
    virtual bool CollectMonitoringData(std::vector<type::MonitoringData>& data,
                                       const std::vector<type::MonitoringCriterionEnum>& criteria);
    virtual bool AddMonitor(IVariable& variable, const type::VariableMonitoring& monitor,
                            type::EventNotificationEnum eventNotificationType, const ocpp::type::DateTime& now,
                            type::SetMonitoringResult& result);

    // Appends the variables matching name and instance (case ignored; empty matches any).
    void SelectVariables(const QString& name, const QString& instance, QVector<IVariable*>& selected);
    void CheckMonitors(IVariable& variable);
    void PersistVariable(const IVariable& variable);

    IMonitorsObserver* MonitorsObserver() const { return m_observer; }
    IModelPersistencyProvider* PersistencyProvider() const { return m_persistency; }

protected:
    ~IComponent() = default;

private:
    IMonitorsObserver* m_observer;
    IModelPersistencyProvider* m_persistency;
    QVector<MonitoringRecord> m_monitors;
    QString m_name;
    QString m_instance;
};

// The measurand texts in enumeration order, for the measurand option lists.
QStringList MeasurandNames();

} // namespace cmodel
} // namespace ocpp2
