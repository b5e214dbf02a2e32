#pragma once
// The trouble codes the daemon knows: one constant table, in the order every list of the
// daemon follows.

#include <QString>

#include <cstddef>
#include <cstdint>

struct DtcConfigEntry
{
    uint32_t code;
    int32_t healTime;  // seconds active before healing by itself; -1 never
    int32_t clearTime; // seconds passive before it is cleared; -1 never, 0 at once
    const char* description;
    uint32_t classification; // 1 fatal, 2 critical, 3 non-critical, 4 fatal and safety-related
};

namespace DtcConfig {

// Limits and texts of a valid code the table lacks.
constexpr int32_t kDefaultHealTime = 86400;
constexpr int32_t kDefaultClearTime = 604800;
constexpr uint32_t kDefaultClassification = 3;
extern const char* const kNoDescription;

constexpr int64_t kFirstValidCode = 0x100000;
constexpr int64_t kLastValidCode = 0xFFFFFF;
inline bool isValidCode(int64_t code)
{
    return code >= kFirstValidCode && code <= kLastValidCode;
}

const DtcConfigEntry* begin();
const DtcConfigEntry* end();
std::size_t size();
const DtcConfigEntry& at(std::size_t index);

// The first record of the code; null for an invalid or unconfigured code.
const DtcConfigEntry* lookup(int64_t code);

// GetConfig: compact JSON array of {"classification","code","description"} in table order.
QString configJson();

} // namespace DtcConfig
