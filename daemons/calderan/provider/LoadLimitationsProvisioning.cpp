/*
 * Turns provider updates into a five-state consumption limit and publishes it on D-Bus, along with
 * the per-phase current limits and the availability. Changes enter through onUpdateDatabaseData,
 * which depending on the id sends the list, sends or delays the availability, or runs
 * updateLPCValues. That evaluation and the periodic onTimer both change state through
 * switchToLPCState, whose leave and enter steps keep the elapsed timers and m_lpcLimit in line
 * with m_state. The ampere and phase helpers stand apart: they read the provider afresh and leave
 * the state machine alone.
 */
#include "provider/LoadLimitationsProvisioning.h"

#include "hemsloadcontrol_adaptor.h"
#include "clients/branding/cBranding.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>

namespace keys = jsonkeys_HEMS_Mgr::json_loadLimits;

namespace {
// Period of the checks in onTimer. Deadlines are polled, so one is noticed up to about a tick
// after it has passed.
constexpr int kLpcTickMs = 1234;
constexpr double kVoltsPerPhase = 230.0;

QString compact(const QJsonDocument& document)
{
    return QString::fromLatin1(document.toJson(QJsonDocument::Compact));
}
} // namespace

// Takes a plain int, so numbers outside the enum are accepted; they read as "Init", the same text
// as the real Init state.
QString LoadLimitationsProvisioning::LPCStateToString(int state)
{
    switch (state) {
    case UnlimitedControlled:
        return QStringLiteral("UnlimitedControlled");
    case Limited:
        return QStringLiteral("Limited");
    case Failsafe:
        return QStringLiteral("Failsafe");
    case UnlimitedAutonomous:
        return QStringLiteral("UnlimitedAutonomous");
    default:
        return QStringLiteral("Init");
    }
}

LoadLimitationsProvisioning::LoadLimitationsProvisioning(IEEBusDataProvider& provider, QDBusConnection& connection,
                                                         QObject* parent, std::shared_ptr<ILpcClock> clock,
                                                         cBranding* branding)
    : QObject(parent), m_provider(provider), m_clock(clock ? std::move(clock) : std::make_shared<CSteadyLpcClock>()),
      m_hemsDisconnectedTimer(m_clock->makeTimer()), m_lpcTimer(m_clock->makeTimer()), m_failsafeTimer(*m_clock),
      m_limitTimer(*m_clock)
{
    // The adaptor is a child of this object, which owns it and through which ExportAdaptors finds
    // it. A failed registration is only logged: the state machine and the Qt signals work without
    // D-Bus.
    new cHemsManagerLoadControlDbusInterface(this);
    if (!connection.registerObject(QStringLiteral("/LoadControl"), this, QDBusConnection::ExportAdaptors))
        qWarning("Could not register LoadControl on DBus");

    connect(m_lpcTimer.get(), &libCommon::ITimer::timeout, this, &LoadLimitationsProvisioning::onTimer);

    // A branding passed in wins over the process-wide one. With neither, or without the feature,
    // the disconnect timer is never started and a loss of support is announced at once.
    QPointer<cBranding> brand = branding ? QPointer<cBranding>(branding) : cBranding::instance();
    if (brand && brand->checkFeature(cBranding::LoadControlHEMSDisconnectedTimeout)) {
        m_hemsDisconnectedTimeoutConfigured = true;
        bool ok = false;
        const int ms = brand->getFeatureValue(cBranding::LoadControlHEMSDisconnectedTimeout).toInt(&ok);
        // A feature value that is no integer gives an interval of 0, so no grace period remains
        // although the timeout counts as configured.
        m_hemsDisconnectedTimer->setInterval(ok ? ms : 0);
        m_hemsDisconnectedTimer->setSingleShot(true);
        connect(m_hemsDisconnectedTimer.get(), &libCommon::ITimer::timeout, this,
                &LoadLimitationsProvisioning::onHemsDisconnectedTimeout);
    }

    // Starting the timer evaluates nothing yet. The state stays Init until an update id reaches
    // onUpdateDatabaseData, and this constructor does not connect the provider to that slot, so
    // the owner has to.
    m_lpcTimer->setInterval(kLpcTickMs);
    m_lpcTimer->start();
}

