#pragma once
// The trouble codes of the error handler, as data.

#include <array>

namespace brannock::errors {

// The trouble code of each error id, indexed by id.
extern const std::array<int, 35> kCodeOfErrorId;
// Codes cleared with a V2G session, in the order they are looked for.
extern const std::array<int, 23> kSessionRelatedCodes;
// The power board's "no communication" and its undervoltage codes of L1, L2 and L3.
extern const std::array<int, 4> kChargingStoppingCodes;
constexpr int kPhaseSwitchSequenceCode = 0x401100;

bool isSessionRelated(int code);
bool isChargingStopping(int code);
// 0xE10203, 0xE10213 (the same with bit 4 set) and 0xE10223.
bool isUndervoltage(int code);

} // namespace brannock::errors
