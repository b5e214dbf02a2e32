#pragma once
// The HEMS manager's process object: DLT, the command line's logging mode, the stack's log
// consumer, the persistency registration (retried every second) and the server core, which
// a factory reset tears down and starts anew through a new registration.

#include "CProcess.h"
#include "buslink/cBusLink.h"
#include "clients/persistency/PersistencyDbusInterface.h"
#include "vaultclient/VaultClient.h"

#include <QDBusConnection>
#include <QStringList>

class CEasierLogger;
class QThread;
class cEEBusServer;

class CDaemon : public CProcess
{
    Q_OBJECT
public:
    CDaemon(int& argc, char** argv);
    ~CDaemon() override;

    static constexpr int kRegisterRetryMs = 1000;

    // Applies the first logging option that takes effect, left to right; the rest are
    // skipped (arguments without the program name).
    static void applyCommandLine(const QStringList& arguments, CEasierLogger& logger);

signals:
    void reloadParameters();

public slots:
    void registerPersistency();
    void factoryReset();

private:
    // Members in the order they are built; the destructor tears them down in its own order.
    QDBusConnection m_connection;
    QDBusConnection m_readerConnection;
    QThread* m_persistencyThread;
    PersistencyDbusInterface* m_persistencyProxy;
    cBusLink* m_busLink;
    cEEBusServer* m_server = nullptr;
    PersClient::VaultClient* m_persistency;
    bool m_registered = false;
};
