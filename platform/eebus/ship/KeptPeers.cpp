/*
 * Turns a short list of peers into JSON text and back, without touching a file itself. Both
 * directions apply the same checks to the SKI and the SHIP identifier. Addresses are held as 16
 * bytes, IPv4 in its mapped form, and are text only at the edges. Input that does not read ends in
 * a problem text or a count of skipped entries.
 */
#include "KeptPeers.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace zez_ship::kept {

namespace {

const char* const kListKey = "trustedAddresses";
const char* const kAddressKey = "address";
const char* const kSkiKey = "ski";
const char* const kShipIdKey = "shipId";

// Upper-case digits are refused, not converted, so accepted values can be compared as plain
// strings.
bool isSki(const std::string& text)
{
    return text.size() == 40
           && std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool isShipId(const std::string& text)
{
    return !text.empty() && text.size() <= kMaxShipIdSize;
}

} // namespace

bool parseAddress(const std::string& text, Address& out)
{
    // Filled apart from out, so a failed call leaves the caller's value as it was.
    Address address{};
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        address[10] = address[11] = 0xff;
        std::memcpy(address.data() + 12, &v4, 4);
    } else if (::inet_pton(AF_INET6, text.c_str(), address.data()) != 1) {
        return false;
    }
    out = address;
    return true;
}

std::string addressText(const Address& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    const bool mapped = std::all_of(address.begin(), address.begin() + 10, [](unsigned char b) { return b == 0; })
                        && address[10] == 0xff && address[11] == 0xff;
    if (mapped)
        ::inet_ntop(AF_INET, address.data() + 12, text, sizeof text);
    else
        ::inet_ntop(AF_INET6, address.data(), text, sizeof text);
    return text;
}

Reading parse(const std::string& text)
{
    Reading reading;
    if (text.size() > kMaxTextSize) {
        reading.problem = "longer than " + std::to_string(kMaxTextSize) + " bytes";
        return reading;
    }
    // Exceptions are switched off: bad text comes back as a discarded value.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded()) {
        reading.problem = "not JSON";
        return reading;
    }
    const auto list = document.is_object() ? document.find(kListKey) : document.end();
    if (!document.is_object() || list == document.end() || !list->is_array()) {
        reading.problem = std::string("no list \"") + kListKey + "\"";
        return reading;
    }
    for (const nlohmann::json& entry : *list) {
        Peer peer;
        // The order matters: operator[] on a const object needs the key to exist, and get needs
        // the right type.
        const bool read = entry.is_object() && entry.contains(kAddressKey) && entry[kAddressKey].is_string()
                          && entry.contains(kSkiKey) && entry[kSkiKey].is_string() && entry.contains(kShipIdKey)
                          && entry[kShipIdKey].is_string()
                          && parseAddress(entry[kAddressKey].get<std::string>(), peer.address);
        if (read) {
            peer.ski = entry[kSkiKey].get<std::string>();
            peer.shipId = entry[kShipIdKey].get<std::string>();
        }
        // Compared with accepted entries only: the first good entry of an address wins, which is
        // the newest.
        const bool repeated = read && std::any_of(reading.peers.begin(), reading.peers.end(),
                                                  [&](const Peer& p) { return p.address == peer.address; });
        // Entries beyond the limit are still walked and counted: six good ones give 4 peers and
        // skipped = 2.
        if (!read || !isSki(peer.ski) || !isShipId(peer.shipId) || repeated || reading.peers.size() == kMaxPeers) {
            ++reading.skipped;
            continue;
        }
        reading.peers.push_back(std::move(peer));
    }
    return reading;
}

std::string text(const std::vector<Peer>& peers)
{
    nlohmann::json list = nlohmann::json::array();
    for (const Peer& peer : peers) {
        // Counts what was written, so a peer that fails the checks takes no place.
        if (list.size() == kMaxPeers)
            break;
        if (isSki(peer.ski) && isShipId(peer.shipId))
            list.push_back({{kAddressKey, addressText(peer.address)}, {kSkiKey, peer.ski}, {kShipIdKey, peer.shipId}});
    }
    // A SHIP identifier that is no UTF-8 is written with replacement characters: it then names
    // nobody the trust store knows, and the address is dropped when read.
    return nlohmann::json{{kListKey, list}}.dump(1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

} // namespace zez_ship::kept
