// Reads the trusted CA keys a vehicle names in its TLS client hello; kept apart from the other
// helpers so the fuzz target needs nothing but Qt Core.

#include "core/limits/SeccUtils.h"

#include <QDebug>

std::vector<const std::uint8_t*> parseTrustedCaKeys(const std::uint8_t* data, std::size_t length)
{
    constexpr std::size_t kEntry = 21; // identifier type + SHA-1
    constexpr std::uint8_t kCertSha1Hash = 3;
    std::vector<const std::uint8_t*> hashes;
    if (!data || length <= 1 || (data[0] == 0 && data[1] == 0) || length < 2 + kEntry)
        return hashes;
    for (std::size_t k = 0; 2 + kEntry * (k + 1) <= length; ++k) {
        const std::uint8_t* entry = data + 2 + kEntry * k;
        if (entry[0] != kCertSha1Hash) {
            qWarning() << "unknown type of cert digest";
            break;
        }
        hashes.push_back(entry + 1);
    }
    return hashes;
}
