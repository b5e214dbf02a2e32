#include "readers/cLanguageControllerReader.h"

#include "readers/SystemControllerService.h"
#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/syscontrol/CLanguageControllerDBusInterface.h"

#include <QDBusServiceWatcher>
#include <QDebug>

cLanguageControllerReader::cLanguageControllerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cLanguageControllerReader::~cLanguageControllerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cLanguageControllerReader::Init()
{
    qInfo() << "[cLanguageControllerReader] Starting Language Controller Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, readers::kSystemControllerService,
                              &cLanguageControllerReader::onDBUSSig_serviceStarted,
                              &cLanguageControllerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cLanguageControllerReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cLanguageControllerReader] dbus is not registered!!!";
    return false;
}

void cLanguageControllerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cLanguageControllerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CLanguageControllerDBusInterface(readers::kSystemControllerService, QStringLiteral("/LanguageController"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cLanguageControllerReader] Got service started from sysctl but LanguageController interface is "
                       "not valid";
    using Proxy = CLanguageControllerDBusInterface;
    connect(m_proxy, &Proxy::selectedTemperatureUnitChanged, this, &cLanguageControllerReader::onTemperatureUnitChanged);
    connect(m_proxy, &Proxy::currentLanguageChanged, this, &cLanguageControllerReader::onCurrentLanguageChanged);
    connect(m_proxy, &Proxy::currentCountryChanged, this, &cLanguageControllerReader::onCurrentCountryChanged);
    connect(m_proxy, &Proxy::selectedDistanceUnitChanged, this, &cLanguageControllerReader::onCurrentDistanceUnitChanged);
    connect(m_proxy, &Proxy::selectedSocTimeUnitChanged, this, &cLanguageControllerReader::onSocTimeUnitChanged);
    m_serviceUp = true;
    readTemperatureUnit();
    readCurrentLanguage();
    readCurrentCountry();
    // The list has no change signal: a new one arrives with the next service start.
    readCountryList();
    readDistanceUnit();
    readSocTimeUnit();
}

void cLanguageControllerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cLanguageControllerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cLanguageControllerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cLanguageControllerReader::readTemperatureUnit()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readTemperatureUnit read problem";
        return;
    }
    m_database->SetActualDefaultTempUnit(m_proxy->selectedTemperatureUnit());
}

void cLanguageControllerReader::readCurrentLanguage()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readCurrentLanguage read problem";
        return;
    }
    m_database->SetCurrentLanguage(m_proxy->currentLanguage());
}

void cLanguageControllerReader::readCurrentCountry()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readCurrentCountry read problem";
        return;
    }
    m_database->SetSelectedCountry(m_proxy->currentCountry());
}

void cLanguageControllerReader::readCountryList()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readCountryList read problem";
        return;
    }
    m_database->SetCountryList(m_proxy->countryList());
}

void cLanguageControllerReader::readDistanceUnit()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readDistanceUnit read problem";
        return;
    }
    m_database->SetDistanceUnits(m_proxy->selectedDistanceUnit());
}

void cLanguageControllerReader::readSocTimeUnit()
{
    if (!usable()) {
        qWarning() << "[cLanguageControllerReader] readSocTimeUnit read problem";
        return;
    }
    m_database->SetSocTimeUnits(m_proxy->selectedSocTimeUnit());
}

void cLanguageControllerReader::onTemperatureUnitChanged(const QString& unit)
{
    m_database->SetActualDefaultTempUnit(unit);
}

void cLanguageControllerReader::onCurrentLanguageChanged(const QString& languageCode)
{
    m_database->SetCurrentLanguage(languageCode);
}

void cLanguageControllerReader::onCurrentCountryChanged(const QString& currentCountry)
{
    qInfo() << "[cLanguageControllerReader] Current country changed " << currentCountry;
    m_database->SetSelectedCountry(currentCountry);
}

void cLanguageControllerReader::onCurrentDistanceUnitChanged(const QString& DistanceUnit)
{
    m_database->SetDistanceUnits(DistanceUnit);
}

void cLanguageControllerReader::onSocTimeUnitChanged(const QString& SocTimeUnit)
{
    m_database->SetSocTimeUnits(SocTimeUnit);
}
