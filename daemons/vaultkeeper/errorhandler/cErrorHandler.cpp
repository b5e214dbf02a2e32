#include "errorhandler/cErrorHandler.h"

#include "lmdb_db/DBErrorCode.h"

#include "clients/persistency/FaultwardenDbusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMetaObject>

const char* const cErrorHandler::kService = "de.tolvik.Faultwarden";

cErrorHandler::cErrorHandler(QObject* parent)
    : iErrorHandler(parent)
{
    // Every storage failure is the same defect for the trouble-code daemon; KeyExists and
    // NotFound are answers to the caller, not failures.
    for (const DBErrorCode code :
         {DBErrorCode::NotInitialised, DBErrorCode::DbFailure, DBErrorCode::NotMounted, DBErrorCode::NoFreeHash,
          DBErrorCode::NoInstance, DBErrorCode::FileError, DBErrorCode::BadContent, DBErrorCode::UnknownHash,
          DBErrorCode::NotAllowed, DBErrorCode::CipherError, DBErrorCode::ReservedCode})
        m_codeTable.insert(toInt(code), kEmmcDefective);
}

cErrorHandler::~cErrorHandler()
{
    delete m_proxy;
    delete m_watcher;
    delete m_connection;
}

void cErrorHandler::Init(QDBusConnection& connection)
{
    qInfo() << "virtual void cErrorHandler::Init(QDBusConnection&)"
            << "Starting Faultwarden service watcher - this may block";
    delete m_connection;
    m_connection = new QDBusConnection(connection);
    const QString service = QString::fromLatin1(kService);
    m_watcher = new QDBusServiceWatcher(service, connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &cErrorHandler::onDTCServiceStarted);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &cErrorHandler::onDTCServiceStopped);
    // A trouble-code daemon that came first would otherwise never be seen: the watcher only
    // reports changes. The proxy belongs to this object's thread, so start it there.
    if (quorra::nameHasOwner(connection, service).value_or(false))
        QMetaObject::invokeMethod(this, &cErrorHandler::onDTCServiceStarted, Qt::QueuedConnection);
}

bool cErrorHandler::checkInterface()
{
    if (!m_proxy) {
        qCritical() << "could not allocate Faultwarden dbus interface object";
        return false;
    }
    if (!m_proxy->isValid()) {
        qCritical() << "Faultwarden dbus interface is not valid";
        return false;
    }
    if (!m_proxy->connection().isConnected()) {
        qCritical() << "Faultwarden dbus interface is not connected";
        return false;
    }
    if (!quorra::nameHasOwner(m_proxy->connection(), QString::fromLatin1(kService)).value_or(false)) {
        qCritical() << "Faultwarden service is not registered";
        return false;
    }
    return true;
}

void cErrorHandler::onNewError(int error_code)
{
    if (!m_codeTable.contains(error_code))
        return;
    if (!reportError(error_code))
        qWarning() << "virtual void cErrorHandler::onNewError(int)" << "could not report error_code" << error_code
                   << "DTC buffered";
}

bool cErrorHandler::reportError(qint32 code)
{
    if (checkInterface()) {
        sendActive(m_codeTable.value(code));
        return true;
    }
    if (!m_buffer.contains(code))
        m_buffer.append(code);
    return false;
}

void cErrorHandler::onDTCServiceStarted()
{
    if (!m_connection)
        return;
    delete m_proxy;
    m_proxy = new FaultwardenDbusInterface(QString::fromLatin1(kService), QStringLiteral("/"), *m_connection, nullptr);
    if (!checkInterface())
        return;
    qInfo() << "void cErrorHandler::onDTCServiceStarted()" << "Faultwarden up, flushing error buffer";
    flushErrorBuffer();
}

void cErrorHandler::onDTCServiceStopped()
{
    qCritical() << "void cErrorHandler::onDTCServiceStopped()" << "DTC Service was stopped during runtime";
    if (m_proxy)
        m_proxy->deleteLater();
    m_proxy = nullptr;
}

void cErrorHandler::flushErrorBuffer()
{
    while (!m_buffer.isEmpty()) {
        const qint32 code = m_buffer.takeFirst();
        if (!m_codeTable.contains(code))
            continue;
        sendActive(m_codeTable.value(code));
        qInfo() << "flushErrorBuffer" << "reporting error code" << code;
    }
}

// The reply is not awaited: a report lost on the bus is not retried.
void cErrorHandler::sendActive(qint32 troubleCode)
{
    m_proxy->asyncCall(QStringLiteral("SetDTCActive"), troubleCode, QString());
}
