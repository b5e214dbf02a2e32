#pragma once
// The EEBus server core: the station as a SPINE device. It owns the data provider, the
// configuration, the load limitation, the error supervision and the SHIP controller with its
// thread; it builds the device once the configuration and the essential data are there,
// keeps the EV entity while a car is connected or simulated, and serves "/" on the bus.

#include "config/cConfigurationHandler.h"
#include "errors/cErrorHandler.h"
#include "provider/CDatabase.h"
#include "provider/LoadLimitationsProvisioning.h"
#include "provider/cLoadControlSimulation.h"
#include "ship/cDBusShipController.h"
#include "spine/CBillEVSE_Server.h"
#include "spine/CSimCoordChargUseCase.h"
#include "spine/cCoordinatedChargingUseCase.h"
#include "spine/cDeviceClassification.h"
#include "spine/cDeviceConfiguration.h"
#include "spine/cDeviceDescriptionHeartbeat.h"
#include "spine/cDeviceDiagnosis.h"
#include "spine/cElectricalConnection.h"
#include "spine/cFeatureIncentiveTable.h"
#include "spine/cFeatureTimeSeries.h"
#include "spine/cPhaseMeasurement.h"

#include <zez/zez_datagram.h>
#include <zez/zez_spine.h>

#include <QDBusConnection>
#include <QDateTime>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>

#include <memory>
#include <string>
#include <vector>

class cLoadControl;
class cLoadControlEVSE;
class cShipControl;
namespace PersClient {
class iVaultClient;
}

class cEEBusServer : public QObject, public zez_spine::DeviceCallbackInterface
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version)
    Q_PROPERTY(bool loadControlAvailable READ loadControlAvailable WRITE setLoadControlAvailable)
    Q_PROPERTY(bool selfConsumptionAvailable READ selfConsumptionAvailable WRITE setSelfConsumptionAvailable)
    Q_PROPERTY(bool coordinatedChargingAvailable READ coordinatedChargingAvailable WRITE setCoordinatedChargingAvailable)
    Q_PROPERTY(QString billChargingSummary READ billChargingSummary)
    Q_PROPERTY(QString json_useCaseInfo READ json_useCaseInfo)
    Q_PROPERTY(QString propJsonHemsUseCaseInfo READ propJsonHemsUseCaseInfo)
    Q_PROPERTY(bool propHeartbeatTimeout READ propHeartbeatTimeout)
    Q_PROPERTY(double propSelfProducedEnergyPercentage READ propSelfProducedEnergyPercentage)
    Q_PROPERTY(double propGridProducedEnergyPercentage READ propGridProducedEnergyPercentage)
    Q_PROPERTY(double propSelfProducedPowerFromBill READ propSelfProducedPowerFromBill)
    Q_PROPERTY(double propGridProducedPowerFromBill READ propGridProducedPowerFromBill)
    Q_PROPERTY(uint propBillDataChangedId READ propBillDataChangedId)
    Q_PROPERTY(QString propBillingSummary READ propBillingSummary)
