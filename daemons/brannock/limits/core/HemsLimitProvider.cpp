/*
 * Runs a state machine that decides which self-consumption limit is published and when the
 * database flag for PV charging is up. HEMS limits and phase data are turned into an actual limit,
 * which is judged as enough surplus or not; that verdict, the plug state, the PV mode and two
 * delay timers supply the events. processEvent asks transition for the next state and runs the
 * exit and entry actions, which handle timers, flag and publishing. The published limit is copied
 * from the actual one only when the state permits. Flags read by transition must be set before
 * their event is raised.
 */
#include "limits/core/HemsLimitProvider.h"

#include "limits/core/LimitMath.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "types/eebus/HemsLimitsInterface.h"

#include <cmath>

namespace V2G {

namespace {

constexpr int kDelayMs = 60000;
// In PVChargingAllowed new values go out on this tick, not on arrival, so a changed surplus can
// take up to 30 s to be published.
constexpr int kRefreshMs = 30000;
// Surplus of at most this much on every phase is no surplus.
constexpr double kEnoughCurrent = 0.1;

using Phase = PhaseLimit::Phase;

} // namespace

bool SelfConsumptionLimit::operator==(const SelfConsumptionLimit& other) const
{
    // Comparing has_value first makes the dereference of both optionals below valid; two limits
    // without a power are equal.
    if (currentLimit != other.currentLimit || powerInWatt.has_value() != other.powerInWatt.has_value())
        return false;
    return !powerInWatt || Utils::isEqual(*powerInWatt, *other.powerInWatt);
}

QDebug operator<<(QDebug d, const SelfConsumptionLimit& limit)
{
    QDebugStateSaver saver(d);
    d << limit.currentLimit;
    if (limit.powerInWatt)
        d << "p:" << *limit.powerInWatt;
    else
        d << "p: none";
    return d;
}

HemsLimitProvider::HemsLimitProvider(iDatabase& database) : m_database(database)
{
    setObjectName(QStringLiteral("HemsLimitProvider"));
    // processEvent looks actions up with at(), which throws for a missing key, so every State
    // needs an entry in both maps, even an empty one.
    m_entryActions = {
        {State::Unplug, [] {}},
        {State::T_Start, [this] { m_startTimer->start(); }},
        {State::T_Stop, [this] { m_stopTimer->start(); }},
        {State::PVChargingAllowed,
         [this] {
             // The limit is published before the flag goes up, so whoever reacts to the flag finds
             // the current limit.
             publishSelfConsumptionLimit();
             m_updateTimer->start();
             m_database.setPVChargingAllowed(true);
         }},
        {State::PVChargingNotAllowed, [this] { publishSelfConsumptionLimit(); }},
        {State::ChargingWithoutPV, [this] { publishSelfConsumptionLimit(); }},
    };
    // Between PVChargingAllowed and T_Stop the flag stays up: the stop delay may end in a
    // return to charging, and the charging states must not see a false pulse.
    m_exitActions = {
        {State::Unplug, [this](State) { clearSelfConsumptionLimit(); }},
        {State::T_Start, [this](State) { m_startTimer->stop(); }},
        {State::T_Stop,
         [this](State next) {
             m_stopTimer->stop();
             if (next != State::PVChargingAllowed)
                 m_database.setPVChargingAllowed(false);
         }},
        {State::PVChargingAllowed,
         [this](State next) {
             m_updateTimer->stop();
             if (next != State::T_Stop)
                 m_database.setPVChargingAllowed(false);
         }},
        {State::PVChargingNotAllowed, [](State) {}},
        {State::ChargingWithoutPV,
         [this](State) {
             // With PV enabled the limit shown without PV is dropped, and the entry action of the
             // next state decides whether one is published again. With PV off, as on a plain
             // unplug, it stays.
             if (m_pvEnabled)
                 clearSelfConsumptionLimit();
         }},
    };

    auto* factory = TimerFactory::instance();
    m_startTimer = factory->createTimer(QStringLiteral("StartTimer"), this);
    m_stopTimer = factory->createTimer(QStringLiteral("StopTimer"), this);
    m_updateTimer = factory->createTimer(QStringLiteral("SelfConsumptionUpdateTimer"), this);
    m_startTimer->setSingleShot(true);
    m_startTimer->setInterval(kDelayMs);
    m_stopTimer->setSingleShot(true);
    m_stopTimer->setInterval(kDelayMs);
    m_updateTimer->setSingleShot(false);
    m_updateTimer->setInterval(kRefreshMs);
    // Timeouts are ordinary events: one that arrives after its state was left matches no
    // transition and is ignored.
    connect(m_startTimer, &libCommon::ITimer::timeout, this, [this] { processEvent(Event::T_StartTimeout); });
    connect(m_stopTimer, &libCommon::ITimer::timeout, this, [this] { processEvent(Event::T_StopTimeout); });
    connect(m_updateTimer, &libCommon::ITimer::timeout, this, &HemsLimitProvider::publishSelfConsumptionLimit);
    connect(&m_database, &iDatabase::sigUpdatedDatabaseData, this, &HemsLimitProvider::onDatabaseUpdate);

    // Order matters: the limit flags and the PV mode are read when Plug is handled, so the plug
    // state is checked last. A vehicle already connected at startup then goes straight to the
    // state that fits.
    updateSelfConsumptionLimitActual();
    publishSelfConsumptionLimit();
    checkPvExcessMode();
    checkPlugState();
}

HemsLimitProvider::~HemsLimitProvider()
{
    // Deleting a QObject child removes it from its parent, so the base destructor does not delete
    // it again.
    delete m_startTimer;
    delete m_stopTimer;
    delete m_updateTimer;
}

void HemsLimitProvider::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_ActualPhaseTerminals:
    case iDatabase::UPID_CurrentUsedNumberOfPhases:
        // The phase count divides a limit given in watts and the detected phases select the
        // per-phase values, so the limit is recalculated although the HEMS data is the same.
        qInfo().noquote() << "[HemsLimitProvider] number of phases changed, " << getNumberOfPhases();
        updateSelfConsumptionLimitActual();
        break;
    case iDatabase::UPID_HEMSLoadLimits:
        updateSelfConsumptionLimitActual();
        break;
    case iDatabase::UPID_ICanEVSEState:
        checkPlugState();
        break;
    case iDatabase::UPID_PVExcessMode:
        checkPvExcessMode();
        break;
    default:
        break;
    }
}

