/*
 * Mirrors two properties of a D-Bus service into atomic flags, so that the two checks answer from
 * memory without a bus call. Init keeps a copy of the connection, watches the service name and
 * runs the start handler at once if the name is already owned. Each start builds a new proxy,
 * subscribes to its change signals and reads both properties; a stop drops the proxy and marks the
 * reader uninitialised. Where both mutexes are needed, m_proxyMutex is taken before m_mutex, and
 * that order must stay to avoid a deadlock.
 */
#include "updatecontroller/cUpdateControllerReader.h"

#include "buslink/cBusLink.h"
#include "logwell/DLT_Logs.h"

#include "clients/syscontrol/CUpdateControllerDBusInterface.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>
#include <QMutexLocker>

const char* const cUpdateControllerReader::kService = "de.Velmora.systemController";
const char* const cUpdateControllerReader::kPath = "/UpdateController";

namespace {

// A property as the wanted type: the read's error, or a value of another type.
template <typename T>
bool readProperty(QDBusAbstractInterface& proxy, const char* name, T& out, QString& errorType)
{
    // On either failure out is left untouched and errorType names the reason, so a caller can keep
    // its earlier value.
    cBusLink link(proxy);
    QVariant value;
    const QDBusError error = link.getProperty(name, value);
    if (error.isValid()) {
        errorType = QDBusError::errorString(error.type());
        return false;
    }
    // Demands the exact type and converts nothing: a property wanted as int that arrives as a
    // string is reported as an invalid signature instead of being parsed.
    if (value.userType() != qMetaTypeId<T>()) {
        errorType = QDBusError::errorString(QDBusError::InvalidSignature);
        return false;
    }
    out = value.value<T>();
    return true;
}

} // namespace

cUpdateControllerReader::cUpdateControllerReader(QObject* parent)
    : IUpdateControllerReader(parent)
{
}

cUpdateControllerReader::~cUpdateControllerReader()
{
    // deleteLater leaves the deletion to the thread each object lives in, which need not be the
    // one running this destructor.
    if (m_proxy)
        m_proxy->deleteLater();
    if (m_watcher)
        m_watcher->deleteLater();
    // Frees just this handle; destroying a QDBusConnection does not close the bus connection
    // behind it.
    delete m_connection;
}

bool cUpdateControllerReader::Init(QDBusConnection& connection)
{
    qInfo() << "[VaultKeeper] cUpdateControllerReader Starting Processing";
    const QString service = QString::fromLatin1(kService);
    {
        // The copy lets later start handlers build proxies after the caller's reference is gone.
        // The block ends the lock early because onDBUSSig_serviceStarted takes the same
        // non-recursive mutex further down.
        QMutexLocker lock(&m_proxyMutex);
        delete m_connection;
        m_connection = new QDBusConnection(connection);
    }
    m_watcher = new QDBusServiceWatcher(service, connection,
                                        QDBusServiceWatcher::WatchForRegistration
                                            | QDBusServiceWatcher::WatchForUnregistration);
    // Queued delivery runs the handlers in this object's thread, whichever thread the watcher
    // signals from.
    const auto queuedUnique = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this,
            &cUpdateControllerReader::onDBUSSig_serviceStarted, queuedUnique);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            &cUpdateControllerReader::onDBUSSig_serviceStopped, queuedUnique);

    // Asked after the watcher is connected, so a service appearing in between is still noticed. No
    // answer counts as no owner. Returning false is not final: the watcher calls the start handler
    // once the service registers.
    if (quorra::nameHasOwner(connection, service).value_or(false)) {
        qInfo() << "[VaultKeeper] cUpdateControllerReader Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qCWarning(svc) << "[VaultKeeper] cUpdateControllerReader dbus is not registered!!!";
    return false;
}

bool cUpdateControllerReader::isInitialized()
{
    return m_initialised;
}

bool cUpdateControllerReader::checkSwUpdateOngoing()
{
    // Before the service is reached, and again after it stops, this check and
    // checkFactoryResetAbility both return true. Once initialised they are opposites: with an
    // update running, this one gives true and the other false.
    if (!m_initialised) {
        qCWarning(svc) << "[VaultKeeper] cUpdateControllerReader::checkSwUpdateOngoing is not initialized, for sure "
                          "allow factory reset";
        return true;
    }
    return m_isUpdateOngoing;
}

