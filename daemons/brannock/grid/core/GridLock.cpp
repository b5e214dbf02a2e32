/*
 * Turns the store's measurement updates into a grid allowance. An update first refreshes the
 * frequency or voltage status; if that changed, evaluate() derives the wanted allowance from both,
 * and if this changed too, apply() acts on it. Outside the brand mode a restriction is written at
 * once, while a release waits for the timer, whose expiry writes m_wanted. init() begins the whole
 * sequence anew, at construction and when the settings change.
 */
#include "grid/core/GridLock.h"

#include "core/readers/TimerFactory.h"
#include "libCommon/ITimer.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace V2G {
namespace GridSettings {

namespace {
constexpr double kNominalVoltage = 230.0;

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
} // namespace

GridLock::GridLock(iDatabase& store, const iGridLockSettings& settings, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_settings(settings)
{
    // Needed before init(), whose first step stops the timer. Each branch of init() writes an
    // allowance, so the store has one when the constructor returns.
    m_timer = TimerFactory::instance()->createTimer(QStringLiteral("GridLockTimer"), this);
    m_timer->setSingleShot(true);
    connect(&m_store, &iDatabase::sigUpdatedDatabaseData, this, &GridLock::onDatabaseUpdate);
    connect(m_timer, &libCommon::ITimer::timeout, this, &GridLock::onTimeout);
    init();
}

GridLock::~GridLock()
{
    // A deleted QObject leaves its parent's list of children, so having this object as parent
    // brings no second delete.
    delete m_timer;
}

void GridLock::writeAllowance(const Allowance& allowance)
{
    qInfo().noquote() << QStringLiteral("[GridAllowance] SetGridAllowance into DB: {%1,%2,%3}")
                             .arg(flag(allowance.charging), flag(allowance.discharging), flag(allowance.bpt));
    GridAllowance value;
    value.chargingAllowed = allowance.charging;
    value.dischargingAllowed = allowance.discharging;
    value.bptAllowed = allowance.bpt;
    m_store.setGridAllowance(value);
}

// Returns true only when the status changed. A value exactly on a limit is still within: with
// limits of 49.9 and 50.1, 50.1 is within and 50.2 above.
bool GridLock::updateFrequencyStatus()
{
    const double f = m_store.getGridHz();
    const int status = f > m_fMax ? FrequencyAbove : f < m_fMin ? FrequencyBelow : FrequencyWithin;
    if (status == m_frequencyStatus)
        return false;
    m_frequencyStatus = status;
    qInfo().noquote() << "[GridLock] FreqStatus changed:" << status << "freq:" << f;
    return true;
}

// One detected phase outside the limits is enough. Both flags can be set together: with limits of
// 207 and 253 V, 260 V on L1 and 200 V on L2 give too high and too low. Undetected phases are left
// out; with none detected both flags are false.
bool GridLock::updateVoltageStatus(const IcanEnergy& measurements)
{
    const std::array<std::pair<bool, double>, 3> phases = {{
        {m_store.getIcanPhaseDetectedL1(), measurements.L1.voltage},
        {m_store.getIcanPhaseDetectedL2(), measurements.L2.voltage},
        {m_store.getIcanPhaseDetectedL3(), measurements.L3.voltage},
    }};
    bool tooHigh = false;
    bool tooLow = false;
    bool anyDetected = false;
    for (const auto& [detected, voltage] : phases) {
        if (!detected)
            continue;
        anyDetected = true;
        if (voltage > m_vMax)
            tooHigh = true;
        else if (voltage < m_vMin)
            tooLow = true;
    }
    if (!anyDetected && svc().isWarningEnabled())
        qCWarning(svc).noquote() << "[GridLock] no phase was detected";
    if (tooHigh == m_tooHigh && tooLow == m_tooLow)
        return false;
    m_tooHigh = tooHigh;
    m_tooLow = tooLow;
    qInfo().noquote() << "[GridLock] voltage status changed: { tooHigh:" << flag(tooHigh) << ", "
                      << "tooLow:" << flag(tooLow) << "}";
    return true;
}

bool GridLock::evaluateBrandSpecific(Allowance& wanted) const
{
    // High frequency or voltage admits only charging, low only discharging; opposite
    // conditions together admit neither.
    const bool high = m_frequencyStatus == FrequencyAbove || m_tooHigh;
    const bool low = m_frequencyStatus == FrequencyBelow || m_tooLow;
    wanted.charging = !low;
    wanted.discharging = !high;
    return true;
}

// Recomputes m_wanted and tells whether it changed. The brand mode judges each direction
// separately; with all services included, charging and discharging both depend on the limits;
// otherwise charging stays wanted and discharging and bpt depend on them.
bool GridLock::evaluate()
{
    const Allowance before = m_wanted;
    const bool ok = m_frequencyStatus == FrequencyWithin && !m_tooHigh && !m_tooLow;
    if (m_darroMode) {
        qInfo().noquote() << "[GridLock] freqStatus:" << m_frequencyStatus << "voltageStatus:" << flag(m_tooHigh)
                          << flag(m_tooLow);
        evaluateBrandSpecific(m_wanted);
        m_wanted.bpt = true;
        // This mode sets bpt to true, so a false left from another mode counts as a change.
        return m_wanted.charging != before.charging || m_wanted.discharging != before.discharging || !before.bpt;
    }
    if (m_allServices) {
        m_wanted = {ok, ok, true};
        return m_wanted.charging != before.charging || m_wanted.discharging != before.discharging;
    }
    m_wanted = {true, ok, ok};
    return m_wanted.charging != before.charging || m_wanted.discharging != before.discharging
           || m_wanted.bpt != before.bpt;
}

// A negative time becomes 0. 60 seconds give 60000 ms; 3000000 seconds would give 3000000000 ms
// and are cut to 2147483647, nearly 25 days.
void GridLock::startTimer()
{
    // Seconds from the settings, in 64 bits so that a large value cannot wrap.
    const qint64 ms = std::clamp<qint64>(qint64(m_observationTime) * 1000, 0, std::numeric_limits<int>::max());
    m_timer->setInterval(int(ms));
    m_timer->start();
}

void GridLock::apply()
{
    // No observation time in this mode: restrictions and releases are both written at once.
    if (m_darroMode) {
        writeAllowance(m_wanted);
        return;
    }
    const GridAllowance stored = m_store.getGridAllowance();
    if (m_allServices) {
        if (m_wanted.charging) {
            // Nothing to do when the release is already stored or on its way; another start would
            // begin the observation time anew.
            if (stored.chargingAllowed || m_timer->isActive())
                return;
            qInfo().noquote() << "[GridLock] start charging timer";
            startTimer();
        } else {
            qInfo().noquote() << "[GridLock] stop charging timer";
            // Without the stop the old countdown would run on, and a quick return within the
            // limits would be released after its remainder instead of a full observation time.
            m_timer->stop();
            writeAllowance(m_wanted);
        }
        return;
    }
    // In this mode bpt and discharging carry the same verdict, so testing bpt covers both. After
    // init() charging waits as well, since the stored {false,false,false} stands until the
    // timeout.
    if (m_wanted.bpt) {
        if (stored.bptAllowed || m_timer->isActive())
            return;
        qInfo().noquote() << "[GridLock] start charging timer - isBPTAllowed =" << flag(m_wanted.bpt);
        startTimer();
    } else {
        qInfo().noquote() << "[GridLock] stop charging timer - isBPTAllowed =" << flag(m_wanted.bpt);
        m_timer->stop();
        writeAllowance(m_wanted);
    }
}

// Leaving the limits stops the timer, and so does init(), so m_wanted holds a release when this
// runs.
void GridLock::onTimeout()
{
    if (svc().isInfoEnabled())
        qCInfo(svc).noquote() << "[GridLock] chargingTimer timeout, update db allowance with {"
                              << flag(m_wanted.charging) << "," << flag(m_wanted.discharging) << "}";
    writeAllowance(m_wanted);
}

void GridLock::loadConfig()
{
    m_fMin = m_settings.getLowerFrequencyStartupCheck();
    m_fMax = m_settings.getUpperFrequencyStartupCheck();
    // Voltage limits come as percentages of the nominal voltage, 110 giving 253 V; frequency
    // limits are used as they are.
    m_vMin = m_settings.getLowerVoltageStartupCheck() * kNominalVoltage / 100.0;
    m_vMax = m_settings.getUpperVoltageStartupCheck() * kNominalVoltage / 100.0;
    m_observationTime = m_settings.getObservationTimeStartupCheck();
    m_darroMode = m_settings.isBrandSpecificStartupModeEnabled();
    m_allServices = m_settings.isStartupFunctionForAllServicesEnabled();
    qInfo().noquote() << "[GridLock]"
                      << "Config { V:" << m_vMin << "-" << m_vMax << "F:" << m_fMin << "-" << m_fMax
                      << ", darroMode:" << flag(m_darroMode) << "}";
}

void GridLock::init()
{
    // A countdown from the former settings must not write its allowance after the new ones are in
    // force.
    m_timer->stop();
    m_active = false;
    if (!m_store.getGridSettingsEnabled()) {
        qInfo().noquote() << "[GridLock] GridSettingsEnabled is disabled, disable grid lock";
        writeAllowance({true, true, true});
        return;
    }
    loadConfig();
    // Written as a negated comparison so that NaN is caught too; a test for <= 0 would let it
    // through.
    if (!(m_fMax > 0) || !(m_fMin > 0) || !(m_vMax > 0) || !(m_vMin > 0)) {
        qInfo().noquote() << "[GridLock] config is not valid, disable grid lock";
        writeAllowance({true, true, true});
        return;
    }
    m_active = true;
    // Must precede apply(), which reads the stored allowance: with an old release still there it
    // would return without starting the timer.
    writeAllowance({false, false, false});
    updateFrequencyStatus();
    updateVoltageStatus(m_store.getICanActualCurrents());
    evaluate();
    // Runs whatever evaluate() returned. After a reload m_wanted may be the same as before, yet
    // the block just written still needs its timer to end.
    apply();
}

void GridLock::onDatabaseUpdate(int dataUpdateId)
{
    switch (dataUpdateId) {
    case iDatabase::UPID_ICanActualCurrents:
    case iDatabase::UPID_IcanPhaseDetectedL1:
    case iDatabase::UPID_IcanPhaseDetectedL2:
    case iDatabase::UPID_IcanPhaseDetectedL3:
        // The order matters: the status is refreshed first, and evaluate() is reached only if it
        // changed.
        if (m_active && m_store.getGridSettingsEnabled() && updateVoltageStatus(m_store.getICanActualCurrents())
            && evaluate()) {
            qInfo().noquote() << "[GridLock] process input phase configuration update";
            apply();
        }
        break;
    case iDatabase::UPID_GridSettingsEnabled: {
        qInfo().noquote() << "[GridLock] GridSettingsEnabled is now" << flag(m_store.getGridSettingsEnabled());
        init();
        break;
    }
    case iDatabase::UPID_GridCodeV2GParametersChanged: {
        const bool changed = m_store.getGridCodeV2GParametersChanged();
        qInfo().noquote() << "[GridLock] GridCodeV2GParametersChanged is now" << flag(changed);
        // Only the change to true reloads; the flag's return to false is just logged.
        if (changed)
            init();
        break;
    }
    case iDatabase::UPID_GridHz:
        // A jump from above to below changes the status, but outside the brand mode the verdict
        // stays the same and nothing is written.
        if (m_active && m_store.getGridSettingsEnabled() && updateFrequencyStatus() && evaluate())
            apply();
        break;
    default:
        break;
    }
}

} // namespace GridSettings
} // namespace V2G
