#pragma once
// One MQTT client of the service towards one broker, on libmosquitto's own network thread.
// Calls that wait for the broker (connect, subscribe, disconnect) wait on a condition with a
// bound; messages arrive on that thread through the callback.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

struct mosquitto;
struct mosquitto_message;

namespace mqttsim {

struct TlsSettings
{
    std::optional<std::string> caFile;
    std::optional<std::string> caFolder;
    std::string certificateFile;
    std::string privateKey;

    bool operator==(const TlsSettings& o) const
    {
        return caFile == o.caFile && caFolder == o.caFolder && certificateFile == o.certificateFile
               && privateKey == o.privateKey;
    }
};

struct Credentials
{
    std::string clientId;
    std::optional<std::string> username;
    std::optional<std::string> password;

    bool operator==(const Credentials& o) const
    {
        return clientId == o.clientId && username == o.username && password == o.password;
    }
};

class CBrokerLink
{
public:
    // Called on the network thread with topic and payload.
    using MessageHandler = std::function<void(const std::string&, const std::string&)>;

    CBrokerLink(std::string host, int port, std::optional<TlsSettings> tls, Credentials credentials,
                MessageHandler onMessage);
    ~CBrokerLink();
    CBrokerLink(const CBrokerLink&) = delete;
    CBrokerLink& operator=(const CBrokerLink&) = delete;

    // True once the broker accepted the connection within timeoutMs.
    bool connect(int keepAliveSeconds, int timeoutMs);
    bool connected() const;
    bool disconnect(int timeoutMs);
    bool publish(const std::string& topic, const std::string& data, int qos, bool retained);
    // True once the broker granted the subscription within timeoutMs.
    bool subscribe(const std::string& topic, int qos, int timeoutMs);

private:
    static void onConnect(mosquitto*, void* self, int rc);
    static void onDisconnect(mosquitto*, void* self, int rc);
    static void onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message);
    void close();

    std::string m_host;
    int m_port;
    std::optional<TlsSettings> m_tls;
    Credentials m_credentials;
    MessageHandler m_onMessage;
    mosquitto* m_client = nullptr;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_connected = false;
    int m_connectResult = -1;
    int m_grantedMid = 0;
    bool m_granted = false;
};

} // namespace mqttsim
