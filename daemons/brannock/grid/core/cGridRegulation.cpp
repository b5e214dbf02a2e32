/*
 * Loads the grid rules of the current country into the store and runs the sequence that holds the
 * station in safe mode. A start switches on safe mode and supervision; unless it is the initial
 * one, it also starts the delay timer, whose expiry ends both if no grid fault is active. Control
 * arrives through the store's update ids, the supervision's signals and the public calls. Writing
 * the configuration is itself such an update, so loading it can trigger the start.
 */
#include "grid/core/cGridRegulation.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"

#include "libCommon/ITimer.h"
#include "station/runtime.h"
#include "types/sysctrl/FactoryResetMethod.h"
#include "vaultclient/iVaultClient.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

// The country table is compiled into this static library; naming its registration links it
// into every program that uses the regulation.
static void registerCountryTable()
{
    // Qt's macro declares a function of the global namespace, hence this helper stands outside
    // V2G::GridRegulation.
    Q_INIT_RESOURCE(GridRegulation);
}

namespace V2G::GridRegulation {

namespace {
constexpr int NonGracefulReboot = 8;

// Unreadable JSON or a missing "countries" object gives an empty table, and an entry that is no
// object is skipped. For the caller both look like an unknown country.
QHash<QString, CountryCfg> parseJson(const QByteArray& bytes)
{
    QHash<QString, CountryCfg> table;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        qInfo().noquote() << "[cGridRegulation] parseJson error:" << error.errorString();
        return table;
    }
    const QJsonValue countries = doc.object().value(QStringLiteral("countries"));
    if (!countries.isObject()) {
        qWarning().noquote() << "[cGridRegulation] parseJson error, not 'countries' node";
        return table;
    }
    const QJsonObject entries = countries.toObject();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it.value().isObject())
            table.insert(it.key(), CountryCfg(it.value().toObject()));
    }
    return table;
}
} // namespace

cGridRegulation::cGridRegulation(iDatabase& store, PersClient::iVaultClient& persistency, QObject* parent,
                                 const libCommon::ITimeProvider* rampClock,
                                 cRampProfileController::MonotonicMs rampMonotonic)
    : QObject(parent)
    , m_store(store)
    , m_persistency(persistency)
    , m_delayTimer(V2G::TimerFactory::instance()->createTimer(QStringLiteral("GridDelayRamp"), this))
    , m_safeMode(store, this)
    , m_supervision(store, this)
    , m_rampController(store, rampClock, std::move(rampMonotonic))
{
    // Has to come before the first loadCountryConfig(), which opens the table. The constructor
    // itself loads no country; that is left to Init() or a country update.
    registerCountryTable();
    m_delayTimer->setSingleShot(true);
    connect(m_delayTimer, &libCommon::ITimer::timeout, this, &cGridRegulation::onExitGridSafeAndSupervisionMode);
    connect(&m_store, &iDatabase::sigUpdatedDatabaseData, this, &cGridRegulation::onDatabaseUpdate);
    connect(&m_supervision, &cGridSupervision::sigGridFault, this, &cGridRegulation::onGridFault);
    connect(&m_supervision, &cGridSupervision::sigStartGridRegulationAfterInitialCheck, this,
            &cGridRegulation::onStartGridRegulation);
    connect(&m_supervision, &cGridSupervision::sigViolationEnded, this, &cGridRegulation::onViolationEnded);
    connect(&m_rampController, &cRampProfileController::sigAddRampProfile, this,
            &cGridRegulation::sigAddChargingProfile);
    connect(&m_rampController, &cRampProfileController::sigRemoveRampProfile, this,
            &cGridRegulation::sigRemoveChargingProfile);
}

void cGridRegulation::Init()
{
    qInfo().noquote() << "[cGridRegulation] Init";
    // The marker file tells a restarted process from the one started at boot. Only the latter may
    // pass the check in onStartGridRegulationAfterStartup().
    if (QFile::exists(station::qpath(QStringLiteral("/run/SECC.status")))) {
        qInfo().noquote() << "[cGridRegulation] The SECC process has been restarted after boot";
        m_store.setSeccStartedByNormalBoot(false);
    } else {
        qInfo().noquote() << "[cGridRegulation] This is the original SECC process started at boot";
        m_store.setSeccStartedByNormalBoot(true);
    }
    loadCountryConfig();
}

