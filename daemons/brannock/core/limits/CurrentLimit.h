#pragma once
// Three-phase current limits with a source per phase, the rule that combines several of them,
// and the texts of the daemon's small enumerations for logs. Plain values: no heap, no locks.

#include <QDebug>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace Utils {
// Equality within the double epsilon; currents and energies are compared with it.
bool isEqual(double a, double b);
bool isZero(double x);
} // namespace Utils

namespace V2G {

enum class LimitReason : std::int32_t {
    None = 0,
    HEMS = 1,
    iCAN = 2,
    HMI = 3,
    PEV = 4,
    temperature = 5,
    ChargingNotAllowed = 6,
    OCPP = 7,
    SmartCharging = 8,
    DSO = 9,
    Modbus = 10,
};

enum class OCPPFeatureAvailability : std::int32_t { NoOCPP = 0, SimpleOCPP = 1, ISOSupportOCPP = 2 };

struct PhaseLimit
{
    enum class Phase : std::int32_t { L1 = 0, L2 = 1, L3 = 2 };

    PhaseLimit() = default;
    PhaseLimit(Phase p, LimitReason r, bool setpoint, double a) : phase(p), current(a), reason(r), isSetpoint(setpoint) {}

    bool isValid() const { return reason != LimitReason::None; }
    bool operator==(const PhaseLimit& other) const;
    bool operator!=(const PhaseLimit& other) const { return !(*this == other); }

    Phase phase = Phase::L1;
    double current = 0.0; // negative: discharging
    LimitReason reason = LimitReason::None;
    bool isSetpoint = false;
};

class CurrentLimit
{
public:
    using Phases = std::array<PhaseLimit, 3>;

    CurrentLimit();
    CurrentLimit(LimitReason reason, bool isSetpoint, double current);
    CurrentLimit(const PhaseLimit& l1, const PhaseLimit& l2, const PhaseLimit& l3);

    Phases::iterator begin() { return m_phases.begin(); }
    Phases::iterator end() { return m_phases.end(); }
    Phases::const_iterator begin() const { return m_phases.begin(); }
    Phases::const_iterator end() const { return m_phases.end(); }

    PhaseLimit& operator[](PhaseLimit::Phase phase);
    const PhaseLimit& operator[](PhaseLimit::Phase phase) const;
    void set(const PhaseLimit& limit);

    bool isValid() const;
    bool isDischarge() const;
    bool isZero() const;
    bool isSetpoint() const;
    bool allPhasesEqual() const;

    // Per phase the smallest absolute current of the entries that go the asked direction (a
    // zero entry goes both); on a tie the earlier entry stays. Null and invalid entries are
    // skipped. Allocates nothing.
    static CurrentLimit minimum(const CurrentLimit* const* entries, std::size_t count, bool discharge);
    static CurrentLimit minimum(std::initializer_list<const CurrentLimit*> entries, bool discharge)
    {
        return minimum(entries.begin(), entries.size(), discharge);
    }
    static CurrentLimit minimum(const std::vector<const CurrentLimit*>& entries, bool discharge)
    {
        return minimum(entries.data(), entries.size(), discharge);
    }

    void invert();
    CurrentLimit absolute() const;
    void raiseTo(const CurrentLimit& floor);
    double toPower() const; // W at 230 V per valid phase

    bool operator==(const CurrentLimit& other) const { return m_phases == other.m_phases; }
    bool operator!=(const CurrentLimit& other) const { return !(*this == other); }

    QString toString() const;

private:
    static std::size_t index(PhaseLimit::Phase phase, bool& known);
    Phases m_phases;
};

QDebug operator<<(QDebug d, PhaseLimit::Phase phase);
QDebug operator<<(QDebug d, const PhaseLimit& limit);
QDebug operator<<(QDebug d, const CurrentLimit& limit);

QString toString(const PhaseLimit& limit);
// "V2G" when discharging, else "G2V".
QString energyFlowName(bool discharging);

} // namespace V2G

QString limitReasonName(V2G::LimitReason reason);
QString pvModeName(int mode);

namespace Utils {
QString ToString(V2G::OCPPFeatureAvailability availability);
} // namespace Utils
