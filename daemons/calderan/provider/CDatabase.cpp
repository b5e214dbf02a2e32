/*
 * Holds the values that the reader threads and the EEBus side share, and tells listeners by id
 * when one is set or changes. A setter stores its value first and calls announce afterwards
 * without holding m_mutex; a getter reads an atomic or returns a copy made under that mutex. Some
 * setters announce only a real change, others announce each call, and a few stay silent. Init
 * starts one thread per reader, and the readers write back through the setters. The car's and the
 * system's maximum current are merged into one published value, and the reset methods put groups
 * of values back through the ordinary setters.
 */
#include "provider/CDatabase.h"

#include "buslink/ThreadEnd.h"
#include "provider/CDBICanSync.h"
#include "provider/CDBV2GSync.h"

#include <QDebug>
#include <mutex>

namespace {
const char* boolText(bool value)
{
    return value ? "true" : "false";
}

// The id is kept even when a series is empty, so a cleared series can still be told from the other
// two.
zez_datagram::TimeSeriesData emptySeries(uint32_t id)
{
    zez_datagram::TimeSeriesData series;
    series.setTimeSeriesId(id);
    return series;
}
} // namespace

// The readers take this object as their provider, so they are created only after the delegated
// constructor has finished and the members they write to exist.
CDatabase::CDatabase(QObject* parent) : CDatabase(nullptr, nullptr, parent)
{
    m_icanReader = std::make_unique<CDBICanSync>(*this);
    m_v2gReader = std::make_unique<CDBV2GSync>(*this);
}

// Takes readers made by the caller. Both must be set by the time Init runs, as it uses them
// without a null check, and they must have no QObject parent, because an object with a parent
// cannot be moved to another thread.
CDatabase::CDatabase(std::unique_ptr<CProviderReader> icanReader, std::unique_ptr<CProviderReader> v2gReader,
                     QObject* parent)
    : QObject(parent), m_v2gReader(std::move(v2gReader)), m_icanReader(std::move(icanReader))
{
    m_lpcLimit.value = -0.01;
    // The ids 1, 2 and 3 must match those in ResetTimeSeries, or a series would change its id with
    // the first reset.
    m_acPowerMaxWritable = emptySeries(1);
    m_acMaxPowerPlan = emptySeries(2);
    m_acEnergySingleDemand = emptySeries(3);
    m_chargingSummary.setBillId(1);
    m_chargingSummary.setBillType(zez_datagram::BillType(zez_datagram::BillType::chargingSummary));
}

// release() gives up ownership, so the unique_ptr members do not delete the readers a second time.
// This is done in the destructor's body, where the mutex and the values the readers write to are
// still alive.
CDatabase::~CDatabase()
{
    // Each reader goes in its thread while that still runs, with the proxies and watchers it made.
    buslink::endThreadDeleting(m_icanThread, {m_icanReader.release()});
    buslink::endThreadDeleting(m_v2gThread, {m_v2gReader.release()});
}

void CDatabase::Init(QDBusConnection& connection)
{
    // Only the address is kept, so the connection has to outlive its use by this object.
    m_connection = &connection;
    // The reader is moved before its thread starts. The started signal then runs Init in that
    // thread, and what Init creates belongs there as well.
    m_icanReader->moveToThread(&m_icanThread);
    connect(&m_icanThread, &QThread::started, m_icanReader.get(), &CProviderReader::Init);
    m_v2gReader->moveToThread(&m_v2gThread);
    connect(&m_v2gThread, &QThread::started, m_v2gReader.get(), &CProviderReader::Init);
    // QThread picks up the object name when it starts, so the names have to be set before start().
    m_icanThread.setObjectName(QStringLiteral("IcanProcessingThread"));
    m_v2gThread.setObjectName(QStringLiteral("V2GProcessingThread"));
    m_icanThread.start();
    m_v2gThread.start();
}

// ---- helpers ----

template <typename T>
void CDatabase::storeAndAnnounce(T& member, const T& value, eDataUpdateId id)
{
    {
        // The inner block ends the lock before the announcement. A listener called directly may
        // use a getter, which locks the same non-recursive mutex and would hang otherwise.
        std::lock_guard<std::mutex> lock(m_mutex);
        member = value;
    }
    // Announces each call, even if the value is the one already held.
    announce(id);
}

