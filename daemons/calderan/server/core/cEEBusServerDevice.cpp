// The server core's life: construction, the start in its fixed order, the reactions to the
// provider and the stack, the EV part of the device, the simulation, stop and factory reset.
#include "core/cEEBusServer.h"

#include "hemsmanager_adaptor.h"
#include "logwell/DLT_Logs.h"
#include "ship/cShipControl.h"
#include "spine/cLoadControl.h"
#include "spine/cLoadControlEVSE.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>

using namespace zez_datagram;

namespace {

constexpr auto kQueuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
const QString kServiceName = QStringLiteral("de.tolvik.HEMS_Mgr");

const char* boolText(bool value)
{
    return value ? "true" : "false";
}

} // namespace

cEEBusServer::cEEBusServer(QDBusConnection primary, QDBusConnection reader, PersClient::iVaultClient& vault,
                           QObject* parent)
    : QObject(parent), m_database(nullptr), m_vault(vault), m_primary(std::move(primary)),
      m_reader(std::move(reader)), m_simCoordCharg(m_database), m_loadControlSimulation(m_database, m_primary),
      m_loadLimitations(m_database, m_primary), m_coordinatedCharging(m_primary, m_database, m_simCoordCharg),
      m_configuration(vault, m_primary),
      m_errorHandler(std::make_unique<cErrorHandler>(m_database)), m_dbusShipController(m_primary, m_database)
{
    qInfo("[EEBus Server] Created");
    resetBillCalculations();
    m_runTimer.setSingleShot(true);
    m_runTimer.setInterval(kImportantDataRetryMs);
    connect(&m_runTimer, &QTimer::timeout, this, &cEEBusServer::run);

    new HEMSManagerDbusInterface(this);
    if (!m_primary.registerObject(QStringLiteral("/"), this, QDBusConnection::ExportAdaptors))
        qWarning("[EEBus Server] Could not register EEBus server on DBus");

    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, &m_loadLimitations,
            &LoadLimitationsProvisioning::onUpdateDatabaseData);
    connect(&m_configuration, &cConfigurationHandler::configurationInitialized, this,
            &cEEBusServer::configurationInitialized);
}

cEEBusServer::~cEEBusServer()
{
    qInfo("[EEBus Server] Destroy");
    // Nothing reacts to the provider's last resets while the core goes.
    m_database.blockSignals(true);
    teardownEntitiesFeatures(false);
    stop();
    m_shipThread.quit();
    m_shipThread.wait();
}

void cEEBusServer::persistencyInitialized()
{
    qWarning("[EEBus Server] Connection to persistency established - load initial properties!");
    m_configuration.initialize();
}

void cEEBusServer::configurationInitialized()
{
    qWarning("[EEBus Server] Configuration is intialized - run the server");
    // The readers start once; after a factory reset they are running already.
    if (!m_databaseStarted) {
        m_databaseStarted = true;
        m_database.Init(m_reader);
    }
    run();
}

void cEEBusServer::run()
{
    if (!m_database.GetImportantDataInitialized()) {
        m_runTimer.start();
        qInfo("[EEBus Server] Waiting for the important data - please standby");
        return;
    }
    m_runTimer.stop();
    if (m_link) {
        // A second start would leave the first SHIP controller serving the port.
        qWarning("[EEBus Server] Already running");
        return;
    }

    // Each registers its bus object on its first call.
    m_coordinatedCharging.Init();
    m_loadControlSimulation.Init();
    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, &m_coordinatedCharging,
            &cCoordinatedChargingUseCase::onDatabaseDataUpdated, Qt::UniqueConnection);
    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, this, &cEEBusServer::onDatabaseDataUpdated,
            Qt::UniqueConnection);
    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, m_errorHandler.get(),
            &cErrorHandler::onDatabaseDataUpdated, Qt::UniqueConnection);
    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, &m_dbusShipController,
            &cDBusShipController::onDatabaseDataUpdated, Qt::UniqueConnection);
    connect(m_errorHandler.get(), &cErrorHandler::sigNewError, this, &cEEBusServer::onErrorHandlerError,
            Qt::UniqueConnection);

    if (!m_configuration.isInitialized()) {
        qCritical("[EEBus Server] Could not load config - exiting");
        return;
    }

    m_link = std::make_shared<zez_spine::SpineLink>();
    m_device = std::make_shared<zez_spine::SmartDevice>(getNetworkManagementDeviceDescriptionData(), this);
    addNetworkManagementEntity(m_device);
    m_database.SetOwnDeviceName(m_configuration.m_shipId);
    if (m_database.GetCarConnected())
        updateDeviceDescriptor();
    else
        teardownEntitiesFeatures(true);
    m_link->setMainDevice(m_device);
    if (!m_device->validate()) {
        qCritical("[EEBus Server] Device is not valid! Can not setup EEBus Server");
        return;
    }
    if (!m_device->initialize())
        qCWarning(svc, "[EEBus Server] Cannot initialize device");

    startShipControl();

    connect(&m_dbusShipController, &cDBusShipController::connectedDeviceChanged, m_errorHandler.get(),
            &cErrorHandler::onHemsConnectedChanged, kQueuedUnique);
    // Again on every run: the handler keeps the watcher and the proxy it already has.
    m_errorHandler->Init(m_primary);
    // Emitted in the link's thread; the controller takes it in its own.
    if (m_emsClassification)
        connect(m_emsClassification.get(), &cDeviceClassificationEMS::newEMSDeviceInformation, m_shipControl,
                &cShipControl::newEMSDeviceInformation);

    qInfo("[EEBus Server] Ship and Spine are up and Running - Launch DBus Interface!");
    if (!m_primary.isConnected()) {
        qWarning("Could not connect to DBus");
        return;
    }
    if (quorra::nameHasOwner(m_primary, kServiceName).value_or(false))
        qWarning("Interface already registered!");
    else
        m_primary.registerService(kServiceName);
}

