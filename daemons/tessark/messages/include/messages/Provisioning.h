/*
 * Holds the payloads that bring a station online and manage it, with the records nested in them.
 * Callers fill or read the members directly, the conversions declared by OCPP2_CODEC turn them
 * into JSON, and Record.h compares them through fields(). Nesting is by value, so copying a
 * network profile request also copies its credentials. Modem, APN and VPN are defined ahead of the
 * records that hold them, because std::optional needs a complete type.
 */
#pragma once
// Boot notification, heartbeat, connector status, reset, availability, network profiles,
// trigger, unlock and data transfer. SetNetworkProfileRequest carries APN and VPN passwords and
// keys: never log it, read or written, in the clear.

#include "messages/Enums.h"
#include "messages/GeneralTypes.h"
#include "messages/IdentifierString.h"
#include "messages/Record.h"
#include "sendal/DateTime.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <cstdint>
#include <optional>

namespace ocpp2 {
namespace type {

struct Modem
{
    IdentifierString iccid;
    IdentifierString imsi;
    auto fields() const { return std::tie(iccid, imsi); }
};

struct ChargingStation
{
    QString model;
    QString vendorName;
    QString firmwareVersion;
    // Empty means no modem details at all, which compares unequal to a Modem whose two members are
    // blank.
    std::optional<Modem> modem;
    QString serialNumber;
    auto fields() const { return std::tie(model, vendorName, firmwareVersion, modem, serialNumber); }
};

struct APN
{
    QString apn;
    APNAuthenticationEnum apnAuthentication;
    QString apnPassword;
    QString apnUserName;
    IdentifierString preferredNetwork;
    std::optional<std::int32_t> simPin;
    std::optional<bool> useOnlyPreferredNetwork;
    // The tuple gives out apnPassword and simPin by reference, so a generic printer built on
    // fields() would reveal them.
    auto fields() const
    {
        return std::tie(apn, apnAuthentication, apnPassword, apnUserName, preferredNetwork, simPin, useOnlyPreferredNetwork);
    }
};

struct VPN
{
    QString key;
    QString password;
    QString server;
    VPNEnum type;
    QString user;
    QString group;
    // Equality reads key and password too, so two profiles that differ in a credential alone count
    // as different.
    auto fields() const { return std::tie(key, password, server, type, user, group); }
};

struct NetworkConnectionProfile
{
    std::int32_t messageTimeout = 0;
    QString ocppCsmsUrl;
    OCPPInterfaceEnum ocppInterface;
    OCPPTransportEnum ocppTransport;
    OCPPVersionEnum ocppVersion;
    std::int32_t securityProfile = 0;
    std::optional<APN> apn;
    std::optional<VPN> vpn;
    // Optionals compare by presence before content: a profile without apn does not equal one
    // holding a default APN.
    auto fields() const
    {
        return std::tie(messageTimeout, ocppCsmsUrl, ocppInterface, ocppTransport, ocppVersion, securityProfile, apn, vpn);
    }
};

OCPP2_CODEC(Modem)
OCPP2_CODEC(ChargingStation)
OCPP2_CODEC(APN)
OCPP2_CODEC(VPN)
OCPP2_CODEC(NetworkConnectionProfile)

} // namespace type

namespace message {

struct BootNotificationRequest
{
    type::ChargingStation chargingStation;
    type::BootReasonEnum reason;
    auto fields() const { return std::tie(chargingStation, reason); }
};
OCPP2_CODEC(BootNotificationRequest)

struct BootNotificationResponse
{
    // DateTime lives under ocpp, while a bare type:: inside ocpp2 means ocpp2::type, hence the
    // full path. Starting from Invalid() keeps an unset time from passing for a real one, as an
    // epoch default would.
    ocpp::type::DateTime currentTime = ocpp::type::DateTime::Invalid();
    // In seconds. With status Accepted it is the heartbeat interval; otherwise it is the wait
    // before the next boot notification, so 300 means five minutes.
    std::int32_t interval = 0;
    type::RegistrationStatusEnum status;
    std::optional<type::StatusInfo> statusInfo;
    auto fields() const { return std::tie(currentTime, interval, status, statusInfo); }
};
OCPP2_CODEC(BootNotificationResponse)

struct HeartbeatResponse
{
    ocpp::type::DateTime currentTime = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(currentTime); }
};
OCPP2_CODEC(HeartbeatResponse)

struct StatusNotificationRequest
{
    // Counted within its EVSE, so only the pair with evseId identifies a connector: connector 1 of
    // EVSE 1 and connector 1 of EVSE 2 are different sockets.
    std::int32_t connectorId = 0;
    type::ConnectorStatusEnum connectorStatus;
    std::int32_t evseId = 0;
    ocpp::type::DateTime timestamp = ocpp::type::DateTime::Invalid();
    auto fields() const { return std::tie(connectorId, connectorStatus, evseId, timestamp); }
};
OCPP2_CODEC(StatusNotificationRequest)

struct ResetRequest
{
    // The path from ocpp2 names the enumeration without relying on the bare name type, which this
    // struct gives to its own member.
    ocpp2::type::ResetEnum type;
    // Empty resets the whole station; a value limits the reset to that EVSE.
    std::optional<std::int32_t> evseId;
    auto fields() const { return std::tie(type, evseId); }
};
OCPP2_CODEC(ResetRequest)
OCPP2_STATUS_RESPONSE(ResetResponse, ResetStatusEnum)

struct ChangeAvailabilityRequest
{
    type::OperationalStatusEnum operationalStatus;
    // Empty addresses the whole station, so it must not be treated as missing input.
    std::optional<type::EVSE> evse;
    auto fields() const { return std::tie(operationalStatus, evse); }
};
OCPP2_CODEC(ChangeAvailabilityRequest)
OCPP2_STATUS_RESPONSE(ChangeAvailabilityResponse, ChangeAvailabilityStatusEnum)

struct SetNetworkProfileRequest
{
    std::int32_t configurationSlot = 0;
    type::NetworkConnectionProfile connectionData;
    auto fields() const { return std::tie(configurationSlot, connectionData); }
};
OCPP2_CODEC(SetNetworkProfileRequest)
OCPP2_STATUS_RESPONSE(SetNetworkProfileResponse, SetNetworkProfileStatusEnum)

struct TriggerMessageRequest
{
    type::MessageTriggerEnum requestedMessage;
    std::optional<type::EVSE> evse;
    auto fields() const { return std::tie(requestedMessage, evse); }
};
OCPP2_CODEC(TriggerMessageRequest)
OCPP2_STATUS_RESPONSE(TriggerMessageResponse, TriggerMessageStatusEnum)

struct UnlockConnectorRequest
{
    std::int32_t connectorId = 0;
    std::int32_t evseId = 0;
    auto fields() const { return std::tie(connectorId, evseId); }
};
OCPP2_CODEC(UnlockConnectorRequest)
OCPP2_STATUS_RESPONSE(UnlockConnectorResponse, UnlockStatusEnum)

// The data of a transfer is any JSON value; undefined when absent.
struct DataTransferRequest
{
    QString vendorId;
    // The initializer matters because a default QJsonValue is Null, a value a peer can really
    // send. Undefined and Null compare unequal, which keeps an absent data apart from an explicit
    // null.
    QJsonValue data = QJsonValue::Undefined;
    QString messageId;
    auto fields() const { return std::tie(vendorId, data, messageId); }
};
OCPP2_CODEC(DataTransferRequest)

// The reader takes status and statusInfo only: no one reads the data of a response, and a peer
// may send any JSON value there.
struct DataTransferResponse
{
    type::DataTransferStatusEnum status;
    QJsonValue data = QJsonValue::Undefined;
    std::optional<type::StatusInfo> statusInfo;
    // Equality includes data although the reader leaves it Undefined, so a response written with
    // data does not equal the record read back from it.
    auto fields() const { return std::tie(status, data, statusInfo); }
};
OCPP2_CODEC(DataTransferResponse)

} // namespace message
} // namespace ocpp2
