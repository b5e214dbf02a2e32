#include "store/CDatabase.h"

#include "readers/CDBICanSync.h"
#include "readers/CDBPermiraSync.h"
#include "readers/CDBSaltmarshSync.h"
#include "readers/CDBSysCtrlSync.h"
#include "readers/CDBV2GSync.h"
#include "readers/CDBZURovuSync.h"
#include "setup/CProductSetup.h"

#include "buslink/ThreadEnd.h"
#include "clients/branding/cBranding.h"
#include "config/CChargePointConfiguration.h"
#include "station/runtime.h"

#include <QDebug>
#include <QJsonDocument>
#include <QMutexLocker>

#include <algorithm>
#include <cmath>

namespace {

// The key paths of the secure files: profile 0, and every other profile.
constexpr int kRootCa0 = 91, kCertificate0 = 90, kPrivateKey0 = 89;
constexpr int kRootCaN = 102, kCertificateN = 101, kPrivateKeyN = 100;

constexpr double kEnergyEpsilon = 0.00001;

QString measurandName(int measurand)
{
    return ocpp::type::MeasurandName(static_cast<ocpp::type::Measurand>(measurand));
}

} // namespace

CDatabase::CDatabase(CProductSetup* setup, ocpp::CChargePointConfiguration* configuration,
                     PersClient::iVaultClient* vault, QObject* parent)
    : QObject(parent)
    , m_connection(station::connectPrivateBus(QStringLiteral("/")))
    , m_setup(setup)
    , m_configuration(configuration)
    , m_v2g(std::make_unique<CDBV2GSync>(this))
    , m_ican(std::make_unique<CDBICanSync>(this))
    , m_sysCtrl(std::make_unique<CDBSysCtrlSync>(this))
    , m_modem(std::make_unique<CDBZURovuSync>(this, vault))
    , m_permira(std::make_unique<CDBPermiraSync>(this))
    , m_saltmarsh(std::make_unique<CDBSaltmarshSync>(this))
{
    qRegisterMetaType<DatabaseId>("DatabaseId");
    qRegisterMetaType<QList<int>>("QList<int>");
    m_networkProfile.ocppVersion = -1;
    qInfo("[CDatabase] Database init");
}

CDatabase::~CDatabase()
{
    // A reader whose thread still runs goes there, so that the proxies and watchers it drops go
    // there too; one whose thread a stop has ended goes here.
    buslink::endThreadDeleting(m_icanThread, {m_ican.release()});
    buslink::endThreadDeleting(m_v2gThread, {m_v2g.release()});
    buslink::endThreadDeleting(m_sysCtrlThread, {m_sysCtrl.release()});
    buslink::endThreadDeleting(m_modemThread, {m_modem.release()});
    buslink::endThreadDeleting(m_permiraThread, {m_permira.release()});
    buslink::endThreadDeleting(m_saltmarshThread, {m_saltmarsh.release()});
}

