#pragma once
// The SECC daemon's process object: bus handles, persistency client, logging identity,
// command line and interface addresses; it registers with the persistency service and takes
// its service name a fixed time after start.

#include "CProcess.h"

#include <QDBusConnection>
#include <QString>

class QThread;
class QTimer;
class cBusLink;
class cDatabase;
class PersistencyDbusInterface;
namespace PersClient {
class VaultClient;
}

class cDaemon : public CProcess
{
    Q_OBJECT
public:
    cDaemon(int& argc, char** argv);
    ~cDaemon() override;

    // Pieces of the start-up kept apart so they can be checked on their own.
    static QString linkLocalAddress(const QStringList& addresses, const QString& interfaceName);
    static qint64 plugSessionFrom(int high, int low);

    static constexpr int kDBusStartDelayMs = 4000;
    static constexpr int kPersistencyRetryMs = 1000;

Q_SIGNALS:
    void reloadParameters();

public Q_SLOTS:
    void registerPersistency();
    void factoryReset();

private Q_SLOTS:
    void onDBusStartTimeout();

private:
    void readPersistentValues();
    void registerDBusService();
    void parseCommandLine();
    void findAddresses();

    QDBusConnection m_bus;
    QDBusConnection m_readerBus;
    QThread* m_persistencyThread = nullptr;
    PersistencyDbusInterface* m_persistencyProxy = nullptr;
    cBusLink* m_persistencyLink = nullptr;
    PersClient::VaultClient* m_persistency = nullptr;
    cDatabase* m_database = nullptr;
    bool m_registered = false;
    bool m_plcStateUndefined = false;
    bool m_fixedPort = false;
    QString m_interface;
    QString m_ipv6;
    QString m_mac;
    QTimer* m_dbusStartTimer = nullptr;
};
