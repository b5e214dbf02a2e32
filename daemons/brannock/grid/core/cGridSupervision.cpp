/*
 * Watches grid voltage and frequency against configured bounds and signals a fault once a
 * violation has outlasted its measuring time and the quantity is back in band. Store updates drive
 * it: each new voltage or frequency goes through the shared update routine, which starts or stops
 * that quantity's timer, and a timeout marks a fault as pending. An initial supervision works
 * differently, repeating one longer timer until both quantities are in band, then stopping and
 * signalling that regulation may start. Bounds and intervals are reloaded whenever the regulation
 * config changes.
 */
#include "grid/core/cGridSupervision.h"

#include "grid/core/cGridRegulation.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "libCommon/ITimer.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

namespace V2G::GridRegulation {

namespace {
constexpr double NominalVoltage = 230.0;

// Returns 0 for a parameter the handler does not have, so callers need no null check.
double valueOf(const GridRegulationHandler& handler, const char* name)
{
    const GridRegulationParameter* p = handler.parameter(QLatin1String(name));
    return p ? p->value : 0.0;
}

// Per unit times 230 V lands a hair beside the decimal bound (1.09 x 230 > 250.7); the
// bound itself must count as out of band, so the band is kept to micro-volts.
double volts(double perUnit)
{
    return std::round(perUnit * NominalVoltage * 1e6) / 1e6;
}

// A running timer takes a new interval only by starting over.
void setInterval(libCommon::ITimer& timer, int ms)
{
    // Has to be read before the interval is changed. A running measurement begins again with the
    // full new interval, and the time already counted is dropped.
    const bool running = timer.isActive();
    timer.setInterval(ms);
    if (running)
        timer.start();
}
} // namespace

cGridSafeMode::cGridSafeMode(iDatabase& store, cGridRegulation* /*regulation*/)
    : m_store(store)
{
}

void cGridSafeMode::start()
{
    qInfo().noquote() << "[cGridSafeMode] GridSafemode started, inform MaxcurrentSheriff";
    m_active = true;
    m_store.setGridSafeMode(true);
}

void cGridSafeMode::stop()
{
    qInfo().noquote() << "[cGridSafeMode] GridSafemode stopped, inform MaxcurrentSheriff";
    m_active = false;
    m_store.setGridSafeMode(false);
}

// One measured quantity: its check, its timer and its texts.
struct cGridSupervision::Band
{
    // Pointer to a member check, so one update routine serves both quantities; it is called on the
    // supervision object.
    bool (cGridSupervision::*outOfBand)() const;
    libCommon::ITimer* timer;
    libCommon::ITimer* other;
    // References, because update clears the supervision's own flags through them; copies would
    // leave a fault pending.
    bool& faultPending;
    bool& otherFaultPending;
    const char* violated;
    const char* inBand;
    const char* healed;
};

cGridSupervision::cGridSupervision(iDatabase& store, cGridRegulation* regulation)
    : m_regulation(regulation)
    , m_store(store)
    , m_voltageFaultTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("voltageFaultTimer"), this))
    , m_frequencyFaultTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("frequencyFaultTimer"), this))
    , m_initialSupervisionFaultTimer(
          V2G::TimerFactory::instance()->createTimer(QStringLiteral("initialSupervisionFaultTimer"), this))
{
    // Single shot, so a timer is inactive once it has run out and update can start it again if the
    // violation persists.
    for (auto* timer : {m_voltageFaultTimer, m_frequencyFaultTimer, m_initialSupervisionFaultTimer})
        timer->setSingleShot(true);
    connect(m_voltageFaultTimer, &libCommon::ITimer::timeout, this, &cGridSupervision::onVoltageFaultTimeout);
    connect(m_frequencyFaultTimer, &libCommon::ITimer::timeout, this, &cGridSupervision::onFrequencyFaultTimeout);
    connect(m_initialSupervisionFaultTimer, &libCommon::ITimer::timeout, this,
            &cGridSupervision::onStartInitialGridSupervision);
    connect(&m_store, &iDatabase::sigUpdatedDatabaseData, this, &cGridSupervision::onDatabaseUpdate);
    // Bounds and intervals are in place before start can be called.
    loadSettings();
}