void CDatabase::StartSyncThreads(QDBusConnection*)
{
    const auto queued = Qt::QueuedConnection;
    ocpp::CChargePointConfiguration* config = m_configuration;

    m_saltmarsh->moveToThread(&m_saltmarshThread);
    connect(&m_saltmarshThread, &QThread::started, m_saltmarsh.get(), &CDBSaltmarshSync::Init, queued);
    m_ican->moveToThread(&m_icanThread);
    connect(&m_icanThread, &QThread::started, m_ican.get(), &CDBICanSync::Init, queued);
    m_v2g->moveToThread(&m_v2gThread);
    connect(&m_v2gThread, &QThread::started, m_v2g.get(), &CDBV2GSync::Init, queued);

    connect(this, &CDatabase::sigStopCharging, m_v2g.get(), &CDBV2GSync::onRequestV2GToStopCharging, queued);
    if (config) {
        using Config = ocpp::CChargePointConfiguration;
        connect(config, &Config::sigUserMaxCurrentSelection, m_v2g.get(), &CDBV2GSync::onSetUserMaxCurrentSelection,
                queued);
        connect(config, &Config::sigNetworkConfigurationPriority, this, &CDatabase::SetNetworkProfilePriorityList,
                queued);
        connect(config, &Config::sigAutoDownloadEnabledChanged, this, &CDatabase::SetAutoDownloadEnabled, queued);
        connect(config, &Config::sigAutoUpdateEnabledChanged, this, &CDatabase::SetAutoUpdateEnabled, queued);
        connect(m_v2g.get(), &CDBV2GSync::sigUserMaxCurrentSelectionConfig, config, &Config::setUserMaxCurrentSelection,
                queued);
        connect(m_permira.get(), &CDBPermiraSync::sigEichrechtEnabled, config, &Config::setEichrechtEnabled, queued);
        connect(m_v2g.get(), &CDBV2GSync::sigPVChargingModeConfig, config, &Config::setPVChargingMode, queued);
        connect(config, &Config::sigSocketLockConfig, m_ican.get(), &CDBICanSync::onSetSocketLockConfig, queued);
        connect(m_ican.get(), &CDBICanSync::sig_GridNetChanged, config, &Config::setGridCableNetSelection, queued);
        connect(m_ican.get(), &CDBICanSync::sig_GridCurrentChanged, config, &Config::setGridCableCurrentSelection,
                queued);
    }

    m_sysCtrl->moveToThread(&m_sysCtrlThread);
    connect(&m_sysCtrlThread, &QThread::started, m_sysCtrl.get(), &CDBSysCtrlSync::Init, queued);
    connect(this, &CDatabase::sigUpdate, m_sysCtrl.get(), &CDBSysCtrlSync::onDatabaseDataUpdated, queued);
    connect(m_sysCtrl.get(), &CDBSysCtrlSync::sigRearangedNetworkConfigurationPriority, this,
            &CDatabase::SetRearangedNetworkProfilePriorityList, queued);
    connect(m_ican.get(), &CDBICanSync::sigSeccLeafSubjectCountryChanged, this, &CDatabase::SetSeccLeafSubjectCountry,
            queued);
    connect(m_ican.get(), &CDBICanSync::sigSeccLeafSubjectOrganizationChanged, this,
            &CDatabase::SetSeccLeafSubjectOrganization, queued);
    if (config) {
        using Config = ocpp::CChargePointConfiguration;
        connect(m_sysCtrl.get(), &CDBSysCtrlSync::sigCurrentContryChanged, config, &Config::setCurrentCountry, queued);
        connect(config, &Config::sigCurrentContry, m_sysCtrl.get(), &CDBSysCtrlSync::onSetCurrentCountry, queued);
        connect(m_sysCtrl.get(), &CDBSysCtrlSync::sigIsOnboardingChanged, config, &Config::setIsOnboarding, queued);
        connect(config, &Config::sigIsOnboarding, m_sysCtrl.get(), &CDBSysCtrlSync::onSetIsOnboarding, queued);
        connect(m_sysCtrl.get(), &CDBSysCtrlSync::sigPowerSavingChanged, config, &Config::setPowerSaving, queued);
        connect(config, &Config::sigPowerSaving, m_sysCtrl.get(), &CDBSysCtrlSync::onSetPowerSaving, queued);
        connect(config, &Config::sigAccessMode, this, &CDatabase::SetAccessMode, queued);
        connect(config, &Config::sigConnectorEvseIds, this, &CDatabase::SetConnectorEvseIds, queued);
        connect(config, &Config::sigISO15118PnC, m_v2g.get(), &CDBV2GSync::onSetISO15118PnC, queued);
        connect(config, &Config::sigPVChargingMode, m_v2g.get(), &CDBV2GSync::onPVChargingMode, queued);
        connect(m_v2g.get(), &CDBV2GSync::sigPLCIso15118EnableConfig, config, &Config::setISO15118PnC, queued);
        connect(config, &Config::sigSeccLeafSubjectCountryChanged, m_ican.get(), &CDBICanSync::SetSeccLeafSubjectCountry,
                queued);
        connect(config, &Config::sigSeccLeafSubjectOrganizationChanged, m_ican.get(),
                &CDBICanSync::SetSeccLeafSubjectOrganization, queued);
        connect(config, &Config::sigMeterValuesStartFromZero, this, &CDatabase::SetMeterValuesStartFromZero, queued);
    }

    m_modem->moveToThread(&m_modemThread);
    connect(&m_modemThread, &QThread::started, m_modem.get(), &CDBZURovuSync::Init, queued);
    m_permira->moveToThread(&m_permiraThread);
    connect(&m_permiraThread, &QThread::started, m_permira.get(), &CDBPermiraSync::Init, queued);

    m_icanThread.setObjectName(QStringLiteral("IcanProcessingThread"));
    m_v2gThread.setObjectName(QStringLiteral("V2GProcessingThread"));
    m_sysCtrlThread.setObjectName(QStringLiteral("SysCtrlProcessingThread"));
    m_modemThread.setObjectName(QStringLiteral("ZURovuProcessingThread"));
    m_permiraThread.setObjectName(QStringLiteral("ChargeAuthProcessingThread"));
    m_saltmarshThread.setObjectName(QStringLiteral("SaltmarshThread"));

    for (QThread* thread : {&m_icanThread, &m_v2gThread, &m_sysCtrlThread, &m_modemThread, &m_permiraThread,
                            &m_saltmarshThread})
        thread->start(QThread::InheritPriority);

    AddPowerMeasurands();
}

