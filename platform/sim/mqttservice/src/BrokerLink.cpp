#include "BrokerLink.h"

#include <mosquitto.h>

#include <chrono>
#include <cstdio>

namespace mqttsim {

namespace {
struct LibraryInit
{
    LibraryInit() { mosquitto_lib_init(); }
    ~LibraryInit() { mosquitto_lib_cleanup(); }
};
} // namespace

CBrokerLink::CBrokerLink(std::string host, int port, std::optional<TlsSettings> tls, Credentials credentials,
                         MessageHandler onMessage)
    : m_host(std::move(host))
    , m_port(port)
    , m_tls(std::move(tls))
    , m_credentials(std::move(credentials))
    , m_onMessage(std::move(onMessage))
{
    static LibraryInit init;
}

CBrokerLink::~CBrokerLink() { close(); }

void CBrokerLink::close()
{
    if (!m_client)
        return;
    mosquitto_disconnect(m_client);
    mosquitto_loop_stop(m_client, true);
    mosquitto_destroy(m_client);
    m_client = nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_connected = false;
}

bool CBrokerLink::connect(int keepAliveSeconds, int timeoutMs)
{
    close();
    m_client = mosquitto_new(m_credentials.clientId.empty() ? nullptr : m_credentials.clientId.c_str(), true, this);
    if (!m_client)
        return false;
    mosquitto_connect_callback_set(m_client, &CBrokerLink::onConnect);
    mosquitto_disconnect_callback_set(m_client, &CBrokerLink::onDisconnect);
    mosquitto_subscribe_callback_set(m_client, &CBrokerLink::onSubscribe);
    mosquitto_message_callback_set(m_client, &CBrokerLink::onMessage);
    // Small messages one at a time: Nagle's wait would dominate every round trip.
    mosquitto_int_option(m_client, MOSQ_OPT_TCP_NODELAY, 1);
    int rc = MOSQ_ERR_SUCCESS;
    if (m_tls) {
        const char* caFile = m_tls->caFile && !m_tls->caFile->empty() ? m_tls->caFile->c_str() : nullptr;
        const char* caFolder = m_tls->caFolder && !m_tls->caFolder->empty() ? m_tls->caFolder->c_str() : nullptr;
        const char* certificate = m_tls->certificateFile.empty() ? nullptr : m_tls->certificateFile.c_str();
        const char* key = m_tls->privateKey.empty() ? nullptr : m_tls->privateKey.c_str();
        rc = mosquitto_tls_set(m_client, caFile, caFolder, certificate, certificate ? key : nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS && m_credentials.username)
        rc = mosquitto_username_pw_set(m_client, m_credentials.username->c_str(),
                                       m_credentials.password ? m_credentials.password->c_str() : nullptr);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_connectResult = -1;
    }
    // The blocking form fails at once on a refused socket or TLS handshake; the broker's
    // answer is then awaited below.
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_connect(m_client, m_host.c_str(), m_port, keepAliveSeconds);
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_loop_start(m_client);
    bool up = false;
    if (rc == MOSQ_ERR_SUCCESS) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_connectResult >= 0; });
        up = m_connectResult == 0;
    } else {
        std::fprintf(stderr, "[MqttServiceSim] broker %s:%d: %s\n", m_host.c_str(), m_port, mosquitto_strerror(rc));
    }
    if (!up)
        close();
    return up;
}

bool CBrokerLink::connected() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_client && m_connected;
}

bool CBrokerLink::disconnect(int timeoutMs)
{
    if (!connected())
        return false;
    if (mosquitto_disconnect(m_client) != MOSQ_ERR_SUCCESS)
        return false;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_connected; });
    }
    close();
    return true;
}

bool CBrokerLink::publish(const std::string& topic, const std::string& data, int qos, bool retained)
{
    return connected()
           && mosquitto_publish(m_client, nullptr, topic.c_str(), int(data.size()), data.data(), qos, retained)
                  == MOSQ_ERR_SUCCESS;
}

bool CBrokerLink::subscribe(const std::string& topic, int qos, int timeoutMs)
{
    if (!connected())
        return false;
    int mid = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    m_granted = false;
    m_grantedMid = 0;
    // The network thread takes the lock before it reports the grant, so it cannot slip past.
    if (mosquitto_subscribe(m_client, &mid, topic.c_str(), qos) != MOSQ_ERR_SUCCESS)
        return false;
    m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_grantedMid == mid; });
    return m_grantedMid == mid && m_granted;
}

void CBrokerLink::onConnect(mosquitto*, void* self, int rc)
{
    auto* link = static_cast<CBrokerLink*>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_connectResult = rc;
    link->m_connected = rc == 0;
    link->m_changed.notify_all();
}

void CBrokerLink::onDisconnect(mosquitto*, void* self, int)
{
    auto* link = static_cast<CBrokerLink*>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_connected = false;
    link->m_changed.notify_all();
}

void CBrokerLink::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted)
{
    auto* link = static_cast<CBrokerLink*>(self);
    std::lock_guard<std::mutex> lock(link->m_mutex);
    link->m_grantedMid = mid;
    // 0x80 is the broker's refusal.
    link->m_granted = count > 0 && granted[0] <= 2;
    link->m_changed.notify_all();
}

void CBrokerLink::onMessage(mosquitto*, void* self, const mosquitto_message* message)
{
    auto* link = static_cast<CBrokerLink*>(self);
    link->m_onMessage(message->topic ? message->topic : "",
                      std::string(static_cast<const char*>(message->payload), size_t(message->payloadlen)));
}

} // namespace mqttsim
