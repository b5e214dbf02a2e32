#include "service/cThermoManager.h"

#include "logwell/DLT_Logs.h"
#include "station/runtime.h"

#include <QDebug>

namespace {
const QString kApplication = QStringLiteral("THERM");
const QString kVersion = QStringLiteral("1.0.1");
} // namespace

cThermoManager::cThermoManager(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_deratingConnection(station::connectPrivateBus(QStringLiteral("/")))
    , m_readerConnection(station::connectPrivateBus(QStringLiteral("/")))
    , m_derating(m_store, &m_deratingConnection)
{
    DLT_Logs::getInstance()->DLT_init(kApplication, QStringLiteral("Thermo Mgr"));
    DLT_Logs::getInstance()->RegisterContext(kApplication, QStringLiteral("Thermo Mgr application"));
    qWarning() << "THERM" << " starting - version: " << "1.0.1";
    setApplicationName(kApplication);
    setApplicationVersion(kVersion);
    // SIGTERM and SIGINT end the event loop; main then tears down in order.
    setupSignalHandler(kApplication);

    // Queued: store updates from the reader threads reach the manager in the main thread.
    // Made before the readers start, so no update goes unheard.
    connect(&m_store, &cDatabase::sigUpdatedDatabaseData, &m_derating, &cDerating::onDatabaseUpdate,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
    m_store.startReaderThreads(&m_readerConnection);
    onInitDone();
    m_derating.initialize();
    m_derating.setupAndRun();
}

cThermoManager::~cThermoManager()
{
    qWarning() << "THERM" << " stopping";
}
