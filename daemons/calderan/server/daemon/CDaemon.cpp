#include "daemon/CDaemon.h"

#include "core/cEEBusServer.h"
#include "daemon/DBusHelpers.h"
#include "daemon/Names.h"
#include "logging/CEasierLogger.h"
#include "logwell/DLT_Logs.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <cstdlib>

namespace {

constexpr char kNetlogMessage[] = "Invalid parameter -netlog. Expected -netlog <portNr>";
constexpr char kLogMessage[] = "Invalid parameter -log. Expected -log path_to_file";

} // namespace

CDaemon::CDaemon(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_connection(createDBusConnection())
    , m_readerConnection(createDBusConnection())
    , m_persistencyThread(new QThread)
    , m_persistencyProxy(new PersistencyDbusInterface(calderan::kPersistencyService, calderan::kPersistencyPath,
                                                      m_connection))
    , m_busLink(new cBusLink(*m_persistencyProxy))
    , m_persistency(new PersClient::VaultClient(*m_busLink))
{
    // The start may wait for peers in a nested loop, where a SIGTERM's quit ends only that
    // wait: a quit posted again also ends the main loop once it runs.
    setupSignalHandler(QStringLiteral("HEMS"));
    connect(this, &CProcess::sigTerminationRequested, this,
            [this] { QTimer::singleShot(0, this, &QCoreApplication::quit); });
    if (!DLT_Logs::instance)
        DLT_Logs::instance = new DLT_Logs;
    DLT_Logs::instance->DLT_init(QStringLiteral("HEMS"), QStringLiteral("HEMS MGR"));
    DLT_Logs::instance->RegisterContext(QStringLiteral("HEMS"), QStringLiteral("HEMS Mgr application"));

    m_persistencyThread->setObjectName(QStringLiteral("Persistency"));
    qWarning() << "HEMS" << " starting - version: " << calderan::kVersion;

    CEasierLogger& logger = CEasierLogger::Instance();
    applyCommandLine(arguments().mid(1), logger);
    // Without a chosen mode the stack makes warnings and worse only.
    configureStackLogging(logger.mode());

    m_busLink->moveToThread(m_persistencyThread);
    m_persistencyThread->start(QThread::InheritPriority);
    connect(m_persistencyProxy, &PersistencyDbusInterface::FactoryResetReinit, this, &CDaemon::factoryReset);

    m_server = new cEEBusServer(m_connection, m_readerConnection, *m_persistency, nullptr);
    connect(this, &CDaemon::reloadParameters, m_server, &cEEBusServer::persistencyInitialized);

    registerPersistency();
    onInitDone();
}

CDaemon::~CDaemon()
{
    // The core ends its SHIP thread first.
    delete m_server;
    delete m_persistency;
    // The link lives in the persistency thread: that thread ends before the link goes, so
    // nothing of it runs against a deleted object.
    m_persistencyThread->quit();
    m_persistencyThread->wait();
    delete m_busLink;
    delete m_persistencyProxy;
    delete m_persistencyThread;
}

void CDaemon::applyCommandLine(const QStringList& arguments, CEasierLogger& logger)
{
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("-netlog")) {
            if (i + 1 < arguments.size()) {
                const QByteArray value = arguments.at(i + 1).toLocal8Bit();
                const long port = std::strtol(value.constData(), nullptr, 10);
                if (port >= 1 && port <= 65534) {
                    logger.SetLoggingModeToNet(static_cast<unsigned short>(port));
                    return;
                }
            }
            // The argument after "-netlog" is examined in its turn.
            qCritical().noquote() << kNetlogMessage;
        } else if (argument == QLatin1String("-log")) {
            if (i + 1 >= arguments.size()) {
                qCritical().noquote() << kLogMessage;
                return;
            }
            const QString& target = arguments.at(i + 1);
            if (target == QLatin1String("dlt"))
                logger.SetLoggingModeToDLT();
            else
                logger.SetLoggingModeToFile(target.toLocal8Bit().constData());
            return;
        }
    }
}

void CDaemon::registerPersistency()
{
    if (m_registered)
        return;
    if (!m_persistency->registerApp(qAppName())) {
        qWarning().noquote() << "Could not register with persistency:";
        QTimer::singleShot(kRegisterRetryMs, Qt::PreciseTimer, this, &CDaemon::registerPersistency);
        return;
    }
    m_registered = true;
    qWarning().noquote() << "Successfully registered with persistency.";
    emit reloadParameters();
}

void CDaemon::factoryReset()
{
    qWarning().noquote() << "Received factory init - teardown and reinitialize";
    m_registered = false;
    m_server->resetToFactory();
    m_server->stop();
    registerPersistency();
}
