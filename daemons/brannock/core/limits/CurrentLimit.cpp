/*
 * Holds a current, a source and a setpoint flag per phase, merges the limits of several sources
 * into the one that binds, and renders them for logs. A phase is valid only if its reason isn't
 * None, so a default-built limit is invalid throughout; minimum, raiseTo, invert and toPower skip
 * such phases. The sign of a current is its direction, which is why minimum compares magnitudes.
 * The toString functions and the stream operators share one format.
 */
#include "core/limits/CurrentLimit.h"

#include <cmath>

namespace Utils {
// The bound is absolute and strict. 0.1 + 0.2 equals 0.3 here, but from 1 upwards neighbouring
// doubles are at least this far apart, so there only identical values match. NaN equals nothing,
// not even itself.
bool isEqual(double a, double b)
{
    return std::fabs(a - b) < 2.220446049250313e-16;
}

bool isZero(double x)
{
    return isEqual(x, 0.0);
}

QString ToString(V2G::OCPPFeatureAvailability availability)
{
    switch (availability) {
    case V2G::OCPPFeatureAvailability::NoOCPP: return QStringLiteral("NoOCPP");
    case V2G::OCPPFeatureAvailability::SimpleOCPP: return QStringLiteral("SimpleOCPP");
    case V2G::OCPPFeatureAvailability::ISOSupportOCPP: return QStringLiteral("ISOSupportOCPP");
    }
    qCritical() << "[Utils]" << "ToString" << "Error: Unhandled enum value in V2G::OCPPFeatureAvailability";
    return QString();
}
} // namespace Utils

QString limitReasonName(V2G::LimitReason reason)
{
    using R = V2G::LimitReason;
    // None and values outside the enum fall through to the numbered text: None gives
    // "UnknownReason_0", 42 gives "UnknownReason_42".
    switch (reason) {
    case R::None: break;
    case R::HEMS: return QStringLiteral("HEMS");
    case R::iCAN: return QStringLiteral("iCAN");
    case R::HMI: return QStringLiteral("HMI");
    case R::PEV: return QStringLiteral("PEV");
    case R::temperature: return QStringLiteral("temperature");
    case R::ChargingNotAllowed: return QStringLiteral("ChargingNotAllowed");
    case R::OCPP: return QStringLiteral("OCPP");
    case R::SmartCharging: return QStringLiteral("SmartCharging");
    case R::DSO: return QStringLiteral("DSO");
    case R::Modbus: return QStringLiteral("Modbus");
    }
    return QStringLiteral("UnknownReason_") + QString::number(static_cast<std::int32_t>(reason));
}

QString pvModeName(int mode)
{
    switch (mode) {
    case 0: return QStringLiteral("NoPV");
    case 1: return QStringLiteral("PVOnly");
    case 2: return QStringLiteral("PVPlus");
    default: return QString();
    }
}

