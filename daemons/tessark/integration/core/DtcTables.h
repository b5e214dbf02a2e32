#pragma once
// The trouble codes the daemon knows by name: its error ids' codes, the device model's three
// groups of active codes, and the temperature codes with the sensor flag each one sets.

#include <cstddef>
#include <cstdint>
#include <utility>

namespace dtctables {

template <typename T>
struct Table
{
    const T* data;
    std::size_t size;
    const T* begin() const { return data; }
    const T* end() const { return data + size; }
};

Table<std::uint32_t> Fatal();
Table<std::uint32_t> Critical();
Table<std::uint32_t> NonCritical();
Table<std::uint32_t> Temperature();
// Error id to trouble code, ids 0 to 7 in order.
Table<std::pair<int, int>> ErrorIds();
// Temperature code to the index of its flag in the sensor information (0 to 17).
Table<std::pair<std::uint32_t, int>> TemperatureFlags();

} // namespace dtctables
