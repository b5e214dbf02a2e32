/*
 * Holds the out-of-line part of the codec: the throwing helpers and the readers for numbers and
 * booleans, which refuse unfit JSON kinds with a type error.
 */
#include "Codec.h"

#include <climits>

namespace ocpp2 {
namespace codec {

void throwTypeError(int id, const char* expected, const json& j)
{
    throw json::type_error::create(id, std::string("type must be ") + expected + ", but is " + j.type_name(), &j);
}

void throwListBoundError(const std::string& text, const json& j)
{
    throw json::other_error::create(597, text, &j);
}

// Integers wrap instead of failing: 4294967297 gives 1 and 3000000000 gives -1294967296.
void readValue(const json& j, std::int32_t& out)
{
    switch (j.type()) {
    case json::value_t::boolean:
        out = j.get<bool>() ? 1 : 0;
        return;
    case json::value_t::number_integer:
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(j.get<std::int64_t>()));
        return;
    case json::value_t::number_unsigned:
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(j.get<std::uint64_t>()));
        return;
    case json::value_t::number_float: {
        // Toward zero; beyond 64 bits the value saturates before its low 32 bits are taken.
        const double d = j.get<double>();
        std::int64_t whole;
        // Casting a double outside the 64-bit range is undefined, so both ends are caught first.
        // The negated comparison also sends NaN to INT64_MIN, whose low 32 bits give 0; 1e30
        // becomes INT64_MAX and gives -1.
        if (!(d > -9223372036854775808.0))
            whole = INT64_MIN;
        else if (!(d < 9223372036854775808.0))
            whole = INT64_MAX;
        else
            whole = static_cast<std::int64_t>(d);
        out = static_cast<std::int32_t>(static_cast<std::uint32_t>(whole));
        return;
    }
    default:
        throwTypeError(302, "number", j);
    }
}

void readValue(const json& j, double& out)
{
    // Whole numbers are accepted and widened, so 5 reads as 5.0, while true and the text "5" are
    // refused.
    if (!j.is_number())
        throwTypeError(302, "number", j);
    out = j.get<double>();
}

void readValue(const json& j, bool& out)
{
    if (!j.is_boolean())
        throwTypeError(302, "boolean", j);
    out = j.get<bool>();
}

} // namespace codec
} // namespace ocpp2
