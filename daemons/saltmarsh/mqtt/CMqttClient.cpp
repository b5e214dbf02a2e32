/*
 * Runs one broker connection per client object, each on a libmosquitto handle with its own network
 * thread. connectBroker builds a fresh handle, sets up TLS if a key mode asks for it, starts the
 * thread and sleeps until onConnect reports the broker's answer through g_acks. Subscriptions are
 * kept in g_subscriptions, where onMessage finds the client to emit for and onConnect finds what
 * to renew after a lost link. publish and onPublish share m_queued, the ids of messages still
 * open. Both registries are keyed by handle, and releaseHandle clears them after joining the
 * thread and before destroying the handle.
 */
#include "CMqttClient.h"

#include "station/runtime.h"

#include <QDebug>
#include <QHostAddress>
#include <QLoggingCategory>

#include <fcntl.h>
#include <mosquitto.h>
#include <openssl/engine.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <vector>

namespace CEM {

namespace {

// The library's callbacks get only the handle: what belongs to a handle lives here.
struct Acknowledgement
{
    // The broker's answer, with a meaning only once acknowledged is true: 0 is accepted, anything
    // else a refusal.
    int code = 0;
    // Stays true after the first answer, which is how onConnect tells a reconnect from the first
    // connect.
    bool acknowledged = false;
};
// Guards g_acks, which connectBroker reads in the caller's thread while onConnect writes it in the
// network thread.
std::mutex g_ackMutex;
// One condition for the whole process: a wake may belong to another client, so the waiter looks at
// its own entry again.
std::condition_variable g_ackChanged;
// An entry lives from just before mosquitto_connect until disconnectBroker or releaseHandle.
// Without one, onConnect ignores its callback.
std::map<mosquitto*, Acknowledgement> g_acks;

// One topic filter of one handle. The client is not owned; the pointer holds because a client's
// destructor takes its entries out before the object goes.
struct Subscription
{
    CMqttClient* client;
    // Kept beside the client because callbacks look up by handle, and a client gets a new handle
    // with each connect.
    mosquitto* handle;
    std::string topic;
    // The QoS asked for last; onConnect uses it when it renews the subscription.
    int qos;
};
// Held for a look-up or a change only: receivedMessage goes out after it, so a receiver
// connected directly may subscribe.
std::mutex g_subscriptionMutex;
// Kept in the order of subscribing; onMessage stops at the first filter that matches.
std::vector<Subscription> g_subscriptions;

// mosquitto_lib_init works for the whole process and is not thread-safe, so the first client runs
// it while others being built wait.
std::once_flag g_libraryInit;

// Erasing a handle that has no entry does nothing, so disconnectBroker and releaseHandle may both
// call this for the same handle.
void forgetAcknowledgement(mosquitto* handle)
{
    std::lock_guard<std::mutex> lock(g_ackMutex);
    g_acks.erase(handle);
}

// Subscriptions go with their handle: no message of an old handle reaches a client.
void forgetSubscriptions(mosquitto* handle)
{
    std::lock_guard<std::mutex> lock(g_subscriptionMutex);
    g_subscriptions.erase(std::remove_if(g_subscriptions.begin(), g_subscriptions.end(),
                                         [handle](const Subscription& s) { return s.handle == handle; }),
                          g_subscriptions.end());
}

// Translates a library code for three result enums. The first switch uses names that the
// subscribe, unsubscribe and publish results have in common; a code with no name of its own ends
// as kUnspecifiedError.
template <class Result> Result mapCode(int code)
{
    switch (code) {
    case MOSQ_ERR_SUCCESS: return Result::kSuccess;
    case MOSQ_ERR_NOMEM: return Result::kOutOfMemory;
    case MOSQ_ERR_INVAL: return Result::kInputParametersInvalid;
    case MOSQ_ERR_NO_CONN: return Result::kClientNotConnected;
    case MOSQ_ERR_MALFORMED_UTF8: return Result::kTopicNoValidUtf8;
    case MOSQ_ERR_OVERSIZE_PACKET: return Result::kPacketOversized;
    default: break;
    }
    // Has to be if constexpr: the other two enums lack these names, and the template would not
    // compile for them. MOSQ_ERR_PAYLOAD_SIZE thus gives kPayloadTooLarge for a publish but
    // kUnspecifiedError for a subscribe.
    if constexpr (std::is_same_v<Result, CMqttClient::PublishResult>) {
        switch (code) {
        case MOSQ_ERR_PROTOCOL: return Result::kProtocolError;
        case MOSQ_ERR_PAYLOAD_SIZE: return Result::kPayloadTooLarge;
        case MOSQ_ERR_QOS_NOT_SUPPORTED: return Result::kQualityOfServiceNotSupported;
        default: break;
        }
    }
    return Result::kUnspecifiedError;
}

// Tells whether a certificate in the file can be decoded. Its dates and issuer are not looked at
// here.
bool validPemCertificate(const std::string& path)
{
    // The e flag opens the file close-on-exec, so a child process does not inherit it.
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file)
        return false;
    X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
    std::fclose(file);
    // X509_free accepts null, so a file that does not decode needs no branch of its own.
    X509_free(certificate);
    return certificate != nullptr;
}

bool readable(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "re");
    if (file)
        std::fclose(file);
    return file != nullptr;
}

