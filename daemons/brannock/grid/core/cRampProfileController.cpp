/*
 * Builds a ramp profile from the store, hands its text out by signal and tracks how much of the
 * ramp has run. A ramp begins with activate(0); onRampAccepted then arms the expiry timer, whose
 * timeout calls deactivate. When the clock is set, onTimeInformation withdraws the current profile
 * and lets a step timer activate a replacement at the next whole step. The store's ramp-active and
 * ramp-scheduled flags decide how far deactivate goes: a full reset, or just removing the profile
 * while the replacement is pending.
 */
#include "grid/core/cRampProfileController.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "limits/core/LocalProfileGenerator.h"

#include "libCommon/CTimeProvider.h"
#include "libCommon/ITimer.h"

#include <QDebug>
#include <QElapsedTimer>

#include <algorithm>

namespace V2G::GridRegulation {

namespace {
constexpr int GridRegulationSource = 1001;
constexpr int StackSourceOther = 1;
constexpr int StepSecs = 60;

// The clock starts on the first call, so a reading means nothing by itself; only differences
// between two readings are used.
qint64 steadyMs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}
} // namespace

// m_ownClock is declared before m_profileClock in the class and so is built first, which get()
// relies on. It stays null when the caller supplies a clock, and that clock must then outlive the
// controller.
cRampProfileController::cRampProfileController(iDatabase& store, const libCommon::ITimeProvider* profileClock,
                                               MonotonicMs monotonic)
    : m_store(store)
    , m_ownClock(profileClock ? nullptr : std::make_unique<libCommon::CTimeProvider>())
    , m_profileClock(profileClock ? profileClock : m_ownClock.get())
    , m_monotonic(monotonic ? std::move(monotonic) : MonotonicMs(&steadyMs))
    , m_rampExpiryTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("RampExpiryTimer"), this))
    , m_stepTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("StepTimer"), this))
{
    m_rampExpiryTimer->setSingleShot(true);
    connect(m_rampExpiryTimer, &libCommon::ITimer::timeout, this, [this] {
        qInfo().noquote() << "[cRampProfile] Timeout of ramp expiry timer, deactivate ramp profile";
        deactivate();
    });
}

// Defined here because the header only forward-declares ITimeProvider, and unique_ptr needs the
// complete type to delete it.
cRampProfileController::~cRampProfileController() = default;

qint64 cRampProfileController::clockSecs() const
{
    // A negative start means no ramp was activated yet. Division drops the fraction, so 59999 ms
    // count as 59 s.
    return m_rampStartMs < 0 ? 0 : (m_monotonic() - m_rampStartMs) / 1000;
}

void cRampProfileController::activate(int startStep)
{
    qInfo().noquote() << "[cRampProfile] Activating grid regulation ramp profile, startStep =" << startStep;
    m_store.setRampScheduled(false);
    m_store.setRampActive(true);

    const LocalProfileGenerator generator(*m_profileClock, m_store);
    const libsmartcharge::ChargingProfile profile = generator.generateRampProfile(startStep);
    // Kept because deactivate passes this same text along to have the profile removed.
    m_rampProfileText = QString(profile);

    const int duration = profile.chargingSchedule.empty() ? 0 : profile.chargingSchedule.front().duration.value_or(0);
    if (startStep <= 0) {
        m_elapsedBeforeReplace = 0;
        m_totalDuration = duration;
    } else {
        // A replacement keeps the first ramp's total duration. With a total of 600 s and startStep
        // 3, 180 s count as elapsed and 420 s remain.
        m_elapsedBeforeReplace = startStep * StepSecs;
        qInfo().noquote() << "[cRampProfile] Replaced ramp duration:" << duration
                          << "Time elapsed before ramp was replaced:" << m_elapsedBeforeReplace;
    }
    qInfo().noquote() << "[cRampProfile] Total ramp duration:" << m_totalDuration;
    m_remaining = std::max(0, m_totalDuration - m_elapsedBeforeReplace);
    qInfo().noquote() << "[cRampProfile] Ramp ends in" << m_remaining << "seconds";

    // m_remaining is set before this because a directly connected receiver may call onRampAccepted
    // before the emit returns.
    emit sigAddRampProfile(m_rampProfileText, GridRegulationSource);
    // The clock restarts with each activation; earlier steps are carried in
    // m_elapsedBeforeReplace, so onTimeInformation adds the two.
    m_rampStartMs = m_monotonic();
}

