/*
 * Reads current limits, phases, energy values and system state from the iCAN service and passes
 * them to the provider. Init watches for the service; its arrival creates a proxy, connects the
 * signals and starts readICanData, which arms a one-second retry while the provider still lacks
 * its important data. The detected phases decide which measurement ids and limits exist, and
 * setCurrentFromICanJson fills in values for the ids the provider holds. Later signals update
 * single values, and a change of phases repeats the full read. proxyMutex guards the replacing of
 * the proxy against ReSetSystemState.
 */
#include "provider/CDBICanSync.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/frame/ReaderBus.h"
#include "daemon/DBusHelpers.h"
#include "daemon/Names.h"
#include "jsonkeys/jsonkeys_HEMS_Mgr.h"
#include "jsonkeys/jsonkeys_iCAN.h"
#include "types/ican/ChargingRecords.h"

#include <QDebug>
#include <QThread>

#include <cmath>

namespace {

const QString kICanService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
constexpr int kRetryMs = 1000;
constexpr double kMaxReading = 30000.0;
constexpr double kMaxPower = 15000000.0;

// Relative comparison: two zeros are equal, one zero and anything else are not.
bool energyDiffers(double a, double b)
{
    // Scaled by the smaller magnitude, so the tolerance grows with the values. For 0 and 5, 5e12 >
    // 0 holds and they differ; for 0 and 0, 0 > 0 fails and they are equal.
    return std::fabs(a - b) * 1e12 > std::min(std::fabs(a), std::fabs(b));
}

// A value outside 0 to 30000 becomes 0 and is not clamped to the nearer bound: 30001 gives 0, and
// so does -5.
double reading(double value)
{
    return value >= 0 && value <= kMaxReading ? value : 0.0;
}

// Ties an id to its kind of measurement, unit and scope. The default branch serves the
// single-phase powers, which readICanData passes as ePowerL1 + i.
cCurrentMeasurementId measurementId(eMeasurementIds id, const QString& phase)
{
    using namespace jsonkeys_HEMS_Mgr;
    using namespace calderan::keys;
    switch (id) {
    case eCurrentL1: case eCurrentL2: case eCurrentL3:
        return {id, phase, currentMeas, A, AcCurrent, 6, 30};
    case eChargedEnergy:
        return {id, phase, energyMeas, Wh, Charge, 65534, 65534};
    case eAcPowerTotal:
        return {id, phase, powerMeas, W, AcPowerTotal, 65534, 65534};
    default:
        return {id, phase, powerMeas, W, AcPower, 65534, 65534};
    }
}

// Three limits per current id, numbered from 1 over the whole list.
QList<cZezCurrentlimit> limitsOf(const QList<cCurrentMeasurementId>& ids)
{
    QList<cZezCurrentlimit> limits;
    int next = 1;
    for (const cCurrentMeasurementId& entry : ids) {
        // Powers, energy and totals get no limits and use up no number: with currents L1 and L2 in
        // the list, L1 gets limits 1 to 3 and L2 gets 4 to 6.
        if (entry.id() < eCurrentL1 || entry.id() > eCurrentL3)
            continue;
        limits.append({entry.id(), next++, 1, 0, cZezCurrentlimit::ScopeOverloadProtection, 6, 30, 0.1, false, 0});
        limits.append({entry.id(), next++, 1, 1, cZezCurrentlimit::ScopeSelfConsumption, 6, 30, 0.1, false, 0});
        limits.append({entry.id(), next++, 0, 0, cZezCurrentlimit::ScopeDischarge, 6, 30, 0.1, false, 0});
    }
    return limits;
}

} // namespace

// The timer is a child of this object, so it moves along when the object is moved to another
// thread.
CDBICanSync::CDBICanSync(IEEBusDataProvider& provider)
    : provider(provider), busConnection(readers::ReaderConnection()), retryTimer(this)
{
    // Single shot, so the next second is counted from the end of a failed read, however long that
    // read blocked.
    retryTimer.setSingleShot(true);
    retryTimer.setInterval(kRetryMs);
    connect(&retryTimer, &QTimer::timeout, this, &CDBICanSync::readICanData);
}

