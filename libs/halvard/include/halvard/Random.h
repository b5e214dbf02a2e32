// The library's one random source: an auto-seeded pool over the operating system's
// generator, shared by every thread of the process.
#pragma once

#include <cstddef>
#include <cstdint>

namespace halvard {

void RandomBytes(uint8_t* target, size_t length);
// A value from 0 to bound - 1; 0 for a bound of 0.
uint32_t RandomBelow(uint32_t bound);

} // namespace halvard
