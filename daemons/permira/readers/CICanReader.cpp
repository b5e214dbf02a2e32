#include "CICanReader.h"

#include "ReaderTexts.h"

#include "clients/coprocessor/iCanDbusInterface.h"
#include "clients/coprocessor/m4EEPROMControllerDbusInterface.h"

#include "QueuedUnique.h"
#include "clients/frame/BusCall.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDebug>

namespace {
const QString kRPMessageService = QStringLiteral("de.Velmora.RPMessage");
const QString kICanPath = QStringLiteral("/iCanController");
const QString kEepromPath = QStringLiteral("/EEPController");
constexpr int kCalibrationLawMajor = 3;
} // namespace

CICanReader::CICanReader(QObject* parent)
    : QObject(parent)
{
    connect(this, &CICanReader::sig_initialiCANStart, this, &CICanReader::onICanServiceStarted, kQueuedUnique);
}

CICanReader::~CICanReader()
{
    // The thread has ended: nothing would run a deferred deletion any more.
    delete m_ican;
    delete m_eeprom;
    delete m_watcher;
    delete m_connection;
}

void CICanReader::startProcessing(QDBusConnection* connection)
{
    qInfo() << "[CICanReader] Starting ICAN Processing - this may block";
    if (!connection)
        return;
    delete m_connection;
    m_connection = new QDBusConnection(*connection);
    delete m_watcher;
    m_watcher = new QDBusServiceWatcher();
    m_watcher->setConnection(*m_connection);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, &CICanReader::onICanServiceStarted, kQueuedUnique);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &CICanReader::onICanServiceStopped, kQueuedUnique);
    m_watcher->addWatchedService(kRPMessageService);
    if (quorra::nameHasOwner(*m_connection, kRPMessageService).value_or(false)) {
        qInfo() << "[CICanReader] Dbus is available - start reading immediately";
        Q_EMIT sig_initialiCANStart();
    }
}

void CICanReader::onICanServiceStarted()
{
    qWarning() << "[CICanReader] ICAN Service was started";
    if (!m_connection) {
        qCritical() << "[CICanReader] DBus not initialized";
        return;
    }
    if (m_ican) {
        qWarning() << "[CICanReader] DBus client interface already initialized!";
        if (!m_ican->isValid()) {
            qWarning() << "[CICanReader] DBus client interface is not valid - trying to reinitialize...";
            m_ican->deleteLater();
            m_ican = new iCanDbusInterface(kRPMessageService, kICanPath, *m_connection);
            if (!m_ican->isValid()) {
                qInfo() << "void CICanReader::onICanServiceStarted()" << "ALERT" << "Service is up, but iCan not valid!!";
                qCritical() << "[CICanReader] Got service started from iCAN but interface is not valid";
            }
        }
    } else {
        m_ican = new iCanDbusInterface(kRPMessageService, kICanPath, *m_connection);
        if (!m_ican->isValid())
            qCritical() << "[CICanReader] Got service started from iCAN but interface is not valid";
    }
    if (m_eeprom) {
        qWarning() << "[CICanReader] DBus client interface already initialized!";
        if (!m_eeprom->isValid()) {
            qWarning() << "[CICanReader] DBus client interface is not valid - trying to reinitialize...";
            m_eeprom->deleteLater();
            m_eeprom = new m4EEPROMControllerDbusInterface(kRPMessageService, kEepromPath, *m_connection);
            if (!m_eeprom->isValid())
                qCritical() << "[CICanReader] Got service started from M4 EEPROM but interface is not valid";
        }
    } else {
        m_eeprom = new m4EEPROMControllerDbusInterface(kRPMessageService, kEepromPath, *m_connection);
        if (!m_eeprom->isValid()) {
            qInfo() << "void CICanReader::onICanServiceStarted()" << "ALERT" << "Service is up, but EEPROM not valid!!";
            qCritical() << "[CICanReader] Got service started from M4 EEPROM but interface is not valid";
        }
    }
    connect(m_ican, &iCanDbusInterface::sigIcanChargeLock, this, &CICanReader::onICanSig_ChargeLockChanged,
            Qt::UniqueConnection);
    readInitialData();
}

void CICanReader::readInitialData()
{
    qInfo() << "[CICanReader] Reading initial ICan data...";
    if (!m_ican || !m_eeprom || !m_ican->isValid() || !m_eeprom->isValid()) {
        qCritical() << "[CICanReader] ICan interface not yet valid!";
        return;
    }
    const bool chargeLock = m_ican->propIcanChargeLock();
    qWarning() << "[CICanReader] Initially External Charging Lock State" << chargeLock;
    Q_EMIT sigIsChargeLockEnabled(chargeLock);
    if (readertexts::hwFvkMajor(m_eeprom->propjIcanKomIdentHW()) == kCalibrationLawMajor)
        Q_EMIT sigEichrechtDeviceDetected();
}

void CICanReader::onICanSig_ChargeLockChanged(bool chargeLockEnabled)
{
    qWarning() << "[CICanReader] New External Charging Lock State" << chargeLockEnabled;
    Q_EMIT sigIsChargeLockEnabled(chargeLockEnabled);
}

void CICanReader::onICanServiceStopped()
{
    qCritical() << "[CICanReader] ICan Service was stopped during runtime";
    if (m_ican)
        m_ican->deleteLater();
    if (m_eeprom)
        m_eeprom->deleteLater();
    m_ican = nullptr;
    m_eeprom = nullptr;
}
