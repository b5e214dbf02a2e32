#pragma once
// The state store: every value the REST API shows, under one non-recursive mutex that is held
// only while a value is copied in or out. Readers write through setters from their threads;
// each change is announced by sigUpdatedDatabaseData after the mutex is released, so a slot
// connected directly may read the store again.
//
// A setter of a record is one call of set():
//     return set({eLogForm::B, Q_FUNC_INFO, "Charging state changed to: "}, state,
//                {UPID_ChargingStateUpdate}, eEmit::OnChange, [&] { return m_chargingState.set(state); });
// and a getter one call of get(): return get([&] { return m_chargingState; });

#include "store/IDatabase.h"
#include "store/ReaderTable.h"
#include "store/StoreLock.h"
#include "store/cDeviceHardware.h"
#include "store/cLteInformation.h"
#include "store/cNetworkStatus.h"
#include "store/cSystemCertificates.h"

#include "clients/branding/cBranding.h"

#include <logwell/DLT_Logs.h>

#include <QDebug>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

class QDBusConnection;
class QThread;

class cDatabase : public QObject, public IDatabase
{
    Q_OBJECT

public:
    static constexpr int kHeartBeatIntervalMs = 10000;
    // Ids waiting for the first event-stream client.
    static constexpr int kEventQueueCapacity = 10;

    // Builds one reader per entry of the table that has a factory, each with a stopped thread.
    explicit cDatabase(int heartBeatIntervalMs = kHeartBeatIntervalMs, const tReaderTable& readers = readerTable());
    ~cDatabase() override;

    // Records the daemon's bus connection, moves each reader to its thread, names the thread
    // and starts it (Init runs there first); the OCPP reader's thread waits for OCPP.
    void StartReaders(QDBusConnection* connection);
    // Empties the event queue, re-emitting each id in the order it was queued.
    virtual void ProcessQueuedEvents();
    virtual IDatabase* GetDatabaseInterface();

    // Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.
    pellworth::remoteCharging::data::cOcppRemoteCharging GetOcppStartRemoteChargingStatus() const override;
    bool SetOcppStartRemoteChargingStatus(const pellworth::remoteCharging::data::cOcppRemoteCharging& remoteCharging) override;
    tErrorList GetErrorList() const override;
    bool SetErrorList(const tErrorList& errors) override;
    QString GetActualChargingState() const override;
    bool SetActualChargingState(int state) override;
    pellworth::freeCharging::data::cChargingFreeCharging GetFreeCharging() const override;
    bool SetFreeCharging(const pellworth::freeCharging::data::cChargingFreeCharging& freeCharging) override;
    bool SetChargingLimits(int maxCurrent, double maxPower) override;
    bool SetChargingMaxCurrent(int maxCurrent) override;
    bool SetChargingMaxPower(double maxPower) override;
    // Kept for the interface's layout; does nothing.
    void SetChargingReserved(int) override;
    QJsonObject GetChargingLimitsJson() const override;
    bool SetChargingUserLimitCurrent(int current) override;
    QJsonObject GetChargingUserLimitCurrentJson() const override;
    bool SetChargingUserLimitPower(double power) override;
    QJsonObject GetChargingUserLimitPowerJson() const override;
    bool SetChargingRestrictions(const QString& restrictions) override;
    QJsonArray GetChargingRestrictions() const override;
    bool SetChargingCurve(const QString& curve) override;
    QJsonObject GetChargingCurveJson() const override;
    bool SetChargingCurvePoint(const QString& point) override;
    QJsonObject GetChargingCurvePointJson() const override;
    bool SetLastStartedSession(const QString& session) override;
    QJsonObject GetLastStartedSessionJson() const override;
    bool SetVehicleConnectionTimeout(const pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout& timeout) override;
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout GetVehicleConnectionTimeout() const override;
    bool SetVehicleList(const QString& vehicles) override;
    QJsonArray GetVehicleList() const override;
    QJsonArray GetRfidCardsList() const override;
    QJsonObject GetRfidCardsListJson() const override;
    bool SetRfidCardsList(const QString& cards) override;
    QJsonObject GetRfidReadingUpdateStatusJson() const override;
    QJsonObject GetRfidReadingUnknownJson() const override;
    QJsonObject GetRfidReadingKnownJson() const override;
    QJsonObject GetRfidCardLastReadJson() const override;
    bool SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int) override;
    bool SetRfidCardsReadingStatusString(const QString& status) override;
    bool SetChargingHistoryString(const QString& history) override;
    QJsonArray GetChargingHistory() const override;
    bool SetChargingLifetimeStats(const QString& statistics) override;
    QJsonObject GetChargingDirectAuthorizationStateJson() const override;
    bool SetChargingDirectAuthorizationState(int state) override;
    QString GetRelaisSwitchEnabledEventName() const override;
    QJsonObject GetRelaisSwitchEnabledJson() const override;
    bool SetRelaisSwitchEnabled(bool enabled) override;
    bool SetRelaisSwitchPhaseMode(unsigned int mode) override;
    int GetRelaisSwitchPhaseMode() const override;
    bool IsRelaisSwitchPhaseModeText(const QString& text) const override;
    bool IsRelaisSwitchAutomaticText(const QString& text) const override;
    int GetRelaisSwitchPhaseModeCode(const QString& text) const override;
    QJsonObject GetRelaisSwitchStateJson() const override;
    bool SetRelaisSwitchState(const QString& state) override;
    bool SetDipSwitch(bool on) override;
    bool GetDipSwitch() const override;
    bool SetChargingPhaseTypeSelected(const QString& type) override;
    QJsonObject GetChargingPhaseTypeSelectedJson() const override;
    bool GetRotarySwitch() const override;
    bool SetRotarySwitch(bool on) override;
    QJsonArray GetChargingPhaseTypeList() const override;
    QJsonArray GetChargingMaxCurrentPerPhaseList() const override;
    QJsonObject GetChargingMaxCurrentPerPhaseSelectedJson() const override;
    bool SetChargingMaxCurrentPerPhaseSelected(int code) override;
    int GetChargingMaxCurrentPerPhaseCode(const QString& name) const override;
    QJsonObject GetPvOptimizationModeJson() const override;
    bool SetPvOptimizationMode(int mode) override;
    QString GetPvOptimizationModeEventName() const override;
    bool IsPvOptimizationModeText(const QString& text) const override;
    bool SetConnectedCarDetails(const QString& details) override;
    QJsonObject GetConnectedCarDetailsJson() const override;
    bool SetConnectedCarWhitelistItem(const QString& item) override;
    bool SetV2GEnabled(bool enabled) override;
    QJsonObject GetV2GEnabledJson() const override;
    QString GetV2GEnabledEventName() const override;
    bool SetCountryCodeListDefaults(const QString& countries) override;
    QJsonArray GetCountryCodeListDefaults() const override;
    QString GetV2GCountryListEventName() const override;
    bool SetV2GCountryInfo(const QString& country) override;
    QJsonObject GetV2GCountryInfoJson() const override;
    bool SetV2GGridConfiguration(const QString& configuration) override;
    QString GetV2GGridConfiguration() const override;
    QString GetV2GConfigurationEventName() const override;
    bool SetV2gGridRegulationsSettings(const QString& settings) override;
    QString GetV2gGridRegulationsSettings() const override;
    QString GetV2gGridRegulationsSettingsEventName() const override;
    QString GetV2gGridRegulationsAvailableEventName() const override;

    virtual QJsonObject GetFreeChargingJson() const;
    virtual QJsonObject GetVehicleConnectionTimeoutJson() const;
    virtual QJsonObject GetChargingLifetimeStatsJson() const;
    virtual QJsonObject GetChargingMaxCurrentJson() const;
    // Built outside the mutex from a copy of the list.
    virtual QJsonArray GetErrorListJson() const;

    // The queue of ids for the first event-stream client: at most ten, no id twice, the oldest
    // dropped when full.
    void PutQueuedEvent(IDatabase::eDatabasePropertyId id);
    QList<IDatabase::eDatabasePropertyId> GetQueuedEvents() const;

    // System side (cDatabaseSystem.cpp), in the interface's order.
    pellworth::powerSaving::data::cPowerSaving GetPowerSavingStatus() const override;
    bool SetPowerSavingStatus(const pellworth::powerSaving::data::cPowerSaving& powerSaving) override;
    QJsonObject GetPowerSavingStatusJson() const override;
    pellworth::isOnBoarding::data::cIsOnBoarding GetIsOnboardingStatus() const override;
    bool SetIsOnboardingStatus(const pellworth::isOnBoarding::data::cIsOnBoarding& onBoarding) override;
    QString GetActualDefaultTempUnit() const override;
    bool SetActualDefaultTempUnit(QString unit) override;
    void SetReservedSystemCode(int code) override;
    bool SetCurrentLanguage(QString languageCode) override;
    bool SetSelectedCountry(QString countryCode) override;
    QJsonObject GetSelectedCountryJson() const override;
    bool SetCountryList(QString countryListJson) override;
    QJsonArray GetCountryList() const override;
    bool SetSwUpdateOngoing(bool ongoing) override;
    bool SetSwUpdateProgress(int percent) override;
    bool SetSwUpdateState(QString state) override;
    bool SetSwUpdateSource(QString source) override;
    QJsonObject GetSwUpdateStatusJson() const override;
    bool SetSwUpdateAutoUpdate(bool enabled) override;
    QJsonObject GetSwUpdateAutoUpdateJson() const override;
    bool GetAutoDownload() const override;
    bool SetAutoDownload(bool enabled) override;
    bool SetUpdateAvailable(bool available) override;
    bool GetUpdateAvailable() const override;
    QJsonObject GetSystemUpdateAutoDownloadEnabledStatusJson() const override;
    bool SetSystemUpdateAutoDownloadEnabledStatus(bool enabled) override;
    QJsonObject GetSystemGridJson() const override;
    bool SetSystemGridMinCurrentCapabilityJson(int current) override;
    bool SetSystemGridMaxCurrentCapabilityJson(int current) override;
    bool SetSystemGridNetSelection(unsigned int selection) override;
    bool SetSystemNormDomain(int code) override;
    QJsonObject GetGroundMonitorStatusJson() const override;
    bool SetGroundMonitorStatus(bool enabled) override;
    QJsonObject GetSystemElectronicTypeplateJson() const override;
    bool SetSystemElectronicTypeplateBrand(QString text) override;
    bool SetSystemElectronicTypeplatePartNumber(QString text) override;
    bool SetSystemElectronicTypeplateSerialNumber(QString text) override;
    bool SetSystemElectronicTypeplateHWVersion(QString text) override;
    bool SetSystemElectronicTypeplateBundleNumber(QString text) override;
    bool SetSystemElectronicTypeplatePwrSwVersion(QString text) override;
    bool SetSystemElectronicTypeplateComSwVersion(QString text) override;
    QString GetSystemElectronicTypeplateEventName() const override;
    bool SetFvkVersion(int version) override;
    QJsonObject GetApiSpecVersionJson() const override;
    QJsonObject GetSocketOutletJson() const override;
    bool SetSocketOutletLockState(int code) override;
    bool SetSocketOutletLockActivationState(int code) override;
    bool SetSWUpdateInfo(const cUpdateInfo& info) override;
    cUpdateInfo GetSWUpdateInfo() const override;
    QJsonObject GetSWUpdateInfoJson() const override;
    bool SetSystemLedAutomaticLuminosityEnabled(bool enabled) override;
    QJsonObject GetSystemLedAutomaticLuminosityEnabledJson() const override;
    QJsonObject GetSystemEnergyMeterJson() const override;
    bool SetSystemEnergyMeterInfo(QString json) override;
    bool SetSystemEnergyImported(QString json) override;
    bool SetSystemEnergyMeterState(QString json) override;
    bool SetSystemEmmConnectionErrorState(bool error) override;
    bool SetSystemLedLuminosityBritnessValue(int luminosity) override;
    QJsonObject GetSystemLedLuminosityJson() const override;
    bool SetDistanceUnits(QString unit) override;
    QJsonObject GetDistanceUnitsJson() const override;
    QJsonObject GetSocTimeUnitsJson() const override;
    bool SetSocTimeUnits(QString unit) override;
    bool SetDateFormat(QString format) override;
    QJsonObject GetDateFormatJson() const override;
    QJsonObject GetIsDisclaimerConfirmedJson() const override;
    bool SetIsDisclaimerConfirmed(const pellworth::disclaimer::data::cDisclaimer& disclaimer) override;
    QJsonObject GetDeviceTemperaturesJson() const override;
    bool SetDeviceTemperatures(QString json) override;
    bool SetDeviceState(QString json) override;
    QJsonObject GetDeviceStateJson() const override;
    QJsonObject GetSystemDateTimeTimeSourcesJson() const override;
    bool SetSystemDateTimeTimeSourcesSelected(QString json) override;
    QJsonObject GetSystemDateTimeInfoJson() const override;
    bool SetSystemDateTimeInfo(const QString& json) override;
    QJsonObject GetSystemCalibrationLawAvailableJson() const override;
    QJsonObject GetSystemCalibrationLawEnabledJson() const override;
    bool SetSystemEnableCalibrationLawEnable(bool enabled) override;
    QJsonObject GetGroundMonitoringAvailabilityJson() const override;
    bool SetGroundMonitoringAvailability(bool available) override;
    QJsonObject GetSystemCertificatesJson() const override;
    void SetRootCertificate(QString source, QString certificate) override;
    void SetLeafCertificate(QString source, QString certificate) override;
    QString GetChargingHistoryFilePath() const override;
    bool SetChargingHistoryFilePath(QString path) override;
    bool SetFactoryResetMethod(int method) override;
    int GetFactoryResetMethod() const override;

    // Connection side (cDatabaseConnection.cpp), in the interface's order.
    QJsonObject GetConnectionPlcEnabledJson() const override;
    bool SetConnectionPlcEnabled(bool enabled) override;
    bool SetEthMacAddress(QString address) override;
    bool SetEthIpV4(QString address) override;
    bool SetEthIpV4Subnetmask(QString mask) override;
    bool SetEthIpV4GatewayAddress(QString address) override;
    bool SetEthIpV6(QString address) override;
    bool SetEthIpV6PrefixLength(QString length) override;
    bool SetEthIpV6GatewayAddress(QString address) override;
    bool SetEthDhcpActive(bool active) override;
    bool SetEthHostname(QString hostname) override;
    bool SetEthDnsServerAddress(QString address) override;
    QJsonObject GetEthernetJson() const override;
    bool SetWifiConfig(QString accessPointJson) override;
    QJsonObject GetWifiConfigJson() const override;
    bool SetWlanApAvailableString(QString accessPointListJson) override;
    QJsonArray GetWlanApAvailable() const override;
    bool GetWifiScanPendingState() const override;
    bool SetWifiScanPendingState(bool pending) override;
    QString GetWlanApAvailableEventName() const override;
    QString GetWlanConnectionFailedEventName() const override;
    bool SetWlanAccessPointConnectionFailed() override;
    QJsonObject GetConnectionWlanEnabledJson() const override;
    bool SetConnectionWlanEnabled(bool enabled) override;
    int GetNewWlanConnectionStatus() const override;
    bool SetNewWlanConnectionStatus(int status) override;
    bool SetWlanStatusDisconnect(int status) override;
    bool SetNewWlanStatusConnected(int status) override;
    QJsonObject GetOcppEnabledJson() const override;
    bool SetOcppEnabledStatus(bool enabled) override;
    QJsonObject GetOcppConnectionStatusJson() const override;
    bool SetOcppConnectionStatus(bool connected) override;
    QJsonObject GetOcppSettingsJson() const override;
    bool SetOcppSettings(QString connectionSettingsJson) override;
    QJsonArray GetOcppStandardVersions() const override;
    bool SetOcppStandardVersions(QString versionsJson) override;
    bool SetCemEnabledStatus(bool enabled) override;
    QJsonObject GetCemEnabledStatusJson() const override;
    bool SetFieldBridgeEnabledStatus(bool enabled) override;
    QJsonObject GetFieldBridgeEnabledStatusJson() const override;
    bool SetRvkMajorVersion(int version) override;
    bool SetRvkMinorVersion(int version) override;
    QJsonObject GetConnectionLteStatusJson() const override;
    bool SetConnectionLteStatusJson(QString status) override;
    bool SetConnectionNetworkConnectedJson(bool connected) override;
    QJsonObject GetConnectionNetworkConnectedJson() const override;
    QJsonObject GetEthernetConnectionstateJson() const override;
    bool SetEthernetConnectionstate(bool connected) override;
    QJsonObject GetHotspotStatusJson() const override;
    bool SetHotspotStatus(bool enabled) override;
    QJsonObject GetHotspotInfoJson() const override;
    bool SetHotspotInfo(QString hotspotJson) override;
    bool SetEEBusName(QString name) override;
    bool SetEEBusSKI(QString ski) override;
    QJsonObject GetEEBusConfigurationJson() const override;
    bool SetPairedEEBusDevicesList(QList<sEEBusPairedDevice> devices) override;
    QList<sEEBusPairedDevice> GetPairedEEBusDevicesList() const override;
    QString GetPairedEEBusDevicesEventName() const override;
    bool SetAvailableEEBusDevicesList(QList<sEEBusDevice> devices) override;
    QList<sEEBusDevice> GetAvailableEEBusDevicesList() const override;
    QString GetAvailableEEBusDevicesEventName() const override;
    QJsonObject GetConnectionLteEnabledJson() const override;
    bool SetConnectionLteEnabled(bool enabled) override;
    QString GetConnectionLteEnabledEventName() const override;
    QJsonObject GetLteInfoJson() const override;
    bool SetLteRssi(unsigned int raw) override;
    bool SetLteOperatorName(QString name) override;
    QJsonArray GetConnectionLteNetworkConnectionsAvailable() const override;
    bool SetConnectionLteNetworkConnectionsAvailableJson(QString json) override;
    QJsonObject GetConnectionLteNetworkTypeJson() const override;
    bool SetConnectionLteNetworkTypeJason(QString type) override;
    bool SetScanPendingState(bool pending) override;
    bool GetScanPendingState() const override;
    QJsonObject GetConnectionLteAccessDataJson() const override;
    bool SetConnectionLteAccessData(QString imsi, QString imei, QString iccid) override;
    QJsonObject GetConnectionLteAutoNetworkConnectionsEnabledJson() const override;
    bool SetConnectionLteAutoNetworkConnectionsEnabledJason(bool enabled) override;
    QJsonObject GetConnectionLteNetworkConnectionsSelectedJson() const override;
    bool SetConnectionLteNetworkConnectionsSelected(QString name, QString type) override;
    bool SetConnectionLteAPNInformationJson(QString apnJson) override;
    QJsonObject GetConnectionLteAPNInformationJson() const override;
    QString GetConnectionLteAPNInformationEventName() const override;
    QString GetConnectionLteAccessDataEventName() const override;

    // Read by the operation handler directly.
    QJsonObject GetPowerSavingEnabledJson() const;
    QJsonObject GetIsOnboardingFinishedJson() const;
    QJsonObject GetIsOnboardingConfirmedJson() const;
    QJsonObject GetActualDefaultTempUnitJson() const;
    QJsonObject GetCurrentLanguageJson() const;
    // Whether the brand offers software updates.
    QJsonObject GetBrandingFeatureAvailableJson() const;

    // Event names of the system records; fixed at construction, so read without the lock.
    QString GetTemperatureUnitEventName() const { return m_temperatureUnit.eventName; }
    QString GetSelectedLanguageEventName() const { return m_selectedLanguage.eventName; }
    QString GetUpdateProgressEventName() const { return m_softwareUpdateStatus.progressEventName; }
    QString GetAutomaticUpdateEventName() const { return m_softwareUpdateStatus.autoUpdateEventName; }
    QString GetUpdateInfoEventName() const { return m_softwareUpdateStatus.updateInfoEventName; }
    QString GetAutomaticUpdateDownloadEventName() const { return m_automaticUpdateDownload.eventName; }
    QString GetPowerSavingEventName() const { return m_powerSaving.eventName; }
    QString GetHeartBeatEventName() const { return m_powerSaving.heartBeatEventName; }
    QString GetPowerSavingAvailableEventName() const { return m_powerSaving.availableEventName; }
    QString GetOnboardingEventName() const { return m_isOnBoarding.eventName; }
    QString GetDateFormatEventName() const { return m_dateFormat.eventName; }
    QString GetGroundMonitoringEventName() const { return m_groundMonitoring.eventName; }
    QString GetEnergyMeterEventName() const { return m_energyMeterStatus.eventName; }
    QString GetLedAutomaticLuminosityEventName() const { return m_ledLuminosity.automaticEventName; }
    QString GetLedLuminosityEventName() const { return m_ledLuminosity.luminosityEventName; }
    QString GetSocketOutletEventName() const { return m_socketOutlet.eventName; }
    QString GetSocTimeUnitEventName() const { return m_socTimeUnit.eventName; }
    QString GetDeviceTemperaturesEventName() const { return m_deviceTemperatures.eventName; }
    QString GetDeviceStateEventName() const { return m_deviceState.eventName; }
    QString GetTimeSourceEventName() const { return m_timeSource.timeSourceEventName; }
    QString GetDateTimeEventName() const { return m_dateTimeInfo.dateTimeEventName; }
    QString GetDisclaimerEventName() const { return m_disclaimer.eventName; }
    QString GetEthernetEventName() const { return m_ethernetAddresses.addressEventName; }
    QString GetEthernetConnectedEventName() const { return m_ethernetConnected.connectedEventName; }
    QString GetWlanEnabledEventName() const { return m_wifiNetworkStatus.wlanEnabledEventName; }
    QString GetWlanAccessPointEventName() const { return m_wifiNetworkStatus.accessPointEventName; }
    QString GetWlanDisconnectedEventName() const { return m_wifiNetworkStatus.disconnectedEventName; }
    QString GetPlcEnabledEventName() const { return m_plcEnabled.eventName; }
    QString GetCemEnabledEventName() const { return m_energyManagementEnabled.eventName; }
    QString GetFieldBridgeEnabledEventName() const { return m_modbusEnabled.eventName; }
    QString GetOcppEnabledEventName() const { return m_ocppStatus.enabledEventName; }
    QString GetOcppSettingsEventName() const { return m_ocppStatus.settingsEventName; }
    QString GetOcppConnectedEventName() const { return m_ocppStatus.connectedEventName; }
    QString GetConnectionLteStatusEventName() const { return m_lteModem.statusEventName; }
    QString GetLteConnectEventName() const { return m_lteModem.connectEventName; }
    QString GetLteNetworkProviderEventName() const { return m_lteScan.networkProviderEventName; }
    QString GetLteSelectedNetworkProviderEventName() const { return m_lteModem.selectedNetworkEventName; }
    QString GetLteNetworkTypeEventName() const { return m_lteModem.networkTypeEventName; }
    QString GetLteAutoNetworkConnectionEventName() const { return m_lteModem.autoNetworkEventName; }
    QString GetHotspotEnabledEventName() const { return m_hotspotStatus.enabledEventName; }
    QString GetHotspotEventName() const { return m_hotspotStatus.eventName; }
    QString GetEEBusConfigurationEventName() const { return m_eebusStatus.configurationEventName; }

    int heartBeatIntervalMs() const { return m_heartBeat.interval(); }
    QDBusConnection* busConnection() const { return m_bus; }

