#pragma once
// The two device operations of the eMMC patrol, each opening the device node, sending its
// commands through the MMC block driver's pass-through request and closing it again.

#include <cstdint>

namespace vigilon {

// Enables background operations: 0, or -1 (open failed or no BKOPS support gives -1000),
// -2 (EXT_CSD unreadable), -3 (enable refused).
int triggerBkops(const char* device);

// Reads the patrol's progress and completed cycles with the access code: 0, or -1 (open),
// -2 (request), -3 (answer), -4 (wrong access code), -5 (unknown answer).
int readPatrolState(const char* device, uint32_t accessCode, uint8_t& progress, uint32_t& cycles);

} // namespace vigilon