void CDatabase::StopSyncThreads()
{
    QThread* const waited[] = {&m_icanThread, &m_v2gThread, &m_sysCtrlThread, &m_modemThread, &m_permiraThread};
    for (QThread* thread : waited)
        thread->exit(0);
    for (QThread* thread : waited)
        thread->wait(2000);
    m_saltmarshThread.quit();
}

template <typename T>
void CDatabase::setOnChange(T& member, const T& value, DatabaseId id)
{
    {
        QMutexLocker lock(&m_mutex);
        if (member == value)
            return;
        member = value;
    }
    emit sigUpdate(id);
}

template <typename T>
void CDatabase::setOnChangeLocked(T& member, const T& value, DatabaseId id)
{
    QMutexLocker lock(&m_mutex);
    if (member == value)
        return;
    member = value;
    emit sigUpdate(id); // every receiver is queued: nothing runs under the lock
}

void CDatabase::SetAuthCause(const QString& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    int cause = 0;
    if (document.isNull() || !document.isObject())
        qWarning("[CDatabase] QJsonDocument is null or no object!");
    else
        cause = document.object().value(QLatin1String("Cause")).toInt(0);
    qInfo() << "[CDatabase] auth cause is" << cause;
    m_authCause = cause >= 1 && cause <= 5 ? cause : 0;
}

void CDatabase::SetV2GStatus(const V2GStatus& status)
{
    {
        QMutexLocker lock(&m_mutex);
        const V2GStatus& old = m_v2gStatus;
        // HMI limit and PLC switch alone are no change of the charging status.
        const bool equal = old.ChargeState == status.ChargeState && old.Soc == status.Soc
                           && old.PowerLimitL1 == status.PowerLimitL1
                           && std::fabs(old.SessionEnergy - status.SessionEnergy) < kEnergyEpsilon
                           && std::fabs(old.SessionEnergyV2G - status.SessionEnergyV2G) < kEnergyEpsilon;
        if (equal)
            return;
        m_v2gStatus = status;
    }
    emit sigUpdate(eChargingStatus);
}

V2GStatus CDatabase::GetV2GStatus()
{
    QMutexLocker lock(&m_mutex);
    return m_v2gStatus;
}

void CDatabase::SetDischargeMode(int mode)
{
    if (mode == 0)
        return;
    {
        QMutexLocker lock(&m_mutex);
        m_dischargeMode = mode;
    }
    emit sigUpdate(eDischargeMode);
}

