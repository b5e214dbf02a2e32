#include "limits/core/SmartChargingLimitCtrl.h"

#include "limits/core/ChargeProfileStack.h"
#include "limits/core/LimitMath.h"

#include "core/readers/LogText.h"
#include "core/store/iDatabase.h"
#include "libCommon/ITimeProvider.h"

#include <QDebug>

#include <limits>

namespace {

constexpr int kCso = 3;
constexpr int kOther = 1;

} // namespace

SmartChargingLimitCtrl::SmartChargingLimitCtrl(iDatabase& database, ChargeProfileStack& stack,
                                               const libCommon::ITimeProvider& clock)
    : m_database(database), m_stack(stack), m_clock(clock)
{
    m_evaluationTimer.setSingleShot(true);
    m_evaluationTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_evaluationTimer, &QTimer::timeout, this, &SmartChargingLimitCtrl::applyCurrentProfileLimits);
}

void SmartChargingLimitCtrl::applyCurrentProfileLimits()
{
    std::optional<QDateTime> nextOcpp;
    if (m_stack.getProfileStrings(kCso).isEmpty()) {
        if (!Utils::isEqual(m_lastOcppPowerLimitW, -1.0)) {
            qInfo().noquote() << "[SmartChargingLimitCtrl] Clearing SmartCharging limit...";
            m_database.setSmartChargingLimitWatt(-1.0);
            m_lastOcppPowerLimitW = -1.0;
        }
        qInfo().noquote() << "[SmartChargingLimitCtrl] No OCPP profiles on stack, skipping evaluation..";
    } else {
        nextOcpp = evaluateSmartChargingProfiles();
    }

    std::optional<QDateTime> nextGrid;
    if (m_stack.getProfileStrings(kOther).isEmpty()) {
        // While a ramp replacement is pending the last limit stays until the new ramp takes over.
        if (!Utils::isEqual(m_lastGridRegulationLimit, -1.0) && !m_database.getRampScheduled()) {
            qInfo().noquote() << "[SmartChargingLimitCtrl] Clearing GridRegulation SmartCharging limit";
            m_database.setGridRegulationRampCurrentLimit(std::nullopt);
            m_lastGridRegulationLimit = -1.0;
        }
        qInfo().noquote() << "[SmartChargingLimitCtrl] No external profiles on stack, skipping evaluation..";
    } else {
        nextGrid = evaluateGridRegulationProfiles();
    }

    std::optional<QDateTime> next = nextOcpp;
    if (nextGrid && (!next || *nextGrid < *next))
        next = nextGrid;
    if (!next) {
        qInfo().noquote() << "[SmartChargingLimitCtrl] No next check time to evaluate profiles";
        return;
    }
    qInfo().noquote() << "[SmartChargingLimitCtrl] Next evaluation time:" << *next;
    // A time already past runs at once; one beyond the timer's range wakes at its maximum and
    // arms again from there.
    const qint64 ms = m_clock.getCurrentTime().toUTC().msecsTo(*next);
    m_evaluationTimer.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}

std::optional<QDateTime> SmartChargingLimitCtrl::evaluateProfiles(const std::function<void(double)>& found,
                                                                   bool includeExternal)
{
    qInfo().noquote() << "[SmartChargingLimitCtrl] Evaluating existing profiles..." << "Including internal profiles:"
                      << boolText(!includeExternal) << "Including external profiles:" << boolText(includeExternal);
    double limit = -1.0;
    int phases = 3;
    const bool has = m_stack.getCompositeLimit(m_clock.getCurrentTime().toUTC(), limit, phases, includeExternal,
                                               !includeExternal);
    const QDateTime next = m_stack.getNextCheckTime();
    if (has) {
        qInfo().noquote() << "[SmartChargingLimitCtrl] New profile limit found!";
        found(limit);
    }
    return next.isValid() ? std::optional(next) : std::nullopt;
}

std::optional<QDateTime> SmartChargingLimitCtrl::evaluateSmartChargingProfiles()
{
    return evaluateProfiles(
        [this](double limit) {
            const double power = 3 * limit * V2G::kVoltage;
            if (Utils::isEqual(power, m_lastOcppPowerLimitW))
                return;
            qInfo().noquote() << "[SmartChargingLimitCtrl] OCPP Power Limit:" << power;
            m_database.setSmartChargingLimitWatt(power);
            m_lastOcppPowerLimitW = power;
        },
        false);
}

std::optional<QDateTime> SmartChargingLimitCtrl::evaluateGridRegulationProfiles()
{
    return evaluateProfiles(
        [this](double limit) {
            const bool rampActive = m_database.getRampActive();
            const bool changed = !Utils::isEqual(limit, m_lastGridRegulationLimit);
            qInfo().noquote() << "[SmartChargingLimitCtrl] IsRampActive:" << boolText(rampActive) << ", IsLimitChanged:"
                              << boolText(changed);
            if (!rampActive || !changed)
                return;
            qInfo().noquote() << "[SmartChargingLimitCtrl] Grid regulation ramp current limit:" << limit;
            m_database.setGridRegulationRampCurrentLimit(limit);
            m_lastGridRegulationLimit = limit;
        },
        true);
}
