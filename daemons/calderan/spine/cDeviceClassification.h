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

// A server of one readable function whose data is built from the provider at every read.
class cProviderDataServer : public QObject, public CGenericServerFeature
{
    Q_OBJECT
public:
    zez_datagram::Cmd GenericFeature_onRead(zez_datagram::CmdData::Type type,
                                            const zez_spine::DatagramRecord& record) override;
    virtual zez_datagram::Cmd createData() const = 0;

public slots:
    void onUpdateDatabaseData(int dataUpdateId) { dataUpdated(dataUpdateId); }

protected:
    cProviderDataServer(IEEBusDataProvider& provider, QObject* parent,
                        zez_datagram::NetworkManagementFeatureDescriptionData description,
                        zez_datagram::Function function, zez_datagram::CmdData::Type served);
    virtual void dataUpdated(int dataUpdateId) = 0;

    IEEBusDataProvider& m_provider;

private:
    const zez_datagram::CmdData::Type m_served;
};

class CDeviceClassificationEVSE_Server : public cProviderDataServer
{
    Q_OBJECT
public:
    explicit CDeviceClassificationEVSE_Server(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createData() const override;

protected:
    void dataUpdated(int dataUpdateId) override;
};

// The car's data: notified when the SECC reports another car.
class cConnectedCarServer : public cProviderDataServer
{
    Q_OBJECT
public:
    bool handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                       const zez_spine::DatagramMemo& memo) override;

protected:
    using cProviderDataServer::cProviderDataServer;
    void dataUpdated(int dataUpdateId) override;
};

class cDeviceClassificationEV : public cConnectedCarServer
{
    Q_OBJECT
public:
    explicit cDeviceClassificationEV(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createData() const override;
};

class CIdentificationEV_Server : public cConnectedCarServer
{
    Q_OBJECT
public:
    explicit CIdentificationEV_Server(IEEBusDataProvider& provider, QObject* parent = nullptr);
    zez_datagram::Cmd createData() const override;
};
