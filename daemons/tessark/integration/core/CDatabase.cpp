#include "core/CDatabase.h"

#include "buslink/ThreadEnd.h"
#include "setup/CBaseConfiguration.h"

#include <QMutexLocker>
#include <QTimeZone>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

namespace {

constexpr quint8 kMarkPowerStatus = 0x1;
constexpr quint8 kMarkCalibrationLaw = 0x2;
constexpr quint8 kMarkConnectionDetails = 0x4;
constexpr quint8 kAllMarks = kMarkPowerStatus | kMarkCalibrationLaw | kMarkConnectionDetails;

constexpr int kTemperaturePollMs = 10000;
constexpr unsigned long kStopWaitMs = 2000;

const char* const kThreadNames[kReaderCount] = {
    "IcanProcessingThread", "V2GProcessingThread", "DeviceTemperatureSyncThread", "SysCtrlProcessingThread",
    "CemSyncThread",        "DTCMonitoringThread", "PermiraProcessingThread",     "LTEThread",
    "WLanThread",           "EthernetThread",      "EEBusThread",                 "SaltmarshThread",
};

using R = EReader;
const EReader kBindOrder[] = {R::Saltmarsh, R::ICan,    R::V2G, R::DeviceTemperatures, R::SysCtrl,  R::Cem,
                              R::Dtc,       R::Permira, R::Lte, R::Wlan,               R::Ethernet, R::EEBus};
const EReader kStartOrder[] = {R::ICan,    R::V2G, R::DeviceTemperatures, R::SysCtrl, R::Cem,      R::Permira,
                               R::Dtc,     R::Lte, R::EEBus,              R::Wlan,    R::Ethernet, R::Saltmarsh};
const EReader kQuitOnStop[] = {R::ICan, R::V2G,  R::DeviceTemperatures, R::Permira,  R::SysCtrl,
                               R::Cem,  R::Lte,  R::Wlan,               R::Ethernet, R::EEBus};
const EReader kWaitOnStop[] = {R::EEBus, R::ICan, R::V2G, R::DeviceTemperatures, R::SysCtrl};
const EReader kEndOrder[] = {R::ICan,    R::V2G,  R::SysCtrl,  R::Cem,   R::Dtc,       R::Permira,
                             R::Lte,     R::Wlan, R::Ethernet, R::EEBus, R::Saltmarsh, R::DeviceTemperatures};

// A profile slot before anything is stored: enumerations unset.
ocpp2::type::NetworkConnectionProfile InitialConnectionProfile()
{
    ocpp2::type::NetworkConnectionProfile profile;
    profile.ocppInterface.setNumber(-1);
    profile.ocppTransport.setNumber(-1);
    profile.ocppVersion.setNumber(-1);
    return profile;
}

// Needs that differ by less than 0.001 in every measured number are the same needs.
bool SameNeeds(const scc::data::CEVChargingNeeds& a, const scc::data::CEVChargingNeeds& b)
{
    const auto near = [](double x, double y) { return std::abs(x - y) < 0.001; };
    if (a.departureTime != b.departureTime || a.amount != b.amount || a.maxEntries != b.maxEntries ||
        !near(a.minCurrent, b.minCurrent) || !near(a.maxCurrent, b.maxCurrent) || !near(a.maxVoltage, b.maxVoltage))
        return false;
    if (a.VAS.has_value() != b.VAS.has_value())
        return false;
    if (!a.VAS)
        return true;
    const auto& v = *a.VAS;
    const auto& w = *b.VAS;
    return near(v.maxPower, w.maxPower) && near(v.minPower, w.minPower) &&
           near(v.targetEnergyReq, w.targetEnergyReq) && near(v.minEnergyReq, w.minEnergyReq) &&
           near(v.maxEnergyReq, w.maxEnergyReq) && near(v.ownCurrentyReq, w.ownCurrentyReq) &&
           near(v.symmCurrentsOnly, w.symmCurrentsOnly) && near(v.numCurrentPhases, w.numCurrentPhases);
}

template <typename E>
bool SameEnum(const E& a, const E& b)
{
    return a.number() == b.number();
}

// The APN's preferred network is an operator name whose case the peers do not keep.
bool SameProfile(const ocpp2::type::NetworkConnectionProfile& a, const ocpp2::type::NetworkConnectionProfile& b)
{
    if (!SameEnum(a.ocppVersion, b.ocppVersion) || !SameEnum(a.ocppTransport, b.ocppTransport) ||
        a.ocppCsmsUrl != b.ocppCsmsUrl || a.messageTimeout != b.messageTimeout ||
        a.securityProfile != b.securityProfile || !SameEnum(a.ocppInterface, b.ocppInterface))
        return false;
    if (a.vpn.has_value() != b.vpn.has_value() || a.apn.has_value() != b.apn.has_value())
        return false;
    if (a.vpn) {
        const auto& v = *a.vpn;
        const auto& w = *b.vpn;
        if (v.key != w.key || v.password != w.password || v.server != w.server || !SameEnum(v.type, w.type) ||
            v.user != w.user || v.group != w.group)
            return false;
    }
    if (a.apn) {
        const auto& v = *a.apn;
        const auto& w = *b.apn;
        if (v.apn != w.apn || !SameEnum(v.apnAuthentication, w.apnAuthentication) || v.apnPassword != w.apnPassword ||
            v.apnUserName != w.apnUserName || v.preferredNetwork.compare(w.preferredNetwork, Qt::CaseInsensitive) != 0 ||
            v.simPin != w.simPin || v.useOnlyPreferredNetwork != w.useOnlyPreferredNetwork)
            return false;
    }
    return true;
}

bool SameProfiles(const NetworkProfileMap& a, const NetworkProfileMap& b)
{
    if (a.size() != b.size())
        return false;
    for (auto i = a.cbegin(), j = b.cbegin(); i != a.cend(); ++i, ++j)
        if (i.key() != j.key() || !SameProfile(i.value(), j.value()))
            return false;
    return true;
}

bool IsProfileSlot(int configurationSlot)
{
    return configurationSlot >= 1 && configurationSlot <= 3;
}

// Binds by name where the installed reader offers the slot; test readers may offer fewer.
bool HasSlot(const QObject* object, const char* signature)
{
    return object && object->metaObject()->indexOfSlot(signature) >= 0;
}

} // namespace

