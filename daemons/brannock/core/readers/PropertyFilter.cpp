/*
 * Delays falling values on their way into the store and lets rising ones through. requestUpdate()
 * remembers the newest value, evaluatePending() compares it with the stored one, and callSetter()
 * writes it, either directly or when the timer fires. The phase filter feeds this from the
 * measured currents while charging and resets it otherwise.
 */
#include "core/readers/PropertyFilter.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include <QDebug>

namespace V2G {

IntPropertyFilter::IntPropertyFilter(libCommon::ITimer* timer, std::function<int()> getter,
                                     std::function<void(int)> setter, int resetValue, int policies, QObject* parent)
    : QObject(parent)
    , m_timer(timer)
    , m_getter(std::move(getter))
    , m_setter(std::move(setter))
    , m_resetValue(resetValue)
    , m_policies(policies)
{
    setObjectName(QStringLiteral("PropertyFilter"));
    m_timer->setParent(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &libCommon::ITimer::timeout, this, &IntPropertyFilter::callSetter);
}

IntPropertyFilter::~IntPropertyFilter() = default;

void IntPropertyFilter::log(const char* text, int value) const
{
    qInfo().noquote() << QStringLiteral("[%1%2").arg(objectName(), QLatin1String(text)) << value;
}

void IntPropertyFilter::requestUpdate(int value)
{
    log("] requestUpdate:", value);
    m_pendingVal = value;
    if (m_policies & FilterOn) {
        evaluatePending();
        return;
    }
    qWarning().noquote() << QStringLiteral("[%1] policies is not implemented:").arg(objectName()) << m_policies;
}

void IntPropertyFilter::evaluatePending()
{
    const int current = m_getter();
    // With 3 stored, a request for 1 waits; a request for 3 before the timer fires is written at
    // once and cancels the wait, so a short dip never reaches the store.
    const bool holdBack = ((m_policies & HoldAtReset) && current == m_resetValue) || current > m_pendingVal;
    if (!holdBack) {
        callSetter();
        return;
    }
    // The running timer is not restarted, so repeated requests cannot postpone the write; it takes
    // the newest pending value.
    if (m_timer->isActive()) {
        log("] timer is already active, new pendingVal:", m_pendingVal);
        return;
    }
    log("] start timer for pendingVal:", m_pendingVal);
    m_timer->start();
}

void IntPropertyFilter::callSetter()
{
    if (m_timer->isActive())
        m_timer->stop();
    log("] call setter with:", m_pendingVal);
    m_setter(m_pendingVal);
}

void IntPropertyFilter::reset()
{
    log("] reset with val:", m_resetValue);
    m_pendingVal = m_resetValue;
    callSetter();
}

UsedNumberOfPhaseFilter::UsedNumberOfPhaseFilter(iDatabase& store, QObject* parent)
    : IntPropertyFilter(
          [parent] {
              // Runs before the base class is constructed, so the timer first gets the outer
              // parent; the base constructor then makes it the filter's child.
              auto* timer = TimerFactory::instance()->createTimer(QStringLiteral("UsedNumberOfPhasesFilterTimer"), parent);
              timer->setInterval(5000);
              return timer;
          }(),
          [&store] { return store.getCurrentUsedNumberOfPhases(); },
          [&store](int value) { store.setCurrentUsedNumberOfPhases(value); }, 0, FilterOn | HoldAtReset, parent)
{
    setObjectName(QStringLiteral("UsedNumberOfPhaseFilter"));
}

void UsedNumberOfPhaseFilter::reevaluate(iDatabase& store)
{
    if (!store.getIcanPhaseDetectedL3())
        return;
    if (store.getChargingActive()) {
        requestUpdate(store.getICanActualCurrents().phasesInUse());
        return;
    }
    // Without charging, 0 is written at once, and any pending fall is dropped.
    reset();
}

} // namespace V2G