int HemsLimitProvider::getNumberOfPhases() const
{
    return phasesInUse(m_database);
}

SelfConsumptionLimit HemsLimitProvider::calculateSelfConsumptionLimit() const
{
    SelfConsumptionLimit result;
    Hems::data::HemsLimitsInterface limits;
    // Unreadable JSON yields an unset limit, which evaluatePvPower then treats like a withdrawn
    // one.
    if (const int code = limits.FromJson(m_database.getHEMSLoadLimits())) {
        qWarning().noquote() << "[HemsLimitProvider] json error:" << code;
        return result;
    }
    const auto watt = limits.GetSelfConsumptionLimitInWatt();
    // A total in watts takes precedence and is spread evenly over the phases in use; if it is
    // absent or NaN, the per-phase currents are used.
    if (watt && !std::isnan(*watt)) {
        result.currentLimit = CurrentLimit(LimitReason::HEMS, false, *watt / (getNumberOfPhases() * kVoltage));
        result.powerInWatt = *watt;
        return result;
    }
    const auto perPhase = limits.GetSelfConsumptionLimits();
    const bool detected[] = {m_database.getIcanPhaseDetectedL1(), m_database.getIcanPhaseDetectedL2(),
                             m_database.getIcanPhaseDetectedL3()};
    // A phase that is not detected, has no value or is NaN is left out; if this applies to all
    // three, the limit stays unset.
    for (int k = 0; k < 3; ++k)
        if (detected[k] && perPhase[k] && !std::isnan(*perPhase[k]))
            result.currentLimit.set(PhaseLimit(kPhases[k], LimitReason::HEMS, true, *perPhase[k]));
    return result;
}

