#pragma once
// A vehicle's certificate digest as it sits in the trusted CA keys of its client hello, and its
// comparison with the digests the co-processor publishes.

#include "core/store/CertificateHash.h"

#include <cstdint>
#include <string>

namespace V2G {

// Borrows 20 bytes of the client hello being parsed; never outlives it.
class CertDigestView
{
public:
    explicit CertDigestView(const std::uint8_t* data = nullptr) : m_data(data) {}
    bool isValid() const { return m_data != nullptr; }
    const std::uint8_t* data() const { return m_data; }
    // First ten bytes in short hex ("a", "3f"), or "Not_Valid".
    std::string toString() const;

private:
    const std::uint8_t* m_data;
};

bool matches(const CertificateHash& hash, const CertDigestView& view);
// The stored digest's text: ten bytes in short hex and "...", or "Not_Valid".
std::string digestText(const CertificateHash& hash);

} // namespace V2G
