#include "spine/cDeviceClassification.h"

#include "spine/cSubscriptionAnswer.h"

#include "jsonkeys/jsonkeys_HEMS_Mgr.h"

#include <QDebug>

using namespace zez_datagram;
namespace keys = jsonkeys_HEMS_Mgr::json_connectedDeviceInfo;

cDeviceClassificationEMS::cDeviceClassificationEMS()
{
    NetworkManagementFeatureDescriptionData d;
    CGenericServerFeature::GenericFeature_createBaseFeatureDescription(
        d, HEMS::eEVSEFeatures::DeviceClassificationClient, false, FeatureType::DeviceClassification,
        QStringLiteral("EMS Device Classification"));
    setFeatureDescription(d);
}

std::shared_ptr<cDeviceClassificationEMS> cDeviceClassificationEMS::createEMSDeviceClassification()
{
    return std::make_shared<cDeviceClassificationEMS>();
}

void cDeviceClassificationEMS::onDetailedDiscovery(const std::string& device, const DetailedDiscovery& discovery)
{
    if (!discovery.containsFeatureType(FeatureType::DeviceClassification)) {
        qWarning("[DeviceClassificationEMS] EMS does not support DeviceClassification!");
        return;
    }
    qInfo().noquote() << "[DeviceClassificationEMS] Server has Device Classification: " + QString::fromStdString(device);
    for (const auto& entity : discovery.getEntitiesByFeatureType(FeatureType::DeviceClassification)) {
        for (const FeatureAddress& found : discovery.getFeaturesByFeatureType(entity, FeatureType::DeviceClassification)) {
            sendPendingDatagram(createDeviceDescriptionDataRequest(FeatureAddress(device, entity, found.getFeature())));
            qInfo("[DeviceClassificationEMS] Request Device Classification");
        }
    }
}

Datagram cDeviceClassificationEMS::createDeviceDescriptionDataRequest(const FeatureAddress& remote) const
{
    return Datagram(Header(getFullFeatureAddress(), remote, CmdClassifier::read),
                    Cmd(CmdData::deviceClassificationManufacturerData));
}

QJsonObject cDeviceClassificationEMS::toJson(const DeviceClassificationManufacturerData& data)
{
    QJsonObject json;
    auto put = [&json](bool set, const std::string& value, const QString& key) {
        if (set)
            json.insert(key, QString::fromStdString(value));
    };
    put(data.isBrandNameSet(), data.getBrandName(), keys::jsonkey_Brand);
    put(data.isDeviceNameSet(), data.getDeviceName(), keys::jsonkey_DeviceName);
    put(data.isHardwareRevisionSet(), data.getHardwareRevision(), keys::jsonkey_HWRev);
    put(data.isSoftwareRevisionSet(), data.getSoftwareRevision(), keys::jsonkey_SWRev);
    put(data.isSerialNumberSet(), data.getSerialNumber(), keys::jsonkey_SerialNumber);
    put(data.isVendorNameSet(), data.getVendorName(), keys::jsonkey_Vendor);
    return json;
}

bool cDeviceClassificationEMS::handlePendingDatagramResponse(const zez_spine::DatagramRecord& record,
                                                             const zez_spine::DatagramMemo& memo)
{
    const Datagram& datagram = record.getDatagram();
    if (datagram.isResult())
        return handleSubscriptionResult(record, memo);
    if (!datagram.isReply())
        return false;
    const auto data = datagram.getCmd().getDataAs<DeviceClassificationManufacturerData>();
    if (!data)
        return false;
    const QJsonObject json = toJson(*data);
    if (json.isEmpty()) {
        qWarning("[DeviceClassificationEMS] Got insufficient classification data");
        return true;
    }
    qInfo("[DeviceClassificationEMS] Got EMS device Classification Data: ");
    qInfo().noquote() << "[DeviceClassificationEMS]   " + QString::fromStdString(data->getBrandName());
    qInfo().noquote() << "[DeviceClassificationEMS]   " + QString::fromStdString(data->getSerialNumber());
    emit newEMSDeviceInformation(json);
    return true;
}

bool cDeviceClassificationEMS::handleSubscriptionResult(const zez_spine::DatagramRecord& record,
                                                        const zez_spine::DatagramMemo& memo)
{
    const cSubscriptionAnswer answer = cSubscriptionAnswer::take(*this, record, memo);
    if (answer.kind == cSubscriptionAnswer::Rejected)
        qWarning("[DeviceClassificationEMS] Subscription rejected");
    if (answer.request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_subscriptions.emplace(answer.request->getServerAddress().toString(), *answer.request);
    }
    return answer.kind != cSubscriptionAnswer::None;
}

