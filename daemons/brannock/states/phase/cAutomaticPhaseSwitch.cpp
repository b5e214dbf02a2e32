#include "states/phase/cAutomaticPhaseSwitch.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "logwell/DLT_Logs.h"
#include "states/phase/iPhaseSwitchApp.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonParseError>

namespace PhaseSwitch {

namespace {

// The brand's thresholds, as indexes into kThresholdKeys.
enum eThreshold : int {
    kPower1PTo2P,
    kPower1PTo3P,
    kPower2PTo1P,
    kPower3PTo1P,
    kTime1PTo2P,
    kTime1PTo3P,
    kTime2PTo1P,
    kTime3PTo1P,
    kTimeBetween2Switches,
    kNoDelay = -1,
};
const char* const kThresholdKeys[] = {"Power_1PTo2P", "Power_1PTo3P", "Power_2PTo1P", "Power_3PTo1P",
                                      "Time_1PTo2P",  "Time_1PTo3P",  "Time_2PTo1P",  "Time_3PTo1P",
                                      "Time_Between2Switches"};

// Control-pilot states up to C2, the last in which a switch may start.
constexpr unsigned kLastSwitchableEvseState = 5;
// Up to C1 no current flows.
constexpr int kLastStateWithoutCurrent = 4;
constexpr int kChargeStateError = 2;
constexpr int kDeviceTypeWithSecondRelay = 2;

libCommon::ITimer* singleShot(const char* name, QObject* parent)
{
    auto* timer = V2G::TimerFactory::instance()->create(QString::fromLatin1(name), parent);
    timer->setSingleShot(true);
    return timer;
}

bool serviceInfoEnabled()
{
    return svc().isInfoEnabled();
}

} // namespace

cAutomaticPhaseSwitch::cAutomaticPhaseSwitch(iDatabase& database, iPhaseSwitchApp* app, QObject* parent)
    : QObject(parent)
    , m_switchTimer(singleShot("AutomaticPhaseSwitchTimer", this))
    , m_disabledTimer(singleShot("AutomaticPhaseSwitchDisabledTimer", this))
    , m_database(database)
    , m_app(app)
{
    connect(m_switchTimer, &libCommon::ITimer::timeout, this, &cAutomaticPhaseSwitch::onAutomaticPhaseSwitchTimeout);
    connect(m_disabledTimer, &libCommon::ITimer::timeout, this,
            &cAutomaticPhaseSwitch::onAutomaticPhaseSwitchDisabledTimeout);
}

cAutomaticPhaseSwitch::~cAutomaticPhaseSwitch() = default;

int cAutomaticPhaseSwitch::targetNumberOfPhases(eSwitchState state)
{
    switch (state) {
    case Switch1PTo2P:
        return 2;
    case Switch1PTo3P:
        return 3;
    case Switch2PTo1P:
    case Switch3PTo1P:
        return 1;
    default:
        return 0;
    }
}

int cAutomaticPhaseSwitch::threshold(int index) const
{
    return m_thresholds[std::size_t(index)];
}

bool cAutomaticPhaseSwitch::readThresholdsFromFeaturelist()
{
    const char* signature = "bool PhaseSwitch::cAutomaticPhaseSwitch::readThresholdsFromFeaturelist()";
    if (!m_database.checkFeature(cBranding::V2G_AutomaticPhaseSwitchThresholds)) {
        qWarning().noquote() << "[cAutomaticPhaseSwitch] Thresholds not enabled";
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(
        m_database.getFeatureValue(cBranding::V2G_AutomaticPhaseSwitchThresholds).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        const QString reason = error.error != QJsonParseError::NoError ? error.errorString()
                                                                        : QStringLiteral("not a JSON object");
        qCritical().noquote() << signature << "Json Parse Error:" << reason;
        return false;
    }
    const QJsonObject thresholds = document.object();
    for (const char* key : kThresholdKeys) {
        if (!thresholds.contains(QLatin1String(key))) {
            qCritical().noquote() << signature << "Reading Automatic phase switch thresholds failed";
            return false;
        }
    }
    static_assert(std::size(kThresholdKeys) == kThresholdCount);
    // Read once as numbers: the decision step compares against them many times a second.
    for (std::size_t i = 0; i < kThresholdCount; ++i)
        m_thresholds[i] = thresholds.value(QLatin1String(kThresholdKeys[i])).toInt(0);
    return true;
}

void cAutomaticPhaseSwitch::Init()
{
    if (readThresholdsFromFeaturelist()) {
        qInfo().noquote() << "[cAutomaticPhaseSwitch] Automatic Phase Switch initialized";
        m_initialised = true;
    } else {
        qCritical().noquote() << "void PhaseSwitch::cAutomaticPhaseSwitch::Init()"
                              << "Error while reading phase switch configuration file - AutomaticPhaseSwitch not "
                                 "initialized";
    }
    getStatusJson();
}

void cAutomaticPhaseSwitch::getStatusJson()
{
    QJsonObject info = m_database.getPhaseSwitchInfo();
    const bool phasesL23 = m_database.getIcanPhaseDetectedL2() && m_database.getIcanPhaseDetectedL3();
    const bool secondRelay = m_database.getICanOtpParameters().deviceType == kDeviceTypeWithSecondRelay;
    info[QStringLiteral("PhaseL23Available")] = phasesL23;
    info[QStringLiteral("SecondRelayAssembled")] = secondRelay;
    info[QStringLiteral("SwitchPossible")] = phasesL23 && secondRelay;
    info[QStringLiteral("AutoPhaseSwitchInitialized")] = m_initialised;
    info[QStringLiteral("PhaseSwitchEnabled")] = m_database.getPhaseSwitchEnabled();
    info[QStringLiteral("AutoPhaseSwitchEnabled")] = m_database.getAutoPhaseSwitchEnabled();
    info[QStringLiteral("ActualPhaseTerminals")] = m_database.getActualPhaseTerminals();
    info[QStringLiteral("CurrentUsedNumberOfPhases")] = m_database.getCurrentUsedNumberOfPhases();
    info[QStringLiteral("RecommendedTotalPower")] = m_database.getRecommendedTotalPower();
    info[QStringLiteral("PhaseSwitchPending")] = m_database.getPhaseSwitchPending();
    info[QStringLiteral("AutoPhaseSwitchAllowed")] = m_allowed;
    info[QStringLiteral("PowerDeliveryWasOnBefore")] = m_database.getPowerDeliveryWasOnBefore();
    info[QStringLiteral("HlcLimitation")] = m_database.getHlcLimitation();
    info[QStringLiteral("PhaseSwitchRequest")] = m_database.getPhaseSwitchRequest();
    m_database.setPhaseSwitchInfo(info);
}

void cAutomaticPhaseSwitch::updateEvMaxNumberOfPhases()
{
    QJsonObject info = m_database.getPhaseSwitchInfo();
    if (m_database.getChargeState() != 0)
        m_evMaxNumberOfPhases = qMax(m_evMaxNumberOfPhases, m_database.getCurrentUsedNumberOfPhases());
    else
        m_evMaxNumberOfPhases = -1;
    info[QStringLiteral("EVmaxNumberOfPhases")] = m_evMaxNumberOfPhases;
    m_database.setPhaseSwitchInfo(info);
}

bool cAutomaticPhaseSwitch::checkSwitchConditions()
{
    bool ok = true;
    const auto fail = [&ok](const char* text) {
        qWarning().noquote() << text;
        ok = false;
    };
    if (!m_initialised)
        fail("[cAutomaticPhaseSwitch] Automatic Phase switch is not initialized");
    if (!m_database.getPhaseSwitchInfo().value(QStringLiteral("SwitchPossible")).toBool(false))
        fail("[cAutomaticPhaseSwitch] Phase switch is not possible");
    if (!m_database.getPhaseSwitchEnabled())
        fail("[cAutomaticPhaseSwitch] phase switching 3/1 is not enabled");
    if (!m_database.getAutoPhaseSwitchEnabled())
        fail("[cAutomaticPhaseSwitch] Automatic phase switch is not enabled");
    const int evseState = m_database.getICanEVSEState();
    if (unsigned(evseState) > kLastSwitchableEvseState) {
        qWarning().noquote()
            << "[cAutomaticPhaseSwitch] Automatic phase switch is possible only in EVSE state C2/C1/B2/B1/A2/A1 - "
               "EVSE state is"
            << cpStateName(evseState);
        ok = false;
    }
    if (m_database.getHlcLimitation())
        fail("[cAutomaticPhaseSwitch] Automatic phase switch is possible only in PWM");
    if (m_database.getChargeState() == kChargeStateError)
        fail("[cAutomaticPhaseSwitch] Automatic phase switch is not possible in ChargingErrorState");
    return ok;
}

eSwitchState cAutomaticPhaseSwitch::decide(eSwitchState decision, int delay)
{
    m_switchDelay = delay == kNoDelay ? 0 : threshold(delay);
    return decision;
}

eSwitchState cAutomaticPhaseSwitch::evaluateSwitch()
{
    const int evseState = m_database.getICanEVSEState();
    const int used = m_database.getCurrentUsedNumberOfPhases();
    const int power = m_database.getRecommendedTotalPower();
    const int maxPhases = m_evMaxNumberOfPhases;
    const bool aboveFloor = power > kMinimumPowerForOnePhase;

    if (evseState <= kLastStateWithoutCurrent) {
        // No current yet: the configuration that will apply, the pending request first.
        const int request = m_database.getPhaseSwitchRequest();
        const int terminals = m_database.getActualPhaseTerminals();
        if (request == 1 || (request == 0 && terminals == 1)) {
            if (power > threshold(kPower1PTo3P) && (maxPhases == -1 || maxPhases == 0 || maxPhases == 1 || maxPhases == 3))
                return decide(Switch1PTo3P, kTime1PTo3P);
            if (power > threshold(kPower1PTo2P) && maxPhases == 2)
                return decide(Switch1PTo2P, kTime1PTo2P);
        } else if (request == 3 || request == 2 || (request == 0 && terminals == 3)) {
            if (aboveFloor && power < threshold(kPower3PTo1P) && (maxPhases == -1 || maxPhases == 0 || maxPhases == 3))
                return decide(Switch3PTo1P, kTime3PTo1P);
            if (aboveFloor && power < threshold(kPower2PTo1P) && maxPhases == 2)
                return decide(Switch2PTo1P, kTime2PTo1P);
        }
    } else {
        switch (used) {
        case 0:
            break;
        case 1:
            if (m_database.getActualPhaseTerminals() != 1)
                return decide(SwitchError, kNoDelay);
            if (power > threshold(kPower1PTo3P) && (maxPhases == 1 || maxPhases == 3))
                return decide(Switch1PTo3P, kTime1PTo3P);
            if (power > threshold(kPower1PTo2P) && maxPhases == 2)
                return decide(Switch1PTo2P, kTime1PTo2P);
            break;
        case 2:
            if (aboveFloor && power < threshold(kPower2PTo1P))
                return decide(Switch2PTo1P, kTime2PTo1P);
            break;
        case 3:
            if (aboveFloor && power < threshold(kPower3PTo1P))
                return decide(Switch3PTo1P, kTime3PTo1P);
            break;
        default:
            return decide(SwitchError, kNoDelay);
        }
    }
    // Every step logs this: a plain text, without building a stream.
    qCInfo(svc, "[cAutomaticPhaseSwitch] No phase switch needed");
    return decide(NoSwitch, kNoDelay);
}

eSwitchState cAutomaticPhaseSwitch::automaticSwitchHandler()
{
    const char* signature = "PhaseSwitch::eSwitchState PhaseSwitch::cAutomaticPhaseSwitch::automaticSwitchHandler()";
    updateEvMaxNumberOfPhases();

    const bool conditionsMet = checkSwitchConditions();
    const eSwitchState decision = conditionsMet ? evaluateSwitch() : SwitchError;
    if (decision == SwitchError) {
        if (m_switchTimer->isActive()) {
            m_switchTimer->stop();
            if (serviceInfoEnabled())
                qCInfo(svc).noquote() << "[cAutomaticPhaseSwitch] Error in phase switch state - timer stopped";
        }
        m_pending = NoSwitch;
        m_switchDelay = 0;
        return SwitchError;
    }

    if (decision == NoSwitch) {
        if (m_pending == NoSwitch)
            return NoSwitch;
        if (m_switchTimer->isActive())
            m_switchTimer->stop();
        if (serviceInfoEnabled())
            qCInfo(svc).noquote() << "[cAutomaticPhaseSwitch] No phase switch needed - timer stopped";
        m_pending = NoSwitch;
        return NoSwitch;
    }

    if (decision != m_pending) {
        if (!m_allowed) {
            qInfo().noquote() << "[cAutomaticPhaseSwitch] Automatic Phase switch is not allowed - you need to wait: "
                              << m_disabledTimer->remainingTime() << "ms to switch again";
            m_switchDelay = 0;
            return m_pending;
        }
        if (m_switchDelay <= 0) {
            qCritical().noquote() << signature << "ERROR - This state should not be reached! - Switch Countdown is less than 1";
            m_switchDelay = 0;
            return m_pending;
        }
        // A new switch, or a change of direction: the countdown starts again.
        m_pending = decision;
        m_switchTimer->setInterval(m_switchDelay);
        m_switchTimer->start();
        if (serviceInfoEnabled())
            qCInfo(svc).noquote() << "[cAutomaticPhaseSwitch] Start switching to" << targetNumberOfPhases(decision)
                                  << "phase, after: " << m_switchTimer->remainingTime() << "ms";
        return decision;
    }

    if (m_switchTimer->isActive()) {
        qInfo().noquote() << "[cAutomaticPhaseSwitch] Switching to" << targetNumberOfPhases(m_pending)
                          << "phase, after: " << m_switchTimer->remainingTime() << "ms";
        return m_pending;
    }
    qCritical().noquote() << signature << "ERROR - This state should not be reached! - Timer is not active";
    m_pending = NoSwitch;
    m_switchDelay = 0;
    return NoSwitch;
}

void cAutomaticPhaseSwitch::onAutomaticPhaseSwitchTimeout()
{
    if (m_switchTimer->isActive())
        m_switchTimer->stop();
    const int phases = targetNumberOfPhases(m_pending);
    m_pending = NoSwitch;
    m_switchDelay = 0;
    if (phases == 0) {
        qCritical().noquote() << "void PhaseSwitch::cAutomaticPhaseSwitch::onAutomaticPhaseSwitchTimeout()"
                              << "Error - This state should not be reached! - Couldn't request phase switch - Can't "
                                 "switch to 0 phase";
        return;
    }
    if (!checkSwitchConditions()) {
        qInfo().noquote() << "[cAutomaticPhaseSwitch] Couldn't request phase switch - Some conditions are not achieved";
        return;
    }
    if (serviceInfoEnabled())
        qCInfo(svc).noquote() << "[cAutomaticPhaseSwitch] Request phase switch to:" << phases << "phase";
    if (m_app && m_app->methRequestPhaseSwitch(phases))
        qInfo().noquote() << "[cAutomaticPhaseSwitch] Phase switch request accepted";
    else
        qInfo().noquote() << "[cAutomaticPhaseSwitch] Phase switch request rejected";

    // A rejected request blocks all the same, so a refusing application is not asked every step.
    m_allowed = false;
    m_database.setAutoPhaseSwitchAllowed(false);
    m_disabledTimer->setInterval(threshold(kTimeBetween2Switches));
    m_disabledTimer->start();
    qInfo().noquote() << "[cAutomaticPhaseSwitch] Automatic phase switch is not allowed for:"
                      << m_disabledTimer->remainingTime() << "ms";
}

void cAutomaticPhaseSwitch::onAutomaticPhaseSwitchDisabledTimeout()
{
    if (m_disabledTimer->isActive())
        m_disabledTimer->stop();
    m_allowed = true;
    m_database.setAutoPhaseSwitchAllowed(true);
    qInfo().noquote() << "[cAutomaticPhaseSwitch] Automatic phase switch is allowed";
}

} // namespace PhaseSwitch
