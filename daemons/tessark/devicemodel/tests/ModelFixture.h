#pragma once
// Small test components with a recording observer and a provider that records every stored
// variable as (key, text), as the model-variable table would.

#include "devicemodel/Component.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <utility>

namespace dmtest {

using namespace ocpp2;
using namespace ocpp2::cmodel;

struct RecordingObserver : IMonitorsObserver
{
    void OnVariableChanged(IComponent& component, IVariable& variable) override
    {
        changes.append(component.GetName() + QLatin1Char('-') + variable.GetName() + variable.GetInstance());
        if (onChange)
            onChange(component, variable);
    }
    void OnMonitorEvent(IComponent&, IVariable& variable, MonitoringRecord&, type::EventNotificationEnum) override
    {
        monitorEvents.append(variable.GetName());
    }

    QStringList changes;
    QStringList monitorEvents;
    std::function<void(IComponent&, IVariable&)> onChange;
};

struct RecordingProvider : IModelPersistencyProvider
{
    void StoreVariable(const IVariable& variable) override
    {
        QString text;
        variable.GetValueString(text);
        stored.append({variable.GetKey(), text});
        table[variable.GetKey()] = text;
    }
    void ClearModelVariables() override { table.clear(); }
    void ClearMonitors() override {}
    void RemoveMonitor(int, bool) override {}
    void StoreCustomMonitor(const MonitoringRecord&) override {}
    void ClearPersistentVariables() override {}

    // Reads a row back as the store does at start: force true.
    bool Restore(IVariable& variable) const
    {
        const auto it = table.find(variable.GetKey());
        return it != table.end() && variable.SetValueFromString(*it, true);
    }

    QVector<QPair<QString, QString>> stored;
    QMap<QString, QString> table;
};

// A component whose variables the test adds; it checks monitors through a counter.
class TestComponent : public IComponent
{
public:
    TestComponent(const QString& name, const QString& instance, IMonitorsObserver* observer,
                  IModelPersistencyProvider* provider, int evseId = 0, int connectorId = 0)
        : IComponent(name, instance, observer, provider), m_evseId(evseId), m_connectorId(connectorId)
    {
    }

    void Add(IVariable* variable) { m_variables.append(variable); }
    // A monitor on the variable, so that monitor checks become visible to the observer.
    void Watch(IVariable* variable)
    {
        MonitoringRecord record;
        record.variable = variable;
        GetMonitors().append(record);
    }

    QVector<IVariable*> GetVariables() override { return m_variables; }
    QVector<const IVariable*> GetVariables() const override
    {
        QVector<const IVariable*> list;
        for (IVariable* v : m_variables)
            list.append(v);
        return list;
    }
    bool IsEnabled() const override { return enabled; }
    bool IsAvailable() const override { return available; }
    bool HasProblem() const override { return problem; }
    int GetEvseId() const override { return m_evseId; }
    int GetConnectorId() const override { return m_connectorId; }

    bool enabled = true;
    bool available = true;
    bool problem = false;

private:
    QVector<IVariable*> m_variables;
    int m_evseId;
    int m_connectorId;
};

inline type::VariableCharacteristics Chars(type::DataEnum dataType, bool supportsMonitoring = true,
                                           QStringList values = QStringList())
{
    return MakeCharacteristics(dataType, supportsMonitoring, type::Unit(ocpp2_enum_decl::Unit::None), values);
}

} // namespace dmtest
