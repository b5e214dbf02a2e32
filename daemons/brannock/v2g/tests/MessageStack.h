#pragma once
// The message handlers on the real stack for the tests: requests built with the codec or taken
// from the reference capture with the assigned session id put in.

#include "MessageHost.h"
#include "SessionSupport.h"

#include <string>

namespace v2gtest {

using halvardtest::Bytes;

class Vehicle : public Dispatching<halvardtest::SessionEnvironment>
{
public:
    // Sends one request; the decoded answer (null when none was sent).
    nlohmann::json send(const Bytes& exi);
    // The captured request of that message (its occurrence) with the session id put in.
    Bytes captured(const std::string& message, std::uint64_t sid, int occurrence = 1);
    // A request built from a body record.
    static Bytes build(std::uint16_t bodyId, void* body, std::uint64_t sid);
    // Handshake and SessionSetup from the capture; the assigned id.
    std::uint64_t setUp();
    // Set-up through authorization from the capture; the assigned id.
    std::uint64_t authorized();
    // Then charge parameters, power delivery started in C2 and stopped in B2: the stack waits
    // for SessionStop.
    std::uint64_t stopped();

};

std::string code(const nlohmann::json& answer);
// The text of a key's first value anywhere in an answer; empty when absent.
std::string value(const nlohmann::json& answer, const std::string& key);

} // namespace v2gtest