void RegisterDatabaseIdMetaType()
{
    qRegisterMetaType<DatabaseId>("DatabaseId");
}

CDatabase::CDatabase(CProductSetup& setup, QObject* parent)
    : QObject(parent)
    , m_setup(setup)
{
    RegisterDatabaseIdMetaType();
    m_temperatureTimer.setInterval(kTemperaturePollMs);
    m_meterValues.timestamp = QDateTime::currentDateTimeUtc();
    m_connectionProfiles.fill(InitialConnectionProfile());
    m_energyMeterConnectionDetails.port = 0;
    m_energyMeterConnectionDetails.address = 0;
    m_requestedNetworkProfile.connectionData = InitialConnectionProfile();
    m_currentTimeZone = QString::fromLatin1(QTimeZone::systemTimeZoneId());
}

CDatabase::~CDatabase()
{
    m_temperatureTimer.stop();
    // A reader whose thread still runs goes there, with the proxies and watchers it made; one
    // whose thread a stop has ended goes here, before its thread.
    for (EReader r : kEndOrder)
        buslink::endThreadDeleting(Slot(r).thread, {Slot(r).reader.release()});
}

void CDatabase::InstallReader(EReader slot, std::unique_ptr<QObject> reader, std::function<void()> start)
{
    Slot(slot).reader = std::move(reader);
    Slot(slot).start = std::move(start);
}

const QThread& CDatabase::ReaderThread(EReader slot) const
{
    return m_readers[static_cast<int>(slot)].thread;
}