template <typename T>
bool CDatabase::exchange(std::atomic<T>& member, T value)
{
    // Plain getters read the atomic without this lock. It keeps the store in order with methods
    // that work on several members under the mutex.
    std::lock_guard<std::mutex> lock(m_mutex);
    // The value is stored whatever the comparison says; the result only tells whether it counts as
    // a change. Floating-point values are judged by isDifferent instead of by exact comparison.
    const T old = member.exchange(value);
    if constexpr (std::is_floating_point_v<T>)
        return DoubleValue::isDifferent(old, value);
    else
        return old != value;
}

template <typename T>
void CDatabase::storeOnChange(std::atomic<T>& member, T value, eDataUpdateId id)
{
    // Repeats stay quiet here. Setters that call exchange and then announce on their own report
    // repeats as well.
    if (exchange(member, value))
        announce(id);
}

void CDatabase::storeTextOnChange(QString& member, const QString& text, eDataUpdateId id)
{
    // Declared outside the locked block, because the decision is needed after the lock is
    // released.
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A null and an empty text are the same text.
        changed = member != text;
        member = text;
    }
    if (changed)
        announce(id);
}

template <typename T>
T CDatabase::copyOut(const T& member) const
{
    // The returned copy is made before the guard releases the mutex, so a caller gets a complete
    // value and no reference into the shared member.
    std::lock_guard<std::mutex> lock(m_mutex);
    return member;
}

// A flag that is true takes the given value; one that is false stays false and the refusal is
// logged. After a call with false, a later call with true therefore has no effect. Test and store
// share one lock, and nothing is announced.
void CDatabase::lowerOnly(std::atomic<bool>& flag, bool value, const char* refusal)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (flag.load())
        flag.store(value);
    else
        qInfo("%s", refusal);
}

// ---- resets ----

void CDatabase::ResetOnEVConnected()
{
    // A direct call, so it runs in the caller's thread and not in the reader's. The reader has to
    // protect its proxy against that itself.
    m_icanReader->ReSetSystemState();
}

void CDatabase::ResetOnEVDisconnected()
{
    // The ordinary setters are used so that listeners hear of the cleared values one by one. Each
    // locks for itself, so m_mutex must not be held around these calls.
    SetConnectedCarInfo(scc::data::CConnectedCarDetails{});
    SetEVManufacturerData(ManufacturerData{});
    double system;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        system = m_systemCurrentMax;
    }
    // The system maximum stands in for the car's, so the published current goes back to what the
    // installation allows. With a system maximum of 20 the result is 20; with 0 it is the fallback
    // of 30.
    SetCarCurrentMinMax(-1.0, system);
    ResetTimeSeries();
    SetAccummulatedChargingEnergy(0.0);
    ResetLoadLimits();
    SetSlotCountMax(0);
    SetCarMinLimitValue(0.1);
    SetSelfConsumptionRequested(false);
    SetAsymmectricalChargingSupported(false);
    SetVASMinPower(-1.0);
    SetVASSoc(-1);
    SetVASAvailable(false);
}

void CDatabase::ResetLoadLimits()
{
    // Works on a copy and switches off only the active flag; the limits themselves and their
    // values stay in the list.
    QList<cZezCurrentlimit> limits;
    GetLoadControlLimits(limits);
    for (cZezCurrentlimit& limit : limits)
        limit.setIsLimitActive(false);
    SetLoadControlLimits(limits);
    EEBus::Data::ActiveStateValue oscev = GetOSCEVPowerLimit();
    oscev.active = false;
    // Announced only if this differs from the limit held, whereas the list above is announced in
    // any case.
    SetOSCEVPowerLimit(oscev);
}

void CDatabase::ResetTimeSeries()
{
    // The power plan is announced only if its text was not empty before, since a null text equals
    // an empty one. The other two series are announced on each reset.
    SetAcPowerMaxWritable(emptySeries(1));
    SetAcMaxPowerPlan(QString(), emptySeries(2));
    SetAcEnergySingleDemandData(emptySeries(3));
}

void CDatabase::ResetRemoteUseCaseSupport()
{
    // Covers what the remote side supports. The EVSE support flags are left out, as their setters
    // can lower them but not raise them again.
    qInfo("[CDatabase] Reset Remote Use Case Support");
    SetLoadControlHemsSupport(false);
    SetSelfConsumptionHemsSupport(false);
    SetCoordinatedChargingHemsSupport(false);
    SetBillingHemsSupport(false);
    SetLPCSupport(false);
}

