#include "CNFCReader.h"

#include "ReaderTexts.h"

#include "clients/nfc/CNfcBuslinkInterface.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kNfcService = QStringLiteral("de.velmorakro.nfc");
} // namespace

CNFCReader::CNFCReader(QObject* parent)
    : QObject(parent)
{
    connect(this, &CNFCReader::sigInitialNFCStart, this, &CNFCReader::onNFCServiceStarted, kQueuedUnique);
}

CNFCReader::~CNFCReader()
{
    delete m_nfc;
    delete m_watcher;
}

void CNFCReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[CNFCReader] Starting NFC processing - this may block";
    m_connection = connection;
    if (!m_connection)
        return;
    if (m_watcher) {
        qWarning() << "[CNFCReader] NFC DBus service watcher already initialized!";
    } else {
        m_watcher = new QDBusServiceWatcher();
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &CNFCReader::onNFCServiceStarted, kQueuedUnique);
        connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CNFCReader::onNFCServiceStopped, kQueuedUnique);
    }
    m_watcher->setConnection(*m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    m_watcher->addWatchedService(kNfcService);
    if (quorra::nameHasOwner(*m_connection, kNfcService).value_or(false)) {
        qInfo() << "[CNFCReader] NFC Dbus service available - start reading immediately";
        Q_EMIT sigInitialNFCStart();
    } else {
        qWarning().noquote() << "[CNFCReader] NFC DBus service not registered! InterfaceName:" << kNfcService;
    }
}

void CNFCReader::onNFCServiceStarted()
{
    qInfo() << "[CNFCReader] NFC service was started";
    if (!m_connection) {
        qCritical() << "[CNFCReader] DBus connection not initialized!";
        return;
    }
    if (m_nfc) {
        qWarning() << "[CNFCReader] NFC DBus client interface already initialized!";
        if (!m_nfc->isValid()) {
            qWarning() << "[CNFCReader] NFC DBus client interface is not valid - trying to reinitialize...";
            m_nfc->deleteLater();
            m_nfc = new CNfcBuslinkInterface(kNfcService, QStringLiteral("/"), *m_connection);
            if (!m_nfc->isValid())
                qCritical() << "[CNFCReader] NFC DBus client interface reinitialized but it is still not valid!";
        }
    } else {
        m_nfc = new CNfcBuslinkInterface(kNfcService, QStringLiteral("/"), *m_connection);
        if (!m_nfc->isValid())
            qCritical() << "[CNFCReader] Got service started from NFC module but NFC DBus client interface is not valid!";
    }
    connect(m_nfc, &CNfcBuslinkInterface::nfcTagInfoChanged, this, &CNFCReader::onNFCTagInfoChanged, Qt::UniqueConnection);
}

void CNFCReader::onNFCTagInfoChanged(const QString& NFCTagInfo)
{
    const QString id = readertexts::presentTagId(NFCTagInfo);
    if (!id.isEmpty())
        Q_EMIT sigNFCTagInfoChanged(id);
}

void CNFCReader::onNFCServiceStopped()
{
    qCritical() << "[CNFCReader] NFC Service was stopped during runtime";
    if (m_nfc) {
        m_nfc->deleteLater();
        m_nfc = nullptr;
    }
}
