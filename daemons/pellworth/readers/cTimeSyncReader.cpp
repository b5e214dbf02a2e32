#include "readers/cTimeSyncReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CTimeSyncDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

cTimeSyncReader::cTimeSyncReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cTimeSyncReader::~cTimeSyncReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cTimeSyncReader::Init()
{
    qInfo() << "[cTimeSyncReader] Strating Time Reader Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService, &cTimeSyncReader::onDBUSSig_serviceStarted,
                              &cTimeSyncReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cTimeSyncReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cTimeSyncReader] dbus is not registered!!!";
    return false;
}

void cTimeSyncReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cTimeSyncReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CTimeSyncDBusInterface(readers::kSystemControllerService, QStringLiteral("/TimeSync"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cTimeSyncReader] Got service started from sysctl but TimeSync interface is not valid";
    connect(m_proxy, &CTimeSyncDBusInterface::sigDateFormatChanged, this, &cTimeSyncReader::onDateFormatChanged);
    // Twice on one signal: the time source first, then the date-time, each reading anew.
    connect(m_proxy, &CTimeSyncDBusInterface::sigTimeInformationChanged, this, &cTimeSyncReader::onNewTimeSource);
    connect(m_proxy, &CTimeSyncDBusInterface::sigTimeInformationChanged, this, &cTimeSyncReader::readDateTime);
    m_serviceUp = true;
    readDateFormat();
    readTimeSource();
    readDateTime();
}

void cTimeSyncReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cTimeSyncReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cTimeSyncReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cTimeSyncReader::readDateFormat()
{
    if (!usable()) {
        qWarning() << "[cTimeSyncReader] read DateFormat read problem";
        return;
    }
    m_database->SetDateFormat(m_proxy->DateFormat());
}

void cTimeSyncReader::readTimeSource()
{
    if (!usable()) {
        qWarning() << "[cTimeSyncReader] timesource reading is failed";
        return;
    }
    m_database->SetSystemDateTimeTimeSourcesSelected(m_proxy->timeInformation());
}

void cTimeSyncReader::readDateTime()
{
    if (!usable()) {
        qWarning() << "[cTimeSyncReader] dateTime reading failed";
        return;
    }
    m_database->SetSystemDateTimeInfo(m_proxy->timeInformation());
}

void cTimeSyncReader::onDateFormatChanged(const QString& DateFormat)
{
    qInfo() << "[cTimeSyncReader] Date Format Changed " << DateFormat;
    m_database->SetDateFormat(DateFormat);
}

void cTimeSyncReader::onNewTimeSource()
{
    qInfo() << "[cTimeSyncReader] Time information has changed";
    readTimeSource();
}