// ---- maximum current ----

double CDatabase::calculateMaxCurrent(double system, double car) const
{
    // With neither maximum known, 30 is used. Otherwise the smaller known one wins: system 32 and
    // car 16 give 16, system 20 and car 32 give 20, and system 20 with car -1 gives 20.
    if (car <= 0 && system <= 0)
        return 30.0;
    // A car maximum of 0 or below (-1 marks "none") is unknown: the system maximum holds. A
    // maximum that is no number counts as 0, never as a current to publish.
    if (car <= 0 || DoubleValue::isEqual(car, 0.0))
        return system;
    // A system maximum of 0 counts as unknown too, so system 0 and car 16 give 16.
    if (DoubleValue::isEqual(system, 0.0))
        return car;
    return car <= system ? car : system;
}

void CDatabase::SetSystemCurrentMax(double ampere)
{
    double result, carMax;
    bool changed;
    {
        // The two maxima are set from different reader threads. Reading the car's value, computing
        // and storing happen under one lock, so neither thread can store a result based on an
        // outdated partner value.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_systemCurrentMax = ampere;
        carMax = m_carCurrentMax;
        result = calculateMaxCurrent(ampere, carMax);
        changed = DoubleValue::isDifferent(result, m_currentMaxAccumulated.load());
        m_currentMaxAccumulated.store(result);
    }
    // The system maximum has been stored even if the published result stays the same, for example
    // when it rises from 20 to 25 while the car allows 16.
    if (!changed)
        return;
    // Uses the copies taken under the lock, because the members may have changed since.
    qInfo() << "[CDatabase] New MaxCurrent " << result << ", because cable max changed to " << ampere << ", carMax="
            << carMax;
    announce(CurrentMaxAccumulated);
}

void CDatabase::SetCarCurrentMinMax(double min, double max)
{
    double result, system;
    bool changed, minChanged;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_carCurrentMax = max;
        // The comparison must come before the store below, which overwrites the old minimum.
        minChanged = DoubleValue::isDifferent(min, m_carCurrentMin.load());
        m_carCurrentMin.store(min);
        system = m_systemCurrentMax;
        result = calculateMaxCurrent(system, max);
        changed = DoubleValue::isDifferent(result, m_currentMaxAccumulated.load());
        if (changed)
            m_currentMaxAccumulated.store(result);
        else
            result = m_currentMaxAccumulated.load();
    }
    // A new minimum is announced under the id of the maximum, so listeners to that id need to read
    // the minimum again as well. If the car maximum goes from 32 to 25 with a system maximum of 20
    // and an unchanged minimum, nothing is announced.
    if (!changed && !minChanged)
        return;
    qInfo() << "[CDatabase] New MaxCurrent " << result << ", because car limits changed to carMin=" << min
            << ", carMax=" << max << ", cableMax=" << system;
    announce(CurrentMaxAccumulated);
}

double CDatabase::GetCurrentMaxAccumulated() const { return m_currentMaxAccumulated; }
double CDatabase::GetCarCurrentMin() const { return m_carCurrentMin; }

// ---- car and connection state ----

