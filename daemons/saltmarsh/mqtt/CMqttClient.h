#pragma once
// The daemon's client of one MQTT broker on libmosquitto: connect (blocking until the
// broker acknowledged), publish, subscribe, disconnect. Messages of subscribed topics come
// back as receivedMessage, emitted in the library's network thread.

#include "MqttTypes.h"

#include <QMetaEnum>
#include <QObject>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <string>

struct mosquitto;
struct mosquitto_message;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct engine_st ENGINE;

namespace CEM {

class CMqttClient : public QObject
{
    Q_OBJECT
public:
    enum class ConnectBrokerResult {
        kSuccess = 0,
        kConnectInputParametersInvalid = 1,
        kSystemCallReturnedError = 2,
        kLoopInputParametersInvalid = 3,
        kNoThreadSupport = 4,
        kBrokerAcknowledgementInternalError = 5,
        kBrokerAcknowledgementTimedOut = 6,
        kUnspecifiedError = 7,
    };
    Q_ENUM(ConnectBrokerResult)
    enum class DisconnectBrokerResult {
        kSuccess = 0,
        kInputParametersInvalid = 1,
        kClientNotConnected = 2,
        kUnspecifiedError = 3,
    };
    Q_ENUM(DisconnectBrokerResult)
    enum class SubscribeResult {
        kSuccess = 0,
        kInputParametersInvalid = 1,
        kOutOfMemory = 2,
        kClientNotConnected = 3,
        kTopicNoValidUtf8 = 4,
        kPacketOversized = 5,
        kUnspecifiedError = 6,
    };
    Q_ENUM(SubscribeResult)
    enum class UnsubscribeResult {
        kSuccess = 0,
        kInputParametersInvalid = 1,
        kOutOfMemory = 2,
        kClientNotConnected = 3,
        kTopicNoValidUtf8 = 4,
        kPacketOversized = 5,
        kUnspecifiedError = 6,
    };
    Q_ENUM(UnsubscribeResult)
    enum class PublishResult {
        kSuccess = 0,
        kInputParametersInvalid = 1,
        kOutOfMemory = 2,
        kClientNotConnected = 3,
        kProtocolError = 4,
        kPayloadTooLarge = 5,
        kTopicNoValidUtf8 = 6,
        kQualityOfServiceNotSupported = 7,
        kPacketOversized = 8,
        kUnspecifiedError = 9,
    };
    Q_ENUM(PublishResult)

    // Messages of QoS 1 and 2 the library may hold unacknowledged (the link may be down).
    static constexpr int kMaxQueuedMessages = 1000;

    CMqttClient(const MqttConfigurationData& settings, const MqttTlsSettings& tls);
    ~CMqttClient() override;

    SubscribeResult subscribe(const std::string& topic, int qos);
    UnsubscribeResult unsubscribe(const std::string& topic);
    PublishResult publish(const MqttMessage& message);
    // Entries of this client in the subscription registry: one per topic.
    int subscriptions() const;
    // Ends the use of the library's handle after a failed connect.
    void cleanClientData();

    // How long connectBroker waits for the acknowledgement (61 s; shorter in tests).
    void setAcknowledgementLimit(std::chrono::milliseconds limit) { m_ackLimit = limit; }
    // The engine's module (the token library); tests point it elsewhere.
    static QString pkcs11ModulePath();

    // Text of a result's key, e.g. "kSuccess".
    template <class Result> static QString keyName(Result result);

Q_SIGNALS:
    void receivedMessage(std::string topic, std::string payload);

public Q_SLOTS:
    ConnectBrokerResult connectBroker(int keepAliveIntervalInSeconds);
    DisconnectBrokerResult disconnectBroker();

private:
    static void onConnect(mosquitto* handle, void* userData, int code);
    static void onMessage(mosquitto* handle, void* userData, const mosquitto_message* message);
    static void onLog(mosquitto* handle, void* userData, int level, const char* text);
    static void onPublish(mosquitto* handle, void* userData, int messageId);

    ConnectBrokerResult setUpTls();
    SSL_CTX* engineContext();
    // Stops the network thread and destroys the handle (with its registry entries).
    void releaseHandle();
    // The library formats a line for every packet once a log callback is set, so the callback
    // is set only while info lines are wanted; followed at each connect and publish.
    void followLogLevel();

    MqttConfigurationData m_settings;
    MqttTlsSettings m_tls;
    mosquitto* m_handle = nullptr;
    ENGINE* m_engine = nullptr;
    std::chrono::milliseconds m_ackLimit{61000};
    std::atomic<int> m_libraryLog{-1}; // whether the log callback is set, -1 before the first look
    std::mutex m_queueMutex;
    std::set<int> m_queued; // message ids of QoS 1 and 2 not yet acknowledged
};

template <class Result> QString CMqttClient::keyName(Result result)
{
    const QMetaEnum meta = QMetaEnum::fromType<Result>();
    const char* key = meta.valueToKey(int(result));
    return key ? QString::fromLatin1(key) : QString::number(int(result));
}

} // namespace CEM

Q_DECLARE_METATYPE(std::string)
