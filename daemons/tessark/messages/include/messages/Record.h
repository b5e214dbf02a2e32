#pragma once
// What every record and payload header shares: the codec declarations, member-wise equality
// through a record's fields() tie, and the many responses that carry a status and its info.

#include "messages/GeneralTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <tuple>

// Declares the JSON pair of a record, found by argument-dependent lookup.
#define OCPP2_CODEC(Name)                                                                                              \
    void to_json(nlohmann::json& j, const Name& value);                                                               \
    void from_json(const nlohmann::json& j, Name& value);

// A response of a status of its own enumeration and an optional StatusInfo.
#define OCPP2_STATUS_RESPONSE(Name, StatusEnum)                                                                        \
    struct Name                                                                                                        \
    {                                                                                                                  \
        type::StatusEnum status;                                                                                       \
        std::optional<type::StatusInfo> statusInfo;                                                                   \
        auto fields() const { return std::tie(status, statusInfo); }                                                   \
    };                                                                                                                 \
    OCPP2_CODEC(Name)

namespace ocpp2 {
namespace type {

// Records compare member by member.
template <typename T>
auto operator==(const T& a, const T& b) -> decltype(a.fields() == b.fields())
{
    return a.fields() == b.fields();
}
template <typename T>
auto operator!=(const T& a, const T& b) -> decltype(a.fields() == b.fields())
{
    return !(a.fields() == b.fields());
}

} // namespace type

namespace message {
using type::operator==;
using type::operator!=;
} // namespace message
} // namespace ocpp2