void CDatabase::SetVehicleConnectionTimeout(unsigned int seconds)
{
    if (seconds < 15 || seconds > 180 || !m_configuration)
        return;
    const QJsonValue value{int(seconds)};
    m_configuration->SetValueAndPersist(ocpp::ConnectionTimeOut, value);
    if (m_configuration->GetValue(ocpp::ConnectionTimeOut) != value)
        return;
    qInfo("[CDatabase] Updated vehicleConnectionTimeout");
    emit sigUpdate(eVehicleConnectionTimeout);
}

unsigned int CDatabase::GetVehicleConnectionTimeout()
{
    return m_configuration ? unsigned(m_configuration->GetValue(ocpp::ConnectionTimeOut).toInt(0)) : 0;
}

void CDatabase::SetRemoteChargingEnabled(bool enabled)
{
    if (!m_configuration)
        return;
    const QJsonValue value(enabled);
    m_configuration->SetValueAndPersist(ocpp::AuthorizeRemoteTxRequests, value);
    if (m_configuration->GetValue(ocpp::AuthorizeRemoteTxRequests) != value)
        return;
    qInfo("[CDatabase] updated isRemtoteChargingEnabled ");
    emit sigUpdate(eRemoteChargingEnabled);
}

bool CDatabase::IsRemoteChargingEnabled()
{
    return m_configuration && m_configuration->GetValue(ocpp::AuthorizeRemoteTxRequests).toBool(false);
}

void CDatabase::SetFakeFvk(int fvkMajor)
{
    qInfo() << "[CDatabase] changed fake fvk to" << fvkMajor;
    bool eichrecht = false;
    bool external = false;
    switch (fvkMajor) {
    case 1:
        qInfo("[CDatabase] disable eichrecht required and using of external EM in product setup");
        break;
    case 2:
        qInfo("[CDatabase] disable eichrecht required and enable using of external EM in product setup");
        external = true;
        break;
    case 3:
        qInfo("[CDatabase] enable eichrecht required and using of external EM in product setup");
        eichrecht = external = true;
        break;
    default:
        qInfo("[CDatabase] given fvk not valid!");
        return;
    }
    if (m_setup) {
        m_setup->setRequireEichrechtEM(eichrecht);
        m_setup->setUseExternalEM(external);
    }
}

bool CDatabase::SetChargingAllowed(bool allowed)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_chargingAllowed != allowed;
        m_chargingAllowed = allowed;
        if (!allowed)
            emit sigStopCharging();
    }
    if (changed)
        emit sigUpdate(eChargingAllowed);
    return changed;
}

void CDatabase::SetOcppConnected(bool connected) { setOnChange(m_ocppConnected, connected, eOcppConnected); }
void CDatabase::SetEichrechtEnabled(bool enabled) { setOnChange(m_eichrechtEnabled, enabled, eEichrechtEnabled); }
void CDatabase::SetUpdateState(int state)
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_updateState == state)
            return;
        m_updateState = state;
    }
    emit sigUpdateStateChanged(state);
    emit sigUpdate(eUpdateState);
}
void CDatabase::SetPowerSaving(bool powerSaving) { setOnChange(m_powerSaving, powerSaving, ePowerSaving); }
void CDatabase::SetAccessMode(int mode) { setOnChange(m_accessMode, mode, eAccessMode); }
void CDatabase::SetFvkValue(int fvk) { setOnChange(m_fvkValue, fvk, eFvkValue); }
void CDatabase::SetCarCableState(bool state) { setOnChange(m_carCableState, state, eChargingStatus); }
void CDatabase::SetConnectorEvseIds(const QString& ids) { setOnChange(m_connectorEvseIds, ids, eConnectorEvseIds); }
void CDatabase::SetSuspendEVSE(bool suspend) { setOnChange(m_suspendEvse, suspend, eSuspendEVSE); }
void CDatabase::SetObservedText(const QString& text) { setOnChange(m_observedText, text, eObservedText); }

void CDatabase::SetConnectedCarDetails(const scc::data::CConnectedCarDetails& car)
{
    setOnChangeLocked(m_connectedCar, car, eConnectedCarDetails);
}