void cRampProfileController::onRampAccepted()
{
    qInfo().noquote() << "[cRampProfile] Ramp successfully added to profile stack. Remove after expiry!";
    m_rampExpiryTimer->setInterval(m_remaining * 1000);
    m_rampExpiryTimer->start();
}

void cRampProfileController::deactivate()
{
    if (!m_store.getRampActive()) {
        qWarning().noquote() << "[cRampProfile] Ramp not active, deactivation not possible";
        return;
    }
    qInfo().noquote() << "[cRampProfile] Deactivating currently active grid regulation ramp profile...";
    emit sigRemoveRampProfile(m_rampProfileText, StackSourceOther);
    m_rampProfileText.clear();
    // The replacement keeps timers, counters and flags.
    if (m_store.getRampScheduled() && !m_store.getGridSafeMode())
        return;

    qInfo().noquote() << "[cRampProfile] Resetting ramp properties after" << clockSecs() << "secs";
    if (m_rampExpiryTimer->isActive())
        m_rampExpiryTimer->stop();
    if (m_stepTimer->isActive())
        m_stepTimer->stop();
    m_elapsedBeforeReplace = 0;
    m_totalDuration = 0;
    m_remaining = 0;
    // A pending replacement dies with the ramp.
    m_store.setRampScheduled(false);
    m_store.setRampActive(false);
    m_store.setGridRegulationRampCurrentLimit(std::nullopt);
}

void cRampProfileController::onTimeInformation()
{
    if (!m_store.getRampActive()) {
        qWarning().noquote() << "[cRampProfile] Ramp not active, time sync ignored";
        return;
    }
    // After 130 s the step is 2 and the wait 50 s, so step 3 starts at 180 s. Exactly on a
    // boundary, at 120 s, the wait is a whole 60 s.
    const qint64 secs = m_elapsedBeforeReplace + clockSecs();
    const int step = static_cast<int>(secs / StepSecs);
    const int wait = StepSecs - static_cast<int>(secs % StepSecs);
    qInfo().noquote() << "[cRampProfile] Scheduling new ramp at next step" << step + 1 << "(in" << wait << "seconds)"
                      << "elapsedSecs:" << secs;
    m_stepTimer->stop();
    // Without this, repeated time syncs would pile up lambdas, and one timeout would activate
    // several steps, the older ones outdated.
    disconnect(m_stepTimer, &libCommon::ITimer::timeout, nullptr, nullptr);
    connect(m_stepTimer, &libCommon::ITimer::timeout, this, [this, step] {
        qInfo().noquote() << "[cRampProfile] step Timer expired, activate next step:" << step + 1;
        activate(step + 1);
    });
    m_stepTimer->setSingleShot(true);
    m_stepTimer->setInterval(wait * 1000);
    m_stepTimer->start();
    qInfo().noquote() << "[cRampProfile] Step Timer status:" << (m_stepTimer->isActive() ? "true" : "false");
    // Must be set before deactivate, which otherwise does the full reset and stops the step timer
    // just started. In safe mode the full reset happens anyway and drops the replacement.
    m_store.setRampScheduled(true);
    deactivate();
}

void cRampProfileController::onSafeModeChanged(bool on)
{
    if (on)
        deactivate();
    else if (m_store.getChargeState() != 0)
        activate(0);
}

} // namespace V2G::GridRegulation