void CDatabase::BindReader(EReader r)
{
    ReaderSlot& slot = Slot(r);
    QObject* reader = slot.reader.get();
    if (!reader)
        return;
    reader->moveToThread(&slot.thread);
    if (slot.start)
        connect(&slot.thread, &QThread::started, reader, slot.start, Qt::QueuedConnection);
    // Only these four readers act on hub changes.
    const bool hearsUpdates = r == EReader::V2G || r == EReader::SysCtrl || r == EReader::Dtc || r == EReader::EEBus;
    if (hearsUpdates && HasSlot(reader, "OnDatabaseDataUpdated(DatabaseId)"))
        connect(this, SIGNAL(sigUpdate(DatabaseId)), reader, SLOT(OnDatabaseDataUpdated(DatabaseId)),
                Qt::QueuedConnection);
    switch (r) {
    case EReader::ICan:
        if (HasSlot(reader, "executeUnlockConnector(QString)"))
            connect(this, SIGNAL(triggerUnlockConnector(QString)), reader, SLOT(executeUnlockConnector(QString)),
                    Qt::QueuedConnection);
        if (reader->metaObject()->indexOfSignal("sigUnlockConnectorResult(QString,bool)") >= 0)
            connect(reader, SIGNAL(sigUnlockConnectorResult(QString, bool)), this,
                    SIGNAL(sigIcanUnlockConnectorResult(QString, bool)), Qt::QueuedConnection);
        break;
    case EReader::V2G:
        if (HasSlot(reader, "notifyV2GOfOcppProfilesChange(QString)"))
            connect(this, SIGNAL(triggerNotifyV2GOfOcppProfilesChange(QString)), reader,
                    SLOT(notifyV2GOfOcppProfilesChange(QString)), Qt::QueuedConnection);
        if (reader->metaObject()->indexOfSignal("sigV2GServiceAvailable()") >= 0)
            connect(reader, SIGNAL(sigV2GServiceAvailable()), this, SIGNAL(requireSendProfilesToV2G()),
                    Qt::QueuedConnection);
        break;
    case EReader::DeviceTemperatures:
        if (HasSlot(reader, "ReadDeviceTempertures()"))
            connect(&m_temperatureTimer, SIGNAL(timeout()), reader, SLOT(ReadDeviceTempertures()));
        break;
    case EReader::SysCtrl:
        qRegisterMetaType<QVector<int>>("QVector<int>");
        if (reader->metaObject()->indexOfSignal("sigRearangedNetworkConfigurationPriority(QVector<int>)") >= 0)
            connect(reader, SIGNAL(sigRearangedNetworkConfigurationPriority(QVector<int>)), this,
                    SLOT(SetRearangedNetworkProfilePriorityList(QVector<int>)), Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void CDatabase::StartSyncThreads()
{
    for (EReader r : kBindOrder)
        BindReader(r);
    for (int i = 0; i < kReaderCount; ++i)
        m_readers[i].thread.setObjectName(QString::fromLatin1(kThreadNames[i]));
    for (EReader r : kStartOrder)
        Slot(r).thread.start(QThread::InheritPriority);
    m_temperatureTimer.start();
}

void CDatabase::StopSyncThreads()
{
    for (EReader r : kQuitOnStop)
        Slot(r).thread.quit();
    for (EReader r : kWaitOnStop)
        Slot(r).thread.wait(kStopWaitMs); // a stuck reader is left to the destructor
    Slot(EReader::Saltmarsh).thread.quit();
}

void CDatabase::RequestUnlockConnector(const QString& messageId)
{
    emit triggerUnlockConnector(messageId);
}

void CDatabase::SetRearangedNetworkProfilePriorityList(QVector<int> rearangedNetworkPriorityList)
{
    SetNetworkProfilePriorityList(rearangedNetworkPriorityList);
}

void CDatabase::NotifyV2GOfChargingProfiles(const std::vector<libsmartcharge::ChargingProfile>& profiles)
{
    QString text;
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& profile : profiles)
            array.push_back(profile);
        text = QString::fromStdString(array.dump());
    } catch (const std::exception& error) {
        qCritical("[DB] Failed to serialize libsmartcharge::ChargingProfile list to JSON: %s", error.what());
        return;
    }
    emit triggerNotifyV2GOfOcppProfilesChange(text);
}

IDatabase& CDatabase::Database()
{
    return *this;
}

template <CDatabase::Emission emission, typename T>
bool CDatabase::Store(T& member, const T& value)
{
    QMutexLocker lock(&m_mutex);
    if constexpr (emission == Emission::Change) {
        const bool changed = !(member == value);
        member = value;
        return changed;
    } else {
        member = value;
        return emission == Emission::Always;
    }
}

template <typename T>
T CDatabase::Load(const T& member) const
{
    QMutexLocker lock(&m_mutex);
    return member;
}

#define HUB_VALUE(Type, member, initial)
#define HUB_SET(Name, Type, member, id, emission)                                              \
    void CDatabase::Name(HubParam<Type> value)                                                 \
    {                                                                                          \
        if (Store<Emission::emission, Type>(member, value))                                    \
            emit sigUpdate(id);                                                                \
    }
#define HUB_GET(Name, Type, member)                                                            \
    Type CDatabase::Name() const                                                               \
    {                                                                                          \
        return Load(member);                                                                   \
    }
#define HUB_OP(Result, Name, Arguments, Qualifier)
#include "core/HubCatalogue.inc"
#undef HUB_VALUE
#undef HUB_SET
#undef HUB_GET
#undef HUB_OP

// The product setup answers these itself; it is not written after construction.
QString CDatabase::GetCpVendor() const
{
    return QString::fromStdString(m_setup.GetCpVendor());
}

QString CDatabase::GetCpSerialNumber() const
{
    return QString::fromStdString(m_setup.GetCpSerialNumber());
}

QString CDatabase::GetCpModel() const
{
    return QString::fromStdString(m_setup.GetCpModel());
}

QString CDatabase::GetFirmwareVersion() const
{
    return QString::fromStdString(m_setup.GetFirmwareVersion());
}

// The setup's meter, not the grid-connection meter of the energy manager.
bool CDatabase::UsesExternalEnergyMeter() const
{
    return m_setup.UseExternalEM();
}

bool CDatabase::SetConnectionProfileData(int configurationSlot, const ocpp2::type::NetworkConnectionProfile& profile)
{
    if (!IsProfileSlot(configurationSlot))
        return false;
    QMutexLocker lock(&m_mutex);
    m_connectionProfiles[configurationSlot - 1] = profile;
    return true;
}

bool CDatabase::SetConnectionProfile(int configurationSlot, const QByteArray& json)
{
    if (json.isEmpty())
        return false;
    ocpp2::type::NetworkConnectionProfile profile = InitialConnectionProfile();
    try {
        nlohmann::json::parse(json.constData(), json.constData() + json.size()).get_to(profile);
    } catch (const std::exception& error) {
        // The signature as text: the compiler's own spells the reference apart.
        qCritical("[DB] Failed to parse connection profile from JSON: %s. In %s", error.what(),
                  "virtual bool CDatabase::SetConnectionProfile(int, const QByteArray&)");
        return false;
    }
    return SetConnectionProfileData(configurationSlot, profile);
}

bool CDatabase::GetConnectionProfile(int configurationSlot, ocpp2::type::NetworkConnectionProfile& profile) const
{
    if (!IsProfileSlot(configurationSlot))
        return false;
    QMutexLocker lock(&m_mutex);
    profile = m_connectionProfiles[configurationSlot - 1];
    return true;
}

void CDatabase::SetEVChargingNeeds(const scc::data::CEVChargingNeeds& needs)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_evChargingNeedsPresent && SameNeeds(m_evChargingNeeds, needs))
            return;
        m_evChargingNeeds = needs;
        m_evChargingNeedsPresent = true;
    }
    emit sigUpdate(IdEVChargingNeeds);
}

