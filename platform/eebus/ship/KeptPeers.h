#pragma once
// The addresses trusted peers came from, as the stack keeps them in its working directory: a
// crowd right after a restart then still gives way to the paired energy manager before it has
// been served once. Text in, text out; the stack reads and writes the file.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

namespace zez_ship::kept {

// IPv4 mapped into IPv6, as the listener sees a peer.
using Address = std::array<unsigned char, 16>;

struct Peer
{
    Address address{};
    std::string ski;    // 40 lower-case hex digits
    std::string shipId; // what the peer named itself, so its trust can be asked again
};

// Newest first; more are not kept.
constexpr size_t kMaxPeers = 4;
// A longer text is not read: a kept list is a few hundred bytes, and the longest that can be
// written (four SHIP identifiers of kMaxShipIdSize bytes, each escaped) is within it.
constexpr size_t kMaxTextSize = 8192;
constexpr size_t kMaxShipIdSize = 256;

// Dotted IPv4 or IPv6 text; false when it is neither.
bool parseAddress(const std::string& text, Address& out);
// Dotted for a mapped IPv4 address.
std::string addressText(const Address& address);

// What a kept text holds: at most kMaxPeers peers, newest first, each address once. A text that
// is no kept list gives none and says why in `problem`; entries that do not read (or repeat an
// address) are skipped and counted.
struct Reading
{
    std::vector<Peer> peers;
    std::string problem;
    int skipped = 0;
};
Reading parse(const std::string& text);
// The text of the list (of at most kMaxPeers peers that read back as they are).
std::string text(const std::vector<Peer>& peers);

} // namespace zez_ship::kept
