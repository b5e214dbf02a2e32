#include "messages/GeneralTypes.h"

#include "Codec.h"
#include "messages/Authorization.h"
#include "messages/Enums.h"

#include <QMetaType>

namespace ocpp2 {

namespace type {

void to_json(nlohmann::json& j, const IdentifierString& value)
{
    j = value.toStdString();
}

void from_json(const nlohmann::json& j, IdentifierString& value)
{
    const std::string& text = j.get_ref<const std::string&>();
    value = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
}

void to_json(nlohmann::json& j, const StatusInfo& value)
{
    j = nlohmann::json::object();
    codec::writeRequired(j, "reasonCode", value.reasonCode);
    codec::writeOptional(j, "additionalInfo", value.additionalInfo);
}

void from_json(const nlohmann::json& j, StatusInfo& value)
{
    codec::readRequired(j, "reasonCode", value.reasonCode);
    codec::readOptional(j, "additionalInfo", value.additionalInfo);
}

void to_json(nlohmann::json& j, const EVSE& value)
{
    j = nlohmann::json::object();
    codec::writeRequired(j, "id", value.id);
    codec::writeOptional(j, "connectorId", value.connectorId);
}

void from_json(const nlohmann::json& j, EVSE& value)
{
    codec::readRequired(j, "id", value.id);
    codec::readOptional(j, "connectorId", value.connectorId);
}

namespace {

template <typename T>
void registerNames(std::initializer_list<const char*> aliases)
{
    qRegisterMetaType<T>();
    for (const char* alias : aliases)
        qRegisterMetaType<T>(alias);
}

} // namespace

void RegisterMetatypes()
{
    registerNames<ReasonEnum>({"ocpp2::type::ReasonEnum", "type::ReasonEnum", "ReasonEnum"});
    registerNames<ConnectorStatusEnum>({"ocpp2::type::ConnectorStatusEnum", "type::ConnectorStatusEnum", "ConnectorStatusEnum"});
    registerNames<IdToken>({"ocpp2::type::IdToken", "type::IdToken", "IdToken"});
    registerNames<AuthorizationData>({"ocpp2::type::AuthorizationData", "type::AuthorizationData", "AuthorizationData"});
    registerNames<TriggerReasonEnum>({"ocpp2::type::TriggerReasonEnum", "type::TriggerReasonEnum", "TriggerReasonEnum"});
    registerNames<ReservationUpdateStatusEnum>(
        {"ocpp2::type::ReservationUpdateStatusEnum", "type::ReservationUpdateStatusEnum", "ReservationUpdateStatusEnum"});
    registerNames<IdentifierString>({"ocpp2::type::IdentifierString", "type::IdentifierString", "IdentifierString"});
    registerNames<UploadLogStatusEnum>({"ocpp2::type::UploadLogStatusEnum", "type::UploadLogStatusEnum"});
}

} // namespace type
} // namespace ocpp2
