#include "grid/mqtt/cGridSettingsMQTT.h"

#include "core/readers/TimerFactory.h"
#include "core/store/iDatabase.h"
#include "grid/core/cGridSettings.h"
#include "grid/core/cGridSettingsManager.h"

#include "clients/branding/cBranding.h"
#include "clients/mqttclient/CMqttClientServiceConfig.h"
#include "clients/mqttclient/CMqttClientServiceInterface.h"
#include "libCommon/ITimer.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

namespace V2G {
namespace GridSettings {

using namespace lib_quorra::saltmarsh::mqtt_client_service;

namespace {

constexpr int kRetryMs = 3000;
constexpr int kAckMs = 5000;
constexpr int kConnectTimeout = 5;
constexpr int kRequestTimeout = 1;
const QString kAck = QStringLiteral("/ack");
const QString kGet = QStringLiteral("/get");
const QString kUpdate = QStringLiteral("/update");

bool toJsonObject(const QString& text, QJsonObject& object)
{
    if (text.isEmpty()) {
        qInfo().noquote() << "[cGridSettingsMQTT] Empty string!";
        return false;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        qInfo().noquote() << "[cGridSettingsMQTT] Can not convert to json";
        return false;
    }
    object = doc.object();
    return true;
}

// A request type read from its JSON text; empty when the text or the type's reader fails.
// The credentials text holds the password, and a parser's message quotes what it read: for
// that request only the exception's id is logged.
template <class T> std::optional<T> GenericDeserialize(const QString& text)
{
    try {
        return nlohmann::json::parse(text.toUtf8().toStdString()).get<T>();
    } catch (const nlohmann::json::exception& e) {
        if (std::is_same_v<T, CredentialsRequest>)
            qInfo().noquote() << "[GenericDeserialize] Error: json exception id" << e.id;
        else
            qInfo().noquote() << "[GenericDeserialize] Error: " + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        qInfo().noquote() << "[GenericDeserialize] Error: " + QString::fromUtf8(e.what());
    }
    return std::nullopt;
}

QString correlationIdOf(const QString& data)
{
    QJsonObject json;
    if (!toJsonObject(data, json) || !json.value(QStringLiteral("CorrelationId")).isString())
        return QString();
    return json.value(QStringLiteral("CorrelationId")).toString();
}

// Calls done with the job's status once it ends; a request that could not be sent counts
// as unanswered. Nothing runs after this client is gone.
template <class Job> void whenDone(QObject* owner, Job* job, const std::function<void(int)>& done)
{
    if (!job) {
        done(0);
        return;
    }
    const QPointer<QObject> alive(owner);
    job->RegisterCallback([alive, job, done](const libcommon::jsonrpc::IdType&) {
        if (alive)
            done(job->JobStatus());
    });
}

} // namespace

QString getSegmentBeforeLast(const QString& topic)
{
    const QStringList parts = topic.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() < 2) {
        qInfo().noquote() << "[cGridSettingsMQTT] The input string does not have enough segments.";
        return QString();
    }
    const QString segment = parts.at(parts.size() - 2);
    qInfo().noquote() << "[cGridSettingsMQTT] The segment before the last is:" << segment;
    return segment;
}

cGridSettingsMQTT::cGridSettingsMQTT(iDatabase& store, cGridSettingsManager& manager, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_manager(manager)
{
    m_retryTimer = TimerFactory::instance()->createTimer(QStringLiteral("MQTT_RetryTimer"), this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(kRetryMs);
    m_ackTimer = TimerFactory::instance()->createTimer(QStringLiteral("MQTT_AckTimer"), this);
    m_ackTimer->setSingleShot(true);
    m_ackTimer->setInterval(kAckMs);
    connect(&m_store, &iDatabase::sigUpdatedDatabaseData, this, &cGridSettingsMQTT::onDatabaseUpdate);
    connect(m_retryTimer, &libCommon::ITimer::timeout, this, &cGridSettingsMQTT::processMqttState);
    connect(m_ackTimer, &libCommon::ITimer::timeout, this, &cGridSettingsMQTT::onAckTimeout);
}

cGridSettingsMQTT::~cGridSettingsMQTT()
{
    delete m_configuration;
}

void cGridSettingsMQTT::setupMQTT()
{
    // The interface and its connection share one holder, so that replacing them frees both.
    auto* holder = new QObject(this);
    CMqttClientServiceInterface* fresh = CMqttClientServiceInterface::Create(QUrl(m_serviceUrl), holder);
    const bool created = fresh != nullptr;
    initMQTT(fresh, cBranding::instance().data());
    if (!created || fresh)
        delete holder;
}

void cGridSettingsMQTT::initMQTT(CMqttClientServiceInterface*& fresh, cBranding* branding)
{
    const QString koramId = m_store.getKoramId();
    if (koramId.isEmpty()) {
        m_reSetupPending = true;
        return;
    }
    if (!m_store.getGridSettingsEnabled()) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Can not setup MQTT because V2G_Enabled is false";
        return;
    }
    m_reSetupPending = false;
    m_identification = koramId;
    m_identification.replace(QLatin1Char('.'), QLatin1Char('_'));
    if (branding && branding->checkFeature(cBranding::V2G_EVSE_ID_Format)) {
        const QString format = branding->getFeatureValue(cBranding::V2G_EVSE_ID_Format);
        if (!format.isEmpty()) {
            QString fixed = format;
            fixed.remove(QStringLiteral("%1"));
            if (!m_identification.contains(fixed)) {
                QString formatted = format;
                m_identification = formatted.replace(QStringLiteral("%1"), m_identification);
            }
        }
    }
    m_topicHandlers.clear();
    m_topicHandlers.insert(topic(kAck), &cGridSettingsMQTT::onAckReceived);
    m_topicHandlers.insert(topic(kGet), &cGridSettingsMQTT::onGetRequest);
    m_topicHandlers.insert(topic(kUpdate), &cGridSettingsMQTT::onUpdateRequest);

    if (m_interface)
        delete m_interface->parent();
    m_interface = fresh;
    fresh = nullptr;

    delete m_configuration;
    m_configuration = CMqttClientServiceConfig::PreFillFromBranding(branding, m_identification.toStdString(), nullptr);

    if (m_interface) {
        connect(m_interface, &IMqttClientServiceInterface::SigConnected, this, &cGridSettingsMQTT::OnMqttConnected);
        connect(m_interface, &IMqttClientServiceInterface::SigDisconnected, this,
                &cGridSettingsMQTT::OnMqttDisconnected);
        connect(m_interface, &IMqttClientServiceInterface::SigTopicUpdatedNotification, this,
                &cGridSettingsMQTT::onNotification);
    }
    qInfo().noquote() << "[cGridSettingsMQTT] MQTT is ready";
}

QString cGridSettingsMQTT::topic(const QString& kind) const
{
    return QStringLiteral("wallbox/") + m_identification + QStringLiteral("/gridcodesettings") + kind +
           QStringLiteral("/v1");
}

void cGridSettingsMQTT::onDatabaseUpdate(int dataUpdateId)
{
    if (dataUpdateId == iDatabase::UPID_KoramId && m_reSetupPending) {
        qInfo().noquote() << "[cGridSettingsMQTT] KoramId was empty due to uninitialized iCAN re-setupMQTT";
        setupMQTT();
    }
}

void cGridSettingsMQTT::OnMqttConnected()
{
    qInfo().noquote() << "[cGridSettingsMQTT] Mqtt Server Is Connected!";
    enqueue({topic(QString()), settingsMessage(createCorrelationId()), 0, false});
    startBrokerConnection();
}

void cGridSettingsMQTT::OnMqttDisconnected()
{
    qInfo().noquote() << "[cGridSettingsMQTT] Mqtt Server Is Disconnected!";
    resetMqtt();
}

void cGridSettingsMQTT::startBrokerConnection()
{
    qInfo().noquote() << "[cGridSettingsMQTT] Connecting to TCP Server - Trying to establish connection with a broker";
    m_subscriptionCount = 0;
    processMqttState();
}

void cGridSettingsMQTT::resetMqtt()
{
    if (m_mqttStatus == StateUnknown)
        return;
    m_retryTimer->stop();
    m_ackTimer->stop();
    m_subscriptionCount = 0;
    m_publishList.clear();
    setMqttState(StateUnknown);
}

void cGridSettingsMQTT::setMqttState(eMqttState state)
{
    if (state == m_mqttStatus)
        return;
    m_mqttStatus = state;
    switch (state) {
    case StateUnknown:
        qInfo().noquote() << "[cGridSettingsMQTT] MQTT state is now Unknown";
        break;
    case StateTlsConfigured:
        qInfo().noquote() << "[cGridSettingsMQTT] TLS configuration set";
        processMqttState();
        break;
    case StateCredentialsSet:
        qInfo().noquote() << "[cGridSettingsMQTT] Credentials set";
        processMqttState();
        break;
    case StateConnected:
        qInfo().noquote() << "[cGridSettingsMQTT] Connection established";
        processMqttState();
        break;
    case StateSubscribed:
        processMqttState();
        break;
    case StateReadyToPublish:
        qInfo().noquote() << "[cGridSettingsMQTT] Ready to publish";
        if (!m_publishList.empty())
            publish();
        break;
    }
}

void cGridSettingsMQTT::processMqttState()
{
    if (m_retryTimer->isActive()) {
        qInfo().noquote() << "[cGridSettingsMQTT] Retry timer is in progress";
        return;
    }
    try {
        switch (m_mqttStatus) {
        case StateUnknown:
            qInfo().noquote() << "[cGridSettingsMQTT] Try to configure TLS";
            configure<TlsConfigurationRequest>(QStringLiteral("'TlsConfiguration'"),
                                               m_configuration ? m_configuration->TlsConfigurationRequestJson() : QString(),
                                               StateTlsConfigured, kRequestTimeout);
            break;
        case StateTlsConfigured:
            qInfo().noquote() << "[cGridSettingsMQTT] Try to set credentials";
            configure<CredentialsRequest>(QStringLiteral("'Credentials'"),
                                          m_configuration ? m_configuration->CredentialsRequestJson() : QString(),
                                          StateCredentialsSet, kRequestTimeout);
            break;
        case StateCredentialsSet:
            qInfo().noquote() << "[cGridSettingsMQTT] Try to connect to broker";
            configure<ConnectToBrokerRequest>(QStringLiteral("'connectToBroker'"),
                                              m_configuration ? m_configuration->ConnectToBrokerRequestJson() : QString(),
                                              StateConnected, kConnectTimeout);
            break;
        case StateConnected:
            qInfo().noquote() << "[cGridSettingsMQTT] Try to subscripe to topics";
            subscribeToTopics();
            break;
        case StateSubscribed:
            qInfo().noquote() << "[cGridSettingsMQTT] Subscription done";
            setMqttState(StateReadyToPublish);
            break;
        case StateReadyToPublish:
            qInfo().noquote() << "[cGridSettingsMQTT] Try to publish";
            publish();
            break;
        }
    } catch (const std::exception& e) {
        qInfo().noquote() << "[cGridSettingsMQTT] Can not establish connection due to error ( " +
                                 QString::fromUtf8(e.what()) + " )";
    }
}

bool cGridSettingsMQTT::usable() const
{
    return m_configuration && m_interface && m_interface->IsValid();
}

template <class Request>
void cGridSettingsMQTT::configure(const QString& label, const QString& json, eMqttState next, int timeout)
{
    if (!usable()) {
        qInfo().noquote() << "[cGridSettingsMQTT]" << label << "TCP Interface is not valid - reset";
        resetMqtt();
        return;
    }
    const std::optional<Request> request = GenericDeserialize<Request>(json);
    if (!request) {
        qInfo().noquote() << "[cGridSettingsMQTT]" << label << "Request is not valid";
        m_retryTimer->start();
        return;
    }
    auto* job = m_interface->Request(*request, timeout);
    const auto done = [this, label, next](int status) {
        switch (status) {
        case 1:
            qInfo().noquote() << "[cGridSettingsMQTT]" << label << "Response Recieved";
            setMqttState(next);
            break;
        case 2:
            qInfo().noquote() << "[cGridSettingsMQTT]" << label << "Error Response Recieved";
            m_retryTimer->start();
            break;
        case 0:
            qInfo().noquote() << "[cGridSettingsMQTT]" << label << "Undifined Response Recieved";
            m_retryTimer->start();
            break;
        default:
            qInfo().noquote() << "[cGridSettingsMQTT]" << label << "Should not reaach here!";
            break;
        }
    };
    whenDone(this, job, done);
}

void cGridSettingsMQTT::subscribeToTopics()
{
    if (!usable()) {
        qInfo().noquote() << "[cGridSettingsMQTT] 'Subscriptions' TCP Interface is not valid - reset";
        resetMqtt();
        return;
    }
    m_subscriptionCount = 0;
    for (auto it = m_topicHandlers.constBegin(); it != m_topicHandlers.constEnd(); ++it)
        subscripeToSingleTopic(it.key());
}

void cGridSettingsMQTT::subscripeToSingleTopic(const QString& topicText)
{
    if (!usable()) {
        qInfo().noquote() << "[cGridSettingsMQTT] 'Subscription' TCP Interface is not valid - reset";
        resetMqtt();
        return;
    }
    SubscribeTopicRequest request;
    request.broker.value = QUrl(m_configuration->BrokerUrl());
    request.topic.value = topicText;
    request.qos.value = 1;
    auto* job = m_interface->Request(request, kRequestTimeout);
    const auto done = [this, topicText](int status) {
        switch (status) {
        case 1:
            qInfo().noquote() << "[cGridSettingsMQTT] 'Subscription' Response Recieved for " + topicText;
            if (++m_subscriptionCount == m_topicHandlers.size())
                setMqttState(StateSubscribed);
            break;
        case 2:
        case 0:
            // Paced by the retry timer: a failing service is not asked again at once.
            qInfo().noquote() << QStringLiteral("[cGridSettingsMQTT] 'Subscription' %1 Response Recieved for ")
                                         .arg(status == 2 ? QStringLiteral("Error") : QStringLiteral("Undifined")) +
                                     topicText + QStringLiteral(" - try again");
            m_retryTimer->start();
            break;
        default:
            qInfo().noquote() << "[cGridSettingsMQTT] 'Subscription' Should not reaach here!";
            break;
        }
    };
    whenDone(this, job, done);
}

QString cGridSettingsMQTT::settingsMessage(const QString& correlationId)
{
    MQTTMsgSettings correlation;
    correlation.correlationId = correlationId;
    correlation.revision = m_manager.getRevision();
    correlation.time = currentTimestamp();
    QString message;
    m_manager.createMQTTGridSettingsMessage(correlation, message);
    return message;
}

void cGridSettingsMQTT::enqueue(MQTTPublishMessage message)
{
    // The first entry may be in flight; the oldest one waiting behind it gives way.
    if (int(m_publishList.size()) >= kMaxQueued) {
        qWarning().noquote() << "[cGridSettingsMQTT] Publish queue full, dropping the oldest waiting message for"
                             << m_publishList.at(1).topic;
        m_publishList.erase(m_publishList.begin() + 1);
    }
    m_publishList.push_back(std::move(message));
}

void cGridSettingsMQTT::publishGridCodeSettings()
{
    enqueue({topic(QString()), settingsMessage(createCorrelationId()), 0, false});
    if (!m_retryTimer->isActive() && !m_ackTimer->isActive() && m_publishList.size() == 1)
        processMqttState();
}

void cGridSettingsMQTT::publish()
{
    qInfo().noquote() << "[cGridSettingsMQTT] publish begin, mqttStatus" << int(m_mqttStatus) << ", publishList:"
                      << m_publishList.size();
    if (m_mqttStatus != StateReadyToPublish) {
        qInfo().noquote() << "[cGridSettingsMQTT] Could not publish due to wrong state - will try again";
        processMqttState();
    } else if (!usable()) {
        qInfo().noquote() << "[cGridSettingsMQTT] 'Publish' TCP Interface is not valid - reset";
        resetMqtt();
    } else if (m_publishList.empty()) {
        qInfo().noquote() << "[cGridSettingsMQTT] No messages to be published!";
    } else {
        const MQTTPublishMessage& first = m_publishList.front();
        PublishMessageRequest request;
        request.broker.value = QUrl(m_configuration->BrokerUrl());
        request.topic.value = first.topic;
        request.data.value = first.data;
        request.qos.value = first.qos;
        request.retained.value = first.retained;
        qInfo().noquote() << "[cGridSettingsMQTT] publish, send request:" << first.topic;
        const QString sent = first.topic;
        whenDone(this, m_interface->Request(request, kRequestTimeout), [this, sent](int status) { onPublished(status, sent); });
    }
    qInfo().noquote() << "[cGridSettingsMQTT] publish end";
}

void cGridSettingsMQTT::onPublished(int status, const QString& topicText)
{
    qInfo().noquote() << "[cGridSettingsMQTT] publish, handle response for topic:" << topicText << ", status:" << status;
    switch (status) {
    case 1:
        if (m_publishList.empty()) {
            qInfo().noquote() << "[cGridSettingsMQTT] Detect empty list while publishing";
            return;
        }
        if (getSegmentBeforeLast(m_publishList.front().topic).compare(QStringLiteral("ack"), Qt::CaseInsensitive) == 0) {
            qInfo().noquote() << "[cGridSettingsMQTT] ACK sent successfully - " + m_publishList.front().topic;
            m_publishList.pop_front();
            if (!m_retryTimer->isActive() && !m_publishList.empty())
                processMqttState();
        } else {
            m_ackTimer->start();
        }
        break;
    case 2:
        qInfo().noquote() << "[cGridSettingsMQTT] 'Publish' Error Response Recieved";
        m_retryTimer->start();
        break;
    case 0:
        qInfo().noquote() << "[cGridSettingsMQTT] 'Publish' Undifined Response Recieved";
        m_retryTimer->start();
        break;
    default:
        qInfo().noquote() << "[cGridSettingsMQTT] 'Publish' Should not reaach here!";
        break;
    }
}

void cGridSettingsMQTT::sendNextIfIdle()
{
    if (!m_retryTimer->isActive() && !m_ackTimer->isActive() && !m_publishList.empty())
        processMqttState();
}

void cGridSettingsMQTT::onAckTimeout()
{
    if (m_publishList.empty()) {
        qInfo().noquote() << "[cGridSettingsMQTT] Timedout but empty list";
        return;
    }
    const QString id = correlationIdOf(m_publishList.front().data);
    m_publishList.pop_front();
    if (!id.isNull())
        qInfo().noquote() << "[cGridSettingsMQTT] Timedout and did not receive ack for gridcodesettings message with "
                             "CorrelationId " + id;
    if (!m_retryTimer->isActive() && !m_publishList.empty())
        processMqttState();
}

void cGridSettingsMQTT::onNotification(const TopicUpdatedNotification& msg)
{
    qInfo().noquote() << "[cGridSettingsMQTTNotify] MQTT Notification Recieved:";
    qInfo().noquote() << "[cGridSettingsMQTTNotify] Broker: " + msg.broker.value.toString();
    onTopicUpdated(msg.topic.value, msg.data.value);
}

void cGridSettingsMQTT::onTopicUpdated(const QString& topicText, const QString& data)
{
    qInfo().noquote() << "[cGridSettingsMQTTNotify] Topic: " + topicText + " Data: " + data;
    for (auto it = m_topicHandlers.constBegin(); it != m_topicHandlers.constEnd(); ++it) {
        if (it.key().compare(topicText, Qt::CaseInsensitive) == 0) {
            (this->*it.value())(data);
            return;
        }
    }
}

void cGridSettingsMQTT::onGetRequest(const QString& data)
{
    const MQTTMsgSettings request = m_manager.ValidateMQTTGridSettings(data);
    if (!request.valid) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Missing CorrelationID from server in Get request!";
        return;
    }
    enqueue({topic(QStringLiteral("/get/ack")), createAckMessage(request.correlationId, true), 0, false});
    enqueue({topic(QString()), settingsMessage(request.correlationId), 0, false});
    if (!m_retryTimer->isActive() && m_publishList.size() == 2)
        processMqttState();
}

void cGridSettingsMQTT::onUpdateRequest(const QString& data)
{
    const MQTTMsgSettings request = m_manager.ValidateMQTTGridSettings(data);
    if (!request.valid) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Missing CorrelationID from server in Update request!";
        return;
    }
    const int expected = m_manager.getRevision() + 1;
    if (request.revision != expected) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Cancel update request corId:" << request.correlationId
                          << "due to wrong revision:" << request.revision << ", expected:" << expected;
        return;
    }
    const bool applied = m_manager.updateGridConfigurationsFromMQTT(data);
    if (applied)
        m_manager.setRevision(expected);
    enqueue({topic(QStringLiteral("/update/ack")), createAckMessage(request.correlationId, applied), 0, false});
    if (!m_retryTimer->isActive() && m_publishList.size() == 1)
        processMqttState();
    publishGridCodeSettings();
}