void CDatabase::ClearEVChargingNeeds()
{
    QMutexLocker lock(&m_mutex);
    m_evChargingNeedsPresent = false;
}

bool CDatabase::GetEVChargingNeeds(scc::data::CEVChargingNeeds& needs) const
{
    QMutexLocker lock(&m_mutex);
    if (m_evChargingNeedsPresent)
        needs = m_evChargingNeeds;
    return m_evChargingNeedsPresent;
}

void CDatabase::SetNetworkConnectionProfiles(const NetworkProfileMap& profiles)
{
    {
        QMutexLocker lock(&m_mutex);
        if (SameProfiles(m_networkConnectionProfiles, profiles))
            return;
        m_networkConnectionProfiles = profiles;
    }
    emit sigUpdate(IdNetworkConnectionProfiles);
}

void CDatabase::SetRequestedNetworkProfile(const RequestedNetworkProfile& requested)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_requestedNetworkProfile.configurationSlot == requested.configurationSlot &&
            SameProfile(m_requestedNetworkProfile.connectionData, requested.connectionData))
            return;
        m_requestedNetworkProfile = requested;
    }
    emit sigUpdate(IdRequestedNetworkProfile);
}

void CDatabase::SetV2GStatus(const V2GStatus& value)
{
    bool notify = false;
    {
        QMutexLocker lock(&m_mutex);
        const V2GStatus& old = m_v2gStatus;
        // The time stamp alone is no change; energy below 1e-5 Wh is noise.
        const bool changed = old.v2gState != value.v2gState || old.soc != value.soc ||
                             std::abs(old.sessionEnergy - value.sessionEnergy) >= 1e-5;
        if (!changed)
            return;
        m_v2gStatus = value;
        if (value.v2gState == 0) // unplugged: the vehicle's needs went with it
            m_evChargingNeedsPresent = false;
        notify = m_chargePointInitialized;
    }
    if (notify)
        emit sigUpdate(IdChargePointInitDone);
}