void cGridRegulation::loadCountryConfig()
{
    QFile resource(m_resourceFile);
    if (!resource.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning().noquote() << "[cGridRegulation] ERROR: Failed to open resource file:" << resource.fileName();
        return;
    }
    const QByteArray bytes = resource.readAll();
    // Set before the configuration is stored, because the update that follows may lead to
    // onStartGridRegulationAfterDTC(), which takes an empty code as "not ready".
    m_countryCode = m_store.getCurrentCountry();
    const QHash<QString, CountryCfg> table = parseJson(bytes);
    CountryCfg cfg = table.value(m_countryCode);
    if (!cfg.isValid()) {
        qWarning().noquote() << "[cGridRegulation] no grid regulation for country:" << m_countryCode;
        // Replaces the former country's record, so its limits do not stay in force for a country
        // without rules.
        m_store.setGridRegulationConfig(CountryCfg());
        return;
    }
    // The country's values are the base, and the persisted ones are laid over them; without any
    // the table's values are used.
    QString persisted;
    if (m_persistency.read(PersistencyKey, persisted, QString()))
        cfg.updateParam(persisted.toUtf8(), 2); // keys before a rejected one stay applied
    else
        qInfo().noquote() << "[cGridRegulation] no" << PersistencyKey << "in persistency so far";
    m_store.setGridRegulationConfig(cfg);
}

void cGridRegulation::onDatabaseUpdate(int dbUPID)
{
    switch (dbUPID) {
    case iDatabase::UPID_CurrentCountry:
        qInfo().noquote() << "[cGridRegulation] recieved countryCode";
        loadCountryConfig();
        break;
    case iDatabase::UPID_SeccStartedByNormalBoot:
    case iDatabase::UPID_OnBoarding:
    case iDatabase::UPID_FactoryResetMethodStored:
    case iDatabase::UPID_RebootReason:
        // The conditions for a start can come in any order. Each of them calls the same method,
        // which checks them all again, so the last one to arrive brings the start.
        qInfo().noquote() << "[cGridRegulation] call onStartGridRegulationAfterStartup after event:" << dbUPID;
        onStartGridRegulationAfterStartup();
        break;
    case iDatabase::UPID_TimeInformation:
        if (m_store.getRampActive()) {
            qInfo().noquote()
                << "[cGridRegulation] New time information received while ramp is active - replace with new ramp";
            m_rampController.onTimeInformation();
        } else {
            qInfo().noquote() << "[cGridRegulation] New time information but no active ramp, nothing to be done";
        }
        break;
    case iDatabase::UPID_GridSafeMode: {
        const bool on = m_store.getGridSafeMode();
        qInfo().noquote() << "[cGridRegulation] Grid safe mode changed to" << (on ? "true" : "false");
        m_rampController.onSafeModeChanged(on);
        break;
    }
    case iDatabase::UPID_GridRegulationConfig:
        // A waiting DTC start goes first, even if the last change was a mere parameter update.
        // Without the second branch, changing a parameter could put the station into safe mode.
        if (m_pendingDTC) {
            qInfo().noquote() << "[cGridRegulation] call onStartGridRegulationAfterDTC";
            onStartGridRegulationAfterDTC();
        } else if (m_parameterUpdateOnly) {
            qInfo().noquote() << "[cGridRegulation] only gridRegulation parameter update happened and do not start "
                                 "gridSafe mode or timers";
        } else {
            qInfo().noquote() << "[cGridRegulation] call onStartGridRegulationAfterStartup";
            onStartGridRegulationAfterStartup();
        }
        break;
    default:
        break;
    }
}

// Each refusal returns without changing any state, so a later update can try again. Once the start
// has succeeded, m_startedAfterStartup blocks a repeat for the life of this object.
void cGridRegulation::onStartGridRegulationAfterStartup()
{
    if (m_delayTimer->isActive()) {
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] GridRegulation timer is already active";
        return;
    }
    if (m_startedAfterStartup) {
        qInfo().noquote()
            << "[cGridRegulation.onStartGridRegulation] GridRegulation already started after boot, skip GridRegulation start";
        return;
    }
    const int reason = m_store.getRebootReason();
    if (reason != NonGracefulReboot) {
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] reboot reason:" << rebootReasonText(reason)
                          << ", skip GridRegulation start";
        return;
    }
    if (!m_store.getSeccStartedByNormalBoot()) {
        qInfo().noquote()
            << "[cGridRegulation.onStartGridRegulation] SeccStartedByNormalBoot is false, skip GridRegulation start";
        return;
    }
    onStartGridRegulation(true);
}