bool cUpdateControllerReader::checkFactoryResetAbility()
{
    if (!m_initialised) {
        qCWarning(svc) << "[VaultKeeper] cUpdateControllerReader::checkFactoryResetAbility is not initialized, for "
                          "sure allow factory reset";
        return true;
    }
    return !m_isUpdateOngoing;
}

void cUpdateControllerReader::onControllerSig_onNewUpdateState(int updateState)
{
    QMutexLocker lock(&m_mutex);
    m_updateState = updateState;
}

void cUpdateControllerReader::onControllerSig_onNewIsUpdateOngoing(bool isUpdateOngoing)
{
    QMutexLocker lock(&m_mutex);
    m_isUpdateOngoing = isUpdateOngoing;
}

void cUpdateControllerReader::onDBUSSig_serviceStarted()
{
    // Held to the end of the method, property reads included, so a stop handled in another thread
    // cannot take the proxy away in the middle.
    QMutexLocker proxyLock(&m_proxyMutex);
    if (!m_connection) {
        qCritical() << "[VaultKeeper] cUpdateControllerReader DBus not initialized";
        return;
    }
    if (m_proxy)
        m_proxy->deleteLater();
    // Created without a parent because Init may run this in another thread than the object's own,
    // and a QObject's parent must live in the same thread.
    auto* proxy = new CUpdateControllerDBusInterface(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                     *m_connection, nullptr);
    m_proxy = proxy;
    // An invalid interface is only logged here; the two read methods check it again and refuse.
    if (!proxy->isValid())
        qCWarning(svc) << "[VaultKeeper] cUpdateControllerReader Got service started from webserver but interface is "
                          "not valid";
    // Subscribed before the first reads, so a change that falls between reading and subscribing is
    // not lost.
    connect(proxy, &CUpdateControllerDBusInterface::updateStateChanged, this,
            &cUpdateControllerReader::onControllerSig_onNewUpdateState);
    connect(proxy, &CUpdateControllerDBusInterface::isUpdateOngoingChanged, this,
            &cUpdateControllerReader::onControllerSig_onNewIsUpdateOngoing);
    {
        // Released before the reads below, which lock m_mutex themselves.
        QMutexLocker lock(&m_mutex);
        m_initialised = true;
    }
    readUpdateState();
    readIsUpdateOngoing();
}

void cUpdateControllerReader::onDBUSSig_serviceStopped()
{
    qCWarning(svc) << "[VaultKeeper] cUpdateControllerReader Service was stopped during runtime";
    QMutexLocker proxyLock(&m_proxyMutex);
    if (m_proxy)
        m_proxy->deleteLater();
    // The connection and the watcher stay, so a restart of the service leads back to the start
    // handler with a fresh proxy.
    m_proxy = nullptr;
    QMutexLocker lock(&m_mutex);
    // The last update values remain stored, but the checks no longer return them.
    m_initialised = false;
}

bool cUpdateControllerReader::readUpdateState()
{
    // Relies on the caller holding m_proxyMutex, as onDBUSSig_serviceStarted does.
    if (!m_proxy || !m_proxy->isValid()) {
        qCritical() << "[VaultKeeper] cUpdateControllerReader updateController interface not yet valid!";
        return false;
    }
    int value = 0;
    QString errorType;
    if (!readProperty(*m_proxy, "updateState", value, errorType)) {
        qCWarning(svc).noquote() << "[VaultKeeper] cUpdateControllerReader Could not get updateState: " + errorType;
        return false;
    }
    // Locked after the bus read, so the signal slots do not wait for the reply.
    QMutexLocker lock(&m_mutex);
    m_updateState = value;
    return true;
}

bool cUpdateControllerReader::readIsUpdateOngoing()
{
    if (!m_proxy || !m_proxy->isValid()) {
        qCritical() << "[VaultKeeper] cUpdateControllerReader updateController interface not yet valid!";
        return false;
    }
    bool value = false;
    QString errorType;
    if (!readProperty(*m_proxy, "isUpdateOngoing", value, errorType)) {
        qCWarning(svc).noquote() << "[VaultKeeper] cUpdateControllerReader Could not get isUpdateOngoing: "
                                        + errorType;
        return false;
    }
    // A failed read has returned before this point and leaves the previous flag in place.
    QMutexLocker lock(&m_mutex);
    m_isUpdateOngoing = value;
    return true;
}
