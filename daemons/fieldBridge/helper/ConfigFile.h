#pragma once
// "config.yaml" of the working directory, read and parsed whole by each of its four readers,
// each keeping only its own section. yaml-cpp's exceptions end here.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <string>

namespace fieldbridge {

struct ConfigFile
{
    enum class State { Missing, ReadFailed, ParseFailed, Parsed };
    State state = State::Missing;
    std::string error; // for ReadFailed and ParseFailed
    YAML::Node root;
};

constexpr const char* kConfigFileName = "config.yaml";

ConfigFile readConfigFile(const std::string& name = kConfigFileName);

// Decodes one key of a section into a field. A missing key or a null value leaves the field
// as it is; a value that does not fit the field's type gives false and the reason.
bool decodeField(const YAML::Node& section, const char* key, std::string& field, std::string* error);
bool decodeField(const YAML::Node& section, const char* key, std::uint32_t& field, std::string* error);
bool decodeField(const YAML::Node& section, const char* key, std::int32_t& field, std::string* error);

// The top-level section by key: an empty node when absent; false when the file is no mapping
// or the section is neither a mapping nor empty.
bool section(const YAML::Node& root, const char* key, YAML::Node& out, std::string* error);

} // namespace fieldbridge
