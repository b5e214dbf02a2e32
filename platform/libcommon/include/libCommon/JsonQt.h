/*
 * Plugs the Qt types into nlohmann::json by specializing its adl_serializer. Strings and string
 * lists are converted here through std::string, while QJsonValue, QJsonObject and QJsonArray pass
 * through toNlohmann and toQJsonValue. Reads of a list, object or array check the JSON kind first
 * and throw type_error 302 on a mismatch.
 */
#pragma once
// Conversions between Qt values and nlohmann::json, found by nlohmann's get<>() and
// assignment. A QString is a UTF-8 JSON string; reading a non-string into a QString throws
// nlohmann's type_error like any other mismatched read.

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

namespace libCommon {
nlohmann::json toNlohmann(const QJsonValue& value);
QJsonValue toQJsonValue(const nlohmann::json& value);
} // namespace libCommon

namespace nlohmann {

template <>
struct adl_serializer<QString>
{
    static void to_json(json& j, const QString& s) { j = s.toStdString(); }
    static void from_json(const json& j, QString& s) { s = QString::fromStdString(j.get<std::string>()); }
};

template <>
struct adl_serializer<QStringList>
{
    static void to_json(json& j, const QStringList& list)
    {
        // Set first so that an empty list is written as [] and not as null.
        j = json::array();
        for (const QString& s : list)
            j.push_back(s.toStdString());
    }
    static void from_json(const json& j, QStringList& list)
    {
        if (!j.is_array())
            throw json::type_error::create(302, std::string("type must be array, but is ") + j.type_name(), &j);
        // Emptied before the items are read: an item that is no string throws midway and leaves
        // those before it, so ["a", 1] leaves "a".
        list.clear();
        for (const json& item : j)
            list.append(QString::fromStdString(item.get<std::string>()));
    }
};

template <>
struct adl_serializer<QJsonValue>
{
    static void to_json(json& j, const QJsonValue& v) { j = libCommon::toNlohmann(v); }
    static void from_json(const json& j, QJsonValue& v) { v = libCommon::toQJsonValue(j); }
};

template <>
struct adl_serializer<QJsonObject>
{
    static void to_json(json& j, const QJsonObject& o) { j = libCommon::toNlohmann(QJsonValue(o)); }
    static void from_json(const json& j, QJsonObject& o)
    {
        // QJsonValue::toObject() gives an empty object for any other kind, so without this check a
        // mismatch would pass unnoticed.
        if (!j.is_object())
            throw json::type_error::create(302, std::string("type must be object, but is ") + j.type_name(), &j);
        o = libCommon::toQJsonValue(j).toObject();
    }
};

template <>
struct adl_serializer<QJsonArray>
{
    static void to_json(json& j, const QJsonArray& a) { j = libCommon::toNlohmann(QJsonValue(a)); }
    static void from_json(const json& j, QJsonArray& a)
    {
        // Refuses null as well; an empty array has to arrive as [].
        if (!j.is_array())
            throw json::type_error::create(302, std::string("type must be array, but is ") + j.type_name(), &j);
        a = libCommon::toQJsonValue(j).toArray();
    }
};

} // namespace nlohmann