LoadLimitationsProvisioning::~LoadLimitationsProvisioning() = default;

// ---- queries ----

bool LoadLimitationsProvisioning::IsLPCSupported() const
{
    // The heartbeat is part of the condition, so losing it while UnlimitedControlled or Limited
    // leads to Failsafe even if the provider still reports LPC support.
    return m_provider.GetHeartbeatRunning() && m_provider.GetLPCSupport();
}

// One of the two supports is enough, but neither counts without a running heartbeat. LPC support
// plays no part here.
bool LoadLimitationsProvisioning::AreLimitsValidAndSupported() const
{
    return m_provider.GetHeartbeatRunning()
           && (m_provider.GetLoadControlHemsSupport() || m_provider.GetSelfConsumptionHemsSupport());
}

// ---- evaluation ----

void LoadLimitationsProvisioning::updateLPCValues()
{
    // Both inputs are read once, so the whole decision below rests on one view of the provider.
    const bool supported = IsLPCSupported();
    const bool active = m_provider.GetActivePowerConsumptionLimitWatt().active;
    switch (m_state) {
    case Init:
        // Without support the machine waits in Init: Failsafe is entered only after control has
        // been established once.
        if (supported)
            switchToLPCState(active ? Limited : UnlimitedControlled);
        break;
    case UnlimitedControlled:
        if (!supported)
            switchToLPCState(Failsafe);
        else if (active)
            switchToLPCState(Limited);
        break;
    case Limited:
        if (!supported) {
            switchToLPCState(Failsafe);
        } else if (!active) {
            switchToLPCState(UnlimitedControlled);
        } else {
            // Handled here because switchToLPCState(Limited) would return at its same-state check.
            // A new value would then be neither stored nor signalled, and the expiry would not
            // restart.
            updateLimitFromEEBus();
            emit LPCLimitUpdate(lPCLimitInWatt());
        }
        break;
    case Failsafe:
    case UnlimitedAutonomous:
        // Regained support ends both states at once, whatever is left of the fail-safe duration.
        // Until then Failsafe can only move on to UnlimitedAutonomous, through onTimer.
        if (supported)
            switchToLPCState(active ? Limited : UnlimitedControlled);
        break;
    }
}

// Copies value and active flag but not the expiry, which onTimer reads from the provider.
// Restarting the timer makes the expiry count from the latest update: with an expiry of 5000, a
// refresh after 4000 ms keeps the limit until 9000 ms after the first one.
void LoadLimitationsProvisioning::updateLimitFromEEBus()
{
    const EEBus::Data::ActiveStateValue limit = m_provider.GetActivePowerConsumptionLimitWatt();
    m_lpcLimit.value = limit.value;
    m_lpcLimit.active = limit.active;
    m_limitTimer.start();
}

// Ends the two states that time can end; in the other three a tick does nothing.
void LoadLimitationsProvisioning::onTimer()
{
    if (m_state == Failsafe) {
        // The cast comes before the multiplication so that the product is formed in 64 bits: 7200
        // s becomes 7200000 ms, and durations above 2147483 s would no longer fit an int. The
        // duration is read on each tick, so a change also applies to a fail-safe period already
        // running.
        const qint64 durationMs = qint64(m_provider.GetFailsafeLimits().GetDurationSeconds()) * 1000;
        if (m_failsafeTimer.elapsed() > durationMs)
            switchToLPCState(UnlimitedAutonomous);
    } else if (m_state == Limited) {
        const EEBus::Data::ActiveStateValue limit = m_provider.GetActivePowerConsumptionLimitWatt();
        // An expiry below 1 means the limit does not time out. The comparison is strict: with 5000
        // and ticks 1234 ms apart from the start, 4936 ms still passes and 6170 ms ends the limit.
        const bool timedOut = limit.expiryTime >= 1 && m_limitTimer.elapsed() > limit.expiryTime;
        // The inactive case also catches a limit withdrawn without an update id having reached
        // updateLPCValues.
        if (timedOut || !limit.active) {
            qInfo() << "[LPC] Limit expired " << limit.expiryTime << (limit.active ? "true" : "false");
            switchToLPCState(UnlimitedControlled);
        }
    }
}

