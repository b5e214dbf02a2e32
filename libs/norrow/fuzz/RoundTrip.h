// Decode, re-encode, decode again and compare: the property the fuzz target and the corpus
// replay check for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace norrow::fuzz {

// Empty when the input behaves; otherwise what went wrong.
std::string roundTrip(const uint8_t* data, size_t size);

} // namespace norrow::fuzz