public:
    using UseCaseSupportList = QList<zez_datagram::UseCaseSupport>;
    using UseCaseSupportVector = std::vector<zez_datagram::UseCaseSupport>;
    using UseCaseRecords = std::vector<zez_datagram::UseCaseInformationData>;

    static constexpr int kImportantDataRetryMs = 1000;

    cEEBusServer(QDBusConnection primary, QDBusConnection reader, PersClient::iVaultClient& vault,
                 QObject* parent = nullptr);
    ~cEEBusServer() override;

    CDatabase& database() { return m_database; }
    cConfigurationHandler& configuration() { return m_configuration; }
    cErrorHandler& errorHandler() { return *m_errorHandler; }
    cDBusShipController& shipController() { return m_dbusShipController; }
    std::shared_ptr<zez_spine::SmartDevice> device() const { return m_device; }
    cShipControl* shipControl() const { return m_shipControl; }
    QThread& shipThread() { return m_shipThread; }
    bool evFeaturesSet() const { return m_evFeatures; }
    bool simulationRunning() const { return m_simulation; }

    // Start, stop and factory reset.
    void run();
    void stop();
    void resetToFactory();

    // The device.
    void addNetworkManagementEntity(std::shared_ptr<zez_spine::SmartDevice> device);
    void addEVSEEntity(std::shared_ptr<zez_spine::SmartDevice> device);
    void fillDeviceDescription(zez_datagram::DeviceClassificationManufacturerData& data) const;
    zez_datagram::NetworkManagementDeviceDescriptionData getNetworkManagementDeviceDescriptionData() const;

    // The EV part of the device.
    void addEVEntity(std::shared_ptr<zez_spine::SmartDevice> device);
    void removeEVEntity();
    void setupEntitiesFeatures();
    void teardownEntitiesFeatures(bool force);
    void addLoadControlFeature();
    void removeLoadControlFeature();
    void addElectricalConnectionFeature();
    void removeElectricalConnectionFeature();
    void addPhaseMeasurementFeature();
    void removePhaseMeasurementFeature();
    void addDeviceConfigurationFeature();
    void removeDeviceConfigurationFeature();
    void addEVdeviceClassificationFeature();
    void removeEVdeviceClassificationFeature();
    void addEVIdentificationFeature();
    void removeEVIdentificationFeature();
    void addDeviceDiagnosisEVFeature();
    void removeDeviceDiagnosisEVFeature();
    void addIncentiveTableFeature();
    void removeIncentiveTableFeature();
    void addTimeSeriesFeature();
    void removeTimeSeriesFeature();
    void runSimulation();
    void stopSimulation();

    // Stack callbacks.
    void onConnected(const std::string& id) override;
    void onDisconnect(const std::string& id) override;
    void onDetailedDiscoveryFailed(const std::string& id) override;
    void onNewDevices(const std::vector<std::string>& devices) override;
    void onRemovedDevices(const std::vector<std::string>& devices) override;
    void onDetailedDiscovery(const std::string& id, const zez_datagram::DetailedDiscovery& discovery) override;
    void onDetailedDiscoveryPartial(const std::string& id,
                                    const zez_datagram::DetailedDiscoveryPartial& partial) override;

    // The main interface's values.
    QString version() const { return QStringLiteral("2.2.2.0"); }
    bool loadControlAvailable() const;
    bool selfConsumptionAvailable() const;
    bool coordinatedChargingAvailable() const;
    void setLoadControlAvailable(bool available);
    void setSelfConsumptionAvailable(bool available);
    void setCoordinatedChargingAvailable(bool available);
    QString billChargingSummary() const;
    QString json_useCaseInfo() const;
    bool propHeartbeatTimeout() const { return m_database.GetHemsHeartbeatTimeout(); }
    double propSelfProducedEnergyPercentage() const { return m_database.GetSelfProducedEnergyPercentage(); }
    double propGridProducedEnergyPercentage() const { return m_database.GetGridElectricPercentage(); }
    uint propBillDataChangedId() const { return m_database.GetBillDataChangedId(); }
    QString propBillingSummary() const;

    // Addresses of the EVSE and the EV entity.
    static const std::vector<uint32_t> kEvseEntity;
    static const std::vector<uint32_t> kEvEntity;

    // Local use cases.
    void fillSupportedEvseUseCaseList(UseCaseSupportList& list) const;
    void fillSupportedEvUseCaseList(UseCaseSupportList& list);
    void updateUseCaseInformation();
    void addEVSEUseCases(UseCaseRecords& records) const;
    void addCSUseCases(UseCaseRecords& records) const;
    void addMUUseCases(UseCaseRecords& records) const;
    void addEVUseCases(UseCaseRecords& records) const;
    // The announcement as onSetUCData builds it.
    zez_datagram::NodeManagementUseCaseData useCaseAnnouncement() const;

    // Remote use cases into the provider's support flags.
    void onUseCaseDiscovery(const std::string& device, const zez_datagram::UseCaseDiscovery& discovery) override;
    void CheckForSupportedUseCases(UseCaseSupportVector& useCases);

    bool evDescriptorSet() const { return m_evDescriptor; }
    // The connected energy manager's support per use case, as compact JSON.
    QString propJsonHemsUseCaseInfo() const;

    // Powers from the bill's energies: the energy gained per hour between two bill updates.
    void resetBillCalculations();
    double calculatePowerFromBill();
    double calculateSelfGenPowerFromBill(double limit);
    double propSelfProducedPowerFromBill() const { return m_selfPowerFromBill; }
    double propGridProducedPowerFromBill() const { return m_gridPowerFromBill; }
    // Tests step the UTC clock by hand.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

public slots:
    void onSetUCData();
    void startStopSimulationMode(bool start);
    void persistencyInitialized();
    void configurationInitialized();
    void updateDeviceDescriptor();
    void onDatabaseDataUpdated(int id);
    void onErrorHandlerError(int errorId);
    void onHeartbeatTimeout(const QString& key);

signals:
    void sigErrorBlackoutProtectionFailed();
    void sigErrorCertificateError();
    void sigErrorCoordinatedChargingFailed();
    void sigErrorHeartbeatTimeout();
    void sigErrorInvalidValues();
    void sigErrorSelfConsumptionFailed();
    void sigCloseCurrentConnection();
    void sigCloseConnection(const QString& transportId);
    void sigConnectionClosed(const QString& transportId);
    void json_useCaseInfoChanged(const QString& useCaseInfo);
    void sigJsonHemsUseCaseInfoChanged(const QString& useCaseInfo);
    void sigBillingSummary(const QString& propBillingSummary);
    void sigGridProducedEnergyPercentage(double propGridProducedEnergyPercentage);
    void sigSelfProducedEnergyPercentage(double propSelfProducedEnergyPercentage);

