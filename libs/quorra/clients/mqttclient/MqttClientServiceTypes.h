#pragma once
// Parameter values of the MQTT client service's messages, each wrapping one value with its
// JSON form: texts and paths as JSON strings, QoS and keep-alive as integers (numbers are
// truncated and booleans taken as 0/1 when read), the retain flag as a boolean only.

#include <QString>
#include <QUrl>

#include <nlohmann/json_fwd.hpp>

#include <filesystem>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

// Written in QUrl's default formatting; read in tolerant mode without a validity check.
struct BrokerType
{
    QUrl value;
};

struct ClientIdType
{
    QString value;
};
struct UsernameType
{
    QString value;
};
struct PasswordType
{
    QString value;
};
struct TopicType
{
    QString value;
};
struct DataType
{
    QString value;
};

// Locations of files, never their contents.
struct CaFilePathType
{
    std::filesystem::path value;
};
struct CaFolderPathType
{
    std::filesystem::path value;
};
struct CertificateFilePathType
{
    std::filesystem::path value;
};
struct PrivateKeyType
{
    std::filesystem::path value;
};

struct QosType
{
    int value = 0;
};
struct PingIntervalInSecondsType
{
    int value = 0;
};
struct RetainedType
{
    bool value = false;
};

void to_json(nlohmann::json& j, const BrokerType& v);
void from_json(const nlohmann::json& j, BrokerType& v);
void to_json(nlohmann::json& j, const ClientIdType& v);
void from_json(const nlohmann::json& j, ClientIdType& v);
void to_json(nlohmann::json& j, const UsernameType& v);
void from_json(const nlohmann::json& j, UsernameType& v);
void to_json(nlohmann::json& j, const PasswordType& v);
void from_json(const nlohmann::json& j, PasswordType& v);
void to_json(nlohmann::json& j, const TopicType& v);
void from_json(const nlohmann::json& j, TopicType& v);
void to_json(nlohmann::json& j, const DataType& v);
void from_json(const nlohmann::json& j, DataType& v);
void to_json(nlohmann::json& j, const CaFilePathType& v);
void from_json(const nlohmann::json& j, CaFilePathType& v);
void to_json(nlohmann::json& j, const CaFolderPathType& v);
void from_json(const nlohmann::json& j, CaFolderPathType& v);
void to_json(nlohmann::json& j, const CertificateFilePathType& v);
void from_json(const nlohmann::json& j, CertificateFilePathType& v);
void to_json(nlohmann::json& j, const PrivateKeyType& v);
void from_json(const nlohmann::json& j, PrivateKeyType& v);
void to_json(nlohmann::json& j, const QosType& v);
void from_json(const nlohmann::json& j, QosType& v);
void to_json(nlohmann::json& j, const PingIntervalInSecondsType& v);
void from_json(const nlohmann::json& j, PingIntervalInSecondsType& v);
void to_json(nlohmann::json& j, const RetainedType& v);
void from_json(const nlohmann::json& j, RetainedType& v);

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