// The single place where m_state changes. The log line comes before the same-state check, so
// requests that change nothing are logged too.
void LoadLimitationsProvisioning::switchToLPCState(eLPCState next)
{
    if (svc().isInfoEnabled())
        qCInfo(svc) << "[LPC] switch from state " << LPCStateToString(m_state) << " to "
                    << LPCStateToString(next);
    // Asking for the current state runs no leave or enter step and sends no signal, so a running
    // deadline is not restarted.
    if (next == m_state)
        return;
    // The order matters: the old state's timer is cleared first, and m_state is set before the
    // enter step emits, so a directly connected slot calling getLPCState already sees the new
    // state.
    onLeaveLPCState(m_state);
    m_state = next;
    onEnterLPCState(next);
}

void LoadLimitationsProvisioning::onLeaveLPCState(eLPCState old)
{
    // An invalidated timer reports 0 elapsed, so a start time from an earlier visit cannot end a
    // later one.
    if (old == Limited)
        m_limitTimer.invalidate();
    else if (old == Failsafe)
        m_failsafeTimer.invalidate();
}

void LoadLimitationsProvisioning::onEnterLPCState(eLPCState next)
{
    // The unlimited states clear only the active flag and keep the last number in value, so
    // readers must check active first. The signal follows the branch because it serializes
    // m_lpcLimit.
    if (next == Limited)
        updateLimitFromEEBus();
    else if (next == Failsafe)
        ActivateFailSafeLPCSetting();
    else
        m_lpcLimit.active = false;
    emit LPCLimitUpdate(lPCLimitInWatt());
}

// Puts the fail-safe consumption limit in force as an active limit and starts its period. The
// limit is taken once on entry: a later change of the provider's value does not reach m_lpcLimit
// during the same stay in Failsafe.
void LoadLimitationsProvisioning::ActivateFailSafeLPCSetting()
{
    const EEBus::Data::CFailsafeLimitsDesr failsafe = m_provider.GetFailsafeLimits();
    m_lpcLimit.active = true;
    m_lpcLimit.value = failsafe.GetConsumeLimit().ToDouble();
    m_failsafeTimer.start();
    if (svc().isInfoEnabled())
        qCInfo(svc) << "[LPC] Set Deadline to" << failsafe.GetDurationSeconds() << "seconds";
}

// ---- provider updates ----

void LoadLimitationsProvisioning::onUpdateDatabaseData(int databaseUpdateId)
{
    switch (databaseUpdateId) {
    // VASAvailable and PVExcessMode belong here because they decide whether the self-consumption
    // entry in watts is shown as active in the list.
    case LoadControlLimits:
    case VASAvailable:
    case PVExcessMode:
        emit LoadLimitUpdate(json_loadLimits());
        break;
    case LoadControlHemsSupport:
    case SelfConsumptionHemsSupport:
        announceAvailabilityWithDelay();
        break;
    case HeartbeatRunning:
        // A grace period still running has to stop before availability is announced, or its
        // timeout would later send false for a manager that is back.
        if (m_hemsDisconnectedTimeoutConfigured && loadControlAvailability())
            m_hemsDisconnectedTimer->stop();
        emit LoadControlAvailabilityUpdate(loadControlAvailability());
        updateLPCValues();
        break;
    case ActivePowerConsumptionLimitWatt:
    case LPCSupport:
        updateLPCValues();
        break;
    case OSCEVPowerLimit:
        emit LoadControlAvailabilityUpdate(loadControlAvailability());
        break;
    default:
        break;
    }
}

// Reports gained support at once but holds back a loss for the configured time, so a short dropout
// sends no false. Only the signal waits: the LoadControlAvailability property keeps reading the
// live state.
void LoadLimitationsProvisioning::announceAvailabilityWithDelay()
{
    if (!m_hemsDisconnectedTimeoutConfigured) {
        emit LoadControlAvailabilityUpdate(loadControlAvailability());
        return;
    }
    if (loadControlAvailability()) {
        m_hemsDisconnectedTimer->stop();
        emit LoadControlAvailabilityUpdate(true);
        return;
    }
    // Repeated loss reports leave a running timer alone. Restarting it each time could put off the
    // announcement without end.
    if (m_hemsDisconnectedTimer->isActive())
        return;
    m_hemsDisconnectedTimer->start();
    qWarning().noquote() << "[LoadLimitationsProvisioning] HEMS disconnected. Continue with current load control state for "
                         << m_hemsDisconnectedTimer->interval() << " msec.";
}