bool CDatabase::GetCarConnected() const { return m_carConnected; }
void CDatabase::SetCarConnected(bool connected)
{
    // Swap and comparison are one atomic step. If two threads report the same change, only one of
    // them sees the old value and announces it.
    if (m_carConnected.exchange(connected) != connected)
        announce(CarConnected);
}
void CDatabase::GetConnectedCarInfo(scc::data::CConnectedCarDetails& car) const { car = copyOut(m_carInfo); }
void CDatabase::SetConnectedCarInfo(scc::data::CConnectedCarDetails const& car)
{
    // The details are not compared with those held, so each call is announced, including the one
    // that clears them on disconnect.
    storeAndAnnounce(m_carInfo, car, ConnectedCarInfo);
}
int CDatabase::GetStateOfCharge() const { return m_stateOfCharge; }
void CDatabase::SetStateOfCharge(int percent)
{
    // The result is dropped on purpose of the line below: a state of charge that repeats is
    // announced too.
    exchange(m_stateOfCharge, percent);
    announce(StateOfCharge);
}
int CDatabase::GetNumberOfConnectedPhases() const { return m_connectedPhases; }
void CDatabase::SetNumberOfConnectedPhases(int phases)
{
    exchange(m_connectedPhases, phases);
    announce(NumberOfConnectedPhases);
}
int CDatabase::GetCurrentChargeProtocol() const { return m_chargeProtocol; }
void CDatabase::SetCurrentChargeProtocol(int protocol)
{
    exchange(m_chargeProtocol, protocol);
    announce(CurrentChargeProtocol);
}
bool CDatabase::GetAsymetricChargingCommunicationStandard() const { return m_iec61851; }
QString CDatabase::GetAsymetricChargingCommunicationStandardString() const
{
    // One flag chooses between the two names. The V2G reader sets it from the protocol at the
    // first read and from the charge type later on.
    return m_iec61851 ? QStringLiteral("iec61851") : QStringLiteral("iso15118-2ed2");
}
void CDatabase::SetAsymetricChargingCommunicationStandard(bool iec61851)
{
    storeOnChange(m_iec61851, iec61851, AsymetricChargingCommunicationStandard);
}
bool CDatabase::GetAsymmectricalChargingSupported() const { return m_asymmetricSupported; }
void CDatabase::SetAsymmectricalChargingSupported(bool supported)
{
    storeOnChange(m_asymmetricSupported, supported, AsymmectricalChargingSupported);
}
void CDatabase::GetEVSEManufacturerData(ManufacturerData& data) const { data = copyOut(m_evseManufacturer); }
void CDatabase::SetEVSEManufacturerData(ManufacturerData const& data)
{
    storeAndAnnounce(m_evseManufacturer, data, EVSEManufacturerData);
}
void CDatabase::GetEVManufacturerData(ManufacturerData& data) const { data = copyOut(m_evManufacturer); }
void CDatabase::SetEVManufacturerData(ManufacturerData const& data)
{
    storeAndAnnounce(m_evManufacturer, data, EVManufacturerData);
}
IEEBusDataProvider::OpState CDatabase::GetDeviceDiagnosisOperatingStateEVSE() const
{
    // Kept as an int in the atomic and turned back into the enum here.
    return static_cast<OpState>(m_opStateEVSE.load());
}
void CDatabase::SetDeviceDiagnosisOperatingStateEVSE(OpState state)
{
    // The cast is needed to compile: storeOnChange deduces one type from both the member and the
    // value, and the member holds an int.
    storeOnChange(m_opStateEVSE, static_cast<int>(state), DeviceDiagnosisOperatingStateEVSE);
}
IEEBusDataProvider::OpState CDatabase::GetDeviceDiagnosisOperatingStateEV() const
{
    return static_cast<OpState>(m_opStateEV.load());
}
void CDatabase::SetDeviceDiagnosisOperatingStateEV(OpState state)
{
    storeOnChange(m_opStateEV, static_cast<int>(state), DeviceDiagnosisOperatingStateEV);
}

// ---- currents, energy and measurements ----

double CDatabase::GetCarMinLimitValue() const { return m_carMinLimitValue; }
void CDatabase::SetCarMinLimitValue(double value) { storeOnChange(m_carMinLimitValue, value, CarMinLimitValue); }
double CDatabase::GetVoltsL1() const { return m_voltsL1; }
void CDatabase::SetVoltsL1(double volts) { storeOnChange(m_voltsL1, volts, VoltsL1); }
double CDatabase::GetAccummulatedChargingEnergy() const { return m_chargingEnergy; }
void CDatabase::SetAccummulatedChargingEnergy(double energy)
{
    storeOnChange(m_chargingEnergy, energy, AccummulatedChargingEnergy);
}
void CDatabase::GetElectricalConnectionIdMap(QList<cCurrentMeasurementId>& map) const { map = copyOut(m_idMap); }
void CDatabase::SetElectricalConnectionIdMap(QList<cCurrentMeasurementId> const& map)
{
    storeAndAnnounce(m_idMap, map, ElectricalConnectionIdMap);
}
void CDatabase::GetMeasurementList(QList<cMeasurement>& list) const
{
    // Assigning a QList shares its data until one side writes, so the lock is held only briefly
    // even for a long list.
    std::lock_guard<std::mutex> lock(m_mutex);
    list = m_measurements;
}
void CDatabase::SetMeasurementList(QList<cMeasurement> const& list)
{
    storeAndAnnounce(m_measurements, list, MeasurementList);
}
bool CDatabase::GetImportantDataInitialized() const { return m_importantDataInitialized; }
// Goes one way: the setter has no argument to take the mark back, and no announcement is made, so
// interested code has to ask for it.
void CDatabase::SetImportantDataInitialized() { m_importantDataInitialized = true; }