void cEEBusServer::startShipControl()
{
    m_shipControl = new cShipControl(m_configuration, m_vault, m_link, m_database);
    if (m_heartbeat)
        connect(m_shipControl, &cShipControl::hemsDisconnect, m_heartbeat.get(),
                &cDeviceDescriptionHeartbeat::hemsDisconnect, kQueuedUnique);
    connect(&m_dbusShipController, &cDBusShipController::sigClearTrustStore, m_shipControl,
            &cShipControl::clearTrustStore, kQueuedUnique);
    connect(&m_dbusShipController, &cDBusShipController::sigConnectTo, m_shipControl, &cShipControl::connectTo,
            kQueuedUnique);
    connect(&m_dbusShipController, &cDBusShipController::sigRemoveDeviceFromTrustStore, m_shipControl,
            &cShipControl::removeDeviceFromTrustStore, kQueuedUnique);
    connect(this, &cEEBusServer::sigCloseCurrentConnection, m_shipControl, &cShipControl::closeCurrentConnection,
            kQueuedUnique);
    connect(this, &cEEBusServer::sigCloseConnection, m_shipControl, &cShipControl::closeConnection, kQueuedUnique);
    m_shipControl->initialize();
    m_shipControl->moveToThread(&m_shipThread);
    m_shipThread.setObjectName(QStringLiteral("ShipControlThread"));
    // Queued: the first controller starts with the thread, one after a factory reset in the
    // thread that already runs.
    QMetaObject::invokeMethod(m_shipControl, &cShipControl::start, Qt::QueuedConnection);
    if (!m_shipThread.isRunning())
        m_shipThread.start(QThread::InheritPriority);
}

void cEEBusServer::stopShipControl()
{
    if (!m_shipControl)
        return;
    cShipControl* control = m_shipControl;
    m_shipControl = nullptr;
    // The controller ends and goes in its own thread, where its timers and sockets live.
    if (m_shipThread.isRunning()) {
        QMetaObject::invokeMethod(
            control,
            [control] {
                control->stop();
                delete control;
            },
            Qt::BlockingQueuedConnection);
    } else {
        control->stop();
        delete control;
    }
}

NetworkManagementDeviceDescriptionData cEEBusServer::getNetworkManagementDeviceDescriptionData() const
{
    qInfo("Device Name %s", qUtf8Printable(m_configuration.m_deviceAddress));
    DeviceAddress address;
    address.setDevice(m_configuration.m_deviceAddress.toStdString());
    NetworkManagementDeviceDescriptionData description;
    description.setDeviceAddress(address);
    description.setNetworkFeatureSet(NetworkManagementFeatureSet(NetworkManagementFeatureSet::smart));
    description.setDeviceType(DeviceType(DeviceType::ChargingStation));
    return description;
}