void HemsLimitProvider::updateSelfConsumptionLimitActual()
{
    m_selfConsumptionLimitActual = calculateSelfConsumptionLimit();
    qInfo().noquote() << "[HemsLimitProvider] update selfConsumptionLimitActual:" << m_selfConsumptionLimitActual;
    // Must come before the change event, whose handling depends on the resulting state and flags.
    // When surplus appears in PVChargingNotAllowed, this moves to T_Start first, so the new value
    // is held back until the start delay is over.
    evaluatePvPower();
    processEvent(Event::ActualSelfConsumptionLimitChanged);
}

void HemsLimitProvider::evaluatePvPower()
{
    // One phase above the threshold is enough: 0.0, 0.3 and 0.0 count as surplus, while 0.1 on
    // each phase does not.
    if (m_selfConsumptionLimitActual.isSet()) {
        bool enough = false;
        for (const auto& p : m_selfConsumptionLimitActual.currentLimit)
            if (p.isValid() && p.current > kEnoughCurrent) {
                enough = true;
                break;
            }
        // Only a changed verdict raises an event, but the first limit after none always does, even
        // when it is not enough.
        if (m_pvLimitProvided && enough == m_enoughPvPower)
            return;
        m_enoughPvPower = enough;
        m_pvLimitProvided = true;
        processEvent(enough ? Event::EnoughPVPower : Event::NotEnoughPVPower);
        return;
    }
    // A withdrawn limit is reported once as missing surplus, so charging from PV ends through the
    // stop delay and not abruptly.
    if (!m_pvLimitProvided)
        return;
    m_enoughPvPower = false;
    m_pvLimitProvided = false;
    processEvent(Event::NotEnoughPVPower);
}

void HemsLimitProvider::publishSelfConsumptionLimit()
{
    // Stops limitChanged from being emitted when a refresh tick or state change brings no new
    // value.
    if (m_selfConsumptionLimit == m_selfConsumptionLimitActual)
        return;
    m_selfConsumptionLimit = m_selfConsumptionLimitActual;
    qInfo().noquote() << "[HemsLimitProvider] selfConsumptionLimit update:" << m_selfConsumptionLimit;
    emit limitChanged();
}

void HemsLimitProvider::clearSelfConsumptionLimit()
{
    // Only the published copy is reset. The actual limit is kept, so a later publish can bring it
    // back without new HEMS data.
    if (!m_selfConsumptionLimit.isSet())
        return;
    qInfo().noquote() << "[HemsLimitProvider] selfConsumptionLimit clear";
    m_selfConsumptionLimit = SelfConsumptionLimit();
    emit limitChanged();
}

void HemsLimitProvider::checkPlugState()
{
    // A1 and A2 are the only unplugged states; initial and error count as plugged.
    const bool plugged = m_database.getICanEVSEState() > 1;
    // Only the change between plugged and unplugged matters; moves among the plugged states raise
    // no event.
    if (plugged == m_plugged)
        return;
    processEvent(plugged ? Event::Plug : Event::Unplug);
    m_plugged = plugged;
}

void HemsLimitProvider::checkPvExcessMode()
{
    const int mode = m_database.getPVExcessMode();
    // Any mode other than 0 enables PV. The event is raised even if the mode is unchanged, which
    // transition tolerates: EnablePV acts only in ChargingWithoutPV, and DisablePV does nothing
    // there.
    m_pvEnabled = mode != 0;
    processEvent(m_pvEnabled ? Event::EnablePV : Event::DisablePV);
}

