#pragma once
// The provider backend reads and updates the grid-code settings over MQTT, through the local
// MQTT client service (JSON-RPC): a connection sequence driven by request completions, then
// one queued message in flight at a time.

#include "grid/core/iGridSettingsMQTT.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>

class iDatabase;
class cBranding;
namespace libCommon {
class ITimer;
}
namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {
class CMqttClientServiceInterface;
class IMqttClientServiceConfig;
class TopicUpdatedNotification;
} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra

namespace V2G {
namespace GridSettings {

class cGridSettingsManager;

enum eMqttState {
    StateUnknown = 0,
    StateTlsConfigured = 1,
    StateCredentialsSet = 2,
    StateConnected = 3,
    StateSubscribed = 4,
    StateReadyToPublish = 5,
};

struct MQTTPublishMessage
{
    QString topic;
    QString data;
    unsigned qos = 0;
    bool retained = false;
};

class cGridSettingsMQTT : public QObject, public iGridSettingsMQTT
{
    Q_OBJECT
public:
    // Waiting entries beyond this drop the oldest waiting one (never the one in flight).
    static constexpr int kMaxQueued = 1000;

    cGridSettingsMQTT(iDatabase& store, cGridSettingsManager& manager, QObject* parent = nullptr);
    ~cGridSettingsMQTT() override;

    void setupMQTT() override;
    void publishGridCodeSettings() override;

    void setServiceUrl(const QString& url) { m_serviceUrl = url; }
    eMqttState state() const { return m_mqttStatus; }
    QString identification() const { return m_identification; }
    int queued() const { return int(m_publishList.size()); }
    libCommon::ITimer* retryTimer() const { return m_retryTimer; }
    libCommon::ITimer* ackTimer() const { return m_ackTimer; }
    // The receive path of the service's "topicUpdated" notification.
    void onTopicUpdated(const QString& topic, const QString& data);

public slots:
    void OnMqttConnected();
    void OnMqttDisconnected();

private:
    using Handler = void (cGridSettingsMQTT::*)(const QString&);

    void initMQTT(lib_quorra::saltmarsh::mqtt_client_service::CMqttClientServiceInterface*& fresh, cBranding* branding);
    void onDatabaseUpdate(int dataUpdateId);
    void onNotification(const lib_quorra::saltmarsh::mqtt_client_service::TopicUpdatedNotification& msg);
    void processMqttState();
    void setMqttState(eMqttState state);
    void resetMqtt();
    void startBrokerConnection();
    template <class Request> void configure(const QString& label, const QString& json, eMqttState next, int timeout);
    void subscribeToTopics();
    void subscripeToSingleTopic(const QString& topic);
    void publish();
    void onPublished(int status, const QString& topic);
    void onAckTimeout();
    void onAckReceived(const QString& data);
    void onGetRequest(const QString& data);
    void onUpdateRequest(const QString& data);
    bool usable() const;
    QString topic(const QString& kind) const;
    QString settingsMessage(const QString& correlationId);
    void enqueue(MQTTPublishMessage message);
    void sendNextIfIdle();

    eMqttState m_mqttStatus = StateUnknown;
    QString m_identification;
    iDatabase& m_store;
    cGridSettingsManager& m_manager;
    bool m_reSetupPending = false;
    QPointer<lib_quorra::saltmarsh::mqtt_client_service::CMqttClientServiceInterface> m_interface;
    lib_quorra::saltmarsh::mqtt_client_service::IMqttClientServiceConfig* m_configuration = nullptr;
    libCommon::ITimer* m_retryTimer = nullptr;
    libCommon::ITimer* m_ackTimer = nullptr;
    QString m_serviceUrl = QStringLiteral("tcp://127.0.0.1:8899");
    int m_subscriptionCount = 0;
    std::deque<MQTTPublishMessage> m_publishList;
    QHash<QString, Handler> m_topicHandlers;
};

// The part of a topic before its last "/"-separated part; empty (and logged) with fewer
// than two parts.
QString getSegmentBeforeLast(const QString& topic);

} // namespace GridSettings
} // namespace V2G
