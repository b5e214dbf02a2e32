#pragma once
// The daemon's process object: the bus connection, the persistency client, the five readers
// in their threads, the six modules and the core, wired together; registers with the
// persistency daemon (again after its factory reset) and stops the threads at the end.

#include "CChargeAuthCore.h"
#include "CAuthCoreBus.h"
#include "CFieldBridgeReader.h"
#include "CICanReader.h"
#include "CNFCReader.h"
#include "CPnCReader.h"
#include "CSystemControllerReader.h"

#include "CProcess.h"
#include "buslink/cBusLink.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QThread>

class PersistencyDbusInterface;

namespace chargeAuth {
namespace authModule {
class CFreeChargeModule;
class COCPPChargeModule;
class CNFCChargeModule;
class CPnCModule;
class CDirectAuthChargeModule;
class CModbusChargeModule;
} // namespace authModule
} // namespace chargeAuth

class CPermira : public CProcess
{
    Q_OBJECT
public:
    CPermira(int& argc, char** argv);
    ~CPermira() override;

    static constexpr int kPersistencyRetryMs = 1000;
    static constexpr int kThreadStopWaitMs = 3000;

Q_SIGNALS:
    void reloadParameters();

public Q_SLOTS:
    void factoryReset();
    void registerPersistency();

private Q_SLOTS:
    void onStartedThread_NFC();
    void onStartedThread_PNC();
    void onStartedThread_ICan();
    void onStartedThread_FieldBridgeReader();
    void onStartedThread_SystemControllerReader();

private:
    void connectModules();
    // Free, OCPP, NFC, PnC, direct, Modbus.
    QList<chargeAuth::authModule::CChargeAuthModule*> modules() const;
    bool startReader(const char* connected, const char* notConnected);

    QDBusConnection m_connection;
    PersistencyDbusInterface* m_persistencyProxy;
    cBusLink m_busLink;
    PersClient::VaultClient m_vault;
    QThread m_busLinkThread;
    bool m_registered = false;
    const QString m_applicationName; // the executable's base name: the persistency application
    CNFCReader m_nfcReader;
    QThread m_nfcThread;
    CPnCReader m_pncReader;
    QThread m_pncThread;
    CICanReader m_icanReader;
    QThread m_icanThread;
    CFieldBridgeReader m_fieldBridgeReader;
    QThread m_fieldBridgeThread;
    CSystemControllerReader m_systemControllerReader;
    QThread m_systemControllerThread;
    chargeAuth::authModule::CFreeChargeModule* m_freeModule;
    chargeAuth::authModule::COCPPChargeModule* m_ocppModule;
    chargeAuth::authModule::CNFCChargeModule* m_nfcModule;
    chargeAuth::authModule::CPnCModule* m_pncModule;
    chargeAuth::authModule::CDirectAuthChargeModule* m_directModule;
    chargeAuth::authModule::CModbusChargeModule* m_modbusModule;
    chargeAuth::core::CAuthCoreBus m_coreBus;
    chargeAuth::core::CChargeAuthCore m_core;
};