bool cDeviceClassificationEMS::handleDatagram(const zez_spine::DatagramRecord&)
{
    qWarning("[DeviceClassificationEMS] Unexpected datagram received! ");
    return false;
}

bool cDeviceClassificationEMS::timeoutHandler(const zez_spine::DatagramMemo&)
{
    qWarning("[DeviceClassificationEMS] Timeout for device classification");
    return true;
}

namespace {
// The description of a server feature of the EVSE or the EV entity.
template <typename Number>
NetworkManagementFeatureDescriptionData description(Number number, FeatureType type, const char* text)
{
    NetworkManagementFeatureDescriptionData d;
    CGenericServerFeature::GenericFeature_createBaseFeatureDescription(d, number, true, type, QString::fromLatin1(text));
    return d;
}
} // namespace

cProviderDataServer::cProviderDataServer(IEEBusDataProvider& provider, QObject* parent,
                                         NetworkManagementFeatureDescriptionData description, Function function,
                                         CmdData::Type served)
    : QObject(parent), m_provider(provider), m_served(served)
{
    description.setSupportedFunction({GenericFeature_createFunction(function)});
    setFeatureDescription(description);
}

Cmd cProviderDataServer::GenericFeature_onRead(CmdData::Type type, const zez_spine::DatagramRecord&)
{
    return type == m_served ? createData() : Cmd();
}

CDeviceClassificationEVSE_Server::CDeviceClassificationEVSE_Server(IEEBusDataProvider& provider, QObject* parent)
    : cProviderDataServer(provider, parent,
                          description(HEMS::eEVSEFeatures::DeviceClassification, FeatureType::DeviceClassification,
                                      "Device Classification for EVSE"),
                          Function::deviceClassificationManufacturerData, CmdData::deviceClassificationManufacturerData)
{
}

Cmd CDeviceClassificationEVSE_Server::createData() const
{
    DeviceClassificationManufacturerData data;
    m_provider.GetEVSEManufacturerData(data);
    return Cmd(data);
}

void CDeviceClassificationEVSE_Server::dataUpdated(int dataUpdateId)
{
    if (dataUpdateId == EVSEManufacturerData)
        qWarning("[DeviceClassificationEVSEServer] Received an update for EVSE Device Classification - not handled");
}

bool cConnectedCarServer::handlePendingDatagramResponse(const zez_spine::DatagramRecord&, const zez_spine::DatagramMemo&)
{
    qWarning("Not handling pending datagram responses - unexpected");
    return true;
}

void cConnectedCarServer::dataUpdated(int dataUpdateId)
{
    if (dataUpdateId == ConnectedCarInfo)
        GenericFeature_notifyClients(createData(), false);
}

cDeviceClassificationEV::cDeviceClassificationEV(IEEBusDataProvider& provider, QObject* parent)
    : cConnectedCarServer(provider, parent,
                          description(HEMS::eEVFeatures::DeviceClassification, FeatureType::DeviceClassification,
                                      "Device Classification for EV"),
                          Function::deviceClassificationManufacturerData, CmdData::deviceClassificationManufacturerData)
{
}

Cmd cDeviceClassificationEV::createData() const
{
    scc::data::CConnectedCarDetails car;
    m_provider.GetConnectedCarInfo(car);
    DeviceClassificationManufacturerData data;
    data.setDeviceName(car.model.toStdString());
    data.setDeviceCode(car.OEMId.toStdString());
    data.setBrandName(car.brand.toStdString());
    data.setPowerSource(PowerSource::mains3Phase);
    return Cmd(data);
}

CIdentificationEV_Server::CIdentificationEV_Server(IEEBusDataProvider& provider, QObject* parent)
    : cConnectedCarServer(provider, parent,
                          description(HEMS::eEVFeatures::Identification, FeatureType::Identification,
                                      "Identification for EV"),
                          Function::identificationListData, CmdData::identificationListData)
{
}

Cmd CIdentificationEV_Server::createData() const
{
    scc::data::CConnectedCarDetails car;
    m_provider.GetConnectedCarInfo(car);
    IdentificationData entry;
    entry.setIdentificationId(0);
    entry.setIdentificationType(IdentificationType::eui48);
    entry.setIdentificationValue(car.EVCCID.toStdString());
    IdentificationListData list;
    list.setIdentificationData({entry});
    return Cmd(list);
}
