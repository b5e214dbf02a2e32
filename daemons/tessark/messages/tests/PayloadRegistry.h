#pragma once
// Every payload by its action name, for table-driven tests and the schema conformance check.

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <vector>

namespace ocpp2test {

// What was read and cannot be written, or whose written text reads back otherwise: a fault
// of the codec, never of the input.
struct RewriteMismatch : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Reads the input as the named payload, writes it, and reads the written text back; throws the
// reader's exception, or RewriteMismatch when writing or reading back fails or the record read
// back differs.
nlohmann::json rewrite(const std::string& payload, const nlohmann::json& input);

// The what() of rewrite, or "" when it succeeds (output then holds the written text).
std::string rewriteError(const std::string& payload, const nlohmann::json& input, nlohmann::json* output = nullptr);

std::vector<std::string> payloadNames();

} // namespace ocpp2test
