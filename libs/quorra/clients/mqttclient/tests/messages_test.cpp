// JSON forms of the MQTT client service's messages and value types.

#include "clients/mqttclient/MqttClientServiceError.h"
#include "clients/mqttclient/MqttClientServiceMessages.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using namespace lib_quorra::saltmarsh::mqtt_client_service;
using nlohmann::json;

namespace {

const QUrl kBroker(QStringLiteral("mqtt://10.0.0.5:1883"));

TEST(MqttClientMessages, OptionalMembersAreWrittenOnlyWhenPresent)
{
    CredentialsRequest credentials;
    credentials.broker.value = kBroker;
    credentials.clientId.value = QStringLiteral("station-1");
    EXPECT_EQ(json(credentials).dump(), R"({"broker":"mqtt://10.0.0.5:1883","clientId":"station-1"})");
    credentials.username = UsernameType{QStringLiteral("user")};
    EXPECT_EQ(json(credentials).dump(), R"({"broker":"mqtt://10.0.0.5:1883","clientId":"station-1","username":"user"})");

    TlsConfigurationRequest tls;
    tls.broker.value = kBroker;
    tls.certificateFilePath.value = "/c.pem";
    tls.privateKey.value = "pkcs11:object=key";
    EXPECT_EQ(json(tls).dump(),
              R"({"broker":"mqtt://10.0.0.5:1883","certificateFilePath":"/c.pem","privateKey":"pkcs11:object=key"})");
    tls.caFilePath = CaFilePathType{"/ca.pem"};
    tls.caFolderPath = CaFolderPathType{"/ca/"};
    EXPECT_EQ(json(tls).dump(), R"({"broker":"mqtt://10.0.0.5:1883","caFilePath":"/ca.pem","caFolderPath":"/ca/",)"
                                R"("certificateFilePath":"/c.pem","privateKey":"pkcs11:object=key"})");
    EXPECT_EQ(tls.Params().value, json(tls));
    EXPECT_EQ(tls.Method(), QStringLiteral("tlsConfiguration"));
}

TEST(MqttClientMessages, EveryMessageRoundTrips)
{
    PublishMessageRequest publish;
    publish.broker.value = kBroker;
    publish.topic.value = QStringLiteral("grid/ä");
    publish.data.value = QStringLiteral("{\"x\":1}");
    publish.qos.value = 2;
    publish.retained.value = true;
    const json written = publish;
    EXPECT_EQ(written.dump(),
              "{\"broker\":\"mqtt://10.0.0.5:1883\",\"data\":\"{\\\"x\\\":1}\",\"qos\":2,\"retained\":true,\"topic\":\"grid/\xc3\xa4\"}");
    const auto read = written.get<PublishMessageRequest>();
    EXPECT_EQ(read.broker.value, kBroker);
    EXPECT_EQ(read.topic.value, publish.topic.value);
    EXPECT_EQ(read.data.value, publish.data.value);
    EXPECT_EQ(read.qos.value, 2);
    EXPECT_TRUE(read.retained.value);

    EXPECT_EQ(json(ConnectToBrokerRequest{}).dump(), R"({"broker":"","pingIntervalInSeconds":0})");
    EXPECT_EQ(json(DisconnectFromBrokerRequest{}).dump(), R"({"broker":""})");
    EXPECT_EQ(json(SubscribeTopicRequest{}).dump(), R"({"broker":"","qos":0,"topic":""})");
    EXPECT_EQ(json(TopicUpdatedNotification{}).dump(), R"({"broker":"","data":"","topic":""})");

    const struct
    {
        QString method;
        QString expected;
    } methods[] = {
        {CredentialsRequest{}.Method(), "credentials"},
        {ConnectToBrokerRequest{}.Method(), "connectToBroker"},
        {DisconnectFromBrokerRequest{}.Method(), "disconnectFromBroker"},
        {PublishMessageRequest{}.Method(), "publishMessage"},
        {SubscribeTopicRequest{}.Method(), "subscribeTopic"},
        {TopicUpdatedNotification{}.Method(), "topicUpdated"},
    };
    for (const auto& m : methods)
        EXPECT_EQ(m.method, m.expected);
}

TEST(MqttClientMessages, ReadingFailsLikeTheJsonLibrary)
{
    // Missing broker fails first, whatever else is missing.
    try {
        json::object().get<TlsConfigurationRequest>();
        FAIL();
    } catch (const json::out_of_range& e) {
        EXPECT_NE(std::string(e.what()).find("'broker'"), std::string::npos);
    }
    EXPECT_THROW(json::array().get<CredentialsRequest>(), json::type_error);
    EXPECT_THROW(json("x").get<DisconnectFromBrokerRequest>(), json::type_error);
    // A null optional is a wrong type, not an absent member.
    EXPECT_THROW(json::parse(R"({"broker":"b","caFilePath":null,"certificateFilePath":"c","privateKey":"k"})")
                     .get<TlsConfigurationRequest>(),
                 json::type_error);
    EXPECT_THROW(json::parse(R"({"broker":5})").get<DisconnectFromBrokerRequest>(), json::type_error);
}

TEST(MqttClientMessages, OptionalsFollowTheTextReadLast)
{
    CredentialsRequest credentials;
    credentials.username = UsernameType{QStringLiteral("old")};
    json::parse(R"({"broker":"b","clientId":"c","password":"p","extra":[1]})").get_to(credentials);
    EXPECT_FALSE(credentials.username.has_value());
    ASSERT_TRUE(credentials.password.has_value());
    EXPECT_EQ(credentials.password->value, QStringLiteral("p"));
}

struct NumberCase
{
    const char* text;
    int qos;        // expected, when readable
    bool readable;
    bool retainedReadable;
};

class MqttClientNumbers : public ::testing::TestWithParam<NumberCase>
{
};

TEST_P(MqttClientNumbers, QosTakesNumbersAndBooleansRetainedOnlyBooleans)
{
    const NumberCase& c = GetParam();
    const json value = json::parse(c.text);
    if (c.readable) {
        EXPECT_EQ(value.get<QosType>().value, c.qos) << c.text;
        EXPECT_EQ(value.get<PingIntervalInSecondsType>().value, c.qos) << c.text;
    } else {
        EXPECT_THROW(value.get<QosType>(), json::exception) << c.text;
    }
    if (c.retainedReadable)
        EXPECT_EQ(value.get<RetainedType>().value, value.get<bool>());
    else
        EXPECT_THROW(value.get<RetainedType>(), json::type_error) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Values, MqttClientNumbers,
                         ::testing::Values(NumberCase{"1", 1, true, false}, NumberCase{"1.7", 1, true, false},
                                           NumberCase{"-1.7", -1, true, false}, NumberCase{"true", 1, true, true},
                                           NumberCase{"false", 0, true, true}, NumberCase{"\"1\"", 0, false, false},
                                           NumberCase{"null", 0, false, false}, NumberCase{"[1]", 0, false, false},
                                           // Too large for an int: refused rather than wrapped.
                                           NumberCase{"4294967297", 0, false, false},
                                           NumberCase{"-4294967297", 0, false, false},
                                           NumberCase{"1e20", 0, false, false}));

TEST(MqttClientMessages, BrokerTextIsNotValidatedWhenRead)
{
    const auto broker = json("mqtt://host:notaport").get<BrokerType>();
    EXPECT_FALSE(broker.value.isValid());
    // Tolerant mode takes what strict parsing refuses; an invalid URL writes as "".
    const auto spaced = json("mqtt://host:1883/a b").get<BrokerType>();
    EXPECT_TRUE(spaced.value.isValid());
    EXPECT_EQ(json(spaced).get<std::string>(), "mqtt://host:1883/a b");
    EXPECT_EQ(json(json("mqtt://my host:1883").get<BrokerType>()).get<std::string>(), "");
}

TEST(MqttClientMessages, ResponsesAreEmpty)
{
    TlsConfigurationResponse tls;
    for (const char* text : {"{}", "null", "[1,2]", "{\"a\":1}", "\"x\""})
        EXPECT_NO_THROW(json::parse(text).get_to(tls)) << text;
    EXPECT_EQ(json(tls).dump(), "{}");
    EXPECT_EQ(tls.Result().value.dump(), "{}");
    EXPECT_EQ(json(SubscribeTopicResponse{}).dump(), "{}");
    EXPECT_EQ(PublishMessageResponse{}.Result().value.dump(), "{}");
}

TEST(MqttClientMessages, ErrorFactory)
{
    const struct
    {
        MqttClientServiceErrorId id;
        int code;
        const char* message;
    } cases[] = {
        {MqttClientServiceErrorId::Unspecified, -32000, ""},
        {MqttClientServiceErrorId::NotConnectedToBroker, -32001, "Not connected to broker"},
        {MqttClientServiceErrorId::ParametersMismatch, -32002, "Parameters Mismatch"},
        {MqttClientServiceErrorId::InvalidBrokerAddressFormat, -32003, "Invalid broker address format"},
    };
    for (const auto& c : cases) {
        const auto error = CMqttClientServiceErrorFactory::Create(c.id);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, QString::fromLatin1(c.message));
        EXPECT_FALSE(error.data.has_value());
    }
}

} // namespace