int CDatabase::GetV2GState() const
{
    QMutexLocker lock(&m_mutex);
    return m_v2gStatus.v2gState;
}

int CDatabase::GetChargingState() const
{
    switch (GetV2GState()) {
    case 0: return 4;        // Idle
    case 1: case 3: return 1; // EVConnected
    case 4: case 6: return 2; // SuspendedEV
    case 5: return 0;        // Charging
    default: return 3;       // SuspendedEVSE
    }
}

void CDatabase::ChangeMeterValues(const std::function<void(MeterValues&)>& change)
{
    double oldSum = 0;
    double newSum = 0;
    {
        QMutexLocker lock(&m_mutex);
        oldSum = m_meterValues.powerL1 + m_meterValues.powerL2 + m_meterValues.powerL3;
        change(m_meterValues);
        newSum = m_meterValues.powerL1 + m_meterValues.powerL2 + m_meterValues.powerL3;
    }
    if (std::abs(newSum - oldSum) > 0.002)
        emit sigUpdate(IdMeterValuesPower);
}

void CDatabase::SetMeterValues(const MeterValues& value)
{
    ChangeMeterValues([&value](MeterValues& stored) { stored = value; });
}

void CDatabase::SetMeasuredValues(const MeterValues& measured)
{
    ChangeMeterValues([&measured](MeterValues& stored) {
        stored.currentL1 = measured.currentL1;
        stored.currentL2 = measured.currentL2;
        stored.currentL3 = measured.currentL3;
        stored.powerL1 = measured.powerL1;
        stored.powerL2 = measured.powerL2;
        stored.powerL3 = measured.powerL3;
        stored.voltageL1 = measured.voltageL1;
        stored.voltageL2 = measured.voltageL2;
        stored.voltageL3 = measured.voltageL3;
        stored.frequency = measured.frequency;
        stored.timestamp = measured.timestamp;
    });
}

void CDatabase::SetOfferedValues(double offeredCurrent, double offeredPower)
{
    ChangeMeterValues([=](MeterValues& stored) {
        stored.offeredCurrentL1 = offeredCurrent;
        stored.offeredCurrentL2 = offeredCurrent;
        stored.offeredCurrentL3 = offeredCurrent;
        stored.offeredPower = offeredPower;
    });
}

void CDatabase::SetGridFrequency(int frequency)
{
    QMutexLocker lock(&m_mutex);
    m_meterValues.frequency = frequency;
}

namespace {

// Firmware status of an update state; -1 keeps the status as it is.
int FirmwareStatusOf(unsigned int state, int lastErrorDtc)
{
    constexpr int kInvalidSignatureDtc = 0x403003;
    switch (state) {
    case 0: return 5;
    case 2: case 3: return 0;
    case 4: case 5: case 6: return 7;
    case 7: return lastErrorDtc == kInvalidSignatureDtc ? 12 : 6;
    case 8: case 9: return 9;
    case 10: return 2;
    case 11: return 1;
    case 12: case 15: return 3;
    case 13: return 8;
    case 14: return 10;
    case 16: return 13;
    default: return -1; // 1 (extracting) and unknown states
    }
}

} // namespace

void CDatabase::SetUpdateState(unsigned int state)
{
    // Read before locking: the lock is never held across another hub operation.
    const int lastErrorDtc = state == 7 ? GetLastUpdate().LastError.dtc : 0;
    const int status = FirmwareStatusOf(state, lastErrorDtc);
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        m_updateState = static_cast<int>(state);
        if (status >= 0 && status != m_firmwareStatus) {
            m_firmwareStatus = status;
            changed = true;
        }
    }
    if (changed) {
        emit sigFirmwareStatusChanged(status);
        emit sigUpdate(IdFirmwareStatus);
    }
}

