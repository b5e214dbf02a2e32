#pragma once
// The provider's reader of the co-processor daemon's iCAN interface: the power board's system
// limit, operating state, detected phases with the measurement ids and load-control limits
// derived from them, and every energy update as the measurement list.

#include "provider/CProviderReader.h"
#include "provider/IEEBusDataProvider.h"

#include <QDBusConnection>
#include <QJsonObject>
#include <QTimer>

#include <mutex>

class iCanDbusInterface;
class QDBusServiceWatcher;

class CDBICanSync : public CProviderReader
{
    Q_OBJECT
public:
    explicit CDBICanSync(IEEBusDataProvider& provider);
    ~CDBICanSync() override;

    // Also called from the server's thread (ResetOnEVConnected): reads through the proxy under
    // the lock that guards its replacement.
    bool ReSetSystemState() override;

    void parseICanCurrentLimits(const QJsonObject& object);
    void setCurrentFromICanJson(const QJsonObject& object);
    static int systemStateToDeviceDiagState(unsigned int state);

public slots:
    void Init() override;
    void onICanServiceStarted();
    void onICanServiceStopped();
    void onICanAvailable();
    void onICanSig_IcanCurrentLimitChanged(const QString& currentLimits);
    void onICanSig_IcanCurrentChanged(const QString& current);
    void onICanSig_SystemStateChanged(unsigned int pwr_statesystem_value);
    void onICanSig_StateChargingChanged(const QString& propjIcanStateCharging);
    void onICanSig_StateGridCable();
    void readICanData();

private:
    void releaseProxy();

    IEEBusDataProvider& provider;
    iCanDbusInterface* iCanInterface = nullptr;
    bool phaseL1Detected = false;
    bool phaseL2Detected = false;
    bool phaseL3Detected = false;
    double lastEnergy = 0.0;
    QDBusServiceWatcher* serviceWatcher = nullptr;
    QDBusConnection busConnection;
    // Guards iCanInterface against its replacement while another thread reads through it.
    std::mutex proxyMutex;
    QTimer retryTimer;
};
