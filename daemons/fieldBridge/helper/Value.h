#pragma once
// What a property source hands its callers: a value tagged with its type, checked with
// CheckType before use, and an error.

#include "customTypes/JsonRecords.h"
#include "helper/Error.h"

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

namespace fieldbridge {

// `int` is only the placeholder 65535 that failed reads carry.
using Value = std::variant<std::monostate, int, bool, std::uint16_t, std::uint32_t, std::uint64_t, double,
                           std::vector<std::uint16_t>, JsonPowerLimitReason, JsonPropjIcanEnergy, JsonGetTemperatures>;

struct Result
{
    Value value;
    Error error;

    static Result of(Value v) { return {std::move(v), {}}; }
    static Result failed(Error e) { return {std::monostate{}, std::move(e)}; }
};

// The value as T when it has exactly that type; else T's zero value and "illegal data value".
template <typename T>
std::pair<T, Error> CheckType(const Value& value)
{
    if (const T* held = std::get_if<T>(&value))
        return {*held, {}};
    return {T{}, Error::illegalDataValue()};
}

} // namespace fieldbridge