int CDatabase::GetFirmwareStatus() const
{
    QMutexLocker lock(&m_mutex);
    return m_firmwareStatus;
}

void CDatabase::SetLastUpdate(const sysCtrl::update::data::CUpdateHistoryEntry& value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_lastUpdate.ID != value.ID;
        m_lastUpdate = value;
    }
    if (changed)
        emit sigUpdate(IdLastUpdate);
}

int CDatabase::GetEnergyMeterMode() const
{
    if (!m_setup.UseExternalEM())
        return 0;
    return IsEichrechtEnabled() ? 2 : 1;
}

void CDatabase::SetV2GCurrentLimit(double value)
{
    {
        QMutexLocker lock(&m_mutex);
        const double old = m_v2gCurrentLimit;
        if (std::abs(old - value) * 1e12 <= std::min(std::abs(old), std::abs(value)))
            return;
        m_v2gCurrentLimit = value;
    }
    emit sigUpdate(IdV2GCurrentLimit);
}

void CDatabase::SetGridNetSelection(int value)
{
    const int stored = (value == 5 || value == 7) ? value : 0;
    if (Store<Emission::Change>(m_gridNetSelection, stored))
        emit sigUpdate(IdGridNetSelection);
}

void CDatabase::SetEnergyMeterIdentification(const emm::CEnergyMeterIdentification& value)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        const auto& old = m_energyMeterIdentification;
        // Only what the fiscal-metering variables show; hours and key change all the time.
        changed = old.eichrecht != value.eichrecht || old.swversion != value.swversion ||
                  old.hwversion != value.hwversion || old.serial != value.serial ||
                  old.vendor != value.vendor;
        m_energyMeterIdentification = value;
    }
    if (changed)
        emit sigUpdate(IdEnergyMeterIdentification);
}

bool CDatabase::SetReadinessMarkLocked(quint8 mark)
{
    m_readinessMarks |= mark;
    return m_readinessMarks == kAllMarks;
}

bool CDatabase::SetReadinessMark(quint8 mark)
{
    QMutexLocker lock(&m_mutex);
    return SetReadinessMarkLocked(mark);
}