// Sends false without looking at the provider again; it relies on the timer having been stopped
// when availability returned.
void LoadLimitationsProvisioning::onHemsDisconnectedTimeout()
{
    qWarning().noquote() << "[LoadLimitationsProvisioning] HEMS still disconnected after continuing for "
                         << m_hemsDisconnectedTimer->interval() << " msec. Remove LoadControlAvailability.";
    emit LoadControlAvailabilityUpdate(false);
}

// ---- amperes and phases ----

double LoadLimitationsProvisioning::GetLPCLimitInAmpere(const EEBus::Data::ActiveStateValue& limit) const
{
    const int phases = m_provider.GetNumberOfConnectedPhases();
    const double carMin = m_provider.GetCarCurrentMin();
    if (!limit.active)
        return -1;
    if (limit.value < 0) {
        qWarning() << "[LoadLimitationsProvisioning] LPC Limit is smaller than 0 but active ";
        return -1;
    }
    // Before the first full co-processor read there are no phases: no current to give.
    if (phases < 1) {
        qWarning() << "[LoadLimitationsProvisioning] No connected phases known for the LPC Current Limit";
        return -1;
    }
    double ampere = limit.value / kVoltsPerPhase / phases;
    // A current below the car's minimum becomes 0 rather than being raised to it, since raising
    // would exceed the limit. With a minimum of 6 A on three phases, 2760 W gives 4 A and so 0,
    // while 4140 W gives exactly 6 A and stays.
    if (carMin > ampere) {
        qInfo() << "[LoadLimitationsProvisioning] LPC Current Limit smaller than min ";
        ampere = 0;
    }
    qInfo() << "[LoadLimitationsProvisioning] LPC Current Limit " << ampere;
    return ampere;
}

// Finds the phase through the measurement id shared by limit and connection map. Gives -1 when no
// entry matches; if several do, the last one wins.
int LoadLimitationsProvisioning::GetPhaseForLimit(const cZezCurrentlimit& limit) const
{
    QList<cCurrentMeasurementId> map;
    m_provider.GetElectricalConnectionIdMap(map);
    int phase = -1;
    for (const cCurrentMeasurementId& entry : map) {
        if (unsigned(entry.id()) == limit.measurementId())
            phase = entry.measuredPhase();
    }
    return phase;
}

// Overwrites the whole slot. The valid flag tells a filled slot from one for which no limit was
// found, even if the limit is inactive or 0.
void LoadLimitationsProvisioning::FillPhaseValues(Hems::data::Limit& target, const cZezCurrentlimit& limit,
                                                  const QString& phase)
{
    target.value = limit.currentLimit();
    target.active = limit.getIsLimitActive();
    target.scopeType = limit.getScopeTypeString();
    target.category = limit.getCategoryString();
    target.phaseName = phase;
    target.valid = true;
}

// Fills up to three slots, index 0 for L1 to 2 for L3. Slots without a matching limit are not
// reset, so the caller should pass a fresh object; a second limit for the same phase and scope
// replaces the first.
void LoadLimitationsProvisioning::GetLimitsForScopeType(const QList<cZezCurrentlimit>& limits,
                                                         Hems::data::PhaseLimits& phases,
                                                         zez_datagram::ScopeType::Value scope) const
{
    for (const cZezCurrentlimit& limit : limits) {
        if (limit.getScopeType() != int(scope))
            continue;
        // The range check guards the array index and also catches the -1 for an unknown
        // measurement id. Such a limit is logged and skipped while the rest are still processed.
        const int phase = GetPhaseForLimit(limit);
        if (phase >= 0 && phase <= 2) {
            static const QString names[] = {jsonkeys_HEMS_Mgr::phaseL1, jsonkeys_HEMS_Mgr::phaseL2,
                                            jsonkeys_HEMS_Mgr::phaseL3};
            FillPhaseValues(phases.phase[size_t(phase)], limit, names[phase]);
        } else {
            qInfo() << "[LoadLimitationsProvisioning] Found invalid phase info for Limit with Id: " << limit.limitId();
        }
    }
}

