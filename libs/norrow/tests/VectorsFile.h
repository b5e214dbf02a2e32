#pragma once
// Where the reference vectors are read: STATION_VECTORS_DIR when set, else ../shared/vectors
// beside the checkout (STATION_SOURCE_DIR, else the working directory).

#include <cstdlib>
#include <string>

namespace norrowtest {

inline std::string vectorsFile()
{
    const char* dir = std::getenv("STATION_VECTORS_DIR");
    if (dir != nullptr && *dir != '\0')
        return std::string(dir) + "/exi-iso15118-2.json";
    const char* source = std::getenv("STATION_SOURCE_DIR");
    return std::string(source != nullptr ? source : ".") + "/../shared/vectors/exi-iso15118-2.json";
}

// What to say when the file cannot be read.
inline std::string vectorsMissing(const std::string& path)
{
    return "reference vectors missing or unreadable: " + path +
           " (set STATION_VECTORS_DIR to the folder holding exi-iso15118-2.json)";
}

} // namespace norrowtest
