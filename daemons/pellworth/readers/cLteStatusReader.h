#pragma once
// Follows the connection manager's LTE modem: enabled flag, signal, operator, status,
// identities, network selection and type, APN and the networks found. A service start only
// connects; the modem is read as a whole when it reports itself initialised.

#include "clients/connman/ConnectionManagerNames.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class ModemNetworkStatusDbusInterface;
class NetConfigSettingsDbusInterface;

class cLteStatusReader : public QObject
{
    Q_OBJECT

public:
    // The bus's own call time-out.
    static constexpr int kDefaultCallTimeoutMs = -1;

    // `callTimeoutMs` bounds the wait for the network type; `configService` is where the
    // configuration object is looked for, the connection manager unless a test moves it.
    explicit cLteStatusReader(IDatabase* database, QObject* parent = nullptr, int callTimeoutMs = kDefaultCallTimeoutMs,
                              QString configService = readers::connman::kService);
    ~cLteStatusReader() override;

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onLteEnabledChanged(bool isEnabled);
    void onLteRssiChanged(int rssi);
    void onLteOperatorNameChanged(const QString& operatorName);
    void onLteStatusChanged(const QString& status);
    void onLteInit();
    void readLteAccessData();
    void onReadLteNetworksAvailable(const QString& scanResult);
    void onReadScanPendingState(bool scanPending);
    void readLteAutoConnectionEnabled();
    void onLteAutoConnectionEnabled(bool enabled);
    void onSelectedLteNetworkChanged(const QString& operatorName, const QString& networkType);
    void onConnectionLteNetworkTypeChanged(const QString& NetworkType);
    void onLteAPNInformation(const QString& APN_Information);

private:
    bool configUsable() const;
    bool modemUsable() const;
    void readLteEnabled();
    void readLteOperatorName();
    void readLteRssi();
    void readLteStatus();
    void readSelectedLteNetwork();
    void readLteNetworkType();
    void readLteApnInformation();

    IDatabase* m_database;
    QDBusConnection m_connection;
    NetConfigSettingsDbusInterface* m_config = nullptr;
    ModemNetworkStatusDbusInterface* m_modem = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    int m_callTimeoutMs;
    QString m_configService;
    bool m_serviceUp = false;
};
