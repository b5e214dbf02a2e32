/*
 * Turns the YAML file into typed fields in three steps: readConfigFile loads and parses the whole
 * text, section picks one top-level mapping, and decodeField reads single keys of it. Every step
 * catches YAML::Exception and reports it as a state or a false return with a text. Absent and null
 * count as success throughout, so callers can chain the calls and keep their defaults.
 */
#include "helper/ConfigFile.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace fieldbridge {

namespace {
// Lowers the first letter of strerror's text so that it reads on after the colon, as in "open
// config.yaml: permission denied".
std::string systemError(const char* operation, const std::string& name, int error)
{
    std::string text = std::strerror(error);
    if (!text.empty())
        text[0] = char(std::tolower(static_cast<unsigned char>(text[0])));
    return std::string(operation) + " " + name + ": " + text;
}

// The scalar under the key, or false with nothing to decode (absent or null).
bool scalarOf(const YAML::Node& section, const char* key, std::string& out, std::string* error, bool& present)
{
    present = false;
    if (!section || !section.IsMap())
        return true;
    try {
        // The section is const, so this is a pure lookup that inserts nothing. An undefined node
        // has to be tested before IsNull, because asking it for its type throws.
        const YAML::Node node = section[key];
        if (!node || node.IsNull())
            return true;
        if (!node.IsScalar()) {
            *error = std::string("cannot unmarshal a ") + (node.IsMap() ? "mapping" : "sequence") + " into " + key;
            return false;
        }
        out = node.Scalar();
        present = true;
        return true;
    } catch (const YAML::Exception& e) {
        *error = e.what();
        return false;
    }
}

// Parses into a long long first and narrows at the end, so T must fit into one; the 32-bit types
// used here do.
template <typename T>
bool decodeInteger(const YAML::Node& section, const char* key, T& field, std::string* error)
{
    std::string text;
    bool present = false;
    if (!scalarOf(section, key, text, error, present))
        return false;
    if (!present)
        return true;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    // strtoll would skip leading blanks and turn an empty text into 0, so both are refused
    // beforehand.
    bool ok = !text.empty() && !std::isspace(static_cast<unsigned char>(text[0]));
    long long value = 0;
    if (ok) {
        // Base 0 lets the prefix decide: "16", "0x10" and "020" all give 16.
        value = std::strtoll(begin, &end, 0);
        // errno, cleared above, catches values beyond 64 bits, the end pointer catches trailing
        // characters as in "12a", and the limits catch the rest: for a uint32_t both "-1" and
        // "4294967296" are refused.
        ok = errno == 0 && end && *end == '\0' && value >= std::numeric_limits<T>::min()
             && value <= static_cast<long long>(std::numeric_limits<T>::max());
    }
    if (!ok) {
        *error = "cannot unmarshal !!str `" + text + "` into " + key;
        return false;
    }
    // The field is written only after all checks, so a refused value leaves the old one in place.
    field = static_cast<T>(value);
    return true;
}
} // namespace

ConfigFile readConfigFile(const std::string& name)
{
    ConfigFile file;
    struct stat info{};
    // Whatever makes stat fail, the state stays Missing and no error text is set.
    if (stat(name.c_str(), &info) != 0)
        return file;
    std::FILE* f = std::fopen(name.c_str(), "rbe");
    if (!f) {
        file.state = ConfigFile::State::ReadFailed;
        file.error = systemError("open", name, errno);
        return file;
    }
    std::string content;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        content.append(buffer, n);
    // Both results are taken before fclose, which may change errno.
    const bool failed = std::ferror(f);
    const int readError = errno;
    std::fclose(f);
    if (failed) {
        file.state = ConfigFile::State::ReadFailed;
        file.error = systemError("read", name, readError);
        return file;
    }
    try {
        // An empty file parses to a null node and counts as Parsed; section then treats it like a
        // file without the key.
        file.root = YAML::Load(content);
        file.state = ConfigFile::State::Parsed;
    } catch (const YAML::Exception& e) {
        file.state = ConfigFile::State::ParseFailed;
        file.error = e.what();
    }
    return file;
}

bool section(const YAML::Node& root, const char* key, YAML::Node& out, std::string* error)
{
    // Emptied first, so an absent key and a refusal both leave an empty node, which scalarOf
    // accepts as nothing to decode.
    out = YAML::Node();
    if (!root || root.IsNull())
        return true;
    if (!root.IsMap()) {
        *error = "cannot unmarshal the document into a mapping";
        return false;
    }
    try {
        const YAML::Node node = root[key];
        if (!node || node.IsNull())
            return true;
        if (!node.IsMap()) {
            *error = std::string("cannot unmarshal ") + (node.IsScalar() ? "a scalar" : "a sequence") + " into " + key;
            return false;
        }
        out = node;
        return true;
    } catch (const YAML::Exception& e) {
        *error = e.what();
        return false;
    }
}

bool decodeField(const YAML::Node& section, const char* key, std::string& field, std::string* error)
{
    bool present = false;
    std::string text;
    if (!scalarOf(section, key, text, error, present))
        return false;
    if (present)
        field = text;
    return true;
}

bool decodeField(const YAML::Node& section, const char* key, std::uint32_t& field, std::string* error)
{
    return decodeInteger(section, key, field, error);
}

bool decodeField(const YAML::Node& section, const char* key, std::int32_t& field, std::string* error)
{
    return decodeInteger(section, key, field, error);
}

} // namespace fieldbridge