QString host(const MqttConfigurationData& settings) { return settings.server_url; }

} // namespace

// Opens no connection: the settings are copied, and the handle is made in connectBroker. Changes
// the caller makes to its own settings afterwards do not reach this client.
CMqttClient::CMqttClient(const MqttConfigurationData& settings, const MqttTlsSettings& tls)
    : m_settings(settings), m_tls(tls)
{
    std::call_once(g_libraryInit, [] {
        mosquitto_lib_init();
        // receivedMessage crosses threads.
        qRegisterMetaType<std::string>("std::string");
    });
}

// The network thread must be joined before the members go, since the callbacks reach this object
// through userData.
CMqttClient::~CMqttClient() { releaseHandle(); }

QString CMqttClient::pkcs11ModulePath() { return station::qpath(QStringLiteral("/usr/lib/libckteec.so.0")); }

void CMqttClient::releaseHandle()
{
    if (!m_handle)
        return;
    // Disconnecting first ends the network thread by itself (also while it waits to
    // reconnect), so the thread is joined, never cancelled in the middle of a callback.
    mosquitto_disconnect(m_handle);
    // With false this is a plain join. Once it returns, no callback runs for this handle and its
    // entries can be taken apart.
    mosquitto_loop_stop(m_handle, false);
    // Both registries are cleared before the destroy because mosquitto_new may hand out the same
    // address again. A stale acknowledged entry would then survive the emplace in connectBroker
    // and pass for the new broker's answer.
    forgetAcknowledgement(m_handle);
    forgetSubscriptions(m_handle);
    mosquitto_destroy(m_handle);
    m_handle = nullptr;
    // After the handle, whose TLS context may hold a key of this engine. ENGINE_finish gives back
    // the reference from ENGINE_init, ENGINE_free the one from ENGINE_by_id.
    if (m_engine) {
        ENGINE_finish(m_engine);
        ENGINE_free(m_engine);
        m_engine = nullptr;
    }
    // The messages went with the handle. Ids left here would get no onPublish any more and would
    // count against kMaxQueuedMessages for good.
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queued.clear();
}

