#include "readers/cWebServerReader.h"

#include "store/IDatabase.h"

#include "clients/frame/ReaderBus.h"
#include "clients/saltmarsh/CSaltmarshDBusInf.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kSaltmarshService = QStringLiteral("de.tolvik.Saltmarsh");

} // namespace

cWebServerReader::cWebServerReader(IDatabase* database, QObject* parent)
    : QObject(parent), m_database(database), m_connection(readers::ReaderConnection())
{
}

cWebServerReader::~cWebServerReader()
{
    readers::DropProxy(m_proxy);
    readers::DropProxy(m_watcher);
}

bool cWebServerReader::Init()
{
    qInfo() << "[cWebServerReader] Starting webServer Processing";
    if (readers::WatchAndLook(this, m_watcher, m_connection, kSaltmarshService,
                              &cWebServerReader::onDBUSSig_serviceStarted, &cWebServerReader::onDBUSSig_serviceStopped)) {
        qInfo() << "[cWebServerReader] Dbus is available - start reading immediately";
        onDBUSSig_serviceStarted();
        return true;
    }
    qWarning() << "[cWebServerReader] dbus is not registered!!!";
    return false;
}

void cWebServerReader::onDBUSSig_serviceStarted()
{
    if (!m_connection.isConnected()) {
        qCritical() << "[cWebServerReader] DBus not initialized";
        return;
    }
    // A proxy of an earlier start goes with its connections: each signal is followed once.
    readers::DropProxy(m_proxy);
    m_proxy = new CSaltmarshDBusInf(kSaltmarshService, QStringLiteral("/"), m_connection);
    if (!m_proxy->isValid())
        qCritical() << "[cWebServerReader] Got service started from webserver but interface is not valid";
    connect(m_proxy, &CSaltmarshDBusInf::chargingHistoryChanged, this, &cWebServerReader::onSwaggerHistoryChanged);
    connect(m_proxy, &CSaltmarshDBusInf::chargingSessionChanged, this, &cWebServerReader::onChargingSessionChanged);
    connect(m_proxy, &CSaltmarshDBusInf::chargingPowerCurveChanged, this, &cWebServerReader::onSwaggerPowerCurveChanged);
    connect(m_proxy, &CSaltmarshDBusInf::cumulativeChargingChanged, this, &cWebServerReader::onCumulativeChargingChanged);
    m_serviceUp = true;
    // The running session is not read: the store gets it with the next session signal.
    readSwaggerPowerCurve();
    readlastChargingHistory();
    readChargingStats();
    readChargingSessionsLogFilePath();
}

void cWebServerReader::onDBUSSig_serviceStopped()
{
    qWarning() << "[cWebServerReader] Service was stopped during runtime";
    readers::DropProxy(m_proxy);
    m_serviceUp = false;
}

bool cWebServerReader::usable() const
{
    return m_proxy && m_proxy->isValid();
}

void cWebServerReader::readSwaggerPowerCurve()
{
    if (!usable()) {
        qWarning() << "[cWebServerReader] readSwaggerPowerCurve read problem";
        return;
    }
    m_database->SetChargingCurve(m_proxy->chargingPowerCurve());
}

void cWebServerReader::readlastChargingHistory()
{
    if (!usable()) {
        qInfo() << "[cWebServerReader] readlastChargingHistory read problem";
        return;
    }
    m_database->SetChargingHistoryString(m_proxy->chargingHistory());
}

void cWebServerReader::readChargingStats()
{
    if (!usable()) {
        qWarning() << "[cWebServerReader] readChargingStats read problem";
        return;
    }
    m_database->SetChargingLifetimeStats(m_proxy->cumulativeChargingDetails());
    qInfo() << "[cWebServerReader] ReadCumulative charging Data: " << m_proxy->cumulativeChargingDetails();
}

void cWebServerReader::readChargingSessionsLogFilePath()
{
    if (!usable()) {
        qWarning() << "[cWebServerReader] Invalid SMX-Interface in readChargingSessionsLogFilePath";
        return;
    }
    m_database->SetChargingHistoryFilePath(m_proxy->chargingSessionsHistoryFile());
}

void cWebServerReader::onSwaggerPowerCurveChanged(const QString& curve)
{
    qInfo() << "[cWebServerReader] Swagger power curve changed " << curve;
    m_database->SetChargingCurve(curve);
    m_database->SetChargingCurvePoint(curve);
}

void cWebServerReader::onChargingSessionChanged(const QString& session)
{
    qInfo() << "[cWebServerReader] charging session changed " << session;
    m_database->SetLastStartedSession(session);
}

void cWebServerReader::onSwaggerHistoryChanged(const QString& history)
{
    qInfo() << "[cWebServerReader] Swagger history changed " << history;
    m_database->SetChargingHistoryString(history);
}

void cWebServerReader::onCumulativeChargingChanged(const QString& statistics)
{
    qInfo() << "[cWebServerReader] On new Cumulative charging Data: " << statistics;
    m_database->SetChargingLifetimeStats(statistics);
}