namespace V2G {

bool PhaseLimit::operator==(const PhaseLimit& other) const
{
    return phase == other.phase && Utils::isEqual(current, other.current) && reason == other.reason
           && isSetpoint == other.isSetpoint;
}

CurrentLimit::CurrentLimit()
    : CurrentLimit(PhaseLimit(PhaseLimit::Phase::L1, LimitReason::None, false, 0.0),
                   PhaseLimit(PhaseLimit::Phase::L2, LimitReason::None, false, 0.0),
                   PhaseLimit(PhaseLimit::Phase::L3, LimitReason::None, false, 0.0))
{
}

CurrentLimit::CurrentLimit(LimitReason reason, bool isSetpoint, double current)
    : CurrentLimit(PhaseLimit(PhaseLimit::Phase::L1, reason, isSetpoint, current),
                   PhaseLimit(PhaseLimit::Phase::L2, reason, isSetpoint, current),
                   PhaseLimit(PhaseLimit::Phase::L3, reason, isSetpoint, current))
{
}

// Each argument must carry the phase of its position: lookups go by position, while minimum and
// raiseTo go by the phase field of the element.
CurrentLimit::CurrentLimit(const PhaseLimit& l1, const PhaseLimit& l2, const PhaseLimit& l3) : m_phases{l1, l2, l3} {}

// An unknown phase gives slot 0 with known false. The index operator then warns and hands out L1,
// while set refuses to store.
std::size_t CurrentLimit::index(PhaseLimit::Phase phase, bool& known)
{
    const auto i = static_cast<std::int32_t>(phase);
    known = i >= 0 && i <= 2;
    return known ? static_cast<std::size_t>(i) : 0;
}

PhaseLimit& CurrentLimit::operator[](PhaseLimit::Phase phase)
{
    // The cast only takes back the const added in the same expression, so both operators share one
    // lookup.
    return const_cast<PhaseLimit&>(static_cast<const CurrentLimit&>(*this)[phase]);
}

const PhaseLimit& CurrentLimit::operator[](PhaseLimit::Phase phase) const
{
    bool known = false;
    const std::size_t i = index(phase, known);
    if (!known)
        qWarning() << "operator[]" << "default case error" << phase;
    return m_phases[i];
}

void CurrentLimit::set(const PhaseLimit& limit)
{
    bool known = false;
    const std::size_t i = index(limit.phase, known);
    if (!known) {
        qCritical() << "[CurrentLimit]" << "set" << "Error: Unhandled enum value in PhaseLimit::Phase";
        return;
    }
    m_phases[i] = limit;
}

// One valid phase is enough.
bool CurrentLimit::isValid() const
{
    for (const auto& p : m_phases)
        if (p.isValid())
            return true;
    return false;
}

bool CurrentLimit::isDischarge() const
{
    for (const auto& p : m_phases)
        if (p.current < 0)
            return true;
    return false;
}

// Invalid phases don't count, so a wholly invalid limit is zero as well; callers that care must
// ask isValid too.
bool CurrentLimit::isZero() const
{
    for (const auto& p : m_phases)
        if (p.isValid() && !Utils::isZero(p.current))
            return false;
    return true;
}

bool CurrentLimit::isSetpoint() const
{
    for (const auto& p : m_phases)
        if (!p.isSetpoint)
            return false;
    return true;
}

bool CurrentLimit::allPhasesEqual() const
{
    return Utils::isEqual(m_phases[0].current, m_phases[1].current)
           && Utils::isEqual(m_phases[1].current, m_phases[2].current) && m_phases[0].reason == m_phases[1].reason;
}

// The phases are decided separately and the winner is copied whole, so its reason and setpoint
// flag come along and the result can mix sources. With 16 A from HMI, 10 A from temperature and -6
// A from OCPP on all phases, charging gives 10 A with reason temperature and discharging gives -6
// A with reason OCPP. If no entry qualifies, the result is invalid.
CurrentLimit CurrentLimit::minimum(const CurrentLimit* const* entries, std::size_t count, bool discharge)
{
    CurrentLimit result;
    for (std::size_t n = 0; n < count; ++n) {
        const CurrentLimit* entry = entries[n];
        if (!entry || !entry->isValid())
            continue;
        // Direction is a property of the whole entry. 0 A isn't a discharge, so without the second
        // test a zero limit would be lost when the discharge side is asked for.
        if (entry->isDischarge() != discharge && !entry->isZero())
            continue;
        for (const auto& p : entry->m_phases) {
            if (!p.isValid())
                continue;
            PhaseLimit& slot = result[p.phase];
            // An empty slot holds 0 A, which no magnitude could undercut, so its validity is
            // tested first.
            if (!slot.isValid() || std::fabs(p.current) < std::fabs(slot.current))
                slot = p;
        }
    }
    return result;
}

void CurrentLimit::invert()
{
    if (!isValid())
        return;
    // 0 becomes -0.0, which is still neither a discharge nor different from zero.
    for (auto& p : m_phases)
        if (p.isValid())
            p.current = -p.current;
}

CurrentLimit CurrentLimit::absolute() const
{
    CurrentLimit copy = *this;
    for (auto& p : copy.m_phases)
        p.current = std::fabs(p.current);
    return copy;
}

// Compares signed values: 6 A with a floor of 10 A becomes 10 A, and -10 A with a floor of -6 A
// becomes -6 A, a weaker discharge. The phase keeps its own reason and setpoint flag.
void CurrentLimit::raiseTo(const CurrentLimit& floor)
{
    for (auto& p : m_phases) {
        if (!p.isValid())
            continue;
        const PhaseLimit& other = floor[p.phase];
        if (other.isValid() && other.current > p.current)
            p.current = other.current;
    }
}

// 16 A on three valid phases give 48 * 230 = 11040 W, on a single one 3680 W. Discharging gives a
// negative power.
double CurrentLimit::toPower() const
{
    double sum = 0.0;
    for (const auto& p : m_phases)
        if (p.isValid())
            sum += p.current;
    return sum * 230.0;
}

QString CurrentLimit::toString() const
{
    QString text;
    QDebug(&text).nospace() << *this;
    return text;
}

QString toString(const PhaseLimit& limit)
{
    QString text;
    QDebug(&text).nospace() << limit;
    return text;
}

QString energyFlowName(bool discharging)
{
    return discharging ? QStringLiteral("V2G") : QStringLiteral("G2V");
}

QDebug operator<<(QDebug d, PhaseLimit::Phase phase)
{
    // Copies of a QDebug share one stream, so without the saver these settings would carry over
    // into the caller's output.
    QDebugStateSaver saver(d);
    switch (phase) {
    case PhaseLimit::Phase::L1: d.noquote().nospace() << "L1"; return d;
    case PhaseLimit::Phase::L2: d.noquote().nospace() << "L2"; return d;
    case PhaseLimit::Phase::L3: d.noquote().nospace() << "L3"; return d;
    }
    qCritical() << "[CurrentLimit]" << "operator<<" << "Error: Unhandled enum value in PhaseLimit::Phase";
    return d;
}

QDebug operator<<(QDebug d, const PhaseLimit& limit)
{
    QDebugStateSaver saver(d);
    d.noquote().nospace();
    if (!limit.isValid())
        return d << "{not valid}";
    d << "{" << limit.phase << ": " << limit.current << ", r: " << limitReasonName(limit.reason) << "}";
    return d;
}

QDebug operator<<(QDebug d, const CurrentLimit& limit)
{
    // Equal phases are folded into one entry, as in "{L123: 16, r: HMI}", or "{L123: 16, r: HMI,
    // sp}" for a setpoint. Otherwise each phase is printed in its own braces, with "{not valid}"
    // for one without a reason.
    QDebugStateSaver saver(d);
    d.noquote().nospace() << "{";
    if (!limit.isValid()) {
        d << "not valid";
    } else if (limit.allPhasesEqual()) {
        d << "L123: " << limit[PhaseLimit::Phase::L1].current << ", r: "
          << limitReasonName(limit[PhaseLimit::Phase::L1].reason);
    } else {
        const char* sep = "";
        for (const auto& p : limit) {
            d << sep << p;
            sep = ", ";
        }
    }
    d << (limit.isSetpoint() ? ", sp}" : "}");
    return d;
}

} // namespace V2G
