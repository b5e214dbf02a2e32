#pragma once
// Every payload by its action name, for table-driven tests and the schema conformance check.

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace ocpp2test {

// Reads the input as the named payload, writes it, and reads the written text back; throws the
// reader's or writer's exception, or std::runtime_error when the record read back differs.
nlohmann::json rewrite(const std::string& payload, const nlohmann::json& input);

// The what() of rewrite, or "" when it succeeds (output then holds the written text).
std::string rewriteError(const std::string& payload, const nlohmann::json& input, nlohmann::json* output = nullptr);

std::vector<std::string> payloadNames();

} // namespace ocpp2test