void cGridSupervision::loadSettings()
{
    const CountryCfg cfg = m_store.getGridRegulationConfig();
    // Taken whether or not the handler is enabled: an absent parameter reads 0.
    m_underFrequency = valueOf(cfg.supervision, "Underfrequency");
    m_overFrequency = valueOf(cfg.supervision, "Overfrequency");
    m_underVoltage = volts(valueOf(cfg.supervision, "Undervoltage"));
    m_overVoltage = volts(valueOf(cfg.supervision, "Overvoltage"));
    // Fractions of a millisecond are cut off: 2999.9 becomes 2999.
    const int voltageMs = static_cast<int>(std::trunc(valueOf(cfg.supervision, "FaultyVoltageMeasurementTime")));
    const int frequencyMs = static_cast<int>(std::trunc(valueOf(cfg.supervision, "FaultyFrequencyMeasurementTime")));
    setInterval(*m_voltageFaultTimer, voltageMs);
    setInterval(*m_frequencyFaultTimer, frequencyMs);
    // The initial check waits for the longer of the two times: 3000 and 10000 give 10000.
    m_initialInterval = std::max(voltageMs, frequencyMs);
    setInterval(*m_initialSupervisionFaultTimer, m_initialInterval);
}

void cGridSupervision::onDatabaseUpdate(int dbUpid)
{
    switch (dbUpid) {
    case iDatabase::UPID_ICanActualCurrents:
        voltageUpdate();
        break;
    case iDatabase::UPID_GridHz:
        frequencyUpdate();
        break;
    case iDatabase::UPID_GridRegulationConfig:
        loadSettings();
        break;
    default:
        break;
    }
}

int cGridSupervision::delayRemaining() const
{
    return m_regulation ? m_regulation->getRampDelayRemainingTime() : 0;
}

// Checks the detected phases and returns false if there is none. With bounds of 184 and 253 V,
// phases at 230 and 253 V give true, since the second lies on the bound.
bool cGridSupervision::voltageOutOfBand() const
{
    const IcanEnergy values = m_store.getICanActualCurrents();
    const std::pair<bool, double> phases[] = {{m_store.getIcanPhaseDetectedL1(), values.L1.voltage},
                                              {m_store.getIcanPhaseDetectedL2(), values.L2.voltage},
                                              {m_store.getIcanPhaseDetectedL3(), values.L3.voltage}};
    // Collected without leaving the loop early, so the value of each detected phase is logged.
    bool out = false;
    for (const auto& [detected, voltage] : phases) {
        if (!detected)
            continue;
        qInfo().noquote() << "[cGridSupervision] inVolt:" << voltage << "voltage settings value:" << m_underVoltage
                          << m_overVoltage << "ramp delay remaining time:" << delayRemaining();
        // A voltage on a bound is already out of band.
        out = out || voltage <= m_underVoltage || voltage >= m_overVoltage;
    }
    return out;
}

bool cGridSupervision::frequencyOutOfBand() const
{
    const double f = m_store.getGridHz();
    qInfo().noquote() << "[cGridSupervision] inFreq:" << f << "freq settings value:" << m_underFrequency
                      << m_overFrequency << "ramp delay remaining time:" << delayRemaining();
    // Unlike the voltage check, a value on a bound is still in band: with an upper bound of 51.5
    // Hz, 51.5 passes and 51.6 does not.
    return f < m_underFrequency || f > m_overFrequency;
}

void cGridSupervision::voltageUpdate()
{
    // The seconds in these texts are fixed wording; the real interval is the one loadSettings took
    // from the config.
    update({&cGridSupervision::voltageOutOfBand, m_voltageFaultTimer, m_frequencyFaultTimer, m_voltageFaultPending,
            m_frequencyFaultPending,
            "[cGridSupervision] voltage band violated, start timer - 3s",
            "[cGridSupervision] no voltage fault detected, stop timer",
            "[cGridSupervision] voltage is in valid range, restart ramp delay timer"});
}

void cGridSupervision::frequencyUpdate()
{
    update({&cGridSupervision::frequencyOutOfBand, m_frequencyFaultTimer, m_voltageFaultTimer,
            m_frequencyFaultPending, m_voltageFaultPending,
            "[cGridSupervision] frequency band violated, start timer - 10s",
            "[cGridSupervision] no frequency fault detected, stop timer",
            "[cGridSupervision] frequency is in valid range, restart ramp delay timer"});
}