scc::data::CConnectedCarDetails CDatabase::GetConnectedCarDetails()
{
    // The SECC reader's thread replaces the record while the charge point copies it.
    QMutexLocker lock(&m_mutex);
    return m_connectedCar;
}

void CDatabase::SetOcppInitialized(bool initialized)
{
    setOnChangeLocked(m_ocppInitialized, initialized, eOcppInitialized);
}
void CDatabase::SetSocketOutletLockState(unsigned int state)
{
    setOnChangeLocked(m_socketOutletLockState, state, eSocketOutletLockState);
}

void CDatabase::SetCurrentOcppProfileId(int id)
{
    if (id == m_currentProfileId)
        return;
    setOnChangeLocked(m_currentProfileId, id, eCurrentOcppProfileId);
}

void CDatabase::SetIcanMeterValues(const IcanMeterValues& values)
{
    QMutexLocker lock(&m_mutex);
    m_meterValues = values;
}

IcanMeterValues CDatabase::GetIcanMeterValues()
{
    QMutexLocker lock(&m_mutex);
    return m_meterValues;
}

void CDatabase::SetChargePointIdentification(const DeviceIdentificationData& identification)
{
    QMutexLocker lock(&m_mutex);
    m_identificationData = identification;
}

DeviceIdentificationData CDatabase::GetChargePointIdentification()
{
    QMutexLocker lock(&m_mutex);
    return m_identificationData;
}

void CDatabase::SetUpdateDownloadProgress(const int& progress)
{
    QMutexLocker lock(&m_mutex);
    m_updateDownloadProgress = progress;
}

int CDatabase::GetUpdateDownloadProgress()
{
    QMutexLocker lock(&m_mutex);
    return m_updateDownloadProgress;
}

void CDatabase::SetLastUpdate(const sysCtrl::update::data::CUpdateHistoryEntry& entry)
{
    bool newId = false;
    {
        QMutexLocker lock(&m_mutex);
        newId = m_lastUpdate.ID != entry.ID;
        m_lastUpdate = entry;
    }
    if (newId)
        emit sigUpdate(eLastUpdate);
}

sysCtrl::update::data::CUpdateHistoryEntry CDatabase::GetLastUpdate()
{
    QMutexLocker lock(&m_mutex);
    return m_lastUpdate;
}

void CDatabase::SetElectricalMeasurand(const MeasurandPhases& entry)
{
    if (!m_configuration)
        return;
    QList<ocpp::type::SampledDataItem> sampled = m_configuration->GetMeterValuesSampledData();
    qInfo().noquote() << "[CDatabase] Electricat measurands Contains " + QString::number(sampled.size()) + " for "
                             + measurandName(entry.measurand);
    const auto found = std::find_if(sampled.begin(), sampled.end(), [&entry](const ocpp::type::SampledDataItem& item) {
        return int(item.measurand) == entry.measurand;
    });
    if (found == sampled.end()) {
        qInfo().noquote() << "Unsupported Measurand " + measurandName(entry.measurand);
        return;
    }
    found->phases.clear();
    for (int phase : entry.phases)
        found->phases.append(static_cast<ocpp::type::Phase>(phase));
    // The configuration stores the list and saves key 15 when its table marks it persistent.
    m_configuration->SetMeterValuesSampledData(sampled);
}

bool CDatabase::SetChargingCurrentLimit(const QJsonObject& limit)
{
    QMutexLocker lock(&m_mutex);
    // A refused limit leaves the one in force untouched (the reader clears limits on a conflict).
    ocpp::data::CChargingCurrentLimit read = m_chargingLimit;
    if (read.DeserializeFromJsonObject(limit) != 0)
        return false;
    m_chargingLimit = read;
    return true;
}

bool CDatabase::SetAllCurrentLimits(const QJsonObject& limit)
{
    QMutexLocker lock(&m_mutex);
    const bool accepted = m_chargingLimit.DeserializeFromJsonObject(limit) == 0;
    m_profileLimit.DeserializeFromJsonObject(limit);
    return accepted;
}

