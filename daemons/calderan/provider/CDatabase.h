#pragma once
// The one implementation of the HEMS data provider. Every value sits under one non-recursive
// mutex; a setter stores, releases it and only then emits, so a receiver may read back from
// its slot in any thread. Single scalars are atomics, read without the lock.

#include "provider/CProviderReader.h"
#include "provider/IEEBusDataProvider.h"

#include <QDBusConnection>
#include <mutex>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class CDatabase : public QObject, public IEEBusDataProvider
{
    Q_OBJECT
public:
    // With the co-processor and SECC readers.
    explicit CDatabase(QObject* parent = nullptr);
    // The readers are handed over; they move to their threads in Init.
    CDatabase(std::unique_ptr<CProviderReader> icanReader, std::unique_ptr<CProviderReader> v2gReader,
              QObject* parent = nullptr);
    ~CDatabase() override;

    void Init(QDBusConnection& connection);
    void ResetOnEVConnected();
    void ResetOnEVDisconnected();
    void ResetLoadLimits();
    double calculateMaxCurrent(double system, double car) const;

    void ResetTimeSeries() override;
    void GetLoadControlLimits(QList<cZezCurrentlimit>& limits) const override;
    void SetLoadControlLimits(QList<cZezCurrentlimit> const& limits) override;
    OpState GetDeviceDiagnosisOperatingStateEVSE() const override;
    void SetDeviceDiagnosisOperatingStateEVSE(OpState state) override;
    OpState GetDeviceDiagnosisOperatingStateEV() const override;
    void SetDeviceDiagnosisOperatingStateEV(OpState state) override;
    void GetConnectedCarInfo(scc::data::CConnectedCarDetails& car) const override;
    void SetConnectedCarInfo(scc::data::CConnectedCarDetails const& car) override;
    bool GetAsymetricChargingCommunicationStandard() const override;

    QString GetAsymetricChargingCommunicationStandardString() const override;
    void SetAsymetricChargingCommunicationStandard(bool iec61851) override;
    void GetElectricalConnectionIdMap(QList<cCurrentMeasurementId>& map) const override;
    void SetElectricalConnectionIdMap(QList<cCurrentMeasurementId> const& map) override;
    void GetMeasurementList(QList<cMeasurement>& list) const override;
    void SetMeasurementList(QList<cMeasurement> const& list) override;
    void GetEVSEManufacturerData(ManufacturerData& data) const override;
    void SetEVSEManufacturerData(ManufacturerData const& data) override;
    void GetEVManufacturerData(ManufacturerData& data) const override;
    void SetEVManufacturerData(ManufacturerData const& data) override;

    int GetNumberOfConnectedPhases() const override;
    void SetNumberOfConnectedPhases(int phases) override;
    QString GetUseCaseVersion() const override;
    void SetUseCaseVersion(QString version) override;
    void GetSupportedEvUseCases(UseCaseList& list) const override;
    void SetSupportedEvUseCases(UseCaseList const& list) override;
    void GetSupportedEvseUseCases(UseCaseList& list) const override;
    void SetSupportedEvseUseCases(UseCaseList const& list) override;
    void EmitSigUpdatedUseCases() override;

    void GetAcPowerMaxWritable(zez_datagram::TimeSeriesData& series) const override;
    void SetAcPowerMaxWritable(zez_datagram::TimeSeriesData const& series) override;
    void GetAcMaxPowerPlan(zez_datagram::TimeSeriesData& series) const override;
    void SetAcMaxPowerPlan(QString const& text, zez_datagram::TimeSeriesData const& series) override;
    void GetAcEnergySingleDemandData(zez_datagram::TimeSeriesData& series) const override;
    void SetAcEnergySingleDemandData(zez_datagram::TimeSeriesData const& series) override;
    void SetIncentiveTableData(QString const& text, std::vector<zez_datagram::IncentiveTable> const& tables) override;
    void GetIncentiveTableData(QString& text) const override;
    void GetIncentiveTableDataZez(std::vector<zez_datagram::IncentiveTable>& tables) const override;
    void GetChargingSummaryData(zez_datagram::BillData& bill) const override;
    void SetChargingSummaryData(zez_datagram::BillData const& bill) override;
    void GetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier>& tiers) const override;
    void SetIncentiveTableTierDescriptions(std::vector<zez_datagram::IncentiveTableDescriptionTier> const& tiers) override;

    int GetSlotCountMax() const override;
    void SetSlotCountMax(int count) override;
    int GetStateOfCharge() const override;
    void SetStateOfCharge(int percent) override;
    bool GetCarConnected() const override;
    void SetCarConnected(bool connected) override;
    bool GetCoordinatedChargingAvailable() const override;
    void SetCoordinatedChargingAvailable(bool available) override;
    bool GetIncentiveTableWriteable() const override;
    void SetIncentiveTableWriteable(bool writeable) override;
    bool GetIncentiveTableUpdateRequiredFlag() const override;
    void SetIncentiveTableUpdateRequiredFlag(bool required) override;

    double GetAccummulatedChargingEnergy() const override;
    void SetAccummulatedChargingEnergy(double energy) override;
    double GetVoltsL1() const override;
    void SetVoltsL1(double volts) override;
    void SetSystemCurrentMax(double ampere) override;
    double GetCurrentMaxAccumulated() const override;
    int GetCurrentChargeProtocol() const override;
    void SetCurrentChargeProtocol(int protocol) override;
    double GetCarCurrentMin() const override;
    void SetCarCurrentMinMax(double min, double max) override;

    void ResetRemoteUseCaseSupport() override;
    bool GetLoadControlHemsSupport() const override;
    void SetLoadControlHemsSupport(bool support) override;
    bool GetSelfConsumptionHemsSupport() const override;
    void SetSelfConsumptionHemsSupport(bool support) override;
    bool GetCoordinatedChargingHemsSupport() const override;
    void SetCoordinatedChargingHemsSupport(bool support) override;
    bool GetBillingHemsSupport() const override;
    void SetBillingHemsSupport(bool support) override;
    bool GetLoadControlEVSESupport() const override;
    void SetLoadControlEVSESupport(bool support) override;
    bool GetSelfConsumptionEVSESupport() const override;
    void SetSelfConsumptionEVSESupport(bool support) override;
    bool GetCoordinatedChargingEVSESupport() const override;
    void SetCoordinatedChargingEVSESupport(bool support) override;
    bool GetHemsHeartbeatTimeout() const override;
    void SetHemsHeartbeatTimeout(bool timedOut) override;

    double GetSelfProducedEnergyPercentage() const override;
    void SetSelfProducedEnergyPercentage(double percent) override;
    double GetGridElectricPercentage() const override;
    void SetGridElectricPercentage(double percent) override;
    void GetBillListData(QJsonObject& bills) const override;
    void SetBillListData(QJsonObject const& bills) override;
    bool GetHeartbeatRunning() override;
    void SetHeartbeatRunning(bool running) override;
    bool GetImportantDataInitialized() const override;
    void SetImportantDataInitialized() override;
    double GetCarMinLimitValue() const override;
    void SetCarMinLimitValue(double value) override;
    bool GetSelfConsumptionRequested() const override;
    void SetSelfConsumptionRequested(bool requested) override;
    bool GetAsymmectricalChargingSupported() const override;
    void SetAsymmectricalChargingSupported(bool supported) override;

    double GetVASMinPower() const override;
    void SetVASMinPower(double watt) override;
    int GetVASSoc() const override;
    void SetVASSoc(int percent) override;
    bool GetVASAvailable() const override;
    void SetVASAvailable(bool available) override;
    scc::data::PVExcessMode GetPVExcessMode() const override;
    void SetPVExcessMode(scc::data::PVExcessMode const& mode) override;
    int GetPvSurplusThreshold() const override;
    void SetPvSurplusThreshold(int const& threshold) override;

    QString GetFoundServicesList() const override;
    void SetFoundServicesList(QString const& text) override;
    QString GetCurrentConnectedHEMS() const override;
    void SetCurrentConnectedHEMS(QString const& text) override;
    QString GetTrustStoreDeviceList() const override;
    void SetTrustStoreDeviceList(QString const& text) override;
    QString GetOwnSKI() const override;
    void SetOwnSKI(QString const& text) override;
    QString GetOwnDeviceName() const override;
    void SetOwnDeviceName(QString const& text) override;
    bool GetInitialTimeoutSucceeded() const override;
    void SetInitialTimeoutSucceeded(bool succeeded) override;
    QString GetEMSDeviceInfo() const override;
    void SetEMSDeviceInfo(QString const& text) override;
    int GetConnectionAttemptFailed() const override;
    void IncrementConnectionAttemptFailed() override;
    quint32 GetBillDataChangedId() const override;
    void IncrementBillDataChangedId() override;
    void SignalBillUpdate() override;

    void SetFailsafeLimits(EEBus::Data::CFailsafeLimitsDesr const& limits) override;
    EEBus::Data::CFailsafeLimitsDesr GetFailsafeLimits() const override;
    void SetOPEVSupport(bool support) override;
    bool GetOPEVSupport() override;
    void SetLPCSupport(bool support) override;
    bool GetLPCSupport() override;
    void SetActivePowerConsumptionLimitWatt(EEBus::Data::ActiveStateValue const& limit) override;
    EEBus::Data::ActiveStateValue GetActivePowerConsumptionLimitWatt() const override;
    void SetOSCEVPowerLimit(EEBus::Data::ActiveStateValue const& limit) override;
    EEBus::Data::ActiveStateValue GetOSCEVPowerLimit() const override;
    void SetPhaseSwitchSupported(bool supported) override;
    bool GetPhaseSwitchSupported() override;
    void SetPhaseSwitchEnabled(bool enabled) override;
    bool GetPhaseSwitchEnabled() override;
    void GetEEBusServices(QList<EEBus::Data::EEBusServiceDetails>& services) const override;
    void SetEEBusServices(QList<EEBus::Data::EEBusServiceDetails> const& services) override;