// One step for one quantity. Out of band starts its timer; back in band stops it and reports
// either a short violation that ended in time or a fault whose time had run out.
void cGridSupervision::update(const Band& band)
{
    if (!m_active)
        return;
    if ((this->*band.outOfBand)()) {
        // During the initial supervision its own timer decides, so no fault timer is started. A
        // timer already running is left alone; restarting it on each new value would keep it from
        // ever running out.
        if (m_initial || band.timer->isActive())
            return;
        qInfo().noquote() << band.violated;
        band.timer->start();
        return;
    }
    qInfo().noquote() << band.inBand;
    // Must be read before the stop below, which clears the active state.
    const bool wasMeasuring = band.timer->isActive();
    band.timer->stop();
    // Only the quantity whose fault time ran out reports the fault, once it is back in band.
    if (!band.faultPending) {
        // The violation ended before its time ran out, so this is no fault.
        if (wasMeasuring)
            emit sigViolationEnded();
        return;
    }
    // Both flags are cleared and the other timer is stopped before the signal, so two overlapping
    // violations are reported once. A quantity still out of band starts a new measurement with its
    // next update.
    band.faultPending = false;
    band.otherFaultPending = false;
    if (band.other->isActive())
        band.other->stop();
    qInfo().noquote() << band.healed;
    emit sigGridFault();
}

// Marks the fault, then checks again at once. If the voltage is back in band, voltageUpdate
// reports the fault; if not, it starts the timer again and the flag waits for a later update.
void cGridSupervision::onVoltageFaultTimeout()
{
    qInfo().noquote()
        << "[cGridSupervision] voltage band fault timeout, wait for valid voltage range to emit gridFault signal";
    m_voltageFaultPending = true;
    voltageUpdate();
    frequencyUpdate();
}

void cGridSupervision::onFrequencyFaultTimeout()
{
    qInfo().noquote()
        << "[cGridSupervision] frequency band fault timeout, wait for valid frequency range to emit gridFault signal";
    m_frequencyFaultPending = true;
    voltageUpdate();
    frequencyUpdate();
}

void cGridSupervision::start(bool initial)
{
    // Both flags must be set before the checks below, since update reads them.
    m_initial = initial;
    m_active = true;
    if (initial) {
        qInfo().noquote() << "[cGridSupervision] start initial gridSupervision, start timer timeout:"
                          << m_initialInterval;
        m_initialSupervisionFaultTimer->start();
    }
    qInfo().noquote() << "[cGridSupervision] gridSupervision started and check for faults in the line";
    // Checks the present values at once instead of waiting for the next store update, so a
    // violation that already exists starts its timer now unless this is the initial supervision.
    voltageUpdate();
    frequencyUpdate();
}

void cGridSupervision::stop()
{
    qInfo().noquote() << "[cGridSupervision] Stop gridSupervision";
    // Later updates return immediately. Fault timers and pending flags are left as they are, and
    // isGridFaultActive still counts them.
    m_active = false;
}

// Runs when the initial timer expires, and repeats for as long as either quantity is out of band;
// success requires both to be in band at the same expiry.
void cGridSupervision::onStartInitialGridSupervision()
{
    // Both checks run, each logs its value.
    const bool voltageFault = voltageOutOfBand();
    const bool frequencyFault = frequencyOutOfBand();
    if (voltageFault || frequencyFault) {
        qInfo().noquote() << "[cGridSupervision] fault detected in initial gridSupervision, restart fault timer timeout:"
                          << m_initialInterval;
        m_initialSupervisionFaultTimer->stop();
        m_initialSupervisionFaultTimer->start();
        return;
    }
    qInfo().noquote() << "[cGridSupervision] no gridFault detected in initial gridSupervision, start ramp delay timer "
                         "and gridSafe mode";
    m_initialSupervisionFaultTimer->stop();
    // Stopped before the signal, so that a directly connected slot can call start again without
    // this stop undoing it.
    stop();
    emit sigStartGridRegulationAfterInitialCheck(false);
}

// Counts a fault that waits for its quantity to return to band, and also a violation still being
// measured.
bool cGridSupervision::isGridFaultActive() const
{
    bool active = m_voltageFaultPending || m_frequencyFaultPending;
    if (m_voltageFaultTimer->isActive() || m_frequencyFaultTimer->isActive()) {
        qInfo().noquote() << "[cGridSupervision] voltage / frequency timer is active, grid regulation cannot exit";
        active = true;
    }
    qInfo().noquote() << "[cGridSupervision] isGridFaultActive:" << (active ? "true" : "false");
    return active;
}

} // namespace V2G::GridRegulation