// A failure after mosquitto_new returns with the handle still set; cleanClientData, the next
// connectBroker or the destructor takes it down. m_handle has no lock, so calls that replace it
// must not overlap with other calls on this client.
CMqttClient::ConnectBrokerResult CMqttClient::connectBroker(int keepAliveIntervalInSeconds)
{
    // A handle of an earlier connection goes first, with its network thread.
    releaseHandle();

    const QByteArray clientId = m_settings.client_id.toUtf8();
    // For a null id the library makes up a random one, which it allows only with a clean session,
    // the true here. The last argument comes back to the callbacks as userData.
    m_handle = mosquitto_new(clientId.isEmpty() ? nullptr : clientId.constData(), true, this);
    if (!m_handle) {
        qWarning().noquote() << "[CMqttClient] cannot create client for host" << host(m_settings);
        return ConnectBrokerResult::kUnspecifiedError;
    }
    mosquitto_message_callback_set(m_handle, &CMqttClient::onMessage);
    // A new handle has no log callback. With a remembered 1 from the old handle, followLogLevel
    // would see no change and leave the callback unset.
    m_libraryLog = -1;
    followLogLevel();
    mosquitto_connect_callback_set(m_handle, &CMqttClient::onConnect);
    mosquitto_publish_callback_set(m_handle, &CMqttClient::onPublish);
    // After a lost link the library's thread reconnects by itself, waiting 5 s at first and then
    // longer, up to 60 s.
    mosquitto_reconnect_delay_set(m_handle, 5, 60, true);
    mosquitto_username_pw_set(m_handle, m_settings.username.toUtf8().constData(),
                              m_settings.password.toUtf8().constData());

    if (m_tls.keyMode != MqttTlsSettings::kNoTls) {
        // Has to come before mosquitto_connect, which takes the TLS options as they are then.
        const ConnectBrokerResult tls = setUpTls();
        if (tls != ConnectBrokerResult::kSuccess)
            return tls;
    }

    {
        std::lock_guard<std::mutex> lock(g_ackMutex);
        // Entered before the connect, because onConnect drops an answer whose handle it cannot
        // find.
        g_acks.emplace(m_handle, Acknowledgement{});
    }

    // A port of 0 or below means the default: -1 becomes 8883 with TLS and 1883 without. The key
    // mode decides this, not the scheme of a URL.
    const int port = m_settings.port > 0 ? m_settings.port : (m_tls.keyMode != MqttTlsSettings::kNoTls ? 8883 : 1883);
    const QByteArray hostName = m_settings.server_url.toUtf8();
    // Success here does not mean that the broker accepted the client; that answer is read by the
    // network thread started below.
    const int connected = mosquitto_connect(m_handle, hostName.constData(), port, keepAliveIntervalInSeconds);
    if (connected != MOSQ_ERR_SUCCESS) {
        qInfo().noquote() << "Got connect result " << connected;
        switch (connected) {
        case MOSQ_ERR_TLS:
        case MOSQ_ERR_ERRNO:
            qWarning().noquote() << "[CMqttClient] error connecting to" << host(m_settings)
                                 << mosquitto_strerror(connected);
            return connected == MOSQ_ERR_TLS ? ConnectBrokerResult::kConnectInputParametersInvalid
                                             : ConnectBrokerResult::kSystemCallReturnedError;
        case MOSQ_ERR_INVAL: return ConnectBrokerResult::kConnectInputParametersInvalid;
        default: return ConnectBrokerResult::kUnspecifiedError;
        }
    }

    switch (mosquitto_loop_start(m_handle)) {
    case MOSQ_ERR_SUCCESS: break;
    case MOSQ_ERR_INVAL: return ConnectBrokerResult::kLoopInputParametersInvalid;
    case MOSQ_ERR_NOT_SUPPORTED: return ConnectBrokerResult::kNoThreadSupport;
    default: return ConnectBrokerResult::kUnspecifiedError;
    }

    // The connect callback wakes the wait; it still looks every 500 ms as a bound.
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(g_ackMutex);
    for (;;) {
        // The entry decides, not the wake: an answer that came before this wait began is found by
        // the look-up after it. The mutex is free during the sleep, so onConnect can write.
        g_ackChanged.wait_for(lock, std::chrono::milliseconds(500));
        const auto found = g_acks.find(m_handle);
        // The entry disappears if disconnectBroker runs in another thread during the wait.
        if (found == g_acks.end())
            return ConnectBrokerResult::kBrokerAcknowledgementInternalError;
        if (found->second.acknowledged) {
            if (found->second.code == 0)
                return ConnectBrokerResult::kSuccess;
            qWarning().noquote() << "[CMqttClient] Broker refused the connection, code" << found->second.code
                                 << mosquitto_connack_string(found->second.code);
            return ConnectBrokerResult::kUnspecifiedError;
        }
        // Tested after the answer, so one that arrives with the last look still counts. With a
        // limit of 61000 ms and looks at most 500 ms apart, the wait ends after about 61.5 s at
        // the latest.
        if (std::chrono::steady_clock::now() - start >= m_ackLimit)
            return ConnectBrokerResult::kBrokerAcknowledgementTimedOut;
    }
}

