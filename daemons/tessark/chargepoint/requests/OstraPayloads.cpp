// The readers of the vendor messages "de.ostra": the EEBus service records and list, and the
// payloads of the vendor requests and answers.

#include "requests/VendorTransfer.h"

#include "setup/LoggerKeys.h"

#include <QJsonDocument>

#include <nlohmann/json.hpp>

namespace ocpp2 {

using devicemodel::EEBusServiceInfo;

namespace {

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
        // An object's member values are its entries; a single value is one entry (and fails
        // as a service), null none.
        const nlohmann::json list = nlohmann::json::parse(listText.toStdString());
        for (const auto& entry : list)
            services.push_back(serviceOf(entry));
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

} // namespace ocpp2