void cEEBusServer::fillDeviceDescription(DeviceClassificationManufacturerData& data) const
{
    data.setBrandName(m_configuration.m_brand.toStdString());
    data.setDeviceName(m_configuration.m_model.toStdString());
    data.setManufacturerLabel(m_configuration.m_manufacturerLabel.toStdString());
    data.setSerialNumber(m_configuration.m_serialNumber.toStdString());
    data.setSoftwareRevision(m_configuration.m_swVersion.toStdString());
    data.setVendorCode(m_configuration.getIanaPenString().toStdString());
    data.setVendorName(m_configuration.m_brand.toStdString());
}

void cEEBusServer::addNetworkManagementEntity(std::shared_ptr<zez_spine::SmartDevice> device)
{
    auto entity = std::make_shared<zez_spine::PrimaryDeviceInformationEntity>();
    m_nodeManagement = std::make_shared<zez_spine::PrimaryNodeManagementFeature>(false);
    entity->setNodeManagementFeature(m_nodeManagement);
    qInfo("[EEBus Server] Added NodeManagement");
    updateUseCaseInformation();
    onSetUCData();

    DeviceClassificationManufacturerData manufacturer;
    fillDeviceDescription(manufacturer);
    qInfo("[EEBus Server] Fill device Desc");
    m_database.SetEVSEManufacturerData(manufacturer);
    auto classification = std::make_shared<zez_spine::DeviceClassificationFeature>();
    classification->setManufacturerData(manufacturer);
    entity->setDeviceClassificationFeature(classification);
    device->setPrimaryDeviceInformationEntity(entity);
    qInfo("[EEBus Server] Successfully created NetworkManagement Feature");

    addEVSEEntity(device);

    // The EVSE features in the order the energy manager discovers them; each fed by the
    // provider's updates where it serves the provider's data.
    m_evseFeatures.clear();
    const auto fed = [this](auto feature, auto slot) {
        connect(&m_database, &CDatabase::sigUpdatedDatabaseData, feature.get(), slot);
        m_evseFeatures.push_back(feature);
    };
    fed(std::make_shared<CDeviceClassificationEVSE_Server>(m_database),
        &CDeviceClassificationEVSE_Server::onUpdateDatabaseData);
    m_emsClassification = cDeviceClassificationEMS::createEMSDeviceClassification();
    m_evseFeatures.push_back(m_emsClassification);
    fed(std::make_shared<cDeviceDiagnosisEVSE>(m_database), &cDeviceDiagnosisEVSE::onDatabaseDataUpdated);
    m_heartbeat = cDeviceDescriptionHeartbeat::createDeviceDescriptionHeartbeat(m_database);
    connect(m_heartbeat.get(), &cDeviceDescriptionHeartbeat::subscriberTimedOut, this,
            &cEEBusServer::onHeartbeatTimeout);
    m_evseFeatures.push_back(m_heartbeat);
    fed(std::make_shared<CBillEVSE_Server>(m_database), &CBillEVSE_Server::onUpdateDatabaseData);
    m_loadControlEVSE = std::make_shared<cLoadControlEVSE>(m_database);
    fed(m_loadControlEVSE, &cLoadControlEVSE::onUpdateDatabaseData);
    connect(this, &cEEBusServer::sigConnectionClosed, m_loadControlEVSE.get(), &cLoadControlEVSE::onConnectionClosed);
    fed(std::make_shared<cPhaseMeasurementEvse>(m_database), &cPhaseMeasurementEvse::onUpdateDatabaseData);
    fed(std::make_shared<cElectricalConnectionEvse>(m_database), &cElectricalConnectionEvse::onUpdateDatabaseData);
    fed(std::make_shared<cDeviceConfigurationEVSE>(m_database), &cDeviceConfigurationEVSE::onDatabaseDataUpdated);

    if (m_evseEntity) {
        qInfo("[EEBus Server] Add EVSE Features");
        for (const auto& feature : m_evseFeatures)
            m_evseEntity->addFeature(feature);
    }
}

void cEEBusServer::addEVSEEntity(std::shared_ptr<zez_spine::SmartDevice> device)
{
    m_evseEntity = std::make_shared<zez_spine::Entity>(kEvseEntity, EntityType(EntityType::EVSE),
                                                       "Electric Vehicle Supply Equipment");
    device->addEntity(m_evseEntity);
    qInfo("[EEBus Server] Added EVSE entity");
}

// ---- reactions ----

