/*
 * Builds the daemon's objects on one bus connection, puts the service on the bus and takes it all
 * down again. The constructor only creates and configures; initialize() exports the database
 * through its adaptor, then starts the database and the persistence thread. The database is the
 * shared centre: the adaptor calls it, and the persistence handler exchanges signals with it
 * across threads.
 */
#include "CFaultwardenApplication.h"

#include "CDBusService.h"
#include "CPersistencyHandler.h"
#include "CTroubleCodesDB.h"

#include "station/runtime.h"
#include "clients/frame/BusCall.h"

#include <QCommandLineParser>
#include <QDBusConnectionInterface>
#include <QDebug>
#include <QThreadPool>

namespace {
// Only Qt's local name for the connection, not an object path; connecting and disconnecting must
// use the same one.
const QString kConnectionName = QStringLiteral("/");
const QString kServiceName = QStringLiteral("de.tolvik.Faultwarden");
// Activations still collecting a freeze frame get this long before the persistence stops.
const int kActivationWaitMs = 3000;
} // namespace

CFaultwardenApplication::CFaultwardenApplication(int& argc, char** argv)
    : CProcess(argc, argv)
    , m_connection(station::connectPrivateBus(kConnectionName))
{
    m_database = new CTroubleCodesDB(m_connection, this);
    // Connects to the database's signals, so the database has to exist first. It gets no parent,
    // since Qt does not move an object with a parent to another thread.
    m_persistency = new CPersistencyHandler(m_connection, m_database, kDefaultInterval);
    parseCommandLine();
}

CFaultwardenApplication::~CFaultwardenApplication()
{
    // The adaptor is a child of the database and so goes before it; the handler follows while the
    // database it queries still exists.
    delete m_service;
    m_service = nullptr;
    delete m_persistency;
    m_persistency = nullptr;
    delete m_database;
    m_database = nullptr;
    QDBusConnection::disconnectFromBus(kConnectionName);
}

int CFaultwardenApplication::intervalFrom(const QStringList& arguments, int current, QStringList* unknown)
{
    QCommandLineParser parser;
    const QCommandLineOption interval(QStringList{QStringLiteral("i"), QStringLiteral("interval")},
                                      QStringLiteral("persistency writing debounce interval in s (default 3600s)"),
                                      QStringLiteral("persistency writing debounce interval"));
    parser.addOption(interval);
    // parse() returns on errors where process() would end the program, so a mistyped option does
    // not stop the daemon.
    parser.parse(arguments);
    if (unknown)
        *unknown = parser.unknownOptionNames();
    // "-i 60" gives 60, while "-i 0", "-i abc" or a number too large for int leave current in
    // force.
    if (parser.isSet(interval)) {
        bool ok = false;
        const int seconds = parser.value(interval).toInt(&ok, 10);
        if (ok && seconds > 0)
            return seconds;
    }
    return current;
}

void CFaultwardenApplication::parseCommandLine()
{
    QStringList unknown;
    m_persistency->setInterval(intervalFrom(arguments(), m_persistency->interval(), &unknown));
    if (!unknown.isEmpty())
        qWarning().noquote() << "Unknown commmand line option used - " + unknown.join(QLatin1Char(' '));
}

bool CFaultwardenApplication::initialize()
{
    m_pid = applicationPid();
    bool result = true;
    if (!m_connection.isConnected()) {
        qCritical().noquote() << "[Faultwarden] not connected to bus " + station::qbusAddress();
        result = false;
    } else if (quorra::nameHasOwner(m_connection, kServiceName).value_or(false)) {
        qCritical("[Faultwarden] interface already registered");
        result = false;
    } else {
        m_service = new CDBusService(m_database);
        if (!m_connection.registerObject(QStringLiteral("/"), m_database, QDBusConnection::ExportAdaptors)) {
            qCritical("[Faultwarden] Could not register object!");
            result = false;
        }
        // The name comes after the object, so a client that sees the name finds the object. This
        // also catches a name taken since the check above, where a query without an answer counts
        // as free.
        if (!m_connection.registerService(kServiceName)) {
            qCritical("[Faultwarden] Could not register service!");
            result = false;
        }
    }
    m_database->start();
    if (!m_persistency->start())
        result = false;
    onInitDone();
    return result;
}

void CFaultwardenApplication::requestExit()
{
    qInfo("[Faultwarden] Application exit requested. Disconnecting DBus...");
    if (m_connection.isConnected()) {
        // The name goes now; the connection itself stays open for the persistence's last write.
        m_connection.unregisterService(kServiceName);
        QDBusConnection::disconnectFromBus(kConnectionName);
    }
    qInfo("[Faultwarden] DBus disconnected. Stopping persistency handler...");
    m_database->waitForActivations(kActivationWaitMs);
    // Delivers events already posted to this thread, so that updates they send to the persistence
    // are queued ahead of the quit that stop() queues.
    QCoreApplication::sendPostedEvents();
    m_persistency->stop(kStopWaitMs);
    qInfo("[Faultwarden] Peristency handler exited. Quit application.");
    quit();
}