Q_SIGNALS:
    void sigUpdatedDatabaseData(IDatabase::eDatabasePropertyId dataUpdateId);

public Q_SLOTS:
    void SetHeartBeat();

protected:
    // Form A goes to svc() only when its info output is on and names the operation; form B goes
    // to the default category with the compiler's full signature.
    enum class eLogForm { A, B };
    enum class eEmit { OnChange, Always, None };
    struct sSetterLog
    {
        eLogForm form;
        const char* function; // the operation's name (A) or its full signature (B)
        const char* text; // null: no line
    };

    // The setter contract: log, store under the mutex, emit after the unlock. store() returns
    // whether the stored value changed; so does set().
    template <typename T, typename Store>
    bool set(const sSetterLog& log, const T& value, std::initializer_list<IDatabase::eDatabasePropertyId> ids,
             eEmit mode, Store&& store)
    {
        logSetter(log, value);
        bool changed = false;
        {
            cStoreLock lock(m_mutex);
            changed = store();
        }
        if (mode == eEmit::Always || (mode == eEmit::OnChange && changed)) {
            for (IDatabase::eDatabasePropertyId id : ids)
                emit sigUpdatedDatabaseData(id);
        }
        return changed;
    }

    template <typename Read>
    auto get(Read&& read) const
    {
        cStoreLock lock(m_mutex);
        return read();
    }

    template <typename T>
    static void logSetter(const sSetterLog& log, const T& value)
    {
        if (log.text == nullptr) // the operation has no log line
            return;
        const bool withValue = writesValue(log.text);
        if (log.form == eLogForm::A) {
            if (!svc().isInfoEnabled())
                return;
            QMessageLogger logger(nullptr, 0, log.function, svc().categoryName());
            QDebug line = logger.info();
            line << log.function << log.text;
            if (withValue)
                line << value;
            return;
        }
        QMessageLogger logger(nullptr, 0, log.function);
        QDebug line = logger.info();
        line << log.function << log.text;
        if (withValue)
            line << value;
    }
    // A text ending in ": ", "to " or "to: " is followed by the value; any other (a "changed"
    // one among them) is not.
    static bool writesValue(const char* text);

    // A reader and its thread, destroyed after the thread has ended.
    enum class eReaderStart { WithDaemon, OnDemand };
    QThread* addReader(std::unique_ptr<QObject> reader, eReaderStart start, const QString& threadName = QString());
    // Starts the thread of the reader under that name unless it runs already. Before
    // StartReaders has set every reader up, it only marks the thread to start with the others;
    // once the store is being destroyed, it starts nothing.
    void startReaderThread(const char* threadName);

    mutable QMutex m_mutex;

