#include "CPermira.h"

#include "CDirectAuthChargeModule.h"
#include "CFreeChargeModule.h"
#include "CModbusChargeModule.h"
#include "CNFCChargeModule.h"
#include "COCPPChargeModule.h"
#include "CPnCModule.h"

#include "clients/persistency/PersistencyDbusInterface.h"
#include "station/runtime.h"

#include <QDebug>
#include <QTimer>

using namespace chargeAuth;
using namespace chargeAuth::authModule;

namespace {
const QString kTag = QStringLiteral("PRMQX");
const QString kVersion = QStringLiteral("0.0.5");
const QString kConnectionName = QStringLiteral("/");

void stopThread(QThread& thread, const char* failure)
{
    thread.quit();
    if (!thread.wait(CPermira::kThreadStopWaitMs)) {
        qWarning("%s", failure);
        thread.terminate();
        thread.wait();
    }
}
} // namespace

CPermira::CPermira(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_connection(station::connectPrivateBus(kConnectionName))
    , m_persistencyProxy(new PersistencyDbusInterface(QStringLiteral("de.tolvik.PMNG"), QStringLiteral("/"), m_connection))
    , m_busLink(*m_persistencyProxy)
    , m_vault(m_busLink)
    , m_applicationName(applicationName())
    , m_fieldBridgeReader(m_connection)
    , m_freeModule(new CFreeChargeModule())
    , m_ocppModule(new COCPPChargeModule())
    , m_nfcModule(new CNFCChargeModule(m_vault))
    , m_pncModule(new CPnCModule(m_vault))
    , m_directModule(new CDirectAuthChargeModule())
    , m_modbusModule(new CModbusChargeModule())
    , m_coreBus(m_connection)
    , m_core(m_coreBus, m_vault, m_freeModule, m_ocppModule, m_nfcModule, m_pncModule, m_directModule, m_modbusModule)
{
    m_coreBus.attach(&m_core);
    qWarning().noquote() << kTag << " starting - version: " << kVersion;
    setApplicationName(kTag);
    setApplicationVersion(kVersion);

    m_pncReader.moveToThread(&m_pncThread);
    connect(&m_pncThread, &QThread::started, this, &CPermira::onStartedThread_PNC);
    m_icanReader.moveToThread(&m_icanThread);
    connect(&m_icanThread, &QThread::started, this, &CPermira::onStartedThread_ICan);
    m_nfcReader.moveToThread(&m_nfcThread);
    connect(&m_nfcThread, &QThread::started, this, &CPermira::onStartedThread_NFC);
    m_fieldBridgeReader.moveToThread(&m_fieldBridgeThread);
    connect(&m_fieldBridgeThread, &QThread::started, this, &CPermira::onStartedThread_FieldBridgeReader);
    m_systemControllerReader.moveToThread(&m_systemControllerThread);
    connect(&m_systemControllerThread, &QThread::started, this, &CPermira::onStartedThread_SystemControllerReader);

    connectModules();

    m_nfcThread.setObjectName(QStringLiteral("NFCProcessingThread"));
    m_nfcThread.start(QThread::InheritPriority);
    m_pncThread.setObjectName(QStringLiteral("PnCProcessingThread"));
    m_pncThread.start(QThread::InheritPriority);
    m_icanThread.setObjectName(QStringLiteral("ICanProcessingThread"));
    m_icanThread.start(QThread::InheritPriority);
    m_fieldBridgeThread.setObjectName(QStringLiteral("FieldBridgeProcessingThread"));
    m_fieldBridgeThread.start(QThread::InheritPriority);
    m_systemControllerThread.setObjectName(QStringLiteral("SystemControllerProcessingThread"));
    m_systemControllerThread.start(QThread::InheritPriority);

    m_busLink.moveToThread(&m_busLinkThread);
    m_busLinkThread.start(QThread::InheritPriority);

    connect(m_persistencyProxy, &PersistencyDbusInterface::FactoryResetReinit, this, &CPermira::factoryReset);
    registerPersistency();
    onInitDone();
}

void CPermira::connectModules()
{
    connect(&m_fieldBridgeReader, &CFieldBridgeReader::sigInitFieldBridgeMaxCurrentLimit, m_modbusModule,
            &CModbusChargeModule::onSigModbusMaxCurrentLimit);
    connect(&m_fieldBridgeReader, &CFieldBridgeReader::sigFieldBridgeMaxCurrentLimitChanged, m_modbusModule,
            &CModbusChargeModule::onSigModbusMaxCurrentLimit);
    connect(&m_systemControllerReader, &CSystemControllerReader::sigInitFieldBridgeStatus, m_modbusModule,
            &CModbusChargeModule::onSigFieldBridgeStatus);
    connect(&m_systemControllerReader, &CSystemControllerReader::sigFieldBridgeStatusChanged, m_modbusModule,
            &CModbusChargeModule::onSigFieldBridgeStatus);
    connect(&m_systemControllerReader, &CSystemControllerReader::sigInitIsOCPPEnabled, &m_core,
            &core::CChargeAuthCore::onInitIsOCPPEnabled);
    connect(&m_systemControllerReader, &CSystemControllerReader::sigIsOCPPEnabledChanged, &m_core,
            &core::CChargeAuthCore::onIsOCPPEnabledChanged);
    connect(&m_icanReader, &CICanReader::sigIsChargeLockEnabled, &m_core,
            &core::CChargeAuthCore::onIsChargeLockEnabledChanged);
    connect(&m_icanReader, &CICanReader::sigEichrechtDeviceDetected, &m_core,
            &core::CChargeAuthCore::onEichrechtDeviceDetected);

    connect(&m_nfcReader, &CNFCReader::sigNFCTagInfoChanged, m_nfcModule, &CNFCChargeModule::onNewNFCTagInfo);
    connect(&m_nfcReader, &CNFCReader::sigNFCTagInfoChanged, m_ocppModule, &COCPPChargeModule::onNewNFCTagInfo);
    connect(&m_nfcReader, &CNFCReader::sigNFCTagHeld, m_nfcModule, &CNFCChargeModule::onHeldNFCTag);
    connect(&m_nfcReader, &CNFCReader::sigNFCTagHeld, m_ocppModule, &COCPPChargeModule::onHeldNFCTag);
    connect(&m_pncReader, &CPnCReader::sigNewCarMacAddress, m_ocppModule, &COCPPChargeModule::onNewCarMacAddress);
    connect(&m_pncReader, &CPnCReader::sigNewPnCDetails, m_ocppModule, &COCPPChargeModule::onNewPnCDetails);
    connect(&m_pncReader, &CPnCReader::sigNewCarMacAddress, m_pncModule, &CPnCModule::onNewCarMacAddress);
    connect(&m_pncReader, &CPnCReader::sigNewPnCDetails, m_pncModule, &CPnCModule::onNewPnCDetails);

    connect(m_ocppModule, &COCPPChargeModule::sigAuthStateChanged, &m_core, &core::CChargeAuthCore::onNewAuthState);
    connect(m_nfcModule, &CNFCChargeModule::sigAuthStateChanged, &m_core, &core::CChargeAuthCore::onNewAuthState);
    connect(m_pncModule, &CPnCModule::sigAuthStateChanged, &m_core, &core::CChargeAuthCore::onNewAuthState);
    connect(m_directModule, &CDirectAuthChargeModule::sigAuthStateChanged, &m_core, &core::CChargeAuthCore::onNewAuthState);
    connect(m_modbusModule, &CModbusChargeModule::sigAuthStateChanged, &m_core, &core::CChargeAuthCore::onNewAuthState);
    connect(m_nfcModule, &CNFCChargeModule::sigTriggerRFIDLed, &m_core, &core::CChargeAuthCore::triggerRFIDLed);

    const std::initializer_list<CChargeAuthModule*> notified{m_ocppModule, m_nfcModule, m_pncModule, m_directModule,
                                                             m_modbusModule};
    for (CChargeAuthModule* module : notified) {
        connect(&m_core, &core::CChargeAuthCore::sigChargingAuthAndStarted, module,
                &CChargeAuthModule::onChargingAuthAndStarted);
        connect(&m_core, &core::CChargeAuthCore::sigChargingStopped, module, &CChargeAuthModule::onChargingStopped);
    }
    connect(&m_core, &core::CChargeAuthCore::sigIsCarUnplugged, m_ocppModule, &COCPPChargeModule::onIsCarUnplugged);
    connect(&m_core, &core::CChargeAuthCore::sigIsCarUnplugged, m_nfcModule, &CNFCChargeModule::onIsCarUnplugged);
    connect(&m_core, &core::CChargeAuthCore::sigIsCarUnplugged, m_pncModule, &CPnCModule::onIsCarUnplugged);
    connect(&m_core, &core::CChargeAuthCore::sigIsCarUnplugged, m_directModule,
            &CDirectAuthChargeModule::onIsCarUnplugged);
    connect(&m_core, &core::CChargeAuthCore::sigIsCarUnplugged, m_modbusModule, &CModbusChargeModule::onIsCarUnplugged);

    // Settings are read only once the registration makes them readable.
    connect(this, &CPermira::reloadParameters, &m_core, &core::CChargeAuthCore::onReloadParameters);
}

QList<CChargeAuthModule*> CPermira::modules() const
{
    return {m_freeModule, m_ocppModule, m_nfcModule, m_pncModule, m_directModule, m_modbusModule};
}

CPermira::~CPermira()
{
    qWarning("Stopping %s", qPrintable(kTag));
    if (m_connection.isConnected())
        QDBusConnection::disconnectFromBus(kConnectionName);
    stopThread(m_pncThread, "[CPermira] Could not stop the PnC reader thread - terminate will be called!");
    stopThread(m_icanThread, "[CPermira] Could not stop the iCan reader thread - terminate will be called!");
    stopThread(m_nfcThread, "[CPermira] Could not stop the NFC reader thread - terminate will be called!");
    stopThread(m_fieldBridgeThread, "[CPermira] Could not stop the Modbus Server reader thread - terminate will be called!");
    stopThread(m_systemControllerThread,
               "[CPermira] Could not stop the System Controller reader thread - terminate will be called!");
    m_busLinkThread.quit();
    m_busLinkThread.wait(kThreadStopWaitMs);
    for (CChargeAuthModule* module : modules()) {
        if (module)
            delete module;
    }
    m_freeModule = nullptr;
    m_ocppModule = nullptr;
    m_nfcModule = nullptr;
    m_pncModule = nullptr;
    m_directModule = nullptr;
    m_modbusModule = nullptr;
    delete m_persistencyProxy;
}

bool CPermira::startReader(const char* connected, const char* notConnected)
{
    if (m_connection.isConnected()) {
        qInfo("%s", connected);
        return true;
    }
    qCritical("%s", notConnected);
    return false;
}

void CPermira::onStartedThread_NFC()
{
    if (startReader("[CPermira] Setting up NFC monitoring", "[CPermira] No DBus connection to NFC"))
        m_nfcReader.startProcessing(&m_connection);
}

void CPermira::onStartedThread_PNC()
{
    if (startReader("[CPermira] Setting up PNC monitoring", "[CPermira] No DBus connection to PNC"))
        m_pncReader.startProcessing(&m_connection);
}

void CPermira::onStartedThread_ICan()
{
    if (startReader("[CPermira] Setting up ICan monitoring", "[CPermira] No DBus connection to ICan"))
        m_icanReader.startProcessing(&m_connection);
}

void CPermira::onStartedThread_FieldBridgeReader()
{
    if (startReader("[CPermira] Setting up Modbus server monitoring", "[CPermira] No DBus connection to Modbus server"))
        m_fieldBridgeReader.startProcessing(&m_connection);
}

void CPermira::onStartedThread_SystemControllerReader()
{
    if (startReader("[CPermira] Setting up System Controller Modbus Server monitoring",
                    "[CPermira] No DBus connection to System Controller Modbus"))
        m_systemControllerReader.startProcessing(&m_connection);
}

void CPermira::registerPersistency()
{
    qInfo() << "[CPermira] Register persistency";
    if (m_registered) {
        qWarning() << "[CPermira] Persistency already registered!";
        return;
    }
    if (!m_vault.registerApp(m_applicationName)) {
        qWarning() << "[CPermira] Could not register with persistency!";
        QTimer::singleShot(kPersistencyRetryMs, this, &CPermira::registerPersistency);
        return;
    }
    m_registered = true;
    qInfo() << "[CPermira] Successfully registered with persistency";
    qInfo() << "[CPermira] Reading default values from persistency";
    for (CChargeAuthModule* module : modules()) {
        if (module)
            module->initialize(&m_connection);
    }
    Q_EMIT reloadParameters();
}

void CPermira::factoryReset()
{
    qWarning() << "[CPermira] Received factory init - teardown and reinitialize";
    m_registered = false;
    registerPersistency();
}