void CDatabase::ResetChargingCurrentLimit()
{
    {
        QMutexLocker lock(&m_mutex);
        m_chargingLimit.ResetAllLimits();
    }
    MergeCurrentLimits();
}

void CDatabase::ResetProfileCurrentLimit()
{
    {
        QMutexLocker lock(&m_mutex);
        m_profileLimit.ResetAllLimits();
    }
    MergeCurrentLimits();
}

void CDatabase::MergeCurrentLimits()
{
    QJsonObject profile;
    QJsonObject charging;
    {
        QMutexLocker lock(&m_mutex);
        profile = m_profileLimit.Serialize();
        charging = m_chargingLimit.Serialize();
    }
    qInfo().noquote() << "[CDatabase] Merging current limits => Profile: "
                             + QString::fromUtf8(QJsonDocument(profile).toJson(QJsonDocument::Compact)) + " Charging: "
                             + QString::fromUtf8(QJsonDocument(charging).toJson(QJsonDocument::Compact));
    QJsonObject merged;
    for (const QString& key : {QStringLiteral("limitL1"), QStringLiteral("limitL2"), QStringLiteral("limitL3")}) {
        const bool inProfile = profile.contains(key);
        const bool inCharging = charging.contains(key);
        if (inProfile && inCharging)
            merged.insert(key, std::min(profile.value(key).toDouble(), charging.value(key).toDouble()));
        else if (inProfile)
            merged.insert(key, profile.value(key));
        else if (inCharging)
            merged.insert(key, charging.value(key));
    }
    SetMaxCurrentLimits(merged);
}

void CDatabase::SetMaxCurrentLimits(const QJsonObject& limits)
{
    qInfo().noquote() << "[CDatabase] setting max current limits to: "
                             + QString::fromUtf8(QJsonDocument(limits).toJson(QJsonDocument::Compact));
    {
        QMutexLocker lock(&m_mutex);
        m_maxCurrentLimits = limits;
    }
    emit sigUpdate(eMaxCurrentLimits);
}

QString CDatabase::GetMaxCurrentLimitsJson()
{
    QMutexLocker lock(&m_mutex);
    return QString::fromUtf8(QJsonDocument(m_maxCurrentLimits).toJson(QJsonDocument::Indented));
}

std::optional<double> CDatabase::GetMaxCurrentLimit()
{
    QMutexLocker lock(&m_mutex);
    double largest = m_maxCurrentLimits.value(QLatin1String("limitL1")).toDouble(0.0);
    for (const char* key : {"limitL2", "limitL3"})
        largest = std::max(largest, m_maxCurrentLimits.value(QLatin1String(key)).toDouble(0.0));
    return largest;
}

void CDatabase::SetSocketLockConfig(unsigned int config)
{
    bool changed = false;
    {
        QMutexLocker lock(&m_mutex);
        changed = m_socketLockConfig != config;
        m_socketLockConfig = config;
        // Lock order: the store's mutex, then the configuration's.
        if (m_configuration && m_configuration->GetSocketLockConfig() != config)
            m_configuration->setSocketLockConfig(config);
    }
    if (changed)
        emit sigUpdate(eSocketLockConfig);
}

bool CDatabase::CheckBrandingFeature(int feature)
{
    const QPointer<cBranding> brand = cBranding::instance();
    return brand && brand->checkFeature(static_cast<cBranding::eFeatures>(feature));
}

void CDatabase::AddPowerMeasurands()
{
    m_supportedMeasurands.append({int(ocpp::type::Measurand::PowerActiveImport), {}});
    m_supportedMeasurands.append({int(ocpp::type::Measurand::PowerActiveExport), {}});
}

void CDatabase::SetNetworkConnectionProfile(const ocpp::type::NetworkConnectionProfileType& profile)
{
    m_networkProfile = profile;
    emit sigUpdate(eNetworkConnectionProfile);
}

void CDatabase::SetOcppConnectionDetails(const ocpp::data::OcppConnectionDetails& details)
{
    m_connectionDetails = details;
    emit sigUpdate(eOcppConnectionDetails);
}