CDBICanSync::~CDBICanSync()
{
    // The provider lets go of the reader in its thread, or once that has ended, when nothing
    // would run a deferred delete any more: either way these go at once.
    delete iCanInterface;
    delete serviceWatcher;
}

void CDBICanSync::Init()
{
    qInfo("[CDBICanSync] Starting ICAN Processing - this may block");
    // With a proxy in place the service is already being followed, and a second call does nothing
    // more.
    if (iCanInterface)
        return;
    // A pending retry ends with the thread: the timer may only be stopped from there.
    connect(QThread::currentThread(), &QThread::finished, &retryTimer, &QTimer::stop,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    if (readers::WatchAndLook(this, serviceWatcher, busConnection, kICanService, &CDBICanSync::onICanServiceStarted,
                              &CDBICanSync::onICanServiceStopped)) {
        qInfo("[CDBICanSync] Dbus is available - start reading immediately");
        onICanAvailable();
    }
}

void CDBICanSync::onICanServiceStarted()
{
    onICanAvailable();
}

void CDBICanSync::onICanServiceStopped()
{
    qCritical("[CDBICanSync] ICan Service was stopped during runtime");
    // The timer would otherwise fire with no proxy to read from. The next start of the service
    // begins a new read itself. Values already handed to the provider are left as they are.
    retryTimer.stop();
    releaseProxy();
}

void CDBICanSync::releaseProxy()
{
    // Waits for a ReSetSystemState that is still reading through the proxy, so the proxy isn't
    // dropped under it.
    std::lock_guard<std::mutex> lock(proxyMutex);
    if (iCanInterface)
        iCanInterface->disconnect(this);
    readers::DropProxy(iCanInterface);
}

void CDBICanSync::onICanAvailable()
{
    // A registration seen both at start and by the watcher: the old proxy goes first, so each
    // signal is handled once.
    releaseProxy();
    // Created before the lock is taken, so the lock covers no more than the change of the pointer.
    auto* proxy = new iCanDbusInterface(kICanService, kICanPath, busConnection);
    {
        // The mutex is not recursive. releaseProxy above and ReSetSystemState, reached through
        // readICanData below, take it themselves, so this lock must stay confined to its block.
        std::lock_guard<std::mutex> lock(proxyMutex);
        iCanInterface = proxy;
    }
    if (!isDBusInterfaceInitialized(proxy))
        qCritical("[CDBICanSync] Got service started from iCAN but interface is not valid");
    // Connected before the first read, so a change published while that read runs still reaches
    // its handler.
    connect(proxy, &iCanDbusInterface::sigjIcanCurrentLimitChanged, this, &CDBICanSync::onICanSig_IcanCurrentLimitChanged);
    connect(proxy, &iCanDbusInterface::sigjIcanCurrentChanged, this, &CDBICanSync::onICanSig_IcanCurrentChanged);
    connect(proxy, &iCanDbusInterface::sigIcanStateSystem, this, &CDBICanSync::onICanSig_SystemStateChanged);
    connect(proxy, &iCanDbusInterface::sigjIcanStateCharging, this, &CDBICanSync::onICanSig_StateChargingChanged);
    readICanData();
}

// Reads everything in one pass, but hands over phase count, id map and limits only if the whole
// pass succeeded. Missing limits, an unreadable charging record, an undetected L1, missing energy
// data or an unusable system state fail it; an undetected L2 or L3 does not. The system limit and
// the measurements go to the provider as they are read, even in a pass that fails later.
void CDBICanSync::readICanData()
{
    if (!iCanInterface || !isDBusInterfaceInitialized(iCanInterface)) {
        qCritical("[CDBICanSync] iCAN interface not yet valid!");
        return;
    }
    bool success = false;
    int phases = 0;
    QList<cCurrentMeasurementId> ids;
    if (!iCanInterface->propIcanIsInitialized()) {
        qWarning("[CDBICanSync] iCAN is NOT initialized");
    } else {
        provider.SetCarCurrentMinMax(-1.0, 30.0);
        if (const auto limits = readers::JsonObjectOf(iCanInterface->propjIcanCurrentLimit())) {
            // The only place that sets success; later steps can only clear it. Without the limits
            // the pass has failed whatever follows.
            success = true;
            parseICanCurrentLimits(*limits);
        } else {
            qWarning("[CDBICanSync] iCAN Current Limits are not a object");
        }

        const auto charging = readers::JsonObjectOf(iCanInterface->propjIcanStateCharging());
        iCan::data::CICanStateCharging state;
        if (!charging) {
            qWarning("[CDBICanSync] No valid propjIcanStateCharging object");
            success = false;
        } else if (!state.Deserialize(*charging)) {
            qWarning("[CDBICanSync] Contains not all elements");
            success = false;
        } else {
            const QString names[] = {jsonkeys_HEMS_Mgr::phaseL1, jsonkeys_HEMS_Mgr::phaseL2, jsonkeys_HEMS_Mgr::phaseL3};
            const int detected[] = {state.PhaseDetected_L1, state.PhaseDetected_L2, state.PhaseDetected_L3};
            bool* flags[] = {&phaseL1Detected, &phaseL2Detected, &phaseL3Detected};
            // The index picks name, detection value, flag and ids together, which needs the
            // current and power ids to be numbered consecutively: i = 1 gives eCurrentL2 and
            // ePowerL2. Only the value 1 counts as detected. The flags are kept even if the pass
            // fails, for the comparison in onICanSig_StateChargingChanged.
            for (int i = 0; i < 3; ++i) {
                *flags[i] = detected[i] == 1;
                if (*flags[i]) {
                    ids.append(measurementId(eMeasurementIds(eCurrentL1 + i), names[i]));
                    ids.append(measurementId(eMeasurementIds(ePowerL1 + i), names[i]));
                    ++phases;
                    qInfo().noquote() << "[CDBICanSync] Found phase" << names[i];
                } else if (i == 0) {
                    qCritical("[CDBICanSync] Did not detect phase L1");
                    success = false;
                } else {
                    qInfo().noquote() << "[CDBICanSync] Did not detect phase" << names[i];
                }
            }
            if (phases == 2)
                qInfo("[CDBICanSync] 2 Phase system detected");
            else if (phases == 1)
                qInfo("[CDBICanSync] 1 Phase system detected");
        }

        // A count of 2 gives L12 and 1 gives L1, while 3 and 0 both give L123. With 0 the pass has
        // already failed, through L1 or the charging record, so those ids are not handed over.
        const QString phaseSet = phases == 2   ? jsonkeys_HEMS_Mgr::phaseL12
                                 : phases == 1 ? jsonkeys_HEMS_Mgr::phaseL1
                                               : jsonkeys_HEMS_Mgr::phaseL123;
        ids.append(measurementId(eChargedEnergy, phaseSet));
        ids.append(measurementId(eAcPowerTotal, phaseSet));
        for (const cCurrentMeasurementId& entry : ids)
            qInfo().noquote() << "[CDBICanSync] ID:" << int(entry.id()) << ", phase: " << entry.measuredPhase();

        // The co-processor publishes the energy a moment after the phases.
        QThread::msleep(20);
        if (const auto energy = readers::JsonObjectOf(iCanInterface->propjIcanEnergy())) {
            setCurrentFromICanJson(*energy);
        } else {
            qCritical("[CDBICanSync] returned JSON is not an object or NULL");
            success = false;
        }

        // Called even if the pass has already failed, because it also passes the operating state
        // on to the provider.
        if (!ReSetSystemState()) {
            qWarning("[CDBICanSync] System State not valid!");
            if (!ids.isEmpty())
                success = false;
        }

        if (success) {
            provider.SetNumberOfConnectedPhases(phases);
            provider.SetElectricalConnectionIdMap(ids);
            provider.SetLoadControlLimits(limitsOf(ids));
            // Set last, so phase count, id map and limits are in place before the provider reports
            // its data as initialized.
            provider.SetImportantDataInitialized();
        }
    }

    // Decided by the provider's flag and not by this pass alone: a failed repeat arms no retry
    // while the flag is still set from an earlier success. An uninitialized iCAN ends up here too
    // and is asked again after a second.
    if (!provider.GetImportantDataInitialized()) {
        qWarning("[CDBICanSync] iCAN data not successfully read - try again");
        retryTimer.start();
    } else {
        qWarning("[CDBICanSync] iCAN data successfully read!");
    }
}

void CDBICanSync::parseICanCurrentLimits(const QJsonObject& object)
{
    // The record reads without defaults: a limit object without the system limit says nothing.
    if (!object.value(jsonkeys_iCAN::json_currentLimit::systemLimit).isDouble()) {
        qWarning("[CDBICanSync] Current limit object without SystemLimit - ignored");
        return;
    }
    iCan::data::CICanCurrentLimit limits;
    // Only the system limit is used: a record short of another key still carries it.
    if (!limits.Deserialize(object))
        limits.SystemLimit = object.value(jsonkeys_iCAN::json_currentLimit::systemLimit).toInt();
    qInfo().noquote() << "[CDBICanSync] New system limit: " << limits.SystemLimit;
    provider.SetSystemCurrentMax(double(limits.SystemLimit));
}

void CDBICanSync::onICanSig_IcanCurrentLimitChanged(const QString& currentLimits)
{
    qInfo() << "[CDBICanSync] Load Limits Changed " << currentLimits;
    if (const auto object = readers::JsonObjectOf(currentLimits))
        parseICanCurrentLimits(*object);
    else
        qWarning("[CDBICanSync] Received invalid JSON from iCAN current limit changed");
}

void CDBICanSync::onICanSig_IcanCurrentChanged(const QString& current)
{
    if (const auto object = readers::JsonObjectOf(current))
        setCurrentFromICanJson(*object);
    else
        qWarning("[CDBICanSync] Received invalid JSON from iCAN");
}

// Serves both the full read and the change signal. A phase that is missing from the object yields
// an empty one, so its current and power stay 0 and the remaining phases are still used.
void CDBICanSync::setCurrentFromICanJson(const QJsonObject& object)
{
    using namespace jsonkeys_iCAN::json_currentChanged;
    const QString phaseKeys[] = {jsonkeys_HEMS_Mgr::phaseL1, jsonkeys_HEMS_Mgr::phaseL2, jsonkeys_HEMS_Mgr::phaseL3};
    double currents[3] = {};
    double powers[3] = {};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject phase = object.value(phaseKeys[i]).toObject();
        const QJsonValue current = phase.value(ampere);
        if (current.isDouble())
            currents[i] = reading(current.toDouble());
        else
            qWarning().noquote() << QStringLiteral("[CDBICanSync] Could not get L%1 current data").arg(i + 1);
        // Only the voltage of L1 is passed on; if it is missing, the setter isn't called.
        if (i == 0) {
            const QJsonValue volt = phase.value(volts);
            if (volt.isDouble())
                provider.SetVoltsL1(reading(volt.toDouble()));
            else
                qWarning("[CDBICanSync] Could not get L1 voltage data");
        }
        // The sign of the current comes from the power, as reading() has already turned a negative
        // current into 0. A current of 10 with a power of -2300 is reported as -10 and -2300. A
        // power above kMaxPower becomes 0 and leaves the current positive.
        const QJsonValue watt = phase.value(power);
        if (watt.isDouble()) {
            const double p = watt.toDouble();
            if (p > kMaxPower) {
                powers[i] = 0.0;
            } else {
                powers[i] = p;
                // A negative power marks feeding back.
                if (p < 0)
                    currents[i] = -currents[i];
            }
        } else {
            qWarning().noquote() << QStringLiteral("[CDBICanSync] Could not get L%1 power data").arg(i + 1);
        }
    }

    // The provider's id map decides what is reported; values of phases without an id there get no
    // entry of their own.
    QList<cCurrentMeasurementId> ids;
    provider.GetElectricalConnectionIdMap(ids);
    QList<cMeasurement> list;
    for (const cCurrentMeasurementId& entry : ids) {
        const int id = entry.id();
        // Subtracting the first id gives the array index: eCurrentL3 - eCurrentL1 is 2.
        if (id >= eCurrentL1 && id <= eCurrentL3) {
            list.append(cMeasurement(id, currents[id - eCurrentL1]));
        } else if (id >= ePowerL1 && id <= ePowerL3) {
            list.append(cMeasurement(id, powers[id - ePowerL1]));
        } else if (id == eAcPowerTotal) {
            // Phases that feed back lower the sum: 2300, 2300 and -1000 give 3600.
            list.append(cMeasurement(id, powers[0] + powers[1] + powers[2]));
        } else if (id == eChargedEnergy) {
            // The energy comes from the provider's own accumulated value, not from the JSON
            // object. The bill is signalled only if that value has moved from lastEnergy, so
            // repeated current changes without new energy cause no update.
            const double energy = provider.GetAccummulatedChargingEnergy();
            list.append(cMeasurement(id, energy));
            if (energyDiffers(energy, lastEnergy)) {
                qInfo("[CDBICanSync] Update Bill Data bcs of Energy Update");
                provider.SignalBillUpdate();
            }
            lastEnergy = provider.GetAccummulatedChargingEnergy();
        }
    }
    // Handed over as one list after the loop; an empty id map gives an empty list.
    provider.SetMeasurementList(list);
}