void cEEBusServer::onDatabaseDataUpdated(int id)
{
    switch (id) {
    case 87667:
    case 87668:
        onSetUCData();
        break;
    case 87674:
        updateDeviceDescriptor();
        break;
    case 87682:
    case 87683:
    case 87684:
    case 87685:
        emit sigJsonHemsUseCaseInfoChanged(propJsonHemsUseCaseInfo());
        break;
    case 87687:
        emit sigGridProducedEnergyPercentage(propGridProducedEnergyPercentage());
        break;
    case 87688:
        emit sigSelfProducedEnergyPercentage(propSelfProducedEnergyPercentage());
        break;
    case 87689:
        emit sigBillingSummary(propBillingSummary());
        break;
    case 87690:
        if (!m_database.GetHeartbeatRunning())
            m_database.ResetLoadLimits();
        break;
    case 87692:
        updateUseCaseInformation();
        emit sigJsonHemsUseCaseInfoChanged(propJsonHemsUseCaseInfo());
        break;
    case 87696:
    case 87697:
        updateUseCaseInformation();
        break;
    case 87707:
        m_gridPowerFromBill = calculatePowerFromBill();
        m_selfPowerFromBill = calculateSelfGenPowerFromBill(m_gridPowerFromBill);
        qWarning("[cEEBusServer] Grid Power from Bill: %g Wh", m_gridPowerFromBill);
        qWarning("[cEEBusServer] Self generated Power from Bill: %g Wh", m_selfPowerFromBill);
        break;
    default:
        break;
    }
}

void cEEBusServer::onConnected(const std::string& id)
{
    qCInfo(svc, "[EEBus Server] New connection %s", id.c_str());
}

void cEEBusServer::onDisconnect(const std::string& id)
{
    qCInfo(svc, "[EEBus Server] Disconnected %s", id.c_str());
    emit sigConnectionClosed(QString::fromStdString(id));
}

void cEEBusServer::onDetailedDiscoveryFailed(const std::string& id)
{
    qWarning("[EEBus Server] Detailed Discovery for %s failed - closing connection", id.c_str());
    emit sigCloseConnection(QString::fromStdString(id));
}

void cEEBusServer::onNewDevices(const std::vector<std::string>&) {}

void cEEBusServer::onRemovedDevices(const std::vector<std::string>&)
{
    m_database.ResetLoadLimits();
}

void cEEBusServer::onDetailedDiscovery(const std::string& id, const DetailedDiscovery&)
{
    qInfo("[EEBus Server] Received detailed discovery from %s", id.c_str());
}

void cEEBusServer::onDetailedDiscoveryPartial(const std::string& id, const DetailedDiscoveryPartial&)
{
    qInfo("[EEBus Server] Received partial detailed discovery from %s", id.c_str());
}

void cEEBusServer::onErrorHandlerError(int errorId)
{
    using Signal = void (cEEBusServer::*)();
    static const Signal errorSignals[] = {
        &cEEBusServer::sigErrorHeartbeatTimeout,          &cEEBusServer::sigErrorBlackoutProtectionFailed,
        &cEEBusServer::sigErrorSelfConsumptionFailed,     &cEEBusServer::sigErrorCoordinatedChargingFailed,
        &cEEBusServer::sigErrorInvalidValues,
    };
    if (errorId >= 0 && errorId < int(std::size(errorSignals)))
        emit(this->*errorSignals[errorId])();
}

void cEEBusServer::onHeartbeatTimeout(const QString&)
{
    m_database.SetHemsHeartbeatTimeout(true);
    if (m_shipControl)
        emit sigCloseCurrentConnection();
}

// ---- the EV part ----

void cEEBusServer::addEVEntity(std::shared_ptr<zez_spine::SmartDevice> device)
{
    m_evEntity = std::make_shared<zez_spine::Entity>(kEvEntity, EntityType(EntityType::EV), "Electric Vehicle");
    if (m_evseEntity) {
        device->addEntity(m_evEntity);
        qInfo("[EEBus Server] Added EV entity");
    } else {
        qCritical("[EEBus Server] Could not create EV entity");
    }
}

void cEEBusServer::removeEVEntity()
{
    if (!m_device || !m_evEntity) {
        qCritical("[EEBus Server] Cant remove EV entitiy - no device or entity");
        return;
    }
    m_device->removeEntity(m_evEntity->getEntity());
    m_evEntity.reset();
}

template <typename F, typename Slot>
void cEEBusServer::addEvFeature(std::shared_ptr<F>& member, Slot slot, const char* missing)
{
    if (!m_evEntity) {
        if (missing)
            qCritical("%s", missing);
        return;
    }
    member = std::make_shared<F>(m_database);
    connect(&m_database, &CDatabase::sigUpdatedDatabaseData, member.get(), slot);
    m_evEntity->addFeature(member);
}

