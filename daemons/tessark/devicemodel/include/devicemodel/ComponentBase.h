#pragma once
// What the station's components share: a fixed list of their member variables and the
// builder of the characteristics their tables declare.

#include "core/DeviceModelDataSource.h"
#include "devicemodel/Component.h"
#include "devicemodel/VariableTypes.h"

#include <initializer_list>
#include <optional>

namespace devicemodel {

using ocpp2::cmodel::IComponent;
using ocpp2::cmodel::IModelPersistencyProvider;
using ocpp2::cmodel::IMonitorsObserver;
using ocpp2::cmodel::IVariable;
using DataType = ocpp2_enum_decl::DataEnum;
using UnitName = ocpp2_enum_decl::Unit;

// dataType, monitorability, unit, values list and the two limits of one variable.
ocpp2::type::VariableCharacteristics Chars(DataType dataType, bool monitorable, UnitName unit = UnitName::None,
                                           const QStringList& values = QStringList(),
                                           std::optional<double> minLimit = std::nullopt,
                                           std::optional<double> maxLimit = std::nullopt);

// The read-only view of a variable list.
QVector<const IVariable*> AsConst(const QVector<IVariable*>& list);

// A component whose GetVariables is one list fixed by its constructor, and whose state is
// either constant (enabled, available, no problem) or the value of a boolean variable.
class CComponentBase : public IComponent
{
public:
    CComponentBase(const QString& name, const QString& instance, IMonitorsObserver* observer,
                   IModelPersistencyProvider* persistency, IModelDataSource* source = nullptr)
        : IComponent(name, instance, observer, persistency), m_source(source)
    {
    }

    QVector<IVariable*> GetVariables() override { return m_list; }
    QVector<const IVariable*> GetVariables() const override { return AsConst(m_list); }
    bool IsEnabled() const override { return Flag(m_enabled, true); }
    bool IsAvailable() const override { return Flag(m_available, true); }
    bool HasProblem() const override { return Flag(m_problem, false); }

protected:
    ~CComponentBase() = default;
    void SetList(std::initializer_list<IVariable*> list) { m_list = list; }
    void SetList(const QVector<IVariable*>& list) { m_list = list; }
    // The boolean variables that answer the state; null keeps the constant answer.
    void AnsweredBy(const IVariable* enabled, const IVariable* available, const IVariable* problem = nullptr)
    {
        m_enabled = enabled;
        m_available = available;
        m_problem = problem;
    }
    IModelDataSource* Source() const { return m_source; }

private:
    static bool Flag(const IVariable* variable, bool constant)
    {
        int value = 0;
        return variable ? variable->ToInt(value) && value != 0 : constant;
    }

    // Held for the components that read live values; most do not.
    IModelDataSource* m_source;
    QVector<IVariable*> m_list;
    const IVariable* m_enabled = nullptr;
    const IVariable* m_available = nullptr;
    const IVariable* m_problem = nullptr;
};

} // namespace devicemodel