// Also the slot for the end of the supervision's initial check. With true, supervision begins
// without the delay timer; with false, the countdown to leaving safe mode starts.
void cGridRegulation::onStartGridRegulation(bool bInitialState)
{
    qInfo().noquote() << "[cGridRegulation] onStartGridRegulation";
    m_delayTimer->stop();
    const int method = m_store.getFactoryResetMethodStored();
    // Onboarding alone does not prevent the start; the stored reset method must also be one of
    // these three.
    if (m_store.getOnBoarding()
        && (method == sysCtrl::factoryResetByUds || method == sysCtrl::factoryResetByRotarySwitch
            || method == sysCtrl::factoryResetByInstaller)) {
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] Grid onboarding is active, skip GridRegulation start";
        return;
    }
    const CountryCfg cfg = m_store.getGridRegulationConfig();
    if (!cfg.isValid()) {
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] GridRegulationConfig is not valid yet";
        return;
    }
    if (bInitialState) {
        // Set only after the configuration proved valid. An attempt that came too early therefore
        // does not use up the single start.
        m_startedAfterStartup = true;
        qInfo().noquote()
            << "[cGridRegulation.onStartGridRegulation] Initial GridSupervision active, don't start delay timer now";
    } else {
        const GridRegulationParameter* delay = cfg.rampUp.parameter(QStringLiteral("Delaytime"));
        // Fractions of a second are dropped: 90.7 gives 90000 ms. A missing "Delaytime" counts as
        // 0.
        const int interval = static_cast<int>(std::trunc(delay ? delay->value : 0.0)) * 1000;
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] set new interval for ramp delay timer(ms):"
                          << interval;
        m_delayTimer->setInterval(interval);
        m_delayTimer->start();
    }
    m_exitRefused = false;
    // Ends the effect of an earlier parameter update, so that a later configuration can lead to a
    // start again.
    m_parameterUpdateOnly = false;
    // Safe mode's store notification runs inside the setter: a running ramp leaves first.
    m_safeMode.start();
    m_supervision.start(bInitialState);
}

void cGridRegulation::onStartGridRegulationAfterDTC()
{
    // With no country yet the request is only remembered. loadCountryConfig() sets the code and
    // stores the configuration, and that update calls this method again.
    m_pendingDTC = m_countryCode.isEmpty();
    if (m_pendingDTC) {
        qInfo().noquote() << "[cGridRegulation.onStartGridRegulation] pending DTC, wait till GridRegulation ready";
        return;
    }
    onStartGridRegulation(false);
}

// Starts the full delay again with the interval already set. With a delay of 60 seconds and a
// fault after 50, safe mode ends after 110 seconds at the earliest.
void cGridRegulation::restartDelay()
{
    if (m_delayTimer->isActive())
        m_delayTimer->stop();
    m_delayTimer->start();
    m_exitRefused = false;
    m_supervision.start(false);
}

void cGridRegulation::onGridFault()
{
    qInfo().noquote() << "[cGridRegulation] grid fault detected, reset delay ramp timer and restart grid supervision";
    restartDelay();
}

void cGridRegulation::onViolationEnded()
{
    // Without this the station would stay in safe mode until some later event.
    if (!m_exitRefused || m_delayTimer->isActive() || !m_safeMode.isActive())
        return;
    qInfo().noquote() << "[cGridRegulation] grid back in band after the delay ran out, restart delay ramp timer";
    restartDelay();
}

void cGridRegulation::onExitGridSafeAndSupervisionMode()
{
    if (m_supervision.isGridFaultActive()) {
        qInfo().noquote() << "[cGridRegulation] active gridFault, exiting GridSafe and gridSupervision mode is not possible";
        // The timer is single-shot and will not ask again, so the refusal is noted for
        // onViolationEnded(), which starts a new delay.
        m_exitRefused = true;
        return;
    }
    qInfo().noquote() << "[cGridRegulation] exit GridSafe and gridSupervision mode";
    m_exitRefused = false;
    m_safeMode.stop();
    m_supervision.stop();
}

void cGridRegulation::onUpdateGridRegulationReq(QString json)
{
    // Must be set before the configuration is stored: the update handler reads it to tell a
    // parameter change from a reason to start.
    m_parameterUpdateOnly = true;
    // Changes go into a copy. If a key is refused, those applied before it are dropped with the
    // copy, unlike in loadCountryConfig(), where they stay.
    CountryCfg cfg = m_store.getGridRegulationConfig();
    // Without a country's record every key is unknown: persisting its "{}" would wipe the
    // installer's stored values.
    if (!cfg.isValid() || !cfg.updateParam(json.toUtf8(), 3)) {
        qWarning().noquote() << "[cGridRegulation] failed to apply changes";
        return;
    }
    // The new values are in force before they are persisted. If persisting fails, they still apply
    // now, but a later load will not find them.
    m_store.setGridRegulationConfig(cfg);
    if (!m_persistency.storeValue(PersistencyKey, QString::fromUtf8(cfg.toJson(2)), true, true,
                                  PersClient::SurviveFlagSet))
        qWarning().noquote() << "[cGridRegulation] failed to store in persistency";
}

void cGridRegulation::onChargingProfileChanged()
{
    m_rampController.onRampAccepted();
}

// In the unit of the timer's interval, milliseconds. The 0 does not prove that safe mode has
// ended: the timer is also idle during the initial supervision and after a refused exit.
int cGridRegulation::getRampDelayRemainingTime() const
{
    if (m_delayTimer->isActive())
        return m_delayTimer->remainingTime();
    qInfo().noquote() << "[cGridRegulation] ramp delay timer is not active";
    return 0;
}

} // namespace V2G::GridRegulation