// ---- load-control limits and LPC values ----

void CDatabase::GetLoadControlLimits(QList<cZezCurrentlimit>& limits) const { limits = copyOut(m_loadControlLimits); }
void CDatabase::SetLoadControlLimits(QList<cZezCurrentlimit> const& limits)
{
    storeAndAnnounce(m_loadControlLimits, limits, LoadControlLimits);
}
EEBus::Data::CFailsafeLimitsDesr CDatabase::GetFailsafeLimits() const { return copyOut(m_failsafeLimits); }
void CDatabase::SetFailsafeLimits(EEBus::Data::CFailsafeLimitsDesr const& limits)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Equal limits return from inside the block, which releases the lock, and nothing is
        // written or announced.
        if (m_failsafeLimits == limits)
            return;
        m_failsafeLimits = limits;
    }
    announce(FailsafeLimits);
}
EEBus::Data::ActiveStateValue CDatabase::GetActivePowerConsumptionLimitWatt() const { return copyOut(m_lpcLimit); }
void CDatabase::SetActivePowerConsumptionLimitWatt(EEBus::Data::ActiveStateValue const& limit)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lpcLimit = limit;
    }
    // Logs the argument and not the member, which another thread may replace once the lock is
    // gone.
    qInfo() << "[LPC] New active Power Consumption Limit " << limit.value << boolText(limit.active) << limit.expiryTime;
    // Not tied to a change of value, so the same limit sent again with a new expiry time still
    // reaches the listeners.
    announce(ActivePowerConsumptionLimitWatt);
}
EEBus::Data::ActiveStateValue CDatabase::GetOSCEVPowerLimit() const { return copyOut(m_oscevLimit); }
void CDatabase::SetOSCEVPowerLimit(EEBus::Data::ActiveStateValue const& limit)
{
    bool equal;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Compared with a tolerance of 1e-6, so rounding noise in the value does not set off an
        // announcement. The new limit is stored either way.
        equal = m_oscevLimit.equals(limit, 1e-6);
        m_oscevLimit = limit;
    }
    qInfo() << "New OSCEV Power Limit " << limit.value << boolText(limit.active) << limit.expiryTime;
    if (!equal)
        announce(OSCEVPowerLimit);
}
bool CDatabase::GetLPCSupport() { return m_lpcSupport; }
void CDatabase::SetLPCSupport(bool support)
{
    exchange(m_lpcSupport, support);
    announce(LPCSupport);
}
bool CDatabase::GetOPEVSupport() { return m_opevSupport; }
// Stored without an announcement, unlike the LPC support above.
void CDatabase::SetOPEVSupport(bool support) { m_opevSupport = support; }
bool CDatabase::GetPhaseSwitchSupported() { return m_phaseSwitchSupported; }
void CDatabase::SetPhaseSwitchSupported(bool supported)
{
    exchange(m_phaseSwitchSupported, supported);
    announce(PhaseSwitchSupported);
}
bool CDatabase::GetPhaseSwitchEnabled() { return m_phaseSwitchEnabled; }
void CDatabase::SetPhaseSwitchEnabled(bool enabled)
{
    exchange(m_phaseSwitchEnabled, enabled);
    announce(PhaseSwitchEnabled);
}

// ---- use-case support and HEMS connection state ----