// Prepares the fresh handle for a key in the token or in a file. Some failures leave m_engine set;
// releaseHandle gives it back.
CMqttClient::ConnectBrokerResult CMqttClient::setUpTls()
{
    if (m_tls.keyMode == MqttTlsSettings::kPkcs11Engine) {
        if (mosquitto_string_option(m_handle, MOSQ_OPT_TLS_ENGINE, "pkcs11") != MOSQ_ERR_SUCCESS)
            return ConnectBrokerResult::kConnectInputParametersInvalid;
        m_engine = ENGINE_by_id("pkcs11");
        if (!m_engine) {
            qInfo().noquote() << "[CMqttClient] Can't get pointer to pkcs11 engine";
            return ConnectBrokerResult::kConnectInputParametersInvalid;
        }
        const QByteArray module = pkcs11ModulePath().toLocal8Bit();
        // The module path is set before ENGINE_init so that the engine starts with this module.
        if (!ENGINE_ctrl_cmd_string(m_engine, "MODULE_PATH", module.constData(), 0) || !ENGINE_init(m_engine)) {
            qInfo().noquote() << "[CMqttClient] Can't load OP-TEE";
            ENGINE_free(m_engine);
            // Cleared because ENGINE_init did not succeed: releaseHandle would otherwise finish an
            // engine that was not started and free it a second time.
            m_engine = nullptr;
            return ConnectBrokerResult::kConnectInputParametersInvalid;
        }
        if (mosquitto_string_option(m_handle, MOSQ_OPT_TLS_KEYFORM, "engine") != MOSQ_ERR_SUCCESS)
            return ConnectBrokerResult::kConnectInputParametersInvalid;
    }

    std::string caFile;
    // An unset, empty or unreadable CA file is passed over silently, one without a certificate
    // with a log line. Either way caPath still supplies CA certificates.
    if (m_tls.caFile && !m_tls.caFile->empty() && readable(*m_tls.caFile)) {
        if (validPemCertificate(*m_tls.caFile))
            caFile = *m_tls.caFile;
        else
            qInfo().noquote() << "[CMqttClient] caCertificate File is not valid - use default certificate";
    }
    const std::string caPath =
        m_tls.caPath && !m_tls.caPath->empty() ? *m_tls.caPath : station::path("/etc/ssl/certs");

    if (m_tls.keyMode == MqttTlsSettings::kPkcs11Engine) {
        // The library would open the key URI as a file: it gets a context with the engine's
        // key instead, and checks nothing of its own on it.
        SSL_CTX* context = engineContext();
        if (!context)
            return ConnectBrokerResult::kConnectInputParametersInvalid;
        if (!caFile.empty() && !SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr))
            qInfo().noquote() << "[CMqttClient] caCertificate File is not valid - use default certificate";
        // Added beside the file, not in its place. OpenSSL searches the folder by subject hash
        // while it verifies.
        SSL_CTX_load_verify_locations(context, nullptr, caPath.c_str());
        // Keeps the library from applying its own defaults, so the protocol version and
        // verification set in engineContext are what counts.
        mosquitto_int_option(m_handle, MOSQ_OPT_SSL_CTX_WITH_DEFAULTS, 0);
        const int set = mosquitto_void_option(m_handle, MOSQ_OPT_SSL_CTX, context);
        SSL_CTX_free(context); // the handle holds its own reference
        if (set != MOSQ_ERR_SUCCESS) {
            qInfo().noquote() << "[CMqttClient] Couldnt set TLS for MQTT" << set;
            return ConnectBrokerResult::kUnspecifiedError;
        }
        qInfo().noquote() << "[CMqttClient] Using TLS with  pkcs11 engine";
        return ConnectBrokerResult::kSuccess;
    }

    // Here the library reads the certificate and key files itself. A null CA file leaves caPath as
    // the only source of CA certificates.
    const int set = mosquitto_tls_set(m_handle, caFile.empty() ? nullptr : caFile.c_str(), caPath.c_str(),
                                      m_tls.certificateFile.c_str(), m_tls.privateKey.c_str(), nullptr);
    if (set != MOSQ_ERR_SUCCESS) {
        qInfo().noquote() << "[CMqttClient] Couldnt set TLS for MQTT" << set;
        return ConnectBrokerResult::kUnspecifiedError;
    }
    qInfo().noquote() << "[CMqttClient] Using TLS with plaintext certificates";
    return ConnectBrokerResult::kSuccess;
}

