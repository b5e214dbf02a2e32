/*
 * Turns the key=value strings of a DNS-SD TXT record into a ShipService and back. Reading collects
 * the entries in a map with lower-case keys, checks the mandatory ones and only then fills the
 * result, so a refused record leaves the caller's object untouched. Writing puts the mandatory
 * keys first and leaves out an empty brand, type or model.
 */
#include "zez/zez_ship_discovery.h"

namespace zez_ship_discovery {

namespace {
bool isSki(const std::string& text)
{
    return text.size() == 40 && text.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
}
} // namespace

bool readTxtRecord(const std::vector<std::string>& entries, ShipService& out)
{
    std::map<std::string, std::string> keys;
    for (const std::string& entry : entries) {
        // Only the first equals sign splits, so path=/a=b gives the value /a=b.
        const size_t equals = entry.find('=');
        if (equals == 0 || equals == std::string::npos)
            continue; // a key without value is allowed by DNS-SD and means nothing here
        std::string key = entry.substr(0, equals);
        for (char& c : key)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        // The first of repeated keys counts (DNS-SD).
        keys.emplace(std::move(key), entry.substr(equals + 1));
    }
    // A missing key and an empty value both read as an empty string.
    const auto value = [&](const char* key) {
        const auto found = keys.find(key);
        return found == keys.end() ? std::string() : found->second;
    };
    if (value("txtvers") != "1" || value("id").empty() || value("path").empty() || !isSki(value("ski")))
        return false;
    const std::string registerFlag = value("register");
    if (registerFlag != "true" && registerFlag != "false")
        return false;
    out.shipId = value("id");
    out.path = value("path");
    out.ski = value("ski");
    // isSki() takes either case; storing lower case lets equal SKIs compare equal as text.
    for (char& c : out.ski)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    out.registerFlag = registerFlag == "true";
    out.brand = value("brand");
    out.model = value("model");
    out.type = value("type");
    return true;
}

std::vector<std::string> writeTxtRecord(const ShipService& service)
{
    std::vector<std::string> out = {"txtvers=1", "id=" + service.shipId, "path=" + service.path,
                                    "ski=" + service.ski, std::string("register=") + (service.registerFlag ? "true" : "false")};
    if (!service.brand.empty())
        out.push_back("brand=" + service.brand);
    if (!service.type.empty())
        out.push_back("type=" + service.type);
    if (!service.model.empty())
        out.push_back("model=" + service.model);
    return out;
}

} // namespace zez_ship_discovery