bool CDatabase::GetLoadControlHemsSupport() const { return m_loadControlHemsSupport; }
void CDatabase::SetLoadControlHemsSupport(bool support)
{
    qInfo() << "[CDatabase] SetLoadControlHemsSupport" << boolText(support);
    // Announced only on a change, whereas the coordinated charging and billing flags below report
    // each call. Listeners to those two have to cope with repeats.
    storeOnChange(m_loadControlHemsSupport, support, LoadControlHemsSupport);
}
bool CDatabase::GetSelfConsumptionHemsSupport() const { return m_selfConsumptionHemsSupport; }
void CDatabase::SetSelfConsumptionHemsSupport(bool support)
{
    storeOnChange(m_selfConsumptionHemsSupport, support, SelfConsumptionHemsSupport);
}
bool CDatabase::GetCoordinatedChargingHemsSupport() const { return m_coordinatedChargingHemsSupport; }
void CDatabase::SetCoordinatedChargingHemsSupport(bool support)
{
    exchange(m_coordinatedChargingHemsSupport, support);
    announce(CoordinatedChargingHemsSupport);
}
bool CDatabase::GetBillingHemsSupport() const { return m_billingHemsSupport; }
void CDatabase::SetBillingHemsSupport(bool support)
{
    exchange(m_billingHemsSupport, support);
    announce(BillingHemsSupport);
}
bool CDatabase::GetLoadControlEVSESupport() const { return m_loadControlEVSESupport; }
void CDatabase::SetLoadControlEVSESupport(bool support)
{
    // Support that has been withdrawn here cannot be granted again through this setter, and
    // listeners are not told.
    lowerOnly(m_loadControlEVSESupport, support, "[CDatabase] EVSE does not support LoadControl, No HEMS Support");
}
bool CDatabase::GetSelfConsumptionEVSESupport() const { return m_selfConsumptionEVSESupport; }
void CDatabase::SetSelfConsumptionEVSESupport(bool support)
{
    lowerOnly(m_selfConsumptionEVSESupport, support,
              "[CDatabase] EVSE does not support SelfConsumption, No HEMS Support");
}
bool CDatabase::GetCoordinatedChargingEVSESupport() const { return m_coordinatedChargingEVSESupport; }
void CDatabase::SetCoordinatedChargingEVSESupport(bool support)
{
    lowerOnly(m_coordinatedChargingEVSESupport, support,
              "[CDatabase] EVSE does not support CoordinatedCharging, No HEMS Support");
}
QString CDatabase::GetUseCaseVersion() const { return copyOut(m_useCaseVersion); }
void CDatabase::SetUseCaseVersion(QString version) { storeAndAnnounce(m_useCaseVersion, version, UseCaseVersion); }
void CDatabase::GetSupportedEvUseCases(UseCaseList& list) const { list = copyOut(m_evUseCases); }
void CDatabase::SetSupportedEvUseCases(UseCaseList const& list)
{
    // The use-case lists are stored silently. The caller sets what has changed and then calls
    // EmitSigUpdatedUseCases, so listeners are woken once for both lists.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_evUseCases = list;
}
void CDatabase::GetSupportedEvseUseCases(UseCaseList& list) const { list = copyOut(m_evseUseCases); }
void CDatabase::SetSupportedEvseUseCases(UseCaseList const& list)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_evseUseCases = list;
}
void CDatabase::EmitSigUpdatedUseCases() { announce(UseCases); }
bool CDatabase::GetHemsHeartbeatTimeout() const { return m_hemsHeartbeatTimeout; }
void CDatabase::SetHemsHeartbeatTimeout(bool timedOut)
{
    // A timeout reported again is announced again, while the running flag below is announced only
    // when it changes.
    exchange(m_hemsHeartbeatTimeout, timedOut);
    announce(HemsHeartbeatTimeout);
}
bool CDatabase::GetHeartbeatRunning() { return m_heartbeatRunning; }
void CDatabase::SetHeartbeatRunning(bool running) { storeOnChange(m_heartbeatRunning, running, HeartbeatRunning); }
bool CDatabase::GetSelfConsumptionRequested() const { return m_selfConsumptionRequested; }
void CDatabase::SetSelfConsumptionRequested(bool requested)
{
    storeOnChange(m_selfConsumptionRequested, requested, SelfConsumptionRequested);
}

// ---- plans ----

void CDatabase::GetAcPowerMaxWritable(zez_datagram::TimeSeriesData& series) const
{
    series = copyOut(m_acPowerMaxWritable);
}
void CDatabase::SetAcPowerMaxWritable(zez_datagram::TimeSeriesData const& series)
{
    storeAndAnnounce(m_acPowerMaxWritable, series, AcPowerMaxWritable);
}
void CDatabase::GetAcMaxPowerPlan(zez_datagram::TimeSeriesData& series) const { series = copyOut(m_acMaxPowerPlan); }
void CDatabase::SetAcMaxPowerPlan(QString const& text, zez_datagram::TimeSeriesData const& series)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only the text decides whether the plan is new; the series is not compared. The two are
        // replaced under one lock so that they stay a pair, and clearing a plan that is already
        // empty makes no announcement.
        changed = m_acMaxPowerPlanText != text;
        m_acMaxPowerPlanText = text;
        m_acMaxPowerPlan = series;
    }
    if (changed)
        announce(AcMaxPowerPlan);
}
void CDatabase::GetAcEnergySingleDemandData(zez_datagram::TimeSeriesData& series) const
{
    series = copyOut(m_acEnergySingleDemand);
}
void CDatabase::SetAcEnergySingleDemandData(zez_datagram::TimeSeriesData const& series)
{
    // Announces repeats as well; for demands from the car, the V2G reader has already filtered out
    // identical texts.
    storeAndAnnounce(m_acEnergySingleDemand, series, AcEnergySingleDemandData);
}
int CDatabase::GetSlotCountMax() const { return m_slotCountMax; }
void CDatabase::SetSlotCountMax(int count) { storeOnChange(m_slotCountMax, count, SlotCountMax); }
bool CDatabase::GetCoordinatedChargingAvailable() const { return m_coordinatedChargingAvailable; }
void CDatabase::SetCoordinatedChargingAvailable(bool available)
{
    m_coordinatedChargingAvailable = available;
    announce(CoordinatedChargingAvailable);
}

