#pragma once
// The hub's reader of the connection manager's LTE modem: enabled state, modem state, network
// type and signal strength (as positions of the OCPP enumerations), APN information, the SIM
// and modem identities and the SIM PIN. The modem's readings wait until the connection
// manager reports the modem initialized.

#include "core/IDatabase.h"
#include "messages/Enums.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class NetConfigSettingsDbusInterface;
class ModemNetworkStatusDbusInterface;
class QDBusServiceWatcher;

class CLTESync : public QObject
{
    Q_OBJECT
public:
    explicit CLTESync(IDatabase& database);
    ~CLTESync() override;

    // The bound of the waited network-type call (Qt's 25 s by default); for proxies made
    // from then on.
    void SetCallTimeout(int timeoutMs) { m_callTimeoutMs = timeoutMs; }

    // The state's position, compared without case; -1 for a text of no state.
    static int StateOf(const QString& status);
    // The network type's position ("2G", "4G", "automatic", exactly); nothing for other texts.
    static std::optional<int> NetworkTypeOf(const QString& networkType);

public slots:
    // Whether the service was on the bus at start.
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onLteInit();
    void onLteEnabledChanged(bool isEnabled);
    void onLteStateChanged(const QString& status);
    void onLteAPNInformation(const QString& APN_Information);
    void onConnectionLteNetworkType(const QString& NetworkType);
    void onLteSignalStrengthchanged(int signalstrength);
    ocpp2::type::LTESignalStrengthEnum convertSignalStrengthVal(int SignalValue);

private:
    bool ConfigUsable() const;
    bool ModemUsable() const;
    void ReadAccessData();

    NetConfigSettingsDbusInterface* m_config = nullptr;
    ModemNetworkStatusDbusInterface* m_modem = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    IDatabase& m_database;
    int m_callTimeoutMs = -1;
};
