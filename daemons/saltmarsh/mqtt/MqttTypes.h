#pragma once
// The records that feed one broker client: connection settings, TLS settings and one
// outgoing message.

#include "keysmith/CPkcs11Key.h"

#include <QString>

#include <optional>
#include <string>

namespace CEM {

struct MqttConfigurationData
{
    QString server_url;
    int port = -1; // -1: the default port of the transport
    QString client_id; // empty: the library picks one
    QString username;
    QString password;

    bool operator==(const MqttConfigurationData& other) const
    {
        return server_url == other.server_url && port == other.port && client_id == other.client_id &&
               username == other.username && password == other.password;
    }
    bool operator!=(const MqttConfigurationData& other) const { return !(*this == other); }
};

struct MqttTlsSettings
{
    enum KeyMode : int {
        kNoTls = 0,
        kPlaintextCertificates = 1,
        kPkcs11Engine = 2,
    };

    // No TLS: a plain TCP connection.
    MqttTlsSettings() = default;
    // Throws std::runtime_error when the certificate or the key is no regular file. A key
    // file holding a token key reference (objectclass 3) selects the engine.
    MqttTlsSettings(const std::string& certificatePath, const std::string& privateKeyPath, const std::string& caFileText,
                    const std::string& caPathText);

    std::string certificateFile;
    std::optional<keysmith::CPkcs11Key> pkcs11Key;
    std::string privateKey; // a path, or the key's PKCS#11 URI (carries the PIN: never log it)
    int keyMode = kNoTls;
    std::optional<std::string> caFile;
    std::optional<std::string> caPath;
};

struct MqttMessage
{
    std::string topic;
    std::string payload;
    int qos = 0;
    bool retain = false;
};

// A log text with every "pin-value=" value masked.
QString maskSecrets(const QString& text);

} // namespace CEM
