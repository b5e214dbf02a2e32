#pragma once
// The SECC daemon's process object: bus handles, persistency client, logging identity,
// command line and interface addresses; it registers with the persistency service and takes
// its service name a fixed time after start.

#include "CProcess.h"
#include "core/daemon/PlcScripts.h"

#include <QProcess>

#include <QDBusConnection>
#include <QString>

class QThread;
class QTimer;
class cBusLink;
class cDatabase;
class cILFServices;
class iDatabase;
class PersistencyDbusInterface;
namespace PersClient {
class VaultClient;
class iVaultClient;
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

    // The store and the persistency client, for the parts of the daemon built on top of it.
    iDatabase* database() const;
    PersClient::iVaultClient* persistency() const;
    bool isPersistencyRegistered() const { return m_registered; }
    // The value-added services, in their own thread; null unless the brand enables them.
    cILFServices* vasServices() const { return m_vasServices; }

Q_SIGNALS:
    void reloadParameters();
    // The persistency client is registered and the persisted values are applied.
    void persistencyInitialized();
    // The service name is owned: the served values may be initialised now.
    void dbusServiceRegistered();

public Q_SLOTS:
    void registerPersistency();
    void factoryReset();
    void onDatabaseUpdate(int dataUpdateId);
    void readV2GPLCState();
    void reqV2GPLCStateUpdate(bool reqV2GPLCState);
    void reqQCAPibFileUpdate(QString interface, QString filename);
    void readQCAPibFileInfo();
    void printV2GProcessError(QProcess::ProcessError error);
    void printV2GProcessOutput();
    void setV2GPLCProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void readV2GPLCStateProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void setQCAPibFileProcessResult(int retCode, QProcess::ExitStatus retStatus);
    void printPibInfoProcessOutput();

private Q_SLOTS:
    void onDBusStartTimeout();

private:
    void readPersistentValues();
    void resetPersistentValues();
    // HLC is possible while the modem is on and no EEPROM value is awaited.
    void publishHlcPossible();
    void registerDBusService();
    void parseCommandLine();
    void findAddresses();
    // Starts a platform script with separate arguments (never through a shell); the process
    // object is released when it finishes or cannot start.
    QProcess* startScript(const QString& fixedPath, const QStringList& arguments, bool pibInfo);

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
    void startValueAddedServices();
    void stopValueAddedServices();

    QThread* m_vasThread = nullptr;
    cILFServices* m_vasServices = nullptr;
    QString m_interface;
    QString m_ipv6;
    QString m_mac;
    QTimer* m_dbusStartTimer = nullptr;
    bool m_requestedPlcState = false;
    QTimer* m_plcUpdateTimer = nullptr;
    plc::PibInfoCollector m_pibInfo;
};