void CDatabase::SetOcppConnectionDetails(const ocpp::data::OcppConnectionDetails& value)
{
    bool ready = false;
    {
        QMutexLocker lock(&m_mutex);
        if (m_ocppConnectionDetails == value)
            return;
        m_ocppConnectionDetails = value;
        ready = SetReadinessMarkLocked(kMarkConnectionDetails);
    }
    emit sigUpdate(IdOcppConnectionDetailsChanged);
    if (ready)
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::MarkPowerStatusReady()
{
    if (SetReadinessMark(kMarkPowerStatus))
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::MarkCalibrationLawReady()
{
    if (SetReadinessMark(kMarkCalibrationLaw))
        emit sigUpdate(IdStartupInputsReady);
}

void CDatabase::UpdateSecretIds()
{
    QMutexLocker lock(&m_mutex);
    const bool first = m_activeConfigurationSlot == 1;
    m_secretIdPrivateKey = first ? 89 : 100;
    m_secretIdClientCertificate = first ? 90 : 101;
    m_secretIdCaStore = first ? 91 : 102;
}

int CDatabase::GetSecretId(const QString& name) const
{
    QMutexLocker lock(&m_mutex);
    if (name == QLatin1String("Private_Key"))
        return m_secretIdPrivateKey;
    if (name == QLatin1String("X509_Certificate"))
        return m_secretIdClientCertificate;
    return m_secretIdCaStore; // "Root_CAFile" and every unknown name
}

bool CDatabase::IsHmiCurrentWithinLimits() const
{
    const int current = GetHmiCurrent();
    const int minLimit = GetHmiCurrentMinLimit();
    const int maxLimit = GetHmiCurrentMaxLimit();
    return minLimit <= current && current <= maxLimit;
}

void CDatabase::RequestHmiPowerLimit(int watts)
{
    {
        QMutexLocker lock(&m_mutex);
        // The value the hub holds already: the SECC's own (a change followed back here), or an
        // earlier request.
        if (m_hmiPowerLimit == watts)
            return;
        m_hmiPowerLimit = watts;
        m_hmiPowerLimitRequest = watts;
    }
    emit sigUpdate(IdHmiPowerLimit);
}

std::optional<int> CDatabase::TakeHmiPowerLimitRequest()
{
    QMutexLocker lock(&m_mutex);
    return std::exchange(m_hmiPowerLimitRequest, std::nullopt);
}

bool CDatabase::ReadEichrechtEnabled() const
{
    return IsEichrechtEnabled();
}

double CDatabase::ReadMaxPower() const
{
    return GetMaxPower();
}

void CDatabase::OnChargePointInitDone()
{
    {
        QMutexLocker lock(&m_mutex);
        m_chargePointInitialized = true;
    }
    emit sigUpdate(IdChargePointInitDone);
}

namespace {

// An integer member of a configuration entry; any other type is a broken configuration.
int IntegerMember(const nlohmann::json& entry, const char* key)
{
    const nlohmann::json& value = entry.at(key);
    if (!value.is_number_integer())
        throw std::invalid_argument(std::string("member \"") + key + "\" is not an integer, but " + value.type_name());
    return value.get<int>();
}

// A reported code; whatever is no whole number in range counts as -1.
int ReportedCode(const nlohmann::json& value)
{
    if (!value.is_number())
        return -1;
    const double number = value.get<double>();
    if (!(number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max()) ||
        number != std::floor(number))
        return -1;
    return static_cast<int>(number);
}

// The array under `key`, or none; never throws.
const nlohmann::json& ArrayMember(const nlohmann::json& object, const char* key)
{
    static const nlohmann::json empty = nlohmann::json::array();
    const auto found = object.find(key);
    return found != object.end() && found->is_array() ? *found : empty;
}

// The text under `key`, empty when missing or of another type.
QString TextMember(const nlohmann::json& object, const char* key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get_ref<const std::string&>())
                                                        : QString();
}

// Strict parse of outside text; a discarded value when it is no JSON.
nlohmann::json ParseOrDiscard(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size(), nullptr, false);
}

// The configured entries of the reported codes, in report order.
DtcList ConfiguredEntries(const nlohmann::json& codes, const DtcList& config)
{
    DtcList entries;
    for (const nlohmann::json& value : codes) {
        const int code = ReportedCode(value);
        const auto entry = std::find_if(config.cbegin(), config.cend(),
                                        [code](const DtcConfigEntry& e) { return e.code == code; });
        if (entry != config.cend())
            entries.append(*entry);
    }
    return entries;
}

} // namespace

bool SameDtcCodes(const DtcList& a, const DtcList& b)
{
    return std::equal(a.cbegin(), a.cend(), b.cbegin(), b.cend(),
                      [](const DtcConfigEntry& x, const DtcConfigEntry& y) { return x.code == y.code; });
}

void CDatabase::SetDTCConfig(const QString& json)
{
    // Parsed before locking: a broken text empties the configuration, as a valid one replaces it.
    DtcList config;
    try {
        const QByteArray utf8 = json.toUtf8();
        const nlohmann::json document = nlohmann::json::parse(utf8.constData(), utf8.constData() + utf8.size());
        if (!document.is_array())
            throw std::invalid_argument(std::string("type must be array, but is ") + document.type_name());
        for (const nlohmann::json& entry : document)
            config.append(DtcConfigEntry{IntegerMember(entry, "code"), IntegerMember(entry, "classification")});
    } catch (const std::exception& error) {
        // The signature as text: the compiler's own spells the reference apart.
        qCritical("[DB] Failed to parse DTC config from JSON: %s. In %s", error.what(),
                  "virtual void CDatabase::SetDTCConfig(const QString&)");
        config.clear();
    }
    QMutexLocker lock(&m_mutex);
    m_dtcConfig = config;
}

void CDatabase::SetDTCs(const QString& json)
{
    const nlohmann::json object = ParseOrDiscard(json);
    if (!object.is_object()) {
        qCritical("[DB] Failed to parse DTCs list from JSON");
        return;
    }
    bool activeChanged = false;
    bool passiveChanged = false;
    {
        QMutexLocker lock(&m_mutex);
        DtcList active = ConfiguredEntries(ArrayMember(object, "active_dtcs"), m_dtcConfig);
        DtcList passive = ConfiguredEntries(ArrayMember(object, "passive_dtcs"), m_dtcConfig);
        activeChanged = !SameDtcCodes(active, m_activeDtcs);
        if (activeChanged)
            m_activeDtcs = std::move(active);
        passiveChanged = !SameDtcCodes(passive, m_passiveDtcs);
        if (passiveChanged)
            m_passiveDtcs = std::move(passive);
    }
    if (activeChanged)
        emit sigUpdate(IdActiveDtcs);
    if (passiveChanged)
        emit sigUpdate(IdPassiveDtcs);
}

