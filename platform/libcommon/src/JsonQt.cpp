#include "libCommon/JsonQt.h"

#include <cmath>
#include <limits>

namespace libCommon {

nlohmann::json toNlohmann(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        // Qt keeps every number as a double; whole numbers go back as integers so that
        // "5" does not come out as "5.0".
        const double d = value.toDouble();
        // Within 2^53 the integer conversion is exact, so it tells a whole number (NaN and
        // infinities fail the bound first).
        if (std::fabs(d) < 9007199254740992.0 && double(std::int64_t(d)) == d)
            return static_cast<std::int64_t>(d);
        return d;
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        nlohmann::json array = nlohmann::json::array();
        for (const QJsonValue& item : value.toArray())
            array.push_back(toNlohmann(item));
        return array;
    }
    case QJsonValue::Object: {
        nlohmann::json object = nlohmann::json::object();
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            object[it.key().toStdString()] = toNlohmann(it.value());
        return object;
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return nullptr;
}

QJsonValue toQJsonValue(const nlohmann::json& value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::boolean:
        return value.get<bool>();
    case nlohmann::json::value_t::number_integer:
        return static_cast<qint64>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return static_cast<double>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return value.get<double>();
    case nlohmann::json::value_t::string:
        return QString::fromStdString(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: {
        QJsonArray array;
        for (const auto& item : value)
            array.append(toQJsonValue(item));
        return array;
    }
    case nlohmann::json::value_t::object: {
        QJsonObject object;
        for (auto it = value.begin(); it != value.end(); ++it)
            object.insert(QString::fromStdString(it.key()), toQJsonValue(it.value()));
        return object;
    }
    default:
        break;
    }
    return QJsonValue(QJsonValue::Null);
}

} // namespace libCommon