// Builds the client context around a key loaded through the engine. setUpTls must have initialised
// m_engine before; the caller owns the returned context, and null means that certificate or key
// could not be used.
SSL_CTX* CMqttClient::engineContext()
{
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        return nullptr;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL_CTX_set_options(context, SSL_OP_NO_COMPRESSION);
    // Makes the handshake fail if the broker's certificate does not verify; an OpenSSL client
    // would otherwise carry on.
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // The broker's certificate must name the host (or address) we connect to.
    X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
    const QByteArray hostName = m_settings.server_url.toUtf8();
    if (QHostAddress(m_settings.server_url).isNull())
        X509_VERIFY_PARAM_set1_host(param, hostName.constData(), size_t(hostName.size()));
    else
        X509_VERIFY_PARAM_set1_ip_asc(param, hostName.constData());

    // The PIN goes to the engine apart from the URI: the engine prints URIs it cannot load.
    QByteArray uri = QByteArray::fromStdString(m_tls.privateKey);
    QByteArray pin;
    const int at = uri.indexOf(";pin-value=");
    // Cuts the PIN out of the URI. In "pkcs11:token=t;pin-value=42;type=private" at is 14 and end
    // is 27; the marker has 11 characters, so the PIN is the 2 characters from 25. Removing 13
    // characters from 14 leaves "pkcs11:token=t;type=private". With no further semicolon, both
    // reach to the end.
    if (at >= 0) {
        const int end = uri.indexOf(';', at + 1);
        pin = uri.mid(at + 11, end < 0 ? -1 : end - at - 11);
        uri.remove(at, end < 0 ? uri.size() - at : end - at);
    }
    // Before the key is loaded, since that is when the engine needs the PIN.
    if (!pin.isEmpty() && !ENGINE_ctrl_cmd_string(m_engine, "PIN", pin.constData(), 0))
        qInfo().noquote() << "[CMqttClient] The token's PIN was not taken by the engine";
    pin.fill('\0');
    EVP_PKEY* key = ENGINE_load_private_key(m_engine, uri.constData(), nullptr, nullptr);
    // The certificate goes in before the key: OpenSSL then refuses a private key that does not
    // belong to it.
    const bool chain = SSL_CTX_use_certificate_chain_file(context, m_tls.certificateFile.c_str()) == 1;
    const bool keyUsed = key && SSL_CTX_use_PrivateKey(context, key) == 1;
    // The context took its own reference to the key. A null key is accepted here too.
    EVP_PKEY_free(key);
    // If both failed, the line names the certificate.
    if (!chain || !keyUsed) {
        qInfo().noquote() << "[CMqttClient] Couldnt set TLS for MQTT:"
                          << (chain ? "key not loaded from the token" : "certificate not loaded");
        SSL_CTX_free(context);
        return nullptr;
    }
    return context;
}

