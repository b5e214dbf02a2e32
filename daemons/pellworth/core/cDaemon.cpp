#include "core/cDaemon.h"

#include <logwell/DLT_Logs.h>
#include <station/runtime.h>

#include <QDebug>

namespace {
const QString kAppId = QStringLiteral("PLWH");
const QString kDescription = QStringLiteral("Pellworth");
const QString kVersion = QStringLiteral("0.0.1");
} // namespace

// A bus that is not there is not examined: the readers and the writer fail their calls and
// log, and the HTTP side serves the store's initial values.
cDaemon::cDaemon(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_bus(station::connectPrivateBus(QStringLiteral("/")))
    , m_server(m_store)
{
    // Registered only now: what the constructors above logged went to the console.
    DLT_Logs* logs = DLT_Logs::getInstance();
    logs->DLT_init(kAppId, kDescription);
    logs->RegisterContext(kAppId, kDescription);
    if (svc().isInfoEnabled())
        qCInfo(svc) << "PLWH" << " starting - version: " << "0.0.1";
    QCoreApplication::setApplicationName(kAppId);
    QCoreApplication::setApplicationVersion(kVersion);
    m_store.StartReaders(&m_bus);
    connect(this, SIGNAL(startServer()), &m_server, SLOT(run()));
    // SIGTERM and SIGINT end the event loop once it runs.
    setupSignalHandler(QStringLiteral("pellworth"));
    onInitDone();
    emit startServer();
}

cDaemon::~cDaemon() { qWarning() << "[cDaemon] Exiting"; }
