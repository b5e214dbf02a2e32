#include "requests/VendorTransfer.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "core/IChargingConnector.h"
#include "core/IDatabase.h"

namespace ocpp2 {

using devicemodel::EEBusServiceInfo;

namespace {

constexpr int kFirmwareInstalling = 7;
constexpr int kFirmwareInstallRebooting = 9;

void setStatus(message::DataTransferResponse& response, ocpp2_enum_decl::DataTransferStatusEnum status)
{
    response.status = status;
}

void setInfo(message::DataTransferResponse& response, const char* reason, const char* info = nullptr)
{
    type::StatusInfo statusInfo;
    statusInfo.reasonCode = QLatin1String(reason);
    if (info)
        statusInfo.additionalInfo = QLatin1String(info);
    response.statusInfo = statusInfo;
}

} // namespace

message::DataTransferResponse OstraDataTransferStub::OnDataTransfer(const message::DataTransferRequest&)
{
    // Every request of this vendor needs the station: the charge point calls HandleRequest.
    message::DataTransferResponse response;
    response.status = ocpp2_enum_decl::DataTransferStatusEnum::Rejected;
    return response;
}

bool OstraDataTransferStub::HandleRequest(const message::DataTransferRequest& request,
                                          CPowerControllerDBusInterface* power, IDatabase& hub,
                                          IChargingConnector& connector, message::DataTransferResponse& response,
                                          SecurityEvents& events)
{
    using Status = ocpp2_enum_decl::DataTransferStatusEnum;
    setStatus(response, Status::UnknownMessageId);
    RequestPayload payload;
    // Every request of this vendor carries an object; any other value reads as an empty one.
    const QJsonObject data = request.data.toObject();
    payload.Deserialize(data);
    ResultPayload result;
    const QString& id = request.messageId;
    if (id == QLatin1String("FactoryReset")) {
        setStatus(response, Status::Rejected);
        if (!power) {
            qWarning("[ChargePointImpl] Reject factory reset - no power ctrl connection");
            setInfo(response, "InternalError", "PowerCtrl not set");
        } else if (!power->isValid()) {
            qWarning("[ChargePointImpl] Reject factory reset - no valid power ctrl connection");
            setInfo(response, "InternalError", "PowerCtrl not responding");
        } else if (hub.GetFirmwareStatus() == kFirmwareInstalling || hub.GetFirmwareStatus() == kFirmwareInstallRebooting) {
            qInfo("[ChargePointImpl] Reject factory reset beacause of ongoing software update");
            setInfo(response, "FwUpdateInProgress", "Firmware update is ongoing");
        } else if (connector.GetTransactionState() != TransactionState::Idle) {
            qInfo("[ChargePointImpl] Reject factory reset beacause of ongoing transaction");
            setInfo(response, "TxInProgress", "A transaction is ongoing");
        } else if (payload.type == 0 || payload.type == 1) {
            const bool user = payload.type == 1;
            setStatus(response, Status::Accepted);
            // The system controller's reset methods: 1 by the web (user), 4 by the installer.
            power->onFactoryResetFromUser(user ? 1u : 4u);
            events.append(qMakePair(type::SecurityEvent(user ? ocpp2_enum_decl::SecurityEvent::UserFactoryReset
                                                             : ocpp2_enum_decl::SecurityEvent::InstallerFactoryReset),
                                    true));
        } else {
            qWarning("[ChargePointImpl] Reject factory reset - no valid reset type");
            setInfo(response, "InvalidValue", "Invalid reset type");
        }
    } else if (id == QLatin1String("GetAvailableEEBusServices")) {
        const QString list = hub.GetEEBusAvailableServices();
        if (list.isEmpty()) {
            qInfo("[ChargePointImpl] List of available EEBusServices is empty");
            setStatus(response, Status::Rejected);
            // The reason code is limited to 20 characters; the full text goes into additionalInfo.
            setInfo(response, "EEBusServicesEmpty", "EEBusServices is Empty");
        } else {
            setStatus(response, Status::Accepted);
            result.EEBusDevices = list;
        }
        result.status = response.status.toString();
    } else if (id == QLatin1String("ConnectEEBusService") || id == QLatin1String("RemoveEEBusService")) {
        const bool connect = id == QLatin1String("ConnectEEBusService");
        setStatus(response, Status::Rejected);
        EEBusServiceInfo service = EEBusServiceFromJsonObject(data);
        if (FindInServiceList(service, hub.GetEEBusAvailableServices())) {
            if (connect)
                hub.SetEEBusDeviceToConnect(payload.ski);
            else
                hub.SetEEBusDeviceToRemove(payload.ski);
            setStatus(response, Status::Accepted);
        } else {
            if (connect)
                qInfo("[ChargePointImpl] Could not connect to EEBusService - EEBusService does not exist in the "
                      "available list");
            else
                qInfo("[ChargePointImpl] Could not remove EEBusService - EEBusService does not exist in the "
                      "available list");
            setInfo(response, "Unkown", "The ski doesn't exist in the available list");
        }
    } else {
        qInfo("[ChargePointImpl] Unsupported messageId ");
    }
    QJsonObject answer;
    result.Serialize(answer);
    response.data = answer;
    return response.status.number() == int(Status::Accepted);
}

} // namespace ocpp2
