#include "core/cEventStreamProcessor.h"

#include "store/cDatabase.h"

#include <vantor/dispatch/OAIServerCodeGenApiRequest.h>

#include <QDebug>
#include <QHostAddress>
#include <QHttpEngine/QHttpSocket>
#include <QJsonDocument>
#include <QTcpSocket>

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <utility>

namespace pellworth::events {

namespace {

using Id = IDatabase::eDatabasePropertyId;

// The records the stream announces, by id; ids 13, 16, 22, 26, 27 and 30 have none.
constexpr std::pair<Id, const char*> kNames[] = {
    {IDatabase::UPID_TemperatureUnitUpdate, "temperatureUnitUpdate"},
    {IDatabase::UPID_ChargingStateUpdate, "chargingStateUpdate"},
    {IDatabase::UPID_ChargingLimitsUpdate, "chargingLimitsUpdate"},
    {IDatabase::UPID_ChargingRestrictionsUpdate, "chargingRestrictionsUpdate"},
    {IDatabase::UPID_LanguageUpdate, "selectedLanguageUpdate"},
    {IDatabase::UPID_ChargingCurveUpdate, "chargingCurvePointAppend"},
    {IDatabase::UPID_LastStartedSessionUpdate, "lastStartedSessionUpdate"},
    {IDatabase::UPID_UpdateState, "updateProgressUpdate"},
    {IDatabase::UPID_EthernetUpdate, "ethernetUpdate"},
    {IDatabase::UPID_EthConnectionState, "ethernetConnectedUpdate"},
    {IDatabase::UPID_FreeChargingUpdate, "chargingFreeChargingUpdate"},
    {IDatabase::UPID_ErrorStatus, "errorsUpdate"},
    {IDatabase::UPID_AutomaticUpdateUpdate, "automaticUpdateUpdate"},
    {IDatabase::UPID_HotspotEnabledUpdate, "hotspotEnabledUpdate"},
    {IDatabase::UPID_WlanEnabledUpdate, "wlanEnabledUpdate"},
    {IDatabase::UPID_OcppEnabledUpdate, "ocppEnabledUpdate"},
    {IDatabase::UPID_PlcEnabledUpdate, "plcEnabledUpdate"},
    {IDatabase::UPID_SystemUpdateAutoDownloadUpdate, "automaticUpdateDownloadUpdate"},
    {IDatabase::UPID_EnergySavingUpdate, "energySavingUpdate"},
    {IDatabase::UPID_EnergySavingAvailableUpdate, "EnergySavingAvailableUpdate"},
    {IDatabase::UPID_WlanAccessPointStateUpdate, "wlanAccessPointUpdate"},
    {IDatabase::UPID_RfidCardsUpdate, "rfidCardsUpdate"},
    {IDatabase::UPID_RfidReadingUpdate, "rfidCardsReadingUpdate"},
    {IDatabase::UPID_HotspotUpdate, "hotspotUpdate"},
    {IDatabase::UPID_WlanAccessPointUpdate, "wlanAccessPointUpdate"},
    {IDatabase::UPID_WlanAvailableAccessPointsUpdate, "wlanAvailableAccessPointsUpdate"},
    {IDatabase::UPID_WlanAccessPointConnectionFailed, "wlanAccessPointConnectionFailed"},
    {IDatabase::UPID_EEBusAvailableDevicesUpdate, "eebusAvailableDevicesUpdate"},
    {IDatabase::UPID_EEBusConfigurationUpdate, "eebusConfigurationUpdate"},
    {IDatabase::UPID_OcppUpdate, "ocppUpdate"},
    {IDatabase::UPID_WifiDisconnectedStatus, "accessPointDisconnected"},
    {IDatabase::UPID_RemoteChargingUpdate, "ocppRemoteStartChargingEnabledUpdate"},
    {IDatabase::UPID_VehicleConnectionTimeoutUpdate, "ocppVehicleConnectionTimeoutUpdate"},
    {IDatabase::UPID_VehicleListUpdate, "vehicleListUpdate"},
    {IDatabase::UPID_OcppConnectedUpdate, "ocppConnectedUpdate"},
    {IDatabase::UPID_GroundMonitoringUpdate, "groundMonitoringUpdate"},
    {IDatabase::UPID_UpdateInfoUpdate, "updateInfoUpdate"},
    {IDatabase::UPID_LteEnabledUpdate, "lteEnabledUpdate"},
    {IDatabase::UPID_LedAutomaticLuminosityEnabled, "ledAutomaticLuminosityEnabledUpdate"},
    {IDatabase::UPID_LteInfoUpdate, "lteConnectUpdate"},
    {IDatabase::UPID_SocketOutletUpdate, "socketOutletUpdate"},
    {IDatabase::UPID_EnergyMeterUpdate, "energyMeterUpdate"},
    {IDatabase::UPID_LteStatusUpdate, "lteStatusUpdate"},
    {IDatabase::UPID_LedSystemLuminosity, "ledLuminosityUpdate"},
    {IDatabase::UPID_SocTimeUnits, "targetSoCTimeUnitUpdate"},
    {IDatabase::UPID_DeviceTemperaturesUpdate, "deviceTemperaturesUpdate"},
    {IDatabase::UPID_DeviceStateUpdate, "deviceStateUpdate"},
    {IDatabase::UPID_DateFormat, "dateFormatUpdate"},
    {IDatabase::UPID_TimeSourceUpdate, "timeSourceSelected"},
    {IDatabase::UPID_HeartBeat, "heartBeat"},
    {IDatabase::UPID_LteNetworkConnectionsAvailableUpdate, "lteNetworkProviderUpdate"},
    {IDatabase::UPID_DateTimeInfo, "dateTimeUpdate"},
    {IDatabase::UPID_RelaisSwitchStateUpdate, "relaisSwitchStateUpdate"},
    {IDatabase::UPID_LteAutoNetworkConnectionsUpdate, "lteAutoNetworkConnectionEnabledUpdate"},
    {IDatabase::UPID_RelaisSwitchEnabledUpdate, "relaisSwitchEnabledUpdate"},
    {IDatabase::UPID_LteSelectedNetworkConnectionUpdate, "lteSelectedNetworkProviderUpdate"},
    {IDatabase::UPID_LteNetworkTypeUpdate, "lteNetworkTypeUpdate"},
    {IDatabase::UPID_LteApnSettingsUpdate, "lteApnSettingsUpdate"},
    {IDatabase::UPID_LteAccessDataUpdate, "lteAccessDataUpdate"},
    {IDatabase::UPID_PvOptimizationModeUpdate, "pvOptimizationModeUpdate"},
    {IDatabase::UPID_V2gEnabledUpdate, "v2gEnabledUpdate"},
    {IDatabase::UPID_V2gConfigurationUpdated, "v2gConfigurationUpdated"},
    {IDatabase::UPID_V2gCountryCodeListUpdated, "v2gCountryListUpdated"},
    {IDatabase::UPID_GridRegulationSettingsUpdated, "v2gGridRegulationsSettingsUpdated"},
    {IDatabase::UPID_GridRegulationAvailableUpdated, "v2gGridRegulationsAvailableUpdated"},
    {IDatabase::UPID_EEBusPairedDevices, "eebusPairedUpdate"},
    {IDatabase::UPID_CemEnabledUpdate, "energyManagementEnabledUpdate"},
    {IDatabase::UPID_UpdateFieldBridgeEnabled, "modbusEnabledUpdated"},
    {IDatabase::UPID_ChargingUserLimitCurrentUpdate, "chargingUserLimitCurrentUpdate"},
    {IDatabase::UPID_ChargingUserLimitPowerUpdate, "chargingUserLimitPowerUpdate"},
    {IDatabase::UPID_ElectronicTypeplateUpdate, "electronicTypeplateUpdate"},
    {IDatabase::UPID_pluggedVehicleUpdate, "pluggedVehicleUpdate"},
    {IDatabase::UPID_vehicleUpdate, "vehicleUpdate"},
};

// The ids whose record is preceded by "[emit eDatabasePropertyId::<id> ] " and the name.
constexpr std::pair<Id, const char*> kEmitLines[] = {
    {IDatabase::UPID_EthConnectionState, "UPID_EthConnectionState"},
    {IDatabase::UPID_ErrorStatus, "UPID_ErrorStatus"},
    {IDatabase::UPID_WifiDisconnectedStatus, "UPID_WifiDisconnectedStatus"},
    {IDatabase::UPID_LteEnabledUpdate, "UPID_LteEnabledUpdate"},
    {IDatabase::UPID_LedAutomaticLuminosityEnabled, "UPID_LedAutomaticLuminosityEnabled"},
    {IDatabase::UPID_LteInfoUpdate, "UPID_LteInfoUpdate"},
    {IDatabase::UPID_SocketOutletUpdate, "UPID_SocketOutletUpdate"},
    {IDatabase::UPID_EnergyMeterUpdate, "UPID_EnergyMeterUpdate"},
    {IDatabase::UPID_LteStatusUpdate, "UPID_LteStatusUpdate"},
    {IDatabase::UPID_LedSystemLuminosity, "UPID_LedSystemLuminosity"},
    {IDatabase::UPID_SocTimeUnits, "UPID_SocTimeUnits"},
    {IDatabase::UPID_DateFormat, "UPID_DateFormat"},
    {IDatabase::UPID_DateTimeInfo, "UPID_DateTimeInfo"},
    {IDatabase::UPID_LteApnSettingsUpdate, "UPID_LteApnSettingsUpdate"},
    {IDatabase::UPID_LteAccessDataUpdate, "UPID_LteAccessDataUpdate"},
    {IDatabase::UPID_V2gEnabledUpdate, "UPID_V2gEnabledUpdate"},
    {IDatabase::UPID_V2gConfigurationUpdated, "UPID_V2gConfigurationUpdated"},
    {IDatabase::UPID_V2gCountryCodeListUpdated, "UPID_V2gCountryCodeListUpdated"},
    {IDatabase::UPID_GridRegulationSettingsUpdated, "UPID_GridRegulationSettingsUpdated"},
    {IDatabase::UPID_GridRegulationAvailableUpdated, "UPID_GridRegulationAvailableUpdated"},
    {IDatabase::UPID_EEBusPairedDevices, "UPID_EEBusPairedDevices"},
    {IDatabase::UPID_UpdateFieldBridgeEnabled, "UPID_UpdateFieldBridgeEnabled"},
    {IDatabase::UPID_pluggedVehicleUpdate, "UPID_pluggedVehicleUpdate"},
    {IDatabase::UPID_vehicleUpdate, "UPID_vehicleUpdate"},
};

template <std::size_t N>
const char* lookUp(const std::pair<Id, const char*> (&table)[N], Id id)
{
    for (const auto& [key, text] : table) {
        if (key == id)
            return text;
    }
    return nullptr;
}

QString compact(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

const char* eventName(IDatabase::eDatabasePropertyId id) { return lookUp(kNames, id); }

QByteArray record(const QString& name, const QString& data)
{
    return (QLatin1String("\nevent: ") + name + QLatin1Char('\n') + QLatin1String("data: ") + data
            + QLatin1String("\r\n\r\n"))
        .toUtf8();
}

QByteArray keepAlive() { return QByteArrayLiteral("retry: 30000\r\n"); }

QByteArray recordOf(IDatabase::eDatabasePropertyId id, cDatabase& store)
{
    const char* name = eventName(id);
    if (!name)
        return {};
    const QString event = QString::fromLatin1(name);
    QString data;
    switch (id) {
    case IDatabase::UPID_ChargingCurveUpdate:
        data = compact(store.GetChargingCurvePointJson());
        break;
    case IDatabase::UPID_UpdateState:
        data = compact(store.GetSwUpdateStatusJson());
        // The JSON as it goes out, not quoted and escaped.
        qInfo().noquote() << "UPID_UpdateState Progress" << event << data;
        break;
    case IDatabase::UPID_RfidReadingUpdate:
        data = compact(store.GetRfidReadingUpdateStatusJson());
        qInfo() << "void cEventStreamProcessor::databaseUpdate(IDatabase::eDatabasePropertyId)"
                << "Update the RFID data";
        break;
    case IDatabase::UPID_WlanAccessPointConnectionFailed:
        qInfo() << "Emiting : wlanAccessPointConnectionFailed event";
        break;
    case IDatabase::UPID_PvOptimizationModeUpdate:
        qInfo() << "databaseUpdate" << "event UPID_PvOptimizationModeUpdate";
        break;
    default:
        if (const char* idName = lookUp(kEmitLines, id))
            qInfo().noquote() << QStringLiteral("[emit eDatabasePropertyId::%1 ] ").arg(QLatin1String(idName))
                              << event;
        break;
    }
    return record(event, data);
}

QTcpSocket* connectionOf(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    QHttpSocket* socket = request ? request->getRawSocket() : nullptr;
    return socket ? socket->findChild<QTcpSocket*>() : nullptr;
}

QString clientOf(const QHostAddress& peer, const QByteArray& realIp)
{
    const auto plain = [](const QHostAddress& address) {
        bool mapped = false;
        const quint32 v4 = address.toIPv4Address(&mapped);
        return mapped ? QHostAddress(v4) : address;
    };
    const QHostAddress direct = plain(peer);
    if (direct.isLoopback()) {
        const QHostAddress named(QString::fromLatin1(realIp.trimmed()));
        if (!named.isNull())
            return plain(named).toString();
    }
    return direct.toString();
}

QString clientOf(OpenAPI::OAIServerCodeGenApiRequest* request)
{
    QTcpSocket* connection = connectionOf(request);
    if (!connection)
        return {};
    return clientOf(connection->peerAddress(), request->getRawSocket()->headers().value("X-Real-IP"));
}


} // namespace pellworth::events

cEventStreamProcessor::cEventStreamProcessor(OpenAPI::OAIServerCodeGenApiRequest* request, int keepAliveIntervalMs,
                                             qint64 outputBound, int stallMs, QString client)
    : m_request(request)
    , m_connection(pellworth::events::connectionOf(request))
    , m_outputBound(outputBound)
    , m_stallMs(stallMs)
    , m_client(std::move(client))
{
    connect(&m_keepAlive, &QTimer::timeout, this, &cEventStreamProcessor::onLifeBeatTimeOut);
    m_keepAlive.setInterval(keepAliveIntervalMs);
    m_keepAlive.start();
    if (m_connection)
        connect(m_connection, &QIODevice::bytesWritten, this, [this](qint64 bytes) { m_written += bytes; });
    connect(&m_progress, &QTimer::timeout, this, &cEventStreamProcessor::checkProgress);
    m_progress.start(std::max(50, stallMs / 4));
}

cEventStreamProcessor::~cEventStreamProcessor()
{
    qInfo() << "virtual cEventStreamProcessor::~cEventStreamProcessor()";
}

void cEventStreamProcessor::cut()
{
    m_request = nullptr;
    m_keepAlive.stop();
    m_progress.stop();
    // abort() drops the unsent bytes; its disconnection deletes the socket and this processor.
    if (m_connection)
        m_connection->abort();
    deleteLater();
    emit closed();
}

bool cEventStreamProcessor::roomToWrite()
{
    if (!m_request || !m_connection)
        return false;
    if (m_connection->bytesToWrite() <= m_outputBound)
        return true;
    qWarning().nospace() << "[cEventStreamProcessor] client stopped reading: " << m_connection->bytesToWrite()
                         << " bytes unsent, connection closed";
    cut();
    return false;
}

qint64 cEventStreamProcessor::stalledMs()
{
    if (!m_request || !m_connection)
        return -1;
    // The kernel's queue holds what the client has not acknowledged: sent and in flight, or
    // held back by a window the client keeps closed.
    int queued = 0;
    if (::ioctl(int(m_connection->socketDescriptor()), SIOCOUTQ, &queued) != 0)
        queued = 0;
    const qint64 waiting = m_connection->bytesToWrite() + queued;
    const qint64 taken = m_written - queued;
    if (waiting == 0) {
        m_taken = taken;
        m_stalled.invalidate();
        return -1;
    }
    if (taken > m_taken || !m_stalled.isValid()) {
        m_taken = taken;
        m_stalled.start();
    }
    return m_stalled.elapsed();
}

void cEventStreamProcessor::checkProgress()
{
    const qint64 stalled = stalledMs();
    if (stalled < m_stallMs)
        return;
    qWarning().nospace() << "[cEventStreamProcessor] client took nothing for " << stalled
                         << " ms, connection closed";
    cut();
}

void cEventStreamProcessor::write(const QByteArray& record)
{
    if (!roomToWrite())
        return;
    QHttpSocket* socket = m_request->getRawSocket();
    if (socket && socket->isOpen())
        socket->write(record);
}

void cEventStreamProcessor::onLifeBeatTimeOut() { write(pellworth::events::keepAlive()); }