void LoadLimitationsProvisioning::GetDisChargeLimits(const QList<cZezCurrentlimit>& limits,
                                                      Hems::data::PhaseLimits& phases) const
{
    // The three wrappers differ only in the scope. Its number is cast to the parameter's type here
    // and back to int for the comparison.
    GetLimitsForScopeType(limits, phases, zez_datagram::ScopeType::Value(cZezCurrentlimit::ScopeDischarge));
}

void LoadLimitationsProvisioning::GetOSCEVLimits(const QList<cZezCurrentlimit>& limits,
                                                  Hems::data::PhaseLimits& phases) const
{
    GetLimitsForScopeType(limits, phases, zez_datagram::ScopeType::Value(cZezCurrentlimit::ScopeSelfConsumption));
}

void LoadLimitationsProvisioning::GetOPEVLimits(const QList<cZezCurrentlimit>& limits,
                                                 Hems::data::PhaseLimits& phases) const
{
    GetLimitsForScopeType(limits, phases, zez_datagram::ScopeType::Value(cZezCurrentlimit::ScopeOverloadProtection));
}

// ---- JSON ----

QString LoadLimitationsProvisioning::lPCLimitInWatt() const
{
    return compact(QJsonDocument(m_lpcLimit.Serialize()));
}

QString LoadLimitationsProvisioning::json_loadLimits() const
{
    return compact(QJsonDocument(createJSONCurrentLimitValuesForDBus()));
}

// Uses each limit's own serialization, without the phase lookup and the extra entry in watts that
// the D-Bus list has.
QJsonArray LoadLimitationsProvisioning::createJSONCurrentLimitValues() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    QJsonArray array;
    for (const cZezCurrentlimit& limit : limits)
        array.append(limit.serialize());
    return array;
}

QJsonArray LoadLimitationsProvisioning::createJSONCurrentLimitValuesForDBus() const
{
    QList<cZezCurrentlimit> limits;
    m_provider.GetLoadControlLimits(limits);
    QList<cCurrentMeasurementId> map;
    m_provider.GetElectricalConnectionIdMap(map);
    QJsonArray array;
    for (const cZezCurrentlimit& limit : limits) {
        QJsonObject entry{{keys::jsonkey_ScopeType, limit.getScopeTypeString()},
                          {keys::jsonkey_Limit, limit.currentLimit()},
                          {keys::jsonkey_LimitActive, limit.getIsLimitActive()},
                          {keys::jsonkey_LimitCategory, limit.getCategoryString()}};
        // The phase key is left out when no map entry fits, so readers must cope with its absence.
        // The scan runs to the end, so the last match counts, as in GetPhaseForLimit.
        const cCurrentMeasurementId* match = nullptr;
        for (const cCurrentMeasurementId& id : map) {
            if (unsigned(id.id()) == limit.measurementId())
                match = &id;
        }
        if (match)
            entry.insert(keys::jsonkey_measuredPhase, match->getMeasuredPhaseAsString());
        array.append(entry);
    }
    const EEBus::Data::ActiveStateValue oscev = m_provider.GetOSCEVPowerLimit();
    // The recommendation counts as active only while self-consumption is on, through a non-zero
    // excess mode or an available VAS. The entry itself is always appended, so six phase limits
    // give seven entries and an empty limit list still gives one.
    const bool selfConsumptionOn = m_provider.GetPVExcessMode().value != 0 || m_provider.GetVASAvailable();
    array.append(QJsonObject{{keys::jsonkey_Limit, oscev.value},
                             {keys::jsonkey_LimitActive, oscev.active && selfConsumptionOn},
                             {keys::jsonkey_LimitCategory, keys::category_Recommendation},
                             {keys::jsonkey_ScopeType, keys::scopeType_SelfConsumptionInWatt},
                             {keys::jsonkey_measuredPhase, jsonkeys_HEMS_Mgr::phaseL123}});
    return array;
}