// Ends the connection but keeps the handle and its subscription entries until the next
// connectBroker or cleanClientData. As the acknowledgement goes first, a connect callback still
// under way finds no entry and does nothing.
CMqttClient::DisconnectBrokerResult CMqttClient::disconnectBroker()
{
    forgetAcknowledgement(m_handle);
    switch (mosquitto_disconnect(m_handle)) {
    case MOSQ_ERR_SUCCESS: return DisconnectBrokerResult::kSuccess;
    case MOSQ_ERR_INVAL: return DisconnectBrokerResult::kInputParametersInvalid;
    case MOSQ_ERR_NO_CONN: return DisconnectBrokerResult::kClientNotConnected;
    default: return DisconnectBrokerResult::kUnspecifiedError;
    }
}

CMqttClient::SubscribeResult CMqttClient::subscribe(const std::string& topic, int qos)
{
    // Held across the library call: a retained message may arrive at once, and onMessage then
    // waits for this mutex until the new entry is in the list.
    std::lock_guard<std::mutex> lock(g_subscriptionMutex);
    int id = 0;
    const SubscribeResult result = mapCode<SubscribeResult>(mosquitto_subscribe(m_handle, &id, topic.c_str(), qos));
    if (result != SubscribeResult::kSuccess)
        return result;
    // One entry per topic of a handle: every session and every restart of a client subscribes
    // again, and each entry more would be one delivery more of every message.
    const auto same = std::find_if(g_subscriptions.begin(), g_subscriptions.end(), [&](const Subscription& s) {
        return s.handle == m_handle && s.topic == topic;
    });
    if (same == g_subscriptions.end())
        g_subscriptions.push_back({this, m_handle, topic, qos});
    else
        same->qos = qos;
    return result;
}

int CMqttClient::subscriptions() const
{
    std::lock_guard<std::mutex> lock(g_subscriptionMutex);
    return int(std::count_if(g_subscriptions.begin(), g_subscriptions.end(),
                             [this](const Subscription& s) { return s.client == this; }));
}

CMqttClient::UnsubscribeResult CMqttClient::unsubscribe(const std::string& topic)
{
    int id = 0;
    return mapCode<UnsubscribeResult>(mosquitto_unsubscribe(m_handle, &id, topic.c_str()));
}

// For QoS 1 and 2, kSuccess means that the library has taken the message, not that the broker has
// it. A QoS 0 message is not counted, and with the link down it is answered with
// kClientNotConnected.
CMqttClient::PublishResult CMqttClient::publish(const MqttMessage& message)
{
    // Messages of QoS 1 and 2 wait in the library while the link is down: bounded.
    std::unique_lock<std::mutex> lock(m_queueMutex, std::defer_lock);
    if (message.qos > 0) {
        lock.lock();
        // With 999 ids open a message still goes through and makes it 1000; the next one is
        // refused before the library sees it.
        if (int(m_queued.size()) >= kMaxQueuedMessages) {
            qWarning().noquote() << QStringLiteral("[CMqttClient] Outgoing queue full (%1 messages), dropped message to %2")
                                        .arg(kMaxQueuedMessages)
                                        .arg(QString::fromStdString(message.topic));
            return PublishResult::kUnspecifiedError;
        }
    }
    followLogLevel();
    int id = 0;
    // For QoS 1 and 2 m_queueMutex is still held here. onPublish takes the same mutex, so it
    // cannot look for the id before the insert below; otherwise the id would stay in m_queued.
    const int code = mosquitto_publish(m_handle, &id, message.topic.c_str(), int(message.payload.size()),
                                       message.payload.data(), message.qos, message.retain);
    // With the link down the library still keeps a message of QoS 1 or 2 and sends it once it
    // is back: that one is queued, and answered as such, or a caller that tries again on an
    // error would have it sent twice.
    if (message.qos > 0 && (code == MOSQ_ERR_SUCCESS || code == MOSQ_ERR_NO_CONN)) {
        m_queued.insert(id);
        return PublishResult::kSuccess;
    }
    return mapCode<PublishResult>(code);
}

void CMqttClient::cleanClientData()
{
    qInfo().noquote() << "[CMqttClient] Clean mosquitto client data";
    // The library stays initialised: other clients of the process still use it.
    releaseHandle();
}