private:
    struct sReader;
    QDBusConnection* m_bus = nullptr;
    std::vector<std::unique_ptr<sReader>> m_readers;
    // Guards the readers' start state: a reader's thread may ask for another one's start (the
    // OCPP reader's) while StartReaders still sets the later readers up, or while the
    // destructor ends them.
    QMutex m_readerStarts;
    enum class eReaderPhase { Built, Started, Ending } m_readerPhase = eReaderPhase::Built;
    QTimer m_heartBeat;
    QList<IDatabase::eDatabasePropertyId> m_eventQueue;

    // Charging, vehicles, authorization, relay and phases, V2G, RFID cards and trouble codes.
    cRelaisSwitchStatus m_relaisSwitch;
    // Four phase records: phase types with their selection and the dip switch; the rotary
    // switch; the list of maximum currents; the selected maximum current.
    cChargingPhases m_phaseTypes;
    cChargingPhases m_rotarySwitch;
    cChargingPhases m_maxCurrents;
    cChargingPhases m_selectedMaxCurrent;
    cChargingState m_chargingState;
    cChargingLimits m_chargingLimits;
    cChargingCurve m_chargingCurve;
    cChargingHistory m_chargingHistory;
    cChargingRestrictions m_chargingRestrictions;
    cLastStartedSession m_lastStartedSession;
    tErrorList m_errors;
    pellworth::freeCharging::data::cChargingFreeCharging m_freeCharging;
    pellworth::remoteCharging::data::cOcppRemoteCharging m_remoteCharging;
    pellworth::vehicleConnectionTimeout::data::cVehicleConnectionTimeout m_vehicleConnectionTimeout;
    cRfidCardsStatus m_rfidCards;
    cVehicles m_vehicles;
    cChargingDirectAuthorization m_directAuthorization;
    cPvOptimizationMode m_pvOptimizationMode;
    cV2GSettings m_v2gSettings;
    cV2GGridRegulations m_v2gGridRegulations;

    // System side.
    pellworth::powerSaving::data::cPowerSaving m_powerSaving;
    pellworth::isOnBoarding::data::cIsOnBoarding m_isOnBoarding;
    pellworth::disclaimer::data::cDisclaimer m_disclaimer;
    pellworth::TemperatureUnit::data::cTemperatureUnit m_temperatureUnit;
    cDistanceUnit m_distanceUnit;
    cDateFormat m_dateFormat;
    cSelectedLanguage m_selectedLanguage;
    cCountries m_countries;
    cSoftwareUpdateStatus m_softwareUpdateStatus;
    cAutomaticUpdateDownload m_automaticUpdateDownload;
    bool m_autoDownload = false;
    cSystemGrid m_systemGrid;
    cElectronicTypeplate m_electronicTypeplate;
    cGroundMonitoring m_groundMonitoring;
    cEnergyMeterStatus m_energyMeterStatus;
    cApiSpecVersion m_apiSpecVersion;
    cLedLuminosity m_ledLuminosity;
    cUpdateInfo m_updateInfo;
    cSocketOutlet m_socketOutlet;
    cSocTimeUnit m_socTimeUnit;
    cDeviceTemperatures m_deviceTemperatures;
    cDeviceState m_deviceState;
    cDateTimeStatus m_timeSource;
    cDateTimeStatus m_dateTimeInfo;
    cCalibrationLaw m_calibrationLaw;
    QPointer<cBranding> m_branding = cBranding::instance();
    cSystemCertificates m_systemCertificates;
    QString m_chargingHistoryFilePath;
    int m_factoryResetMethod = 0;

    // Connection side.
    enum class eMedium { Wifi, Ethernet, Lte };
    // Sets one medium's flag and passes the overall state on; the steps of one call do not
    // interleave with another's, so the stored state is always the OR of the last flags.
    // A medium without a value keeps its flag.
    void updateOverallNetworkState(eMedium medium, std::optional<bool> connected, bool logFlags, const char* function);

    cEnergyManagementEnabled m_energyManagementEnabled;
    cModbusEnabled m_modbusEnabled;
    cLteInfromation m_lteModem;
    cLteInfromation m_lteScan;
    cEthernetStatus m_ethernetAddresses;
    cPlcEnabled m_plcEnabled;
    cWifinetworkStatus m_wifiNetworkStatus;
    cEthernetStatus m_ethernetConnected;
    cNetworkConnected m_networkConnected;
    QList<sEEBusPairedDevice> m_pairedEEBusDevices;
    QList<sEEBusDevice> m_availableEEBusDevices;
    cEEBusStatus m_eebusStatus;
    cHotspotStatus m_hotspotStatus;
    cOcppStatus m_ocppStatus;
    QMutex m_networkStateMutex;
    bool m_overallConnected = false;
    bool m_ethernetConnectedFlag = false;
    bool m_wifiConnected = false;
    bool m_lteConnected = false;
};
