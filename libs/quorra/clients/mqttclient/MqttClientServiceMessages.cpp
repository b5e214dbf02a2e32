#include "clients/mqttclient/MqttClientServiceMessages.h"

#include <nlohmann/json.hpp>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

const QString TlsConfigurationRequest::kMethod = QStringLiteral("tlsConfiguration");
const QString CredentialsRequest::kMethod = QStringLiteral("credentials");
const QString ConnectToBrokerRequest::kMethod = QStringLiteral("connectToBroker");
const QString DisconnectFromBrokerRequest::kMethod = QStringLiteral("disconnectFromBroker");
const QString PublishMessageRequest::kMethod = QStringLiteral("publishMessage");
const QString SubscribeTopicRequest::kMethod = QStringLiteral("subscribeTopic");
const QString TopicUpdatedNotification::kMethod = QStringLiteral("topicUpdated");

namespace {
template <typename T>
void writeOptional(nlohmann::json& j, const char* key, const std::optional<T>& field)
{
    if (field)
        j[key] = *field;
}

template <typename T>
void readOptional(const nlohmann::json& j, const char* key, std::optional<T>& field)
{
    if (j.is_object() && j.contains(key))
        field = j.at(key).get<T>();
    else
        field.reset();
}

template <typename M>
ParamsType paramsOf(const M& message)
{
    ParamsType params;
    to_json(params.value, message);
    return params;
}

ResultType emptyResult()
{
    return ResultType{nlohmann::json::object()};
}
} // namespace

QString TlsConfigurationRequest::Method() const { return kMethod; }
ParamsType TlsConfigurationRequest::Params() const { return paramsOf(*this); }
QString CredentialsRequest::Method() const { return kMethod; }
ParamsType CredentialsRequest::Params() const { return paramsOf(*this); }
QString ConnectToBrokerRequest::Method() const { return kMethod; }
ParamsType ConnectToBrokerRequest::Params() const { return paramsOf(*this); }
QString DisconnectFromBrokerRequest::Method() const { return kMethod; }
ParamsType DisconnectFromBrokerRequest::Params() const { return paramsOf(*this); }
QString PublishMessageRequest::Method() const { return kMethod; }
ParamsType PublishMessageRequest::Params() const { return paramsOf(*this); }
QString SubscribeTopicRequest::Method() const { return kMethod; }
ParamsType SubscribeTopicRequest::Params() const { return paramsOf(*this); }
QString TopicUpdatedNotification::Method() const { return kMethod; }
ParamsType TopicUpdatedNotification::Params() const { return paramsOf(*this); }

ResultType TlsConfigurationResponse::Result() const { return emptyResult(); }
ResultType CredentialsResponse::Result() const { return emptyResult(); }
ResultType ConnectToBrokerResponse::Result() const { return emptyResult(); }
ResultType DisconnectFromBrokerResponse::Result() const { return emptyResult(); }
ResultType PublishMessageResponse::Result() const { return emptyResult(); }
ResultType SubscribeTopicResponse::Result() const { return emptyResult(); }

void to_json(nlohmann::json& j, const TlsConfigurationRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    writeOptional(j, "caFilePath", m.caFilePath);
    writeOptional(j, "caFolderPath", m.caFolderPath);
    j["certificateFilePath"] = m.certificateFilePath;
    j["privateKey"] = m.privateKey;
}

void from_json(const nlohmann::json& j, TlsConfigurationRequest& m)
{
    j.at("broker").get_to(m.broker);
    readOptional(j, "caFilePath", m.caFilePath);
    readOptional(j, "caFolderPath", m.caFolderPath);
    j.at("certificateFilePath").get_to(m.certificateFilePath);
    j.at("privateKey").get_to(m.privateKey);
}

void to_json(nlohmann::json& j, const CredentialsRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    j["clientId"] = m.clientId;
    writeOptional(j, "username", m.username);
    writeOptional(j, "password", m.password);
}

void from_json(const nlohmann::json& j, CredentialsRequest& m)
{
    j.at("broker").get_to(m.broker);
    j.at("clientId").get_to(m.clientId);
    readOptional(j, "username", m.username);
    readOptional(j, "password", m.password);
}

void to_json(nlohmann::json& j, const ConnectToBrokerRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    j["pingIntervalInSeconds"] = m.pingIntervalInSeconds;
}

void from_json(const nlohmann::json& j, ConnectToBrokerRequest& m)
{
    j.at("broker").get_to(m.broker);
    j.at("pingIntervalInSeconds").get_to(m.pingIntervalInSeconds);
}

void to_json(nlohmann::json& j, const DisconnectFromBrokerRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
}

void from_json(const nlohmann::json& j, DisconnectFromBrokerRequest& m)
{
    j.at("broker").get_to(m.broker);
}

void to_json(nlohmann::json& j, const PublishMessageRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    j["topic"] = m.topic;
    j["data"] = m.data;
    j["qos"] = m.qos;
    j["retained"] = m.retained;
}

void from_json(const nlohmann::json& j, PublishMessageRequest& m)
{
    j.at("broker").get_to(m.broker);
    j.at("topic").get_to(m.topic);
    j.at("data").get_to(m.data);
    j.at("qos").get_to(m.qos);
    j.at("retained").get_to(m.retained);
}

void to_json(nlohmann::json& j, const SubscribeTopicRequest& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    j["topic"] = m.topic;
    j["qos"] = m.qos;
}

void from_json(const nlohmann::json& j, SubscribeTopicRequest& m)
{
    j.at("broker").get_to(m.broker);
    j.at("topic").get_to(m.topic);
    j.at("qos").get_to(m.qos);
}

void to_json(nlohmann::json& j, const TopicUpdatedNotification& m)
{
    j = nlohmann::json::object();
    j["broker"] = m.broker;
    j["topic"] = m.topic;
    j["data"] = m.data;
}

void from_json(const nlohmann::json& j, TopicUpdatedNotification& m)
{
    j.at("broker").get_to(m.broker);
    j.at("topic").get_to(m.topic);
    j.at("data").get_to(m.data);
}

void to_json(nlohmann::json& j, const TlsConfigurationResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, TlsConfigurationResponse&) {}
void to_json(nlohmann::json& j, const CredentialsResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, CredentialsResponse&) {}
void to_json(nlohmann::json& j, const ConnectToBrokerResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, ConnectToBrokerResponse&) {}
void to_json(nlohmann::json& j, const DisconnectFromBrokerResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, DisconnectFromBrokerResponse&) {}
void to_json(nlohmann::json& j, const PublishMessageResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, PublishMessageResponse&) {}
void to_json(nlohmann::json& j, const SubscribeTopicResponse&) { j = nlohmann::json::object(); }
void from_json(const nlohmann::json&, SubscribeTopicResponse&) {}

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
