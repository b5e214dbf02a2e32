#include "CPnCReader.h"

#include "ReaderTexts.h"

#include "clients/secc/SccDbusInterface.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kSccService = QStringLiteral("de.tolvik.SCC");
} // namespace

CPnCReader::CPnCReader(QObject* parent)
    : QObject(parent)
{
    connect(this, &CPnCReader::sigInitialPnCStart, this, &CPnCReader::onPnCServiceStarted, kQueuedUnique);
}

CPnCReader::~CPnCReader()
{
    delete m_scc;
    delete m_watcher;
}

void CPnCReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[CPnCReader] Starting SECC processing - this may block";
    m_connection = connection;
    if (!m_connection)
        return;
    if (m_watcher) {
        qWarning() << "[CPnCReader] DBus service watcher already initialized!";
    } else {
        m_watcher = new QDBusServiceWatcher();
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &CPnCReader::onPnCServiceStarted, kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CPnCReader::onPnCServiceStopped, kQueuedUnique);
    }
    m_watcher->setConnection(*m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    m_watcher->addWatchedService(kSccService);
    if (quorra::nameHasOwner(*m_connection, kSccService).value_or(false)) {
        qInfo() << "[CPnCReader] SCC Dbus service available - start reading immediately";
        Q_EMIT sigInitialPnCStart();
    } else {
        qWarning().noquote() << "[CPnCReader] SCC DBus service not registered! InterfaceName:" << kSccService;
    }
}

void CPnCReader::onPnCServiceStarted()
{
    qInfo() << "[CPnCReader] SCC service was started";
    if (!m_connection) {
        qCritical() << "[CPnCReader] DBus connection not initialized!";
        return;
    }
    if (m_scc) {
        qWarning() << "[CPnCReader] DBus client interface already initialized!";
        if (!m_scc->isValid()) {
            qWarning() << "[CPnCReader] DBus client interface is not valid - trying to reinitialize...";
            m_scc->deleteLater();
            m_scc = new SccDbusInterface(kSccService, QStringLiteral("/"), *m_connection);
            if (!m_scc->isValid())
                qCritical() << "[CPnCReader] DBus client interface reinitialized but it is still not valid!";
        }
    } else {
        m_scc = new SccDbusInterface(kSccService, QStringLiteral("/"), *m_connection);
        if (!m_scc->isValid())
            qCritical() << "[CPnCReader] Got service started from module but DBus client interface is not valid!";
    }
    connect(m_scc, &SccDbusInterface::propertyChanged, this, &CPnCReader::onV2GSig_propertyChanged, Qt::UniqueConnection);
    connect(m_scc, &SccDbusInterface::json_ConnectedCarDetailsChanged, this,
            &CPnCReader::onV2GSig_ConnectedCarDetailsChanged, Qt::UniqueConnection);
    onV2GSig_ConnectedCarDetailsChanged(m_scc->json_ConnectedCarDetails());
    readMacAddress();
}

void CPnCReader::onV2GSig_propertyChanged(const QString& name)
{
    if (name == QLatin1String("propCarMacAddress"))
        readMacAddress();
}

void CPnCReader::readMacAddress()
{
    if (!m_scc) {
        qInfo() << "[CPnCReader] Try to read but interface not valid";
        return;
    }
    const QString mac = m_scc->propCarMacAddress();
    qInfo().noquote() << "[CPnCReader] Recieved new car MAC address:" << mac;
    if (!mac.isEmpty())
        Q_EMIT sigNewCarMacAddress(mac);
}

void CPnCReader::onV2GSig_ConnectedCarDetailsChanged(const QString& carDetails)
{
    if (const auto details = readertexts::pncDetails(carDetails))
        Q_EMIT sigNewPnCDetails(*details);
}

void CPnCReader::onPnCServiceStopped()
{
    qCritical() << "[CPnCReader] Service was stopped during runtime";
    if (m_scc) {
        m_scc->deleteLater();
        m_scc = nullptr;
    }
}
