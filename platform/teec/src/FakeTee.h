#pragma once
// The fake trusted execution environment behind the stand-in client library: what a test
// (or the local run) configures, read from a JSON text.
//
//   {"reachable": true,
//    "installed": ["ee4e317c-568b-485f-b0b3-d492426c4796"],
//    "logins": [0],
//    "missing": {"code": "0xffff0008", "origin": 3},
//    "commands": {"0": {"code": 0, "origin": 4}},
//    "record": "/abs/path/of/the/call/record"}
//
// Every member is optional; codes are numbers or "0x" texts.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace faketee {

struct Answer
{
    uint32_t code = 0;
    uint32_t origin = 0;
};

using Uuid = std::array<uint8_t, 16>; // the UUID's bytes in text order

struct Config
{
    bool reachable = true;
    std::vector<Uuid> installed;
    std::vector<uint32_t> logins{0};
    Answer missing{0xFFFF0008u, 3u};      // an application that is not installed
    Answer loginRefused{0xFFFF0001u, 3u}; // a login method not in "logins"
    std::map<uint32_t, Answer> commands;
    Answer unknownCommand{0xFFFF000Au, 4u}; // a command id without an entry
    std::string record;
};

// False (config untouched) when the text is no JSON object or a member has the wrong form.
bool parseConfig(const std::string& text, Config& config);

// "ee4e317c-568b-485f-b0b3-d492426c4796" into bytes; false when malformed.
bool parseUuid(const std::string& text, Uuid& uuid);

} // namespace faketee