void CDatabase::SetLteApnInformation(const QString& json, bool fromCsms)
{
    // The text may carry the APN password: it is read for two members and never logged.
    const nlohmann::json document = ParseOrDiscard(json);
    const QString name = document.is_object() ? TextMember(document, "apnName") : QString();
    const QString user = document.is_object() ? TextMember(document, "apnUsername") : QString();
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_lteApnName != name || m_lteApnUsername != user;
        m_lteApnName = name;
        m_lteApnUsername = user;
    }
    if (changed)
        emit sigUpdate(fromCsms ? IdLteApnInformationFromCsms : IdLteApnInformation);
}

void CDatabase::SetLteSimPin(int pin, bool fromCsms)
{
    if (Store<Emission::Change>(m_lteSimPin, pin))
        emit sigUpdate(fromCsms ? IdLteSimPinFromCsms : IdLteSimPin);
}

void CDatabase::UpdateModemInfoLocked()
{
    m_modemInfo = ocpp2::type::Modem{m_lteIccid, m_lteImsi};
}

void CDatabase::UpdateModemInfo()
{
    QMutexLocker lock(&m_mutex);
    UpdateModemInfoLocked();
}

void CDatabase::SetLteAccessData(const QString& imsi, const QString& imei, const QString& iccid)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_lteImsi != imsi || m_lteImei != imei || m_lteIccid != iccid;
        m_lteImsi = imsi;
        m_lteImei = imei;
        m_lteIccid = iccid;
        UpdateModemInfoLocked();
    }
    if (changed)
        emit sigUpdate(IdLteAccessData);
}

void CDatabase::ClearEVChargeSchedule()
{
    // Tariff, duration and rate unit stay: only the schedule's identity and periods go.
    QMutexLocker lock(&m_mutex);
    m_evChargeSchedule.id = -1;
    m_evChargeSchedule.startSchedule = QDateTime();
    m_evChargeSchedule.chargingSchedulePeriod.clear();
}

QString CDatabase::GetEvseId() const
{
    return QString::fromStdString(m_setup.GetEvseId());
}

void CDatabase::SetFakeFvkMajor(int fvk)
{
    qInfo("[CDatabase] changed fake fvk to %d", fvk);
    switch (fvk) {
    case 1:
        qInfo("[CDatabase] disable eichrecht required and using of external EM in product setup");
        m_setup.SetRequireEichrechtEM(false);
        m_setup.SetUseExternalEM(false);
        break;
    case 2:
        qInfo("[CDatabase] disable eichrecht required and enable using of external EM in product setup");
        m_setup.SetRequireEichrechtEM(false);
        m_setup.SetUseExternalEM(true);
        break;
    case 3:
        qInfo("[CDatabase] enable eichrecht required and using of external EM in product setup");
        m_setup.SetRequireEichrechtEM(true);
        m_setup.SetUseExternalEM(true);
        break;
    default:
        qInfo("[CDatabase] given fvk not valid!");
        break;
    }
}

IProviderTotals* CDatabase::ProviderTotals() const
{
    return qobject_cast<IProviderTotals*>(m_readers[static_cast<int>(EReader::Saltmarsh)].reader.get());
}

void CDatabase::RefreshTotalEnergy()
{
    // Read before locking: a slow client must not stall every other hub user, and a failed
    // read keeps the last total, so the register sent on never runs backwards.
    IProviderTotals* totals = ProviderTotals();
    const std::optional<double> energy = totals ? totals->ReadTotalEnergy() : std::nullopt;
    if (!energy)
        return;
    QMutexLocker lock(&m_mutex);
    m_totalEnergy = *energy;
}

double CDatabase::GetTotalChargingTime() const
{
    IProviderTotals* totals = ProviderTotals();
    return totals ? totals->ReadTotalChargingTime().value_or(0.0) : 0.0;
}

void CDatabase::SetUpdateOngoing(bool ongoing)
{
    m_updateOngoing.store(ongoing);
}

bool CDatabase::IsUpdateOngoing() const
{
    return m_updateOngoing.load();
}