template <typename F>
void cEEBusServer::removeEvFeature(std::shared_ptr<F>& member)
{
    if (!m_device || !m_evEntity || !member)
        return;
    m_device->removeFeature(m_evEntity->getEntity(), member->getFeatureDescription().getFeatureAddress().getFeature());
    member.reset();
}

void cEEBusServer::addLoadControlFeature()
{
    addEvFeature(m_loadControl, &cLoadControl::onUpdateDatabaseData,
                 "[EEBus Server] Could not add LoadControl Feature - no entity");
}

void cEEBusServer::removeLoadControlFeature()
{
    removeEvFeature(m_loadControl);
}

void cEEBusServer::addElectricalConnectionFeature()
{
    qWarning("[EEBus Server] Add Electrical Connection");
    if (m_evEntity)
        qWarning("[EEBus Server] Add Electrical Connection2");
    addEvFeature(m_electricalConnection, &cElectricalConnection::onUpdateDatabaseData,
                 "[EEBus Server] Could not add Electrical Connection Feature - no entity");
}

void cEEBusServer::removeElectricalConnectionFeature()
{
    removeEvFeature(m_electricalConnection);
}

void cEEBusServer::addPhaseMeasurementFeature()
{
    addEvFeature(m_phaseMeasurement, &cPhaseMeasurement::onUpdateDatabaseData,
                 "[EEBus Server] Could not add Phase Measurement Feature - no entity");
}

void cEEBusServer::removePhaseMeasurementFeature()
{
    removeEvFeature(m_phaseMeasurement);
}

void cEEBusServer::addDeviceConfigurationFeature()
{
    addEvFeature(m_configurationEv, &cDeviceConfigurationEV::onDatabaseDataUpdated,
                 "[EEBus Server] Could not add Device Configuration Feature - no entity");
}

void cEEBusServer::removeDeviceConfigurationFeature()
{
    removeEvFeature(m_configurationEv);
}

// Fed as well: the car's manufacturer data is notified on its update.
void cEEBusServer::addEVdeviceClassificationFeature()
{
    addEvFeature(m_classificationEv, &cDeviceClassificationEV::onUpdateDatabaseData, nullptr);
}

void cEEBusServer::removeEVdeviceClassificationFeature()
{
    removeEvFeature(m_classificationEv);
}

void cEEBusServer::addEVIdentificationFeature()
{
    addEvFeature(m_identificationEv, &CIdentificationEV_Server::onUpdateDatabaseData,
                 "[EEBus Server] Could not add EV Identification Feature - no entity");
}

void cEEBusServer::removeEVIdentificationFeature()
{
    removeEvFeature(m_identificationEv);
}

void cEEBusServer::addDeviceDiagnosisEVFeature()
{
    addEvFeature(m_diagnosisEv, &cDeviceDiagnosisEV::onDatabaseDataUpdated,
                 "[EEBus Server] Could not add Device diagnosis EV feature - no entity");
}

void cEEBusServer::removeDeviceDiagnosisEVFeature()
{
    removeEvFeature(m_diagnosisEv);
}

void cEEBusServer::addIncentiveTableFeature()
{
    addEvFeature(m_incentiveTable, &cFeatureIncentiveTable::onDatabaseDataUpdated, nullptr);
}

void cEEBusServer::removeIncentiveTableFeature()
{
    removeEvFeature(m_incentiveTable);
}

void cEEBusServer::addTimeSeriesFeature()
{
    addEvFeature(m_timeSeries, &cFeatureTimeSeries::onDatabaseDataUpdated, nullptr);
}

void cEEBusServer::removeTimeSeriesFeature()
{
    removeEvFeature(m_timeSeries);
}

void cEEBusServer::setupEntitiesFeatures()
{
    if (!m_device) {
        qCritical("[EEBus Server] Error setting up null-pointer device");
        return;
    }
    if (m_evFeatures)
        return;
    qWarning("[EEBus Server] Setup device entities and features");
    addEVEntity(m_device);
    // In the order the energy manager discovers them.
    addLoadControlFeature();
    addElectricalConnectionFeature();
    addPhaseMeasurementFeature();
    addDeviceConfigurationFeature();
    addEVdeviceClassificationFeature();
    addEVIdentificationFeature();
    addDeviceDiagnosisEVFeature();
    addIncentiveTableFeature();
    addTimeSeriesFeature();
    m_loadControlRunning = m_selfConsumptionRunning = m_coordinatedChargingRunning = true;
    m_evFeatures = true;
    if (m_device->initialize())
        qInfo("[EEBus Server] Device setup successful!");
    else
        qCritical("[EEBus Server] Error - Failed to initialize the device with entities and features");
    if (!m_database.GetCarConnected())
        m_database.ResetOnEVConnected();
}

