#pragma once
// The official OCPP 2.0.1 schemas as the independent judge of what this module builds:
// schema_check.js (ajv under node, npm peers from scripts/deps.sh) validates one payload.

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace schemacheck {

// Empty when the payload meets the named schema (e.g. "MeterValuesRequest"); otherwise
// the validator's findings, or why it could not run.
QString problems(const char* schema, const nlohmann::json& payload);

} // namespace schemacheck
