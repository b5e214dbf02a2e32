#pragma once
// Requests, responses and the notification of the MQTT client service (JSON-RPC over
// local TCP). Writers add optional members only when present; readers take required
// members with the JSON library's checked lookup (missing key: out_of_range, non-object:
// type_error), optional ones only when present, and ignore other members.

#include "clients/mqttclient/MqttClientServiceTypes.h"

#include "libCommon/jsonrpc/JsonRpcTypes.h"

#include <optional>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

using libcommon::jsonrpc::ParamsType;
using libcommon::jsonrpc::ResultType;

class TlsConfigurationRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    std::optional<CaFilePathType> caFilePath;
    std::optional<CaFolderPathType> caFolderPath;
    CertificateFilePathType certificateFilePath;
    PrivateKeyType privateKey;
};

class CredentialsRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    ClientIdType clientId;
    std::optional<UsernameType> username;
    std::optional<PasswordType> password;
};

class ConnectToBrokerRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    PingIntervalInSecondsType pingIntervalInSeconds;
};

class DisconnectFromBrokerRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
};

class PublishMessageRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    TopicType topic;
    DataType data;
    QosType qos;
    RetainedType retained;
};

class SubscribeTopicRequest final : public libcommon::jsonrpc::IJsonRpcUserRequest
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    TopicType topic;
    QosType qos;
};

class TopicUpdatedNotification final : public libcommon::jsonrpc::IJsonRpcUserNotification
{
public:
    static const QString kMethod;
    QString Method() const override;
    ParamsType Params() const override;

    BrokerType broker;
    TopicType topic;
    DataType data;
};

// Every successful answer of the service is {}: the responses carry nothing.
class TlsConfigurationResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};
class CredentialsResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};
class ConnectToBrokerResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};
class DisconnectFromBrokerResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};
class PublishMessageResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};
class SubscribeTopicResponse final : public libcommon::jsonrpc::IJsonRpcUserResponse
{
public:
    ResultType Result() const override;
};

void to_json(nlohmann::json& j, const TlsConfigurationRequest& m);
void from_json(const nlohmann::json& j, TlsConfigurationRequest& m);
void to_json(nlohmann::json& j, const CredentialsRequest& m);
void from_json(const nlohmann::json& j, CredentialsRequest& m);
void to_json(nlohmann::json& j, const ConnectToBrokerRequest& m);
void from_json(const nlohmann::json& j, ConnectToBrokerRequest& m);
void to_json(nlohmann::json& j, const DisconnectFromBrokerRequest& m);
void from_json(const nlohmann::json& j, DisconnectFromBrokerRequest& m);
void to_json(nlohmann::json& j, const PublishMessageRequest& m);
void from_json(const nlohmann::json& j, PublishMessageRequest& m);
void to_json(nlohmann::json& j, const SubscribeTopicRequest& m);
void from_json(const nlohmann::json& j, SubscribeTopicRequest& m);
void to_json(nlohmann::json& j, const TopicUpdatedNotification& m);
void from_json(const nlohmann::json& j, TopicUpdatedNotification& m);

void to_json(nlohmann::json& j, const TlsConfigurationResponse& m);
void from_json(const nlohmann::json& j, TlsConfigurationResponse& m);
void to_json(nlohmann::json& j, const CredentialsResponse& m);
void from_json(const nlohmann::json& j, CredentialsResponse& m);
void to_json(nlohmann::json& j, const ConnectToBrokerResponse& m);
void from_json(const nlohmann::json& j, ConnectToBrokerResponse& m);
void to_json(nlohmann::json& j, const DisconnectFromBrokerResponse& m);
void from_json(const nlohmann::json& j, DisconnectFromBrokerResponse& m);
void to_json(nlohmann::json& j, const PublishMessageResponse& m);
void from_json(const nlohmann::json& j, PublishMessageResponse& m);
void to_json(nlohmann::json& j, const SubscribeTopicResponse& m);
void from_json(const nlohmann::json& j, SubscribeTopicResponse& m);

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
