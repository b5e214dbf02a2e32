#pragma once
// The store's reader of the connection manager: the SIM's ICCID and IMSI, kept in the
// persistency service whenever the modem reports them changed.

#include "store/IDatabase.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

class ModemNetworkStatusDbusInterface;
class QDBusServiceWatcher;

namespace PersClient {
class iVaultClient;
}

class CDBZURovuSync : public QObject
{
    Q_OBJECT
public:
    CDBZURovuSync(IDatabase* database, PersClient::iVaultClient* vault, QObject* parent = nullptr);
    ~CDBZURovuSync() override;

public slots:
    void Init();
    void onZURovuServiceStarted();
    void onZURovuServiceStopped();

private:
    void createProxy();
    void onModemInitialized();

    QDBusServiceWatcher* m_watcher = nullptr;
    QDBusConnection m_connection;
    PersClient::iVaultClient* m_vault;
    ModemNetworkStatusDbusInterface* m_proxy = nullptr;
    QString m_iccid;
    QString m_imsi;
};