// States 0, 1 and 2 give 0, and everything from 3 up gives 2. Shared by the signal and the full
// read, so both report a state alike.
int CDBICanSync::systemStateToDeviceDiagState(unsigned int state)
{
    return state < 3 ? 0 : 2;
}

void CDBICanSync::onICanSig_SystemStateChanged(unsigned int pwr_statesystem_value)
{
    provider.SetDeviceDiagnosisOperatingStateEVSE(IEEBusDataProvider::OpState(systemStateToDeviceDiagState(pwr_statesystem_value)));
}

// Returns true only if a state other than 0 was read and passed to the provider; readICanData
// fails its pass otherwise.
bool CDBICanSync::ReSetSystemState()
{
    unsigned int state = 0;
    {
        // Held from the check to the end of the read, so the proxy can't be released in between.
        // The block ends before the provider is called, which therefore runs without the lock.
        std::lock_guard<std::mutex> lock(proxyMutex);
        if (!iCanInterface || !isDBusInterfaceInitialized(iCanInterface)) {
            qCritical("[CDBICanSync] iCAN interface not yet valid!");
            return false;
        }
        state = iCanInterface->propIcanStateSystem();
    }
    // Caught before the mapping, which would turn 0 into the same operating state as 1 and 2.
    if (state == 0) {
        qWarning("[CDBICanSync] Power Board is uninitialized");
        return false;
    }
    qWarning().noquote() << "[CDBICanSync] New System state " << state;
    provider.SetDeviceDiagnosisOperatingStateEVSE(IEEBusDataProvider::OpState(systemStateToDeviceDiagState(state)));
    return true;
}

void CDBICanSync::onICanSig_StateChargingChanged(const QString& propjIcanStateCharging)
{
    const auto object = readers::JsonObjectOf(propjIcanStateCharging);
    iCan::data::CICanStateCharging state;
    // An unreadable record says nothing about the phases, so the known ones stay.
    if (!object || !state.Deserialize(*object))
        return;
    // Compares by the same rule as readICanData, where only 1 means detected: a change from 0 to 2
    // is no change here. Other fields of the record start no new read.
    if ((state.PhaseDetected_L1 == 1) == phaseL1Detected && (state.PhaseDetected_L2 == 1) == phaseL2Detected
        && (state.PhaseDetected_L3 == 1) == phaseL3Detected)
        return;
    // Until the first complete read, the retry timer takes care of reading, and a signal adds no
    // further pass.
    if (!provider.GetImportantDataInitialized())
        return;
    qWarning("[CDBICanSync] ICAN Phase Data changed - reinitialize");
    // A full pass is needed, since ids, limits and phase count all depend on the phases. It also
    // stores the new flags, against which the next signal is compared.
    readICanData();
}

void CDBICanSync::onICanSig_StateGridCable()
{
    if (provider.GetImportantDataInitialized())
        readICanData();
}
