#include "requests/VendorTransfer.h"

#include "clients/syscontrol/CPowerControllerDBusInterface.h"
#include "core/IChargingConnector.h"
#include "core/IDatabase.h"
#include "setup/LoggerKeys.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

namespace ocpp2 {

using devicemodel::EEBusServiceInfo;

namespace {

constexpr int kFirmwareInstalling = 7;
constexpr int kFirmwareInstallRebooting = 9;

void readService(const QJsonObject& json, EEBusServiceInfo& service, bool stringsOnly)
{
    const std::pair<const char*, QString*> texts[] = {{"ski", &service.ski},
                                                      {"brand", &service.brand},
                                                      {"serialnumber", &service.serialnumber},
                                                      {"name", &service.name},
                                                      {"swrev", &service.swrev},
                                                      {"hwrev", &service.hwrev}};
    for (const auto& [key, field] : texts) {
        const QJsonValue value = json.value(QLatin1String(key));
        if (!value.isUndefined() && (!stringsOnly || value.isString()))
            *field = value.toString();
    }
    const QJsonValue state = json.value(QLatin1String("state"));
    if (!state.isUndefined() && (!stringsOnly || state.isString())) {
        service.state = type::EEBusStateEnum::fromNumber(-1);
        service.state.fromString(state.toString());
    }
}

EEBusServiceInfo serviceOf(const nlohmann::json& j)
{
    EEBusServiceInfo service;
    service.ski = QString::fromStdString(j.at("ski").get<std::string>());
    service.state = type::EEBusStateEnum::fromNumber(0);
    if (j.contains("state"))
        service.state.readJson(j.at("state"));
    const std::pair<const char*, QString*> texts[] = {{"brand", &service.brand},
                                                      {"serialnumber", &service.serialnumber},
                                                      {"name", &service.name},
                                                      {"swrev", &service.swrev},
                                                      {"hwrev", &service.hwrev}};
    for (const auto& [key, field] : texts) {
        if (j.contains(key))
            *field = QString::fromStdString(j.at(key).get<std::string>());
    }
    return service;
}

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

EEBusServiceInfo EEBusServiceFromJsonText(const QString& text)
{
    EEBusServiceInfo service;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isObject())
        readService(doc.object(), service, true);
    return service;
}

EEBusServiceInfo EEBusServiceFromJsonObject(const QJsonObject& json)
{
    EEBusServiceInfo service;
    readService(json, service, false);
    return service;
}

std::vector<EEBusServiceInfo> ParseServiceList(const QString& listText)
{
    std::vector<EEBusServiceInfo> services;
    try {
        const nlohmann::json list = nlohmann::json::parse(listText.toStdString());
        if (list.is_array() || list.is_object()) {
            for (const auto& entry : list)
                services.push_back(serviceOf(entry));
        }
    } catch (const nlohmann::json::exception& e) {
        services.clear();
        SmartLog(QStringLiteral("JSON exception: %1").arg(QString::fromUtf8(e.what())),
                 LoggerKeys::EEBUS_SERVICE_DETAILS_TYPE, 2, LoggerKeys::instance());
    }
    return services;
}

bool FindInServiceList(EEBusServiceInfo& service, const QString& listText)
{
    for (const EEBusServiceInfo& entry : ParseServiceList(listText)) {
        if (entry.ski == service.ski) {
            service = entry;
            return true;
        }
    }
    return false;
}

bool OstraDataTransferStub::RequestPayload::Deserialize(const QJsonObject& json)
{
    type = -1;
    const QJsonValue typeValue = json.value(QLatin1String("type"));
    if (!typeValue.isUndefined()) {
        const QString text = typeValue.toString();
        if (text.compare(QLatin1String("Installer"), Qt::CaseInsensitive) == 0)
            type = 0;
        else if (text.compare(QLatin1String("User"), Qt::CaseInsensitive) == 0)
            type = 1;
    }
    ski = json.value(QLatin1String("ski")).toString();
    return type != -1 && !ski.isEmpty();
}

void OstraDataTransferStub::RequestPayload::Serialize(QJsonObject& json) const
{
    json.insert(QLatin1String("type"), type == 0 ? QStringLiteral("Installer") : type == 1 ? QStringLiteral("User")
                                                                                            : QString());
    json.insert(QLatin1String("ski"), ski);
}

bool OstraDataTransferStub::ResultPayload::Deserialize(const QJsonObject& json)
{
    EEBusDevices = json.value(QLatin1String("EEBusDevices")).toString();
    status = json.value(QLatin1String("status")).toString();
    return !EEBusDevices.isEmpty() && !status.isEmpty();
}

void OstraDataTransferStub::ResultPayload::Serialize(QJsonObject& json) const
{
    if (!EEBusDevices.isEmpty())
        json.insert(QLatin1String("EEBusDevices"), EEBusDevices);
    if (!status.isEmpty())
        json.insert(QLatin1String("status"), status);
}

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
    payload.Deserialize(request.data);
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
        EEBusServiceInfo service = EEBusServiceFromJsonObject(request.data);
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
    result.Serialize(response.data);
    return response.status.number() == int(Status::Accepted);
}

namespace {
const TDataTransferRegistrar<OstraDataTransferStub> class_registered_OstraDataTransferStub(
    OstraDataTransferStub::VendorId());
}

} // namespace ocpp2