// ---- incentive tables ----

void CDatabase::SetIncentiveTableData(QString const& text, std::vector<zez_datagram::IncentiveTable> const& tables)
{
    {
        // Text and parsed tables are replaced under one lock, and a single announcement stands for
        // both.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_incentiveTableText = text;
        m_incentiveTables = tables;
    }
    announce(IncentiveTableData);
}
void CDatabase::GetIncentiveTableData(QString& text) const { text = copyOut(m_incentiveTableText); }
void CDatabase::GetIncentiveTableDataZez(std::vector<zez_datagram::IncentiveTable>& tables) const
{
    tables = copyOut(m_incentiveTables);
}
void CDatabase::GetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier>& tiers) const
{
    tiers = copyOut(m_tierDescriptions);
}
void CDatabase::SetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier> const& tiers)
{
    bool changed;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Has to be worked out before the assignment, after which the two would compare equal.
        changed = !(m_tierDescriptions == tiers);
        m_tierDescriptions = tiers;
    }
    if (changed)
        announce(IncentiveTableTierDescriptions);
}
bool CDatabase::GetIncentiveTableWriteable() const { return m_incentiveTableWriteable; }
void CDatabase::SetIncentiveTableWriteable(bool writeable)
{
    storeOnChange(m_incentiveTableWriteable, writeable, IncentiveTableWriteable);
}
bool CDatabase::GetIncentiveTableUpdateRequiredFlag() const { return m_incentiveTableUpdateRequired; }
void CDatabase::SetIncentiveTableUpdateRequiredFlag(bool required)
{
    // While the flag is up, a further request is not announced. It must be lowered before the next
    // request can reach the listeners.
    storeOnChange(m_incentiveTableUpdateRequired, required, IncentiveTableUpdateRequiredFlag);
}

// ---- bills ----

void CDatabase::GetChargingSummaryData(zez_datagram::BillData& bill) const { bill = copyOut(m_chargingSummary); }
void CDatabase::SetChargingSummaryData(zez_datagram::BillData const& bill)
{
    storeAndAnnounce(m_chargingSummary, bill, ChargingSummaryData);
}
void CDatabase::GetBillListData(QJsonObject& bills) const { bills = copyOut(m_billList); }
void CDatabase::SetBillListData(QJsonObject const& bills) { storeAndAnnounce(m_billList, bills, BillListData); }
// The counter is read under the lock, like the increment below. As it can wrap, only a different
// value marks a change, not a larger one.
quint32 CDatabase::GetBillDataChangedId() const { return copyOut(m_billDataChangedId); }
void CDatabase::IncrementBillDataChangedId()
{
    {
        // Reading, adding and writing back happen under the lock, so two increments at the same
        // time both count.
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_billDataChangedId; // unsigned: wraps to 0
    }
    // After the release: a direct receiver reading the counter would deadlock otherwise.
    announce(BillDataChangedId);
}
// Stores nothing; it only prompts listeners to fetch the bill data they need.
void CDatabase::SignalBillUpdate() { announce(BillUpdate); }
double CDatabase::GetSelfProducedEnergyPercentage() const { return m_selfProducedPercentage; }
void CDatabase::SetSelfProducedEnergyPercentage(double percent)
{
    // The two percentages are stored and announced separately, and nothing here makes them add up
    // to 100. Between the two calls a listener can see a new share beside an old one.
    exchange(m_selfProducedPercentage, percent);
    announce(SelfProducedEnergyPercentage);
}
double CDatabase::GetGridElectricPercentage() const { return m_gridPercentage; }
void CDatabase::SetGridElectricPercentage(double percent)
{
    exchange(m_gridPercentage, percent);
    announce(GridElectricPercentage);
}