void cEEBusServer::teardownEntitiesFeatures(bool force)
{
    if (m_device) {
        qInfo("[EEBus Server] Device teardown entities and features");
        if (!force && !m_evFeatures)
            return;
        // Not quite the add order: the electrical connection leaves first.
        removeElectricalConnectionFeature();
        removeLoadControlFeature();
        removePhaseMeasurementFeature();
        removeDeviceConfigurationFeature();
        removeEVdeviceClassificationFeature();
        removeEVIdentificationFeature();
        removeDeviceDiagnosisEVFeature();
        removeTimeSeriesFeature();
        removeIncentiveTableFeature();
        removeEVEntity();
        m_evFeatures = false;
        if (m_device->initialize())
            qInfo("[EEBus Server] Device teardown successful!");
        else
            qCritical("[EEBus Server] Error - Failed to initialize the device with entities and features");
        m_loadControlRunning = m_selfConsumptionRunning = m_coordinatedChargingRunning = false;
    } else {
        qWarning("[EEBus Server] Error - cannot teardown null-pointer device");
    }
    if (!m_database.GetCarConnected())
        m_database.ResetOnEVDisconnected();
}

void cEEBusServer::updateDeviceDescriptor()
{
    const bool car = m_database.GetCarConnected();
    qInfo("[EEBus Server] Device descriptor update is required %s %s %s", boolText(m_simulation), boolText(car),
          boolText(!m_configuration.m_connectedSki.isEmpty()));
    if (!m_simulation && !car) {
        qInfo("[EEBus Server] Clear device descriptor");
        teardownEntitiesFeatures(false);
        m_evDescriptor = false;
        updateUseCaseInformation();
        return;
    }
    qInfo("[EEBus Server] Updating device descriptor %s", m_simulation ? "while simulating car connection" : "");
    resetBillCalculations();
    teardownEntitiesFeatures(false);
    setupEntitiesFeatures();
    m_evDescriptor = true;
    updateUseCaseInformation();
}

void cEEBusServer::startStopSimulationMode(bool start)
{
    if (start && !m_simulation)
        runSimulation();
    else if (!start && m_simulation)
        stopSimulation();
}

void cEEBusServer::runSimulation()
{
    qInfo("[EEBus Server] Run simulation mode");
    m_simulation = true;
    teardownEntitiesFeatures(false);
    setupEntitiesFeatures();
    m_simCoordCharg.triggerFakeEnergyDemandNegotiation();
    m_loadControlSimulation.runSimulation();
}

void cEEBusServer::stopSimulation()
{
    qInfo("[EEBus Server] Stop simulation mode");
    teardownEntitiesFeatures(false);
    m_loadControlSimulation.stopSimulation();
    m_simulation = false;
}

// ---- stop ----

void cEEBusServer::resetToFactory()
{
    // In the controller's thread, done before the stop that follows.
    if (m_shipControl && m_shipThread.isRunning()) {
        cShipControl* control = m_shipControl;
        QMetaObject::invokeMethod(control, [control] { control->clearTrustStore(); }, Qt::BlockingQueuedConnection);
    }
}

void cEEBusServer::stop()
{
    qInfo("[EEBus Server] Stop");
    m_runTimer.stop();
    teardownEntitiesFeatures(false);
    stopShipControl();
    if (m_link)
        m_link->close();
    if (m_device)
        m_device->close();
    m_configuration.uninitialize();
    m_simulation = false;
    m_link.reset();
    m_device.reset();
    m_evEntity.reset();
    m_evseEntity.reset();
    m_nodeManagement.reset();
    m_loadControl.reset();
    m_electricalConnection.reset();
    m_phaseMeasurement.reset();
    m_configurationEv.reset();
    m_classificationEv.reset();
    m_identificationEv.reset();
    m_diagnosisEv.reset();
    m_incentiveTable.reset();
    m_timeSeries.reset();
    m_loadControlEVSE.reset();
    m_emsClassification.reset();
    m_heartbeat.reset();
    m_evseFeatures.clear();
}