void CDatabase::SetNetworkProfilePriorityList(QList<int> profile)
{
    m_priorityList = profile;
    emit sigUpdate(eNetworkProfilePriorityList);
}

void CDatabase::SetRearangedNetworkProfilePriorityList(QList<int> profile)
{
    if (!m_configuration)
        return;
    QStringList numbers;
    for (int id : profile)
        numbers.append(QString::number(id));
    // The configuration's change signal brings the list back to the store.
    m_configuration->SetValueAndPersist(ocpp::NetworkConfigurationPriority, numbers.join(QStringLiteral(", ")));
}

void CDatabase::SetAutoDownloadEnabled(bool enabled)
{
    if (enabled == m_autoDownload)
        return;
    QMutexLocker lock(&m_mutex);
    m_autoDownload = enabled;
    if (m_configuration && m_configuration->GetAutoDownloadEnabled() != enabled)
        m_configuration->SetAutoDownloadEnabled(enabled);
    emit sigUpdate(eAutoDownloadEnabled);
}

void CDatabase::SetAutoUpdateEnabled(bool enabled)
{
    if (enabled == m_autoUpdate)
        return;
    QMutexLocker lock(&m_mutex);
    m_autoUpdate = enabled;
    if (m_configuration && m_configuration->GetAutoUpdateEnabled() != enabled)
        m_configuration->SetAutoUpdateEnabled(enabled);
    emit sigUpdate(eAutoUpdateEnabled);
}

void CDatabase::writeThroughLeafSubject(QString& member, const QString& text, int key)
{
    QMutexLocker lock(&m_mutex);
    member = text;
    // Announced by the configuration (to the co-processor reader), not saved.
    if (m_configuration)
        m_configuration->SetValue(key, text, true);
}

void CDatabase::SetSeccLeafSubjectCountry(QString seccLeafSubjectCountry)
{
    writeThroughLeafSubject(m_leafCountry, seccLeafSubjectCountry, ocpp::SeccLeafSubjectCountry);
}

void CDatabase::SetSeccLeafSubjectOrganization(QString SeccLeafSubjectOrganization)
{
    writeThroughLeafSubject(m_leafOrganization, SeccLeafSubjectOrganization, ocpp::SeccLeafSubjectOrganization);
}

void CDatabase::SetServiceStatus(int status)
{
    QMutexLocker lock(&m_mutex);
    m_serviceStatus = status;
}

void CDatabase::ResetConnectedCarDetails()
{
    QMutexLocker lock(&m_mutex);
    m_connectedCar.reset();
}

bool CDatabase::IsUpdateOngoing()
{
    return m_sysCtrl->isUpdateOngoing();
}

void CDatabase::SetPersistenceOverflow(bool overflow)
{
    QMutexLocker lock(&m_mutex);
    m_persistenceOverflow = overflow;
}

void CDatabase::SetMeterValuesStartFromZero(bool fromZero)
{
    QMutexLocker lock(&m_mutex);
    m_meterValuesFromZero = fromZero;
}

void CDatabase::UpdateSecureKeyPaths()
{
    QMutexLocker lock(&m_mutex);
    const bool first = m_currentProfileId == 0;
    m_rootCaPath = first ? kRootCa0 : kRootCaN;
    m_certificatePath = first ? kCertificate0 : kCertificateN;
    m_privateKeyPath = first ? kPrivateKey0 : kPrivateKeyN;
    emit sigUpdatePaths(m_certificatePath, m_privateKeyPath);
}

int CDatabase::GetSecureKeyPath(const QString& name)
{
    QMutexLocker lock(&m_mutex);
    if (name == QLatin1String("Private_Key"))
        return m_privateKeyPath;
    if (name == QLatin1String("X509_Certificate"))
        return m_certificatePath;
    return m_rootCaPath;
}

void CDatabase::UpdateCumulativeEnergy()
{
    // The bus read happens outside the lock, so the store's other users never wait on it.
    const double total = m_saltmarsh->totalEnergy();
    QMutexLocker lock(&m_mutex);
    m_cumulativeEnergy = total;
}