// ---- value-added services and PV surplus ----

int CDatabase::GetVASSoc() const { return m_vasSoc; }
// Becomes -1 on disconnect, as does the minimum power, so neither value is carried over to the
// next car.
void CDatabase::SetVASSoc(int percent) { storeOnChange(m_vasSoc, percent, VASSoc); }
double CDatabase::GetVASMinPower() const { return m_vasMinPower; }
void CDatabase::SetVASMinPower(double watt) { storeOnChange(m_vasMinPower, watt, VASMinPower); }
bool CDatabase::GetVASAvailable() const { return m_vasAvailable; }
void CDatabase::SetVASAvailable(bool available) { storeOnChange(m_vasAvailable, available, VASAvailable); }
// Any stored int is turned into a mode without a check. The range of 0 to 2 is enforced by the V2G
// reader before it calls the setter.
scc::data::PVExcessMode CDatabase::GetPVExcessMode() const { return scc::data::PVExcessMode(m_pvExcessMode); }
void CDatabase::SetPVExcessMode(scc::data::PVExcessMode const& mode)
{
    storeOnChange(m_pvExcessMode, mode.value, PVExcessMode);
}
int CDatabase::GetPvSurplusThreshold() const { return m_pvSurplusThreshold; }
void CDatabase::SetPvSurplusThreshold(int const& threshold)
{
    storeOnChange(m_pvSurplusThreshold, threshold, PvSurplusThreshold);
}

// ---- HEMS identity and services ----

QString CDatabase::GetFoundServicesList() const { return copyOut(m_foundServices); }
// The text setters from here on announce only changes, so setting an empty text where none was set
// before stays quiet.
void CDatabase::SetFoundServicesList(QString const& text) { storeTextOnChange(m_foundServices, text, FoundServicesList); }
QString CDatabase::GetCurrentConnectedHEMS() const { return copyOut(m_connectedHems); }
void CDatabase::SetCurrentConnectedHEMS(QString const& text)
{
    storeTextOnChange(m_connectedHems, text, CurrentConnectedHEMS);
}
QString CDatabase::GetTrustStoreDeviceList() const { return copyOut(m_trustStoreDevices); }
void CDatabase::SetTrustStoreDeviceList(QString const& text)
{
    storeTextOnChange(m_trustStoreDevices, text, TrustStoreDeviceList);
}
QString CDatabase::GetOwnSKI() const { return copyOut(m_ownSki); }
void CDatabase::SetOwnSKI(QString const& text) { storeTextOnChange(m_ownSki, text, OwnSKI); }
QString CDatabase::GetOwnDeviceName() const { return copyOut(m_ownDeviceName); }
void CDatabase::SetOwnDeviceName(QString const& text) { storeTextOnChange(m_ownDeviceName, text, OwnDeviceName); }
QString CDatabase::GetEMSDeviceInfo() const { return copyOut(m_emsDeviceInfo); }
void CDatabase::SetEMSDeviceInfo(QString const& text) { storeTextOnChange(m_emsDeviceInfo, text, EMSDeviceInfo); }
bool CDatabase::GetInitialTimeoutSucceeded() const { return m_initialTimeoutSucceeded; }
void CDatabase::SetInitialTimeoutSucceeded(bool succeeded)
{
    storeOnChange(m_initialTimeoutSucceeded, succeeded, InitialTimeoutSucceeded);
}
int CDatabase::GetConnectionAttemptFailed() const { return m_connectionAttemptsFailed; }
void CDatabase::IncrementConnectionAttemptFailed()
{
    // The counter only goes up here; no method in this group sets it back after a successful
    // connection.
    ++m_connectionAttemptsFailed;
    announce(ConnectionAttemptFailed);
}
void CDatabase::GetEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services) const
{
    services = copyOut(m_eebusServices);
}
void CDatabase::SetEEBusServices(QList<EEBus::Data::EEBusServiceDetails> const& services)
{
    // The service list is not compared with the old one, so unlike the text of found services it
    // is announced on each call.
    storeAndAnnounce(m_eebusServices, services, EEBusServices);
}
