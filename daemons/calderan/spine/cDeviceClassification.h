#pragma once
// Identity exchange with the energy manager: its manufacturer data read by the EVSE entity's
// client, and the station's and the connected car's manufacturer data and the car's
// identification served to it.

#include "provider/IEEBusDataProvider.h"
#include "spine/CGenericServerFeature.h"

#include <QJsonObject>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class cDeviceClassificationEMS : public QObject, public zez_spine::ClientFeature
{
    Q_OBJECT
public:
    cDeviceClassificationEMS();
    static std::shared_ptr<cDeviceClassificationEMS> createEMSDeviceClassification();

    void onDetailedDiscovery(const std::string& device, const zez_datagram::DetailedDiscovery& discovery) override;
    bool timeoutHandler(const zez_spine::DatagramMemo& memo) override;
    bool handleDatagram(const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;

    zez_datagram::Datagram createDeviceDescriptionDataRequest(const zez_datagram::FeatureAddress& remote) const;
    // The energy manager's manufacturer data as the SHIP control publishes it; empty when none
    // of its elements is set.
    static QJsonObject toJson(const zez_datagram::DeviceClassificationManufacturerData& data);

signals:
    void newEMSDeviceInformation(QJsonObject jsonInformation);

private:
    bool handleSubscriptionResult(const zez_spine::DatagramRecord& record, const zez_spine::DatagramMemo& memo);

    std::mutex m_mutex;
    std::map<std::string, zez_datagram::SubscriptionManagementRequestCall> m_subscriptions;
};

class CDeviceClassificationEVSE_Server : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    explicit CDeviceClassificationEVSE_Server(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;

public slots:
    void onUpdateDatabaseData(int dataUpdateId);

private:
    IEEBusDataProvider& m_provider;
};

class cDeviceClassificationEV : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    explicit cDeviceClassificationEV(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    zez_datagram::Cmd createManufacturerData() const;

public slots:
    void onUpdateDatabaseData(int dataUpdateId);

private:
    IEEBusDataProvider& m_provider;
};

class CIdentificationEV_Server : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    explicit CIdentificationEV_Server(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;
    zez_datagram::Cmd createIdentificationData() const;

public slots:
    void onUpdateDatabaseData(int dataUpdateId);

private:
    IEEBusDataProvider& m_provider;
};
