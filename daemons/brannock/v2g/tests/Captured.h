#pragma once
// Requests of the captured AC session with external identification, as a vehicle would send
// them in a session of its own.

#include "HalvardTest.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace v2gtest {

// The captured request of that message (its occurrence) with the session id put in and, when
// given, the decoded request edited; empty when the capture has no such request.
halvardtest::Bytes capturedRequest(const std::string& message, std::uint64_t sid, int occurrence = 1,
                                   const std::function<void(nlohmann::json&)>& edit = {});

} // namespace v2gtest
