/*
 * Gives each MQTT parameter wrapper its JSON form through to_json/from_json pairs, which
 * nlohmann::json finds by argument-dependent lookup, so a pair has to stay in the namespace of its
 * type. Texts go through writeText and readText, integers are read through readInteger, and paths
 * and the flag use the library's own conversions. No state is kept between calls. A value of the
 * wrong JSON type leaves a reader as an exception, thrown before the wrapper is assigned, so the
 * wrapper keeps its former value.
 */
#include "clients/mqttclient/MqttClientServiceTypes.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace lib_quorra {
namespace saltmarsh {
namespace mqtt_client_service {

namespace {
void writeText(nlohmann::json& j, const QString& text)
{
    j = text.toStdString();
}

QString readText(const nlohmann::json& j)
{
    // Only a JSON string is accepted; a number such as 1883 throws type_error 302 instead of being
    // turned into text.
    return QString::fromStdString(j.get<std::string>());
}

// A JSON number (truncated toward zero) or boolean; anything else fails with the library's
// type error.
int readInteger(const nlohmann::json& j)
{
    // Out-of-range numbers fail rather than wrap (a wrapped QoS could pass as valid).
    const auto outOfRange = [&j] { return nlohmann::json::out_of_range::create(406, "number out of range of int", &j); };
    if (j.is_number_float()) {
        // Truncating before the range check lets 2147483647.9 pass as 2147483647.
        const double d = std::trunc(j.get<double>());
        // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()))
            throw outOfRange();
        return int(d);
    }
    // Has to come before the is_number_integer() branch, which is true for unsigned numbers too:
    // there 18446744073709551615 would be read as long long -1 and pass the range check.
    if (j.is_number_unsigned()) {
        if (j.get<unsigned long long>() > unsigned(std::numeric_limits<int>::max()))
            throw outOfRange();
        return j.get<int>();
    }
    if (j.is_number_integer()) {
        const long long wide = j.get<long long>();
        if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max())
            throw outOfRange();
        return int(wide);
    }
    return j.get<int>(); // a boolean, or the library's type error
}
} // namespace

void to_json(nlohmann::json& j, const BrokerType& v)
{
    writeText(j, v.value.toString());
}
void from_json(const nlohmann::json& j, BrokerType& v)
{
    // Text that is no URL does not throw here but leaves an invalid QUrl, so users of the value
    // check isValid() themselves.
    v.value = QUrl(readText(j), QUrl::TolerantMode);
}

void to_json(nlohmann::json& j, const ClientIdType& v) { writeText(j, v.value); }
void from_json(const nlohmann::json& j, ClientIdType& v) { v.value = readText(j); }
void to_json(nlohmann::json& j, const UsernameType& v) { writeText(j, v.value); }
void from_json(const nlohmann::json& j, UsernameType& v) { v.value = readText(j); }
void to_json(nlohmann::json& j, const PasswordType& v) { writeText(j, v.value); }
void from_json(const nlohmann::json& j, PasswordType& v) { v.value = readText(j); }
void to_json(nlohmann::json& j, const TopicType& v) { writeText(j, v.value); }
void from_json(const nlohmann::json& j, TopicType& v) { v.value = readText(j); }
void to_json(nlohmann::json& j, const DataType& v) { writeText(j, v.value); }
void from_json(const nlohmann::json& j, DataType& v) { v.value = readText(j); }

void to_json(nlohmann::json& j, const CaFilePathType& v) { j = v.value.string(); }
void from_json(const nlohmann::json& j, CaFilePathType& v) { v.value = j.get<std::string>(); }
void to_json(nlohmann::json& j, const CaFolderPathType& v) { j = v.value.string(); }
void from_json(const nlohmann::json& j, CaFolderPathType& v) { v.value = j.get<std::string>(); }
void to_json(nlohmann::json& j, const CertificateFilePathType& v) { j = v.value.string(); }
void from_json(const nlohmann::json& j, CertificateFilePathType& v) { v.value = j.get<std::string>(); }
void to_json(nlohmann::json& j, const PrivateKeyType& v) { j = v.value.string(); }
void from_json(const nlohmann::json& j, PrivateKeyType& v) { v.value = j.get<std::string>(); }

void to_json(nlohmann::json& j, const QosType& v) { j = v.value; }
void from_json(const nlohmann::json& j, QosType& v) { v.value = readInteger(j); }
void to_json(nlohmann::json& j, const PingIntervalInSecondsType& v) { j = v.value; }
void from_json(const nlohmann::json& j, PingIntervalInSecondsType& v) { v.value = readInteger(j); }

void to_json(nlohmann::json& j, const RetainedType& v) { j = v.value; }
void from_json(const nlohmann::json& j, RetainedType& v) { v.value = j.get<bool>(); }

} // namespace mqtt_client_service
} // namespace saltmarsh
} // namespace lib_quorra