signals:
    void sigUpdatedDatabaseData(int dataUpdateId);

private:
    template <typename T>
    void storeAndAnnounce(T& member, const T& value, eDataUpdateId id);
    template <typename T>
    bool exchange(std::atomic<T>& member, T value);
    template <typename T>
    void storeOnChange(std::atomic<T>& member, T value, eDataUpdateId id);
    void storeTextOnChange(QString& member, const QString& text, eDataUpdateId id);
    template <typename T>
    T copyOut(const T& member) const;
    void lowerOnly(std::atomic<bool>& flag, bool value, const char* refusal);
    void announce(eDataUpdateId id) { emit sigUpdatedDatabaseData(id); }

    mutable std::mutex m_mutex; // plain mutex: visible to the thread sanitizer
    QDBusConnection* m_connection = nullptr;
    std::unique_ptr<CProviderReader> m_v2gReader;
    QThread m_v2gThread;
    std::unique_ptr<CProviderReader> m_icanReader;
    QThread m_icanThread;

    // Car and connection state
    std::atomic<bool> m_carConnected{false};
    scc::data::CConnectedCarDetails m_carInfo;
    std::atomic<int> m_stateOfCharge{0};
    std::atomic<int> m_connectedPhases{0};
    std::atomic<int> m_chargeProtocol{0};
    std::atomic<bool> m_iec61851{true};
    std::atomic<bool> m_asymmetricSupported{false};
    ManufacturerData m_evseManufacturer;
    ManufacturerData m_evManufacturer;
    std::atomic<int> m_opStateEVSE{0};
    std::atomic<int> m_opStateEV{0};

    // Currents, energy and measurements
    double m_systemCurrentMax = 0.0;
    std::atomic<double> m_carCurrentMin{-1.0};
    double m_carCurrentMax = -1.0;
    std::atomic<double> m_currentMaxAccumulated{0.0};
    std::atomic<double> m_carMinLimitValue{0.1};
    std::atomic<double> m_voltsL1{0.0};
    std::atomic<double> m_chargingEnergy{0.0};
    QList<cCurrentMeasurementId> m_idMap;
    QList<cMeasurement> m_measurements;
    std::atomic<bool> m_importantDataInitialized{false};

    // Load-control limits and LPC values
    QList<cZezCurrentlimit> m_loadControlLimits;
    EEBus::Data::CFailsafeLimitsDesr m_failsafeLimits;
    EEBus::Data::ActiveStateValue m_lpcLimit{};
    EEBus::Data::ActiveStateValue m_oscevLimit{};
    std::atomic<bool> m_lpcSupport{false};
    std::atomic<bool> m_opevSupport{true};
    std::atomic<bool> m_phaseSwitchSupported{false};
    std::atomic<bool> m_phaseSwitchEnabled{false};

    // Use-case support and HEMS connection state
    std::atomic<bool> m_loadControlHemsSupport{false};
    std::atomic<bool> m_selfConsumptionHemsSupport{false};
    std::atomic<bool> m_coordinatedChargingHemsSupport{false};
    std::atomic<bool> m_billingHemsSupport{false};
    std::atomic<bool> m_loadControlEVSESupport{false};
    std::atomic<bool> m_selfConsumptionEVSESupport{false};
    std::atomic<bool> m_coordinatedChargingEVSESupport{false};
    QString m_useCaseVersion;
    UseCaseList m_evUseCases;
    UseCaseList m_evseUseCases;
    std::atomic<bool> m_hemsHeartbeatTimeout{false};
    std::atomic<bool> m_heartbeatRunning{false};
    std::atomic<bool> m_selfConsumptionRequested{false};

    // Plans, tariffs and bills
    zez_datagram::TimeSeriesData m_acPowerMaxWritable;
    zez_datagram::TimeSeriesData m_acMaxPowerPlan;
    QString m_acMaxPowerPlanText;
    zez_datagram::TimeSeriesData m_acEnergySingleDemand;
    std::atomic<int> m_slotCountMax{0};
    std::atomic<bool> m_coordinatedChargingAvailable{false};
    QString m_incentiveTableText;
    std::vector<zez_datagram::IncentiveTable> m_incentiveTables;
    std::vector<zez_datagram::IncentiveTableDescriptionTier> m_tierDescriptions;
    std::atomic<bool> m_incentiveTableWriteable{false};
    std::atomic<bool> m_incentiveTableUpdateRequired{false};
    zez_datagram::BillData m_chargingSummary;
    QJsonObject m_billList;
    quint32 m_billDataChangedId = 0;
    std::atomic<double> m_selfProducedPercentage{0.0};
    std::atomic<double> m_gridPercentage{0.0};

    // Value-added services and PV surplus
    std::atomic<int> m_vasSoc{-1};
    std::atomic<double> m_vasMinPower{-1.0};
    std::atomic<bool> m_vasAvailable{false};
    std::atomic<int> m_pvExcessMode{0};
    std::atomic<int> m_pvSurplusThreshold{200};

    // HEMS identity and services
    QString m_foundServices;
    QString m_connectedHems;
    QString m_trustStoreDevices;
    QString m_ownSki;
    QString m_ownDeviceName;
    QString m_emsDeviceInfo;
    std::atomic<bool> m_initialTimeoutSucceeded{false};
    std::atomic<int> m_connectionAttemptsFailed{0};
    QList<EEBus::Data::EEBusServiceDetails> m_eebusServices;
};
