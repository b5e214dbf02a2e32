/*
 * Keeps the hub's picture of the external consumption meter in step with the energy manager on the
 * bus. Init sets up the service watch; once the service is there, the start handler builds a
 * proxy, connects its three change signals and then reads the same three values once. Details and
 * measurement texts, read or signalled, pass through DetailsOf or MeasurementOf before they reach
 * the hub. When the service stops, the hub gets reset values and the proxy is dropped, so the next
 * start begins afresh.
 */
#include "readers/CDBCemSync.h"

#include "readers/ReaderBus.h"

#include "clients/cem/CCemBusLinkInterface.h"
#include "clients/frame/InterfaceCheck.h"

#include <QDBusServiceWatcher>
#include <QDebug>

namespace {

const QString kCemService = QStringLiteral("de.Velmora.CEM");
const QString kCemPath = QStringLiteral("/");

using CEM::SharedData::ExternalConsumptionMeter::CConnectionDetails;
using CEM::SharedData::ExternalConsumptionMeter::CMeasurement;

// The record's own defaults mark unset Modbus fields with -1; this reader's records start at 0.
CConnectionDetails EmptyDetails()
{
    CConnectionDetails details;
    details.port = 0;
    details.address = 0;
    return details;
}

QString CemFlagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

CDBCemSync::CDBCemSync(IDatabase& database)
    : m_database(database)
    , m_connection(readers::ReaderConnection())
{
}

// Deleting a null pointer does nothing, so a reader whose Init never ran can be destroyed as well.
CDBCemSync::~CDBCemSync()
{
    delete m_proxy;
    delete m_watcher;
}

// Starts from a fresh record for each text, so a field the text lacks falls back to empty or 0
// instead of keeping the previous text's value.
CConnectionDetails CDBCemSync::DetailsOf(const QString& text)
{
    CConnectionDetails details = EmptyDetails();
    details.DeserializeFromString(text); // the record reader logs why it took less
    return details;
}

CMeasurement CDBCemSync::MeasurementOf(const QString& text)
{
    CMeasurement measurement;
    measurement.DeserializeFromString(text);
    return measurement;
}

void CDBCemSync::Init()
{
    if (m_proxy)
        return;
    // The watcher tells only of later changes; for a service already on the bus the start handler
    // has to be called by hand.
    if (readers::WatchAndLook(this, m_watcher, m_connection, kCemService, &CDBCemSync::onCemServiceStarted,
                              &CDBCemSync::onCemServiceStopped)) {
        qInfo("[CDBCemSync] Dbus is available - start reading immediately");
        onCemServiceStarted();
    }
}

void CDBCemSync::onCemServiceStarted()
{
    qInfo("[CDBCemSync] Starting late");
    readers::DropProxy(m_proxy); // seen at start and by the watcher: signals stay connected once
    m_proxy = new CCemBusLinkInterface(kCemService, kCemPath, m_connection);
    const auto queued = Qt::QueuedConnection;
    // Connected before the first read, so a change during the read is not lost. Being queued, its
    // handler runs only once control is back in the event loop, and so the newer value overwrites
    // the initial one.
    connect(m_proxy, &CCemBusLinkInterface::isExternalConsumptionEnergyMeterConnectedChanged, this,
            &CDBCemSync::onCEMSig_isEnergyMeterConnectedChanged, queued);
    connect(m_proxy, &CCemBusLinkInterface::externalConsumptionEnergyMeterConnectionDetailsChanged, this,
            &CDBCemSync::onCEMSig_energyMeterConnectionDetailsChanged, queued);
    connect(m_proxy, &CCemBusLinkInterface::externalConsumptionEnergyMeterMeasurementsChanged, this,
            &CDBCemSync::onCEMSig_energyMeterMeasurementChanged, queued);

    // Without a valid interface nothing is written to the hub here; the connections above stay in
    // place.
    if (utils::isDBusInterfaceInitialized(m_proxy)) {
        const bool connected = m_proxy->isExternalConsumptionEnergyMeterConnected();
        const QString details = m_proxy->externalConsumptionEnergyMeterConnectionDetails();
        const QString measurement = m_proxy->externalConsumptionEnergyMeterMeasurements();
        qInfo().noquote() << QStringLiteral("[CDBCemSync] readed initial isMeterConnected status: ") + CemFlagText(connected);
        qInfo().noquote() << QStringLiteral("[CDBCemSync] readed initial connection details: ") + details;
        qInfo().noquote() << QStringLiteral("[CDBCemSync] readed initial measurement: ") + measurement;
        m_database.SetEnergyMeterConnected(connected);
        m_database.SetEnergyMeterConnectionDetails(DetailsOf(details));
        m_database.SetEnergyMeterMeasurement(MeasurementOf(measurement));
    } else {
        qCritical("[CDBCemSync] CEM interface not yet valid!");
    }
    // Sent on both paths: it says the service was seen, not that values were read.
    emit sigCemServiceAvailable();
}

void CDBCemSync::onCemServiceStopped()
{
    qCritical("[CDBCemSync] CEM Service was stopped during runtime");
    qInfo("[CDBCemSync] going to reset energy meter information to default/empty values due to HEMS shutdown");
    m_database.SetEnergyMeterConnected(false);
    CConnectionDetails details = EmptyDetails();
    // The reset record is not wholly empty: comiface and phaserotation get fixed texts, while port
    // and address stay 0.
    details.comiface = QString::fromLatin1(CConnectionDetails::PROPRIETARY_URL_KEY);
    details.phaserotation = QStringLiteral("RST");
    m_database.SetEnergyMeterConnectionDetails(details);
    m_database.SetEnergyMeterMeasurement(CMeasurement());
    readers::DropProxy(m_proxy);
}

void CDBCemSync::onCEMSig_isEnergyMeterConnectedChanged(bool isMeterConnected)
{
    qInfo().noquote() << QStringLiteral("[CDBCemSync] got new energy meter connection status: isMeterConnected changed to ")
                             + CemFlagText(isMeterConnected);
    m_database.SetEnergyMeterConnected(isMeterConnected);
}

void CDBCemSync::onCEMSig_energyMeterConnectionDetailsChanged(const QString& detailsAsStr)
{
    qInfo().noquote() << QStringLiteral("[CDBCemSync] got new connection details: ") + detailsAsStr;
    m_database.SetEnergyMeterConnectionDetails(DetailsOf(detailsAsStr));
}

// Writes no log line, unlike the other two change handlers.
void CDBCemSync::onCEMSig_energyMeterMeasurementChanged(const QString& measurementAsStr)
{
    m_database.SetEnergyMeterMeasurement(MeasurementOf(measurementAsStr));
}
