#pragma once
// The vendor DataTransfer "de.ostra": the EEBus service records and list, the payloads of the
// vendor messages, and the handler of the CSMS's requests (factory reset, EEBus services).

#include "devicemodel/SupportRoutines.h"
#include "messages/Provisioning.h"

#include <QJsonObject>
#include <QList>
#include <QPair>

#include <vector>

class CPowerControllerDBusInterface;
class IDatabase;
class IChargingConnector;

namespace ocpp2 {

// Texts and "state" read only when they are JSON strings; anything else keeps the defaults.
devicemodel::EEBusServiceInfo EEBusServiceFromJsonText(const QString& text);
devicemodel::EEBusServiceInfo EEBusServiceFromJsonObject(const QJsonObject& json);
// Empty (with a logged warning) when the text or one of its entries cannot be read.
std::vector<devicemodel::EEBusServiceInfo> ParseServiceList(const QString& listText);
// Completes the record from the entry with the same ski; false leaves it as it was.
bool FindInServiceList(devicemodel::EEBusServiceInfo& service, const QString& listText);

using SecurityEvents = QList<QPair<type::SecurityEvent, bool>>;

// A vendor handler that needs the station: the power controller (may be absent), the hub and
// the connector; the security events to raise are returned in a list.
class IVendorRequestHandler
{
public:
    virtual bool HandleRequest(const message::DataTransferRequest& request, CPowerControllerDBusInterface* power,
                               IDatabase& hub, IChargingConnector& connector, message::DataTransferResponse& response,
                               SecurityEvents& events) = 0;

protected:
    ~IVendorRequestHandler() = default;
};

class OstraDataTransferStub : public IDataTransferStub, public IVendorRequestHandler
{
public:
    struct RequestPayload
    {
        int type = -1; // Installer 0, User 1
        QString ski;
        bool Deserialize(const QJsonObject& json);
        void Serialize(QJsonObject& json) const;
    };
    struct ResultPayload
    {
        QString EEBusDevices;
        QString status;
        bool Deserialize(const QJsonObject& json);
        void Serialize(QJsonObject& json) const;
    };

    static const char* VendorId() { return "de.ostra"; }
    message::DataTransferResponse OnDataTransfer(const message::DataTransferRequest& request) override;
    bool HandleRequest(const message::DataTransferRequest& request, CPowerControllerDBusInterface* power,
                       IDatabase& hub, IChargingConnector& connector, message::DataTransferResponse& response,
                       SecurityEvents& events) override;
};

} // namespace ocpp2