// Picks the next state without side effects on the machine; nullopt means stay. Cases that break
// share the DisablePV check at the end.
std::optional<HemsLimitProvider::State> HemsLimitProvider::transition(Event event) const
{
    if (event == Event::Unplug)
        return m_state == State::Unplug ? std::nullopt : std::optional(State::Unplug);
    switch (m_state) {
    case State::Unplug:
        if (event == Event::Plug) {
            if (!m_pvEnabled)
                return State::ChargingWithoutPV;
            // Plugging in with surplus still goes through the start delay.
            return m_pvLimitProvided && m_enoughPvPower ? State::T_Start : State::PVChargingNotAllowed;
        }
        break;
    case State::T_Start:
        if (event == Event::T_StartTimeout)
            return State::PVChargingAllowed;
        if (event == Event::NotEnoughPVPower)
            return State::PVChargingNotAllowed;
        break;
    case State::T_Stop:
        if (event == Event::T_StopTimeout)
            return State::PVChargingNotAllowed;
        if (event == Event::EnoughPVPower)
            return State::PVChargingAllowed;
        break;
    case State::PVChargingAllowed:
        if (event == Event::NotEnoughPVPower)
            return State::T_Stop;
        break;
    case State::PVChargingNotAllowed:
        if (event == Event::EnoughPVPower)
            return State::T_Start;
        break;
    case State::ChargingWithoutPV:
        // The surplus events count here too because PV may be enabled before any limit exists.
        // EnablePV then stays without effect, and the first limit to arrive triggers the switch.
        if (event == Event::EnablePV || event == Event::EnoughPVPower || event == Event::NotEnoughPVPower) {
            if (!m_pvEnabled)
                return std::nullopt;
            if (!m_pvLimitProvided) {
                qInfo().noquote() << "[HemsLimitProvider] cannot activate PV, no PV limit provided";
                return std::nullopt;
            }
            // Switched on by the user with surplus at hand: no start delay.
            return m_enoughPvPower ? State::PVChargingAllowed : State::PVChargingNotAllowed;
        }
        return std::nullopt;
    }
    // While unplugged, DisablePV changes only m_pvEnabled, which is read at the next Plug.
    if (event == Event::DisablePV && m_state != State::Unplug)
        return State::ChargingWithoutPV;
    return std::nullopt;
}

void HemsLimitProvider::processEvent(Event event)
{
    if (event == Event::ActualSelfConsumptionLimitChanged) {
        // These states pass new values on at once. T_Start and T_Stop keep the last published
        // limit, and PVChargingAllowed leaves it to the refresh timer.
        const bool follow = m_state == State::Unplug || m_state == State::ChargingWithoutPV
                            || (m_state == State::PVChargingNotAllowed && m_pvLimitProvided && !m_enoughPvPower);
        if (follow)
            publishSelfConsumptionLimit();
        return;
    }
    const auto next = transition(event);
    if (!next || *next == m_state)
        return;
    const State old = m_state;
    // The exit action runs while m_state is still the old state and the entry action after it has
    // changed, so a slot called directly by limitChanged sees the matching getState().
    m_exitActions.at(old)(*next);
    m_state = *next;
    m_entryActions.at(*next)();
    qInfo() << "[HemsLimitProvider] event:" << event << "state:" << old << "->" << *next;
}

QDebug operator<<(QDebug d, HemsLimitProvider::State state)
{
    // Restores the caller's quoting and spacing on return, so noquote and nospace affect only this
    // value.
    QDebugStateSaver saver(d);
    d.noquote().nospace();
    using S = HemsLimitProvider::State;
    switch (state) {
    case S::Unplug: return d << "Unplug";
    case S::T_Start: return d << "T_Start";
    case S::T_Stop: return d << "T_Stop";
    case S::PVChargingAllowed: return d << "PVChargingAllowed";
    case S::PVChargingNotAllowed: return d << "PVChargingNotAllowed";
    case S::ChargingWithoutPV: return d << "ChargingWithoutPV";
    }
    // Reached only by a value outside the enumerators, such as one from a bad cast.
    qCritical() << "[HemsLimitProvider]" << "operator<<" << "Error: Unhandled enum value in HemsLimitProvider::State";
    return d;
}

QDebug operator<<(QDebug d, HemsLimitProvider::Event event)
{
    QDebugStateSaver saver(d);
    d.noquote().nospace();
    using E = HemsLimitProvider::Event;
    switch (event) {
    case E::Plug: return d << "Plug";
    case E::Unplug: return d << "Unplug";
    case E::T_StartTimeout: return d << "T_StartTimeout";
    case E::T_StopTimeout: return d << "T_StopTimeout";
    case E::DisablePV: return d << "DisablePV";
    case E::EnablePV: return d << "EnablePV";
    case E::EnoughPVPower: return d << "EnoughPVPower";
    case E::NotEnoughPVPower: return d << "NotEnoughPVPower";
    case E::ActualSelfConsumptionLimitChanged: return d << "ActualSelfConsumptionLimitChanged";
    }
    qCritical() << "[HemsLimitProvider]" << "operator<<" << "Error: Unhandled enum value in HemsLimitProvider::Event";
    return d;
}

} // namespace V2G
