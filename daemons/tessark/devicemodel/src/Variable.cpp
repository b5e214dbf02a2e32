#include "devicemodel/Variable.h"

#include "devicemodel/Component.h"

#include <QMessageLogger>

namespace ocpp2 {
namespace cmodel {

type::VariableCharacteristics MakeCharacteristics(type::DataEnum dataType, bool supportsMonitoring, type::Unit unit,
                                                  const QStringList& valuesList)
{
    type::VariableCharacteristics c;
    c.dataType = dataType;
    c.supportsMonitoring = supportsMonitoring;
    c.unit = unit.toString();
    c.valuesList = valuesList.join(QLatin1Char(','));
    return c;
}

void IVariable::NotifyValueChanged(int evseId, int connectorId)
{
    if (IMonitorsObserver* observer = m_owner->MonitorsObserver())
        observer->OnVariableChanged(*m_owner, *this);
    if (!m_characteristics.supportsMonitoring)
        return;
    if (evseId > 0 && m_owner->GetEvseId() != evseId)
        return;
    if (connectorId > 0 && m_owner->GetConnectorId() != connectorId)
        return;
    m_owner->CheckMonitors(*this);
}

void IVariable::NotifyOwnChange()
{
    NotifyValueChanged(m_owner->GetEvseId(), m_owner->GetConnectorId());
}

QString IVariable::GetKey() const
{
    return m_owner->GetName() + QLatin1Char('-') + GetName() + GetInstance();
}

QString IVariable::GetUniqueKey() const
{
    return m_owner->GetUniqueName() + QLatin1Char('-') + GetName() + GetInstance();
}

type::Variable IVariable::ToVariableType() const
{
    type::Variable v;
    v.name = GetName();
    v.instance = GetInstance();
    return v;
}

void IVariable::Persist()
{
    if (!IsPersistent())
        return;
    m_owner->PersistVariable(*this);
}

bool IVariable::WithinBounds(double value) const
{
    const auto lower = LowerBound();
    const auto upper = UpperBound();
    return !(lower && value < *lower) && !(upper && value > *upper);
}

void TVirtualVariable<ocpp::type::DateTime>::GetValueString(QString& text) const
{
    if (!m_getter)
        return;
    ValueToString(m_getter(), text);
}

ocpp::type::DateTime TVirtualVariable<ocpp::type::DateTime>::GetValue() const
{
    if (m_getter)
        return m_getter();
    QMessageLogger(nullptr, 0, nullptr)
        .critical("[OCPP-Model] ERROR illegal invocation. Missing getter of virtual variable %s%s",
                  m_name.toLatin1().constData(), m_instance.toLatin1().constData());
    return ocpp::type::DateTime(QDateTime());
}

} // namespace cmodel
} // namespace ocpp2
