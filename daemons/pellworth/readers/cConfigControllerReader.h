#pragma once
// Follows the system controller's configuration controller: OCPP enabled and connected, the
// supported OCPP versions and the OCPP connection settings, stored without credentials.

#include <QDBusConnection>
#include <QObject>
#include <QString>

class IDatabase;
class QDBusServiceWatcher;
class CConfigControllerDBusInterface;

class cConfigControllerReader : public QObject
{
    Q_OBJECT

public:
    explicit cConfigControllerReader(IDatabase* database, QObject* parent = nullptr);
    ~cConfigControllerReader() override;

    // The connection settings text as the REST API may show it: the password blanked, user
    // information and port taken out of the server URL; all nine keys, indented.
    static QString removeOcppCredentials(const QString& settings);

public slots:
    bool Init();
    void onDBUSSig_serviceStarted();
    void onDBUSSig_serviceStopped();
    void onNewOcppEnabledStatus(bool OcppEnabledStatus);
    void onNewOcppConfigSettings(const QString& newConfigSettings);
    void onOcppConnectedChanged(bool OcppConnected);

private:
    bool usable() const;
    void readOcppEnabled();
    void readOcppConfiguration();
    void readOcppVersions();

    IDatabase* m_database;
    QDBusConnection m_connection;
    CConfigControllerDBusInterface* m_proxy = nullptr;
    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_serviceUp = false;
};