protected:
    // The published device and its node management, once run built them.
    void attachDevice(std::shared_ptr<zez_spine::SmartDevice> device,
                      std::shared_ptr<zez_spine::PrimaryNodeManagementFeature> nodeManagement);
    void setEvDescriptor(bool set) { m_evDescriptor = set; }

private:
    void startShipControl();
    void stopShipControl();
    void setAvailability(const QString& key, bool available, const char* what);
    // A feature of the EV entity: created, fed by the provider's updates and added, or the
    // message when there is no EV entity.
    template <typename F, typename Slot>
    void addEvFeature(std::shared_ptr<F>& member, Slot slot, const char* missing);
    template <typename F>
    void removeEvFeature(std::shared_ptr<F>& member);

    using UseCaseIt = UseCaseSupportVector::iterator;
    void SetLoadControlUseCaseSupport(UseCaseIt it);
    void SetOSCEVUseCaseSupport(UseCaseIt it);
    void SetLPCUseCaseSupport(UseCaseIt it);
    void SetCCUseCaseSupport(UseCaseIt it);
    void SetFinalEVChargingUseCaseSupport(UseCaseIt it);

    void addEVSECommissioningUseCase(UseCaseSupportList& list) const;
    void addFinalEVChargingUseCase(UseCaseSupportList& list) const;
    void addMeasurementUseCase(UseCaseSupportList& list) const;
    void addOSCEVUseCase(UseCaseSupportList& list);
    void addOLPUseCase(UseCaseSupportList& list);
    void addCoordinatedChargingUseCase(UseCaseSupportList& list);
    void addEVCommissioningUseCase(UseCaseSupportList& list) const;
    void addEVStateOfChargeUseCase(UseCaseSupportList& list) const;
    void addLPCUseCase(UseCaseSupportVector& list) const;
    void addMPCUseCase(UseCaseSupportVector& list) const;

    zez_datagram::UseCaseInformationData record(const char* actor, const std::vector<uint32_t>& entity,
                                                 const UseCaseSupportVector& useCases) const;

    CDatabase m_database;
    PersClient::iVaultClient& m_vault;
    std::shared_ptr<zez_spine::SmartDevice> m_device;
    std::shared_ptr<zez_spine::SpineLink> m_link;
    // Lives in the SHIP thread; created by run, ended and deleted there by stop.
    cShipControl* m_shipControl = nullptr;
    std::shared_ptr<zez_spine::Entity> m_evseEntity;
    std::shared_ptr<zez_spine::Entity> m_evEntity;
    std::shared_ptr<zez_spine::PrimaryNodeManagementFeature> m_nodeManagement;
    // Features of the EVSE entity in the order they are added, and those the core talks to.
    std::vector<std::shared_ptr<zez_spine::Feature>> m_evseFeatures;
    std::shared_ptr<cLoadControlEVSE> m_loadControlEVSE;
    std::shared_ptr<cDeviceClassificationEMS> m_emsClassification;
    std::shared_ptr<cDeviceDescriptionHeartbeat> m_heartbeat;
    // Features of the EV entity.
    std::shared_ptr<cLoadControl> m_loadControl;
    std::shared_ptr<cElectricalConnection> m_electricalConnection;
    std::shared_ptr<cPhaseMeasurement> m_phaseMeasurement;
    std::shared_ptr<cDeviceConfigurationEV> m_configurationEv;
    std::shared_ptr<cDeviceClassificationEV> m_classificationEv;
    std::shared_ptr<CIdentificationEV_Server> m_identificationEv;
    std::shared_ptr<cDeviceDiagnosisEV> m_diagnosisEv;
    std::shared_ptr<cFeatureIncentiveTable> m_incentiveTable;
    std::shared_ptr<cFeatureTimeSeries> m_timeSeries;
    QDBusConnection m_primary;
    QDBusConnection m_reader;
    // By value, no parent: constructed in this order after the provider and the connections.
    CSimCoordChargUseCase m_simCoordCharg;
    cLoadControlSimulation m_loadControlSimulation;
    LoadLimitationsProvisioning m_loadLimitations;
    cCoordinatedChargingUseCase m_coordinatedCharging;
    cConfigurationHandler m_configuration;
    bool m_evFeatures = false;
    bool m_simulation = false;
    bool m_loadControlRunning = false;
    bool m_selfConsumptionRunning = false;
    bool m_coordinatedChargingRunning = false;
    bool m_evDescriptor = false;
    // Started once: a new run after a factory reset keeps the readers.
    bool m_databaseStarted = false;
    // Deleted with the core, before the provider it watches.
    std::unique_ptr<cErrorHandler> m_errorHandler;
    cDBusShipController m_dbusShipController;
    QThread m_shipThread;
    QTimer m_runTimer;

    std::function<QDateTime()> m_clock = [] { return QDateTime::currentDateTimeUtc(); };
    QDateTime m_selfEnergyReference;
    QDateTime m_totalEnergyReference;
    double m_previousSelfEnergy = 0;
    double m_previousTotalEnergy = 0;
    double m_selfPowerFromBill = 0;
    double m_gridPowerFromBill = 0;
};
