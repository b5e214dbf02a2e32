#pragma once
// What the reader tests share: a store that records the setters the readers call (and still
// stores through the real one), and a reader running in its own thread as the store runs it.

#include "store/cDatabase.h"

#include "stationtest/Wait.h"

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <memory>

// The real store without readers of its own; every recorded setter is logged as
// "Name(argument)" in call order once the store holds the value.
class cRecordingDatabase : public cDatabase
{
public:
    cRecordingDatabase() : cDatabase(kHeartBeatIntervalMs, tReaderTable{}) {}

    QStringList calls() const
    {
        QMutexLocker lock(&m_callsMutex);
        return m_calls;
    }
    QStringList calls(const QString& setter) const
    {
        QStringList matching;
        for (const QString& call : calls())
            if (call.startsWith(setter + QLatin1Char('(')))
                matching << call;
        return matching;
    }
    int count() const { return calls().size(); }
    void clear()
    {
        QMutexLocker lock(&m_callsMutex);
        m_calls.clear();
    }

#define RECORD(name, type, value, text)                                                                                \
    bool name(type value) override                                                                                     \
    {                                                                                                                  \
        const bool stored = cDatabase::name(value);                                                                    \
        record(QStringLiteral(#name "(") + (text) + QLatin1Char(')'));                                                 \
        return stored;                                                                                                 \
    }
    RECORD(SetActualChargingState, int, v, QString::number(v))
    RECORD(SetChargingUserLimitCurrent, int, v, QString::number(v))
    RECORD(SetChargingMaxCurrent, int, v, QString::number(v))
    RECORD(SetChargingRestrictions, const QString&, v, v)
    RECORD(SetConnectionPlcEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetSystemGridMinCurrentCapabilityJson, int, v, QString::number(v))
    RECORD(SetSystemGridMaxCurrentCapabilityJson, int, v, QString::number(v))
    RECORD(SetConnectedCarDetails, const QString&, v, v)
    RECORD(SetCountryCodeListDefaults, const QString&, v, v)
    RECORD(SetV2GCountryInfo, const QString&, v, v)
    RECORD(SetV2GGridConfiguration, const QString&, v, v)
    RECORD(SetV2GEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetPvOptimizationMode, int, v, QString::number(v))
    RECORD(SetV2gGridRegulationsSettings, const QString&, v, v)
    RECORD(SetRelaisSwitchState, const QString&, v, v)
    RECORD(SetSystemEnergyMeterInfo, QString, v, v)
    RECORD(SetSystemEnergyImported, QString, v, v)
    RECORD(SetSystemEnergyMeterState, QString, v, v)
    RECORD(SetDeviceTemperatures, QString, v, v)
    RECORD(SetFreeCharging, const pellworth::freeCharging::data::cChargingFreeCharging&, v,
           QLatin1String(v.enabled ? "true" : "false"))
    RECORD(SetChargingDirectAuthorizationState, int, v, QString::number(v))
    RECORD(SetSystemEnableCalibrationLawEnable, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetVehicleList, const QString&, v, v)
    RECORD(SetConnectedCarWhitelistItem, const QString&, v, v)
    RECORD(SetRfidCardsList, const QString&, v, v)
    RECORD(SetRfidCardsReadingStatusString, const QString&, v, v)
    RECORD(SetChargingCurve, const QString&, v, v)
    RECORD(SetChargingCurvePoint, const QString&, v, v)
    RECORD(SetLastStartedSession, const QString&, v, v)
    RECORD(SetChargingHistoryString, const QString&, v, v)
    RECORD(SetChargingLifetimeStats, const QString&, v, v)
    RECORD(SetChargingHistoryFilePath, QString, v, v)
    RECORD(SetConnectionLteStatusJson, QString, v, v)
    RECORD(SetSystemEmmConnectionErrorState, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetEthDhcpActive, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetEthernetConnectionstate, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionWlanEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetWifiScanPendingState, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetHotspotStatus, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionLteEnabled, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetConnectionLteAutoNetworkConnectionsEnabledJason, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetScanPendingState, bool, v, QLatin1String(v ? "true" : "false"))
    RECORD(SetEthIpV4GatewayAddress, QString, v, v)
    RECORD(SetEthIpV4, QString, v, v)
    RECORD(SetEthIpV6, QString, v, v)
    RECORD(SetEthIpV6GatewayAddress, QString, v, v)
    RECORD(SetEthIpV6PrefixLength, QString, v, v)
    RECORD(SetEthMacAddress, QString, v, v)
    RECORD(SetEthDnsServerAddress, QString, v, v)
    RECORD(SetEthIpV4Subnetmask, QString, v, v)
    RECORD(SetEthHostname, QString, v, v)
    RECORD(SetWlanApAvailableString, QString, v, v)
    RECORD(SetWifiConfig, QString, v, v)
    RECORD(SetHotspotInfo, QString, v, v)
    RECORD(SetLteOperatorName, QString, v, v)
    RECORD(SetConnectionLteNetworkTypeJason, QString, v, v)
    RECORD(SetConnectionLteAPNInformationJson, QString, v, v)
    RECORD(SetConnectionLteNetworkConnectionsAvailableJson, QString, v, v)
    RECORD(SetNewWlanStatusConnected, int, v, QString::number(v))
    RECORD(SetLteRssi, unsigned int, v, QString::number(v))
    bool SetErrorList(const tErrorList& errors) override
    {
        QStringList entries;
        for (const auto& error : errors)
            entries << QStringLiteral("%1/%2/%3/%4")
                           .arg(error.dtc())
                           .arg(int(error.status()))
                           .arg(error.category())
                           .arg(error.timestamp().toString(QStringLiteral("dd.MM.yyyy-hh:mm:ss")));
        const bool stored = cDatabase::SetErrorList(errors);
        record(QStringLiteral("SetErrorList(") + entries.join(QLatin1Char(' ')) + QLatin1Char(')'));
        return stored;
    }
    bool SetRfidCardParamString(const QString& id, const QString& shortName, const QString& uuid, int result) override
    {
        const bool stored = cDatabase::SetRfidCardParamString(id, shortName, uuid, result);
        record(QStringLiteral("SetRfidCardParamString(%1,%2,%3,%4)").arg(id, shortName, uuid).arg(result));
        return stored;
    }
    bool SetWlanAccessPointConnectionFailed() override
    {
        const bool stored = cDatabase::SetWlanAccessPointConnectionFailed();
        record(QStringLiteral("SetWlanAccessPointConnectionFailed()"));
        return stored;
    }
    bool SetConnectionLteAccessData(QString imsi, QString imei, QString iccid) override
    {
        const bool stored = cDatabase::SetConnectionLteAccessData(imsi, imei, iccid);
        record(QStringLiteral("SetConnectionLteAccessData(%1,%2,%3)").arg(imsi, imei, iccid));
        return stored;
    }
    bool SetConnectionLteNetworkConnectionsSelected(QString name, QString type) override
    {
        const bool stored = cDatabase::SetConnectionLteNetworkConnectionsSelected(name, type);
        record(QStringLiteral("SetConnectionLteNetworkConnectionsSelected(%1,%2)").arg(name, type));
        return stored;
    }
#undef RECORD

private:
    void record(const QString& call)
    {
        QMutexLocker lock(&m_callsMutex);
        m_calls << call;
    }

    mutable QMutex m_callsMutex;
    QStringList m_calls;
};

// The reader in a thread of its own, Init run by the thread's start as the store does it.
template <typename Reader>
class cReaderThread
{
public:
    template <typename... Extra>
    explicit cReaderThread(IDatabase& database, Extra... extra)
        : m_reader(std::make_unique<Reader>(&database, nullptr, extra...))
    {
        m_reader->moveToThread(&m_thread);
        QObject::connect(&m_thread, SIGNAL(started()), m_reader.get(), SLOT(Init()));
        m_thread.start();
    }
    ~cReaderThread()
    {
        m_thread.quit();
        m_thread.wait();
        m_reader.reset();
    }
    cReaderThread(const cReaderThread&) = delete;
    cReaderThread& operator=(const cReaderThread&) = delete;

private:
    QThread m_thread;
    std::unique_ptr<Reader> m_reader;
};