void CMqttClient::onConnect(mosquitto* handle, void* userData, int code)
{
    ::fcntl(mosquitto_socket(handle), F_SETFD, FD_CLOEXEC); // the library opens its socket without it
    bool reconnected = false;
    {
        std::lock_guard<std::mutex> lock(g_ackMutex);
        const auto found = g_acks.find(handle);
        if (found == g_acks.end())
            return;
        // The first answer finds acknowledged false and is no reconnect. A refused reconnect is
        // none either, but the next accepted one is, since acknowledged stays true.
        reconnected = found->second.acknowledged && code == 0;
        found->second.acknowledged = true;
        found->second.code = code;
    }
    g_ackChanged.notify_all();
    if (!reconnected)
        return;
    // Clean session: the broker forgot the subscriptions with the lost connection.
    auto* client = static_cast<CMqttClient*>(userData);
    std::lock_guard<std::mutex> lock(g_subscriptionMutex);
    for (const Subscription& s : g_subscriptions) {
        if (s.handle == handle && s.client == client) {
            int id = 0;
            mosquitto_subscribe(handle, &id, s.topic.c_str(), s.qos);
        }
    }
}

void CMqttClient::onMessage(mosquitto* handle, void*, const mosquitto_message* message)
{
    if (!message || !message->topic)
        return;
    const std::string topic(message->topic);
    // Up to the first zero byte; a message without payload carries empty data.
    const char* bytes = static_cast<const char*>(message->payload);
    // The length bounds the search, so a payload without a zero byte is taken whole; the bytes
    // 'a', 'b', 0, 'c' give "ab".
    const std::string payload = bytes ? std::string(bytes, strnlen(bytes, size_t(message->payloadlen))) : std::string();
    // Once per message, however many of the handle's filters match it (a/# and a/b both).
    CMqttClient* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(g_subscriptionMutex);
        for (const Subscription& s : g_subscriptions) {
            bool matches = false;
            if (s.handle == handle &&
                mosquitto_topic_matches_sub(s.topic.c_str(), topic.c_str(), &matches) == MOSQ_ERR_SUCCESS && matches) {
                receiver = s.client;
                break;
            }
        }
    }
    // Emitted in the handle's network thread, which releaseHandle joins before the client is gone,
    // so the pointer is still good after the mutex was released.
    if (receiver)
        Q_EMIT receiver->receivedMessage(topic, payload);
}

void CMqttClient::followLogLevel()
{
    const int wanted = QLoggingCategory::defaultCategory()->isInfoEnabled() ? 1 : 0;
    // exchange stores the new state and returns the old one, so the library is called only on a
    // change. The starting -1 equals neither 0 nor 1, which makes the first look on a handle
    // always set it.
    if (m_handle && m_libraryLog.exchange(wanted) != wanted)
        mosquitto_log_callback_set(m_handle, wanted ? &CMqttClient::onLog : nullptr);
}

void CMqttClient::onLog(mosquitto*, void*, int level, const char* text)
{
    // Every packet is a library line: format none that nobody reads.
    if (!QLoggingCategory::defaultCategory()->isInfoEnabled())
        return;
    switch (level) {
    case MOSQ_LOG_INFO:
    case MOSQ_LOG_NOTICE:
    case MOSQ_LOG_WARNING:
    case MOSQ_LOG_ERR:
    case MOSQ_LOG_DEBUG:
        qInfo().noquote() << maskSecrets(QString::asprintf("[CMqttClient] MQTT LOG(%i):%s\n", level, text ? text : ""));
        break;
    default:
        break;
    }
}

// Runs when a QoS 1 or 2 message has completed its handshake, and for QoS 0 once it was sent.
// Erasing an id that is not in the set does nothing.
void CMqttClient::onPublish(mosquitto*, void* userData, int messageId)
{
    auto* client = static_cast<CMqttClient*>(userData);
    std::lock_guard<std::mutex> lock(client->m_queueMutex);
    client->m_queued.erase(messageId);
}

} // namespace CEM
