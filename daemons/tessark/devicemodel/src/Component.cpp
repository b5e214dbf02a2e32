/*
 * Implements the matching, lookup and notification logic that components share. Lookups walk
 * GetVariables(), so a variable left out of that list cannot be found or selected. Names and
 * instances are compared without regard to case. Monitor events and stored values leave through an
 * observer and a persistency provider, each of which may be absent.
 */
#include "devicemodel/Component.h"

namespace ocpp2 {
namespace cmodel {

namespace {

// Names of other lengths never match: most candidates are ruled out without folding case.
bool sameText(const QString& a, const QString& b)
{
    return a.size() == b.size() && a.compare(b, Qt::CaseInsensitive) == 0;
}

// The return type follows the list, so one body serves the const and the non-const lookup. The
// first match wins, and an empty wanted instance matches only variables with an empty instance.
template <typename List>
auto findIn(const List& variables, const type::Variable& wanted) -> typename List::value_type
{
    for (auto* variable : variables) {
        if (sameText(variable->GetName(), wanted.name) && sameText(variable->GetInstance(), wanted.instance))
            return variable;
    }
    return nullptr;
}

} // namespace

// Uses the variable Active without instance if the component lists one, and falls back to
// IsAvailable() if not. The texts true, 1 and active count as yes, and any other text as no.
bool IComponent::IsActive() const
{
    type::Variable active;
    active.name = QStringLiteral("Active");
    const IVariable* variable = FindVariable(active);
    if (!variable)
        return IsAvailable();
    QString text;
    variable->GetValueString(text);
    return sameText(text, QStringLiteral("true")) || sameText(text, QStringLiteral("1")) ||
           sameText(text, QStringLiteral("active"));
}

bool IComponent::MatchesCriterion(type::ComponentCriterionEnum criterion) const
{
    using C = ocpp2_enum_decl::ComponentCriterionEnum;
    // An unset criterion matches nothing, and its value must not be read.
    if (!criterion.isSet())
        return false;
    switch (criterion.value()) {
    case C::Active:
        return IsActive();
    case C::Available:
        return IsAvailable();
    case C::Enabled:
        return IsEnabled();
    case C::Problem:
        return HasProblem();
    }
    return false;
}

// One matching criterion is enough. An empty list gives false, so a caller that means "no filter"
// must not ask.
bool IComponent::MatchesCriteria(const std::vector<type::ComponentCriterionEnum>& criteria) const
{
    for (const auto& criterion : criteria) {
        if (MatchesCriterion(criterion))
            return true;
    }
    return false;
}

// A missing instance must be empty here too; it is no wildcard. EVSE and connector numbers of 0 or
// less match any: EVSE 2 with connector 0 accepts every connector of EVSE 2.
bool IComponent::MatchesComponent(const type::Component& component) const
{
    if (!sameText(GetName(), component.name) || !sameText(GetInstance(), component.instance))
        return false;
    if (!component.evse)
        return true;
    if (component.evse->id > 0 && component.evse->id != GetEvseId())
        return false;
    if (!component.evse->connectorId)
        return true;
    const int connectorId = *component.evse->connectorId;
    return connectorId <= 0 || connectorId == GetConnectorId();
}

type::Component IComponent::ToComponentType() const
{
    type::Component c;
    c.name = GetName();
    c.instance = GetInstance();
    const int evseId = GetEvseId();
    const int connectorId = GetConnectorId();
    // With both numbers 0 the EVSE part is left out altogether; EVSE 2 with connector 0 gives id 2
    // and no connector.
    if (evseId != 0 || connectorId != 0) {
        type::EVSE evse;
        evse.id = evseId != 0 ? evseId : connectorId;
        if (connectorId != 0)
            evse.connectorId = connectorId;
        c.evse = evse;
    }
    return c;
}

IVariable* IComponent::FindVariable(const type::Variable& variable)
{
    return findIn(GetVariables(), variable);
}

const IVariable* IComponent::FindVariable(const type::Variable& variable) const
{
    return findIn(GetVariables(), variable);
}

// Unlike names, keys are compared exactly, case included.
const IVariable* IComponent::FindVariableByKey(const QString& uniqueKey) const
{
    for (const IVariable* variable : GetVariables()) {
        if (variable->GetUniqueKey() == uniqueKey)
            return variable;
    }
    return nullptr;
}

// An empty name or instance selects all. Matches are appended, so earlier contents of the list
// stay.
void IComponent::SelectVariables(const QString& name, const QString& instance, QVector<IVariable*>& selected)
{
    for (IVariable* variable : GetVariables()) {
        if ((name.isEmpty() || sameText(variable->GetName(), name)) &&
            (instance.isEmpty() || sameText(variable->GetInstance(), instance)))
            selected.append(variable);
    }
}

void IComponent::CheckMonitors(IVariable& variable)
{
    if (!m_observer)
        return;
    using M = ocpp2_enum_decl::MonitorEnum;
    // Every threshold and delta monitor of the variable, not only its first one. By index:
    // the observer may add or remove monitors while it handles an event.
    for (int i = 0; i < m_monitors.size(); ++i) {
        const int type = m_monitors[i].monitor.type.number();
        // Compares addresses, so the caller must pass the component's own variable and not a copy.
        if (m_monitors[i].variable != &variable || type == int(M::Periodic) || type == int(M::PeriodicClockAligned))
            continue;
        m_observer->OnMonitorEvent(*this, variable, m_monitors[i], m_monitors[i].eventNotificationType);
    }
}

// Does nothing for a variable that is not persistent or when there is no provider.
void IComponent::PersistVariable(const IVariable& variable)
{
    if (variable.IsPersistent() && m_persistency)
        m_persistency->StoreVariable(variable);
}

QStringList MeasurandNames()
{
    QStringList names;
    for (int i = 0; i < type::MeasurandEnum::count(); ++i)
        names.append(type::MeasurandEnum::text(i));
    return names;
}

} // namespace cmodel
} // namespace ocpp2
