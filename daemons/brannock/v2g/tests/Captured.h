#pragma once
// Requests of the captured AC session with external identification, as a vehicle would send
// them in a session of its own.

#include "HalvardTest.h"

#include <cstdint>
#include <string>

namespace v2gtest {

// The captured request of that message (its occurrence) with the session id put in; empty
// when the capture has no such request.
halvardtest::Bytes capturedRequest(const std::string& message, std::uint64_t sid, int occurrence = 1);

} // namespace v2gtest
