#pragma once
// QDateTime <-> nlohmann::json, found by nlohmann's get<>() and assignment. Written as
// ISO 8601 in UTC with seconds and "Z" ("2026-03-01T12:00:00Z"), an invalid time as "";
// read from any Qt ISO date form (with or without milliseconds, "Z" or an offset). A text
// that is no date gives an invalid QDateTime; a non-string throws type_error 302.

#include <QDateTime>

#include <nlohmann/json_fwd.hpp>

namespace nlohmann {

template <>
struct adl_serializer<QDateTime>
{
    static void to_json(json& j, const QDateTime& dateTime);
    static void from_json(const json& j, QDateTime& dateTime);
};

} // namespace nlohmann