void cGridSettingsMQTT::onAckReceived(const QString& data)
{
    QJsonObject ack;
    if (!toJsonObject(data, ack)) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Can not convert data to Json!";
        return;
    }
    if (!ack.value(QStringLiteral("CorrelationId")).isString() || !ack.value(QStringLiteral("Status")).isString()) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Expected CorrelationId and Status but did not receive valid data!";
        return;
    }
    if (m_publishList.empty() || getSegmentBeforeLast(m_publishList.front().topic) != QStringLiteral("gridcodesettings")) {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] Wrong message received! did not expect ack message";
        return;
    }
    const QString received = ack.value(QStringLiteral("CorrelationId")).toString();
    const QString sent = correlationIdOf(m_publishList.front().data);
    if (!sent.isNull() && sent.compare(received, Qt::CaseInsensitive) == 0) {
        m_ackTimer->stop();
        const QString status = ack.value(QStringLiteral("Status")).toString();
        qInfo().noquote() << "[cGridSettingsMQTTNotify] ACK for CorrelationId: " + received
                          << "received successfully with Status: " + status;
        if (status == QStringLiteral("Accepted")) {
            const int next = m_manager.getRevision() + 1;
            qInfo().noquote() << "[cGridSettingsMQTT] Update revision with" << next;
            m_manager.setRevision(next);
        }
        m_publishList.pop_front();
    } else {
        qInfo().noquote() << "[cGridSettingsMQTTNotify] CorrelationId missmatch - Received: " + received
                          << " But sent: " + sent;
    }
    sendNextIfIdle();
}

} // namespace GridSettings
} // namespace V2G
